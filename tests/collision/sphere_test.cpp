// The sphere's colliders in closed form: sphere-sphere, sphere-plane and sphere-box (face, edge,
// corner, centre inside), and the face-normal fallback when the centre lies a rounding step
// outside a face.
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "shape_fixtures.h"

using namespace shapetest;

namespace {

struct SphereColliders : WithLibrary {
    dContactGeom c[4];
    int collide(dGeomID a, dGeomID b, int flags = 4) { return dCollide(a, b, flags, c, sizeof(dContactGeom)); }
};

TEST_F(SphereColliders, SphereSphere)
{
    dGeomID a = dCreateSphere(NULL, 1), b = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(a, 1, 2, 3);
    dGeomSetPosition(b, 1, 2, 4.2f);
    ASSERT_EQ(collide(a, b), 1);
    // from b towards a, midway between the two deepest points (z = 3.7 and z = 4)
    EXPECT_VEC3_NEAR(c[0].normal, 0, 0, -1, 1e-6);
    EXPECT_NEAR(c[0].depth, 0.3, 1e-6);
    EXPECT_VEC3_NEAR(c[0].pos, 1, 2, 3.85, 1e-6);
    EXPECT_EQ(c[0].g1, a);
    EXPECT_EQ(c[0].g2, b);
    EXPECT_EQ(c[0].side1, -1);
    EXPECT_EQ(c[0].side2, -1);
    // same centre: normal (1, 0, 0), depth r1 + r2
    dGeomSetPosition(b, 1, 2, 3);
    ASSERT_EQ(collide(a, b), 1);
    EXPECT_VEC3_NEAR(c[0].normal, 1, 0, 0, 0);
    EXPECT_VEC3_NEAR(c[0].pos, 1, 2, 3, 0);
    EXPECT_EQ(c[0].depth, 1.5f);
    // exactly touching: depth 0; apart: none, but the record names the geoms
    dGeomSetPosition(b, 2.5f, 2, 3);
    ASSERT_EQ(collide(a, b), 1);
    EXPECT_EQ(c[0].depth, 0);
    dGeomSetPosition(b, 2.51f, 2, 3);
    c[0].g1 = c[0].g2 = NULL;
    c[0].side1 = c[0].side2 = 7;
    EXPECT_EQ(collide(a, b), 0);
    EXPECT_EQ(c[0].g1, a);
    EXPECT_EQ(c[0].g2, b);
    EXPECT_EQ(c[0].side1, -1);
    EXPECT_EQ(c[0].side2, -1);
    dGeomDestroy(a);
    dGeomDestroy(b);
}

TEST_F(SphereColliders, SpherePlane)
{
    dGeomID s = dCreateSphere(NULL, 0.5f), p = dCreatePlane(NULL, 0, 0, 1, 1);
    dGeomSetPosition(s, 3, 4, 1.2f);
    ASSERT_EQ(collide(s, p), 1);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 0, 1, 0);
    EXPECT_NEAR(c[0].depth, 0.3, 1e-6);
    EXPECT_VEC3_NEAR(c[0].pos, 3, 4, 0.7, 1e-6);
    // reversed: the plane as o1
    ASSERT_EQ(collide(p, s), 1);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 0, -1, 0);
    EXPECT_EQ(c[0].g1, p);
    EXPECT_EQ(c[0].g2, s);
    // exactly touching
    dGeomSetPosition(s, 3, 4, 1.5f);
    ASSERT_EQ(collide(s, p), 1);
    EXPECT_EQ(c[0].depth, 0);
    dGeomSetPosition(s, 3, 4, 1.51f);
    EXPECT_EQ(collide(s, p), 0);
    // wholly behind a half-space: still one contact, deeper than the diameter
    dGeomSetPosition(s, 3, 4, -2);
    ASSERT_EQ(collide(s, p), 1);
    EXPECT_NEAR(c[0].depth, 3.5, 1e-6);
    // a tilted plane through (0, 0, 1) with normal (0, 0.6, 0.8)
    dGeomPlaneSetParams(p, 0, 0.6f, 0.8f, 0.8f);
    dGeomSetPosition(s, 0, 0.6f * 0.4f, 1 + 0.8f * 0.4f); // 0.4 above the plane
    ASSERT_EQ(collide(s, p), 1);
    EXPECT_NEAR(c[0].depth, 0.1, 1e-6);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 0.6, 0.8, 1e-6);
    dGeomDestroy(s);
    dGeomDestroy(p);
}

