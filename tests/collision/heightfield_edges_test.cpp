// Narrow shapes lying across a heightfield's convex edge between two samples, with no sample
// inside their box: each face's plane contact lies beyond that face, over the other one, so the
// edge itself must answer. Judged against the same surface as a mesh by double-precision
// point-to-triangle and segment-to-segment oracles, and by closed forms for boxes.
#include <math.h>
#include <algorithm>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/distance_oracle.h"
#include "support/triangle_oracle.h"
#include "heightfield_surface.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DTri;
using korvtest::DVec3;

namespace {

const int kSamples = kSurfaceSamples;
const double kHalf = (kSamples - 1) / 2.0;

// Ridges of height 1 falling 0.4 per sample: along z at sample x = 4 (world x = 0), along x at
// sample z = 4 (world z = 0), and across the cells' diagonals on x + z = 8 (world x + z = 0).
float ridgeAlongZ(int x, int) { return 1.0f - 0.4f * fabsf((float)(x - 4)); }
float ridgeAlongX(int, int z) { return 1.0f - 0.4f * fabsf((float)(z - 4)); }
float ridgeOnDiagonals(int x, int z) { return 1.0f - 0.4f * fabsf((float)(x + z - 8)); }

// The ridge field and its mesh, with an oracle for round shapes.
struct Surface : HeightfieldSurface {
    explicit Surface(float (*height)(int, int)) : HeightfieldSurface(height) {}
    // How far the surface reaches into the points within r of the segment a–b (a ball where a = b):
    // r less the distance to the nearest triangle. The segment stays above the surface, so that
    // distance is the least over the triangles' edges and the segment's ends.
    double roundDepth(const DVec3 &a, const DVec3 &b, double r) const
    {
        double dist = 1e30;
        for (const DTri &t : triangles) {
            dist = std::min(dist, korvtest::pointTriangleDistance(a, t));
            dist = std::min(dist, korvtest::pointTriangleDistance(b, t));
            for (int k = 0; k < 3; k++) {
                double s, u;
                dist = std::min(dist, korvtest::segmentSegmentDistance(a, b, t.v[k], t.v[(k + 1) % 3], &s, &u));
            }
        }
        return r - dist;
    }
};

// No sample of the field lies inside a box of the shape's bounds.
bool noSampleInBox(dGeomID g)
{
    dReal ab[6];
    dGeomGetAABB(g, ab);
    for (int x = 0; x < kSamples; x++) {
        for (int z = 0; z < kSamples; z++) {
            const double wx = x - kHalf, wz = z - kHalf;
            if (wx >= ab[0] && wx <= ab[1] && wz >= ab[4] && wz <= ab[5]) {
                return false;
            }
        }
    }
    return true;
}

double deepest(const dContactGeom *c, int n)
{
    double d = -1;
    for (int i = 0; i < n; i++) {
        d = std::max(d, (double)c[i].depth);
    }
    return d;
}

struct HeightfieldEdges : WithLibrary {
    dContactGeom c[16];

