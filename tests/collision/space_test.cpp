// Spaces and the simple space: empty and single-member searches, bounds, the cases of
// dSpaceCollide2, bringing dirty members up to date once per call, the member list and its
// accessors, destruction, and the checks of locked spaces and bad arguments. The simple space's
// pairs over random moving scenes are checked against the all-pairs oracle with the other space
// kinds in tests/spaces/space_kinds_test.cpp.

#include <stdint.h>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "collision_space_internal.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/space_oracle.h"
#include "fixtures.h"

using namespace collisiontest;
using korvtest::GeomPair;
using korvtest::PairRecorder;

namespace {

std::set<GeomPair> collidePairs(dSpaceID space)
{
    PairRecorder rec;
    dSpaceCollide(space, &rec, &PairRecorder::callback);
    for (const GeomPair &p : rec.pairs) {
        EXPECT_NE(p.first, p.second);
    }
    EXPECT_FALSE(rec.hasRepeats());
    return rec.unordered();
}

std::set<GeomPair> collide2Pairs(dGeomID o1, dGeomID o2)
{
    PairRecorder rec;
    dSpaceCollide2(o1, o2, &rec, &PairRecorder::callback);
    EXPECT_FALSE(rec.hasRepeats());
    return rec.ordered();
}

std::set<GeomPair> allPairsOf(const std::vector<dGeomID> &left, const std::vector<dGeomID> &right)
{
    std::set<GeomPair> pairs;
    for (dGeomID a : left) {
        for (dGeomID b : right) {
            pairs.insert(GeomPair(a, b));
        }
    }
    return pairs;
}

} // namespace

typedef Collision SimpleSpace;

TEST_F(SimpleSpace, EmptyAndSingleMemberSpacesReportNothing)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    EXPECT_TRUE(collidePairs(space).empty());
    dReal aabb[6];
    dGeomGetAABB(space, aabb);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(aabb[i], 0);
    }
    new TestBox(space, 1, 1, 1);
    EXPECT_TRUE(collidePairs(space).empty());
    dSpaceDestroy(space);
}

// The bounds of a space are the union of all its members', disabled and zero-sized ones too.
TEST_F(SimpleSpace, BoundsAreTheUnionOfAllMembers)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    TestBox *a = new TestBox(space, 1, 2, 3), *b = new TestBox(space, 1, 1, 1);
    dGeomSetPosition(a, -5, 0, 0);
    dGeomSetPosition(b, 5, 1, 1);
    dGeomDisable(b);
    b->updateZeroSizedFlag(true);
    dReal aabb[6];
    dGeomGetAABB(space, aabb);
    const dReal expected[6] = {-6, 6, -2, 2, -3, 3};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(aabb[i], expected[i]) << i;
    }
    dSpaceDestroy(space);
}

// Only the members that moved are recomputed, each once per call, nested spaces included; a search
// in which nothing moved recomputes nothing.
TEST_F(SimpleSpace, DirtyMembersAreBroughtUpToDateOncePerCall)
{
    dSpaceID space = dSimpleSpaceCreate(NULL), nested = dSimpleSpaceCreate(space);
    std::vector<TestBox *> boxes;
    for (int i = 0; i < 10; i++) {
        TestBox *g = new TestBox(i < 7 ? space : nested, REAL(0.4), REAL(0.4), REAL(0.4));
        dGeomSetPosition(g, (dReal)i, 0, 0);
        boxes.push_back(g);
    }
    collidePairs(space);
    for (TestBox *g : boxes) {
        EXPECT_EQ(g->aabbComputations, 1);
        g->aabbComputations = 0;
        EXPECT_EQ(g->gflags & (GEOM_DIRTY | GEOM_AABB_BAD), 0);
    }
    collidePairs(space);
    for (TestBox *g : boxes) {
        EXPECT_EQ(g->aabbComputations, 0);
    }

    dGeomSetPosition(boxes[1], 1, 1, 0);
    dGeomSetPosition(boxes[4], 4, 1, 0);
    dGeomSetPosition(boxes[8], 8, 1, 0);
    dGeomSetPosition(boxes[4], 4, 2, 0);  // moved twice, recomputed once
    // The dirty members lead the list, in the order they became dirty, the latest first.
    EXPECT_EQ(dSpaceGetGeom(space, 0), nested);
    EXPECT_EQ(dSpaceGetGeom(space, 1), boxes[4]);
    EXPECT_EQ(dSpaceGetGeom(space, 2), boxes[1]);
    EXPECT_EQ(dSpaceGetGeom(space, 3)->gflags & GEOM_DIRTY, 0);
    collidePairs(space);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(boxes[i]->aabbComputations, (i == 1 || i == 4 || i == 8) ? 1 : 0) << i;
    }
    EXPECT_EQ(nested->gflags & (GEOM_DIRTY | GEOM_AABB_BAD), 0);

    // dSpaceClean does the same without searching.
    dGeomSetPosition(boxes[2], 2, 3, 0);
    dSpaceClean(space);
    EXPECT_EQ(boxes[2]->aabbComputations, 1);
    EXPECT_EQ(boxes[2]->gflags & (GEOM_DIRTY | GEOM_AABB_BAD), 0);
    dSpaceDestroy(space);
}

