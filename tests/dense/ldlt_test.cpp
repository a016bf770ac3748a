// LDLᵀ factorisation, triangular solves, the update of the first row and column and the removal
// of a row and column, against double-precision references and fresh factorisations.
#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "matrix.h"
#include "dense_helpers.h"
#include "support/reports.h"

using namespace densetest;

namespace {

// Sizes below, at and above multiples of the row blocks (pairs, fours, eights) and of the
// padding, up to sizes where the kernels change strategy.
const int kSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 17, 31, 33, 40, 64, 67, 100};

// L·D·Lᵀ in double precision from the factors, compared with the lower triangle of A.
double factorResidual(const Padded &A, const Padded &F, const std::vector<float> &d)
{
    const int n = A.n;
    double worst = 0, amax = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k <= j; ++k) {
                const double lik = (k == i) ? 1.0 : F(i, k);
                const double ljk = (k == j) ? 1.0 : F(j, k);
                s += lik * ljk / d[k];
            }
            worst = fmax(worst, fabs(s - A(i, j)));
            amax = fmax(amax, fabs((double)A(i, j)));
        }
    }
    return worst / amax;
}

} // namespace

TEST(LDLT, FactorsReproduceTheMatrixAndSolveIt)
{
    for (int n : kSizes) {
        SCOPED_TRACE(n);
        const Padded A = makeSPD(n, 1000u + n);
        Padded F = A;
        std::vector<float> d((size_t)n + 1, FloatOfBits(kSentinelBits));
        dFactorLDLT(F.data(), d.data(), n, F.skip);
        EXPECT_LT(factorResidual(A, F, d), 2e-6 * n);
        EXPECT_EQ(BitsOf(d[n]), kSentinelBits) << "d written beyond n";
        EXPECT_TRUE(F.paddingIntact());
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                ASSERT_EQ(BitsOf(F(i, j)), BitsOf(A(i, j))) << "upper triangle changed at " << i << "," << j;
            }
        }

        const std::vector<float> b = makeVector(n, 2000u + n);
        std::vector<float> x = b;
        dSolveLDLT(F.data(), d.data(), x.data(), n, F.skip);
        EXPECT_LT(relativeResidual(A, x, b), 2e-6 * n);
        EXPECT_LT(relativeError(x, solveDouble(A, b)), 2e-5 * n);
    }
}

TEST(LDLT, OneByOneIsTheReciprocal)
{
    float A[1] = {4.0f}, d[1] = {0};
    dFactorLDLT(A, d, 1, 1);
    EXPECT_EQ(d[0], 0.25f);
    EXPECT_EQ(A[0], 4.0f);
    float b[1] = {2.0f};
    dSolveLDLT(A, d, b, 1, 1);
    EXPECT_EQ(b[0], 0.5f);
}

TEST(LDLT, ZeroPivotIsNotDetected)
{
    // Documented: no pivoting and no check; the reciprocal of a zero pivot is infinite and so is
    // everything scaled by it.
    Padded A(2, 2);
    A(0, 0) = 0;
    A(1, 0) = 1;
    A(1, 1) = 1;
    float d[2];
    dFactorLDLT(A.data(), d, 2, A.skip);
    EXPECT_TRUE(isinf(d[0]));
    EXPECT_TRUE(isinf(A(1, 0)));
}

