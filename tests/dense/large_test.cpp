// The blocked factorisations on matrices wider than their stack buffer: the block rows then live
// in one heap block from the memory hooks, released before the call returns, and the results stay
// bit for bit those of the plain loops; when the hooks refuse, the rows beyond the stack buffer go
// the unblocked way with the same results.
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "dense_helpers.h"
#include "support/memory.h"

using namespace densetest;

namespace {

// Twice the stack buffer's 512 columns and more, with a tail of five rows that fills no block.
const int kLarge = 1037;

struct Factorised {
    Padded A;
    std::vector<float> d;
};

// Factorises a copy of A with the library (LDLᵀ when d is wanted, else Cholesky) under a counting
// allocator that refuses from the start when asked, and checks that no scratch outlives the call.
Factorised factorise(const Padded &A, bool ldlt, bool refuse, int *result)
{
    Factorised f{A, std::vector<float>((size_t)A.n)};
    korvtest::CountingAllocator memory;
    if (refuse) {
        memory.failAfter(0);
    }
    if (ldlt) {
        dFactorLDLT(f.A.data(), f.d.data(), A.n, A.skip);
        *result = 1;
    } else {
        *result = dFactorCholesky(f.A.data(), A.n);
    }
    EXPECT_EQ(memory.allocations(), refuse ? 0u : 1u);
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
    return f;
}

} // namespace

TEST(DenseLarge, FactorisationsBeyondTheStackBufferKeepThePrescribedOrder)
{
    const Padded A = makeSPD(kLarge, 911u);

    Padded G = A;
    std::vector<float> e((size_t)kLarge);
    plainFactorLDLT(G.data(), e.data(), kLarge, G.skip);
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "LDLT, heap refused" : "LDLT");
        int result = 0;
        const Factorised f = factorise(A, true, refuse, &result);
        ASSERT_EQ(memcmp(f.A.data(), G.data(), G.v.size() * sizeof(float)), 0);
        ASSERT_EQ(memcmp(f.d.data(), e.data(), e.size() * sizeof(float)), 0);
    }

    // Cholesky, once definite and failing at rows the heap buffer serves (the fifth and the first
    // row of a block): the rows before it hold their factor, that row its off-diagonal part, the
    // rest stays as it was.
    for (int failRow : {-1, 892, 896}) {
        Padded B = A;
        if (failRow >= 0) {
            B(failRow, failRow) = -1.0f;
        }
        Padded H = B;
        const int expected = plainFactorCholesky(H.data(), kLarge);
        ASSERT_EQ(expected, failRow < 0 ? 1 : 0);
        for (bool wide : kernelWidths()) {
            const WithKernels kernels(wide);
            for (bool refuse : {false, true}) {
                SCOPED_TRACE(testing::Message() << "Cholesky, failing row " << failRow << (refuse ? ", heap refused" : "")
                                                << ", " << kernelName(wide));
                int result = -1;
                const Factorised f = factorise(B, false, refuse, &result);
                EXPECT_EQ(result, expected);
                ASSERT_EQ(memcmp(f.A.data(), H.data(), H.v.size() * sizeof(float)), 0);
            }
        }
    }
}