// Each case of dSpaceCollide2 reports o1's side first.
TEST_F(SimpleSpace, Collide2ReportsTheFirstArgumentsSideFirst)
{
    dSpaceID small = dSimpleSpaceCreate(NULL), large = dSimpleSpaceCreate(NULL);
    TestBox *s1 = new TestBox(small, 1, 1, 1), *s2 = new TestBox(small, 1, 1, 1);
    TestBox *l1 = new TestBox(large, 1, 1, 1), *l2 = new TestBox(large, 1, 1, 1), *l3 = new TestBox(large, 1, 1, 1);
    TestBox *outside = new TestBox(NULL, 1, 1, 1);
    dGeomSetPosition(l3, 10, 0, 0);  // touches nothing

    // Geom against a space and back.
    EXPECT_EQ(collide2Pairs(large, outside), korvtest::OracleMemberPairs(large, outside));
    EXPECT_EQ(collide2Pairs(outside, large), allPairsOf({outside}, {l1, l2}));
    // A disabled outside geom is still reported.
    dGeomDisable(outside);
    EXPECT_EQ(collide2Pairs(outside, small), allPairsOf({outside}, {s1, s2}));
    dGeomEnable(outside);

    // Two spaces: the smaller one is walked; its members go without their enabled test.
    dGeomDisable(s2);
    EXPECT_EQ(collide2Pairs(small, large), allPairsOf({s1, s2}, {l1, l2}));
    EXPECT_EQ(collide2Pairs(large, small), allPairsOf({l1, l2}, {s1, s2}));
    // Equal sizes: the second space is walked, so the first space's disabled member drops out.
    TestBox *s3 = new TestBox(small, 1, 1, 1);
    dGeomSetPosition(s3, 0, 20, 0);
    EXPECT_EQ(collide2Pairs(small, large), allPairsOf({s1}, {l1, l2}));
    EXPECT_EQ(collide2Pairs(large, small), allPairsOf({l1, l2}, {s1, s2}));
    dGeomEnable(s2);

    // On different sublevels the lower space is one geom of the higher one.
    dSpaceSetSublevel(small, 1);
    EXPECT_EQ(collide2Pairs(small, large), allPairsOf({s1, s2}, {large}));
    EXPECT_EQ(collide2Pairs(large, small), allPairsOf({large}, {s1, s2}));

    // Two plain geoms.
    EXPECT_EQ(collide2Pairs(outside, s1), allPairsOf({outside}, {s1}));
    dGeomSetPosition(outside, 0, 5, 0);
    EXPECT_TRUE(collide2Pairs(outside, s1).empty());
    dSpaceDestroy(small);
    dSpaceDestroy(large);
    dGeomDestroy(outside);
}

// Kept as it is: a space collided with one of its own members reports the member with itself.
TEST_F(SimpleSpace, Collide2OfASpaceWithItsOwnMemberReportsThatPair)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    TestBox *a = new TestBox(space, 1, 1, 1), *b = new TestBox(space, 1, 1, 1);
    dGeomSetPosition(b, 5, 0, 0);
    EXPECT_EQ(collide2Pairs(space, a), allPairsOf({a}, {a}));
    dSpaceDestroy(space);
}