// The blocked kernels against the plain transcriptions of their order of operations: every bit
// of L and d must agree, also with a row stride larger than the padding.
TEST(LDLT, BlockedKernelsKeepThePrescribedOrder)
{
    std::vector<int> sizes;
    for (int n = 1; n <= 48; ++n) {
        sizes.push_back(n);
    }
    for (int n : {63, 64, 65, 127, 130, 255, 263, 511, 515, 520, 521, 530}) {
        sizes.push_back(n);
    }
    for (int n : sizes) {
        SCOPED_TRACE(n);
        const int nskip = (n % 3 == 0) ? dPAD(n) + 4 : dPAD(n);
        const Padded A = makeSPD(n, 3000u + n, nskip);
        Padded F = A, G = A;
        std::vector<float> d((size_t)n), e((size_t)n);
        dFactorLDLT(F.data(), d.data(), n, nskip);
        plainFactorLDLT(G.data(), e.data(), n, nskip);
        ASSERT_EQ(memcmp(F.data(), G.data(), F.v.size() * sizeof(float)), 0);
        ASSERT_EQ(memcmp(d.data(), e.data(), d.size() * sizeof(float)), 0);

        const std::vector<float> b = makeVector(n, 4000u + n);
        std::vector<float> x = b, y = b;
        dSolveL1(F.data(), x.data(), n, nskip);
        plainSolveL1(F.data(), y.data(), n, nskip);
        ASSERT_EQ(memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
        x = b;
        y = b;
        dSolveL1T(F.data(), x.data(), n, nskip);
        plainSolveL1T(F.data(), y.data(), n, nskip);
        ASSERT_EQ(memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
    }
}

TEST(LDLT, TriangularSolvesAgreeWithSubstitution)
{
    for (int n : {3, 4, 5, 9, 13, 33}) {
        SCOPED_TRACE(n);
        Padded L(n, n);
        PcgEntries g(50u + n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                L(i, j) = 0.5f * g.next();
            }
        }
        const std::vector<float> b = makeVector(n, 60u + n);
        // Plain substitution in double precision.
        std::vector<double> fwd(b.begin(), b.end()), bwd(b.begin(), b.end());
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < i; ++k) {
                fwd[i] -= L(i, k) * fwd[k];
            }
        }
        for (int i = n - 1; i >= 0; --i) {
            for (int k = i + 1; k < n; ++k) {
                bwd[i] -= L(k, i) * bwd[k];
            }
        }
        std::vector<float> x = b;
        dSolveL1(L.data(), x.data(), n, L.skip);
        EXPECT_LT(relativeError(x, fwd), 1e-5);
        x = b;
        dSolveL1T(L.data(), x.data(), n, L.skip);
        EXPECT_LT(relativeError(x, bwd), 1e-5);
        EXPECT_TRUE(L.paddingIntact());
    }
}

TEST(LDLT, VectorScale)
{
    float a[3] = {1, -2, 3};
    const float d[3] = {2, 0.5f, -1};
    dVectorScale(a, d, 3);
    EXPECT_EQ(a[0], 2.0f);
    EXPECT_EQ(a[1], -1.0f);
    EXPECT_EQ(a[2], -3.0f);
    dVectorScale(a, d, 0);
    EXPECT_EQ(a[0], 2.0f);
}

TEST(LDLT, AddTLMatchesAFreshFactorisation)
{
    for (int n : {2, 3, 5, 8, 13, 33}) {
        SCOPED_TRACE(n);
        const Padded A = makeSPD(n, 5000u + n);
        // A small a keeps A' = A + a·e₀ᵀ + e₀·aᵀ − a₀·e₀·e₀ᵀ positive definite (the eigenvalues
        // of A are at least 1/2), so a fresh factorisation of A' is a sound reference.
        std::vector<float> a = makeVector(n, 6000u + n);
        for (float &x : a) {
            x *= 0.2f / sqrtf((float)n);
        }
        Padded F = A;
        std::vector<float> d((size_t)n);
        dFactorLDLT(F.data(), d.data(), n, F.skip);
        const Padded before = F;
        const float d0 = d[0];
        dLDLTAddTL(F.data(), d.data(), a.data(), n, F.skip);

        Padded B = A;
        B(0, 0) += a[0];
        for (int i = 1; i < n; ++i) {
            B(i, 0) += a[i];
            B(0, i) += a[i];
        }
        // The factors of B's trailing block are the trailing factors of B: compare rows and
        // columns 1…n−1 with a fresh factorisation of B.
        Padded G = B;
        std::vector<float> e((size_t)n);
        dFactorLDLT(G.data(), e.data(), n, G.skip);
        for (int i = 1; i < n; ++i) {
            EXPECT_NEAR(d[i], e[i], 1e-4 * fabs(e[i]) + 1e-5) << i;
            for (int j = 1; j < i; ++j) {
                EXPECT_NEAR(F(i, j), G(i, j), 2e-4) << i << "," << j;
            }
        }
        // Column 0 and d[0] keep their old values.
        EXPECT_EQ(d[0], d0);
        for (int i = 1; i < n; ++i) {
            EXPECT_EQ(BitsOf(F(i, 0)), BitsOf(before(i, 0)));
        }
        EXPECT_TRUE(F.paddingIntact());
    }
}

