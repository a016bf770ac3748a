// Printing, filling and comparing padded matrices, and the test programs' dMatrix.
#include <stdio.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "mat.h"
#include "dense_helpers.h"
#include "support/memory.h"
#include "support/reports.h"

using namespace densetest;

namespace {

// What the stream received.
std::string printed(void (*print)(FILE *, void *), void *arg)
{
    // tmpfile opens in binary update mode, so newlines come back as they were written.
    FILE *f = tmpfile();
    if (f == NULL) {
        ADD_FAILURE() << "no temporary file";
        return std::string();
    }
    print(f, arg);
    std::string out;
    // A stream must be repositioned between writing and reading; this also moves back to the first
    // byte.
    rewind(f);
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = fgetc(f)) != EOF;) {
        out += (char)c;
    }
    fclose(f);
    return out;
}

// The element values the library must draw from a seed: the recurrence by hand, each state as a
// fraction of 2³² − 1, then (r + r − 1)·range in single precision.
std::vector<float> expectedDraws(uint32_t seed, int count, float range)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        // The state advances before it is used, wrapping modulo 2³². From seed 0 the first state
        // is 1013904223, r is about 0.236, and with range 1 the draw is about −0.528.
        seed = seed * 1664525u + 1013904223u;
        const float r = (float)((double)seed / 4294967295.0);
        out.push_back((r + r - 1.0f) * range);
    }
    return out;
}

// Restores the library's seed on scope exit, even when an ASSERT returns early. Construct it
// before calling dRandSetSeed, or it saves the test's own seed.
struct SeedGuard {
    unsigned long saved = dRandGetSeed();
    ~SeedGuard() { dRandSetSeed(saved); }
};

} // namespace

TEST(MatrixUtilities, PrintWritesRowsWithoutTheStride)
{
    Padded A(2, 3);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The halves are exact in binary, so %g prints them without rounding.
            A(i, j) = (float)(i * 3 + j) + 0.5f;
        }
    }
    // The lambda captures nothing, which lets it convert to a plain function pointer; the matrix
    // travels through the void pointer. The format is applied to each element, hence the blank
    // before every newline.
    const std::string out = printed([](FILE *f, void *a) { dPrintMatrix(((Padded *)a)->data(), 2, 3, "%g ", f); }, &A);
    EXPECT_EQ(out, "0.5 1.5 2.5 \n3.5 4.5 5.5 \n");

    // The value reaches the format as a double.
    float one[1] = {0.1f};
    const std::string precise = printed([](FILE *f, void *a) { dPrintMatrix((float *)a, 1, 1, "%.10f", f); }, one);
    EXPECT_EQ(precise, "0.1000000015\n");
}

TEST(MatrixUtilities, RandomFillsDrawInElementOrder)
{
    SeedGuard guard;
    dRandSetSeed(42);
    Padded A(3, 5);
    dMakeRandomMatrix(A.data(), 3, 5, 2.0f);
    const std::vector<float> want = expectedDraws(42, 15, 2.0f);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 5; ++j) {
            // The draws are indexed by i * 5 + j, without the stride. A fill that also drew
            // numbers for the padding would shift every row after the first.
            EXPECT_EQ(BitsOf(A(i, j)), BitsOf(want[i * 5 + j])) << i << "," << j;
        }
    }
    EXPECT_TRUE(A.paddingIntact());

    // Reseeding makes the vector's expected draws independent of the 15 already taken for the
    // matrix.
    dRandSetSeed(7);
    float v[6];
    dMakeRandomVector(v, 6, 0.5f);
    const std::vector<float> wantv = expectedDraws(7, 6, 0.5f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i], wantv[i]);
        EXPECT_LE(fabsf(v[i]), 0.5f);
    }
}

