// Spaces under hostile conditions: the host's allocator refusing any allocation of the creators,
// the adds, the moves and the searches; the global allocator refusing the hash space's tables; NaN
// bounds in a hash space; a hundred thousand nested spaces built and destroyed.

#include <math.h>
#include <stdint.h>
#include <algorithm>
#include <chrono>
#include <new>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "collision_kernel.h"
#include "support/global_new.h"
#include "support/memory.h"
#include "support/random.h"
#include "support/reports.h"
#include "support/space_oracle.h"
#include "spaces_fixtures.h"

using namespace spacestest;
using korvtest::GeomPair;
using korvtest::PairRecorder;

namespace {

const dVector3 kCentre = {0, 0, 0, 0};
const dVector3 kExtents = {8, 8, 8, 0};

// Spheres and boxes of mixed sizes scattered over a few metres, in no space.
std::vector<dGeomID> scatteredGeoms(Random &rng, int n)
{
    std::vector<dGeomID> geoms;
    for (int i = 0; i < n; i++) {
        const dReal size = rng.uniformClosed(REAL(0.2), REAL(2.5));
        dGeomID g = (i % 2) ? dCreateSphere(NULL, size / 2) : dCreateBox(NULL, size, size / 2, size);
        dGeomSetPosition(g, rng.uniformClosed(-6, 6), rng.uniformClosed(-6, 6), rng.uniformClosed(-6, 6));
        geoms.push_back(g);
    }
    return geoms;
}

void moveAll(Random &rng, const std::vector<dGeomID> &geoms)
{
    for (dGeomID g : geoms) {
        const dReal *p = dGeomGetPosition(g);
        dGeomSetPosition(g, p[0] + rng.uniformClosed(-1, 1), p[1] + rng.uniformClosed(-1, 1), p[2] + rng.uniformClosed(-1, 1));
    }
}

// The spaces a refusal may hit: the three kinds at the top and one of each nested in another kind.
struct RefusalScene {
    dSpaceID spaces[6];
    std::vector<dGeomID> geoms;

    explicit RefusalScene(Random &rng) : geoms(scatteredGeoms(rng, 48)) {}

    void createSpaces()
    {
        spaces[0] = dSimpleSpaceCreate(NULL);
        spaces[1] = dHashSpaceCreate(NULL);
        spaces[2] = dQuadTreeSpaceCreate(NULL, kCentre, kExtents, 3);
        spaces[3] = spaces[2] != NULL ? dSimpleSpaceCreate(spaces[2]) : NULL;
        spaces[4] = spaces[0] != NULL ? dHashSpaceCreate(spaces[0]) : NULL;
        spaces[5] = spaces[1] != NULL ? dQuadTreeSpaceCreate(spaces[1], kCentre, kExtents, 2) : NULL;
    }

    void addGeoms()
    {
        for (size_t i = 0; i < geoms.size(); i++) {
            if (spaces[i % 6] != NULL) {
                dSpaceAdd(spaces[i % 6], geoms[i]);
            }
        }
    }

    // Every space that exists reports the oracle's pairs, each once.
    void expectOraclePairs(const std::string &where)
    {
        for (dSpaceID s : spaces) {
            if (s == NULL) {
                continue;
            }
            PairRecorder rec;
            dSpaceCollide(s, &rec, &PairRecorder::callback);
            EXPECT_EQ(((dxSpace *)s)->lock_count, 0) << where;
            EXPECT_FALSE(rec.hasRepeats()) << where;
            EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(s)) << where << " class " << dSpaceGetClass(s);
        }
    }

    void destroy()
    {
        for (int i = 0; i < 3; i++) {
            if (spaces[i] != NULL) {
                dSpaceDestroy(spaces[i]);
            }
        }
        // The others went with their spaces.
        for (size_t i = 0; i < geoms.size(); i++) {
            if (spaces[i % 6] == NULL) {
                dGeomDestroy(geoms[i]);
            }
        }
    }
};

// Whatever allocation the host's allocator refuses from the creation of the spaces on, nothing
// crashes: a creator gives null (and leaves nothing behind), adds and moves go through, and every
// search reports the oracle's pairs, then and once memory is back. Memory balances to zero.
TEST(SpaceFaults, RefusedHostMemoryLeavesEverySpaceWhole)
{
    size_t nulls = 0;
    for (long n = 0;; n++) {
        const std::string where = "refusal after " + std::to_string(n) + " allocations";
        korvtest::CountingAllocator memory;
        ASSERT_TRUE(dInitKORV2(0));
        Random rng((uint32_t)n + 1);
        RefusalScene scene(rng);
        const size_t before = memory.allocations();
        memory.failAfter(n);
        scene.createSpaces();
        scene.addGeoms();
        moveAll(rng, scene.geoms);
        scene.expectOraclePairs(where + ", memory refused");
        const size_t made = memory.allocations() - before;
        memory.failAfter(-1);
        for (dSpaceID s : scene.spaces) {
            nulls += s == NULL;
        }
        moveAll(rng, scene.geoms);
        scene.expectOraclePairs(where + ", memory back");
        scene.destroy();
        EXPECT_EQ(memory.sizeMismatches(), 0u) << where;
        dCloseKORV();
        EXPECT_EQ(memory.liveBlocks(), 0u) << where;
        if ((long)made < n) {
            break;  // nothing was refused: every allocation of the scene has been tried
        }
        ASSERT_LT(n, 1000);
    }
    EXPECT_GT(nulls, 0u);
}

