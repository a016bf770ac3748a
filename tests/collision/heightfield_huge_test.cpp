// Heightfields at sizes that strain the arithmetic: grids of more than 2^31 samples (sample
// indices and counts beyond int), and cells 10 km wide under small shapes far from the origin.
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

} // namespace
