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
#include <korv/korvmath.h>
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

// The class of the shape a geom stands for: a transform stands for the geom it wraps.
int shapeClass(dGeomID g)
{
    while (dGeomGetClass(g) == dGeomTransformClass && dGeomTransformGetGeom(g) != NULL) {
        g = dGeomTransformGetGeom(g);
    }
    return dGeomGetClass(g);
}

// A transform's surface is its wrapped geom's, whose own pose is taken in the transform's frame:
// the point goes into that frame, q = Rᵀ (p − pos), and is measured there.
double transformDistance(dGeomID tr, const double p[3])
{
    dGeomID obj = dGeomTransformGetGeom(tr);
    SurfaceDistanceFn *fn = SurfaceDistanceOf(dGeomGetClass(obj));
    if (obj == NULL || fn == NULL) {
        return INFINITY;
    }
    const dReal *pos = dGeomGetPosition(tr), *R = dGeomGetRotation(tr);
    const double d[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
    double q[3];
    for (int j = 0; j < 3; j++) {
        q[j] = R[0 * 4 + j] * d[0] + R[1 * 4 + j] * d[1] + R[2 * 4 + j] * d[2];
    }
    return fn(obj, q);
}
const int kTransformDistance = RegisterSurfaceDistance(dGeomTransformClass, &transformDistance);

bool wrappable(dGeomID g) { return g != NULL && (((dxGeom *)g)->gflags & GEOM_PLACEABLE) && dGeomGetBody(g) == NULL; }

bool allows(const ColliderPair &pair, Wrapping w)
{
    switch (w) {
    case Wrapping::None:
        return true;
    case Wrapping::First:
        return wrappable(pair.g1);
    case Wrapping::Second:
        return wrappable(pair.g2);
    default:
        return wrappable(pair.g1) && wrappable(pair.g2);
    }
}

// The wrapped geom sits at (rp, rR) in the transform's frame: rR a turn of 0.7 about (1, 2, 3)
// and rp = (0.3, −0.2, 0.1). For the world pose (p, R) to stay, the transform takes
// Rt = R rRᵀ and pt = p − Rt rp.
dGeomID wrapInTransform(dGeomID g)
{
    dMatrix3 rR, Rt;
    dRFromAxisAndAngle(rR, 1, 2, 3, REAL(0.7));
    const dReal rp[3] = {REAL(0.3), REAL(-0.2), REAL(0.1)};
    const dReal *p = dGeomGetPosition(g), *R = dGeomGetRotation(g);
    dSetZero(Rt, 12);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            for (int k = 0; k < 3; k++) {
                Rt[4 * i + j] += R[4 * i + k] * rR[4 * j + k];
            }
        }
    }
    dReal pt[3];
    for (int i = 0; i < 3; i++) {
        pt[i] = p[i] - (Rt[4 * i] * rp[0] + Rt[4 * i + 1] * rp[1] + Rt[4 * i + 2] * rp[2]);
    }
    dGeomID tr = dCreateGeomTransform(NULL);
    dGeomSetPosition(tr, pt[0], pt[1], pt[2]);
    dGeomSetRotation(tr, Rt);
    dGeomSetPosition(g, rp[0], rp[1], rp[2]);
    dGeomSetRotation(g, rR);
    dGeomTransformSetGeom(tr, g);
    dGeomTransformSetCleanup(tr, 1);
    dGeomTransformSetInfo(tr, 1);
    return tr;
}

const char *wrappingName(Wrapping w)
{
    switch (w) {
    case Wrapping::None:
        return "";
    case Wrapping::First:
        return " [first in a transform]";
    case Wrapping::Second:
        return " [second in a transform]";
    default:
        return " [both in transforms]";
    }
}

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
    if (shapeClass(a) != dTriMeshClass && c.side1 != -1) {
        run.fail(where.str() + "side1 is not -1");
    }
    if (shapeClass(b) != dTriMeshClass && c.side2 != -1) {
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

// The first budget's answer against what the case states; the other budgets must agree with it.
void checkStatedTouch(Run &run, Touch touch, int n)
{
    switch (touch) {
    case Touch::Overlap:
        if (n == 0) {
            run.fail("reports no contact where the shapes overlap");
        }
        break;
    case Touch::Apart:
        if (n > 0) {
            run.fail("reports contacts where the shapes are apart");
        }
        break;
    case Touch::NeverReported:
        if (n > 0) {
            run.fail("reports contacts from a collider documented to report none");
        }
        break;
    case Touch::TooCloseToCall:
        break;
    case Touch::Unstated:
        run.fail("the case does not state whether its shapes overlap");
        break;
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
                checkStatedTouch(run, pair.touch, n);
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

void RunColliderCase(const ColliderCase &c, std::vector<std::string> &failures, Wrapping wrapping)
{
    ColliderPair pair;
    c.build(pair);
    if (pair.g1 == NULL || pair.g2 == NULL) {
        failures.push_back(c.name + ": the case built no pair");
        return;
    }
    if (!allows(pair, wrapping)) {
        dGeomDestroy(pair.g1);
        dGeomDestroy(pair.g2);
        return;
    }
    if (wrapping == Wrapping::First || wrapping == Wrapping::Both) {
        pair.g1 = wrapInTransform(pair.g1);
    }
    if (wrapping == Wrapping::Second || wrapping == Wrapping::Both) {
        pair.g2 = wrapInTransform(pair.g2);
    }
    const std::string name = c.name + wrappingName(wrapping);
    runOrder(name, pair.g1, pair.g2, pair, failures);
    runOrder(name + " (reversed)", pair.g2, pair.g1, pair, failures);
    dGeomDestroy(pair.g1);
    dGeomDestroy(pair.g2);
}

const Wrapping kAllWrappings[] = {Wrapping::None, Wrapping::First, Wrapping::Second, Wrapping::Both};

// Every case in every wrapping, each with a fresh start-up so that an override installed by one
// case does not reach the next.
TEST(ColliderInvariants, EveryRegisteredCaseKeepsTheContactContract)
{
    for (const ColliderCase &c : ColliderCases()) {
        for (Wrapping w : kAllWrappings) {
            ASSERT_TRUE(dInitKORV2(0));
            std::vector<std::string> failures;
            RunColliderCase(c, failures, w);
            dCloseKORV();
            for (const std::string &f : failures) {
                ADD_FAILURE() << f;
            }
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
            // The wrapped runs stand for the transform's pairs.
            const int t = dGeomTransformClass;
            if (allows(pair, Wrapping::First)) {
                covered.insert(std::make_pair(t < j ? t : j, t < j ? j : t));
            }
            if (allows(pair, Wrapping::Second)) {
                covered.insert(std::make_pair(t < i ? t : i, t < i ? i : t));
            }
            if (allows(pair, Wrapping::Both)) {
                covered.insert(std::make_pair(t, t));
            }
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
