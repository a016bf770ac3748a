// Step memory arenas: block layout, allocation, states and the reserve rule.
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/memory.h"
#include "support/reports.h"
#include "util.h"

namespace {

// A memory manager that logs every call and can be told to refuse allocations.
struct BlockCall {
    char kind; // 'a' allocation, 'f' release
    void *ptr;
    size_t size;
};
std::vector<BlockCall> g_blockCalls;
bool g_refuseAlloc = false;

void *logAlloc(size_t size)
{
    void *p = g_refuseAlloc ? NULL : malloc(size);
    g_blockCalls.push_back({'a', p, size});
    return p;
}
void *logShrink(void *ptr, size_t, size_t)
{
    ADD_FAILURE() << "an arena shrank its block";
    return ptr;
}
void logFree(void *ptr, size_t size)
{
    g_blockCalls.push_back({'f', ptr, size});
    free(ptr);
}

const dxWorldProcessMemoryManager g_logManager(&logAlloc, &logShrink, &logFree);

typedef dxWorldProcessMemArena Arena;

struct ArenaTest : ::testing::Test {
    void SetUp() override
    {
        g_blockCalls.clear();
        g_refuseAlloc = false;
    }

    // Every block allocated was freed once, with the size it was given.
    void ExpectBlocksBalanced()
    {
        std::vector<BlockCall> live;
        for (const BlockCall &c : g_blockCalls) {
            if (c.kind == 'a') {
                if (c.ptr != NULL) {
                    live.push_back(c);
                }
                continue;
            }
            bool found = false;
            for (size_t i = 0; i < live.size(); ++i) {
                if (live[i].ptr == c.ptr) {
                    EXPECT_EQ(live[i].size, c.size) << "block freed with another size";
                    live.erase(live.begin() + i);
                    found = true;
                    break;
                }
            }
            EXPECT_TRUE(found) << "unknown block freed";
        }
        EXPECT_TRUE(live.empty()) << live.size() << " blocks still live";
    }

    static Arena *Make(size_t memreq, float factor = 1.0f, unsigned minimum = 0, Arena *old = NULL)
    {
        return Arena::ReallocateMemArena(old, memreq, &g_logManager, factor, minimum);
    }
};

size_t Overhead() { return Arena::MakeArenaSize(0); }

bool IsAligned16(const void *p) { return ((uintptr_t)p & 15) == 0; }

} // namespace

