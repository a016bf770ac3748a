// Heightfields where the cells meet the shapes' boxes at their edges: rays straight down through
// the sample lines (the searched cells and the triangle test agree, up to the grid's far edges),
// and shapes narrower than the vertex pass's width sitting on a convex sample vertex, judged
// against the same surface as a mesh by double-precision distance and ray oracles.
#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/mesh_builder.h"
#include "support/ray_oracle.h"
#include "support/triangle_oracle.h"
#include "heightfield_surface.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DTri;
using korvtest::DVec3;

namespace {

struct HeightfieldCells : WithLibrary {
    dContactGeom c[16];
};

// ---- Rays through the sample lines ----

// 32 × 32 samples 1.1 apart along x and 1.3 along z, scale 1.2, offset 0.5, thickness 1.
const int kLines = 32;
const float kSpacingX = 1.1f, kSpacingZ = 1.3f, kScale = 1.2f, kOffset = 0.5f;
float lineRaw(int x, int z) { return (float)((x * 7 + z * 3) % 5); }

// The triangle of the library's split (along the P10–P01 diagonal) that holds grid point
// (x, z), x and z whole or half-way between samples, as grid-frame positions of its samples
// (heights as the library forms them).
DTri cellTriangleAt(double x, double z, float sw, float sd)
{
    const int cx = std::min((int)floor(x), kLines - 2), cz = std::min((int)floor(z), kLines - 2);
    const bool up = (x - cx) + (z - cz) <= 1;
    const int corners[2][3][2] = {{{1, 1}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}};
    DTri t;
    for (int k = 0; k < 3; k++) {
        const int i = cx + corners[up][k][0], j = cz + corners[up][k][1];
        t.v[k] = DVec3{{(double)((float)i * sw), (double)(lineRaw(i, j) * kScale + kOffset), (double)((float)j * sd)}};
    }
    return t;
}

// Every ray straight down through a sample, and through the middle of every sample-line edge,
// hits the field at the height of the cell's plane there: at a sample, the sample's own height.
// The ray oracle meets the plane of the holding triangle. On a placeable field too, whose shift
// rounds the rays' grid positions once more.
TEST_F(HeightfieldCells, RaysDownTheSampleLinesHitTheSurface)
{
    std::vector<float> raw(kLines * kLines);
    for (int z = 0; z < kLines; z++) {
        for (int x = 0; x < kLines; x++) {
            raw[x + kLines * z] = lineRaw(x, z);
        }
    }
    const float width = (kLines - 1) * kSpacingX, depth = (kLines - 1) * kSpacingZ;
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(d, raw.data(), 0, width, depth, kLines, kLines, kScale, kOffset, 1, 0);
    const float sw = width / (kLines - 1.0f), sd = depth / (kLines - 1.0f), hw = width / 2, hd = depth / 2;
    for (int placeable = 0; placeable < 2; placeable++) {
        dGeomID hf = dCreateHeightfield(NULL, d, placeable);
        const dReal P[3] = {placeable ? 3.7f : 0, placeable ? -0.4f : 0, placeable ? -11.3f : 0};
        if (placeable) {
            dGeomSetPosition(hf, P[0], P[1], P[2]);
        }
        dGeomID ray = dCreateRay(NULL, 100);
        int misses = 0;
        for (int z2 = 0; z2 <= 2 * (kLines - 1); z2++) {
            for (int x2 = 0; x2 <= 2 * (kLines - 1); x2++) {
                if (x2 % 2 != 0 && z2 % 2 != 0) {
                    continue;  // inside a cell, not on a sample line
                }
                if (placeable && (x2 == 0 || z2 == 0 || x2 == 2 * (kLines - 1) || z2 == 2 * (kLines - 1))) {
                    continue;  // the pose's rounding may put a ray on the grid's border just outside
                }
                const double gx = x2 / 2.0, gz = z2 / 2.0;
                const dReal ox = (dReal)(gx * sw) - hw + P[0], oz = (dReal)(gz * sd) - hd + P[2];
                dGeomRaySet(ray, ox, 50 + P[1], oz, 0, -1, 0);
                // the oracle in the grid frame: the ray's origin moved by the field's pose
                const DVec3 o{{(double)ox - P[0] + hw, 50.0, (double)oz - P[2] + hd}}, down{{0, -1, 0}};
                const DTri t = cellTriangleAt(gx, gz, sw, sd);
                DVec3 n = korvtest::cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
                n = (1 / korvtest::norm(n)) * n;
                if (n[1] < 0) {
                    n = -1.0 * n;
                }
                const korvtest::RayHit want =
                    korvtest::hitFromSpan(korvtest::halfSpaceSpan(o, down, n, korvtest::dot(n, t.v[0])), 100);
                ASSERT_TRUE(want.hit);
                if (dCollide(ray, hf, 1, c, sizeof c[0]) != 1) {
                    ADD_FAILURE() << "the ray at sample line point (" << gx << ", " << gz << ") misses, placeable "
                                  << placeable;
                    if (++misses > 5) {
                        FAIL();
                    }
                    continue;
                }
                EXPECT_NEAR(c[0].pos[1], 50 - want.t + P[1], 1e-4) << gx << ", " << gz;
                EXPECT_NEAR(c[0].depth, want.t, 1e-4) << gx << ", " << gz;
                if (x2 % 2 == 0 && z2 % 2 == 0) {
                    EXPECT_NEAR(c[0].pos[1], lineRaw(x2 / 2, z2 / 2) * kScale + kOffset + P[1], 1e-4);
                }
            }
        }
        dGeomDestroy(ray);
        dGeomDestroy(hf);
    }
    dGeomHeightfieldDataDestroy(d);
}

// ---- Narrow shapes on a convex vertex ----

// 9 × 9 samples 1 apart: a ridge along z that falls away on both sides of (4, 3), so that the
// ridge vertex there is convex: every plane around it slopes away, and a shape resting on it
// touches none of their triangles.
const int kRidge = kSurfaceSamples;
const int kVX = 4, kVZ = 3;
float ridgeHeight(int x, int z) { return 1.0f - 0.4f * fabsf((float)(x - kVX)) - 0.15f * fabsf((float)(z - kVZ)); }

// The ridge field and its mesh.
struct RidgeScene : HeightfieldSurface {
    RidgeScene() : HeightfieldSurface(ridgeHeight) {}
    // The ridge vertex in the world.
    DVec3 vertex() const
    {
        const double half = (kRidge - 1) / 2.0;
        return DVec3{{kVX - half, ridgeHeight(kVX, kVZ), kVZ - half}};
    }
    // How far the surface reaches into a ball: radius less the distance to the nearest triangle.
    double ballDepth(const DVec3 &centre, double r) const
    {
        double dist = 1e30;
        for (const DTri &t : triangles) {
            dist = std::min(dist, korvtest::pointTriangleDistance(centre, t));
        }
        return r - dist;
    }
};

double deepest(const dContactGeom *c, int n)
{
    double d = -1;
    for (int i = 0; i < n; i++) {
        d = std::max(d, (double)c[i].depth);
    }
    return d;
}

// Spheres of radius 0.21 to 0.35 sunk 0.02 into the ridge vertex, straight above it (the vertex
// is the nearest point of the surface, so the vertex contact measures the whole overlap) and
// off to the side (the nearest point lies on a face or an edge: the vertex contact measures no
// more than the overlap). The mesh collider on the same surface reports the overlap too.
TEST_F(HeightfieldCells, NarrowSpheresOnARidgeVertexTouchIt)
{
    RidgeScene s;
    const DVec3 v = s.vertex();
    const double offsets[][2] = {{0, 0}, {0.05, 0.025}, {-0.07, -0.035}};
    for (double r : {0.21, 0.25, 0.3, 0.35}) {
        for (const auto &off : offsets) {
            dGeomID sphere = dCreateSphere(NULL, (dReal)r);
            dGeomSetPosition(sphere, (dReal)(v[0] + off[0]), (dReal)(v[1] + r - 0.02), (dReal)(v[2] + off[1]));
            const DVec3 centre = korvtest::toD(dGeomGetPosition(sphere));
            const double want = s.ballDepth(centre, r);
            ASSERT_GT(want, 0.004);
            const int n = dCollide(sphere, s.field, 16, c, sizeof c[0]);
            ASSERT_GE(n, 1) << "radius " << r << ", offset " << off[0];
            bool atVertex = false;
            for (int i = 0; i < n; i++) {
                atVertex |= fabs(c[i].pos[0] - v[0]) < 1e-5 && fabs(c[i].pos[1] - v[1]) < 1e-5 &&
                            fabs(c[i].pos[2] - v[2]) < 1e-5;
                EXPECT_GT(c[i].normal[1], 0.5);  // the sphere is pushed up
            }
            EXPECT_TRUE(atVertex);
            if (off[0] == 0) {
                EXPECT_NEAR(deepest(c, n), want, 1e-5) << "radius " << r;
            } else {
                EXPECT_GT(deepest(c, n), 0);
                EXPECT_LE(deepest(c, n), want + 1e-5) << "radius " << r;
            }
            dContactGeom m[16];
            const int nm = dCollide(sphere, s.mesh, 16, m, sizeof m[0]);
            ASSERT_GE(nm, 1);
            EXPECT_NEAR(deepest(m, nm), want, 2e-3) << "radius " << r;
            dGeomDestroy(sphere);
        }
    }
}

// An upright box and capsule sunk 0.02 into the ridge vertex measure 0.02 with their point
// depths; cylinders landing rim first on it are probed from the vertex down the normal of its
// triangle, and the ray oracle finds where that probe leaves the cylinder.
TEST_F(HeightfieldCells, NarrowBoxesCapsulesAndCylindersOnARidgeVertexTouchIt)
{
    RidgeScene s;
    const DVec3 v = s.vertex();
    dGeomID box = dCreateBox(NULL, 0.6f, 0.4f, 0.5f);
    dGeomSetPosition(box, (dReal)v[0] + 0.1f, (dReal)v[1] + 0.2f - 0.02f, (dReal)v[2] - 0.05f);
    dGeomID capsule = dCreateCapsule(NULL, 0.25f, 0.4f);
    dMatrix3 upright;
    dRFromAxisAndAngle(upright, 1, 0, 0, (dReal)(kPi / 2));
    dGeomSetRotation(capsule, upright);
    dGeomSetPosition(capsule, (dReal)v[0], (dReal)v[1] + 0.45f - 0.02f, (dReal)v[2]);
    for (dGeomID g : {box, capsule}) {
        const int n = dCollide(g, s.field, 16, c, sizeof c[0]);
        ASSERT_GE(n, 1) << dGeomGetClass(g);
        EXPECT_NEAR(deepest(c, n), 0.02, 1e-5) << dGeomGetClass(g);
        dGeomDestroy(g);
    }

    const dReal radius = 0.3f, length = 0.4f;
    for (float angle : {0.5f, 0.8f, 1.1f}) {
        dGeomID cylinder = dCreateCylinder(NULL, radius, length);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 1, 0, 0.3f, angle);
        dGeomSetRotation(cylinder, R);
        // the lowest rim point, found by walking both rims, put 0.02 below the vertex
        double low = 1e30, lx = 0, lz = 0;
        for (int k = 0; k < 7200; k++) {
            const double t = k * 2 * kPi / 7200;
            for (double end : {-0.5, 0.5}) {
                const double l[3] = {radius * cos(t), radius * sin(t), end * length};
                double w[3];
                for (int i = 0; i < 3; i++) {
                    w[i] = R[i * 4] * l[0] + R[i * 4 + 1] * l[1] + R[i * 4 + 2] * l[2];
                }
                if (w[1] < low) {
                    low = w[1];
                    lx = w[0];
                    lz = w[2];
                }
            }
        }
        dGeomSetPosition(cylinder, (dReal)(v[0] - lx), (dReal)(v[1] - low - 0.02), (dReal)(v[2] - lz));
        const int n = dCollide(s.field, cylinder, 16, c, sizeof c[0]);
        ASSERT_GE(n, 1) << "angle " << angle;
        int atVertex = -1;
        for (int i = 0; i < n; i++) {
            if (fabs(c[i].pos[0] - v[0]) < 1e-5 && fabs(c[i].pos[1] - v[1]) < 1e-5 && fabs(c[i].pos[2] - v[2]) < 1e-5) {
                atVertex = i;
            }
        }
        ASSERT_GE(atVertex, 0) << "angle " << angle;
        // the heightfield's contact normal is the probe's direction, into the terrain
        const DVec3 axis{{R[2], R[6], R[10]}};
        const korvtest::RayHit leave = korvtest::hitFromSpan(
            korvtest::cylinderSpan(v, korvtest::toD(c[atVertex].normal), korvtest::toD(dGeomGetPosition(cylinder)),
                                   axis, radius, length),
            10);
        ASSERT_TRUE(leave.hit);
        EXPECT_NEAR(c[atVertex].depth, leave.t, 1e-4) << "angle " << angle;
        dGeomDestroy(cylinder);
    }
}

