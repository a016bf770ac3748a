// Memory hooks: pass-through to the host's handlers or the system allocator.
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/memory.h>
#include "support/memory.h"

namespace {

// Installs recording handlers and checks which calls and sizes reach them, then makes the same
// kind of calls with null handlers and with a CountingAllocator. Each recording handler appends a
// Call to g_calls and does the real work with malloc, realloc or free, so the blocks stay usable.
// The handlers and g_calls outlive a single test, so the fixture empties the log before each test
// and sets the handlers back to null after it.
struct Call {
    char kind;
    void *ptr;
    size_t a, b;
};
std::vector<Call> g_calls;

void *recAlloc(size_t size)
{
    void *p = malloc(size);
    g_calls.push_back({'a', p, size, 0});
    return p;
}
void *recRealloc(void *ptr, size_t oldsize, size_t newsize)
{
    // Logged before realloc, because the old pointer's value may no longer be used once realloc
    // has released the block.
    g_calls.push_back({'r', ptr, oldsize, newsize});
    void *p = realloc(ptr, newsize);
    return p;
}
void recFree(void *ptr, size_t size)
{
    g_calls.push_back({'f', ptr, size, 0});
    free(ptr);
}

struct MemoryHooks : ::testing::Test {
    void SetUp() override { g_calls.clear(); }
    void TearDown() override
    {
        dSetAllocHandler(NULL);
        dSetReallocHandler(NULL);
        dSetFreeHandler(NULL);
    }
};

} // namespace

TEST_F(MemoryHooks, HandlersSeeTheSizesUnchanged)
{
    EXPECT_EQ(dGetAllocHandler(), nullptr);
    EXPECT_EQ(dGetReallocHandler(), nullptr);
    EXPECT_EQ(dGetFreeHandler(), nullptr);
    dSetAllocHandler(&recAlloc);
    dSetReallocHandler(&recRealloc);
    dSetFreeHandler(&recFree);
    EXPECT_EQ(dGetAllocHandler(), &recAlloc);
    EXPECT_EQ(dGetReallocHandler(), &recRealloc);
    EXPECT_EQ(dGetFreeHandler(), &recFree);

    void *p = dAlloc(48);
    ASSERT_NE(p, nullptr);
    p = dRealloc(p, 48, 96);
    dFree(p, 96);
    dFree(NULL, 12); // reaches no handler

    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].kind, 'a');
    EXPECT_EQ(g_calls[0].a, 48u);
    EXPECT_EQ(g_calls[1].kind, 'r');
    EXPECT_EQ(g_calls[1].ptr, g_calls[0].ptr);
    EXPECT_EQ(g_calls[1].a, 48u);
    EXPECT_EQ(g_calls[1].b, 96u);
    EXPECT_EQ(g_calls[2].kind, 'f');
    EXPECT_EQ(g_calls[2].a, 96u);
}

TEST_F(MemoryHooks, NullHandlersUseTheSystemAllocator)
{
    dSetAllocHandler(&recAlloc);
    dSetAllocHandler(NULL);
    // realloc semantics without handlers, including a null pointer as a fresh block
    char *p = (char *)dRealloc(NULL, 0, 16);
    ASSERT_NE(p, nullptr);
    // The 16 bytes are 15 characters and the terminating null, so the string can be compared after
    // the block has grown.
    memcpy(p, "0123456789abcde", 16);
    p = (char *)dRealloc(p, 16, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "0123456789abcde");
    dFree(p, 4096);
    void *q = dAlloc(10);
    ASSERT_NE(q, nullptr);
    dFree(q, 10);
    // recAlloc was installed and then replaced by null, so an entry here would mean that the null
    // did not take effect.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MemoryHooks, CountingAllocatorBalances)
{
    korvtest::CountingAllocator counter;
    void *a = dAlloc(24);
    void *b = dAlloc(40);
    EXPECT_EQ(counter.liveBlocks(), 2u);
    // 24 + 40 = 64 bytes.
    EXPECT_EQ(counter.liveBytes(), 64u);
    b = dRealloc(b, 40, 8);
    dFree(a, 24);
    dFree(b, 8);
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
    void *c = dAlloc(5);
    // The wrong size is deliberate: 5 bytes were requested and 6 are given back, which must count
    // as exactly one mismatch.
    dFree(c, 6);
    EXPECT_EQ(counter.sizeMismatches(), 1u);
}