TEST_F(SimpleSpace, MemberListAndAccessors)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    EXPECT_EQ(dSpaceGetClass(space), dSimpleSpaceClass);
    EXPECT_EQ(dSpaceGetCleanup(space), 1);
    EXPECT_EQ(dSpaceGetSublevel(space), 0);
    EXPECT_EQ(dSpaceGetManualCleanup(space), 1);
    for (int mode : {0, 1}) {
        dSpaceSetManualCleanup(space, mode);
        EXPECT_EQ(dSpaceGetManualCleanup(space), 1);
    }
    dSpaceSetCleanup(space, 7);
    EXPECT_EQ(dSpaceGetCleanup(space), 1);
    dSpaceSetCleanup(space, 0);
    EXPECT_EQ(dSpaceGetCleanup(space), 0);
    dSpaceSetSublevel(space, -3);
    EXPECT_EQ(dSpaceGetSublevel(space), -3);

    std::vector<TestBox *> boxes;
    for (int i = 0; i < 5; i++) {
        boxes.push_back(new TestBox(space, 1, 1, 1));
    }
    EXPECT_EQ(dSpaceGetNumGeoms(space), 5);
    // New members go to the front; a walk 0, 1, 2 ... and jumps give the same answers.
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(dSpaceGetGeom(space, i), boxes[4 - i]);
    }
    EXPECT_EQ(dSpaceGetGeom(space, 1), boxes[3]);
    EXPECT_EQ(dSpaceGetGeom(space, 4), boxes[0]);
    EXPECT_EQ(dSpaceQuery(space, boxes[2]), 1);
    TestBox *outside = new TestBox(NULL, 1, 1, 1);
    EXPECT_EQ(dSpaceQuery(space, outside), 0);

    dSpaceRemove(space, boxes[2]);
    EXPECT_EQ(dSpaceGetNumGeoms(space), 4);
    EXPECT_EQ(dGeomGetSpace(boxes[2]), nullptr);
    EXPECT_EQ(dSpaceGetGeom(space, 2), boxes[1]);
    dSpaceAdd(space, outside);
    EXPECT_EQ(dSpaceGetGeom(space, 0), outside);
    EXPECT_TRUE(outside->gflags & GEOM_DIRTY);

    // Cleanup off: destroying the space leaves its members alive, in no space.
    dSpaceDestroy(space);
    for (TestBox *g : boxes) {
        EXPECT_EQ(dGeomGetSpace(g), nullptr);
        dGeomDestroy(g);
    }
    dGeomDestroy(outside);
}

// Cleanup on: destroying a space destroys its members and those of nested spaces.
TEST(SimpleSpaceMemory, CleanupDestroysMembersAndNestedSpaces)
{
    dClearPosrCache();
    korvtest::CountingAllocator counter;
    ASSERT_TRUE(dInitKORV2(0));
    dSpaceID space = dSimpleSpaceCreate(NULL), nested = dSimpleSpaceCreate(space);
    for (int i = 0; i < 4; i++) {
        new TestBox(i % 2 ? space : nested, 1, 1, 1);
    }
    collidePairs(space);
    dSpaceDestroy(space);
    dCloseKORV();
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
}

namespace {

struct CallbackAction {
    void (*act)(dGeomID, dGeomID);
};

void runAction(void *data, dGeomID o1, dGeomID o2) { ((CallbackAction *)data)->act(o1, o2); }

void collideWith(void (*act)(dGeomID, dGeomID))
{
    dInitKORV2(0);
    dSpaceID space = dSimpleSpaceCreate(NULL);
    dGeomSetBody(new TestBox(space, 1, 1, 1), dBodyCreate(dWorldCreate()));
    new TestBox(space, 1, 1, 1);
    CallbackAction action = {act};
    dSpaceCollide(space, &action, &runAction);
}

} // namespace