// A narrow sphere resting on a face, with a sample vertex inside its box, keeps the face's one
// contact: the vertex belongs to the face, whose plane has already answered.
TEST_F(HeightfieldCells, ANarrowSphereOnAFaceKeepsTheFacesContact)
{
    RidgeScene s;
    // on the slope x > 4, z > 3 (height 1 − 0.4·(x − 4) − 0.15·(z − 3), one plane), above the
    // sample (6, 5): the sphere's lowest point on the face's normal through the centre
    const double half = (kRidge - 1) / 2.0, len = sqrt(1 + 0.16 + 0.0225);
    const DVec3 n{{0.4 / len, 1 / len, 0.15 / len}};
    const DVec3 foot{{6 - half, ridgeHeight(6, 5), 5 - half}};
    const double r = 0.3, sink = 0.01;
    const DVec3 centre = foot + (r - sink) * n;
    dGeomID sphere = dCreateSphere(NULL, (dReal)r);
    dGeomSetPosition(sphere, (dReal)centre[0], (dReal)centre[1], (dReal)centre[2]);
    ASSERT_EQ(dCollide(sphere, s.field, 16, c, sizeof c[0]), 1);
    EXPECT_NEAR(c[0].depth, s.ballDepth(korvtest::toD(dGeomGetPosition(sphere)), r), 1e-5);
    EXPECT_VEC3_NEAR(c[0].normal, n[0], n[1], n[2], 1e-5);
    dGeomDestroy(sphere);
}

} // namespace
