// Thread-local storage of the utility component: values per thread, blocks shared out of arrays
// of eight, the release of a block when its thread ends (by the system's key destructor on Linux,
// by reuse of an ended thread's block on Windows), manual cleanup, and the teardown after the
// last user with the memory hooks balanced.
#include <stdlib.h>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include <korv/memory.h>
#include <ek/threadlocalstorage.h>
#include "korvek.h"
#include "support/reports.h"

using namespace korvek;

namespace {

// Host memory handlers that may be called from several threads; the component's release size is
// always 0, so only the blocks are counted.
std::mutex g_memoryLock;
std::map<void *, size_t> g_liveBlocks;
std::atomic<int> g_failAllocations{0};

void *ThreadSafeAlloc(size_t size)
{
    if (g_failAllocations.load() != 0) {
        return NULL;
    }
    void *block = malloc(size);
    std::lock_guard<std::mutex> guard(g_memoryLock);
    g_liveBlocks[block] = size;
    return block;
}

void *ThreadSafeRealloc(void *block, size_t, size_t newSize)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    g_liveBlocks.erase(block);
    void *moved = realloc(block, newSize);
    g_liveBlocks[moved] = newSize;
    return moved;
}

void ThreadSafeFree(void *block, size_t)
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    EXPECT_EQ(g_liveBlocks.erase(block), 1u) << "unknown block released";
    free(block);
}

size_t LiveBlocks()
{
    std::lock_guard<std::mutex> guard(g_memoryLock);
    return g_liveBlocks.size();
}

// Destructor of stored values: counts its calls and the values it saw.
std::atomic<int> g_destroyed{0};
std::atomic<long> g_destroyedSum{0};

void CountingDestructor(tlsvaluetype value)
{
    g_destroyed.fetch_add(1);
    g_destroyedSum.fetch_add((long)(intptr_t)value);
}

tlsvaluetype Value(intptr_t v)
{
    return (tlsvaluetype)v;
}

// The library's procedures over the thread-safe handlers, for one test.
class ThreadLocalStorage : public testing::Test {
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        g_destroyedSum = 0;
        g_failAllocations = 0;
        dSetAllocHandler(&ThreadSafeAlloc);
        dSetReallocHandler(&ThreadSafeRealloc);
        dSetFreeHandler(&ThreadSafeFree);
        CKorvEk::DoEKCustomizations();
    }

    void TearDown() override
    {
        CKorvEk::UndoEKCustomizations();
        dSetAllocHandler(NULL);
        dSetReallocHandler(NULL);
        dSetFreeHandler(NULL);
        EXPECT_EQ(LiveBlocks(), 0u);
    }

    static CTLSStorageBlock *CurrentBlock(const HTLSKEYSELECTOR &selector)
    {
        return CThreadLocalStorage::GetKeyStorageBlock(*selector.GetValue());
    }
};

// Lets a number of threads meet, so that they hold their blocks at the same time.
class Barrier {
public:
    explicit Barrier(int count) : m_count(count) {}
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (--m_count == 0) {
            m_changed.notify_all();
        } else {
            m_changed.wait(lock, [this] { return m_count == 0; });
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count;
};

} // namespace

TEST_F(ThreadLocalStorage, EachThreadSeesItsOwnValues)
{
    HTLSKEYSELECTOR selector;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(selector, 2));

    const int kThreads = 6;
    Barrier allHolding(kThreads);
    std::vector<CTLSStorageBlock *> blocks(kThreads, NULL);
    std::vector<int> seenOwn(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            EXPECT_EQ(CurrentBlock(selector), nullptr);
            ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(100 + t), &CountingDestructor));
            ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 1, Value(200 + t), NULL));
            allHolding.Arrive();
            CTLSStorageBlock *block = CurrentBlock(selector);
            blocks[t] = block;
            seenOwn[t] = block != NULL && block->GetValueData(0) == Value(100 + t) &&
                         block->GetValueData(1) == Value(200 + t) &&
                         block->GetValueDestructor(0) == &CountingDestructor && block->GetValueDestructor(1) == NULL;
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(seenOwn[t]) << t;
        for (int u = 0; u < t; ++u) {
            EXPECT_NE(blocks[t], blocks[u]);
        }
    }
#if !EK_WINDOWS
    // The key's destructor freed each block as its thread ended: the values with a destructor
    // were destroyed, the ones without were left alone.
    EXPECT_EQ(g_destroyed.load(), kThreads);
#endif
    CTLSInitialization::FinalizeTLSAPI();
    // Without destructors at thread exit (Windows) the teardown destroys what the ended threads
    // left: either way every value with a destructor is destroyed exactly once.
    EXPECT_EQ(g_destroyed.load(), kThreads);
    EXPECT_EQ(g_destroyedSum.load(), 100L * kThreads + kThreads * (kThreads - 1) / 2);
}