// Box 2 × 4 × 6 turned 90° about z (local x along world y) and moved to (1, 2, 3), so the cases
// exercise the box frame.
struct SphereBox : SphereColliders {
    dGeomID box = NULL, sphere = NULL;
    void SetUp() override
    {
        SphereColliders::SetUp();
        box = dCreateBox(NULL, 2, 4, 6);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, (dReal)(kPi / 2));
        dGeomSetRotation(box, R);
        dGeomSetPosition(box, 1, 2, 3);
        sphere = dCreateSphere(NULL, 0.5f);
    }
    void TearDown() override
    {
        dGeomDestroy(box);
        dGeomDestroy(sphere);
        SphereColliders::TearDown();
    }
    // a point given in the box frame, in world coordinates
    void world(dReal lx, dReal ly, dReal lz, dVector3 out) { dGeomGetRelPointPos(box, lx, ly, lz, out); }
    void placeAtLocal(dReal lx, dReal ly, dReal lz)
    {
        dVector3 w;
        world(lx, ly, lz, w);
        dGeomSetPosition(sphere, w[0], w[1], w[2]);
    }
    void expectNormalLocal(dReal lx, dReal ly, dReal lz, double tol)
    {
        dVector3 n;
        dGeomVectorToWorld(box, lx, ly, lz, n);
        EXPECT_VEC3_NEAR(c[0].normal, n[0], n[1], n[2], tol);
    }
    void expectPosLocal(dReal lx, dReal ly, dReal lz, double tol)
    {
        dVector3 w;
        world(lx, ly, lz, w);
        EXPECT_VEC3_NEAR(c[0].pos, w[0], w[1], w[2], tol);
    }
};

TEST_F(SphereBox, FaceEdgeAndCorner)
{
    // face: 0.3 outside the local +y face (half side 2)
    placeAtLocal(0.2f, 2.3f, -1);
    ASSERT_EQ(collide(sphere, box), 1);
    expectNormalLocal(0, 1, 0, 1e-6);
    expectPosLocal(0.2f, 2, -1, 1e-5);
    EXPECT_NEAR(c[0].depth, 0.2, 1e-5);

    // edge: 0.3 beyond the +x and the +z face along their shared edge's diagonal
    const dReal d = 0.3f / sqrtf(2);
    placeAtLocal(1 + d, 0.5f, 3 + d);
    ASSERT_EQ(collide(sphere, box), 1);
    expectNormalLocal(sqrtf(0.5f), 0, sqrtf(0.5f), 1e-5);
    expectPosLocal(1, 0.5f, 3, 1e-5);
    EXPECT_NEAR(c[0].depth, 0.2, 1e-5);

    // corner: the contact lies on the corner, the normal from the corner towards the centre
    const dReal e = 0.3f / sqrtf(3);
    placeAtLocal(-1 - e, 2 + e, -3 - e);
    ASSERT_EQ(collide(sphere, box), 1);
    expectNormalLocal(-1 / sqrtf(3), 1 / sqrtf(3), -1 / sqrtf(3), 1e-5);
    expectPosLocal(-1, 2, -3, 1e-5);
    EXPECT_NEAR(c[0].depth, 0.2, 1e-5);

    // just out of reach of the corner
    const dReal f = 0.51f / sqrtf(3);
    placeAtLocal(-1 - f, 2 + f, -3 - f);
    EXPECT_EQ(collide(sphere, box), 0);

    // reversed: the box first
    placeAtLocal(0.2f, 2.3f, -1);
    ASSERT_EQ(collide(box, sphere), 1);
    expectNormalLocal(0, -1, 0, 1e-6);
    EXPECT_EQ(c[0].g1, box);
    EXPECT_EQ(c[0].g2, sphere);
}

