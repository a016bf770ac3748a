// The growable array of 32-bit entries: growth, search and removal, its statistics, moving its
// bytes, and refused allocations.

#include "PELZOR/Qir/QirContainer.h"

#include "support/global_new.h"

#include <gtest/gtest.h>

#include <string.h>

#include <new>
#include <type_traits>
#include <vector>

using QirCore::Container;

namespace {

// Copies the entries through the raw pointer and count, so a comparison sees exactly the stored
// order. A container with a null pointer and count 0 gives an empty vector.
std::vector<udword> entries(const Container &c)
{
    return std::vector<udword>(c.GetEntries(), c.GetEntries() + c.GetNbEntries());
}

// Adds one value at a time, so capacity follows the normal growth steps: three values put into a
// container without a block leave capacity 4, not 3.
Container &fill(Container &c, std::initializer_list<udword> values)
{
    for (udword v : values) c.Add(v);
    return c;
}

} // namespace

TEST(PelzorContainer, GrowsGeometricallyFromTwo)
{
    Container c;
    EXPECT_EQ(c.GetCapacity(), 0u);
    EXPECT_EQ(c.GetEntries(), nullptr);
    std::vector<udword> capacities;
    for (udword i = 0; i < 17; i++) {
        c.Add(i * 3u);
        capacities.push_back(c.GetCapacity());
    }
    // Capacity changes only when an Add finds the block full: the 1st takes it from 0 to 2, the
    // 3rd to 4, the 5th to 8, the 9th to 16 and the 17th to 32.
    EXPECT_EQ(capacities, (std::vector<udword>{2, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32}));
    for (udword i = 0; i < 17; i++) EXPECT_EQ(c.GetEntry(i), i * 3u);
    c.Add(1.5f);
    // A float is stored as its bit pattern, not converted to an integer: 1.5f is 0x3FC00000, where
    // a conversion would give 1.
    EXPECT_EQ(c[17], 0x3FC00000u);

    // A factor of 1 or less still grows by what is needed.
    Container slow(1, 0.5f);
    // Half of capacity 1 or 2 would never fit the next entry, so each growth falls back to the
    // exact need: 1, then 2, then 3.
    slow.Add(1u).Add(2u).Add(3u);
    EXPECT_EQ(entries(slow), (std::vector<udword>{1, 2, 3}));
    EXPECT_EQ(slow.GetCapacity(), 3u);

    // Appending an array grows once to what it needs.
    const udword more[5] = {9, 8, 7, 6, 5};
    Container a;
    a.Add(1u).Add(more, 5);
    EXPECT_EQ(entries(a), (std::vector<udword>{1, 9, 8, 7, 6, 5}));
    // Doubling the capacity of 2 gives 4, too few for 1 + 5 entries, so the block becomes exactly
    // 6.
    EXPECT_EQ(a.GetCapacity(), 6u);
    a.Add(more, 0);
    EXPECT_EQ(a.GetNbEntries(), 6u);
}

TEST(PelzorContainer, SizeResetEmptyRefitAndStatistics)
{
    const udword record = udword(sizeof(Container));
    // The counters are shared by all containers, so the checks compare against these starting
    // values instead of assuming zero.
    const udword live = Container::GetNbContainers();
    const udword bytes = Container::GetTotalBytes();
    {
        Container zero(0, 2.0f);
        EXPECT_EQ(zero.GetEntries(), nullptr);
        EXPECT_EQ(zero.GetNbEntries(), 0u);
        EXPECT_FALSE(zero.SetSize(0));

        Container c(10, 2.0f);
        EXPECT_EQ(Container::GetNbContainers(), live + 2);
        EXPECT_EQ(c.GetCapacity(), 10u);
        EXPECT_EQ(c.GetUsedRam(), record + 40);
        // Both records count, but only the second container owns a block: 10 entries of 4 bytes
        // make the 40.
        EXPECT_EQ(Container::GetTotalBytes(), bytes + 2 * record + 40);
        fill(c, {1, 2, 3});
        c.Reset();
        EXPECT_EQ(c.GetNbEntries(), 0u);
        // Reset drops the entries but keeps the block, so the memory in use is unchanged.
        EXPECT_EQ(c.GetUsedRam(), record + 40);
        // With no entries left, Refit returns false yet still releases the block, as the capacity
        // of 0 shows.
        EXPECT_FALSE(c.Refit());
        EXPECT_EQ(c.GetCapacity(), 0u);
        fill(c, {4, 5, 6});
        // Refilling grew the capacity to 4; Refit cuts it to the 3 entries, which gives the 12
        // bytes checked below.
        EXPECT_TRUE(c.Refit());
        EXPECT_EQ(c.GetCapacity(), 3u);
        EXPECT_EQ(entries(c), (std::vector<udword>{4, 5, 6}));
        EXPECT_EQ(Container::GetTotalBytes(), bytes + 2 * record + 12);
        c.Empty();
        EXPECT_EQ(c.GetUsedRam(), record);
        EXPECT_EQ(c.GetEntries(), nullptr);
    }
    EXPECT_EQ(Container::GetNbContainers(), live);
    EXPECT_EQ(Container::GetTotalBytes(), bytes);
}