TEST_F(ArenaTest, LayoutOverheadAndBufferSize)
{
    // The record (five pointers) rounded to 16, plus 16 for the slack before the first boundary.
    EXPECT_EQ(Overhead(), sizeof(void *) == 8 ? 64u : 48u);
    EXPECT_EQ(Arena::MakeArenaSize(100), 100 + Overhead());
    EXPECT_TRUE(Arena::IsArenaPossible(SIZE_MAX - Overhead()));
    EXPECT_FALSE(Arena::IsArenaPossible(SIZE_MAX - Overhead() + 1));

    // Factor 1 and no minimum: the raw block is MakeArenaSize(100) rounded to 16.
    Arena *arena = Make(100);
    ASSERT_NE(arena, nullptr);
    ASSERT_EQ(g_blockCalls.size(), 1u);
    const size_t S = (100 + Overhead() + 15) & ~(size_t)15;
    EXPECT_EQ(g_blockCalls[0].size, S);
    EXPECT_EQ(arena->GetMemorySize(), S - Overhead());
    if (sizeof(void *) == 8) {
        EXPECT_EQ(arena->GetMemorySize(), 112u);
    }
    EXPECT_EQ(Arena::MakeArenaSize(arena->GetMemorySize()), S);

    // The record sits at the first boundary of the raw block and the buffer lies inside it.
    char *raw = (char *)g_blockCalls[0].ptr;
    EXPECT_TRUE(IsAligned16(arena));
    EXPECT_GE((char *)arena, raw);
    EXPECT_LT((char *)arena, raw + 16);
    EXPECT_TRUE(arena->IsStructureValid());
    EXPECT_EQ(arena->GetNextMemArena(), nullptr);
    arena->ResetState();
    EXPECT_TRUE(arena->IsStructureValid());
    char *begin = (char *)arena->PeekBufferRemainder();
    EXPECT_TRUE(IsAligned16(begin));
    EXPECT_GE(begin, (char *)arena + sizeof(Arena));
    EXPECT_LE(begin + arena->GetMemorySize(), raw + S);

    Arena::FreeMemArena(arena);
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, AllocationsAreRoundedTo16AndStatesRestore)
{
    Arena *arena = Make(1024);
    ASSERT_NE(arena, nullptr);
    arena->ResetState();
    char *const begin = (char *)arena->PeekBufferRemainder();

    // A request of 0 bytes returns the current pointer and leaves it where it is.
    EXPECT_EQ(arena->AllocateBlock(0), begin);
    EXPECT_EQ(arena->PeekBufferRemainder(), begin);

    struct {
        size_t size, advance;
    } const cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {100, 112}, {0, 0}, {33, 48}};
    char *expected = begin;
    for (const auto &c : cases) {
        void *block = arena->AllocateBlock(c.size);
        EXPECT_EQ(block, expected) << c.size;
        EXPECT_TRUE(IsAligned16(block));
        expected += c.advance;
        EXPECT_EQ(arena->PeekBufferRemainder(), expected) << c.size;
    }
    EXPECT_FALSE(arena->IsStructureValid());

    // Typed arrays use the element size; each starts on a boundary.
    void *s1 = arena->SaveState();
    dReal *r = arena->AllocateArray<dReal>(5);
    EXPECT_EQ((char *)r, expected);
    bool *flags = arena->AllocateArray<bool>(3);
    EXPECT_EQ((char *)flags, expected + 32);
    void *s2 = arena->SaveState();
    dReal **rows = arena->AllocateArray<dReal *>(7);
    EXPECT_TRUE(IsAligned16(rows));
    EXPECT_EQ((char *)arena->PeekBufferRemainder(), (char *)rows + ((7 * sizeof(dReal *) + 15) & ~(size_t)15));

    // States come back last-saved-first, releasing everything allocated since.
    arena->RestoreState(s2);
    EXPECT_EQ(arena->PeekBufferRemainder(), s2);
    EXPECT_EQ((void *)arena->AllocateArray<dReal *>(7), (void *)rows);
    arena->RestoreState(s1);
    EXPECT_EQ(arena->PeekBufferRemainder(), expected);
    arena->ResetState();
    EXPECT_EQ(arena->PeekBufferRemainder(), begin);
    EXPECT_TRUE(arena->IsStructureValid());

    // The whole buffer can be handed out.
    EXPECT_EQ(arena->AllocateBlock(arena->GetMemorySize()), begin);
    EXPECT_EQ((char *)arena->PeekBufferRemainder(), begin + arena->GetMemorySize());

    Arena::FreeMemArena(arena);
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, ShrinkGivesBackTheTailOfTheLastArray)
{
    Arena *arena = Make(1024);
    ASSERT_NE(arena, nullptr);
    arena->ResetState();
    arena->AllocateArray<int>(3);
    int *arr = arena->AllocateArray<int>(20); // 80 bytes
    char *end = (char *)arena->PeekBufferRemainder();
    EXPECT_EQ(end, (char *)arr + 80);

    arena->ShrinkArray<int>(arr, 20, 20);
    EXPECT_EQ((char *)arena->PeekBufferRemainder(), end);
    arena->ShrinkArray<int>(arr, 20, 5); // 20 bytes -> 32
    EXPECT_EQ((char *)arena->PeekBufferRemainder(), (char *)arr + 32);
    arena->ShrinkArray<int>(arr, 5, 0);
    EXPECT_EQ((void *)arena->PeekBufferRemainder(), (void *)arr);

    Arena::FreeMemArena(arena);
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, ChecksStopOnOverrunAndMisuse)
{
    Arena *arena = Make(256);
    ASSERT_NE(arena, nullptr);
    arena->ResetState();
    const size_t size = arena->GetMemorySize();
    EXPECT_KORV_DEBUG(arena->AllocateBlock(size + 1), 1,
                      "assertion \"m_pAllocCurrentOrNextArena <= m_pAllocEnd\" failed in AllocateBlock() [korv/src/util:");
    arena->AllocateBlock(size - 16);
    EXPECT_KORV_DEBUG(arena->AllocateArray<dReal>(5), 1,
                      "assertion \"m_pAllocCurrentOrNextArena <= m_pAllocEnd\" failed in AllocateBlock() [korv/src/util:");

    arena->ResetState();
    int *first = arena->AllocateArray<int>(8);
    arena->AllocateArray<int>(8);
    EXPECT_KORV_DEBUG(arena->ShrinkArray<int>(first, 8, 4), 1,
                      "assertion \"dOFFSET_EFFICIENTLY(arr, oldcount * sizeof(ElementType)) == m_pAllocCurrentOrNextArena\" failed in ShrinkArray() [korv/src/util:");
    EXPECT_KORV_DEBUG(arena->ShrinkArray<int>(first, 8, 9), 1,
                      "assertion \"newcount <= oldcount\" failed in ShrinkArray() [korv/src/util:");

    Arena::FreeMemArena(arena);
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, ReallocationReusesLargeEnoughArenasUntouched)
{
    Arena *arena = Make(4096);
    ASSERT_NE(arena, nullptr);
    arena->ResetState();
    arena->AllocateBlock(48);
    void *state = arena->SaveState();

    // Much smaller and exactly the buffer size: the same arena, pointer untouched.
    EXPECT_EQ(Make(10, 2.0f, 65536, arena), arena);
    EXPECT_EQ(Make(arena->GetMemorySize(), 1.0f, 0, arena), arena);
    EXPECT_EQ(arena->SaveState(), state);
    // A pool link survives too.
    Arena *fake = (Arena *)&state;
    arena->SetNextMemArena(fake);
    EXPECT_EQ(Make(100, 1.0f, 0, arena), arena);
    EXPECT_EQ(arena->GetNextMemArena(), fake);
    EXPECT_EQ(g_blockCalls.size(), 1u);

    Arena::FreeMemArena(arena);
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, GrowingFreesTheOldBlockFirst)
{
    Arena *arena = Make(100);
    ASSERT_NE(arena, nullptr);
    void *oldraw = g_blockCalls[0].ptr;
    const size_t oldsize = g_blockCalls[0].size;
    const size_t memreq = arena->GetMemorySize() + 1;

    Arena *grown = Make(memreq, 1.0f, 0, arena);
    ASSERT_NE(grown, nullptr);
    ASSERT_EQ(g_blockCalls.size(), 3u);
    EXPECT_EQ(g_blockCalls[1].kind, 'f');
    EXPECT_EQ(g_blockCalls[1].ptr, oldraw);
    EXPECT_EQ(g_blockCalls[1].size, oldsize);
    EXPECT_EQ(g_blockCalls[2].kind, 'a');
    EXPECT_GE(grown->GetMemorySize(), memreq);
    EXPECT_TRUE(grown->IsStructureValid());

    // A refused allocation: the old block is already gone and the result is null.
    g_refuseAlloc = true;
    EXPECT_EQ(Make(grown->GetMemorySize() + 1, 1.0f, 0, grown), nullptr);
    ASSERT_EQ(g_blockCalls.size(), 5u);
    EXPECT_EQ(g_blockCalls[3].kind, 'f');
    EXPECT_EQ(g_blockCalls[4].kind, 'a');
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, ImpossibleRequirementsFailWithoutAllocating)
{
    // No old arena: nothing happens at all.
    EXPECT_EQ(Make(SIZE_MAX - Overhead() + 1), nullptr);
    // Possible in principle, but no block of that size can be expressed once rounded to 16.
    EXPECT_EQ(Make(SIZE_MAX - Overhead()), nullptr);
    EXPECT_EQ(Make(SIZE_MAX - Overhead() - 20, 2.0f), nullptr);
    EXPECT_TRUE(g_blockCalls.empty());

    // With an old arena, it is released through its own manager.
    Arena *arena = Make(100);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(Make(SIZE_MAX, 1.0f, 0, arena), nullptr);
    ASSERT_EQ(g_blockCalls.size(), 2u);
    EXPECT_EQ(g_blockCalls[1].kind, 'f');
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, ReserveRuleAppliesFactorAndMinimum)
{
    struct {
        size_t arenareq;
        float factor;
        unsigned minimum;
        size_t expected;
    } const cases[] = {
        {164, 1.0f, 0, 176},
        {160, 1.0f, 0, 160},
        {164, 1.2f, 65536, 65536},     // the default policy: never below 64 KiB
        {100000, 1.2f, 65536, 120000}, // 120000.0047 in single precision truncates to 120000
        {1000001, 1.5f, 0, 1500016},   // 1500001.5 truncated, then rounded up to 16
        {100, 1.0f, 1000, 1008},       // the minimum is rounded up too
        {0, 1.0f, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Arena::AdjustArenaSizeForReserveRequirements(c.arenareq, c.factor, c.minimum),
                  c.expected)
            << c.arenareq << " x " << c.factor << ", minimum " << c.minimum;
    }

    // Products beyond the size range, and products that are not numbers, saturate.
    const size_t largest = SIZE_MAX & ~(size_t)15;
    EXPECT_EQ(Arena::AdjustArenaSizeForReserveRequirements(SIZE_MAX / 2, 4.0f, 0), largest);
    EXPECT_EQ(Arena::AdjustArenaSizeForReserveRequirements(1000, __builtin_nanf(""), 0), largest);
    EXPECT_EQ(Arena::AdjustArenaSizeForReserveRequirements(1000, __builtin_inff(), 0), largest);
}