// The near callback runs with the space locked: moving a member's body, adding, removing and
// destroying are refused.
TEST(SimpleSpaceDeathTest, ChangingALockedSpaceIsRefused)
{
    EXPECT_KORV_DEBUG(collideWith([](dGeomID o1, dGeomID o2) {
                          dBodySetPosition(dGeomGetBody(o1) ? dGeomGetBody(o1) : dGeomGetBody(o2), 1, 0, 0);
                      }),
                      2, "invalid operation for locked space in dGeomMoved()");
    EXPECT_KORV_DEBUG(collideWith([](dGeomID o1, dGeomID) { dSpaceAdd(dGeomGetSpace(o1), new TestBox(NULL, 1, 1, 1)); }),
                      2, "invalid operation for locked space in dSpaceAdd()");
    EXPECT_KORV_DEBUG(collideWith([](dGeomID o1, dGeomID) { dGeomDestroy(o1); }), 2,
                      "invalid operation for locked space in dSpaceRemove()");
    EXPECT_KORV_DEBUG(collideWith([](dGeomID o1, dGeomID) { dSpaceDestroy(dGeomGetSpace(o1)); }), 2,
                      "invalid operation for locked space in ~dxSpace()");
}

// A space inside itself would make every walk up the enclosing spaces endless.
TEST(SimpleSpaceDeathTest, ASpaceCannotBeAddedToItselfOrToADescendant)
{
    EXPECT_KORV_DEBUG(
        {
            dSpaceID space = dSimpleSpaceCreate(NULL);
            dSpaceAdd(space, space);
        },
        2, "Bad argument(s) in add()");
    EXPECT_KORV_DEBUG(
        {
            dSpaceID outer = dSimpleSpaceCreate(NULL);
            dSpaceID inner = dSimpleSpaceCreate(dSimpleSpaceCreate(outer));
            dSpaceAdd(inner, outer);
        },
        2, "Bad argument(s) in add()");
}

TEST(SimpleSpaceDeathTest, MembershipChecks)
{
    EXPECT_KORV_DEBUG(
        {
            dSpaceID a = dSimpleSpaceCreate(NULL);
            dSpaceID b = dSimpleSpaceCreate(NULL);
            dSpaceAdd(b, new TestBox(a, 1, 1, 1));
        },
        2, "geom is already in a space in add()");
    EXPECT_KORV_DEBUG(
        {
            dSpaceID a = dSimpleSpaceCreate(NULL);
            dSpaceID b = dSimpleSpaceCreate(NULL);
            dSpaceRemove(b, new TestBox(a, 1, 1, 1));
        },
        2, "object is not in this space in remove()");
    EXPECT_KORV_DEBUG(
        {
            dSpaceID a = dSimpleSpaceCreate(NULL);
            new TestBox(a, 1, 1, 1);
            dSpaceGetGeom(a, dSpaceGetNumGeoms(a));
        },
        2, "index out of range in getGeom()");
}

TEST(SimpleSpaceDeathTest, ArgumentChecks)
{
    EXPECT_KORV_DEBUG(dSpaceGetNumGeoms((dSpaceID)(void *)new TestBox(NULL, 1, 1, 1)), 2,
                      "argument not a space in dSpaceGetNumGeoms()");
    EXPECT_KORV_DEBUG(dSpaceCollide(dSimpleSpaceCreate(NULL), NULL, NULL), 2, "Bad argument(s) in dSpaceCollide()");
    EXPECT_KORV_DEBUG(dSpaceQuery(dSimpleSpaceCreate(NULL), NULL), 2, "Bad argument(s) in query()");
    EXPECT_KORV_DEBUG(dSpaceCollide2(dSimpleSpaceCreate(NULL), NULL, NULL, &PairRecorder::callback), 2,
                      "Bad argument(s) in dSpaceCollide2()");
}

// Every space kind must clean its members before filtering pairs; the filter checks it.
TEST(SimpleSpaceDeathTest, ThePairFilterNeedsCurrentBounds)
{
    EXPECT_KORV_DEBUG(
        {
            TestBox *a = new TestBox(NULL, 1, 1, 1);
            TestBox *b = new TestBox(NULL, 1, 1, 1);
            a->recomputeAABB();
            collideAABBs(a, b, NULL, &PairRecorder::callback);
        },
        1, "assertion \"(g2->gflags & GEOM_AABB_BAD)==0\" failed in collideAABBs() [korv/src/collision_space_internal:");
}