TEST(PelzorContainer, SearchAndRemoval)
{
    Container c;
    fill(c, {5, 7, 5, 9});
    // Starts at a value that is no valid index here, so the 0 expected next must have been written
    // by the search. A miss then leaves it alone.
    udword where = 99;
    EXPECT_TRUE(c.Contains(5, &where));
    EXPECT_EQ(where, 0u);
    EXPECT_FALSE(c.Contains(6, &where));
    EXPECT_EQ(where, 0u);

    EXPECT_TRUE(c.Delete(5));
    // Delete removes only the first match and fills the gap with the last entry: {5, 7, 5, 9}
    // becomes {9, 7, 5}.
    EXPECT_EQ(entries(c), (std::vector<udword>{9, 7, 5}));
    EXPECT_FALSE(c.Delete(42));
    EXPECT_TRUE(c.DeleteKeepingOrder(9));
    EXPECT_EQ(entries(c), (std::vector<udword>{7, 5}));
    EXPECT_TRUE(c.DeleteKeepingOrder(5));
    EXPECT_EQ(entries(c), (std::vector<udword>{7}));

    Container f;
    fill(f, {1, 2, 3});
    // The start value is replaced by its neighbour in {1, 2, 3}. Past an end, wrapping goes round
    // and clamping stays put; a value not in the list, such as 8, is left unchanged.
    struct Case {
        udword start;
        bool next;
        QirCore::FindMode mode;
        udword expected;
    } cases[] = {{3, true, QirCore::FIND_WRAP, 1},  {3, true, QirCore::FIND_CLAMP, 3},
                 {1, false, QirCore::FIND_WRAP, 3}, {1, false, QirCore::FIND_CLAMP, 1},
                 {2, true, QirCore::FIND_CLAMP, 3}, {2, false, QirCore::FIND_WRAP, 1},
                 {8, true, QirCore::FIND_WRAP, 8}};
    for (const Case &k : cases) {
        udword e = k.start;
        if (k.next) f.FindNext(e, k.mode);
        else f.FindPrev(e, k.mode);
        EXPECT_EQ(e, k.expected) << k.start << " " << k.next << " " << k.mode;
    }
}

// Mesh caches keep containers inside an array that relocates by copying bytes: the moved record
// keeps working and frees its block once. Copies through the language are refused.
TEST(PelzorContainer, StaysValidWhenMovedByteForByteAndRefusesCopies)
{
    static_assert(!std::is_copy_constructible<Container>::value, "copying a container must be refused");
    static_assert(!std::is_copy_assignable<Container>::value, "copying a container must be refused");

    const long before = korvtest::GlobalNew::liveBlocks();
    alignas(Container) unsigned char first[sizeof(Container)];
    alignas(Container) unsigned char second[sizeof(Container)];
    Container *c = new (first) Container;
    fill(*c, {1, 2, 3});
    memcpy(second, first, sizeof(Container));
    // Overwriting the old bytes exposes any pointer back into the first record. That record must
    // not be destroyed afterwards, since the block now belongs to the second.
    memset(first, 0xCD, sizeof(Container));
    Container *moved = reinterpret_cast<Container *>(second);
    EXPECT_EQ(entries(*moved), (std::vector<udword>{1, 2, 3}));
    // Capacity was 4, so these adds make the moved record replace its block several times.
    for (udword i = 0; i < 20; i++) moved->Add(i);
    EXPECT_EQ(moved->GetNbEntries(), 23u);
    EXPECT_TRUE(moved->Delete(2));
    // Placement new gets no automatic destructor call, so the block is released by hand, once,
    // before the live count is compared.
    moved->~Container();
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), before);
}

// A refused allocation leaves the container as it was: same count, capacity, entries and
// statistics; an Add that cannot grow drops its entry.
TEST(PelzorContainer, RefusedGrowthKeepsEverything)
{
    Container c;
    // Two entries fill the capacity of 2, so any further entry needs an allocation.
    fill(c, {4, 5});
    const udword bytes = Container::GetTotalBytes();
    {
        korvtest::ScopedNewFailure failing;
        EXPECT_FALSE(c.Resize(1));
        c.Add(6u);
        const udword more[3] = {7, 8, 9};
        c.Add(more, 3);
    }
    // Checked only after the failing scope has closed, because building these vectors allocates
    // too.
    EXPECT_EQ(entries(c), (std::vector<udword>{4, 5}));
    EXPECT_EQ(c.GetCapacity(), 2u);
    EXPECT_EQ(Container::GetTotalBytes(), bytes);
    // Asking for more than 32 bits can count is refused the same way.
    EXPECT_FALSE(c.Resize(0xFFFFFFFFu));
    EXPECT_EQ(c.GetCapacity(), 2u);
    // The same value that was dropped above is now stored, so the refusals left the container able
    // to grow.
    c.Add(6u);
    EXPECT_EQ(entries(c), (std::vector<udword>{4, 5, 6}));
}
