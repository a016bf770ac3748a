// The order in which the sweep-and-prune space hands its pairs to the near callback: a randomised
// moving scene (boxes, spheres, a plane, bounds geoms reaching the largest float, a nested space;
// geoms removed and added again, disabled, zero-sized, with category and collide bits, and frames
// in which nothing or little moves so that the kept sort order is taken) reports the oracle's
// pairs in every frame, and the whole sequence of pairs, in order, hashes to the value recorded
// from the plain pointer-chasing sweep the space used before its boxes were copied into sorted
// order. The hash is the same in every build.

#include <float.h>
#include <stdint.h>
#include <map>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include "support/space_oracle.h"
#include "spaces_fixtures.h"

using namespace spacestest;
using korvtest::GeomPair;
using korvtest::PairRecorder;

namespace {

// FNV-1a over 32-bit words.
struct SequenceHash {
    uint64_t value = 14695981039346656037ull;
    void add(uint32_t word)
    {
        for (int b = 0; b < 4; b++) {
            value ^= (word >> (8 * b)) & 0xff;
            value *= 1099511628211ull;
        }
    }
};

struct OrderScene {
    dSpaceID space;
    int sortAxis;
    Random rng;
    std::vector<dGeomID> geoms;  // creation order: a geom's index names it in the hash
    std::map<dGeomID, uint32_t> index;
    std::vector<dGeomID> removed;

    OrderScene(int axisorder, uint32_t seed) : space(dSweepAndPruneSpaceCreate(NULL, axisorder)), sortAxis(axisorder & 3), rng(seed)
    {
        for (int i = 0; i < 360; i++) {
            dGeomID g;
            if (i % 9 == 8) {
                g = dCreateSphere(space, rng.uniformClosed(REAL(0.1), REAL(1.5)));
            } else {
                const dReal lz = rng.uniformClosed(REAL(0.2), 3), ly = rng.uniformClosed(REAL(0.2), 3);
                g = dCreateBox(space, rng.uniformClosed(REAL(0.2), 3), ly, lz);
            }
            place(g, i);
            if (rng.chance(15)) {
                dGeomSetCategoryBits(g, 1ul << (rng.next() % 4));
                dGeomSetCollideBits(g, 1ul << (rng.next() % 4));
            }
            name(g);
        }
        // Unbounded on every axis but along the plane's normal.
        name(dCreatePlane(space, 0, 0, 1, -9));
        // Boxes reaching the largest float on every axis, which the end marker of the sort cannot
        // stop, and one from the lowest float.
        name(CreateBoundsGeom(space, 4, FLT_MAX, 4, FLT_MAX, 4, FLT_MAX));
        name(CreateBoundsGeom(space, 9, FLT_MAX, -FLT_MAX, FLT_MAX, 0, 1));
        name(CreateBoundsGeom(space, -FLT_MAX, -5, -FLT_MAX, -5, -FLT_MAX, -5));
        dSpaceID nested = dSweepAndPruneSpaceCreate(space, axisorder);
        name((dGeomID)nested);
        for (int i = 0; i < 4; i++) {
            name(dCreateSphere(nested, 1));
        }
        dGeomID flat = dCreateBox(space, 1, 0, 1);  // zero-sized
        name(flat);
    }
    ~OrderScene()
    {
        for (dGeomID g : removed) {
            dGeomDestroy(g);
        }
        dSpaceDestroy(space);
    }

    void name(dGeomID g)
    {
        index[g] = (uint32_t)geoms.size();
        geoms.push_back(g);
    }

    // A cube of side 24 about the origin, so minima of both signs; every fourth geom on a grid of
    // 0.5 so that minima coincide.
    void place(dGeomID g, int i)
    {
        dReal p[3];
        for (int k = 0; k < 3; k++) {
            p[k] = rng.uniformClosed(-12, 12);
            if (i % 4 == 0) {
                p[k] = (dReal)(int)(p[k] * 2) / 2;
            }
        }
        dGeomSetPosition(g, p[0], p[1], p[2]);
    }

