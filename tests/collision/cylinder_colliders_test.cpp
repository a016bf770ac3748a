// The cylinder's colliders against boxes, planes and spheres in closed form: an upright cylinder
// on a box top or a plane, a cylinder on its side, side, cap and rim contacts with a sphere, and
// the inputs where the formulas would divide by zero.
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_util.h"
#include "shape_fixtures.h"

using namespace shapetest;

namespace {

struct CylinderColliders : WithLibrary {
    dContactGeom c[16];
};

// Upright on a wide box top, sunk by 0.05: the face is clipped by the octagon about the bottom
// rim, so the eight contacts stand at the octagon's corners (radius / cos(π/8) from the axis, off
// the rim itself) at the box face's height, with the axis as normal and the sinking as depth. The
// octagon corners are kept as they are: this test records them.
TEST_F(CylinderColliders, UprightOnABoxGivesTheOctagonCorners)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.5f, 2), box = dCreateBox(NULL, 4, 4, 1);
    posed(cyl, 0.2f, -0.1f, 1.45f);
    const int n = dCollide(cyl, box, 16, c, sizeof c[0]);
    ASSERT_EQ(n, 8);
    const double corner = 0.5 / cos(kPi / 8);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(c[i].depth, 0.05, 1e-5) << i;
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 1e-6);
        EXPECT_NEAR(c[i].pos[2], 0.5, 1e-5);
        EXPECT_NEAR(hypot(c[i].pos[0] - 0.2, c[i].pos[1] + 0.1), corner, 1e-5) << i;
        EXPECT_EQ(c[i].g1, cyl);
        EXPECT_EQ(c[i].g2, box);
    }
    EXPECT_EQ(dCollide(cyl, box, 3, c, sizeof c[0]), 3);
    // a gap, however small, separates
    posed(cyl, 0.2f, -0.1f, 1.5001f);
    EXPECT_EQ(dCollide(cyl, box, 16, c, sizeof c[0]), 0);
    dGeomDestroy(cyl);
    dGeomDestroy(box);
}

// Lying across the box top, sunk by 0.05: the side line clipped to the box gives its two ends.
TEST_F(CylinderColliders, LyingOnABoxGivesTheClippedSideLine)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.5f, 2), box = dCreateBox(NULL, 1, 4, 1);
    posed(cyl, 0, 0, 0.95f, 0, 1, 0, (dReal)(kPi / 2));
    int n = dCollide(cyl, box, 16, c, sizeof c[0]);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(c[i].depth, 0.05, 1e-5);
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 1e-5);
        EXPECT_NEAR(c[i].pos[2], 0.45, 1e-5);
        EXPECT_NEAR(fabs(c[i].pos[0]), 0.5, 1e-5);  // clipped to the box's x extent
    }
    EXPECT_EQ(dCollide(cyl, box, 1, c, sizeof c[0]), 1);
    dGeomDestroy(cyl);
    dGeomDestroy(box);
}

// Tilted so that its side line rises out through the box top: the line is clipped at the face, and
// the clipped end has depth 0 (kept as a contact; this test records it). The clipping keeps an edge
// whose one end lies exactly on a plane and the other behind it as it is (recorded as well).
TEST_F(CylinderColliders, SideLineEndClippedAtTheFaceHasDepthZero)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.5f, 2), box = dCreateBox(NULL, 3, 4, 1);
    posed(cyl, 0, 0, 0.95f, 0, 1, 0, (dReal)(kPi / 2 - 0.1));
    const int n = dCollide(cyl, box, 16, c, sizeof c[0]);
    ASSERT_EQ(n, 2);
    EXPECT_LT(fminf(c[0].depth, c[1].depth), 1e-5);
    EXPECT_NEAR(fmaxf(c[0].depth, c[1].depth), 0.5 - 0.95 + 0.5 * cos(0.1) + sin(0.1), 1e-4);
    for (int i = 0; i < n; i++) {
        EXPECT_GE(c[i].depth, 0);
        EXPECT_LE(c[i].pos[2], 0.5 + 1e-5);
    }
    dVector3 a = {0, 0, 0, 0}, b = {0, 0, -1, 0};
    const dVector4 plane = {0, 0, -1, 0};  // keeps z <= 0: a lies on it, b in front
    const dVector4 flipped = {0, 0, 1, 0};  // keeps z >= 0: a on it, b behind
    EXPECT_TRUE(dClipEdgeToPlane(a, b, plane));
    EXPECT_TRUE(dClipEdgeToPlane(a, b, flipped));
    EXPECT_VEC3_NEAR(a, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(b, 0, 0, -1, 0);
    dGeomDestroy(cyl);
    dGeomDestroy(box);
}

// A box with a side of length 0 has edges of length 0: they are passed over, the contacts stay
// finite.
TEST_F(CylinderColliders, BoxWithAZeroSideGivesFiniteContacts)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.5f, 1), box = dCreateBox(NULL, 2, 2, 0);
    posed(cyl, 0.1f, 0, 0.45f, 1, 1, 0, 0.3f);
    const int n = dCollide(cyl, box, 16, c, sizeof c[0]);
    EXPECT_GT(n, 0);
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(isfinite(c[i].depth) && isfinite(c[i].pos[0]) && isfinite(c[i].normal[2]));
        EXPECT_NEAR(dCalcVectorLength3(c[i].normal), 1, 1e-5);
    }
    dGeomDestroy(cyl);
    dGeomDestroy(box);
}

