// The convex geom: its edge list, bounds, warnings and argument checks, and its colliders. A unit
// cube given as a hull must behave like the box geom on a plane, against a sphere and against a
// second cube hull; hulls wholly behind a plane, at one position with another hull, and against a
// box or capsule are the special cases.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "support/reports.h"
#include "support/hull_fixtures.h"
#include "shape_fixtures.h"

using namespace shapetest;
using hulltest::Hull;

namespace {

struct ConvexGeom : WithLibrary {
    dContactGeom c[8];
};

TEST_F(ConvexGeom, CubeEdgesAndBounds)
{
    const Hull cube = hulltest::unitCubeHull();
    dGeomID g = cube.create();
    EXPECT_EQ(dGeomGetClass(g), dConvexClass);
    const dxConvex *cvx = (const dxConvex *)g;
    ASSERT_EQ(cvx->edgecount, 12u);
    for (unsigned int i = 0; i < 12; i++) {
        EXPECT_LT(cvx->edges[i].first, cvx->edges[i].second);
        // corners joined by an edge differ in exactly one sign bit
        const unsigned int x = cvx->edges[i].first ^ cvx->edges[i].second;
        EXPECT_TRUE(x == 1 || x == 2 || x == 4) << i;
        for (unsigned int j = 0; j < i; j++) {
            EXPECT_FALSE(cvx->edges[i].first == cvx->edges[j].first && cvx->edges[i].second == cvx->edges[j].second);
        }
    }
    // first appearance order: the +x face (1, 3, 7, 5) gives (1,3), (3,7), (5,7), (1,5)
    EXPECT_EQ(cvx->edges[0].first, 1u);
    EXPECT_EQ(cvx->edges[0].second, 3u);
    EXPECT_EQ(cvx->edges[2].first, 5u);
    EXPECT_EQ(cvx->edges[2].second, 7u);
    dReal aabb[6];
    dGeomSetPosition(g, 1, 2, 3);
    dGeomGetAABB(g, aabb);
    const dReal want[6] = {0.5f, 1.5f, 1.5f, 2.5f, 2.5f, 3.5f};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(aabb[i], want[i]);
    }
    // replaced by an octahedron: the bounds and the edges describe the new hull
    const Hull oct = hulltest::octahedronHull(2);
    dGeomSetConvex(g, oct.planes.data(), oct.planecount(), oct.points.data(), oct.pointcount(), oct.polygons.data());
    EXPECT_EQ(cvx->edgecount, 12u);
    dGeomGetAABB(g, aabb);
    const dReal want2[6] = {-1, 3, 0, 4, 1, 5};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(aabb[i], want2[i]);
    }
    dGeomDestroy(g);
}

TEST_F(ConvexGeom, WarningsGoToStandardOutput)
{
    Hull h = hulltest::unitCubeHull();
    // face 2 listed clockwise and plane 4 with a negative offset
    std::swap(h.polygons[2 * 5 + 2], h.polygons[2 * 5 + 4]);
    h.planes[4 * 4 + 3] = -0.5f;
    testing::internal::CaptureStdout();
    dGeomID g = h.create();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "WARNING: Polygon 2 is not defined counterclockwise\n"
                   "WARNING: Plane 4 does not contain the origin\n");
    EXPECT_NE(g, nullptr);
    dGeomDestroy(g);
}

TEST_F(ConvexGeom, RefusesBadArrays)
{
    Hull two = hulltest::unitCubeHull();
    two.polygons[5] = 2;  // the second face's run becomes a two-vertex run
    EXPECT_KORV_DEBUG(two.create(), 2, "Bad argument(s) in dxConvex()");
    // an index at or beyond the point count is refused at creation and on replacement
    Hull beyond = hulltest::unitCubeHull();
    beyond.polygons[3] = 8;
    EXPECT_KORV_DEBUG(beyond.create(), 2, "Bad argument(s) in dxConvex()");
    const Hull cube = hulltest::unitCubeHull();
    EXPECT_KORV_DEBUG(
        {
            dGeomID g = cube.create();
            dGeomSetConvex(g, beyond.planes.data(), 6, beyond.points.data(), 8, beyond.polygons.data());
        },
        2, "Bad argument(s) in dGeomSetConvex()");
    EXPECT_KORV_DEBUG(dGeomSetConvex(dCreateSphere(NULL, 1), cube.planes.data(), 6, cube.points.data(), 8,
                                     cube.polygons.data()),
                      2, "argument not a convex shape in dGeomSetConvex()");
}

