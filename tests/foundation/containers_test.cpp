// Object stack and growable array: alignment whatever the host allocator returns, arena chaining
// and reuse, the walk in allocation order, growth by doubling and the balance of the memory hooks.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <type_traits>
#include <vector>
#include <gtest/gtest.h>
#include <korv/memory.h>
#include "array.h"
#include "obstack.h"
#include "support/memory.h"
#include "support/reports.h"

namespace {

static_assert(!std::is_copy_constructible<dObStack>::value, "a copied stack would free its arenas twice");
static_assert(!std::is_copy_assignable<dObStack>::value, "a copied stack would free its arenas twice");
static_assert(!std::is_copy_constructible<dArray<int>>::value, "a copied array would free its storage twice");
static_assert(!std::is_copy_assignable<dArray<int>>::value, "a copied array would free its storage twice");

// A host allocator whose blocks start `shift` bytes past a multiple of 16 (0 or 8), that records every
// call, checks the sizes given back, and moves every reallocated block (scribbling over the old
// one), so stale pointers into a block show up in every build.
class ShiftingAllocator {
public:
    explicit ShiftingAllocator(size_t shift) : m_shift(shift)
    {
        s_active = this;
        dSetAllocHandler(&alloc);
        dSetReallocHandler(&realloc);
        dSetFreeHandler(&free);
    }
    ~ShiftingAllocator()
    {
        dSetAllocHandler(NULL);
        dSetReallocHandler(NULL);
        dSetFreeHandler(NULL);
        s_active = NULL;
        EXPECT_TRUE(m_blocks.empty()) << m_blocks.size() << " blocks leaked";
        EXPECT_EQ(m_mismatches, 0u);
        for (auto &b : m_blocks) {
            ::free(b.second.raw);
        }
    }

    struct Call {
        char kind;
        size_t a, b;
    };
    std::vector<Call> calls;
    std::vector<void *> blocks; // every block handed out, in order
    size_t allocations() const
    {
        size_t n = 0;
        for (const Call &c : calls) {
            n += c.kind == 'a';
        }
        return n;
    }

private:
    struct Block {
        void *raw;
        size_t size;
    };

    static void *alloc(size_t size)
    {
        ShiftingAllocator *self = s_active;
        self->calls.push_back({'a', size, 0});
        return self->place(size);
    }
    static void *realloc(void *ptr, size_t oldsize, size_t newsize)
    {
        ShiftingAllocator *self = s_active;
        self->calls.push_back({'r', oldsize, newsize});
        void *p = self->place(newsize);
        auto it = self->m_blocks.find(ptr);
        if (it == self->m_blocks.end() || it->second.size != oldsize) {
            self->m_mismatches++;
            return p;
        }
        memcpy(p, ptr, oldsize < newsize ? oldsize : newsize);
        memset(ptr, 0xCD, oldsize);
        ::free(it->second.raw);
        self->m_blocks.erase(it);
        return p;
    }
    static void free(void *ptr, size_t size)
    {
        ShiftingAllocator *self = s_active;
        self->calls.push_back({'f', size, 0});
        auto it = self->m_blocks.find(ptr);
        if (it == self->m_blocks.end() || it->second.size != size) {
            self->m_mismatches++;
            return;
        }
        memset(ptr, 0xCD, size);
        ::free(it->second.raw);
        self->m_blocks.erase(it);
    }

    void *place(size_t size)
    {
        void *raw = ::malloc(size + 16 + m_shift);
        uintptr_t p = ((uintptr_t)raw + 15) & ~(uintptr_t)15;
        void *block = (void *)(p + m_shift);
        blocks.push_back(block);
        m_blocks[block] = Block{raw, size};
        return block;
    }

