// The collider-invariants table: the registries, the checks of one case, and the tests that run
// every registered case and check that every shape pair with a collider has one.

#include "support/collider_invariants.h"

#include <math.h>
#include <string.h>
#include <map>
#include <set>
#include <sstream>
#include <gtest/gtest.h>
#include <korv/korvinit.h>
#include "collision_kernel.h"

namespace korvtest {

namespace {

std::vector<ColliderCase> &caseRegistry()
{
    static std::vector<ColliderCase> cases;
    return cases;
}

std::map<int, SurfaceDistanceFn *> &distanceRegistry()
{
    static std::map<int, SurfaceDistanceFn *> distances;
    return distances;
}

const unsigned char kCanary = 0xA5;
// Bytes between consecutive records; a collider that writes past a record or ignores skip lands
// in them.
const int kGap = 8;
const int kMaxBudget = 8;

bool finite3(const dReal *v) { return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]); }

struct Run {
    std::string label;
    std::vector<std::string> &failures;
    void fail(const std::string &what) { failures.push_back(label + ": " + what); }
};

// The checks of one contact, given the geoms in the order dCollide got them.
void checkContact(Run &run, int k, const dContactGeom &c, dGeomID a, dGeomID b, const ColliderPair &pair)
{
    std::ostringstream where;
    where << "contact " << k << " ";
    if (c.g1 != a || c.g2 != b) {
        run.fail(where.str() + "does not name the geoms in the order given");
    }
    if (dGeomGetClass(a) != dTriMeshClass && c.side1 != -1) {
        run.fail(where.str() + "side1 is not -1");
    }
    if (dGeomGetClass(b) != dTriMeshClass && c.side2 != -1) {
        run.fail(where.str() + "side2 is not -1");
    }
    if (!finite3(c.pos) || !finite3(c.normal) || !isfinite(c.depth)) {
        run.fail(where.str() + "is not finite");
        return;
    }
    const double len = sqrt((double)c.normal[0] * c.normal[0] + (double)c.normal[1] * c.normal[1] +
                            (double)c.normal[2] * c.normal[2]);
    if (fabs(len - 1) > 1e-4) {
        std::ostringstream s;
        s << "normal of length " << len;
        run.fail(where.str() + s.str());
    }
    if (c.depth < 0) {
        run.fail(where.str() + "has a negative depth");
    }
    const double p[3] = {c.pos[0], c.pos[1], c.pos[2]};
    const dGeomID geoms[2] = {a, b};
    for (dGeomID g : geoms) {
        SurfaceDistanceFn *fn = SurfaceDistanceOf(dGeomGetClass(g));
        if (fn == NULL) {
            std::ostringstream s;
            s << "no surface distance registered for class " << dGeomGetClass(g);
            run.fail(s.str());
            continue;
        }
        // Inside or on the shape, and no deeper than the penetration.
        const double d = fn(g, p);
        if (d > pair.surfaceTolerance || d < -(double)c.depth - pair.surfaceTolerance) {
            std::ostringstream s;
            s << "lies " << d << " from the surface of class " << dGeomGetClass(g) << " at depth " << c.depth
              << " (pos " << p[0] << ", " << p[1] << ", " << p[2] << ")";
            run.fail(where.str() + s.str());
        }
    }
}

double deepest(const std::vector<dContactGeom> &contacts)
{
    double d = -1;
    for (const dContactGeom &c : contacts) {
        d = c.depth > d ? c.depth : d;
    }
    return d;
}

std::vector<dContactGeom> collideAll(dGeomID a, dGeomID b)
{
    std::vector<dContactGeom> contacts(kMaxBudget);
    const int n = dCollide(a, b, kMaxBudget, contacts.data(), (int)sizeof(dContactGeom));
    contacts.resize(n > 0 ? n : 0);
    return contacts;
}

// Moves a geom by d (the first if it has a pose, else the second by −d) and collides again; the
// pose is put back exactly afterwards.
std::vector<dContactGeom> collideMoved(dGeomID a, dGeomID b, const double d[3], bool &moved)
{
    dGeomID g = NULL;
    double sign = 1;
    if (((dxGeom *)a)->gflags & GEOM_PLACEABLE) {
        g = a;
    } else if (((dxGeom *)b)->gflags & GEOM_PLACEABLE) {
        g = b;
        sign = -1;
    }
    moved = g != NULL;
    if (!moved) {
        return std::vector<dContactGeom>();
    }
    dVector3 saved;
    dGeomCopyPosition(g, saved);
    dGeomSetPosition(g, (dReal)(saved[0] + sign * d[0]), (dReal)(saved[1] + sign * d[1]),
                     (dReal)(saved[2] + sign * d[2]));
    std::vector<dContactGeom> after = collideAll(a, b);
    dGeomSetPosition(g, saved[0], saved[1], saved[2]);
    return after;
}

