// The capsule's colliders in closed form: against a plane (upright and lying), a sphere (along the
// side and beyond a cap), a box (the segment outside and dipping in) and another capsule (parallel
// with overlap, end to end, crossed).
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "shape_fixtures.h"

using namespace shapetest;

namespace {

struct CapsuleColliders : WithLibrary {
    dContactGeom c[8];
    int collide(dGeomID a, dGeomID b, int flags) { return dCollide(a, b, flags, c, sizeof(dContactGeom)); }
    // a rotation that turns the local z axis to (x, y, z)
    static void alongAxis(dGeomID g, dReal x, dReal y, dReal z)
    {
        dMatrix3 R;
        dRFromZAxis(R, x, y, z);
        dGeomSetRotation(g, R);
    }
    void expectContact(int i, double px, double py, double pz, double nx, double ny, double nz, double depth)
    {
        EXPECT_VEC3_NEAR(c[i].pos, px, py, pz, 1e-5);
        EXPECT_VEC3_NEAR(c[i].normal, nx, ny, nz, 1e-5);
        EXPECT_NEAR(c[i].depth, depth, 1e-5);
    }
};

TEST_F(CapsuleColliders, CapsulePlane)
{
    dGeomID cap = dCreateCapsule(NULL, 0.5f, 2);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    // upright, centre 0.9 above the plane: the lower cap only
    dGeomSetPosition(cap, 0, 0, 0.9f);
    ASSERT_EQ(collide(cap, plane, 2), 1);
    expectContact(0, 0, 0, -0.6, 0, 0, 1, 0.6);
    EXPECT_EQ(c[0].g1, cap);
    EXPECT_EQ(c[0].g2, plane);
    // upside down gives the same contact
    alongAxis(cap, 0, 0, -1);
    ASSERT_EQ(collide(cap, plane, 2), 1);
    expectContact(0, 0, 0, -0.6, 0, 0, 1, 0.6);
    // lying flat 0.4 above: one contact under each end with room for two, else the first only
    alongAxis(cap, 1, 0, 0);
    dGeomSetPosition(cap, 3, 2, 0.4f);
    ASSERT_EQ(collide(cap, plane, 2), 2);
    EXPECT_NEAR(c[0].depth, 0.1, 1e-5);
    EXPECT_NEAR(c[1].depth, 0.1, 1e-5);
    EXPECT_NEAR(c[0].pos[2], -0.1, 1e-5);
    EXPECT_NEAR(c[1].pos[2], -0.1, 1e-5);
    EXPECT_NEAR(fabs(c[0].pos[0] - 3), 1, 1e-5);
    EXPECT_NEAR(c[0].pos[0] + c[1].pos[0], 6, 1e-5);
    EXPECT_EQ(c[1].g1, cap);
    EXPECT_EQ(c[1].side2, -1);
    ASSERT_EQ(collide(cap, plane, 1), 1);
    // above the plane: none
    dGeomSetPosition(cap, 3, 2, 0.51f);
    EXPECT_EQ(collide(cap, plane, 2), 0);
    // reversed: plane first
    dGeomSetPosition(cap, 3, 2, 0.4f);
    ASSERT_EQ(collide(plane, cap, 2), 2);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 0, -1, 0);
    EXPECT_EQ(c[0].g1, plane);
    dGeomDestroy(cap);
    dGeomDestroy(plane);
}

TEST_F(CapsuleColliders, CapsuleSphere)
{
    dGeomID cap = dCreateCapsule(NULL, 0.5f, 2);
    dGeomID ball = dCreateSphere(NULL, 0.5f);
    // beside the cylinder part: the nearest segment point's sphere
    dGeomSetPosition(ball, 0.8f, 0, 0.3f);
    ASSERT_EQ(collide(cap, ball, 4), 1);
    expectContact(0, 0.4, 0, 0.3, -1, 0, 0, 0.2);
    EXPECT_EQ(c[0].g1, cap);
    EXPECT_EQ(c[0].g2, ball);
    // beyond the upper cap: from the segment's end point
    dGeomSetPosition(ball, 0, 0, 1.8f);
    ASSERT_EQ(collide(cap, ball, 4), 1);
    expectContact(0, 0, 0, 1.4, 0, 0, -1, 0.2);
    // out of reach
    dGeomSetPosition(ball, 0, 0, 2.01f);
    EXPECT_EQ(collide(cap, ball, 4), 0);
    // reversed
    dGeomSetPosition(ball, 0.8f, 0, 0.3f);
    ASSERT_EQ(collide(ball, cap, 4), 1);
    EXPECT_VEC3_NEAR(c[0].normal, 1, 0, 0, 1e-6);
    EXPECT_EQ(c[0].g1, ball);
    dGeomDestroy(cap);
    dGeomDestroy(ball);
}

