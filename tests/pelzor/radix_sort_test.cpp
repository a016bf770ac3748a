// The radix sorter against std::stable_sort, with the special orders of signed and float keys,
// temporal coherence and its buffer bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "PELZOR/Qir/QirRevisitedRadix.h"
#include "support/global_new.h"

using QirCore::RadixSort;
using QirCore::RADIX_SIGNED;
using QirCore::RADIX_UNSIGNED;

namespace {

std::vector<udword> Ranks(const RadixSort &s, size_t n)
{
    return std::vector<udword>(s.GetRanks(), s.GetRanks() + n);
}

template <typename Key, typename Less>
std::vector<udword> StableOrder(const std::vector<Key> &keys, Less less)
{
    std::vector<udword> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](udword a, udword b) { return less(keys[a], keys[b]); });
    return order;
}

udword Bits(float f)
{
    udword u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float FromBits(udword u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The order of the sort's result: ascending value, -0 before +0, NaNs by their patterns.
udword OrderKey(float f)
{
    udword b = Bits(f);
    return (b & 0x80000000) ? ~b : (b | 0x80000000);
}

bool IsPermutation(std::vector<udword> r)
{
    std::sort(r.begin(), r.end());
    for (size_t i = 0; i < r.size(); i++)
        if (r[i] != i)
            return false;
    return true;
}

} // namespace

TEST(RadixSort, InvalidArgumentsChangeNothing)
{
    RadixSort s;
    udword keys[3] = {3, 2, 1};
    s.Sort(static_cast<const udword *>(0), 3, RADIX_UNSIGNED);
    s.Sort(keys, 0, RADIX_UNSIGNED);
    s.Sort(keys, 0x80000000u, RADIX_UNSIGNED);
    s.Sort(static_cast<const float *>(0), 3);
    EXPECT_EQ(s.GetNbTotalCalls(), 0u);
    EXPECT_EQ(s.GetRanks(), nullptr);
    EXPECT_EQ(s.GetUsedRam(), sizeof(RadixSort));
}

TEST(RadixSort, SmallCases)
{
    struct IntCase {
        std::vector<udword> keys;
        QirCore::RadixHint hint;
        std::vector<udword> ranks;
    };
    const IntCase ints[] = {
        {{3, 2, 1}, RADIX_UNSIGNED, {2, 1, 0}},
        {{udword(-1), 5, udword(-7)}, RADIX_SIGNED, {2, 0, 1}},
        {{udword(-1), 5, udword(-7)}, RADIX_UNSIGNED, {1, 2, 0}},
    };
    for (const IntCase &c : ints) {
        RadixSort s;
        s.Sort(c.keys.data(), udword(c.keys.size()), c.hint);
        EXPECT_EQ(Ranks(s, c.keys.size()), c.ranks);
    }
    struct FloatCase {
        std::vector<float> keys;
        std::vector<udword> ranks;
    };
    const FloatCase floats[] = {
        {{1.0f, -2.0f, 0.5f, -0.5f}, {1, 3, 2, 0}},
        {{-1.0f, -1.5f}, {1, 0}},         // one top byte: skipped pass, order reversed
        {{1.0f, +0.0f, -0.0f}, {2, 1, 0}}, // -0 before +0 once the passes run
        {{+0.0f, -0.0f}, {0, 1}},         // equal as floats: already sorted
    };
    for (const FloatCase &c : floats) {
        RadixSort s;
        s.Sort(c.keys.data(), udword(c.keys.size()));
        EXPECT_EQ(Ranks(s, c.keys.size()), c.ranks);
    }
}

TEST(RadixSort, SortedInputIsOneHitAndKeepsIdentityRanks)
{
    RadixSort s;
    const udword keys[3] = {1, 2, 3};
    s.Sort(keys, 3, RADIX_UNSIGNED);
    EXPECT_EQ(Ranks(s, 3), (std::vector<udword>{0, 1, 2}));
    EXPECT_EQ(s.GetNbHits(), 1u);
    s.Sort(keys, 3, RADIX_UNSIGNED);
    EXPECT_EQ(s.GetNbHits(), 2u);
    EXPECT_EQ(s.GetNbTotalCalls(), 2u);
    // Ranks from a previous real sort are the starting order of the next call.
    const udword reversed[3] = {9, 8, 7};
    s.Sort(reversed, 3, RADIX_UNSIGNED);
    EXPECT_EQ(Ranks(s, 3), (std::vector<udword>{2, 1, 0}));
    s.Sort(reversed, 3, RADIX_UNSIGNED);
    EXPECT_EQ(s.GetNbHits(), 3u);
    EXPECT_EQ(Ranks(s, 3), (std::vector<udword>{2, 1, 0}));
}

TEST(RadixSort, BuffersFollowTheCurrentSize)
{
    RadixSort s;
    std::vector<udword> keys(10);
    for (udword i = 0; i < 10; i++)
        keys[i] = 10 - i;
    s.Sort(keys.data(), 10, RADIX_UNSIGNED);
    s.Sort(keys.data(), 4, RADIX_UNSIGNED);
    EXPECT_EQ(s.GetUsedRam(), sizeof(RadixSort) + 32);
    EXPECT_EQ(Ranks(s, 4), (std::vector<udword>{3, 2, 1, 0}));
    s.Sort(keys.data(), 10, RADIX_UNSIGNED);
    EXPECT_EQ(s.GetUsedRam(), sizeof(RadixSort) + 80);
    EXPECT_EQ(Ranks(s, 10), StableOrder(keys, std::less<udword>()));
}

// Integer keys in several distributions, each sorted from a fresh sorter and again from the
// ranks of a different earlier call: equal keys keep their starting order, so the result is
// std::stable_sort's from that starting order.
TEST(RadixSort, IntegerKeysMatchStableSort)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; trial++) {
        const udword n = 1 + rng() % 3000;
        std::vector<udword> keys(n);
        const int kind = trial % 4;
        for (udword i = 0; i < n; i++) {
            switch (kind) {
            case 0: keys[i] = rng(); break;
            case 1: keys[i] = rng() % 17; break; // many equal keys, upper bytes shared
            case 2: keys[i] = i * 3; break;      // already sorted
            default: keys[i] = udword(int(rng() % 2001) - 1000) << (rng() % 2 ? 0 : 20); break;
            }
        }
        for (QirCore::RadixHint hint : {RADIX_UNSIGNED, RADIX_SIGNED}) {
            RadixSort s;
            s.Sort(keys.data(), n, hint);
            std::vector<udword> got = Ranks(s, n);
            std::vector<udword> want = hint == RADIX_SIGNED
                                           ? StableOrder(keys, [](udword a, udword b) { return int32_t(a) < int32_t(b); })
                                           : StableOrder(keys, std::less<udword>());
            ASSERT_EQ(got, want) << "trial " << trial << " hint " << hint;

            // Temporal coherence: shuffle the keys' values, sort again from the old ranks. The
            // starting order is the old ranks, so equal keys keep that order.
            std::vector<udword> start = got;
            std::vector<udword> moved = keys;
            std::shuffle(moved.begin(), moved.end(), rng);
            s.Sort(moved.data(), n, hint);
            std::vector<udword> again = Ranks(s, n);
            std::vector<udword> expect = start;
            if (hint == RADIX_SIGNED)
                std::stable_sort(expect.begin(), expect.end(),
                                 [&](udword a, udword b) { return int32_t(moved[a]) < int32_t(moved[b]); });
            else
                std::stable_sort(expect.begin(), expect.end(), [&](udword a, udword b) { return moved[a] < moved[b]; });
            ASSERT_EQ(again, expect) << "trial " << trial << " hint " << hint;
        }
    }
}

