// User geom classes: registration and numbering, the data block and destructor, the lazy lookup
// of colliders (asked once per pair of classes, reversed where the other class answers), the
// pairs that never reach the class, classes registered before start-up, the checks, and a user
// ball among the collider-invariants cases.

#include <math.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "support/ball_contact.h"
#include "support/collider_invariants.h"
#include "support/reports.h"
#include "fixtures.h"

using namespace collisiontest;

namespace {

// A ball whose radius is its data block; it collides with spheres and balls.
int g_asked[dGeomNumClasses];
int g_called;
dGeomID g_calledWith[2];

dReal ballRadius(dGeomID g) { return *(dReal *)dGeomGetClassData(g); }

void ballAABB(dGeomID g, dReal aabb[6])
{
    const dReal *p = dGeomGetPosition(g);
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = p[i] - ballRadius(g);
        aabb[2 * i + 1] = p[i] + ballRadius(g);
    }
}

dReal radiusOf(dGeomID g) { return dGeomGetClass(g) == dSphereClass ? dGeomSphereGetRadius(g) : ballRadius(g); }

// Records its calls; the contact is that of two balls.
int ballCollider(dGeomID o1, dGeomID o2, int, dContactGeom *contact, int)
{
    g_called++;
    g_calledWith[0] = o1;
    g_calledWith[1] = o2;
    return korvtest::BallContact(o1, radiusOf(o1), o2, radiusOf(o2), contact);
}

int g_ballClass = -1;
dColliderFn *ballColliders(int other)
{
    g_asked[other]++;
    return (other == dSphereClass || other == g_ballClass) ? &ballCollider : NULL;
}
dColliderFn *silentColliders(int other)
{
    g_asked[other]++;
    return NULL;
}
dColliderFn *answersBall(int other)
{
    g_asked[other]++;
    return other == g_ballClass ? &ballCollider : NULL;
}

int registerBall()
{
    dGeomClass ball = {(int)sizeof(dReal), &ballColliders, &ballAABB, NULL, NULL};
    g_ballClass = dCreateGeomClass(&ball);
    return g_ballClass;
}

dGeomID makeBall(dReal r, dReal x)
{
    dGeomID g = dCreateGeom(g_ballClass);
    *(dReal *)dGeomGetClassData(g) = r;
    dGeomSetPosition(g, x, 0, 0);
    return g;
}

class UserClass : public Collision {
protected:
    void SetUp() override
    {
        Collision::SetUp();
        memset(g_asked, 0, sizeof(g_asked));
        g_called = 0;
    }
};

TEST_F(UserClass, ClassesAreNumberedInRegistrationOrderUpToFour)
{
    dGeomClass c = {0, &silentColliders, &ballAABB, NULL, NULL};
    EXPECT_EQ(dCreateGeomClass(&c), dFirstUserClass);
    EXPECT_EQ(dCreateGeomClass(&c), dFirstUserClass + 1);
    EXPECT_EQ(dCreateGeomClass(&c), dFirstUserClass + 2);
    EXPECT_EQ(dCreateGeomClass(&c), dLastUserClass);
    EXPECT_KORV_DEBUG(dCreateGeomClass(&c), 0, "too many user classes, you must increase the limit and recompile KORV");
    dGeomClass bad = {0, NULL, &ballAABB, NULL, NULL};
    EXPECT_KORV_DEBUG(dCreateGeomClass(&bad), 2, "bad geom class in dCreateGeomClass()");
}

// Only the numbers handed out name a class; the data block starts zeroed, may be empty, and is
// still there when the class's destructor runs.
dReal g_radiusAtDestruction;
void recordRadius(dGeomID g) { g_radiusAtDestruction = ballRadius(g); }

TEST_F(UserClass, GeomsCarryAZeroedDataBlock)
{
    dGeomClass ball = {(int)(4 * sizeof(dReal)), &ballColliders, &ballAABB, NULL, &recordRadius};
    const int cls = dCreateGeomClass(&ball);
    dGeomID g = dCreateGeom(cls);
    EXPECT_EQ(dGeomGetClass(g), cls);
    const dReal *data = (const dReal *)dGeomGetClassData(g);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(data[i], 0);
    }
    *(dReal *)dGeomGetClassData(g) = REAL(2.5);
    dGeomDestroy(g);
    EXPECT_EQ(g_radiusAtDestruction, REAL(2.5));

    dGeomClass empty = {0, &silentColliders, &ballAABB, NULL, NULL};
    dGeomDestroy(dCreateGeom(dCreateGeomClass(&empty)));

    EXPECT_KORV_DEBUG(dCreateGeom(cls + 2), 2, "not a custom class in dCreateGeom()");
    dGeomID sphere = dCreateSphere(NULL, 1);
    EXPECT_KORV_DEBUG(dGeomGetClassData(sphere), 2, "not a custom class in dGeomGetClassData()");
    dGeomDestroy(sphere);
}