// A hash space whose tables the global allocator refuses leaves the search before any pair, with
// the space unlocked, and the next search reports the oracle's pairs; a search of an unchanged
// scene allocates nothing.
// The pairs of a quadtree as indices of its geoms, in the order they arrive.
void RecordIndexPair(void *data, dGeomID o1, dGeomID o2)
{
    ((std::vector<std::pair<intptr_t, intptr_t>> *)data)->push_back({(intptr_t)dGeomGetData(o1), (intptr_t)dGeomGetData(o2)});
}

// The quadtree's clean step moves the geoms that change block together, after taking them all;
// when the host's allocator refuses its records of those moves it makes the moves taken so far and
// moves the geom by itself, and without the search's copies it walks the lists. Whichever
// allocation is refused (one alone, or every one from it on), the pairs reach the callback in the
// order they reach it with all the memory asked for, in the first search (every geom leaves the
// root) and in those after moves.
std::vector<std::pair<intptr_t, intptr_t>> QuadTreePairSequence(korvtest::CountingAllocator &memory, long n,
                                                                 bool onlyOne)
{
    Random rng(7);
    dSpaceID quad = dQuadTreeSpaceCreate(NULL, kCentre, kExtents, 3);
    std::vector<dGeomID> geoms = scatteredGeoms(rng, 160);
    for (size_t i = 0; i < geoms.size(); i++) {
        dGeomSetData(geoms[i], (void *)(intptr_t)i);
        dSpaceAdd(quad, geoms[i]);
    }
    memory.countReallocations(true);
    if (onlyOne) {
        memory.refuseOnly(n);
    } else {
        memory.failAfter(n);
    }
    std::vector<std::pair<intptr_t, intptr_t>> pairs;
    for (int frame = 0; frame < 4; frame++) {
        dSpaceCollide(quad, &pairs, &RecordIndexPair);
        moveAll(rng, geoms);
    }
    memory.failAfter(-1);
    memory.refuseOnly(-1);
    dSpaceDestroy(quad);
    return pairs;
}

TEST(SpaceFaults, QuadTreePairOrderDoesNotDependOnTheMemoryItGets)
{
    std::vector<std::pair<intptr_t, intptr_t>> reference;
    {
        korvtest::CountingAllocator memory;
        ASSERT_TRUE(dInitKORV2(0));
        reference = QuadTreePairSequence(memory, -1, false);
        dCloseKORV();
    }
    ASSERT_GT(reference.size(), 100u);
    for (long n = 0; n < 48; n++) {
        for (bool onlyOne : {true, false}) {
            const std::string where =
                (onlyOne ? "refusal of allocation " : "refusal after ") + std::to_string(n) + " allocations";
            korvtest::CountingAllocator memory;
            ASSERT_TRUE(dInitKORV2(0));
            EXPECT_EQ(QuadTreePairSequence(memory, n, onlyOne), reference) << where;
            dCloseKORV();
            EXPECT_EQ(memory.liveBlocks(), 0u) << where;
        }
    }
}