TEST_F(SphereBox, CentreInside)
{
    // nearest face: local +x (0.1 away); the contact is the centre, depth distance + radius
    placeAtLocal(0.9f, 0.5f, 1);
    ASSERT_EQ(collide(sphere, box), 1);
    expectNormalLocal(1, 0, 0, 1e-6);
    expectPosLocal(0.9f, 0.5f, 1, 1e-5);
    EXPECT_NEAR(c[0].depth, 0.6, 1e-5);

    // equally near the x and y faces: the lower axis wins, and t = 0 on it gives minus that axis
    dGeomSetPosition(box, 0, 0, 0);
    dMatrix3 I;
    dRSetIdentity(I);
    dGeomSetRotation(box, I);
    dGeomBoxSetLengths(box, 2, 2, 6);
    dGeomSetPosition(sphere, 0, 0, 0);
    ASSERT_EQ(collide(sphere, box), 1);
    EXPECT_VEC3_NEAR(c[0].normal, -1, 0, 0, 0);
    EXPECT_NEAR(c[0].depth, 1.5, 1e-6);

    // centre exactly on a face: inside, depth = radius, normal along that face
    dGeomSetPosition(sphere, 0.3f, 1, 0);
    ASSERT_EQ(collide(sphere, box), 1);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 1, 0, 0);
    EXPECT_NEAR(c[0].depth, 0.5, 1e-6);
    EXPECT_VEC3_NEAR(c[0].pos, 0.3, 1, 0, 1e-7);
}

// Decision: when the centre lies a rounding step outside a face, the clamped point rotated back to
// world can equal the centre to the last bit, so their difference is exactly zero; the normal then
// falls back to the outward normal of that face instead of failing the normalisation check. The
// cases are found by repeating the collider's own float steps on points put on a face of a turned
// box: the rounded box-frame coordinate lands just outside the face, the others inside.
TEST_F(SphereBox, ZeroOffsetFromTheClampedPointFallsBackToTheFaceNormal)
{
    dGeomSetPosition(box, 0, 0, 0);
    dGeomBoxSetLengths(box, 2, 2, 2);
    Random rnd(29);
    int found = 0;
    for (int attempt = 0; attempt < 200000 && found < 20; attempt++) {
        dMatrix3 R;
        rnd.rotation(R);
        dVector3 local = {1, rnd.uniform(-0.9f, 0.9f), rnd.uniform(-0.9f, 0.9f), 0}, p;
        dMultiply0_331(p, R, local);
        // the collider's steps: box-frame coordinates, clamping, back to world, the offset
        dVector3 t, q, v;
        for (int i = 0; i < 3; i++) t[i] = dCalcVectorDot3_14(p, R + i);
        if (!(t[0] > 1) || fabsf(t[1]) >= 1 || fabsf(t[2]) >= 1) continue;
        t[0] = 1;
        dMultiply0_331(q, R, t);
        dSubtractVectors3(v, p, q);
        if (v[0] != 0 || v[1] != 0 || v[2] != 0) continue;
        found++;

        dGeomSetRotation(box, R);
        dGeomSetPosition(sphere, p[0], p[1], p[2]);
        ASSERT_EQ(collide(sphere, box), 1);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(isfinite(c[0].normal[i]));
        EXPECT_NEAR(dCalcVectorLength3(c[0].normal), 1, 1e-6);
        // the face's outward normal: the box's first axis
        EXPECT_VEC3_NEAR(c[0].normal, R[0], R[4], R[8], 1e-6);
        EXPECT_EQ(c[0].depth, 0.5f);
        EXPECT_VEC3_NEAR(c[0].pos, p[0], p[1], p[2], 0);
    }
    EXPECT_GT(found, 0) << "no zero offset was reached";
}

} // namespace
