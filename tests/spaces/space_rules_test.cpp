// The rules of each space kind beyond the pairs it finds: the hash space's levels and the order of
// its big boxes, the quadtree's blocks and the depths it refuses, the sweep-and-prune space's lists
// and the axis fields it refuses, membership and destruction for every kind, the locks during a
// search, and memory balanced to zero.

#include <stdint.h>
#include <string.h>
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "collision_kernel.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/space_oracle.h"
#include "spaces_fixtures.h"

using namespace spacestest;
using korvtest::GeomPair;
using korvtest::PairRecorder;

namespace {

const dVector3 kCentre = {0, 0, 0, 0};
const dVector3 kExtents10 = {10, 10, 10, 0};

TEST_F(SpacesTest, HashSpaceLevelsAreStoredAndChecked)
{
    dSpaceID hash = dHashSpaceCreate(NULL);
    int lo = 0, hi = 0;
    dHashSpaceGetLevels(hash, &lo, &hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 10);
    dHashSpaceSetLevels(hash, -7, -7);
    dHashSpaceGetLevels(hash, &lo, NULL);
    dHashSpaceGetLevels(hash, NULL, &hi);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, -7);
    dSpaceID simple = dSimpleSpaceCreate(NULL);
    // The order check comes before the class check.
    EXPECT_KORV_DEBUG(dHashSpaceSetLevels(simple, 5, 3), 2, "must have minlevel <= maxlevel in dHashSpaceSetLevels()");
    EXPECT_KORV_DEBUG(dHashSpaceGetLevels(simple, &lo, &hi), 2, "argument must be a hash space in dHashSpaceGetLevels()");
    dSpaceDestroy(simple);
    dSpaceDestroy(hash);
}

// With fewer than two members the hash space does not even clean; three big boxes meet the hashed
// box first and then each other, each pair once, in member-list order.
TEST_F(SpacesTest, HashSpaceBigBoxesComeLastInListOrder)
{
    dSpaceID hash = dHashSpaceCreate(NULL);
    dGeomID s = dCreateSphere(hash, 1);
    PairRecorder none;
    dSpaceCollide(hash, &none, &PairRecorder::callback);
    EXPECT_TRUE(none.pairs.empty());
    EXPECT_NE(((dxGeom *)s)->gflags & GEOM_DIRTY, 0);

    dGeomID p1 = dCreatePlane(hash, 0, 0, 1, 0);
    dGeomID p2 = dCreatePlane(hash, 0, 1, 0, 0);
    dGeomID p3 = dCreatePlane(hash, 1, 0, 0, 0);
    PairRecorder rec;
    dSpaceCollide(hash, &rec, &PairRecorder::callback);
    // New members go to the front of the list: p3, p2, p1, s.
    const std::vector<GeomPair> expected = {GeomPair(s, p3), GeomPair(s, p2), GeomPair(s, p1),
                                            GeomPair(p3, p2), GeomPair(p3, p1), GeomPair(p2, p1)};
    EXPECT_EQ(rec.pairs, expected);
    dSpaceDestroy(hash);
}

// The block that lists a geom, by identity: geoms in the same block share it.
const void *blockOf(dGeomID g) { return ((dxGeom *)g)->tome_ex; }