TEST_F(CapsuleColliders, CapsuleBox)
{
    dGeomID cap = dCreateCapsule(NULL, 0.5f, 2);
    dGeomID box = dCreateBox(NULL, 1, 1, 1);
    // upright above the box, the segment outside: one contact even with room for more, midway
    // between the capsule's surface and the box point
    dGeomSetPosition(cap, 0.1f, 0.2f, 1.9f);
    ASSERT_EQ(collide(cap, box, 8), 1);
    expectContact(0, 0.1, 0.2, 0.45, 0, 0, 1, 0.1);
    EXPECT_EQ(c[0].g1, cap);
    EXPECT_EQ(c[0].g2, box);
    dGeomSetPosition(cap, 0.1f, 0.2f, 2.01f);
    EXPECT_EQ(collide(cap, box, 8), 0);

    // lying along x with its segment inside the box top: the capsule as the box that encloses it
    // (0.5 × 0.5 × 1.1 along x) against the box: its bottom face clipped to the box's top face
    dGeomCapsuleSetParams(cap, 0.25f, 0.6f);
    alongAxis(cap, 1, 0, 0);
    dGeomSetPosition(cap, 0, 0, 0.45f);
    const int n = collide(cap, box, 8);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++) {
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 1e-6);
        EXPECT_NEAR(c[i].depth, 0.3, 1e-5);
        EXPECT_NEAR(c[i].pos[2], 0.2, 1e-5);
        EXPECT_NEAR(fabs(c[i].pos[0]), 0.5, 1e-5);
        EXPECT_NEAR(fabs(c[i].pos[1]), 0.25, 1e-5);
        EXPECT_EQ(c[i].g1, cap);
        EXPECT_EQ(c[i].g2, box);
        EXPECT_EQ(c[i].side1, -1);
        EXPECT_EQ(c[i].side2, -1);
    }
    EXPECT_EQ(collide(cap, box, 2), 2);
    dGeomDestroy(cap);
    dGeomDestroy(box);
}

TEST_F(CapsuleColliders, CapsuleCapsule)
{
    dGeomID a = dCreateCapsule(NULL, 0.5f, 2), b = dCreateCapsule(NULL, 0.5f, 2);
    // parallel, side by side, overlapping from z = -0.5 to 1
    dGeomSetPosition(b, 0.9f, 0, 0.5f);
    ASSERT_EQ(collide(a, b, 2), 2);
    expectContact(0, 0.45, 0, -0.5, -1, 0, 0, 0.1);
    expectContact(1, 0.45, 0, 1, -1, 0, 0, 0.1);
    EXPECT_EQ(c[1].g1, a);
    EXPECT_EQ(c[1].g2, b);
    EXPECT_EQ(c[1].side1, -1);
    // one requested: the middle of the overlap
    ASSERT_EQ(collide(a, b, 1), 1);
    expectContact(0, 0.45, 0, 0.25, -1, 0, 0, 0.1);
    // antiparallel is parallel too
    alongAxis(b, 0, 0, -1);
    ASSERT_EQ(collide(a, b, 2), 2);
    expectContact(0, 0.45, 0, -0.5, -1, 0, 0, 0.1);

    // end to end without overlap along the axis: the nearest caps
    alongAxis(b, 0, 0, 1);
    dGeomSetPosition(b, 0, 0, 2.9f);
    ASSERT_EQ(collide(a, b, 2), 1);
    expectContact(0, 0, 0, 1.45, 0, 0, -1, 0.1);

    // crossed: the closest points of the two segments
    alongAxis(b, 1, 0, 0);
    dGeomSetPosition(b, 0, 0.9f, 0.3f);
    ASSERT_EQ(collide(a, b, 2), 1);
    expectContact(0, 0, 0.45, 0.3, 0, -1, 0, 0.1);
    dGeomSetPosition(b, 0, 1.01f, 0.3f);
    EXPECT_EQ(collide(a, b, 2), 0);
    dGeomDestroy(a);
    dGeomDestroy(b);
}

} // namespace
