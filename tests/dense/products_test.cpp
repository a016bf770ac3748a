// Dot product, general products with and without transposition, and the fill helpers.
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "dense_helpers.h"
#include "support/reports.h"

using namespace densetest;

namespace {

// Small integers keep every product and sum exact, so the expected values are exact too.
Padded integerMatrix(int rows, int cols, int salt)
{
    // Each element lies in −5..5: for i = 1, j = 2, salt = 1 it is 14 % 11 − 5 = −2.
    Padded M(rows, cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            M(i, j) = (float)(((i * 7 + j * 3 + salt) % 11) - 5);
        }
    }
    return M;
}

} // namespace

TEST(Products, DotAddsLeftToRight)
{
    // Neighbouring floats near 1e8 are 8 apart, so 1e8 + 1 rounds back to 1e8. The exact sum is 3,
    // and adding in pairs first would give 1, so 2 holds only for strict left-to-right single
    // precision.
    const float a[5] = {1e8f, 1, -1e8f, 1, 1};
    const float b[5] = {1, 1, 1, 1, 1};
    // ((((1e8 + 1) − 1e8) + 1) + 1): the first 1 is lost against 1e8.
    EXPECT_EQ(dDot(a, b, 5), 2.0f);
    // A zero or negative count is an empty sum, not an error.
    EXPECT_EQ(dDot(a, b, 0), 0.0f);
    EXPECT_EQ(dDot(a, b, -3), 0.0f);
    EXPECT_EQ(dDot(a + 1, b, 1), 1.0f);
}

TEST(Products, AllThreeFormsAgainstExactSums)
{
    struct Dims {
        int p, q, r;
    } dims[] = {{1, 1, 1}, {2, 3, 4}, {3, 3, 3}, {5, 2, 7}, {4, 9, 1}, {9, 5, 6}};
    for (const Dims &dm : dims) {
        SCOPED_TRACE(testing::Message() << dm.p << "x" << dm.q << "x" << dm.r);
        const int p = dm.p, q = dm.q, r = dm.r;
        // The transposed operand is stored with its dimensions swapped: B1 is q×p for dMultiply1
        // and C2 is r×q for dMultiply2, so all three results are p×r.
        const Padded B0 = integerMatrix(p, q, 1), C0 = integerMatrix(q, r, 2);
        const Padded B1 = integerMatrix(q, p, 3), C2 = integerMatrix(r, q, 4);
        Padded A0(p, r), A1(p, r), A2(p, r);
        dMultiply0(A0.data(), B0.data(), C0.data(), p, q, r);
        dMultiply1(A1.data(), B1.data(), C0.data(), p, q, r);
        dMultiply2(A2.data(), B0.data(), C2.data(), p, q, r);
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < r; ++j) {
                float s0 = 0, s1 = 0, s2 = 0;
                // k runs over the shared dimension q. Comparing with EXPECT_EQ is valid because
                // integer sums this small do not depend on the order of addition.
                for (int k = 0; k < q; ++k) {
                    s0 += B0(i, k) * C0(k, j);
                    s1 += B1(k, i) * C0(k, j);
                    s2 += B0(i, k) * C2(j, k);
                }
                EXPECT_EQ(A0(i, j), s0);
                EXPECT_EQ(A1(i, j), s1);
                EXPECT_EQ(A2(i, j), s2);
            }
        }
        // Only the first r elements of each row are written.
        EXPECT_TRUE(A0.paddingIntact());
        EXPECT_TRUE(A1.paddingIntact());
        EXPECT_TRUE(A2.paddingIntact());
    }
}

TEST(Products, FillHelpers)
{
    float a[6] = {1, 1, 1, 1, 1, 1};
    dSetZero(a, 4);
    EXPECT_EQ(a[3], 0.0f);
    // The element just past the count keeps its old value, which catches a fill that runs one too
    // far.
    EXPECT_EQ(a[4], 1.0f);
    dSetValue(a, 5, -2.5f);
    EXPECT_EQ(a[4], -2.5f);
    EXPECT_EQ(a[5], 1.0f);
    // Counts of zero and below write nothing, so a[0] still holds −2.5 afterwards.
    dSetZero(a, 0);
    dSetValue(a, -1, 3.0f);
    EXPECT_EQ(a[0], -2.5f);

    int ints[3] = {0, 0, 9};
    _dSetValue(ints, 2, 7);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(ints[1], 7);
    EXPECT_EQ(ints[2], 9);
}

TEST(ProductsDeathTest, BadArgumentsNameTheTwin)
{
    float A[16], B[16] = {0}, C[16] = {0};
    // Each call breaks one argument: a zero row count, a null operand, then a negative column
    // count. The expected text carries the underscored name although the call does not.
    EXPECT_KORV_DEBUG(dMultiply0(A, B, C, 0, 2, 2), 2, "Bad argument(s) in _dMultiply0()");
    EXPECT_KORV_DEBUG(dMultiply1(A, NULL, C, 2, 2, 2), 2, "Bad argument(s) in _dMultiply1()");
    EXPECT_KORV_DEBUG(dMultiply2(A, B, C, 2, 2, -1), 2, "Bad argument(s) in _dMultiply2()");
}