TEST(MatrixUtilities, ClearUpperTriangleAndDifferences)
{
    Padded A(5, 5);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // No element starts at zero, so a zero found later can only come from the clearing.
            // The diagonal must survive it.
            A(i, j) = (float)(1 + i + j);
        }
    }
    dClearUpperTriangle(A.data(), 5);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(A(i, j), j > i ? 0.0f : (float)(1 + i + j));
        }
    }
    EXPECT_TRUE(A.paddingIntact());

    Padded B = A;
    EXPECT_EQ(dMaxDifference(A.data(), B.data(), 5, 5), 0.0f);
    EXPECT_EQ(dMaxDifference(A.data(), B.data(), 0, 5), 0.0f);
    // A(1, 3) was cleared to 0, so the difference here is 0.75 in magnitude. The change at (4, 2)
    // is smaller, and the lower-triangle comparison must report that one instead.
    B(1, 3) = -0.75f; // upper triangle only
    B(4, 2) += 0.5f;
    EXPECT_EQ(dMaxDifference(A.data(), B.data(), 5, 5), 0.75f);
    EXPECT_EQ(dMaxDifferenceLowerTriangle(A.data(), B.data(), 5), 0.5f);
    EXPECT_EQ(dMaxDifferenceLowerTriangle(A.data(), B.data(), 0), 0.0f);
}

TEST(DMatrix, ConstructionAccessAndAssignment)
{
    // The counter outlives the inner block, so every matrix has been destroyed before the live
    // blocks are counted.
    korvtest::CountingAllocator counter;
    {
        dMatrix empty;
        EXPECT_EQ(empty.n, 0);
        EXPECT_EQ(empty.m, 0);
        EXPECT_EQ(empty.data, nullptr);

        dMatrix Z(2, 3);
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(Z(i, j), 0.0f);
            }
        }

        // Skips pick rows and columns out of a larger array: here the transpose of a 3×2 block.
        const float values[] = {1, 2, 9, 3, 4, 9, 5, 6, 9};
        // Element (i, j) is values[i * 1 + j * 3]: V(1, 1) reads values[4] = 4 and V(0, 2) reads
        // values[6] = 5. The 9s are never picked.
        dMatrix V(2, 3, values, 1, 3);
        EXPECT_EQ(V(0, 0), 1.0f);
        EXPECT_EQ(V(0, 2), 5.0f);
        EXPECT_EQ(V(1, 1), 4.0f);

        // The copy owns its elements, so the later write to V does not reach it.
        dMatrix C(V);
        V(0, 0) = 10;
        EXPECT_EQ(C(0, 0), 1.0f);

        Z = V;
        EXPECT_EQ(Z.n, 2);
        EXPECT_EQ(Z(0, 0), 10.0f);
        dMatrix &alias = Z;
        // Releasing the old storage before copying would lose the values here.
        Z = alias; // self-assignment keeps the values
        EXPECT_EQ(Z(0, 0), 10.0f);
        EXPECT_EQ(Z(1, 2), 6.0f);

        // Assigning a scalar fills the elements and keeps the dimensions, whereas assigning an
        // empty matrix takes over its zero size and null data.
        Z = 2.5f;
        EXPECT_EQ(Z(1, 2), 2.5f);
        Z = empty;
        EXPECT_EQ(Z.n, 0);
        EXPECT_EQ(Z.data, nullptr);
    }
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
}

