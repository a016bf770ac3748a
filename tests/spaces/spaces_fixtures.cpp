// The shared pieces of the space tests: the user classes and the table of space kinds.

#include "spaces_fixtures.h"

#include <math.h>
#include <string.h>
#include <korv/korvinit.h>
#include "support/ball_contact.h"

namespace spacestest {

// Supplies user-defined geom classes and a list of space factories to the space tests.
// Registration gives the library a set of callbacks per class and keeps the returned class number
// in a global, which the Create functions then use. Each geom's own values live in its class data
// block, written by the Create functions and read back by the callbacks. Registration therefore
// has to come after library initialisation and before the first geom of a class is created.
int g_ballClass = -1;
int g_boundsClass = -1;
int g_refusingClass = -1;

namespace {

// The cast is unchecked, so g must be of the ball class.
dReal ballRadius(dGeomID g) { return *(dReal *)dGeomGetClassData(g); }

void ballAABB(dGeomID g, dReal aabb[6])
{
    const dReal *p = dGeomGetPosition(g);
    const dReal r = ballRadius(g);
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = p[i] - r;
        aabb[2 * i + 1] = p[i] + r;
    }
}

// The sphere reaches the box when the box's nearest point lies within the radius.
int ballReachesBox(dGeomID ball, dGeomID, dReal aabb[6])
{
    // Touching counts as reaching. A ball of radius 1 at the origin and a box starting at 0.8 on x
    // and y, with z spanning 0, have overlapping bounds, yet d2 is 0.64 + 0.64 = 1.28 > 1 and the
    // pair is dropped.
    const dReal *p = dGeomGetPosition(ball);
    double d2 = 0;
    for (int i = 0; i < 3; i++) {
        const double below = (double)aabb[2 * i] - p[i], above = (double)p[i] - aabb[2 * i + 1];
        const double out = below > 0 ? below : (above > 0 ? above : 0);
        d2 += out * out;
    }
    const double r = ballRadius(ball);
    return d2 <= r * r ? 1 : 0;
}

int ballSphere(dGeomID o1, dGeomID o2, int, dContactGeom *contact, int)
{
    return korvtest::BallContact(o1, ballRadius(o1), o2, dGeomSphereGetRadius(o2), contact);
}

int ballBall(dGeomID o1, dGeomID o2, int, dContactGeom *contact, int)
{
    return korvtest::BallContact(o1, ballRadius(o1), o2, ballRadius(o2), contact);
}

dColliderFn *ballCollider(int other)
{
    if (other == dSphereClass) {
        return &ballSphere;
    }
    // g_ballClass is read when a pair is looked up, because the class number is not known until
    // registration has returned.
    return other == g_ballClass ? &ballBall : NULL;
}

void boundsAABB(dGeomID g, dReal aabb[6])
{
    const double *b = BoundsOf(g);
    for (int i = 0; i < 6; i++) {
        aabb[i] = (dReal)b[i];
    }
}

dColliderFn *noCollider(int) { return NULL; }

// Lives in raw class data with no constructor run, so CreateRefusingBox fills it in. The partner
// ids are only compared, never dereferenced.
struct RefusingBox {
    dReal half[3];
    int refusedCount;
    dGeomID refused[kMaxRefused];
};

RefusingBox &refusingData(dGeomID g) { return *(RefusingBox *)dGeomGetClassData(g); }

// A rotated box's bounds: on world axis i the half width is sum over j of |R_ij| h_j.
void refusingAABB(dGeomID g, dReal aabb[6])
{
    const dReal *p = dGeomGetPosition(g);
    const dReal *R = dGeomGetRotation(g);
    const RefusingBox &box = refusingData(g);
    for (int i = 0; i < 3; i++) {
        // Rotation rows are four elements apart. With half sizes (1, 2, 3) turned 90 degrees about
        // z, row 0 is (0, -1, 0) and the reach on x is 2.
        const dReal reach = fabs(R[4 * i]) * box.half[0] + fabs(R[4 * i + 1]) * box.half[1] + fabs(R[4 * i + 2]) * box.half[2];
        aabb[2 * i] = p[i] - reach;
        aabb[2 * i + 1] = p[i] + reach;
    }
}

int refusesNamedPartners(dGeomID g, dGeomID other, dReal[6])
{
    const RefusingBox &box = refusingData(g);
    for (int k = 0; k < box.refusedCount; k++) {
        if (box.refused[k] == other) {
            return 0;
        }
    }
    return 1;
}

} // namespace