// Nine threads holding blocks at once: the ninth gets its block from a second array, which is put
// in front of the first.
TEST_F(ThreadLocalStorage, TheNinthThreadGetsASecondArrayInFront)
{
    HTLSKEYSELECTOR selector;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(selector, 1));

    const int kThreads = TLS_ARRAY_ELEMENT__MAX + 1;
    Barrier allHolding(kThreads);
    std::vector<CTLSStorageArray *> arrays(kThreads, NULL);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(t + 1), &CountingDestructor));
            arrays[t] = CurrentBlock(selector)->GetHostArray();
            allHolding.Arrive();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    std::map<CTLSStorageArray *, int> perArray;
    for (CTLSStorageArray *array : arrays) {
        perArray[array] += 1;
    }
    ASSERT_EQ(perArray.size(), 2u);
    CTLSStorageArray *first = NULL, *second = NULL;
    for (auto &entry : perArray) {
        (entry.second == TLS_ARRAY_ELEMENT__MAX ? first : second) = entry.first;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(perArray[second], 1);
    EXPECT_EQ(second->GetNextArray(), first);
    EXPECT_EQ(first->GetNextArray(), nullptr);

    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), kThreads);
}

// A thread that has ended gives its block back for the next thread, with the destructors of its
// values run: on Linux when it exits, on Windows when a thread finds the array full and reuses
// the block of an ended thread (the 2-value block then shows no trace of the old values).
TEST_F(ThreadLocalStorage, AnEndedThreadsBlockIsReused)
{
    HTLSKEYSELECTOR selector;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(selector, 2));

    std::vector<CTLSStorageBlock *> endedBlocks;
    for (int t = 0; t < TLS_ARRAY_ELEMENT__MAX; ++t) {
        std::thread([&, t] {
            ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(t + 1), &CountingDestructor));
            ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 1, Value(50), &CountingDestructor));
            endedBlocks.push_back(CurrentBlock(selector));
        }).join();
    }
#if !EK_WINDOWS
    EXPECT_EQ(g_destroyed.load(), 2 * TLS_ARRAY_ELEMENT__MAX);
    // Each thread found the block of the one before it free again.
    for (CTLSStorageBlock *block : endedBlocks) {
        EXPECT_EQ(block, endedBlocks[0]);
    }
#else
    EXPECT_EQ(g_destroyed.load(), 0);
    EXPECT_EQ(endedBlocks.size(), (size_t)TLS_ARRAY_ELEMENT__MAX);
#endif
    size_t blocksBefore = LiveBlocks();

    CTLSStorageBlock *reused = NULL;
    tlsvaluetype leftover = Value(-1);
    std::thread([&] {
        ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(1000), &CountingDestructor));
        reused = CurrentBlock(selector);
        leftover = reused->GetValueData(1);
    }).join();

    EXPECT_EQ(LiveBlocks(), blocksBefore) << "no new array for the ninth thread";
    EXPECT_EQ(reused->GetHostArray(), endedBlocks[0]->GetHostArray());
    EXPECT_EQ(leftover, nullptr);
#if EK_WINDOWS
    // One ended thread's block was cleaned for it.
    EXPECT_EQ(g_destroyed.load(), 2);
#endif

    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), 2 * TLS_ARRAY_ELEMENT__MAX + 1);
}

TEST_F(ThreadLocalStorage, ManualCleanupReleasesTheCallingThreadsBlock)
{
    HTLSKEYSELECTOR selector;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(selector, 3, CTLSInitialization::SIF_MANUAL_CLEANUP_ON_THREAD_EXIT));

    CTLSStorageBlock *firstBlock = NULL, *secondBlock = NULL;
    bool clearedAfterCleanup = false;
    int destroyedInThread = -1;
    std::thread([&] {
        ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 2, Value(7), &CountingDestructor));
        firstBlock = CurrentBlock(selector);
        CTLSInitialization::CleanupOnThreadExit();
        destroyedInThread = g_destroyed.load();
        clearedAfterCleanup = CurrentBlock(selector) == NULL;
        CTLSInitialization::CleanupOnThreadExit(); // nothing left to release
    }).join();
    EXPECT_EQ(destroyedInThread, 1);
    EXPECT_TRUE(clearedAfterCleanup);

    std::thread([&] {
        ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(9), &CountingDestructor));
        secondBlock = CurrentBlock(selector);
        CTLSInitialization::CleanupOnThreadExit();
    }).join();
    EXPECT_EQ(secondBlock, firstBlock);
    EXPECT_EQ(g_destroyed.load(), 2);
    EXPECT_EQ(g_destroyedSum.load(), 16);

    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), 2);
}