TEST(DMatrix, Arithmetic)
{
    korvtest::CountingAllocator counter;
    {
        const float a[] = {1, 2, 3, 4, 5, 6};
        const float b[] = {1, -1, 0, 2, 3, -2};
        const dMatrix A(2, 3, a, 3, 1), B(3, 2, b, 2, 1);

        // By hand, P is {10, −3} over {22, −6}.
        const dMatrix P = A * B; // 2×3 · 3×2
        ASSERT_EQ(P.n, 2);
        ASSERT_EQ(P.m, 2);
        EXPECT_EQ(P(0, 0), 1 * 1 + 2 * 0 + 3 * 3.0f);
        EXPECT_EQ(P(0, 1), 1 * -1 + 2 * 2 + 3 * -2.0f);
        EXPECT_EQ(P(1, 0), 4 * 1 + 5 * 0 + 6 * 3.0f);
        EXPECT_EQ(P(1, 1), 4 * -1 + 5 * 2 + 6 * -2.0f);

        // T is {1, 0, 3} over {−1, 2, −2}, the same shape as A, so the two can be added and
        // subtracted.
        const dMatrix T = B.transpose();
        EXPECT_EQ(T.n, 2);
        EXPECT_EQ(T.m, 3);
        EXPECT_EQ(T(1, 2), -2.0f);

        const dMatrix S = A + T, D = A - T, N = -A;
        EXPECT_EQ(S(0, 1), 2.0f);
        EXPECT_EQ(D(1, 2), 8.0f);
        EXPECT_EQ(N(1, 1), -5.0f);
        dMatrix M = A;
        M += T;
        EXPECT_EQ(M.maxDifference(S), 0.0f);
        // The first subtraction undoes the addition and the second gives A − T. Small integers
        // make every step exact, so the difference from D is exactly zero.
        M -= T;
        M -= T;
        EXPECT_EQ(M.maxDifference(D), 0.0f);
        EXPECT_EQ(M.maxDifference(A), 3.0f); // A − T differs from A by T, at most 3 in magnitude

        // Sel(i, j) is A(p[i], q[j]), so indices may repeat and come in any order: Sel(0, 0) =
        // A(1, 2) = 6 and Sel(2, 1) = A(1, 0) = 4.
        const int p[] = {1, 0, 1}, q[] = {2, 0};
        const dMatrix Sel = A.select(3, p, 2, q);
        EXPECT_EQ(Sel.n, 3);
        EXPECT_EQ(Sel(0, 0), 6.0f);
        EXPECT_EQ(Sel(1, 1), 1.0f);
        EXPECT_EQ(Sel(2, 1), 4.0f);

        dMatrix Q(3, 3);
        Q = 1.0f;
        Q.clearUpperTriangle();
        EXPECT_EQ(Q(0, 2), 0.0f);
        EXPECT_EQ(Q(2, 0), 1.0f);
        // Refilled because the upper triangle is now zero. Clearing the lower triangle must also
        // leave the diagonal alone.
        Q = 1.0f;
        Q.clearLowerTriangle();
        EXPECT_EQ(Q(2, 0), 0.0f);
        EXPECT_EQ(Q(1, 1), 1.0f);

        // Operations on empty matrices give empty matrices.
        const dMatrix E;
        EXPECT_EQ((E + E).data, nullptr);
        EXPECT_EQ(E.transpose().n, 0);
        EXPECT_EQ((E * E).m, 0);
    }
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
}

TEST(DMatrix, RandomFillAndPrint)
{
    SeedGuard guard;
    dRandSetSeed(5);
    dMatrix R(2, 3);
    R.makeRandom(1.5f);
    const std::vector<float> want = expectedDraws(5, 6, 1.5f);
    for (int i = 0; i < 6; ++i) {
        // dMatrix keeps its rows without padding, so the flat index matches the draw order.
        EXPECT_EQ(R.data[i], want[i]);
    }

    const float v[] = {1, 2, 3, 4};
    dMatrix P(2, 2, v, 2, 1);
    const std::string out = printed([](FILE *f, void *a) { ((dMatrix *)a)->print("%.1f,", f); }, &P);
    EXPECT_EQ(out, "1.0,2.0,\n3.0,4.0,\n");
}

TEST(DMatrixDeathTest, FailuresAreReportsWithNumberZero)
{
    // B and C both hold six elements, yet B + C is refused: the dimensions must match, not just
    // the count. B * B fails because 3 columns meet 2 rows.
    dMatrix A(2, 2), B(2, 3), C(3, 2);
    // Index 2 is one past the last column of A, the smallest value out of range.
    const int ok[] = {0, 1}, bad[] = {0, 2};
    EXPECT_KORV_DEBUG(dMatrix(2, 0), 0, "bad matrix size");
    EXPECT_KORV_DEBUG(A(2, 0) = 1, 0, "bad matrix (i,j)");
    EXPECT_KORV_DEBUG(A.select(2, ok, 2, bad), 0, "Matrix select, bad index arrays");
    EXPECT_KORV_DEBUG(B * B, 0, "matrix *, mismatched sizes");
    EXPECT_KORV_DEBUG(B + C, 0, "matrix +, mismatched sizes");
    EXPECT_KORV_DEBUG(B.clearUpperTriangle(), 0, "clearUpperTriangle() only works on square matrices");
}