// Against a sphere the class is asked once for class 0; two geoms of one class: the entry ends
// reversed, so the collider gets them swapped and the contacts are turned back.
TEST_F(UserClass, CollidersAreLookedUpOncePerPairOfClasses)
{
    registerBall();
    dGeomID a = makeBall(1, 0), b = makeBall(1, REAL(1.5));
    dGeomID s = dCreateSphere(NULL, 1);
    dGeomSetPosition(s, REAL(-1.5), 0, 0);
    dContactGeom c[4];
    EXPECT_EQ(dCollide(a, s, 4, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(dCollide(s, a, 4, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(c[0].g1, s);
    EXPECT_LT(c[0].normal[0], 0);  // from the ball (g2) towards the sphere
    EXPECT_EQ(g_asked[dSphereClass], 1);

    ASSERT_EQ(dCollide(a, b, 4, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(g_calledWith[0], b);
    EXPECT_EQ(c[0].g1, a);
    EXPECT_LT(c[0].normal[0], 0);  // from b towards a
    EXPECT_NEAR(c[0].depth, 0.5, 1e-6);
    EXPECT_EQ(g_asked[g_ballClass], 1);
    dCollide(b, a, 4, c, sizeof(dContactGeom));
    EXPECT_EQ(g_asked[g_ballClass], 1);

    // A class that answers null for a pair is not asked again.
    dGeomID box = dCreateBox(NULL, 1, 1, 1);
    EXPECT_EQ(dCollide(a, box, 4, c, sizeof(dContactGeom)), 0);
    EXPECT_EQ(dCollide(box, a, 4, c, sizeof(dContactGeom)), 0);
    EXPECT_EQ(g_asked[dBoxClass], 1);
    dGeomDestroy(a);
    dGeomDestroy(b);
    dGeomDestroy(s);
    dGeomDestroy(box);
}

// Class 14 answers null for 15, class 15 answers for 14: dCollide(g14, g15) calls the collider
// with (g15, g14) and turns the results back.
TEST_F(UserClass, TheOtherClassIsAskedWhenTheFirstHasNoAnswer)
{
    dGeomClass silent = {(int)sizeof(dReal), &silentColliders, &ballAABB, NULL, NULL};
    const int first = dCreateGeomClass(&silent);
    g_ballClass = first;  // what the second class answers for
    dGeomClass answering = {(int)sizeof(dReal), &answersBall, &ballAABB, NULL, NULL};
    const int second = dCreateGeomClass(&answering);
    dGeomID g14 = dCreateGeom(first), g15 = dCreateGeom(second);
    *(dReal *)dGeomGetClassData(g14) = 1;
    *(dReal *)dGeomGetClassData(g15) = 1;
    dGeomSetPosition(g15, REAL(1.5), 0, 0);
    dContactGeom c[2];
    ASSERT_EQ(dCollide(g14, g15, 2, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(g_calledWith[0], g15);
    EXPECT_EQ(g_calledWith[1], g14);
    EXPECT_EQ(c[0].g1, g14);
    EXPECT_EQ(c[0].g2, g15);
    EXPECT_LT(c[0].normal[0], 0);
    EXPECT_EQ(g_asked[second], 1);
    EXPECT_EQ(g_asked[first], 1);
    dGeomDestroy(g14);
    dGeomDestroy(g15);
}

// Pairs with a transform or a space go to their colliders: the class is never asked for them.
TEST_F(UserClass, TransformsAndSpacesNeverReachTheClass)
{
    registerBall();
    dGeomID a = makeBall(1, 0);
    dGeomID tr = dCreateGeomTransform(NULL);
    dGeomID inner = dCreateSphere(NULL, 1);
    dGeomTransformSetGeom(tr, inner);
    dGeomTransformSetCleanup(tr, 1);
    dGeomSetPosition(tr, REAL(1.5), 0, 0);
    dSpaceID space = dHashSpaceCreate(NULL);
    dGeomID member = dCreateSphere(space, 1);
    dGeomSetPosition(member, REAL(-1.5), 0, 0);
    dContactGeom c[4];
    EXPECT_EQ(dCollide(a, tr, 4, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(dCollide(a, (dGeomID)space, 4, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(dCollide((dGeomID)space, a, 4, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(g_asked[dGeomTransformClass], 0);
    for (int cls = dFirstSpaceClass; cls <= dLastSpaceClass; cls++) {
        EXPECT_EQ(g_asked[cls], 0);
    }
    EXPECT_EQ(g_asked[dSphereClass], 1);
    dGeomDestroy(a);
    dGeomDestroy(tr);
    dSpaceDestroy(space);
}

// A class registered while the library is shut down still collides after the next start-up.
TEST_F(UserClass, AClassRegisteredBeforeStartUpStillCollides)
{
    dCloseKORV();
    registerBall();
    ASSERT_TRUE(dInitKORV2(0));
    dGeomID a = makeBall(1, 0);
    dGeomID s = dCreateSphere(NULL, 1);
    dGeomSetPosition(s, REAL(1.5), 0, 0);
    dContactGeom c[2];
    EXPECT_EQ(dCollide(a, s, 2, c, sizeof(dContactGeom)), 1);
    EXPECT_EQ(dCollide(s, a, 2, c, sizeof(dContactGeom)), 1);
    dGeomDestroy(a);
    dGeomDestroy(s);
}

// A user ball's surface, for the collider-invariants cases.
double ballDistance(dGeomID g, const double p[3])
{
    const dReal *c = dGeomGetPosition(g);
    const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return sqrt(dx * dx + dy * dy + dz * dz) - ballRadius(g);
}
const int kUserBallDistance = korvtest::RegisterSurfaceDistance(dFirstUserClass, &ballDistance);

} // namespace

// The class is registered anew by each build (every run starts the library afresh).
KORV_COLLIDER_CASE(UserBallAgainstSphere)
{
    registerBall();
    c.g1 = makeBall(REAL(0.8), 0);
    c.g2 = dCreateSphere(NULL, REAL(0.5));
    dGeomSetPosition(c.g2, REAL(0.6), REAL(0.7), REAL(-0.2));
    c.touch = korvtest::Touch::Overlap;
}