TEST_F(ArenaTest, ReserveIsNeverBelowTheRequirement)
{
    // From 2^24 on, single precision cannot hold every size: 2^28 + 16 converts to 2^28, so a
    // product with factor 1 formed in single precision alone would fall 16 bytes short.
    EXPECT_EQ(Arena::AdjustArenaSizeForReserveRequirements(((size_t)1 << 28) + 16, 1.0f, 0),
              ((size_t)1 << 28) + 16);

    const float factors[] = {1.0f, 1.0000001f, 1.2f, 1.5f, 0.5f};
    const unsigned minima[] = {0, 65536};
    const unsigned maxShift = sizeof(size_t) == 8 ? 60 : 30;
    for (unsigned shift = 20; shift <= maxShift; ++shift) {
        for (size_t delta = 1; delta < 4096; delta = delta * 3 + 1) {
            const size_t arenareq = ((size_t)1 << shift) + delta;
            for (float factor : factors) {
                for (unsigned minimum : minima) {
                    const size_t r =
                        Arena::AdjustArenaSizeForReserveRequirements(arenareq, factor, minimum);
                    EXPECT_GE(r, arenareq) << arenareq << " x " << factor;
                    EXPECT_GE(r, minimum);
                    EXPECT_EQ(r % 16, 0u);
                }
            }
        }
    }

    // And so the buffer of an arena made from such a reserve holds the requirement, even with a
    // factor below 1.
    Arena *arena = Make(5000, 0.5f, 0);
    ASSERT_NE(arena, nullptr);
    EXPECT_GE(arena->GetMemorySize(), 5000u);
    Arena::FreeMemArena(arena);
    ExpectBlocksBalanced();
}