TEST(SpaceFaults, RefusedGlobalMemoryUnlocksTheHashSpace)
{
    ASSERT_TRUE(dInitKORV2(0));
    Random rng(3);
    for (long n = 0;; n++) {
        dSpaceID hash = dHashSpaceCreate(NULL);
        for (dGeomID g : scatteredGeoms(rng, 150)) {
            dSpaceAdd(hash, g);
        }
        dSpaceAdd(hash, dCreatePlane(NULL, 0, 0, 1, -3));  // a big box
        PairRecorder rec;
        rec.pairs.reserve(20000);  // the recorder itself must not need the global allocator
        bool threw = false;
        {
            korvtest::ScopedNewFailure refuse(n);
            try {
                dSpaceCollide(hash, &rec, &PairRecorder::callback);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
        }
        const int lock = ((dxSpace *)hash)->lock_count;
        EXPECT_EQ(lock, 0) << "refusal after " << n;
        if (lock != 0) {
            ((dxSpace *)hash)->lock_count = 0;  // to go on and destroy it
        }
        if (threw) {
            EXPECT_TRUE(rec.pairs.empty()) << "refusal after " << n;
        } else {
            EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(hash));
        }
        PairRecorder again;
        dSpaceCollide(hash, &again, &PairRecorder::callback);
        EXPECT_EQ(again.unordered(), korvtest::OracleSpacePairs(hash)) << "refusal after " << n;
        EXPECT_GT(again.pairs.size(), 50u);

        // The buffers stay: the same scene searched again takes nothing from the global allocator.
        long counted = 0;
        const size_t allocations = korvtest::GlobalNew::allocations();
        dSpaceCollide(hash, &counted, [](void *data, dGeomID, dGeomID) { ++*(long *)data; });
        EXPECT_EQ(korvtest::GlobalNew::allocations(), allocations);
        EXPECT_EQ((size_t)counted, again.pairs.size());

        dSpaceDestroy(hash);
        if (!threw) {
            break;
        }
        ASSERT_LT(n, 1000);
    }
    dCloseKORV();
}

class SpaceFaultsUser : public SpacesTest {};

// A box with a NaN bound has no cell: it goes with the big boxes and meets, through the pair
// filter, every box the other space kinds pair it with (the filter's comparisons let NaN pass), on
// whichever axis the NaN lies. The search converts no NaN to an integer.
TEST_F(SpaceFaultsUser, HashSpacePairsNaNBoundsLikeEveryOtherKind)
{
    const double nan = NAN;
    for (int axis = 0; axis < 3; axis++) {
        for (int levels = 0; levels < 2; levels++) {
            dSpaceID hash = dHashSpaceCreate(NULL);
            dSpaceID simple = dSimpleSpaceCreate(NULL);
            if (levels == 1) {
                dHashSpaceSetLevels(hash, 0, 1);
            }
            Random rng(11 + axis);
            for (int i = 0; i < 60; i++) {
                const double x = rng.uniformClosed(-5, 5), y = rng.uniformClosed(-5, 5), z = rng.uniformClosed(-5, 5);
                double b[6] = {x, x + 1.2, y, y + 1.2, z, z + 1.2};
                if (i % 15 == 0) {
                    b[2 * axis] = nan;
                }
                if (i % 15 == 7) {
                    b[2 * axis] = nan;
                    b[2 * axis + 1] = nan;
                }
                CreateBoundsGeom(hash, b[0], b[1], b[2], b[3], b[4], b[5]);
                CreateBoundsGeom(simple, b[0], b[1], b[2], b[3], b[4], b[5]);
            }
            dGeomID sphere = dCreateSphere(hash, 1);
            dGeomSetPosition(sphere, 0, axis == 1 ? (dReal)nan : 0, axis == 2 ? (dReal)nan : 0);
            PairRecorder hashed, all;
            dSpaceCollide(hash, &hashed, &PairRecorder::callback);
            dSpaceCollide(simple, &all, &PairRecorder::callback);
            const std::set<GeomPair> expected = korvtest::OracleSpacePairs(hash);
            EXPECT_EQ(hashed.unordered(), expected) << "axis " << axis << " levels " << levels;
            EXPECT_FALSE(hashed.hasRepeats());
            size_t withSphere = 0;
            for (const GeomPair &p : hashed.pairs) {
                withSphere += p.first == sphere || p.second == sphere;
            }
            // The NaN sphere overlaps everything on its NaN axis.
            EXPECT_GT(withSphere, 0u) << "axis " << axis;
            // The same boxes give the simple space as many pairs, less the sphere's.
            EXPECT_EQ(all.pairs.size(), hashed.pairs.size() - withSphere) << "axis " << axis;
            dSpaceDestroy(hash);
            dSpaceDestroy(simple);
        }
    }
}

// The geoms a destruction destroys, in the order their destructors run.
std::vector<int> g_destroyed;
int g_recordedClass = -1;

void recordDestroyed(dGeomID g) { g_destroyed.push_back(*(int *)dGeomGetClassData(g)); }
void pointAABB(dGeomID, dReal aabb[6])
{
    for (int i = 0; i < 6; i++) {
        aabb[i] = 0;
    }
}
dColliderFn *noCollider(int) { return NULL; }

dGeomID recorded(dSpaceID space, int id)
{
    dGeomID g = dCreateGeom(g_recordedClass);
    *(int *)dGeomGetClassData(g) = id;
    dSpaceAdd(space, g);
    return g;
}

// The order the recursion of the destructors gives: each member in list order, a member space's
// members before the space.
void expectedOrder(dSpaceID space, std::vector<int> &order)
{
    for (int i = 0; i < dSpaceGetNumGeoms(space); i++) {
        dGeomID g = dSpaceGetGeom(space, i);
        if (dGeomIsSpace(g)) {
            expectedOrder((dSpaceID)g, order);
        } else {
            order.push_back(*(int *)dGeomGetClassData(g));
        }
    }
}