// A second store from the same thread goes into the block it has: nothing is claimed twice.
TEST_F(ThreadLocalStorage, ASecondStoreReusesTheThreadsBlock)
{
    HTLSKEYSELECTOR selector;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(selector, 2));
    size_t blocksBefore = LiveBlocks();

    ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(1), &CountingDestructor));
    CTLSStorageBlock *block = CurrentBlock(selector);
    ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 1, Value(2), &CountingDestructor));
    ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(3), &CountingDestructor));
    EXPECT_EQ(CurrentBlock(selector), block);
    EXPECT_EQ(block->GetValueData(0), Value(3));
    EXPECT_EQ(block->GetValueData(1), Value(2));
    EXPECT_EQ(LiveBlocks(), blocksBefore);
    // The other seven blocks of the array are still free.
    unsigned occupied = 0;
    for (unsigned i = 0; i < TLS_ARRAY_ELEMENT__MAX; ++i) {
        occupied += block->GetHostArray()->GetIsBlockOccupied(i);
    }
    EXPECT_EQ(occupied, 1u);

    // This thread lives on: the teardown destroys its values.
    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), 2);
    EXPECT_EQ(g_destroyedSum.load(), 5);
}

// Initialisation is counted over both kinds; the last finalisation tears both down.
TEST_F(ThreadLocalStorage, TheLastFinalizationTearsBothKindsDown)
{
    HTLSKEYSELECTOR automatic, again, manual;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(automatic, 1));
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(again, 1));
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(manual, 1, CTLSInitialization::SIF_MANUAL_CLEANUP_ON_THREAD_EXIT));
    EXPECT_EQ(again, automatic);
    EXPECT_NE(manual, automatic);
    EXPECT_NE(LiveBlocks(), 0u);

    ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(automatic, 0, Value(1), &CountingDestructor));
    ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(manual, 0, Value(2), &CountingDestructor));

    CTLSInitialization::FinalizeTLSAPI();
    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), 0);
    EXPECT_EQ(CurrentBlock(automatic)->GetValueData(0), Value(1));
    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), 2);
    EXPECT_EQ(LiveBlocks(), 0u);

    // Set up again from nothing.
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(automatic, 4));
    ASSERT_TRUE(CThreadLocalStorage::AllocateAndSetStorageValue(automatic, 3, Value(4), &CountingDestructor));
    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), 3);
}

// Without memory for a new array the ninth thread is refused; the eight holding blocks are not
// disturbed.
TEST_F(ThreadLocalStorage, ExhaustedMemoryFailsSoftly)
{
    g_failAllocations = 1;
    HTLSKEYSELECTOR selector;
    EXPECT_FALSE(CTLSInitialization::InitializeTLSAPI(selector, 1));
    g_failAllocations = 0;
    ASSERT_TRUE(CTLSInitialization::InitializeTLSAPI(selector, 1));

    Barrier allHolding(TLS_ARRAY_ELEMENT__MAX + 1), release(TLS_ARRAY_ELEMENT__MAX + 1);
    std::atomic<int> stored{0};
    std::vector<std::thread> holders;
    for (int t = 0; t < TLS_ARRAY_ELEMENT__MAX; ++t) {
        holders.emplace_back([&] {
            if (CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(1), &CountingDestructor)) {
                stored.fetch_add(1);
            }
            allHolding.Arrive();
            release.Arrive();
        });
    }
    allHolding.Arrive();
    g_failAllocations = 1;
    bool ninthStored = true;
    std::thread([&] {
        ninthStored = CThreadLocalStorage::AllocateAndSetStorageValue(selector, 0, Value(1), &CountingDestructor);
    }).join();
    g_failAllocations = 0;
    release.Arrive();
    for (std::thread &thread : holders) {
        thread.join();
    }

    EXPECT_EQ(stored.load(), TLS_ARRAY_ELEMENT__MAX);
    EXPECT_FALSE(ninthStored);
    CTLSInitialization::FinalizeTLSAPI();
    EXPECT_EQ(g_destroyed.load(), TLS_ARRAY_ELEMENT__MAX);
}

TEST_F(ThreadLocalStorage, MisuseIsAFailedAssertion)
{
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            CTLSInitialization::CleanupOnThreadExit();
        },
        1, "Assertion failure in EK Library. Kind: assert, expression: \"false\", file: \"ek/src/ek/threadlocalstorage.cpp\"");
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            HTLSKEYSELECTOR selector;
            CTLSInitialization::InitializeTLSAPI(selector, 2);
            CTLSInitialization::InitializeTLSAPI(selector, 3);
        },
        1, "Kind: assert, expression: \"iValueCount == psiStorageInstance->RetrieveValueCount()\"");
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            CTLSInitialization::FinalizeTLSAPI();
        },
        1, "Kind: assert, expression: \"g_uiThreadLocalStorageInitializationCount != 0U\"");
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            HTLSKEYSELECTOR selector;
            CTLSInitialization::InitializeTLSAPI(selector, 2);
            CThreadLocalStorage::AllocateAndSetStorageValue(selector, 2, Value(1), NULL);
        },
        1, "Kind: assert, expression: \"iValueIndex < psiStorageInstance->RetrieveValueCount()\"");
}
