// The process-wide random sequence, recomputed by hand from its recurrence.
#include <stdint.h>
#include <algorithm>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <ek/atomic.h>

namespace {

uint32_t next(uint32_t s) { return s * 1664525u + 1013904223u; }

// The multiplicative inverse of the multiplier modulo 2³², so a test can pick the state that
// precedes a wanted one.
uint32_t previous(uint32_t s)
{
    uint32_t inv = 1664525u; // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 5; ++i) {
        inv *= 2u - 1664525u * inv;
    }
    return (s - 1013904223u) * inv;
}

int popcount(uint32_t x)
{
    int c = 0;
    for (; x; x &= x - 1) {
        ++c;
    }
    return c;
}

// Every test sets the seed it needs and puts the old one back.
struct Random : ::testing::Test {
    unsigned long saved = 0;
    void SetUp() override { saved = dRandGetSeed(); }
    void TearDown() override { dRandSetSeed(saved); }
};

} // namespace

TEST_F(Random, SequenceFollowsTheRecurrence)
{
    dRandSetSeed(0);
    EXPECT_EQ(dRand(), 0x3c6ef35fUL);
    EXPECT_EQ(dRand(), 0x47502932UL);
    EXPECT_EQ(dRandGetSeed(), 0x47502932UL);

    for (uint32_t seed : {1u, 0x12345678u, 0xfffffffeu, 0x80000000u}) {
        dRandSetSeed(seed);
        uint32_t s = seed;
        for (int i = 0; i < 100; ++i) {
            s = next(s);
            ASSERT_EQ(dRand(), (unsigned long)s);
        }
        EXPECT_EQ(dRandGetSeed(), (unsigned long)s);
    }
}

TEST_F(Random, SeedKeepsTheLow32Bits)
{
    // Where unsigned long has 64 bits the high half is dropped; where it has 32 the conversion
    // already did that, and the seed must still round-trip.
    dRandSetSeed((unsigned long)0xa5a5a5a500000005ULL);
    EXPECT_EQ(dRandGetSeed(), 5UL);
    EXPECT_EQ(dRand(), (unsigned long)next(5));

    dRandSetSeed((unsigned long)~0ULL);
    EXPECT_EQ(dRandGetSeed(), 0xffffffffUL);
    EXPECT_EQ(dRand(), (unsigned long)next(0xffffffffu));
}

TEST_F(Random, SelfTestPassesAndKeepsTheState)
{
    dRandSetSeed(0xdeadbeef);
    EXPECT_EQ(dTestRand(), 1);
    EXPECT_EQ(dRandGetSeed(), 0xdeadbeefUL);
    EXPECT_EQ(dRand(), (unsigned long)next(0xdeadbeefu));
}

TEST_F(Random, BoundedIntegersFoldTheState)
{
    // The folding rule, written out independently per range.
    auto expected = [](uint32_t r, uint32_t n) -> uint32_t {
        if (n <= 2) {
            return (n >> 1) & (uint32_t)(popcount(r) & 1);
        }
        if (n <= 4) {
            // Each of the two low bits is the parity of every other bit of r.
            const uint32_t b0 = popcount(r & 0x55555555u) & 1, b1 = popcount(r & 0xaaaaaaaau) & 1;
            return ((b0 | b1 << 1) * n) >> 2;
        }
        uint32_t width, f = 0;
        if (n <= 16) {
            width = 4;
        } else if (n <= 256) {
            width = 8;
        } else if (n <= 65536) {
            width = 16;
        } else {
            return (uint32_t)(((uint64_t)r * n) >> 32);
        }
        // XOR of all width-bit digits of r.
        for (uint32_t x = r; x; x >>= width) {
            f ^= x & ((1u << width) - 1);
        }
        return (f * n) >> width;
    };
    const int ns[] = {1, 2, 3, 4, 5, 7, 16, 17, 100, 255, 256, 257, 1000, 65535, 65536, 65537, 1000000, 2147483647};
    for (int n : ns) {
        SCOPED_TRACE(n);
        uint32_t s = 0x2468aceu + (uint32_t)n;
        dRandSetSeed(s);
        for (int i = 0; i < 200; ++i) {
            s = next(s);
            const int got = dRandInt(n);
            ASSERT_EQ((uint32_t)got, expected(s, (uint32_t)n));
            ASSERT_GE(got, 0);
            ASSERT_LT(got, n);
        }
    }
    // dRandInt(256) is the low byte of r ^ r>>8 ^ r>>16 ^ r>>24.
    uint32_t s = 99;
    dRandSetSeed(s);
    for (int i = 0; i < 50; ++i) {
        s = next(s);
        EXPECT_EQ(dRandInt(256), (int)((s ^ (s >> 8) ^ (s >> 16) ^ (s >> 24)) & 255u));
    }
}

TEST_F(Random, RealsCoverBothEnds)
{
    dRandSetSeed(0);
    EXPECT_EQ(dRandReal(), (float)(0x3c6ef35fu / 4294967295.0));
    dRandSetSeed(previous(0xffffffffu));
    EXPECT_EQ(dRandReal(), 1.0f);
    dRandSetSeed(previous(0));
    EXPECT_EQ(dRandReal(), 0.0f);
}

// Threads drawing at once take distinct steps: together they consume exactly the first
// T·N states of the sequence.
TEST_F(Random, ConcurrentDrawsTakeDistinctSteps)
{
    ASSERT_TRUE(korvek::InitializeAtomicAPI());
    const int T = 4, N = 20000;
    const uint32_t seed = 0x1234u;
    dRandSetSeed(seed);
    std::vector<std::vector<uint32_t>> drawn(T);
    std::vector<std::thread> threads;
    for (int t = 0; t < T; ++t) {
        threads.emplace_back([&drawn, t]() {
            drawn[t].reserve(N);
            for (int i = 0; i < N; ++i) {
                drawn[t].push_back((uint32_t)dRand());
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    korvek::FinalizeAtomicAPI();

    std::vector<uint32_t> all, want;
    for (const std::vector<uint32_t> &d : drawn) {
        all.insert(all.end(), d.begin(), d.end());
    }
    uint32_t s = seed;
    for (int i = 0; i < T * N; ++i) {
        want.push_back(s = next(s));
    }
    EXPECT_EQ(dRandGetSeed(), (unsigned long)s);
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_TRUE(all == want);
}
