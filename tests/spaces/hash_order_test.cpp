// The order in which the hash space hands its pairs to the near callback on the layouts its search
// treats apart: crowded cells of a small region (many boxes per cell, the cells numbered by their
// place in the region), boxes of many sizes over a wide region (levels of small and of wide range
// side by side, and finer boxes searching coarser levels at the edge of the cells those levels
// occupy), clusters far from each other and from the origin (cells found through the table only),
// and boxes so far out that their cell indices clamp to the int range. Each scene moves for a few
// frames; every search reports the all-pairs oracle's pairs once each, and the whole sequence, in
// order, hashes to the value recorded from the hash space's first implementation, a bucket table
// walked entry by entry with a bitmap of the pairs tested. The hash is the same in every build.

#include <math.h>
#include <stdint.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/objects.h>
#include "support/library_fixture.h"
#include "support/random.h"
#include "support/space_oracle.h"
#include "pair_order_hash.h"

using korvtest::Random;

namespace {

using OrderHash = spacestest::PairOrderHash;

struct Layout {
    const char *name;
    int minlevel, maxlevel;
    int boxes;
    dReal small, large;   // the range of box sides
    dReal region;         // boxes are centred within +-region/2 of a cluster's centre
    dReal spread;         // cluster centres within +-spread of the origin, 0 for one cluster
    dReal offset;         // added to every centre's x
    uint64_t recorded;    // the hash of the sequence
    size_t length;        // and its number of pairs
};

const Layout kLayouts[] = {
    {"Crowded", -3, 10, 2500, REAL(0.5), 2, 18, 0, 0, 0xf07770c330c5cd57ull, 9909},
    {"ManySizes", -3, 10, 1500, REAL(0.05), 40, 120, 0, 0, 0xb95994967247c95aull, 8542},
    {"FarClusters", -2, 4, 1200, REAL(0.2), 3, 6, REAL(2.0e6), 0, 0xde6699fc8d4f347cull, 8768},
    {"ClampedIndices", -3, 10, 400, REAL(0.5), 4, 60, 0, REAL(1.0e30), 0xd5f205b87b7cf90aull, 482},
};

class HashOrder : public korvtest::LibraryFixture, public ::testing::WithParamInterface<Layout> {};

TEST_P(HashOrder, IsTheRecordedOne)
{
    const Layout &layout = GetParam();
    Random rng(20261227u);
    dSpaceID space = dHashSpaceCreate(NULL);
    dHashSpaceSetLevels(space, layout.minlevel, layout.maxlevel);
    std::vector<dReal> centres;
    for (int c = 0; c < 8; c++) {
        centres.push_back(layout.offset + rng.uniformClosed(-layout.spread, layout.spread));
        centres.push_back(rng.uniformClosed(-layout.spread, layout.spread));
        centres.push_back(rng.uniformClosed(-layout.spread, layout.spread));
    }
    std::vector<dGeomID> geoms;
    for (int i = 0; i < layout.boxes; i++) {
        // Sides spread evenly over the exponents between the two limits, so that every level
        // between them holds boxes.
        const dReal t = rng.uniformClosed(0, 1);
        const dReal side = layout.small * (dReal)pow(layout.large / layout.small, t);
        const dReal lz = rng.uniformClosed(REAL(0.3), 1) * side; // the draws in the order the recorded sequence was taken with (last argument first)
        const dReal ly = rng.uniformClosed(REAL(0.3), 1) * side;
        dGeomID g = dCreateBox(space, side, ly, lz);
        dGeomSetData(g, (void *)(uintptr_t)(i + 1));
        geoms.push_back(g);
    }
    OrderHash order;
    for (int frame = 0; frame < 4; frame++) {
        for (size_t i = 0; i < geoms.size(); i++) {
            const dReal *c = &centres[3 * (i % 8)];
            const dReal h = layout.region / 2;
            const dReal z = c[2] + rng.uniformClosed(-h, h), y = c[1] + rng.uniformClosed(-h, h);
            dGeomSetPosition(geoms[i], c[0] + rng.uniformClosed(-h, h), y, z);
        }
        order.pairs.pairs.clear();
        dSpaceCollide(space, &order, &OrderHash::callback);
        order.endSearch();
        const std::string where = std::string(layout.name) + " frame " + std::to_string(frame);
        EXPECT_FALSE(order.pairs.hasRepeats()) << where;
        EXPECT_EQ(order.pairs.unordered(), korvtest::OracleSpacePairs(space)) << where;
    }
    dSpaceDestroy(space);
    EXPECT_GT(order.length, 400u);
    EXPECT_EQ(order.hash, layout.recorded) << std::hex << "0x" << order.hash << "ull, " << std::dec << order.length;
    EXPECT_EQ(order.length, layout.length);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HashOrder, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout> &info) { return std::string(info.param.name); });

} // namespace
