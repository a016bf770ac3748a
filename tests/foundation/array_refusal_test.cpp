// A growable array whose growth the allocator refuses keeps its storage, its capacity, its size and
// its elements, and says so; a growth that is granted asks for what it always asked for.

#include <gtest/gtest.h>
#include <korv/memory.h>
#include "array.h"
#include "support/memory.h"

namespace {

using korvtest::CountingAllocator;

template <class T> struct Probe : dArray<T> {
    int capacity() const { return this->_anum; }
};

// The array as it was: the same block, capacity, size and elements 0, 10, 20 ...
void expectUnchanged(const Probe<int> &a, const int *data, int capacity, int size)
{
    EXPECT_EQ(a.data(), data);
    EXPECT_EQ(a.capacity(), capacity);
    ASSERT_EQ(a.size(), size);
    for (int i = 0; i < size; i++) {
        EXPECT_EQ(a[i], 10 * i);
    }
}

// First storage refused (an allocation) and more storage refused (a reallocation), through
// setSize and through push; then the same growth granted.
TEST(ArrayRefusal, RefusedGrowthKeepsTheArrayAsItWas)
{
    CountingAllocator memory;
    memory.countReallocations(true);
    {
        Probe<int> a;
        memory.failAfter(0);
        EXPECT_FALSE(a.setSize(3));
        expectUnchanged(a, nullptr, 0, 0);
        EXPECT_FALSE(a.push(0));
        expectUnchanged(a, nullptr, 0, 0);
        EXPECT_EQ(memory.refusals(), 2u);

        memory.failAfter(-1);
        for (int i = 0; i < 4; i++) {
            EXPECT_TRUE(a.push(10 * i));
        }
        const int *storage = a.data();
        const size_t allocations = memory.allocations(), reallocations = memory.reallocations();
        memory.failAfter(0);
        EXPECT_FALSE(a.push(40));
        expectUnchanged(a, storage, 4, 4);
        EXPECT_FALSE(a.setSize(9));
        expectUnchanged(a, storage, 4, 4);
        EXPECT_TRUE(a.setSize(2)) << "within the capacity nothing is asked for";
        EXPECT_TRUE(a.setSize(3));
        EXPECT_TRUE(a.push(a[3])) << "within the capacity";
        expectUnchanged(a, storage, 4, 4);
        EXPECT_EQ(memory.refusals(), 4u);
        EXPECT_EQ(memory.allocations(), allocations);
        EXPECT_EQ(memory.reallocations(), reallocations);
        EXPECT_EQ(memory.liveBlocks(), 1u);
        EXPECT_EQ(memory.liveBytes(), 4 * sizeof(int));

        memory.failAfter(-1);
        EXPECT_TRUE(a.push(40));
        EXPECT_EQ(a.capacity(), 8);
        EXPECT_TRUE(a.setSize(9));
        EXPECT_EQ(a.capacity(), 16);
        ASSERT_EQ(a.size(), 9);
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(a[i], 10 * i) << "moved with the storage";
        }
    }
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

} // namespace