// Depth 1 over ±10: children split at 0 with half-open ranges; z plays no part; a box reaching the
// rectangle's bound exactly is inside it, one beyond it stays in the root with the planes.
TEST_F(SpacesTest, QuadTreeListsEachGeomInTheDeepestBlockHoldingItsBox)
{
    dSpaceID quad = dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, 1);
    dGeomID plane = dCreatePlane(quad, 0, 0, 1, 0);
    dGeomID highHigh = CreateBoundsGeom(quad, 1, 2, 1, 2, -100, 100);
    dGeomID highHigh2 = CreateBoundsGeom(quad, 5, 10, 5, 10, 0, 1);
    dGeomID straddling = CreateBoundsGeom(quad, -1, 1, 1, 2, 0, 1);
    dGeomID touchingSplit = CreateBoundsGeom(quad, -1, 0, 1, 2, 0, 1);
    dGeomID fromSplit = CreateBoundsGeom(quad, 0, 1, -2, -1, 0, 1);
    dGeomID beyond = CreateBoundsGeom(quad, 5, 10.5, 5, 6, 0, 1);
    dGeomID lowLow = CreateBoundsGeom(quad, -3, -2, -3, -2, 0, 1);
    dSpaceClean(quad);

    const void *root = blockOf(plane);
    EXPECT_NE(blockOf(highHigh), root);
    EXPECT_EQ(blockOf(highHigh), blockOf(highHigh2));
    EXPECT_EQ(blockOf(straddling), root);
    EXPECT_EQ(blockOf(touchingSplit), root);
    EXPECT_NE(blockOf(fromSplit), root);
    EXPECT_NE(blockOf(fromSplit), blockOf(highHigh));
    EXPECT_EQ(blockOf(beyond), root);
    EXPECT_NE(blockOf(lowLow), root);
    EXPECT_NE(blockOf(lowLow), blockOf(fromSplit));

    // Moving a geom re-chooses its block at the next clean step.
    SetBounds(lowLow, 1.5, 1.6, 1.5, 1.6, 0, 1);
    dSpaceClean(quad);
    EXPECT_EQ(blockOf(lowLow), blockOf(highHigh));

    PairRecorder rec;
    dSpaceCollide(quad, &rec, &PairRecorder::callback);
    EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(quad));
    EXPECT_FALSE(rec.hasRepeats());
    dSpaceDestroy(quad);
}

// Boxes touching the rectangle of a child at its lower bound, in a tree deep enough that the
// rectangle test decides: each pair across a block boundary is found from the ancestor's side.
TEST_F(SpacesTest, QuadTreeFindsPairsTouchingAcrossBlockBounds)
{
    dSpaceID quad = dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, 3);
    // In the root (straddling x = 0), touching boxes in the high-x children at x = 0 exactly.
    dGeomID wide = CreateBoundsGeom(quad, -4, 0, -4, 4, 0, 1);
    std::vector<dGeomID> inside;
    for (int i = 0; i < 4; i++) {
        inside.push_back(CreateBoundsGeom(quad, 0, 0.5, -3.5 + 2 * i, -3 + 2 * i, 0, 1));
    }
    dGeomID tall = CreateBoundsGeom(quad, -4, 4, 0, 0, 0, 1);
    PairRecorder rec;
    dSpaceCollide(quad, &rec, &PairRecorder::callback);
    const std::set<GeomPair> expected = korvtest::OracleSpacePairs(quad);
    EXPECT_EQ(rec.unordered(), expected);
    EXPECT_TRUE(expected.count(korvtest::Unordered(wide, inside[0])));
    EXPECT_TRUE(expected.count(korvtest::Unordered(wide, tall)));
    dSpaceDestroy(quad);
}

// dSpaceGetGeom walks the members of a quadtree space as of any other kind.
TEST_F(SpacesTest, QuadTreeGetGeomWalksTheMembers)
{
    dSpaceID quad = dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, 2);
    std::set<dGeomID> made;
    for (int i = 0; i < 7; i++) {
        made.insert(dCreateSphere(quad, 0.5));
    }
    std::set<dGeomID> walked;
    for (int i = 0; i < dSpaceGetNumGeoms(quad); i++) {
        walked.insert(dSpaceGetGeom(quad, i));
    }
    EXPECT_EQ(walked, made);
    EXPECT_KORV_DEBUG(dSpaceGetGeom(quad, 7), 2, "index out of range in getGeom()");
    dSpaceDestroy(quad);
}