    static ShiftingAllocator *s_active;
    size_t m_shift;
    std::map<void *, Block> m_blocks;
    size_t m_mismatches = 0;
};
ShiftingAllocator *ShiftingAllocator::s_active = NULL;

bool aligned16(const void *p) { return ((uintptr_t)p & 15) == 0; }

class ObStackShifts : public ::testing::TestWithParam<size_t> {};

// Three objects of 24 bytes land 32 apart from the first aligned address after the header.
TEST_P(ObStackShifts, ObjectsAreAlignedAndPacked)
{
    ShiftingAllocator host(GetParam());
    {
        dObStack stack;
        char *a = (char *)stack.alloc(24);
        char *b = (char *)stack.alloc(24);
        char *c = (char *)stack.alloc(24);
        ASSERT_EQ(host.allocations(), 1u);
        EXPECT_EQ(host.calls[0].a, 16384u);
        EXPECT_TRUE(aligned16(a));
        EXPECT_EQ(b - a, 32);
        EXPECT_EQ(c - b, 32);
        // the first object starts at the first multiple of 16 at least 16 bytes into the arena
        EXPECT_EQ((size_t)(a - (char *)host.blocks[0]), 16 + (16 - GetParam()) % 16);
        EXPECT_EQ(stack.rewind(), a);
        memset(a, 1, 24);
        memset(b, 2, 24);
        memset(c, 3, 24);
        EXPECT_EQ(a[23], 1);
        EXPECT_EQ(b[0], 2);
    }
    // the destructor released the arena with its own size (checked by the allocator)
    EXPECT_EQ(host.calls.back().kind, 'f');
    EXPECT_EQ(host.calls.back().a, 16384u);
}

// The largest object fills a fresh arena for every alignment of the arena itself.
TEST_P(ObStackShifts, LargestObjectFillsAnArena)
{
    ShiftingAllocator host(GetParam());
    dObStack stack;
    char *big = (char *)stack.alloc(dObStack::MAX_ALLOC_SIZE);
    ASSERT_EQ((int)dObStack::MAX_ALLOC_SIZE, 16353);
    EXPECT_TRUE(aligned16(big));
    memset(big, 7, dObStack::MAX_ALLOC_SIZE);
    EXPECT_EQ(host.allocations(), 1u);
    char *next = (char *)stack.alloc(1);
    EXPECT_EQ(host.allocations(), 2u) << "nothing is left in the first arena";
    EXPECT_TRUE(aligned16(next));
    EXPECT_EQ(big[dObStack::MAX_ALLOC_SIZE - 1], 7);
}

// Arenas aligned to 16, and arenas aligned only as far as the header's pointer needs (8, as some
// host allocators and the 32-bit Windows runtime give).
INSTANTIATE_TEST_SUITE_P(HostAlignment, ObStackShifts, ::testing::Values(0u, 8u));

// Objects of mixed sizes over several arenas: the walk meets each once, in allocation order, and
// skips the empty rest of an arena that was too small for the next object.
TEST(ObStack, WalkFollowsAllocationOrderAcrossArenas)
{
    ShiftingAllocator host(8);
    dObStack stack;
    EXPECT_EQ(stack.rewind(), nullptr) << "nothing allocated yet";
    EXPECT_EQ(stack.next(16), nullptr) << "no current arena";

    struct Obj {
        void *p;
        size_t size;
    };
    std::vector<Obj> objs;
    const size_t sizes[] = {40, 1000, 8, 3000, 17, 5000, 1, 16, 7000, 250};
    for (int i = 0; i < 60; i++) {
        const size_t size = sizes[i % 10];
        void *p = stack.alloc(size);
        ASSERT_TRUE(aligned16(p));
        memset(p, i, size);
        objs.push_back({p, size});
    }
    const size_t arenas = host.allocations();
    EXPECT_GE(arenas, 6u);

    size_t i = 0;
    for (void *p = stack.rewind(); p != NULL; p = stack.next(objs[i - 1].size)) {
        ASSERT_LT(i, objs.size());
        EXPECT_EQ(p, objs[i].p) << "object " << i;
        EXPECT_EQ(((unsigned char *)p)[objs[i].size - 1], (unsigned char)i);
        i++;
    }
    EXPECT_EQ(i, objs.size());

    // freeAll keeps the chain: the same sequence lands at the same addresses without the
    // allocator, and an emptied stack walks nothing.
    stack.freeAll();
    EXPECT_EQ(stack.rewind(), nullptr);
    const size_t calls = host.calls.size();
    for (size_t k = 0; k < objs.size(); k++) {
        EXPECT_EQ(stack.alloc(objs[k].size), objs[k].p) << "object " << k;
    }
    EXPECT_EQ(host.calls.size(), calls);

    // A shorter sequence after freeAll leaves the later arenas empty; the walk stops at them.
    stack.freeAll();
    void *first = stack.alloc(100);
    void *second = stack.alloc(200);
    EXPECT_EQ(stack.rewind(), first);
    EXPECT_EQ(stack.next(100), second);
    EXPECT_EQ(stack.next(200), nullptr);
    EXPECT_EQ(stack.next(200), nullptr);
}

TEST(ObStack, StackAndArenasBalanceThroughTheHooks)
{
    korvtest::CountingAllocator host;
    dObStack *stack = new dObStack;
    for (int i = 0; i < 100; i++) {
        stack->alloc(1000);
    }
    EXPECT_GT(host.liveBlocks(), 5u);
    delete stack;
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.sizeMismatches(), 0u);
}

void allocTooLarge()
{
    dObStack stack;
    stack.alloc(dObStack::MAX_ALLOC_SIZE + 1);
}