// The cube hull and the box geom give the same contacts on a plane, rotated and sunk.
TEST_F(ConvexGeom, CubeOnAPlaneLikeTheBox)
{
    const Hull cube = hulltest::unitCubeHull();
    dGeomID hull = cube.create(), box = dCreateBox(NULL, 1, 1, 1);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    // resting flat, sunk by 0.1: the four bottom corners at depth 0.1
    dGeomSetPosition(hull, 0, 0, 0.4f);
    dGeomSetPosition(box, 0, 0, 0.4f);
    int n = dCollide(hull, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(c[i].depth, 0.1f, 1e-6);
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, 1, 0);
        EXPECT_NEAR(c[i].pos[2], -0.1f, 1e-6);
    }
    // on the plane exactly: the bottom face's corners at depth 0
    dGeomSetPosition(hull, 0, 0, 0.5f);
    n = dCollide(hull, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(c[0].depth, 0);
    // tilted: the same deepest depth and normal as the box
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 2, 0.5f, 0.6f);
    dGeomSetRotation(hull, R);
    dGeomSetRotation(box, R);
    dGeomSetPosition(hull, 0.3f, 0.1f, 0.45f);
    dGeomSetPosition(box, 0.3f, 0.1f, 0.45f);
    dContactGeom b[8];
    n = dCollide(hull, plane, 8, c, sizeof c[0]);
    const int nb = dCollide(box, plane, 8, b, sizeof b[0]);
    ASSERT_GT(n, 0);
    ASSERT_GT(nb, 0);
    dReal dh = 0, db = 0;
    for (int i = 0; i < n; i++) dh = fmaxf(dh, c[i].depth);
    for (int i = 0; i < nb; i++) db = fmaxf(db, b[i].depth);
    EXPECT_NEAR(dh, db, 1e-5);
    EXPECT_VEC3_NEAR(c[0].normal, b[0].normal[0], b[0].normal[1], b[0].normal[2], 1e-6);
    // a budget of 2 gives 2
    EXPECT_EQ(dCollide(hull, plane, 2, c, sizeof c[0]), 2);
    // wholly above: nothing
    dGeomSetPosition(hull, 0, 0, 2);
    EXPECT_EQ(dCollide(hull, plane, 8, c, sizeof c[0]), 0);
    dGeomDestroy(hull);
    dGeomDestroy(box);
    dGeomDestroy(plane);
}

// A hull wholly behind the plane is pushed back out by its deepest vertices, deepest first.
TEST_F(ConvexGeom, HullWhollyBehindAPlaneGetsItsDeepestVertices)
{
    const Hull cube = hulltest::unitCubeHull();
    dGeomID hull = cube.create();
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 0.3f);
    dGeomSetRotation(hull, R);
    dGeomSetPosition(hull, 0, 0, -3);
    const int n = dCollide(hull, plane, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 8);
    for (int i = 1; i < n; i++) {
        EXPECT_LE(c[i].depth, c[i - 1].depth);
    }
    dReal deepest = 0;
    for (unsigned int v = 0; v < 8; v++) {
        dVector3 w;
        dGeomGetRelPointPos(hull, cube.points[v * 3], cube.points[v * 3 + 1], cube.points[v * 3 + 2], w);
        deepest = fmaxf(deepest, -w[2]);
    }
    EXPECT_NEAR(c[0].depth, deepest, 1e-5);
    EXPECT_NEAR(c[0].pos[2], -deepest, 1e-5);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 0, 1, 0);
    ASSERT_EQ(dCollide(hull, plane, 2, c, sizeof c[0]), 2);
    EXPECT_NEAR(c[0].depth, deepest, 1e-5);
    dGeomDestroy(hull);
    dGeomDestroy(plane);
}