    bool isPlainGeom(dGeomID g) const
    {
        const int c = dGeomGetClass(g);
        return c == dBoxClass || c == dSphereClass;
    }

    // Frame kinds: 0 everything moves, 1 nothing moves, 2 a few move, 3 membership and flags change.
    void change(int kind)
    {
        if (kind == 1) {
            return;
        }
        const int bodies = 360;
        for (int i = 0; i < bodies; i++) {
            dGeomID g = geoms[i];
            if (dGeomGetSpace(g) == NULL || (kind == 2 && !rng.chance(3))) {
                continue;
            }
            const dReal *p = dGeomGetPosition(g);
            const dReal z = p[2] + rng.uniformClosed(-REAL(0.6), REAL(0.6)), y = p[1] + rng.uniformClosed(-REAL(0.6), REAL(0.6));
            dGeomSetPosition(g, p[0] + rng.uniformClosed(-REAL(0.6), REAL(0.6)), y, z);
        }
        if (kind != 3) {
            return;
        }
        for (int k = 0; k < 6; k++) {
            dGeomID g = geoms[rng.next() % bodies];
            if (dGeomGetSpace(g) != NULL) {
                dSpaceRemove(space, g);
                removed.push_back(g);
            }
        }
        for (int k = 0; k < 3 && !removed.empty(); k++) {
            dSpaceAdd(space, removed.front());
            removed.erase(removed.begin());
        }
        for (int k = 0; k < 10; k++) {
            dGeomID g = geoms[rng.next() % bodies];
            if (dGeomIsEnabled(g)) {
                dGeomDisable(g);
            } else {
                dGeomEnable(g);
            }
        }
        dGeomID g = geoms[rng.next() % bodies];
        if (dGeomGetClass(g) == dBoxClass) {
            dVector3 sides;
            dGeomBoxGetLengths(g, sides);
            dGeomBoxSetLengths(g, sides[0] == 0 ? 1 : 0, sides[1], sides[2]);
        }
    }
};

// The hashes were taken from the sweep that read every candidate's box through its geom.
TEST_F(SpacesTest, SweepAndPruneHandsOutPairsInItsRecordedOrder)
{
    const struct {
        int axisorder;
        uint32_t seed;
        uint64_t hash;
        size_t pairs;
    } cases[] = {
        {kAxesXYZ, 11, 0xece65acf59650fd4ull, 10049},
        {2 | (0 << 2) | (1 << 4), 12, 0x1ce85a8dd11c3e80ull, 6615},
        {1 | (2 << 2) | (0 << 4), 13, 0xb7eba9e73c01a493ull, 10520},
    };
    for (const auto &c : cases) {
        OrderScene scene(c.axisorder, c.seed);
        SequenceHash hash;
        size_t pairs = 0;
        const int kinds[] = {0, 0, 1, 2, 3, 0, 1, 3, 2, 0, 3, 1};
        for (int frame = 0; frame < (int)(sizeof(kinds) / sizeof(kinds[0])); frame++) {
            scene.change(kinds[frame]);
            PairRecorder rec;
            dSpaceCollide(scene.space, &rec, &PairRecorder::callback);
            EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(scene.space, scene.sortAxis))
                << c.axisorder << " frame " << frame;
            EXPECT_FALSE(rec.hasRepeats()) << c.axisorder << " frame " << frame;
            hash.add(0xffffffffu);
            for (const GeomPair &p : rec.pairs) {
                hash.add(scene.index.at(p.first));
                hash.add(scene.index.at(p.second));
            }
            pairs += rec.pairs.size();
        }
        EXPECT_EQ(hash.value, c.hash) << c.axisorder;
        EXPECT_EQ(pairs, c.pairs) << c.axisorder;
    }
}

} // namespace
