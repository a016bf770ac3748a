// The oriented box-against-box routine is an interface function, so the host's contact stride is
// checked: one that puts records at misaligned addresses is refused as a bad argument, and the
// strides that keep them aligned give the records of the packed array, record for record.
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "support/reports.h"

namespace {

// Two axis-aligned unit boxes, the second raised by 0.9: four contacts, so every record after
// the first is placed by the stride.
struct StackedBoxes {
    dVector3 p1 = {0, 0, 0, 0}, p2 = {0, 0, REAL(0.9), 0};
    dVector3 side = {1, 1, 1, 0};
    dMatrix3 R;
    dVector3 normal;
    dReal depth = -1;
    int code = -1;
    StackedBoxes() { dRSetIdentity(R); }
    int run(dContactGeom *contact, int skip)
    {
        return dBoxBox(p1, R, side, p2, R, side, normal, &depth, &code, 4, contact, skip);
    }
};

const int kSize = (int)sizeof(dContactGeom), kAlign = (int)alignof(dContactGeom);

TEST(BoxBoxArguments, StridesThatMisalignTheRecordsAreRefused)
{
    for (int skip : {kSize + 1, kSize + kAlign - 1, 2 * kSize + kAlign / 2, kSize + kAlign + 3}) {
        if (skip % kAlign == 0) {
            continue;
        }
        EXPECT_KORV_DEBUG(
            {
                StackedBoxes boxes;
                std::vector<char> buffer((size_t)skip * 4 + (size_t)kSize);
                boxes.run((dContactGeom *)buffer.data(), skip);
            },
            2, "Bad argument(s) in dBoxBox()")
            << "stride " << skip;
    }
}

// dBoxBox writes only the position and depth of each record.
TEST(BoxBoxArguments, AlignedStridesGiveTheRecordsOfThePackedArray)
{
    StackedBoxes boxes;
    dContactGeom packed[4];
    const int n = boxes.run(packed, kSize);
    ASSERT_EQ(n, 4);
    for (int skip : {kSize + kAlign, 2 * kSize, 3 * kSize + 5 * kAlign}) {
        std::vector<dContactGeom> buffer((size_t)(skip * 4 / kSize + 1));
        char *base = (char *)buffer.data();
        ASSERT_EQ(boxes.run((dContactGeom *)base, skip), n) << "stride " << skip;
        for (int k = 0; k < n; k++) {
            dContactGeom c;
            memcpy(&c, base + (size_t)k * skip, sizeof(c));
            EXPECT_EQ(memcmp(c.pos, packed[k].pos, 3 * sizeof(dReal)), 0) << "stride " << skip << " contact " << k;
            EXPECT_EQ(c.depth, packed[k].depth) << "stride " << skip << " contact " << k;
        }
    }
}

} // namespace