// The cube hull against a sphere: the box geom's contact, near faces, edges and inside.
TEST_F(ConvexGeom, CubeAgainstASphereLikeTheBox)
{
    const Hull cube = hulltest::unitCubeHull();
    dGeomID hull = cube.create(), box = dCreateBox(NULL, 1, 1, 1), sphere = dCreateSphere(NULL, 0.3f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0.2f, 1, 0.4f, 0.9f);
    dGeomSetRotation(hull, R);
    dGeomSetRotation(box, R);
    // face, edge and inside positions, in the cube's frame
    const dReal local[][3] = {{0.1f, 0.2f, 0.7f}, {0.6f, 0.62f, 0.1f}, {0.1f, -0.2f, 0.3f}};
    for (const auto &p : local) {
        dVector3 w;
        dGeomGetRelPointPos(hull, p[0], p[1], p[2], w);
        dGeomSetPosition(sphere, w[0], w[1], w[2]);
        dContactGeom b;
        ASSERT_EQ(dCollide(sphere, hull, 1, c, sizeof c[0]), 1);
        ASSERT_EQ(dCollide(sphere, box, 1, &b, sizeof b), 1);
        EXPECT_NEAR(c[0].depth, b.depth, 1e-5);
        EXPECT_VEC3_NEAR(c[0].normal, b.normal[0], b.normal[1], b.normal[2], 1e-4);
        EXPECT_EQ(c[0].g1, sphere);
        EXPECT_EQ(c[0].g2, hull);
    }
    // apart
    dGeomSetPosition(sphere, 2, 0, 0);
    EXPECT_EQ(dCollide(sphere, hull, 1, c, sizeof c[0]), 0);
    dGeomDestroy(hull);
    dGeomDestroy(box);
    dGeomDestroy(sphere);
}

TEST_F(ConvexGeom, CubeAgainstACubeHull)
{
    const Hull cube = hulltest::unitCubeHull();
    dGeomID a = cube.create(), b = cube.create();
    // 0.9 apart along z: four corners of the second cube's bottom face, depth 0.1, normal -z
    dGeomSetPosition(b, 0, 0, 0.9f);
    int n = dCollide(a, b, 8, c, sizeof c[0]);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(c[i].depth, 0.1f, 1e-6);
        EXPECT_VEC3_NEAR(c[i].normal, 0, 0, -1, 1e-6);
        EXPECT_NEAR(c[i].pos[2], 0.4f, 1e-6);
        EXPECT_NEAR(fabs(c[i].pos[0]), 0.5f, 1e-6);
        EXPECT_NEAR(fabs(c[i].pos[1]), 0.5f, 1e-6);
        EXPECT_EQ(c[i].side1, -1);
    }
    // the box geoms agree on depth and normal
    dGeomID ba = dCreateBox(NULL, 1, 1, 1), bb = dCreateBox(NULL, 1, 1, 1);
    dGeomSetPosition(bb, 0, 0, 0.9f);
    dContactGeom bc[8];
    ASSERT_GT(dCollide(ba, bb, 8, bc, sizeof bc[0]), 0);
    EXPECT_NEAR(bc[0].depth, c[0].depth, 1e-5);
    EXPECT_VEC3_NEAR(bc[0].normal, c[0].normal[0], c[0].normal[1], c[0].normal[2], 1e-6);
    EXPECT_EQ(dCollide(a, b, 2, c, sizeof c[0]), 2);
    // 1.1 apart: nothing
    dGeomSetPosition(b, 0, 0, 1.1f);
    EXPECT_EQ(dCollide(a, b, 8, c, sizeof c[0]), 0);
    // at the same position: finite contacts of unit normals
    dGeomSetPosition(b, 0, 0, 0);
    n = dCollide(a, b, 8, c, sizeof c[0]);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(isfinite(c[i].depth) && isfinite(c[i].pos[0]) && isfinite(c[i].normal[0]));
        EXPECT_NEAR(dCalcVectorLength3(c[i].normal), 1, 1e-5);
        EXPECT_GE(c[i].depth, 0);
    }
    dGeomDestroy(a);
    dGeomDestroy(b);
    dGeomDestroy(ba);
    dGeomDestroy(bb);
}

TEST_F(ConvexGeom, BoxAndCapsuleReportNothingAndWriteNothing)
{
    const Hull cube = hulltest::unitCubeHull();
    dGeomID hull = cube.create(), box = dCreateBox(NULL, 1, 1, 1), cap = dCreateCapsule(NULL, 0.5f, 1);
    unsigned char before[sizeof c], after[sizeof c];
    memset(c, 0x5A, sizeof c);
    memcpy(before, c, sizeof c);
    EXPECT_EQ(dCollide(hull, box, 8, c, sizeof c[0]), 0);
    EXPECT_EQ(dCollide(cap, hull, 8, c, sizeof c[0]), 0);
    memcpy(after, c, sizeof c);
    EXPECT_EQ(memcmp(before, after, sizeof c), 0);
    dGeomDestroy(hull);
    dGeomDestroy(box);
    dGeomDestroy(cap);
}

} // namespace
