// Atomic operations of the utility component and the library's inline forms over them: single
// results against their definitions, and the same operations hammered from several threads,
// where any lost update shows in the totals.
#include <limits.h>
#include <stdint.h>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include <ek/atomic.h>
#include "korvek.h"
#include "support/reports.h"
#include "threadingutils.h"

using namespace korvek;

namespace {

const int kThreads = 4;

// Calls `body(t)` on its own thread for each t from 0 to threadCount - 1. All threads are joined
// before the return, so a body may capture the caller's locals by reference, and the caller may
// then read the results plainly.
template <typename Body>
void RunOnThreads(int threadCount, Body body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(body, t);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

} // namespace

TEST(Atomics, ValueOperationsReturnTheirDefinedResults)
{
    // One operation applied to `start`: `result` is what the call returns and `after` what it
    // leaves in memory. The two differ between operations: exchange-add of 3 to 5 returns the old
    // 5 and leaves 8, while increment returns the new 6. The lambdas capture nothing, so they
    // convert to the plain function pointer `op`.
    struct Case {
        const char *name;
        atomicord32 start;
        atomicord32 (*op)(volatile atomicord32 *);
        atomicord32 result;
        atomicord32 after;
    };
    const Case cases[] = {
        {"exchange", 5, [](volatile atomicord32 *p) { return AtomicExchange(p, -7); }, 5, -7},
        {"exchange-add", 5, [](volatile atomicord32 *p) { return AtomicExchangeAdd(p, 3); }, 5, 8},
        {"exchange-add wraps", INT32_MAX, [](volatile atomicord32 *p) { return AtomicExchangeAdd(p, 1); }, INT32_MAX,
         INT32_MIN},
        {"exchange-add no result", 5,
         [](volatile atomicord32 *p) {
             // An operation without a result gets a fixed 0 to fill the table's column; only
             // `after` tests it, here 5 - 9 = -4.
             AtomicExchangeAddNoResult(p, -9);
             return (atomicord32)0;
         },
         0, -4},
        {"and", 0x3C, [](volatile atomicord32 *p) { return AtomicAnd(p, 0x0F); }, 0x3C, 0x0C},
        {"and no result", 0x3C,
         [](volatile atomicord32 *p) {
             AtomicAndNoResult(p, 0x30);
             return (atomicord32)0;
         },
         0, 0x30},
        {"or", 0x30, [](volatile atomicord32 *p) { return AtomicOr(p, 0x03); }, 0x30, 0x33},
#if !EK_WINDOWS
        {"increment", 5, [](volatile atomicord32 *p) { return AtomicIncrement(p); }, 6, 6},
        {"increment wraps", INT32_MAX, [](volatile atomicord32 *p) { return AtomicIncrement(p); }, INT32_MIN, INT32_MIN},
        {"decrement", 5, [](volatile atomicord32 *p) { return AtomicDecrement(p); }, 4, 4},
        {"xor", 0x3C, [](volatile atomicord32 *p) { return AtomicXor(p, 0x0F); }, 0x3C, 0x33},
#endif
    };
    for (const Case &c : cases) {
        volatile atomicord32 value = c.start;
        EXPECT_EQ(c.op(&value), c.result) << c.name;
        EXPECT_EQ(value, c.after) << c.name;
    }
}

TEST(Atomics, CompareExchangeStoresOnlyOnAMatch)
{
    volatile atomicord32 value = 10;
    // The second argument is the expected value and the third the new one: 11 does not match 10,
    // so the 20 must not be stored.
    EXPECT_FALSE(AtomicCompareExchange(&value, 11, 20));
    EXPECT_EQ(value, 10);
    EXPECT_TRUE(AtomicCompareExchange(&value, 10, 20));
    EXPECT_EQ(value, 20);

    int a = 0, b = 0;
    volatile atomicptr pointer = &a;
    EXPECT_FALSE(AtomicCompareExchangePointer(&pointer, &b, NULL));
    EXPECT_EQ(pointer, (atomicptr)&a);
    EXPECT_TRUE(AtomicCompareExchangePointer(&pointer, &a, &b));
    EXPECT_EQ(pointer, (atomicptr)&b);
    // The exchange is unconditional and hands back the pointer it replaced.
    EXPECT_EQ(AtomicExchangePointer(&pointer, NULL), (atomicptr)&b);
    EXPECT_EQ(pointer, (atomicptr)NULL);
}

#if !EK_WINDOWS
TEST(Atomics, MutexIsChosenByTheEightByteSlotOfTheAddress)
{
    // The 64-byte alignment puts `storage` in slot 0, so the index can rise by one for each 8
    // bytes up to slot 7 without wrapping round. The array's second half makes `storage + 64` a
    // valid address.
    alignas(64) char storage[128];
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(GetAtomicMutexIndex(storage + 8 * slot), GetAtomicMutexIndex(storage) + slot) << slot;
    }
    // Values 8 bytes apart use different mutexes, values 64 bytes apart the same one, and a value
    // anywhere in an 8-byte slot the slot's mutex.
    EXPECT_NE(GetAtomicMutexIndex(storage), GetAtomicMutexIndex(storage + 8));
    EXPECT_EQ(GetAtomicMutexIndex(storage), GetAtomicMutexIndex(storage + 64));
    // Bytes 16 to 23 are the first and last of slot 2.
    EXPECT_EQ(GetAtomicMutexIndex(storage + 16), GetAtomicMutexIndex(storage + 23));
}
#endif