namespace {

// The symmetric n1×n1 matrix behind row pointers (lower triangle only), the permuted n2×n2 view
// M(i, j) = A(p_i, p_j) and its factors.
struct RemovalCase {
    int n1, n2;
    Padded full;               // n1×n1, both triangles
    std::vector<float> lower;  // row pointers point here; the upper triangle holds NaN
    std::vector<float *> rows;
    std::vector<int> p;
    Padded L;
    std::vector<float> d;

    RemovalCase(int n1_, int n2_, uint32_t seed) : n1(n1_), n2(n2_), full(makeSPD(n1_, seed)), L(n2_, n2_, dPAD(n1_))
    {
        const int skip = dPAD(n1);
        lower.assign((size_t)n1 * skip, NAN);
        for (int i = 0; i < n1; ++i) {
            rows.push_back(lower.data() + (size_t)i * skip);
            for (int j = 0; j <= i; ++j) {
                rows[i][j] = full(i, j);
            }
        }
        // n2 of the n1 rows in a scrambled order (7 is prime to every n1 used here).
        for (int i = 0; i < n1; ++i) {
            p.push_back((i * 7 + 3) % n1);
        }
        p.resize(n2);
        L = factorOf(p);
        d = pivots;
    }

    Padded factorOf(const std::vector<int> &idx)
    {
        const int m = (int)idx.size();
        Padded M(m, m, dPAD(n1));
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j <= i; ++j) {
                M(i, j) = full(idx[i], idx[j]);
            }
        }
        pivots.assign((size_t)m, 0);
        dFactorLDLT(M.data(), pivots.data(), m, M.skip);
        return M;
    }

    std::vector<float> pivots;
};

} // namespace

TEST(LDLT, RemoveMatchesAFreshFactorisationOfTheSmallerMatrix)
{
    struct Case {
        int n1, n2, r;
    } cases[] = {{5, 5, 0}, {5, 5, 2}, {9, 7, 3}, {9, 7, 0}, {13, 13, 6}, {13, 12, 1}, {33, 30, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n1 << " " << c.n2 << " " << c.r);
        RemovalCase rc(c.n1, c.n2, 7000u + c.n1 * 31 + c.r);
        Padded L = rc.L;
        std::vector<float> d = rc.d;
        dLDLTRemove(rc.rows.data(), rc.p.data(), L.data(), d.data(), c.n1, c.n2, c.r, L.skip);

        std::vector<int> q = rc.p;
        q.erase(q.begin() + c.r);
        const Padded G = rc.factorOf(q);
        for (int i = 0; i < c.n2 - 1; ++i) {
            EXPECT_NEAR(d[i], rc.pivots[i], 1e-4 * fabs(rc.pivots[i])) << i;
            for (int j = 0; j < i; ++j) {
                EXPECT_NEAR(L(i, j), G(i, j), 2e-4) << i << "," << j;
            }
        }
    }
}

TEST(LDLT, RemoveOfTheLastRowChangesNothing)
{
    RemovalCase rc(6, 6, 99);
    Padded L = rc.L;
    std::vector<float> d = rc.d;
    dLDLTRemove(rc.rows.data(), rc.p.data(), L.data(), d.data(), 6, 6, 5, L.skip);
    EXPECT_EQ(memcmp(L.data(), rc.L.data(), L.v.size() * sizeof(float)), 0);
    EXPECT_EQ(d, rc.d);
}