TEST_F(ArenaTest, TemporaryArenaUsesTheDefaultsAndTheMemoryHooks)
{
    korvtest::CountingAllocator counting;
    Arena *arena = dxAllocateTemporaryWorldProcessMemArena(100, NULL, NULL);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(counting.liveBlocks(), 1u);
    EXPECT_EQ(counting.liveBytes(), 65536u);
    EXPECT_EQ(arena->GetMemorySize(), 65536 - Overhead());
    arena->ResetState();
    EXPECT_TRUE(arena->IsStructureValid());
    dxFreeTemporaryWorldProcessMemArena(arena);
    EXPECT_EQ(counting.liveBlocks(), 0u);
    EXPECT_EQ(counting.sizeMismatches(), 0u);

    // An explicit manager and policy.
    const dxWorldProcessMemoryReserveInfo policy(1.0f, 0);
    arena = dxAllocateTemporaryWorldProcessMemArena(100, &g_logManager, &policy);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(counting.allocations(), 1u);
    ASSERT_EQ(g_blockCalls.size(), 1u);
    EXPECT_EQ(g_blockCalls[0].size, (100 + Overhead() + 15) & ~(size_t)15);
    dxFreeTemporaryWorldProcessMemArena(arena);
    ExpectBlocksBalanced();

    // A refused block gives no arena.
    counting.failAfter(0);
    EXPECT_EQ(dxAllocateTemporaryWorldProcessMemArena(100, NULL, NULL), nullptr);
    counting.failAfter(-1);
    EXPECT_EQ(counting.liveBlocks(), 0u);
}