// Destroying nested spaces of every kind destroys the geoms in the order of the destructors'
// recursion; a member space with cleanup off gives its members back whole.
TEST_F(SpaceFaultsUser, NestedDestructionKeepsTheOrderOfTheMembers)
{
    dGeomClass cls = {(int)sizeof(int), &noCollider, &pointAABB, NULL, &recordDestroyed};
    g_recordedClass = dCreateGeomClass(&cls);
    dSpaceID top = dSimpleSpaceCreate(NULL);
    int id = 0;
    recorded(top, id++);
    dSpaceID a = dHashSpaceCreate(top);
    recorded(a, id++);
    dSpaceID quad = dQuadTreeSpaceCreate(a, kCentre, kExtents, 2);
    recorded(quad, id++);
    dSpaceID inner = dSimpleSpaceCreate(quad);
    recorded(inner, id++);
    recorded(inner, id++);
    recorded(quad, id++);
    dSpaceID sap = dSweepAndPruneSpaceCreate(a, kAxesXYZ);
    recorded(sap, id++);
    dSpaceID inSap = dHashSpaceCreate(sap);
    recorded(inSap, id++);
    recorded(a, id++);
    dSpaceID kept = dSimpleSpaceCreate(top);
    dSpaceSetCleanup(kept, 0);
    dGeomID survivor = recorded(kept, 100);
    recorded(top, id++);
    dSpaceClean(top);
    std::vector<int> expected;
    expectedOrder(top, expected);
    expected.erase(std::find(expected.begin(), expected.end(), 100));
    g_destroyed.clear();
    dSpaceDestroy(top);
    EXPECT_EQ(g_destroyed, expected);
    EXPECT_EQ(g_destroyed.size(), (size_t)id);
    EXPECT_EQ(dGeomGetSpace(survivor), (dSpaceID)NULL);
    dGeomDestroy(survivor);
}

// A hundred thousand spaces, each in the one before (simple and hash spaces in turn, a quadtree
// every thousandth, a geom every ten thousandth), are built and destroyed in linear time, without
// growing the stack, and give their memory back.
TEST(SpaceFaults, HundredThousandNestedSpacesAreBuiltAndDestroyed)
{
    korvtest::CountingAllocator memory;
    ASSERT_TRUE(dInitKORV2(0));
    const auto start = std::chrono::steady_clock::now();
    dSpaceID top = dSimpleSpaceCreate(NULL);
    dSpaceID s = top;
    const int levels = 100000;
    for (int i = 1; i < levels; i++) {
        s = (i % 1000 == 0) ? dQuadTreeSpaceCreate(s, kCentre, kExtents, 0)
                            : (i % 2 ? dHashSpaceCreate(s) : dSimpleSpaceCreate(s));
        if (i % 10000 == 0) {
            dCreateSphere(s, 1);
        }
    }
    const double built = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int depth = 0;
    for (dSpaceID walk = top; walk != NULL; depth++) {
        dSpaceID inner = NULL;
        for (int i = 0; i < dSpaceGetNumGeoms(walk); i++) {
            if (dGeomIsSpace(dSpaceGetGeom(walk, i))) {
                inner = (dSpaceID)dSpaceGetGeom(walk, i);
            }
        }
        walk = inner;
    }
    EXPECT_EQ(depth, levels);
    // The innermost space is dirty, and so is every space above it.
    EXPECT_NE(((dxGeom *)top)->gflags & GEOM_DIRTY, 0);
    dSpaceDestroy(top);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Quadratic, the building alone took about 30 s.
    EXPECT_LT(built, 5.0);
    EXPECT_LT(total, 10.0);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
    dCloseKORV();
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

// A move deep in a nesting is still refused while an enclosing space searches, however far up.
TEST(SpaceFaults, AMoveBelowASearchingSpaceIsRefusedThroughTheNesting)
{
    ASSERT_TRUE(dInitKORV2(0));
    dSpaceID top = dSimpleSpaceCreate(NULL);
    dSpaceID s = top;
    for (int i = 0; i < 5; i++) {
        s = dHashSpaceCreate(s);
    }
    static dGeomID deep;
    deep = dCreateSphere(s, 1);
    dCreateSphere(s, 1);
    dCreateSphere(top, 1);
    EXPECT_KORV_DEBUG(dSpaceCollide(top, NULL, [](void *, dGeomID, dGeomID) { dGeomSetPosition(deep, 1, 2, 3); }), 2,
                      "invalid operation for locked space in dGeomMoved()");
    dSpaceDestroy(top);
    dCloseKORV();
}

} // namespace