// A negative depth, and depths whose block count cannot be computed or sized, are refused; a
// depth that works is built as asked.
TEST_F(SpacesTest, QuadTreeRefusesDepthsThatCannotBeBuilt)
{
    const int tooDeep = sizeof(size_t) == 8 ? 31 : 15;
    EXPECT_KORV_DEBUG(dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, -1), 2, "Bad argument(s) in dQuadTreeSpaceCreate()");
    EXPECT_KORV_DEBUG(dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, tooDeep), 2,
                      "Bad argument(s) in dQuadTreeSpaceCreate()");
    EXPECT_KORV_DEBUG(dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, 1 << 30), 2,
                      "Bad argument(s) in dQuadTreeSpaceCreate()");

    // Depth 6 keeps all 5461 blocks: a box of side 0.1 lands below a box of side 1 in the same
    // corner, which lands below one of side 4. The library starts again under the counting
    // allocator, so that every block it holds is counted.
    dCloseKORV();
    std::unique_ptr<korvtest::CountingAllocator> memory(new korvtest::CountingAllocator);
    ASSERT_TRUE(dInitKORV2(0));
    RegisterUserClasses();
    dSpaceID quad = dQuadTreeSpaceCreate(NULL, kCentre, kExtents10, 6);
    dGeomID a = CreateBoundsGeom(quad, 0.1, 0.2, 0.1, 0.2, 0, 1);
    dGeomID b = CreateBoundsGeom(quad, 0.1, 1.1, 0.1, 1.1, 0, 1);
    dGeomID c = CreateBoundsGeom(quad, 0.1, 4.1, 0.1, 4.1, 0, 1);
    dSpaceClean(quad);
    EXPECT_NE(blockOf(a), blockOf(b));
    EXPECT_NE(blockOf(b), blockOf(c));
    dSpaceDestroy(quad);
    EXPECT_EQ(memory->sizeMismatches(), 0u);
    // The pose-record cache keeps one record until shutdown.
    dCloseKORV();
    EXPECT_EQ(memory->liveBlocks(), 0u);
    memory.reset();
    ASSERT_TRUE(dInitKORV2(0));
}

TEST_F(SpacesTest, SweepAndPruneRefusesAnAxisFieldOfThree)
{
    EXPECT_KORV_DEBUG(dSweepAndPruneSpaceCreate(NULL, 3 | (1 << 2) | (2 << 4)), 2,
                      "Bad argument(s) in dSweepAndPruneSpaceCreate()");
    EXPECT_KORV_DEBUG(dSweepAndPruneSpaceCreate(NULL, 0 | (3 << 2) | (2 << 4)), 2,
                      "Bad argument(s) in dSweepAndPruneSpaceCreate()");
    EXPECT_KORV_DEBUG(dSweepAndPruneSpaceCreate(NULL, 0 | (1 << 2) | (3 << 4)), 2,
                      "Bad argument(s) in dSweepAndPruneSpaceCreate()");
}

// Dirty geoms come first in the index order; a disabled geom is cleaned and counted but never
// paired.
TEST_F(SpacesTest, SweepAndPruneListsDirtyGeomsFirst)
{
    dSpaceID sap = dSweepAndPruneSpaceCreate(NULL, kAxesXYZ);
    std::vector<dGeomID> g;
    for (int i = 0; i < 5; i++) {
        g.push_back(CreateBoundsGeom(sap, i, i + 1.5, 0, 1, 0, 1));
    }
    dGeomDisable(g[2]);
    PairRecorder rec;
    dSpaceCollide(sap, &rec, &PairRecorder::callback);
    EXPECT_EQ(rec.pairs.size(), 2u);  // (0, 1) and (3, 4)
    EXPECT_EQ(((dxGeom *)g[2])->gflags & GEOM_DIRTY, 0);
    EXPECT_EQ(dSpaceGetNumGeoms(sap), 5);
    SetBounds(g[3], 3, 4.5, 0, 1, 0, 1);
    EXPECT_EQ(dSpaceGetGeom(sap, 0), g[3]);
    dSpaceDestroy(sap);
}

