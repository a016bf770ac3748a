// The dense routines, the random sequence and the matrix utilities give the same bits in every
// build: a fixed set of results from fixed inputs, hashed per function and compared with values
// recorded in the 64-bit Linux build. Only basic IEEE arithmetic and the correctly rounded square
// root are involved, so any difference is a change of the order of operations or of a formula.
#include <stdint.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "mat.h"
#include "dense_helpers.h"

using namespace densetest;

namespace {

typedef korvtest::BitHash Hash;

// Puts the seed back when the scope ends, so the fixed seeds set in this file do not shift the
// random sequence for code that runs later in the process.
struct SeedGuard {
    unsigned long saved = dRandGetSeed();
    ~SeedGuard() { dRandSetSeed(saved); }
};

uint64_t hashProducts()
{
    Hash h;
    for (int n : {5, 13}) {
        const Padded B = makeSPD(n, 11u + n), C = makeSPD(n, 12u + n);
        Padded A(n, n);
        dMultiply0(A.data(), B.data(), C.data(), n, n, n);
        h.reals(A.v);
        dMultiply1(A.data(), B.data(), C.data(), n, n, n);
        h.reals(A.v);
        dMultiply2(A.data(), B.data(), C.data(), n, n, n);
        h.reals(A.v);
        // Lengths 21 and 53 are one past a multiple of four, so a loop working in blocks of four
        // also has a leftover element to add.
        const std::vector<float> a = makeVector(4 * n + 1, 13u), b = makeVector(4 * n + 1, 14u);
        const float dot = dDot(a.data(), b.data(), (int)a.size());
        h.reals(&dot, 1);
    }
    return h.value();
}

uint64_t hashLDLT()
{
    Hash h;
    for (int n : {13, 37, 70}) {
        // The row stride is wider than dPAD(n), so a routine that derived the stride from n
        // instead of using nskip would touch the wrong elements.
        const int nskip = dPAD(n) + 4;
        const Padded A = makeSPD(n, 21u + n, nskip);
        // A keeps the original matrix and F with d its factor; the update and removals below start
        // from copies of these.
        Padded F = A;
        std::vector<float> d((size_t)n);
        dFactorLDLT(F.data(), d.data(), n, nskip);
        h.reals(F.v);
        h.reals(d);
        const std::vector<float> b = makeVector(n, 22u + n);
        std::vector<float> x = b;
        dSolveLDLT(F.data(), d.data(), x.data(), n, nskip);
        h.reals(x);
        x = b;
        // Each call works in place on the previous result. With the scaling last, x does not end
        // as a solution of the system; the bits after each step are what counts.
        dSolveL1(F.data(), x.data(), n, nskip);
        h.reals(x);
        dSolveL1T(F.data(), x.data(), n, nskip);
        h.reals(x);
        dVectorScale(x.data(), d.data(), n);
        h.reals(x);

        std::vector<float> a = makeVector(n, 23u + n);
        for (float &v : a) {
            v *= 0.05f;
        }
        Padded U = F;
        std::vector<float> e = d;
        dLDLTAddTL(U.data(), e.data(), a.data(), n, nskip);
        h.reals(U.v);
        h.reals(e);

        // Removal of a middle row of the matrix behind row pointers (the identity order).
        std::vector<float *> rows;
        Padded R = A;
        // The row pointers lead into R's own storage, so R must stay unchanged and in place until
        // the removals are done.
        for (int i = 0; i < n; ++i) {
            rows.push_back(R.data() + (size_t)i * nskip);
        }
        std::vector<int> p;
        for (int i = 0; i < n; ++i) {
            p.push_back(i);
        }
        // Both removals restart from the full factor, so the second does not build on the first.
        // For n = 13 they take out rows 0 and 6.
        for (int r : {0, n / 2}) {
            U = F;
            e = d;
            dLDLTRemove(rows.data(), p.data(), U.data(), e.data(), n, n, r, nskip);
            h.reals(U.v);
            h.reals(e);
        }
        // Comes last because it rewrites R in place, the matrix that the row pointers above read.
        dRemoveRowCol(R.data(), n, nskip, 3);
        h.reals(R.v);
    }
    return h.value();
}

uint64_t hashCholesky()
{
    Hash h;
    for (int n : {3, 13, 37, 70}) {
        const Padded A = makeSPD(n, 31u + n);
        Padded L = A;
        const int ok = dFactorCholesky(L.data(), n);
        // The return codes are hashed too, so a change in reported success shows even where the
        // numbers agree.
        h.word((uint32_t)ok);
        h.reals(L.v);
        std::vector<float> x = makeVector(n, 32u + n);
        dSolveCholesky(L.data(), x.data(), n);
        h.reals(x);
        Padded Ainv(n, n);
        h.word((uint32_t)dInvertPDMatrix(A.data(), Ainv.data(), n));
        h.reals(Ainv.v);
        h.word((uint32_t)dIsPositiveDefinite(A.data(), n));
    }
    return h.value();
}

uint64_t hashRandom()
{
    SeedGuard guard;
    Hash h;
    // All draws below continue one sequence, so adding, dropping or reordering a call changes the
    // values after it.
    dRandSetSeed(2024);
    for (int i = 0; i < 64; ++i) {
        h.word((uint32_t)dRand());
    }
    // The ranges run from 1, which leaves a single possible result, to the largest 32-bit int.
    for (int n : {1, 2, 3, 4, 13, 200, 40000, 1 << 20, 2147483647}) {
        for (int i = 0; i < 16; ++i) {
            h.word((uint32_t)dRandInt(n));
        }
    }
    for (int i = 0; i < 64; ++i) {
        const float r = dRandReal();
        h.reals(&r, 1);
    }
    h.word((uint32_t)dTestRand());
    return h.value();
}

uint64_t hashUtilities()
{
    SeedGuard guard;
    Hash h;
    dRandSetSeed(77);
    Padded A(5, 7), B(5, 7);
    dMakeRandomMatrix(A.data(), 5, 7, 3.0f);
    dMakeRandomMatrix(B.data(), 5, 7, 3.0f);
    h.reals(A.v);
    std::vector<float> v(9);
    dMakeRandomVector(v.data(), 9, 0.25f);
    h.reals(v);
    // Must precede the clearing of A's upper triangle, which would alter the full difference.
    const float diffs[2] = {dMaxDifference(A.data(), B.data(), 5, 7),
                            dMaxDifferenceLowerTriangle(A.data(), B.data(), 5)};
    h.reals(diffs, 2);
    dClearUpperTriangle(A.data(), 5);
    h.reals(A.v);

    dMatrix M(4, 6), N(6, 3);
    M.makeRandom(1.0f);
    N.makeRandom(2.0f);
    const dMatrix P = M * N;
    h.reals(P.data, (size_t)P.n * P.m);
    // Against its own negation, the largest difference is twice the largest magnitude in P.
    const float md = P.maxDifference(-P);
    h.reals(&md, 1);
    return h.value();
}

} // namespace

// Recorded in the 64-bit Linux build.
TEST(BitExact, SameBitsInEveryBuild)
{
    // Each value covers a whole group, so a mismatch names the group but not the routine. Changing
    // a size, a seed or the order of hashing in a group calls for a newly recorded value.
    EXPECT_EQ(hashProducts(), 0x81f39053560b6756ull) << "products";
    EXPECT_EQ(hashLDLT(), 0x08d538d392346799ull) << "LDLT";
    EXPECT_EQ(hashCholesky(), 0xc763c1bd68a433efull) << "Cholesky";
    EXPECT_EQ(hashRandom(), 0x350f2cbe5bb8168aull) << "random";
    EXPECT_EQ(hashUtilities(), 0x46c66e7e0dd394afull) << "utilities";
}