// The counted set-up: two initialisations need two finalisations, and the operations work in
// and out of that span (the mutexes are there from load to exit).
TEST(Atomics, InitializationIsCountedAndOperationsWorkOutsideIt)
{
    // Each exchange-add returns the value before it, so the four calls return 1, 2, 3 and 4 and
    // leave 5.
    volatile atomicord32 value = 1;
    EXPECT_EQ(AtomicExchangeAdd(&value, 1), 1);

    // The two entry points, the component's own and the library's, are mixed on purpose: both must
    // work on the same count.
    ASSERT_TRUE(InitializeAtomicAPI());
    ASSERT_TRUE(CKorvEk::InitializeAtomics());
    EXPECT_EQ(AtomicExchangeAdd(&value, 1), 2);
    FinalizeAtomicAPI();
    EXPECT_EQ(AtomicExchangeAdd(&value, 1), 3);
    CKorvEk::FinalizeAtomics();

    EXPECT_EQ(AtomicExchangeAdd(&value, 1), 4);
    EXPECT_EQ(value, 5);
}

#if !EK_WINDOWS
TEST(AtomicsDeathTest, FinalizationWithoutInitializationIsAFailedAssertion)
{
    // The text stops before the line number, so the test does not depend on where the assertion
    // stands in that source file.
    std::string expected = "Assertion failure in EK Library. Kind: assert, expression: "
                           "\"g_uiAtomicAPIInitializationCount != 0U\", file: \"ek/src/ek/atomic.cpp\", line: ";
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            FinalizeAtomicAPI();
        },
        1, expected);
}
#endif

TEST(Atomics, ConcurrentUpdatesLoseNothing)
{
    const int kRounds = 20000;
    // Each round adds 3 and takes 1 away through two different functions, a net 2, so the sum ends
    // at 2 * 4 * 20000 = 160000.
    volatile atomicord32 sum = 0;
    volatile atomicord32 casSum = 0;
    volatile atomicord32 bits = 0;
    volatile atomicord32 clearedBits = -1;

    RunOnThreads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            AtomicExchangeAdd(&sum, 3);
            ThrsafeAdd(&sum, -1);
            // A compare-exchange loop: a lost race repeats, so every round adds exactly one.
            for (;;) {
                // The value is read afresh on each try. If another thread changes the sum between
                // this load and the exchange, `seen` no longer matches and nothing is stored.
                atomicord32 seen = __atomic_load_n(&casSum, __ATOMIC_ACQUIRE);
                if (ThrsafeCompareExchange(&casSum, seen, seen + 1)) {
                    break;
                }
            }
        }
        // Each thread owns eight bits of the shared words.
        for (int bit = 0; bit < 8; ++bit) {
            // Thread 3 with bit 7 reaches bit 31, so four threads fill the 32-bit word exactly;
            // another thread count would break the shift or the expected totals. A lost OR leaves
            // a 0 in `bits`, a lost AND a 1 in `clearedBits`. The shift is unsigned because bit 31
            // is the sign bit of the signed type.
            AtomicOr(&bits, (atomicord32)(1u << (8 * t + bit)));
            AtomicAnd(&clearedBits, (atomicord32) ~(1u << (8 * t + bit)));
        }
    });

    EXPECT_EQ(sum, 2 * kThreads * kRounds);
    EXPECT_EQ(casSum, kThreads * kRounds);
    EXPECT_EQ((uint32_t)bits, 0xFFFFFFFFu);
    EXPECT_EQ((uint32_t)clearedBits, 0u);
}