// For each kind: a geom removed can be added again at once, to the same or another kind; a space
// destroyed with cleanup off leaves its members whole and in no space.
TEST_F(SpacesTest, EveryKindLetsMembersLeaveAndComeBack)
{
    for (const SpaceKind &kind : AllSpaceKinds()) {
        dSpaceID s = kind.make(NULL);
        dSpaceID other = AllSpaceKinds()[(&kind - &AllSpaceKinds()[0] + 3) % AllSpaceKinds().size()].make(NULL);
        std::vector<dGeomID> g;
        for (int i = 0; i < 6; i++) {
            g.push_back(CreateBoundsGeom(s, i, i + 1.5, 0, 1, 0, 1));
        }
        dSpaceClean(s);
        dSpaceRemove(s, g[1]);
        dSpaceAdd(other, g[1]);
        dSpaceRemove(other, g[1]);
        dSpaceAdd(s, g[1]);
        dSpaceRemove(s, g[4]);
        dSpaceAdd(s, g[4]);
        PairRecorder rec;
        dSpaceCollide(s, &rec, &PairRecorder::callback);
        EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(s, kind.sapSortAxis)) << kind.name;
        EXPECT_EQ(rec.pairs.size(), 5u) << kind.name;

        dSpaceSetCleanup(s, 0);
        dSpaceDestroy(s);
        for (dGeomID m : g) {
            EXPECT_EQ(dGeomGetSpace(m), (dSpaceID)NULL) << kind.name;
            EXPECT_EQ(((dxGeom *)m)->next_ex, (dxGeom *)NULL) << kind.name;
            EXPECT_EQ(((dxGeom *)m)->tome_ex, (dxGeom **)NULL) << kind.name;
            dSpaceAdd(other, m);
        }
        EXPECT_EQ(dSpaceGetNumGeoms(other), 6) << kind.name;
        dSpaceDestroy(other);
    }
}

// A member moved or added from inside the near callback is refused by every kind.
TEST_F(SpacesTest, EveryKindIsLockedDuringItsSearch)
{
    for (const SpaceKind &kind : AllSpaceKinds()) {
        if (kind.sapSortAxis > 0 || strcmp(kind.name, "QuadTreeDepth0") == 0 || strcmp(kind.name, "HashLevels0To1") == 0) {
            continue;  // one of each kind is enough: death tests are slow
        }
        dSpaceID s = kind.make(NULL);
        CreateBoundsGeom(s, 0, 1, 0, 1, 0, 1);
        CreateBoundsGeom(s, 0.5, 2, 0, 1, 0, 1);
        EXPECT_KORV_DEBUG(dSpaceCollide(s, NULL,
                                        [](void *, dGeomID o1, dGeomID) {
                                            dSpaceAdd(dGeomGetSpace(o1), CreateBoundsGeom(NULL, 0, 1, 0, 1, 0, 1));
                                        }),
                          2, "invalid operation for locked space in dSpaceAdd()")
            << kind.name;
        dSpaceDestroy(s);
    }
}

// A scene of every kind, nested in each other, with transforms and user geoms: after the search
// and the destruction every block the library took is given back, with the size it was taken with.
TEST_F(SpacesTest, EveryKindGivesItsMemoryBack)
{
    dCloseKORV();
    std::unique_ptr<korvtest::CountingAllocator> memory(new korvtest::CountingAllocator);
    ASSERT_TRUE(dInitKORV2(0));
    RegisterUserClasses();
    dSpaceID outer = dSimpleSpaceCreate(NULL);
    Random rng(5);
    for (const SpaceKind &kind : AllSpaceKinds()) {
        dSpaceID s = kind.make(outer);
        for (int i = 0; i < 50; i++) {
            dGeomID g = (i % 2) ? CreateBall(s, rng.uniformClosed(REAL(0.1), 3)) : dCreateSphere(s, rng.uniformClosed(REAL(0.1), 3));
            dGeomSetPosition(g, rng.uniformClosed(-5, 5), rng.uniformClosed(-5, 5), rng.uniformClosed(-5, 5));
        }
    }
    PairRecorder rec;
    dSpaceCollide(outer, &rec, &PairRecorder::callback);
    for (int i = 0; i < dSpaceGetNumGeoms(outer); i++) {
        dSpaceID s = (dSpaceID)dSpaceGetGeom(outer, i);
        dSpaceCollide(s, &rec, &PairRecorder::callback);
    }
    EXPECT_GT(rec.pairs.size(), 100u);
    dSpaceDestroy(outer);
    EXPECT_EQ(memory->sizeMismatches(), 0u);
    dCloseKORV();
    EXPECT_EQ(memory->liveBlocks(), 0u);
    memory.reset();
    ASSERT_TRUE(dInitKORV2(0));
}

} // namespace
