// The primitive geoms: creation, parameters and their zero-sized flag, bounding boxes, point
// depths, the plane's normalisation, and the argument checks of their interface.
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/contact.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "support/memory.h"
#include "support/reports.h"
#include "shape_fixtures.h"

using namespace shapetest;

namespace {

struct Shapes : WithLibrary {};

bool zeroSized(dGeomID g) { return (g->gflags & GEOM_ZERO_SIZED) != 0; }

void expectAABB(dGeomID g, double x0, double x1, double y0, double y1, double z0, double z1, double tol)
{
    dReal aabb[6];
    dGeomGetAABB(g, aabb);
    const double expected[6] = {x0, x1, y0, y1, z0, z1};
    for (int i = 0; i < 6; i++) {
        if (isinf(expected[i])) {
            EXPECT_EQ(aabb[i], (dReal)expected[i]) << "bound " << i;
        } else {
            EXPECT_NEAR(aabb[i], expected[i], tol) << "bound " << i;
        }
    }
}

TEST_F(Shapes, CreationSetsClassParametersAndTheZeroSizedFlag)
{
    korvtest::CountingAllocator memory;
    {
        dGeomID s = dCreateSphere(NULL, 0.5f);
        EXPECT_EQ(dGeomGetClass(s), dSphereClass);
        EXPECT_EQ(dGeomSphereGetRadius(s), 0.5f);
        EXPECT_FALSE(zeroSized(s));
        dGeomSphereSetRadius(s, 0);
        EXPECT_TRUE(zeroSized(s));
        dGeomSphereSetRadius(s, 2);
        EXPECT_FALSE(zeroSized(s));
        EXPECT_EQ(dGeomSphereGetRadius(s), 2);
        dGeomDestroy(s);
    }
    {
        dGeomID b = dCreateBox(NULL, 1, 2, 3);
        EXPECT_EQ(dGeomGetClass(b), dBoxClass);
        dVector3 l;
        dGeomBoxGetLengths(b, l);
        EXPECT_VEC3_NEAR(l, 1, 2, 3, 0);
        EXPECT_FALSE(zeroSized(b));
        dGeomBoxSetLengths(b, 1, 0, 3);
        EXPECT_TRUE(zeroSized(b));
        dGeomBoxSetLengths(b, 4, 5, 6);
        dGeomBoxGetLengths(b, l);
        EXPECT_VEC3_NEAR(l, 4, 5, 6, 0);
        EXPECT_FALSE(zeroSized(b));
        dGeomDestroy(b);
        EXPECT_TRUE(zeroSized(b = dCreateBox(NULL, 0, 1, 1)));
        dGeomDestroy(b);
    }
    {
        dReal r, len;
        dGeomID c = dCreateCapsule(NULL, 0.5f, 2);
        EXPECT_EQ(dGeomGetClass(c), dCapsuleClass);
        dGeomCapsuleGetParams(c, &r, &len);
        EXPECT_EQ(r, 0.5f);
        EXPECT_EQ(len, 2);
        // a capsule is zero-sized by its radius only
        dGeomCapsuleSetParams(c, 0.25f, 0);
        EXPECT_FALSE(zeroSized(c));
        dGeomCapsuleSetParams(c, 0, 3);
        EXPECT_TRUE(zeroSized(c));
        dGeomCapsuleGetParams(c, &r, &len);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(len, 3);
        dGeomDestroy(c);
    }
    {
        dReal r, len;
        dGeomID y = dCreateCylinder(NULL, 1, 2);
        EXPECT_EQ(dGeomGetClass(y), dCylinderClass);
        dGeomCylinderGetParams(y, &r, &len);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(len, 2);
        EXPECT_FALSE(zeroSized(y));
        // a disc and a line are both zero-sized
        dGeomCylinderSetParams(y, 1, 0);
        EXPECT_TRUE(zeroSized(y));
        dGeomCylinderSetParams(y, 0, 1);
        EXPECT_TRUE(zeroSized(y));
        dGeomCylinderSetParams(y, 3, 4);
        EXPECT_FALSE(zeroSized(y));
        dGeomCylinderGetParams(y, &r, &len);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(len, 4);
        dGeomDestroy(y);
    }
    {
        dGeomID p = dCreatePlane(NULL, 0, 0, 1, 0);
        EXPECT_EQ(dGeomGetClass(p), dPlaneClass);
        EXPECT_EQ(p->gflags & GEOM_PLACEABLE, 0);
        dGeomDestroy(p);
    }
    EXPECT_EQ(memory.liveBlocks(), 1u) << "only the cached pose record stays";
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

TEST_F(Shapes, ChangingParametersMarksTheGeomMoved)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    dGeomID geoms[5] = {dCreateSphere(space, 1), dCreateBox(space, 1, 1, 1), dCreateCapsule(space, 1, 1),
                        dCreateCylinder(space, 1, 1), dCreatePlane(space, 0, 0, 1, 0)};
    dSpaceClean(space);
    for (dGeomID g : geoms) EXPECT_EQ(g->gflags & GEOM_AABB_BAD, 0);
    dGeomSphereSetRadius(geoms[0], 2);
    dGeomBoxSetLengths(geoms[1], 2, 2, 2);
    dGeomCapsuleSetParams(geoms[2], 2, 2);
    dGeomCylinderSetParams(geoms[3], 2, 2);
    dGeomPlaneSetParams(geoms[4], 0, 1, 0, 0);
    for (dGeomID g : geoms) EXPECT_NE(g->gflags & (GEOM_AABB_BAD | GEOM_DIRTY), 0);
    // and the bounds follow the new size
    dGeomSetPosition(geoms[0], 1, 2, 3);
    expectAABB(geoms[0], -1, 3, 0, 4, 1, 5, 0);
    dSpaceDestroy(space);
}

TEST_F(Shapes, BoundingBoxes)
{
    dMatrix3 R;
    // sphere and box
    dGeomID s = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(s, 1, 2, 3);
    expectAABB(s, 0.5, 1.5, 1.5, 2.5, 2.5, 3.5, 0);
    dGeomID b = dCreateBox(NULL, 1, 2, 3);
    dGeomSetPosition(b, 1, 0, 0);
    expectAABB(b, 0.5, 1.5, -1, 1, -1.5, 1.5, 1e-6);
    dRFromAxisAndAngle(R, 0, 0, 1, (dReal)(kPi / 4)); // x and y sides projected at 45°
    dGeomSetRotation(b, R);
    const double e = 0.5 * (1 + 2) * sqrt(0.5);
    expectAABB(b, 1 - e, 1 + e, -e, e, -1.5, 1.5, 1e-5);

    // capsule: half the segment's projection plus the radius
    dGeomID c = dCreateCapsule(NULL, 0.5f, 2);
    expectAABB(c, -0.5, 0.5, -0.5, 0.5, -1.5, 1.5, 1e-6);
    dRFromAxisAndAngle(R, 1, 0, 0, (dReal)(kPi / 2)); // axis along -y
    dGeomSetRotation(c, R);
    expectAABB(c, -0.5, 0.5, -1.5, 1.5, -0.5, 0.5, 1e-6);

    // cylinder: radius 1, length 2
    dGeomID y = dCreateCylinder(NULL, 1, 2);
    expectAABB(y, -1, 1, -1, 1, -1, 1, 1e-6);
    dRFromAxisAndAngle(R, 0, 1, 0, (dReal)(kPi / 2)); // axis along x
    dGeomSetRotation(y, R);
    // the axis's x component rounds to 1 - 6e-8, and the disc's reach across, √(1 - a²), to 3e-4
    expectAABB(y, -1, 1, -1, 1, -1, 1, 5e-4);
    dRFromZAxis(R, 1, 1, 0); // axis along (1, 1, 0)/√2
    dGeomSetRotation(y, R);
    expectAABB(y, -1.4142, 1.4142, -1.4142, 1.4142, -1, 1, 1e-4);

    // planes: finite on one side only when the normal is a coordinate axis
    dGeomID p = dCreatePlane(NULL, 0, 0, 1, 2);
    expectAABB(p, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, 2, 0);
    dGeomPlaneSetParams(p, 0, 0, -1, 3);
    expectAABB(p, -INFINITY, INFINITY, -INFINITY, INFINITY, -3, INFINITY, 0);
    dGeomPlaneSetParams(p, -1, 0, 0, 3);
    expectAABB(p, -3, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, 0);
    dGeomPlaneSetParams(p, 0, 2, 0, 4);
    expectAABB(p, -INFINITY, INFINITY, -INFINITY, 2, -INFINITY, INFINITY, 0);
    dGeomPlaneSetParams(p, 1, 1, 0, 1);
    expectAABB(p, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, 0);

    for (dGeomID g : {s, b, c, y, p}) dGeomDestroy(g);
}

TEST_F(Shapes, PlaneParametersAreNormalised)
{
    dVector4 params;
    dGeomID p = dCreatePlane(NULL, 0, 0, 2, 4);
    dGeomPlaneGetParams(p, params);
    EXPECT_VEC3_NEAR(params, 0, 0, 1, 0);
    EXPECT_EQ(params[3], 2);
    dGeomPlaneSetParams(p, 1, 1, 0, 3);
    dGeomPlaneGetParams(p, params);
    EXPECT_VEC3_NEAR(params, sqrt(0.5), sqrt(0.5), 0, 1e-6);
    EXPECT_NEAR(params[3], 3 * sqrt(0.5), 1e-6);
    // Kept as it is: a zero normal describes no plane and becomes x = 0, whatever d was.
    dGeomPlaneSetParams(p, 0, 0, 0, 5);
    dGeomPlaneGetParams(p, params);
    EXPECT_VEC3_NEAR(params, 1, 0, 0, 0);
    EXPECT_EQ(params[3], 0);
    dGeomDestroy(p);
    p = dCreatePlane(NULL, 0, 0, 0, 5);
    dGeomPlaneGetParams(p, params);
    EXPECT_VEC3_NEAR(params, 1, 0, 0, 0);
    EXPECT_EQ(params[3], 0);
    dGeomDestroy(p);
}

TEST_F(Shapes, PointDepths)
{
    // plane z = 2: positive below
    dGeomID p = dCreatePlane(NULL, 0, 0, 1, 2);
    EXPECT_EQ(dGeomPlanePointDepth(p, 0, 0, 0), 2);
    EXPECT_EQ(dGeomPlanePointDepth(p, 5, 5, 2), 0);
    EXPECT_EQ(dGeomPlanePointDepth(p, 0, 0, 3), -1);

    // sphere: radius minus the distance from the centre
    dGeomID s = dCreateSphere(NULL, 1);
    dGeomSetPosition(s, 1, 1, 1);
    EXPECT_NEAR(dGeomSpherePointDepth(s, 1, 1, 1), 1, 1e-6);
    EXPECT_NEAR(dGeomSpherePointDepth(s, 1, 1, 2), 0, 1e-6);
    EXPECT_NEAR(dGeomSpherePointDepth(s, 4, 5, 1), -4, 1e-6);

    // capsule along z, radius 0.5, segment from z = -1 to 1, centred at (1, 0, 0)
    dGeomID c = dCreateCapsule(NULL, 0.5f, 2);
    dGeomSetPosition(c, 1, 0, 0);
    EXPECT_NEAR(dGeomCapsulePointDepth(c, 1, 0, 0.7f), 0.5, 1e-6);
    EXPECT_NEAR(dGeomCapsulePointDepth(c, 1.3f, 0, -0.9f), 0.2, 1e-6);
    EXPECT_NEAR(dGeomCapsulePointDepth(c, 1, 0, 2), -0.5, 1e-6); // beyond the upper cap
    EXPECT_NEAR(dGeomCapsulePointDepth(c, 4, 4, 0), -4.5, 1e-6);

    // box 2 × 4 × 6, turned 90° about z and moved: the point depths follow the pose
    dGeomID b = dCreateBox(NULL, 2, 4, 6);
    EXPECT_EQ(dGeomBoxPointDepth(b, 0, 0, 0), 1);
    EXPECT_EQ(dGeomBoxPointDepth(b, 1, 0, 0), 0);
    EXPECT_NEAR(dGeomBoxPointDepth(b, 0.5f, 1.8f, -2.9f), 0.1, 1e-6);
    // Kept as it is: outside the box the result is minus the largest face distance, not the
    // distance to the box: 0.5 beyond the x = +1 face gives -3 (the distance to the far x face).
    EXPECT_EQ(dGeomBoxPointDepth(b, 1.5f, 0, 0), -3);
    EXPECT_EQ(dGeomBoxPointDepth(b, 0, 0, 3.5f), -6.5f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, (dReal)(kPi / 2));
    dGeomSetRotation(b, R);
    dGeomSetPosition(b, 10, 0, 0);
    EXPECT_NEAR(dGeomBoxPointDepth(b, 10, 0.8f, 0), 0.2, 1e-6); // local x is world y now

    for (dGeomID g : {p, s, c, b}) dGeomDestroy(g);
}

TEST_F(Shapes, ZeroSizedSphereIsSkippedBySpacesButCollidesDirectly)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    dGeomID point = dCreateSphere(space, 0);
    dGeomID ball = dCreateSphere(space, 1);
    int pairs = 0;
    dSpaceCollide(space, &pairs, [](void *data, dGeomID, dGeomID) { ++*(int *)data; });
    EXPECT_EQ(pairs, 0);
    dContactGeom c;
    EXPECT_EQ(dCollide(point, ball, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 1, 1e-6);
    dSpaceDestroy(space);
}

TEST_F(Shapes, PlaneIsNotPlaceable)
{
    dGeomID p = dCreatePlane(NULL, 0, 0, 1, 0);
    EXPECT_KORV_DEBUG(dGeomSetPosition(p, 0, 0, 1), 2, "geom must be placeable in dGeomSetPosition()");
    dGeomDestroy(p);
}

// The argument checks, a few per report text.
TEST_F(Shapes, ArgumentChecks)
{
    dGeomID b = dCreateBox(NULL, 1, 1, 1);
    dGeomID c = dCreateCapsule(NULL, 1, 1);
    dReal r, l;
    EXPECT_KORV_DEBUG(dCreateSphere(NULL, -1), 2, "Bad argument(s) in dxSphere()");
    EXPECT_KORV_DEBUG(dCreateSphere(NULL, NAN), 2, "Bad argument(s) in dxSphere()");
    EXPECT_KORV_DEBUG(dGeomSphereGetRadius(b), 2, "argument not a sphere in dGeomSphereGetRadius()");
    EXPECT_KORV_DEBUG(dCreateBox(NULL, 1, -1, 1), 2, "Bad argument(s) in dxBox()");
    EXPECT_KORV_DEBUG(dGeomBoxSetLengths(c, 1, 1, 1), 2, "argument not a box in dGeomBoxSetLengths()");
    EXPECT_KORV_DEBUG(dGeomBoxSetLengths(b, 1, 1, -2), 2, "Bad argument(s) in dGeomBoxSetLengths()");
    EXPECT_KORV_DEBUG(dCreateCapsule(NULL, 1, -1), 2, "Bad argument(s) in dxCapsule()");
    EXPECT_KORV_DEBUG(dGeomCapsuleGetParams(b, &r, &l), 2, "argument not a ccylinder in dGeomCapsuleGetParams()");
    EXPECT_KORV_DEBUG(dCreateCylinder(NULL, -1, 1), 2, "Bad argument(s) in dxCylinder()");
    // the cylinder's functions use the capsule's text
    EXPECT_KORV_DEBUG(dGeomCylinderGetParams(c, &r, &l), 2, "argument not a ccylinder in dGeomCylinderGetParams()");
    EXPECT_KORV_DEBUG(dGeomPlaneSetParams(NULL, 0, 0, 1, 0), 2, "argument not a plane in dGeomPlaneSetParams()");
    dGeomDestroy(b);
    dGeomDestroy(c);
}

} // namespace