TEST(ObStack, OversizedObjectStops)
{
    EXPECT_KORV_DEBUG(allocTooLarge(), 0, "num_bytes too large");
}

// Exposes the capacity for the tests.
template <class T> struct Probe : dArray<T> {
    int capacity() const { return this->_anum; }
};

TEST(Array, CapacityDoublesAndNeverShrinks)
{
    ShiftingAllocator host(0);
    {
        Probe<int> a;
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(a.data(), nullptr);
        const int expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
        for (int i = 0; i < 9; i++) {
            a.push(i * 10);
            EXPECT_EQ(a.capacity(), expected[i]);
            EXPECT_EQ(a.size(), i + 1);
        }
        for (int i = 0; i < 9; i++) {
            EXPECT_EQ(a[i], i * 10);
        }
        // one allocation, then reallocations that name the old size
        ASSERT_EQ(host.calls.size(), 5u);
        EXPECT_EQ(host.calls[0].kind, 'a');
        EXPECT_EQ(host.calls[0].a, 4u);
        const size_t sizes[][2] = {{4, 8}, {8, 16}, {16, 32}, {32, 64}};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(host.calls[k + 1].kind, 'r');
            EXPECT_EQ(host.calls[k + 1].a, sizes[k][0]);
            EXPECT_EQ(host.calls[k + 1].b, sizes[k][1]);
        }

        a.setSize(0);
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(a.capacity(), 16);
        a.setSize(-1);
        EXPECT_EQ(a.size(), 0);
        a.setSize(16);
        EXPECT_EQ(host.calls.size(), 5u) << "within the capacity";
    }
    EXPECT_EQ(host.calls.back().kind, 'f');
    EXPECT_EQ(host.calls.back().a, 64u);

    Probe<double> d;
    d.setSize(5);
    EXPECT_EQ(d.capacity(), 8);
    EXPECT_EQ(host.calls.back().a, 64u);
    d.setSize(1);
    EXPECT_EQ(d.capacity(), 8);
}

// Pushing an element of the array itself when the push has to grow (and so move) the storage.
TEST(Array, PushingOwnElementSurvivesGrowth)
{
    ShiftingAllocator host(0);
    Probe<int> a;
    for (int i = 0; i < 4; i++) {
        a.push(100 + i);
    }
    ASSERT_EQ(a.size(), a.capacity());
    a.push(a[0]);
    a.push(a[2]);
    ASSERT_EQ(a.size(), 6);
    EXPECT_EQ(a[4], 100);
    EXPECT_EQ(a[5], 102);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a[i], 100 + i);
    }
}

TEST(Array, RemoveMovesTheTailForward)
{
    dArray<int> a;
    for (int i = 0; i < 6; i++) {
        a.push(i);
    }
    a.remove(2);
    a.remove(0);
    a.remove(a.size() - 1);
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(a[2], 4);
    a.remove(-1);
    a.remove(a.size());
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a[2], 4);
}

TEST(Array, ArraysBalanceThroughTheHooks)
{
    korvtest::CountingAllocator host;
    {
        dArray<double> *heap = new dArray<double>;
        dArray<void *> onStack;
        for (int i = 0; i < 1000; i++) {
            heap->push(i * 0.5);
            onStack.push(heap);
        }
        EXPECT_EQ((*heap)[999], 499.5);
        delete heap;
        onStack.setSize(0);
        EXPECT_EQ(host.liveBlocks(), 1u) << "the capacity stays after setSize(0)";
    }
    EXPECT_EQ(host.liveBlocks(), 0u);
    EXPECT_EQ(host.sizeMismatches(), 0u);
}

// A local array: its storage follows the record inside the same object.
struct LocalInts : dArray<int> {
    int storage[4];
    LocalInts() { constructLocalArray(4); }
};

TEST(Array, LocalArrayUsesItsOwnStorage)
{
    ShiftingAllocator host(0);
    {
        LocalInts a;
        ASSERT_EQ((void *)a.data(), (void *)a.storage);
        for (int i = 0; i < 4; i++) {
            a.push(i + 1);
        }
        EXPECT_EQ(a.storage[3], 4);
        a.remove(0);
        EXPECT_EQ(a[0], 2);
    }
    EXPECT_TRUE(host.calls.empty()) << "neither allocated nor freed";
}

void overfillLocal()
{
    LocalInts a;
    for (int i = 0; i < 5; i++) {
        a.push(i);
    }
}

TEST(Array, LocalArrayCannotGrow)
{
    EXPECT_KORV_DEBUG(overfillLocal(), 0, "setSize() out of space in LOCAL array");
}

} // namespace