TEST(LDLT, RemoveRowCol)
{
    // 3×3: r = 0 leaves the former rows and columns 1 and 2.
    Padded A(3, 3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            A(i, j) = (float)(10 * i + j);
        }
    }
    const Padded original = A;
    dRemoveRowCol(A.data(), 3, A.skip, 2);
    EXPECT_EQ(memcmp(A.data(), original.data(), A.v.size() * sizeof(float)), 0);

    dRemoveRowCol(A.data(), 3, A.skip, 0);
    EXPECT_EQ(A(0, 0), 11.0f);
    EXPECT_EQ(A(0, 1), 12.0f);
    EXPECT_EQ(A(1, 0), 21.0f);
    EXPECT_EQ(A(1, 1), 22.0f);
    EXPECT_TRUE(A.paddingIntact());

    // A middle r on 5×5 with a wider stride.
    Padded B(5, 5, 9);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            B(i, j) = (float)(10 * i + j);
        }
    }
    dRemoveRowCol(B.data(), 5, 9, 2);
    const int keep[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(B(i, j), (float)(10 * keep[i] + keep[j])) << i << "," << j;
        }
    }
}

TEST(LDLTDeathTest, ArgumentAndInternalChecks)
{
    float L[16] = {0}, d[4] = {1, 1, 1, 1}, b[4] = {0};
    EXPECT_KORV_DEBUG(dSolveLDLT(L, d, b, 4, 3), 2, "Bad argument(s) in _dSolveLDLT()");
    EXPECT_KORV_DEBUG(dVectorScale(NULL, d, 4), 2, "Bad argument(s) in _dVectorScale()");
    EXPECT_KORV_DEBUG(dLDLTAddTL(L, d, NULL, 4, 4), 2, "Bad argument(s) in _dLDLTAddTL()");
    EXPECT_KORV_DEBUG(dRemoveRowCol(L, 4, 4, 4), 2, "Bad argument(s) in _dRemoveRowCol()");

    RemovalCase rc(4, 4, 5);
    EXPECT_KORV_DEBUG(dLDLTRemove(rc.rows.data(), rc.p.data(), rc.L.data(), rc.d.data(), 4, 4, 4, rc.L.skip),
                      2, "Bad argument(s) in _dLDLTRemove()");
    rc.p[2] = 4;
    EXPECT_KORV_DEBUG(dLDLTRemove(rc.rows.data(), rc.p.data(), rc.L.data(), rc.d.data(), 4, 4, 1, rc.L.skip),
                      1, "assertion \"p[i] >= 0 && p[i] < n1\" failed in _dLDLTRemove() [korv/src/matrix:");
    rc.p[2] = 2;
    rc.d[0] = 0;
    EXPECT_KORV_DEBUG(dLDLTRemove(rc.rows.data(), rc.p.data(), rc.L.data(), rc.d.data(), 4, 4, 1, rc.L.skip),
                      1, "assertion \"d[i] != dReal(0.0)\" failed in _dLDLTRemove() [korv/src/matrix:");
}

TEST(LDLTDeathTest, AddTLStopsOnAZeroPivot)
{
    // Column 0: alphanew = (W11·W11)·d[0] + 1 with W11 = (a₀/2 + 1)/√2. With a₀ = 2, W11 = √2
    // rounded, and d[0] near −1/2 makes alphanew vanish; search the few candidates for the one
    // whose single-precision result is exactly 0.
    const float a[2] = {2.0f, 0.0f};
    const float W11 = (float)((double)(0.5f * a[0] + 1.0f) * 0.7071067811865476);
    float d0 = -1.0f / (W11 * W11);
    for (int i = 0; i < 64 && (W11 * W11) * d0 + 1.0f != 0.0f; ++i) {
        d0 = nextafterf(d0, ((W11 * W11) * d0 + 1.0f > 0) ? -1.0f : 0.0f);
    }
    ASSERT_EQ((W11 * W11) * d0 + 1.0f, 0.0f);
    float L[8] = {1, 0, 0, 0, 0.5f, 1, 0, 0};
    float d[2] = {d0, 1.0f};
    EXPECT_KORV_DEBUG(dLDLTAddTL(L, d, a, 2, 4), 1,
                      "assertion \"alphanew != dReal(0.0)\" failed in _dLDLTAddTL() [korv/src/matrix:");
}