// Float keys: ascending by value, a permutation, and equal keys in their starting order except
// equal negative keys, which come out in reverse starting order whenever the last pass runs.
TEST(RadixSort, FloatKeysAscendWithTheSpecifiedOrderOfEqualKeys)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-100, 100);
    for (int trial = 0; trial < 60; trial++) {
        const udword n = 2 + rng() % 2000;
        std::vector<float> keys(n);
        for (udword i = 0; i < n; i++)
            keys[i] = trial % 3 == 0 ? float(int(rng() % 9) - 4) : (trial % 3 == 1 ? u(rng) : -std::fabs(u(rng)));
        RadixSort s;
        s.Sort(keys.data(), n);
        std::vector<udword> r = Ranks(s, n);
        ASSERT_TRUE(IsPermutation(r));
        if (s.GetNbHits() == 1)
            continue; // handed back in input order, which was ascending
        for (udword i = 1; i < n; i++) {
            const float a = keys[r[i - 1]], b = keys[r[i]];
            ASSERT_LE(OrderKey(a), OrderKey(b)) << "trial " << trial << " at " << i;
            if (Bits(a) == Bits(b)) {
                if (a < 0)
                    ASSERT_GT(r[i - 1], r[i]) << "equal negative keys keep reversed input order";
                else
                    ASSERT_LT(r[i - 1], r[i]) << "equal non-negative keys keep input order";
            }
        }
    }
}