// A lock-free stack: pushes from several threads by compare-exchange of the head, then a count.
TEST(Atomics, PointerCompareExchangeBuildsAListFromSeveralThreads)
{
    struct Node {
        Node *next;
    };
    const int kPerThread = 2000;
    // Sized once and never grown, as the list holds pointers into this vector.
    std::vector<Node> nodes(kThreads * kPerThread);
    volatile atomicptr head = NULL;

    RunOnThreads(kThreads, [&](int t) {
        for (int i = 0; i < kPerThread; ++i) {
            // Each thread has its own run of nodes, thread 1 those from 2000 to 3999, so only the
            // head is contended.
            Node *node = &nodes[t * kPerThread + i];
            for (;;) {
                Node *seen = (Node *)__atomic_load_n(&head, __ATOMIC_ACQUIRE);
                // The link must be set before the exchange publishes the node, and again on each
                // try, since a failed exchange means the head has moved. Nodes are only pushed, so
                // a head equal to `seen` is still the same list.
                node->next = seen;
                if (ThrsafeCompareExchangePointer(&head, seen, node)) {
                    break;
                }
            }
        }
    });

    std::vector<bool> reached(nodes.size(), false);
    size_t count = 0;
    for (Node *node = (Node *)head; node != NULL; node = node->next) {
        size_t index = (size_t)(node - &nodes[0]);
        ASSERT_LT(index, nodes.size());
        // This also ends the walk if the links form a cycle, which would otherwise never reach
        // null.
        ASSERT_FALSE(reached[index]) << "node listed twice";
        reached[index] = true;
        ++count;
    }
    EXPECT_EQ(count, nodes.size());
}

// The call returns the value before the increment, or the limit when there is nothing left to
// take. So 7 means "refused" under limit 7, where the counter stays, but "index 7 taken" under
// limit 9, where it moves to 8.
TEST(Atomics, BoundedIncrementsStopAtTheLimit)
{
    volatile atomicord32 index = 7;
    EXPECT_EQ(ThrsafeIncrementIntUpToLimit(&index, 7), 7u);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(ThrsafeIncrementIntUpToLimit(&index, 9), 7u);
    EXPECT_EQ(index, 8);

    volatile size_t sizeIndex = 4;
    EXPECT_EQ(ThrsafeIncrementSizeUpToLimit(&sizeIndex, 4), 4u);
    EXPECT_EQ(sizeIndex, 4u);
    EXPECT_EQ(ThrsafeIncrementSizeUpToLimit(&sizeIndex, 5), 4u);
    EXPECT_EQ(sizeIndex, 5u);
}

// Workers taking indices as the island processor does: every index below the limit exactly once,
// then only the limit, and the counter never passes it.
TEST(Atomics, BoundedIncrementsHandOutEveryIndexOnceAcrossThreads)
{
    const unsigned kLimit = 5000;
    volatile atomicord32 intIndex = 0;
    volatile size_t sizeIndex = 0;
    std::vector<int> intTaken(kLimit, 0), sizeTaken(kLimit, 0);
    volatile atomicord32 intTotal = 0, sizeTotal = 0;

    RunOnThreads(kThreads, [&](int) {
        for (;;) {
            unsigned i = ThrsafeIncrementIntUpToLimit(&intIndex, kLimit);
            if (i == kLimit) {
                break;
            }
            intTaken[i] += 1; // each index has one owner, so no two threads write one slot
            ThrsafeAdd(&intTotal, 1);
        }
        // Threads enter this loop without waiting for each other, so some may still be taking int
        // indices; the two counters share no state.
        for (;;) {
            size_t i = ThrsafeIncrementSizeUpToLimit(&sizeIndex, kLimit);
            if (i == kLimit) {
                break;
            }
            sizeTaken[i] += 1;
            ThrsafeAdd(&sizeTotal, 1);
        }
    });

    // Each thread leaves a loop after one refused call, so the counter has met four calls beyond
    // the last index and must still stand at 5000.
    EXPECT_EQ(intIndex, (atomicord32)kLimit);
    EXPECT_EQ(sizeIndex, (size_t)kLimit);
    EXPECT_EQ(intTotal, (atomicord32)kLimit);
    EXPECT_EQ(sizeTotal, (atomicord32)kLimit);
    // The totals alone could hide one index taken twice and another missed; the count per index
    // shows both.
    for (unsigned i = 0; i < kLimit; ++i) {
        ASSERT_EQ(intTaken[i], 1) << i;
        ASSERT_EQ(sizeTaken[i], 1) << i;
    }
}