void runOrder(const std::string &label, dGeomID a, dGeomID b, const ColliderPair &pair,
              std::vector<std::string> &failures)
{
    const int skip = (int)sizeof(dContactGeom) + kGap;
    std::vector<unsigned char> buffer((size_t)skip * (kMaxBudget + 1));
    int touching = -1;  // whether any budget found a contact; all must agree
    for (int unimportant = 0; unimportant < 2; unimportant++) {
        for (int budget = 1; budget <= kMaxBudget; budget++) {
            std::ostringstream l;
            l << label << (unimportant ? ", unimportant" : "") << ", budget " << budget;
            Run run = {l.str(), failures};
            memset(buffer.data(), kCanary, buffer.size());
            const int flags = budget | (unimportant ? (int)CONTACTS_UNIMPORTANT : 0);
            const int n = dCollide(a, b, flags, (dContactGeom *)buffer.data(), skip);
            if (n < 0 || n > budget) {
                run.fail("returned " + std::to_string(n) + " contacts");
                continue;
            }
            for (size_t i = 0; i < buffer.size(); i++) {
                const bool inRecord = (int)(i / skip) < n && (int)(i % skip) < (int)sizeof(dContactGeom);
                if (!inRecord && buffer[i] != kCanary) {
                    run.fail("wrote outside its records at byte " + std::to_string(i));
                    break;
                }
            }
            std::vector<dContactGeom> contacts(n);
            for (int k = 0; k < n; k++) {
                memcpy(&contacts[k], buffer.data() + (size_t)k * skip, sizeof(dContactGeom));
                checkContact(run, k, contacts[k], a, b, pair);
            }
            if (touching == -1) {
                touching = n > 0;
            } else if (touching != (n > 0)) {
                run.fail("finds contacts at some budgets and none at others");
            }
            if (budget != kMaxBudget || unimportant) {
                continue;
            }
            // Out along each contact's normal by its depth and a little more, the pair must
            // separate or at least penetrate less deeply than before.
            const double before = deepest(contacts);
            for (int k = 0; k < n; k++) {
                const double step = contacts[k].depth + pair.moveEpsilon;
                const double d[3] = {contacts[k].normal[0] * step, contacts[k].normal[1] * step,
                                     contacts[k].normal[2] * step};
                bool moved = false;
                std::vector<dContactGeom> after = collideMoved(a, b, d, moved);
                if (moved && !after.empty() && deepest(after) >= before) {
                    std::ostringstream s;
                    s << "moving out along contact " << k << " leaves depth " << deepest(after) << " (was "
                      << before << ")";
                    run.fail(s.str());
                }
            }
        }
    }
}

} // namespace

int RegisterColliderCase(const std::string &name, std::function<void(ColliderPair &)> build)
{
    caseRegistry().push_back(ColliderCase{name, build});
    return (int)caseRegistry().size();
}

int RegisterSurfaceDistance(int geomClass, SurfaceDistanceFn *fn)
{
    distanceRegistry()[geomClass] = fn;
    return geomClass;
}

const std::vector<ColliderCase> &ColliderCases() { return caseRegistry(); }

SurfaceDistanceFn *SurfaceDistanceOf(int geomClass)
{
    auto it = distanceRegistry().find(geomClass);
    return it == distanceRegistry().end() ? NULL : it->second;
}

void RunColliderCase(const ColliderCase &c, std::vector<std::string> &failures)
{
    ColliderPair pair;
    c.build(pair);
    if (pair.g1 == NULL || pair.g2 == NULL) {
        failures.push_back(c.name + ": the case built no pair");
        return;
    }
    runOrder(c.name, pair.g1, pair.g2, pair, failures);
    runOrder(c.name + " (reversed)", pair.g2, pair.g1, pair, failures);
    dGeomDestroy(pair.g1);
    dGeomDestroy(pair.g2);
}

// Every case, each with a fresh start-up so that an override installed by one case does not
// reach the next.
TEST(ColliderInvariants, EveryRegisteredCaseKeepsTheContactContract)
{
    for (const ColliderCase &c : ColliderCases()) {
        ASSERT_TRUE(dInitKORV2(0));
        std::vector<std::string> failures;
        RunColliderCase(c, failures);
        dCloseKORV();
        for (const std::string &f : failures) {
            ADD_FAILURE() << f;
        }
    }
}

// A shape is known to the table once its class has a surface distance; from then on every pair of
// known shapes that the table gives a collider must have at least one case.
TEST(ColliderInvariants, EveryPairOfKnownShapesWithAColliderHasACase)
{
    ASSERT_TRUE(dInitKORV2(0));
    std::set<std::pair<int, int>> covered;
    for (const ColliderCase &c : ColliderCases()) {
        ColliderPair pair;
        c.build(pair);
        if (pair.g1 != NULL && pair.g2 != NULL) {
            const int i = dGeomGetClass(pair.g1), j = dGeomGetClass(pair.g2);
            covered.insert(std::make_pair(i < j ? i : j, i < j ? j : i));
        }
        if (pair.g1 != NULL) {
            dGeomDestroy(pair.g1);
        }
        if (pair.g2 != NULL) {
            dGeomDestroy(pair.g2);
        }
    }
    dCloseKORV();
    // The close above dropped any override a case installed; the table now is the start-up one.
    ASSERT_TRUE(dInitKORV2(0));
    for (const auto &di : distanceRegistry()) {
        for (const auto &dj : distanceRegistry()) {
            const int i = di.first, j = dj.first;
            if (i > j || dGetColliderEntry(i, j).fn == NULL) {
                continue;
            }
            EXPECT_TRUE(covered.count(std::make_pair(i, j))) << "no collider case for classes " << i << " and " << j;
        }
    }
    dCloseKORV();
}

} // namespace korvtest
