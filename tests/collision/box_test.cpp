// The box's colliders through dCollide: box-plane in closed form (a resting box's corners at their
// depth, the budget, the walk along the shallowest edges) and box-box with its normal turned to
// point from o2 towards o1.
#include <math.h>
#include <algorithm>
#include <set>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "shape_fixtures.h"

using namespace shapetest;

namespace {

struct BoxColliders : WithLibrary {
    dContactGeom c[8];
    int collide(dGeomID a, dGeomID b, int flags) { return dCollide(a, b, flags, c, sizeof(dContactGeom)); }
};

TEST_F(BoxColliders, RestingBoxOnAPlaneGivesItsBottomCornersAtTheirDepth)
{
    dGeomID box = dCreateBox(NULL, 1, 2, 3);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0.5f);
    // sunk 0.01 into the plane z = 0.5
    dGeomSetPosition(box, 2, -1, 0.5f + 1.5f - 0.01f);
    for (int budget = 1; budget <= 8; budget++) {
        const int n = collide(box, plane, budget);
        ASSERT_EQ(n, budget < 4 ? budget : 4);
        std::set<std::pair<int, int>> corners;
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(c[i].depth, 0.01, 1e-5);
            EXPECT_NEAR(c[i].pos[2], 0.49, 1e-5);
            EXPECT_NEAR(fabs(c[i].pos[0] - 2), 0.5, 1e-5);
            EXPECT_NEAR(fabs(c[i].pos[1] + 1), 1, 1e-5);
            EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 0);
            EXPECT_EQ(c[i].g1, box);
            EXPECT_EQ(c[i].g2, plane);
            EXPECT_EQ(c[i].side1, -1);
            EXPECT_EQ(c[i].side2, -1);
            corners.insert({c[i].pos[0] > 2, c[i].pos[1] > -1});
        }
        EXPECT_EQ((int)corners.size(), n);
    }
    // depth exactly 0: three contacts, the fourth needs a positive depth
    dGeomSetPosition(box, 0, 0, 2);
    EXPECT_EQ(collide(box, plane, 4), 3);
    // lowest corner above the plane: none, but the first record names the geoms
    dGeomSetPosition(box, 0, 0, 2.001f);
    c[0].g1 = NULL;
    EXPECT_EQ(collide(box, plane, 4), 0);
    EXPECT_EQ(c[0].g1, box);
    // reversed
    dGeomSetPosition(box, 0, 0, 1.99f);
    ASSERT_EQ(collide(plane, box, 4), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, -1, 0);
        EXPECT_EQ(c[i].g1, plane);
        EXPECT_EQ(c[i].g2, box);
    }
    dGeomDestroy(box);
    dGeomDestroy(plane);
}

// A tilted unit cube: each further contact is the next corner along the edge whose depth falls the
// least, at the deepest corner's depth minus that edge's rise.
TEST_F(BoxColliders, TiltedBoxOnAPlaneWalksTheShallowestEdges)
{
    dGeomID box = dCreateBox(NULL, 1, 1, 1);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dMatrix3 R, Rx, Ry;
    dRFromAxisAndAngle(Rx, 1, 0, 0, 0.1f);
    dRFromAxisAndAngle(Ry, 0, 1, 0, 0.3f);
    dMultiply0_333(R, Ry, Rx);
    dGeomSetRotation(box, R);
    // the box's extent below its centre: ½·Σ|R[2][j]|
    const double reach = 0.5 * (fabs(R[8]) + fabs(R[9]) + fabs(R[10]));
    dGeomSetPosition(box, 0, 0, (dReal)(reach - 0.4));
    const int n = collide(box, plane, 4);
    // rises of about 0.095 and 0.3 leave both further corners and the face's fourth below
    ASSERT_EQ(n, 4);
    // every contact is a corner of the box at its true depth below z = 0
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(c[i].depth, -c[i].pos[2], 1e-5);
        dVector3 local;
        dGeomGetPosRelPoint(box, c[i].pos[0], c[i].pos[1], c[i].pos[2], local);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(fabs(local[k]), 0.5, 1e-5);
    }
    EXPECT_NEAR(c[0].depth, 0.4, 1e-5);
    // the rises of the three edges are |R[2][j]|: the two smallest give contacts 2 and 3
    double rise[3] = {fabs(R[8]), fabs(R[9]), fabs(R[10])};
    std::sort(rise, rise + 3);
    EXPECT_NEAR(c[1].depth, 0.4 - rise[0], 1e-5);
    EXPECT_NEAR(c[2].depth, 0.4 - rise[1], 1e-5);
    dGeomDestroy(box);
    dGeomDestroy(plane);
}

TEST_F(BoxColliders, BoxBoxNormalPointsFromO2TowardsO1)
{
    dGeomID a = dCreateBox(NULL, 1, 1, 1), b = dCreateBox(NULL, 1, 1, 1);
    dGeomSetPosition(b, 0, 0, 0.9f);
    ASSERT_EQ(collide(a, b, 8), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, -1, 0);
        EXPECT_NEAR(c[i].depth, 0.1, 1e-6);
        EXPECT_NEAR(c[i].pos[2], 0.4, 1e-6);
        EXPECT_EQ(c[i].g1, a);
        EXPECT_EQ(c[i].g2, b);
        EXPECT_EQ(c[i].side1, -1);
        EXPECT_EQ(c[i].side2, -1);
    }
    ASSERT_EQ(collide(b, a, 8), 4);
    for (int i = 0; i < 4; i++) EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 0);
    dGeomSetPosition(b, 0, 0, 1.01f);
    EXPECT_EQ(collide(a, b, 8), 0);
    dGeomDestroy(a);
    dGeomDestroy(b);
}

} // namespace
