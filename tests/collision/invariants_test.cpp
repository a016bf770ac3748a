// The collider-invariants table itself: a ball collider of the tests runs through it clean in
// touching, overlapping, concentric and separated poses, and colliders with one planted fault each
// (one of them reporting nothing at all) are caught.

#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "collision_kernel.h"
#include "collision_util.h"
#include "support/collider_invariants.h"
#include "fixtures.h"

using namespace collisiontest;

namespace collisiontest {

// Two balls touch when their centres are at most r1 + r2 apart. The normal is the unit vector from
// the second centre to the first, the depth r1 + r2 − d, and the point the middle of the overlap
// along the line of centres: p2 + n (r2 − depth / 2). Concentric balls take the normal (1, 0, 0).
int TestBallCollider(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == kTestBallClass);
    dIASSERT(o2->type == kTestBallClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    const TestBall *a = (const TestBall *)o1, *b = (const TestBall *)o2;
    const dReal *p1 = o1->final_posr->pos, *p2 = o2->final_posr->pos;
    dVector3 n = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2], 0};
    const dReal d = dSqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (d > a->radius + b->radius) {
        return 0;
    }
    if (d > 0) {
        for (int i = 0; i < 3; i++) {
            n[i] /= d;
        }
    } else {
        n[0] = 1;
        n[1] = n[2] = 0;
    }
    contact->depth = a->radius + b->radius - d;
    for (int i = 0; i < 3; i++) {
        contact->normal[i] = n[i];
        contact->pos[i] = p2[i] + n[i] * (b->radius - contact->depth / 2);
    }
    contact->g1 = o1;
    contact->g2 = o2;
    contact->side1 = contact->side2 = -1;
    return 1;
}

} // namespace collisiontest

namespace {

double ballDistance(dGeomID g, const double p[3])
{
    const dReal *c = dGeomGetPosition(g);
    const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return sqrt(dx * dx + dy * dy + dz * dz) - ((TestBall *)g)->radius;
}
const int kBallDistance = korvtest::RegisterSurfaceDistance(kTestBallClass, &ballDistance);

void ballPair(korvtest::ColliderPair &c, dColliderFn *collider, dReal x, dReal y, dReal z, dReal r2)
{
    dSetColliderOverride(kTestBallClass, kTestBallClass, collider);
    c.g1 = new TestBall(NULL, 1);
    c.g2 = new TestBall(NULL, r2);
    dGeomSetPosition(c.g2, x, y, z);
}

} // namespace

KORV_COLLIDER_CASE(TestBallsOverlapping)
{
    ballPair(c, &TestBallCollider, REAL(0.6), REAL(0.8), REAL(1.0), REAL(0.9));
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(TestBallsTouching)
{
    ballPair(c, &TestBallCollider, 0, REAL(1.5), 0, REAL(0.5));
    c.touch = korvtest::Touch::TooCloseToCall;
}
KORV_COLLIDER_CASE(TestBallsConcentric)
{
    ballPair(c, &TestBallCollider, 0, 0, 0, REAL(0.5));
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(TestBallsApart)
{
    ballPair(c, &TestBallCollider, 3, 0, 0, 1);
    c.touch = korvtest::Touch::Apart;
}

namespace {

// Planted faults, each breaking one invariant of the good collider above.
int flippedNormal(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    const int n = TestBallCollider(o1, o2, flags, contact, skip);
    for (int i = 0; i < 3 && n; i++) {
        contact->normal[i] = -contact->normal[i];
    }
    return n;
}

int negativeDepth(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    const int n = TestBallCollider(o1, o2, flags, contact, skip);
    contact->depth = -contact->depth;
    return n;
}

// Writes a second copy without stepping `skip` bytes and without asking for the budget.
int ignoresSkipAndBudget(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    const int n = TestBallCollider(o1, o2, flags, contact, skip);
    if (n) {
        memcpy(contact + 1, contact, sizeof(dContactGeom));
    }
    return 2 * n;
}

int pointOffTheSurfaces(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    const int n = TestBallCollider(o1, o2, flags, contact, skip);
    contact->pos[2] += REAL(0.5);
    return n;
}

int unnormalised(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    const int n = TestBallCollider(o1, o2, flags, contact, skip);
    contact->normal[0] *= 2;
    return n;
}

int swappedGeoms(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    const int n = TestBallCollider(o1, o2, flags, contact, skip);
    contact->g1 = o2;
    contact->g2 = o1;
    return n;
}

// Finds nothing at all, the fault every other check passes.
int reportsNothing(dGeomID, dGeomID, int, dContactGeom *, int) { return 0; }

struct PlantedFault {
    const char *name;
    dColliderFn *collider;
    const char *caught;  // text of the failure that must appear
};

} // namespace

TEST(ColliderInvariantsTable, CatchesEveryPlantedFault)
{
    const PlantedFault faults[] = {
        {"flipped normal", &flippedNormal, "moving out along contact 0"},
        {"negative depth", &negativeDepth, "negative depth"},
        {"ignores skip and budget", &ignoresSkipAndBudget, "returned 2 contacts"},
        {"point off the surfaces", &pointOffTheSurfaces, "from the surface of class"},
        {"normal not unit", &unnormalised, "normal of length"},
        {"geoms swapped", &swappedGeoms, "does not name the geoms"},
        {"reports nothing", &reportsNothing, "reports no contact where the shapes overlap"},
    };
    for (const PlantedFault &f : faults) {
        ASSERT_TRUE(dInitKORV2(0));
        dColliderFn *collider = f.collider;
        korvtest::ColliderCase c = {f.name, [collider](korvtest::ColliderPair &p) {
                                        ballPair(p, collider, REAL(0.3), REAL(0.4), REAL(1.2), REAL(0.7));
                                        p.touch = korvtest::Touch::Overlap;
                                    }};
        std::vector<std::string> failures;
        korvtest::RunColliderCase(c, failures);
        dCloseKORV();
        bool found = false;
        for (const std::string &s : failures) {
            found = found || s.find(f.caught) != std::string::npos;
        }
        EXPECT_TRUE(found) << f.name << " was not caught as \"" << f.caught << "\"";
    }
    (void)kBallDistance;
}

// Writing past the records into the gaps between them is seen by the canaries.
TEST(ColliderInvariantsTable, CatchesWritesIntoTheGaps)
{
    ASSERT_TRUE(dInitKORV2(0));
    korvtest::ColliderCase c = {"gap writer", [](korvtest::ColliderPair &p) {
                                    ballPair(p, [](dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip) {
                                        const int n = TestBallCollider(o1, o2, flags, contact, skip);
                                        ((unsigned char *)contact)[sizeof(dContactGeom)] = 0;
                                        return n;
                                    }, REAL(0.3), 0, 0, 1);
                                    p.touch = korvtest::Touch::Overlap;
                                }};
    std::vector<std::string> failures;
    korvtest::RunColliderCase(c, failures);
    dCloseKORV();
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures[0].find("wrote outside its records"), std::string::npos) << failures[0];
}
