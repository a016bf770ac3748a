// Heightfields at sizes that strain the arithmetic: grids of more than 2^31 samples (sample
// indices and counts beyond int), and cells 10 km wide under small shapes far from the origin,
// judged by closed forms in double precision.
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "heightfield.h"
#include "support/reports.h"
#include "shape_fixtures.h"
#if defined(__linux__)
#include <sys/mman.h>
#endif

using namespace shapetest;

namespace {

struct HugeHeightfield : WithLibrary {
    dContactGeom c[16];
};

// ---- More than 2^31 samples ----

// 65,536 × 32,769 samples: 2^31 + 65,536, past the int range.
const int kHugeW = 65536, kHugeD = 32769;

struct AskedSamples {
    int x = -1, z = -1, calls = 0;
};

dReal recordingHeight(void *user, int x, int z)
{
    AskedSamples *a = (AskedSamples *)user;
    a->x = x;
    a->z = z;
    a->calls++;
    return (dReal)((x % 7) + (z % 5));
}

// A callback field of that size asks the callback for the samples a ray at the far corner meets,
// and their heights are the field's there; the grid spacing is 1, so the corner cell is
// (65534, 32767).
TEST_F(HugeHeightfield, ACallbackFieldBeyondTheIntRangeAsksForTheFarSamples)
{
    AskedSamples asked;
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildCallback(d, &asked, &recordingHeight, kHugeW - 1, kHugeD - 1, kHugeW, kHugeD, 1, 0, 1, 0);
    dGeomHeightfieldDataSetBounds(d, 0, 12);
    const dxHeightfieldData *hd = (const dxHeightfieldData *)d;
    EXPECT_EQ(hd->GetHeight(kHugeW - 1, kHugeD - 1), (dReal)((65535 % 7) + (32768 % 5)));
    EXPECT_EQ(asked.x, kHugeW - 1);
    EXPECT_EQ(asked.z, kHugeD - 1);
    // a ray straight down onto the far corner sample (grid-frame x 65535, z 32768) of the
    // placeable field put with sample (0, 0) at the origin
    dGeomID hf = dCreateHeightfield(NULL, d, 1);
    dGeomSetPosition(hf, (kHugeW - 1) / REAL(2.0), 0, (kHugeD - 1) / REAL(2.0));
    dGeomID ray = dCreateRay(NULL, 100);
    dGeomRaySet(ray, kHugeW - 1, 50, kHugeD - 1, 0, -1, 0);
    asked = AskedSamples();
    ASSERT_EQ(dCollide(ray, hf, 1, c, sizeof c[0]), 1);
    EXPECT_GT(asked.calls, 0);
    EXPECT_GE(asked.x, kHugeW - 2);
    EXPECT_GE(asked.z, kHugeD - 2);
    EXPECT_NEAR(c[0].pos[1], (65535 % 7) + (32768 % 5), 1e-3);
    dGeomDestroy(ray);
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(d);
}

#if defined(__linux__)
// A byte field of that size over the host's own array, which is a sparse mapping: only the pages
// written hold memory. The bounds see every sample, the far corner's among them, and a lookup
// at the far corner reads that sample, not one 2^32 bytes before it.
TEST_F(HugeHeightfield, AByteFieldBeyondTheIntRangeReadsItsFarSamples)
{
    if (sizeof(void *) < 8) {
        GTEST_SKIP() << "an array of 2^31 samples does not fit a 32-bit address space";
    }
    const size_t n = (size_t)kHugeW * (size_t)kHugeD;
    void *map = mmap(NULL, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char *bytes = (unsigned char *)map;
    bytes[n - 1] = 200;          // the far corner, and the highest sample
    bytes[n - 2] = 17;           // its neighbour along x
    bytes[(size_t)kHugeW * (kHugeD - 2) + (kHugeW - 1)] = 9;  // its neighbour along z
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildByte(d, bytes, 0, kHugeW - 1, kHugeD - 1, kHugeW, kHugeD, 0.5f, 1, 0, 0);
    const dxHeightfieldData *hd = (const dxHeightfieldData *)d;
    EXPECT_EQ(hd->m_fMaxHeight, 200 * 0.5f + 1);
    EXPECT_EQ(hd->m_fMinHeight, 1);
    EXPECT_EQ(hd->GetHeight(kHugeW - 1, kHugeD - 1), 200 * 0.5f + 1);
    EXPECT_EQ(hd->GetHeight(kHugeW - 2, kHugeD - 1), 17 * 0.5f + 1);
    EXPECT_EQ(hd->GetHeight(kHugeW - 1, kHugeD - 2), 9 * 0.5f + 1);
    dGeomHeightfieldDataDestroy(d);
    munmap(map, n);
}
#endif

// In a 32-bit build a sample array of more samples than the address space holds cannot exist:
// the array builds refuse such sizes instead of copying or scanning a wrapped count.
TEST_F(HugeHeightfield, ArrayBuildsRefuseMoreSamplesThanTheAddressSpaceHolds)
{
    if (sizeof(size_t) > 4) {
        GTEST_SKIP() << "every int × int sample count is addressable in a 64-bit build";
    }
    static const unsigned char few[4] = {};
    EXPECT_KORV_DEBUG(dGeomHeightfieldDataBuildByte(dGeomHeightfieldDataCreate(), few, 1, 1, 1, 70000, 70000, 1, 0, 0, 0),
                      2, "Bad argument(s) in dGeomHeightfieldDataBuildByte()");
    EXPECT_KORV_DEBUG(dGeomHeightfieldDataBuildShort(dGeomHeightfieldDataCreate(), (const short *)few, 0, 1, 1, 50000,
                                                     50000, 1, 0, 0, 0),
                      2, "Bad argument(s) in dGeomHeightfieldDataBuildShort()");
}

// ---- Cells far larger than the shapes ----

// 8 × 8 samples 10 km apart. The slope field is one plane, height 0.5·x + 0.25·z over the grid
// frame; the peak field falls away from sample (4, 4) by 0.3 per metre along x and z. Every
// sample sits at a whole number of metres, exact in single precision.
const int kBig = 8;
const double kCell = 1e4;

dHeightfieldDataID bigField(bool peak)
{
    static std::vector<double> raw;
    raw.assign(kBig * kBig, 0);
    for (int k = 0; k < kBig; k++) {
        for (int i = 0; i < kBig; i++) {
            raw[i + kBig * k] = peak ? -0.3 * kCell * (fabs(i - 4.0) + fabs(k - 4.0)) : 0.5 * kCell * i + 0.25 * kCell * k;
        }
    }
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildDouble(d, raw.data(), 1, (kBig - 1) * kCell, (kBig - 1) * kCell, kBig, kBig, 1, 0, 1, 0);
    return d;
}

// The heightfield's local frame: fixed, or placed far out and turned a quarter about y (exact).
struct BigPose {
    bool placeable;
    double P[3];
    dMatrix3 R;

    explicit BigPose(bool placed) : placeable(placed), P{placed ? 1e5 : 0, placed ? -3e3 : 0, placed ? -2e5 : 0}
    {
        dRSetIdentity(R);
        if (placed) {
            R[0] = 0;  R[2] = 1;   // local z along world x
            R[8] = -1; R[10] = 0;  // local x along world -z
        }
    }
    dGeomID create(dHeightfieldDataID d) const
    {
        dGeomID hf = dCreateHeightfield(NULL, d, placeable);
        if (placeable) {
            dGeomSetRotation(hf, R);
            dGeomSetPosition(hf, (dReal)P[0], (dReal)P[1], (dReal)P[2]);
        }
        return hf;
    }
    // Local to world and back, exact in double for these poses.
    void toWorld(const double *l, double *w) const
    {
        for (int i = 0; i < 3; i++) w[i] = P[i] + R[4 * i] * l[0] + R[4 * i + 1] * l[1] + R[4 * i + 2] * l[2];
    }
    void toLocal(const dReal *w, double *l) const
    {
        const double rel[3] = {w[0] - P[0], w[1] - P[1], w[2] - P[2]};
        for (int i = 0; i < 3; i++) l[i] = R[i] * rel[0] + R[4 + i] * rel[1] + R[8 + i] * rel[2];
    }
    void dirToWorld(const double *l, double *w) const
    {
        for (int i = 0; i < 3; i++) w[i] = R[4 * i] * l[0] + R[4 * i + 1] * l[1] + R[4 * i + 2] * l[2];
    }
    // A sphere put at local point `at`; `placed` is where it stands in the local frame once its
    // world position has been rounded to single precision.
    dGeomID sphereAt(double r, const double *at, double *placed) const
    {
        double w[3];
        toWorld(at, w);
        dGeomID sphere = dCreateSphere(NULL, (dReal)r);
        dGeomSetPosition(sphere, (dReal)w[0], (dReal)w[1], (dReal)w[2]);
        toLocal(dGeomGetPosition(sphere), placed);
        return sphere;
    }
};

// One unit in the last place of a single-precision coordinate of that size.
double ulpOf(double v) { return (double)nextafterf((float)fabs(v), INFINITY) - (double)(float)fabs(v); }

// Spheres of 5 cm and 10 cm boxes on the slope, anywhere from near the grid's origin to 30 km
// out: depth, normal and point as the plane through the samples gives them, to a millionth of a
// metre (the point to the last place of its coordinates, which is all a single-precision point
// holds there).
TEST_F(HugeHeightfield, SmallShapesOnHugeCellsKeepTheirDepths)
{
    dHeightfieldDataID d = bigField(false);
    const double half = (kBig - 1) * kCell / 2, L = sqrt(1 + 0.25 + 0.0625);
    const double nLocal[3] = {-0.5 / L, 1 / L, -0.25 / L};  // up, out of the slope
    const double places[][2] = {{12345.6, -9876.5}, {30000.3, 30000.7}, {-33333.3, 1234.5}, {0.3, 0.7}};
    for (int placed = 0; placed < 2; placed++) {
        const BigPose pose(placed != 0);
        dGeomID hf = pose.create(d);
        double nWorld[3];
        pose.dirToWorld(nLocal, nWorld);
        for (const auto &p : places) {
            // the signed distance of a local point from the slope
            auto above = [&](const double *l) {
                return nLocal[0] * (l[0] + half) + nLocal[1] * l[1] + nLocal[2] * (l[2] + half);
            };
            const double r = 0.05;
            const double groundY = 0.5 * (p[0] + half) + 0.25 * (p[1] + half);
            const double local[3] = {p[0], groundY + (r - 0.01) * L, p[1]};
            double c[3], w[3];
            dGeomID sphere = pose.sphereAt(r, local, c);
            ASSERT_EQ(dCollide(sphere, hf, 8, this->c, sizeof this->c[0]), 1);
            EXPECT_NEAR(this->c[0].depth, r - above(c), 1e-6) << p[0] << ", " << p[1] << " placed " << placed;
            const dReal *cw = dGeomGetPosition(sphere);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(this->c[0].normal[i], nWorld[i], 1e-6);
                const double foot = cw[i] - r * nWorld[i];
                EXPECT_NEAR(this->c[0].pos[i], foot, ulpOf(foot)) << i << ": " << p[0] << ", " << p[1];
            }
            dGeomDestroy(sphere);

            const double half_side = 0.05;
            const double blocal[3] = {p[0], groundY + 0.03, p[1]};
            pose.toWorld(blocal, w);
            dGeomID box = dCreateBox(NULL, 0.1f, 0.1f, 0.1f);
            dGeomSetRotation(box, pose.R);
            dGeomSetPosition(box, (dReal)w[0], (dReal)w[1], (dReal)w[2]);
            pose.toLocal(dGeomGetPosition(box), c);
            double want = -1;
            for (int m = 0; m < 8; m++) {
                const double q[3] = {c[0] + (m & 1 ? half_side : -half_side), c[1] + (m & 2 ? half_side : -half_side),
                                     c[2] + (m & 4 ? half_side : -half_side)};
                want = fmax(want, -above(q));
            }
            const int n = dCollide(box, hf, 8, this->c, sizeof this->c[0]);
            ASSERT_GE(n, 1);
            double got = -1;
            for (int i = 0; i < n; i++) {
                got = fmax(got, this->c[i].depth);
            }
            EXPECT_NEAR(got, want, 1e-6) << p[0] << ", " << p[1] << " placed " << placed;
            dGeomDestroy(box);
        }
        dGeomDestroy(hf);
    }
    dGeomHeightfieldDataDestroy(d);
}

// A 5 cm sphere a little off the peak of 10 km cells: the vertex pass measures the peak inside
// it, radius less the peak's distance from the centre.
TEST_F(HugeHeightfield, ASmallSphereOnAHugeCellsPeakKeepsItsDepth)
{
    dHeightfieldDataID d = bigField(true);
    const double half = (kBig - 1) * kCell / 2;
    for (int placed = 0; placed < 2; placed++) {
        const BigPose pose(placed != 0);
        dGeomID hf = pose.create(d);
        const double peak[3] = {4 * kCell - half, 0, 4 * kCell - half};
        const double r = 0.05, local[3] = {peak[0] + 0.013, 0.04, peak[2] - 0.007};
        double c[3];
        dGeomID sphere = pose.sphereAt(r, local, c);
        const double dist = sqrt((c[0] - peak[0]) * (c[0] - peak[0]) + c[1] * c[1] + (c[2] - peak[2]) * (c[2] - peak[2]));
        const int n = dCollide(sphere, hf, 8, this->c, sizeof this->c[0]);
        ASSERT_GE(n, 1) << "placed " << placed;
        double got = -1;
        for (int i = 0; i < n; i++) {
            got = fmax(got, this->c[i].depth);
        }
        EXPECT_NEAR(got, r - dist, 1e-6) << "placed " << placed;
        dGeomDestroy(sphere);
        dGeomDestroy(hf);
    }
    dGeomHeightfieldDataDestroy(d);
}

} // namespace