// NaNs take one place whichever path a call takes: the already-sorted test judges them by the
// order the passes give, so an input it accepts is in that order too.
TEST(RadixSort, NaNsAreOrderedConsistently)
{
    const float qnan = std::numeric_limits<float>::quiet_NaN();
    const float negnan = FromBits(Bits(qnan) | 0x80000000);
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(3);
    const float pool[] = {qnan, negnan, -inf, inf, -1.0f, 2.0f, 0.0f, 5.5f, -3.25f};
    for (int trial = 0; trial < 400; trial++) {
        const udword n = 1 + rng() % 7;
        std::vector<float> keys(n);
        for (float &k : keys)
            k = pool[rng() % 9];
        RadixSort s;
        s.Sort(keys.data(), n);
        std::vector<udword> r = Ranks(s, n);
        ASSERT_TRUE(IsPermutation(r));
        for (udword i = 1; i < n; i++) {
            const float a = keys[r[i - 1]], b = keys[r[i]];
            if (!(a == b)) { // +0/-0 compare equal and may stay in input order
                ASSERT_LE(OrderKey(a), OrderKey(b)) << "trial " << trial;
            }
        }
        // Sorting the sorted keys again finds them sorted.
        std::vector<float> inOrder(n);
        for (udword i = 0; i < n; i++)
            inOrder[i] = keys[r[i]];
        RadixSort t;
        t.Sort(inOrder.data(), n);
        EXPECT_EQ(t.GetNbHits(), 1u) << "trial " << trial;
    }
}

// A refused buffer leaves a sorter that describes no keys and frees nothing twice, whichever of
// the two allocations fails; the next call with memory sorts normally.
TEST(RadixSort, RefusedBuffersLeaveAnEmptySorter)
{
    std::vector<udword> keys(20);
    for (udword i = 0; i < 20; i++)
        keys[i] = 20 - i;
    for (long allowed : {0L, 1L}) {
        const long live = korvtest::GlobalNew::liveBlocks();
        {
            RadixSort s;
            s.Sort(keys.data(), 10, RADIX_UNSIGNED);
            {
                korvtest::ScopedNewFailure refuse(allowed);
                s.Sort(keys.data(), 20, RADIX_UNSIGNED);
            }
            EXPECT_EQ(s.GetRanks(), nullptr);
            EXPECT_EQ(s.GetUsedRam(), sizeof(RadixSort));
            s.Sort(keys.data(), 20, RADIX_UNSIGNED);
            EXPECT_EQ(Ranks(s, 20), StableOrder(keys, std::less<udword>()));
        }
        EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), live);
    }
}