    // The field's contacts for g: at least one, unit normals pushing g up, the deepest matching want;
    // the mesh collider on the same surface agrees within its own tolerance.
    void expectEdgeContact(const Surface &s, dGeomID g, double want, const char *what)
    {
        ASSERT_TRUE(noSampleInBox(g)) << what;
        ASSERT_GT(want, 0.004) << what;
        const int n = dCollide(g, s.field, 16, c, sizeof c[0]);
        ASSERT_GE(n, 1) << what;
        for (int i = 0; i < n; i++) {
            const double len = sqrt(c[i].normal[0] * c[i].normal[0] + c[i].normal[1] * c[i].normal[1] +
                                    c[i].normal[2] * c[i].normal[2]);
            EXPECT_NEAR(len, 1, 1e-5) << what;
            EXPECT_GT(c[i].normal[1], 0.5) << what;  // the field's normal points from g into the terrain
            EXPECT_GE(c[i].depth, 0) << what;
        }
        EXPECT_NEAR(deepest(c, n), want, 1e-5) << what;
        dContactGeom m[16];
        const int nm = dCollide(g, s.mesh, 16, m, sizeof m[0]);
        ASSERT_GE(nm, 1) << what;
        EXPECT_NEAR(deepest(m, nm), want, 3e-3) << what;
    }
};

// The fault's own case: a sphere of radius 0.3 at (0, 1.28, −0.5), 0.02 into the ridge line
// between the samples (4, 3) and (4, 4).
TEST_F(HeightfieldEdges, ASphereBetweenTwoRidgeSamplesTouchesTheRidge)
{
    Surface s(ridgeAlongZ);
    dGeomID sphere = dCreateSphere(NULL, 0.3f);
    dGeomSetPosition(sphere, 0, 1.28f, -0.5f);
    expectEdgeContact(s, sphere, 0.02, "reproducer");
    EXPECT_NEAR(c[0].pos[0], 0, 1e-5);
    EXPECT_NEAR(c[0].pos[1], 1, 1e-5);
    EXPECT_NEAR(c[0].pos[2], -0.5, 1e-5);
    dGeomDestroy(sphere);
}

// Spheres and capsules across the three ridges, straight above the edge and off to the side
// within the edge's own normals, off-centre along it; the oracle's depth against the mesh.
TEST_F(HeightfieldEdges, RoundShapesAcrossRidgeEdgesTouchThem)
{
    struct Ridge {
        float (*height)(int, int);
        DVec3 along, across;  // unit directions in the world: along the edge, across it level
        DVec3 at;             // a point on the edge between two samples
        const char *name;
    };
    const double r2 = sqrt(0.5);
    const Ridge ridges[] = {
        {ridgeAlongZ, {{0, 0, 1}}, {{1, 0, 0}}, {{0, 1, -0.5}}, "along z"},
        {ridgeAlongX, {{1, 0, 0}}, {{0, 0, 1}}, {{1.5, 1, 0}}, "along x"},
        {ridgeOnDiagonals, {{r2, 0, -r2}}, {{r2, 0, r2}}, {{-0.5, 1, 0.5}}, "on the diagonals"},
    };
    const DVec3 up{{0, 1, 0}};
    for (const Ridge &ridge : ridges) {
        Surface s(ridge.height);
        // The across-ridge slope in the diagonal field is 0.4·√2 per unit: its faces' normals lean
        // further; offsets of 0.04 across stay within the edge's normals on every ridge.
        for (double shift : {-0.12, 0.0, 0.15}) {
            for (double side : {0.0, 0.04, -0.03}) {
                const double r = 0.28;
                const DVec3 centre = ridge.at + shift * ridge.along + side * ridge.across + (r - 0.02) * up;
                dGeomID sphere = dCreateSphere(NULL, (dReal)r);
                dGeomSetPosition(sphere, (dReal)centre[0], (dReal)centre[1], (dReal)centre[2]);
                const DVec3 placed = korvtest::toD(dGeomGetPosition(sphere));
                expectEdgeContact(s, sphere, s.roundDepth(placed, placed, r), ridge.name);
                dGeomDestroy(sphere);
            }
        }
        // capsules lying level across the edge, along it, and tilted over it
        const struct {
            DVec3 axis;
            const char *name;
        } lies[] = {{ridge.across, "across"}, {ridge.along, "along"}, {0.8 * ridge.across + 0.6 * up, "tilted"}};
        for (const auto &lie : lies) {
            const double r = 0.2, length = 0.3;
            dGeomID capsule = dCreateCapsule(NULL, (dReal)r, (dReal)length);
            // the axis's middle, or its lower end where it is tilted, r less 0.02 above the edge
            const DVec3 &a = lie.axis;
            const DVec3 centre = ridge.at + 0.05 * ridge.along + (r - 0.02) * up + (a[1] > 0 ? 0.5 * length : 0) * a;
            dMatrix3 R;
            dRFromZAxis(R, (dReal)a[0], (dReal)a[1], (dReal)a[2]);
            dGeomSetRotation(capsule, R);
            dGeomSetPosition(capsule, (dReal)centre[0], (dReal)centre[1], (dReal)centre[2]);
            const DVec3 p = korvtest::toD(dGeomGetPosition(capsule));
            const DVec3 z{{R[2], R[6], R[10]}};
            const double depth = s.roundDepth(p - 0.5 * length * z, p + 0.5 * length * z, r);
            expectEdgeContact(s, capsule, depth, lie.name);
            dGeomDestroy(capsule);
        }
    }
}

// Boxes perched on the ridge along z and the one along x, level and turned about the vertical:
// the bottom face crosses the ridge line, which reaches into it by the ridge's height less the
// bottom's. The turns keep every corner more than 0.05 to the side of the ridge, where the faces
// have fallen below the bottom.
TEST_F(HeightfieldEdges, BoxesPerchedOnARidgeEdgeTouchIt)
{
    for (int alongX = 0; alongX < 2; alongX++) {
        Surface s(alongX ? ridgeAlongX : ridgeAlongZ);
        for (double yaw : {0.0, 0.3, -0.25}) {
            for (double shift : {0.0, 0.1}) {
                dGeomID box = dCreateBox(NULL, 0.3f, 0.2f, 0.25f);
                const double bottom = 1 - 0.02, sink = 1 - bottom;
                const double x = alongX ? 1.5 + shift : 0, z = alongX ? 0 : -0.5 + shift;
                posed(box, (dReal)x, (dReal)(bottom + 0.1), (dReal)z, 0, 1, 0, (dReal)yaw);
                expectEdgeContact(s, box, sink, alongX ? "box along x" : "box along z");
                dGeomDestroy(box);
            }
        }
    }
}

// A sphere a little clear of the ridge, and one beside it over a face, get nothing from the edge.
TEST_F(HeightfieldEdges, ShapesClearOfTheRidgeGetNoEdgeContact)
{
    Surface s(ridgeAlongZ);
    dContactGeom c[4];
    dGeomID sphere = dCreateSphere(NULL, 0.3f);
    dGeomSetPosition(sphere, 0, 1.31f, -0.5f);
    EXPECT_EQ(dCollide(sphere, s.field, 4, c, sizeof c[0]), 0);
    dGeomID box = dCreateBox(NULL, 0.3f, 0.2f, 0.25f);
    posed(box, 0, 1.11f, -0.5f);
    EXPECT_EQ(dCollide(box, s.field, 4, c, sizeof c[0]), 0);
    dGeomDestroy(box);
    dGeomDestroy(sphere);
}

} // namespace