TEST_F(CylinderColliders, Plane)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.5f, 2), plane = dCreatePlane(NULL, 0, 0, 1, 0);
    // upright, sunk by 0.1: four rim points 90° apart at depth 0.1
    posed(cyl, 1, 2, 0.9f);
    int n = dCollide(cyl, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(c[i].depth, 0.1, 1e-6);
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 0);
        EXPECT_NEAR(hypot(c[i].pos[0] - 1, c[i].pos[1] - 2), 0.5, 1e-6);
    }
    const double along = (c[0].pos[0] - 1) * (c[2].pos[0] - 1) + (c[0].pos[1] - 2) * (c[2].pos[1] - 2);
    EXPECT_NEAR(along, 0, 1e-6);
    EXPECT_EQ(dCollide(cyl, plane, 2, c, sizeof c[0]), 2);
    // exactly touching upright: nothing (a positive depth is required)
    posed(cyl, 1, 2, 1);
    EXPECT_EQ(dCollide(cyl, plane, 8, c, sizeof c[0]), 0);
    // lying, sunk by 0.1: the two ends of the lowest line; touching exactly still gives them
    posed(cyl, 0, 0, 0.4f, 1, 0, 0, (dReal)(kPi / 2));
    n = dCollide(cyl, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(c[0].depth, 0.1, 1e-6);
    EXPECT_NEAR(fabs(c[0].pos[1]), 1, 1e-6);
    const dMatrix3 lying = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};  // the axis exactly along y
    dGeomSetRotation(cyl, lying);
    dGeomSetPosition(cyl, 0, 0, 0.5f);
    n = dCollide(cyl, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(c[0].depth, 0, 1e-6);
    // tilted with only the lower rim below: its lowest point
    const dReal a = 0.5f;
    posed(cyl, 0, 0, 0, 1, 0, 0, a);
    const dReal lowest = -(cosf(a) * 1 + sinf(a) * 0.5f);
    posed(cyl, 0, 0, -lowest - 0.05f, 1, 0, 0, a);
    n = dCollide(cyl, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(c[0].depth, 0.05, 1e-5);
    EXPECT_NEAR(c[0].pos[2], -0.05, 1e-5);
    // upright above: nothing
    posed(cyl, 0, 0, 3);
    EXPECT_EQ(dCollide(cyl, plane, 8, c, sizeof c[0]), 0);
    dGeomDestroy(cyl);
    dGeomDestroy(plane);
}

TEST_F(CylinderColliders, Sphere)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.5f, 2), sphere = dCreateSphere(NULL, 0.3f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 1, 0, 0.7f);
    dGeomSetRotation(cyl, R);
    dGeomSetPosition(cyl, 0.5f, 0, 0);
    const dVector3 u = {R[2], R[6], R[10], 0};
    dVector3 across;  // a unit vector across the axis: the first column
    across[0] = R[0];
    across[1] = R[4];
    across[2] = R[8];
    auto place = [&](dReal along, dReal out) {
        dVector3 p;
        for (int i = 0; i < 3; i++) {
            p[i] = (i == 0 ? 0.5f : 0) + u[i] * along + across[i] * out;
        }
        dGeomSetPosition(sphere, p[0], p[1], p[2]);
        return dCollide(cyl, sphere, 1, c, sizeof c[0]);
    };
    // on the top cap, centre on the axis at 1.2 from the middle: normal -u, depth 1 + 0.3 - 1.2
    ASSERT_EQ(place(1.2f, 0), 1);
    EXPECT_NEAR(c[0].depth, 0.1, 1e-5);
    EXPECT_VEC3_NEAR(c[0].normal, -u[0], -u[1], -u[2], 1e-6);
    EXPECT_VEC3_NEAR(c[0].pos, 0.5f + u[0] * 0.9f, u[1] * 0.9f, u[2] * 0.9f, 1e-5);
    // pressing on the side: normal from the centre towards the axis, depth 0.5 + 0.3 - 0.7
    ASSERT_EQ(place(0.2f, 0.7f), 1);
    EXPECT_NEAR(c[0].depth, 0.1, 1e-5);
    EXPECT_VEC3_NEAR(c[0].normal, -across[0], -across[1], -across[2], 1e-5);
    // beyond the bottom cap and outside the radius, touching the rim
    ASSERT_EQ(place(-1.1f, 0.6f), 1);
    const double dist = hypot(0.1, 0.1);
    EXPECT_NEAR(c[0].depth, 0.3 - dist, 1e-5);
    for (int i = 0; i < 3; i++) {
        const dReal rim = (i == 0 ? 0.5f : 0) - u[i] * 1 + across[i] * 0.5f;
        EXPECT_NEAR(c[0].pos[i], rim, 1e-5);
    }
    // apart
    EXPECT_EQ(place(1.5f, 0), 0);
    EXPECT_EQ(place(0, 0.81f), 0);
    // the centre on the axis inside the side region and exactly on a rim: finite, unit normals
    const dReal cases[][2] = {{0.3f, 0}, {-0.4f, 0}, {1, 0.5f}, {-1, 0.5f}};
    for (const auto &k : cases) {
        ASSERT_EQ(place(k[0], k[1]), 1) << k[0] << " " << k[1];
        EXPECT_TRUE(isfinite(c[0].depth) && isfinite(c[0].pos[0]) && isfinite(c[0].normal[0]));
        EXPECT_NEAR(dCalcVectorLength3(c[0].normal), 1, 1e-5);
        EXPECT_GE(c[0].depth, 0);
    }
    dGeomDestroy(cyl);
    dGeomDestroy(sphere);
}

} // namespace
