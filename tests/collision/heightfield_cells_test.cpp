// Heightfields where the cells meet the shapes' boxes at their edges: rays straight down through
// the sample lines (the searched cells and the triangle test agree, up to the grid's far edges),
// judged by the double-precision ray oracle.
#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "support/ray_oracle.h"
#include "support/triangle_oracle.h"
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

} // namespace