dGeomID CreateBall(dSpaceID space, dReal radius)
{
    dGeomID g = dCreateGeom(g_ballClass);
    *(dReal *)dGeomGetClassData(g) = radius;
    // The radius is stored before insertion, so the space never holds a ball without one.
    if (space != NULL) {
        dSpaceAdd(space, g);
    }
    return g;
}

dGeomID CreateBoundsGeom(dSpaceID space, double x0, double x1, double y0, double y1, double z0, double z1)
{
    dGeomID g = dCreateGeom(g_boundsClass);
    SetBounds(g, x0, x1, y0, y1, z0, z1);
    if (space != NULL) {
        dSpaceAdd(space, g);
    }
    return g;
}

// Points at the live storage; a write through it skips the dGeomMoved call that SetBounds makes.
double *BoundsOf(dGeomID g) { return (double *)dGeomGetClassData(g); }

void SetBounds(dGeomID g, double x0, double x1, double y0, double y1, double z0, double z1)
{
    const double b[6] = {x0, x1, y0, y1, z0, z1};
    memcpy(BoundsOf(g), b, sizeof(b));
    // Writing class data bypasses the library, which has to be told that the bounds changed.
    dGeomMoved(g);
}

void SpacesTest::SetUp()
{
    ASSERT_TRUE(dInitKORV2(0));
    RegisterUserClasses();
}

void RegisterUserClasses()
{
    dGeomClass ball = {(int)sizeof(dReal), &ballCollider, &ballAABB, &ballReachesBox, NULL};
    g_ballClass = dCreateGeomClass(&ball);
    dGeomClass bounds = {(int)(6 * sizeof(double)), &noCollider, &boundsAABB, NULL, NULL};
    g_boundsClass = dCreateGeomClass(&bounds);
}

void RegisterRefusingClass()
{
    dGeomClass refusing = {(int)sizeof(RefusingBox), &noCollider, &refusingAABB, &refusesNamedPartners, NULL};
    g_refusingClass = dCreateGeomClass(&refusing);
}

dGeomID CreateRefusingBox(dSpaceID space, dReal hx, dReal hy, dReal hz)
{
    dGeomID g = dCreateGeom(g_refusingClass);
    RefusingBox &box = refusingData(g);
    box.half[0] = hx;
    box.half[1] = hy;
    box.half[2] = hz;
    // RefusePartner appends at this count and the finer test scans up to it, so it must start at
    // zero; the array itself stays unset.
    box.refusedCount = 0;
    if (space != NULL) {
        dSpaceAdd(space, g);
    }
    return g;
}

void RefusePartner(dGeomID box, dGeomID partner)
{
    RefusingBox &data = refusingData(box);
    // A fifth partner fails the test and leaves this function before writing past the array, but
    // the caller carries on.
    ASSERT_LT(data.refusedCount, kMaxRefused);
    data.refused[data.refusedCount++] = partner;
}

void SpacesTest::TearDown() { dCloseKORV(); }

const std::vector<SpaceKind> &AllSpaceKinds()
{
    // Static storage lets the lambdas below use these without capturing them.
    static const dVector3 centre = {0, 0, 0, 0};
    static const dVector3 extents = {25, 25, 25, 0};
    // For sweep-and-prune the last field must equal the low two bits of the axis order: 1 | (0 <<
    // 2) | (2 << 4) is 33, whose low bits give 1, the y axis.
    static const std::vector<SpaceKind> kinds = {
        {"Simple", [](dSpaceID p) { return dSimpleSpaceCreate(p); }, -1},
        {"HashDefaultLevels", [](dSpaceID p) { return dHashSpaceCreate(p); }, -1},
        {"HashLevels0To1",
         [](dSpaceID p) {
             dSpaceID s = dHashSpaceCreate(p);
             dHashSpaceSetLevels(s, 0, 1);
             return s;
         },
         -1},
        {"QuadTreeDepth5", [](dSpaceID p) { return dQuadTreeSpaceCreate(p, centre, extents, 5); }, -1},
        {"QuadTreeDepth0", [](dSpaceID p) { return dQuadTreeSpaceCreate(p, centre, extents, 0); }, -1},
        {"SweepAndPruneXYZ", [](dSpaceID p) { return dSweepAndPruneSpaceCreate(p, kAxesXYZ); }, 0},
        {"SweepAndPruneYXZ", [](dSpaceID p) { return dSweepAndPruneSpaceCreate(p, 1 | (0 << 2) | (2 << 4)); }, 1},
        {"SweepAndPruneZXY", [](dSpaceID p) { return dSweepAndPruneSpaceCreate(p, 2 | (0 << 2) | (1 << 4)); }, 2},
    };
    return kinds;
}

} // namespace spacestest
