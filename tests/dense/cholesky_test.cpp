// Cholesky factorisation, solve, inversion and the definiteness test.
#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "matrix.h"
#include "dense_helpers.h"
#include "support/memory.h"
#include "support/reports.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

using namespace densetest;

namespace {

// Tests library routines that factorise, solve with, invert and test symmetric matrices in two
// ways: residuals formed in double precision against bounds that grow with n, and byte comparison
// with the plain loops of the helper header. Inputs come from fixed seeds, so a failing size can
// be reproduced. The factorisation works in place, so each test keeps the input matrix beside the
// copy that is overwritten. Memory use is checked by a counting allocator and by running calls on
// a thread with a small stack.
const int kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17, 31, 33, 64, 100};

// max |L·Lᵀ − A| / max |A| over the lower triangle, in double precision.
double factorResidual(const Padded &A, const Padded &L)
{
    // The final division needs amax > 0, which holds for makeSPD matrices because their diagonal
    // is at least 0.5.
    double worst = 0, amax = 0;
    for (int i = 0; i < A.n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            // The sum stops at j because L(j, k) with k > j lies in the upper triangle, which
            // still holds entries of A and not zeros.
            for (int k = 0; k <= j; ++k) {
                // The cast widens before multiplying, so the product of two floats is exact and
                // the residual measures the factor's rounding, not its own.
                s += (double)L(i, k) * L(j, k);
            }
            worst = fmax(worst, fabs(s - A(i, j)));
            amax = fmax(amax, fabs((double)A(i, j)));
        }
    }
    return worst / amax;
}

// A symmetric matrix with one negative eigenvalue: an SPD matrix with one diagonal element
// pulled far below zero.
Padded makeIndefinite(int n, int row)
{
    Padded A = makeSPD(n, 77u + n);
    // Rows before this one keep a definite leading block and factor normally. Here the pivot is −1
    // minus a sum of squares, so it is at most −1 and the factorisation stops exactly at this row.
    A(row, row) = -1.0f;
    return A;
}

// Runs fn on a thread with a 512 KiB stack.
struct SmallStackCall {
    void (*fn)(void *);
    void *arg;
};

#ifdef _WIN32
DWORD WINAPI smallStackEntry(LPVOID p)
{
    SmallStackCall *c = (SmallStackCall *)p;
    c->fn(c->arg);
    return 0;
}
#else
void *smallStackEntry(void *p)
{
    SmallStackCall *c = (SmallStackCall *)p;
    c->fn(c->arg);
    return NULL;
}
#endif

// Blocks until fn has returned, so arg and the local call record may live on the caller's stack. A
// failed ASSERT leaves only this function, and the caller goes on to its own checks.
void runOnSmallStack(void (*fn)(void *), void *arg)
{
    SmallStackCall call = {fn, arg};
#ifdef _WIN32
    // The flag makes 512 KiB the reserved size. Without it the number would only set the initial
    // commit, and the stack could grow to the executable's default reservation.
    HANDLE h = CreateThread(NULL, 512 * 1024, &smallStackEntry, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    ASSERT_NE(h, (HANDLE)NULL);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, &smallStackEntry, &call), 0);
    pthread_join(t, NULL);
    pthread_attr_destroy(&attr);
#endif
}

} // namespace

// Sizes 0 and 1 stay as they are; larger ones round up to a multiple of four, so 5 gives 8 and 9
// gives 12.
TEST(Cholesky, PadStride)
{
    const int n[] = {0, 1, 2, 3, 4, 5, 8, 9};
    const int pad[] = {0, 1, 4, 4, 4, 8, 8, 12};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dPAD(n[i]), pad[i]) << n[i];
    }
}

TEST(Cholesky, TwoByTwo)
{
    // The row stride is dPAD(2) = 4, so A[4] and A[5] are the second row's two elements.
    float A[8] = {4, 2, 0, 0, 2, 3, 0, 0};
    EXPECT_EQ(dIsPositiveDefinite(A, 2), 1);
    EXPECT_EQ(A[0], 4.0f);
    EXPECT_EQ(A[4], 2.0f);
    EXPECT_EQ(dFactorCholesky(A, 2), 1);
    // By hand: √4 = 2, then 2/2 = 1, then √(3 − 1·1) = √2. The reciprocal 0.5 is exact, so exact
    // comparison is possible.
    EXPECT_EQ(A[0], 2.0f);
    EXPECT_EQ(A[4], 1.0f);
    EXPECT_EQ(A[5], sqrtf(2.0f));
    EXPECT_EQ(A[1], 2.0f) << "upper triangle keeps what it held";

    // The second pivot is 1 − 2·2 = −3, so the matrix is rejected although its diagonal is
    // positive.
    float B[8] = {1, 2, 0, 0, 2, 1, 0, 0};
    EXPECT_EQ(dIsPositiveDefinite(B, 2), 0);
    EXPECT_EQ(B[5], 1.0f);
    EXPECT_EQ(dFactorCholesky(B, 2), 0);
}

TEST(Cholesky, FactorsAndSolvesRandomDefiniteMatrices)
{
    for (int n : kSizes) {
        SCOPED_TRACE(n);
        const Padded A = makeSPD(n, 100u + n);
        Padded L = A;
        ASSERT_EQ(dFactorCholesky(L.data(), n), 1);
        EXPECT_LT(factorResidual(A, L), 2e-6 * n);
        EXPECT_TRUE(L.paddingIntact());
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                ASSERT_EQ(BitsOf(L(i, j)), BitsOf(A(i, j)));
            }
        }

        const std::vector<float> b = makeVector(n, 200u + n);
        std::vector<float> x = b;
        dSolveCholesky(L.data(), x.data(), n);
        EXPECT_LT(relativeResidual(A, x, b), 2e-6 * n);
        // The reference is solved from A itself, independently of L. Its bound is ten times the
        // residual's, since the error in x also grows with the condition number.
        EXPECT_LT(relativeError(x, solveDouble(A, b)), 2e-5 * n);
    }
}

// The blocked factorisation against the plain transcription, bit for bit, also when it fails:
// rows before the failing one hold their factor, the failing row its off-diagonal part, the rest
// is untouched.
TEST(Cholesky, BlockedKernelKeepsThePrescribedOrder)
{
    std::vector<int> sizes;
    for (int n = 1; n <= 40; ++n) {
        sizes.push_back(n);
    }
    for (int n : {63, 64, 65, 129, 257, 515, 520, 530}) {
        sizes.push_back(n);
    }
    for (bool wide : kernelWidths()) {
        SCOPED_TRACE(kernelName(wide));
        // The guard's destructor allows the wide kernels again, even when an ASSERT leaves the
        // test early.
        const WithKernels kernels(wide);
        for (int n : sizes) {
            SCOPED_TRACE(n);
            const Padded A = makeSPD(n, 300u + n);
            Padded F = A, G = A;
            ASSERT_EQ(dFactorCholesky(F.data(), n), 1);
            ASSERT_EQ(plainFactorCholesky(G.data(), n), 1);
            // Comparing bytes also covers the upper triangle, the stride elements and the guard
            // element, whose NaN sentinels would never compare equal as floats.
            ASSERT_EQ(memcmp(F.data(), G.data(), F.v.size() * sizeof(float)), 0);
        }
        // Row 60 lies in the last block of a group of four that shares its pass over L.
        for (int n : {9, 37, 100, 530}) {
            // For n = 100 the rows are 0, 51, 99 and 60; for 9 and 37 the last entry falls back to
            // row 0.
            for (int row : {0, n / 2 + 1, n - 1, n > 60 ? 60 : 0}) {
                SCOPED_TRACE(testing::Message() << n << " fails at " << row);
                const Padded A = makeIndefinite(n, row);
                Padded F = A, G = A;
                ASSERT_EQ(dFactorCholesky(F.data(), n), 0);
                ASSERT_EQ(plainFactorCholesky(G.data(), n), 0);
                ASSERT_EQ(memcmp(F.data(), G.data(), F.v.size() * sizeof(float)), 0);
                EXPECT_EQ(F(row, row), -1.0f);
                if (row + 1 < n) {
                    // Had the kernel gone past the failing row, this element would already have
                    // been scaled by the first pivot's reciprocal.
                    EXPECT_EQ(BitsOf(F(row + 1, 0)), BitsOf(A(row + 1, 0)));
                }
            }
        }
    }
}

TEST(Cholesky, InverseTimesMatrixIsTheIdentity)
{
    for (int n : kSizes) {
        SCOPED_TRACE(n);
        const Padded A = makeSPD(n, 400u + n);
        Padded Ainv(n, n);
        ASSERT_EQ(dInvertPDMatrix(A.data(), Ainv.data(), n), 1);
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int k = 0; k < n; ++k) {
                    s += (double)A(i, k) * Ainv(k, j);
                }
                worst = fmax(worst, fabs(s - (i == j ? 1.0 : 0.0)));
            }
            // The stride elements are zeroed with the rest.
            for (int j = n; j < Ainv.skip; ++j) {
                // Ainv starts out full of NaN sentinels, so a zero here must have been written by
                // the inversion. For n = 5 these are columns 5 to 7.
                EXPECT_EQ(Ainv(i, j), 0.0f);
            }
        }
        EXPECT_LT(worst, 1e-5 * n);
    }
}

TEST(Cholesky, InverseOfTheIdentityAndOfAnIndefiniteMatrix)
{
    float I[12] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7};
    float Iinv[12];
    // Prefilling with 9 shows that the zeros, including the fourth column's, are really written.
    for (float &x : Iinv) {
        x = 9;
    }
    ASSERT_EQ(dInvertPDMatrix(I, Iinv, 3), 1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(Iinv[4 * i + j], (i == j) ? 1.0f : 0.0f);
        }
    }
    EXPECT_EQ(I[3], 7.0f) << "A is not changed";

    // Three pivots succeed before row 3 fails, so the output must stay untouched even after
    // partial progress.
    const Padded B = makeIndefinite(5, 3);
    Padded Binv(5, 5);
    const Padded untouched = Binv;
    EXPECT_EQ(dInvertPDMatrix(B.data(), Binv.data(), 5), 0);
    EXPECT_EQ(memcmp(Binv.data(), untouched.data(), Binv.v.size() * sizeof(float)), 0);
}

TEST(Cholesky, PositiveDefinitenessLeavesTheMatrixAlone)
{
    for (int n : {1, 3, 6, 17, 40}) {
        SCOPED_TRACE(n);
        const Padded A = makeSPD(n, 500u + n);
        Padded C = A;
        EXPECT_EQ(dIsPositiveDefinite(C.data(), n), 1);
        const Padded D = makeIndefinite(n, n / 2);
        Padded E = D;
        EXPECT_EQ(dIsPositiveDefinite(E.data(), n), 0);
        EXPECT_EQ(memcmp(C.data(), A.data(), A.v.size() * sizeof(float)), 0);
        EXPECT_EQ(memcmp(E.data(), D.data(), D.v.size() * sizeof(float)), 0);
        // Semidefinite: a zero pivot is not positive.
        Padded Z(n, n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                Z(i, j) = 1.0f;
            }
        }
        // With all ones the second pivot is exactly 1 − 1·1 = 0, while the 1×1 matrix {1} is
        // definite.
        EXPECT_EQ(dIsPositiveDefinite(Z.data(), n), n == 1 ? 1 : 0);
    }
}

TEST(Cholesky, CallerScratchIsUsed)
{
    const int n = 9;
    const Padded A = makeSPD(n, 600u);
    std::vector<char> buf(_dEstimateInvertPDMatrixTmpbufSize(n) + 16);
    // Rounds up to a 16-byte boundary, for which the 16 extra bytes leave room: an address ending
    // in 0x8 moves forward by 8.
    void *scratch = (void *)(((uintptr_t)buf.data() + 15) & ~(uintptr_t)15);
    Padded X(n, n), Y(n, n);
    korvtest::CountingAllocator counter;
    ASSERT_EQ(_dInvertPDMatrix(A.data(), X.data(), n, scratch), 1);
    ASSERT_EQ(dInvertPDMatrix(A.data(), Y.data(), n), 1);
    EXPECT_EQ(memcmp(X.data(), Y.data(), X.v.size() * sizeof(float)), 0);
    // The scratch still holds what the inversion left there, so the result must not depend on its
    // initial contents.
    EXPECT_EQ(_dIsPositiveDefinite(A.data(), n, scratch), 1);
    EXPECT_EQ(counter.allocations(), 0u) << "small scratch comes from the stack";
}

// A large matrix on a thread with a small stack: the n² scratch of the inversion and the
// definiteness test must come from the heap, and go back to it.
TEST(Cholesky, LargeInversionDoesNotUseTheStack)
{
    struct Job {
        int n;
        Padded A, Ainv;
        // −1 is neither possible answer, so a job that never ran fails the checks below.
        int inverted = -1, definite = -1;
    } job;
    job.n = 400; // 400·400 reals are 640 KiB, more than the thread's whole stack
    job.A = makeSPD(job.n, 700u);
    job.Ainv = Padded(job.n, job.n);
    korvtest::CountingAllocator counter;
    // The lambda captures nothing, which lets it convert to a plain function pointer; everything
    // passes through the Job, read only after the thread has ended.
    runOnSmallStack(
        [](void *p) {
            Job *j = (Job *)p;
            j->inverted = dInvertPDMatrix(j->A.data(), j->Ainv.data(), j->n);
            j->definite = dIsPositiveDefinite(j->A.data(), j->n);
        },
        &job);
    EXPECT_EQ(job.inverted, 1);
    EXPECT_EQ(job.definite, 1);
    EXPECT_EQ(counter.allocations(), 4u) << "the n² scratch and the factorisation's block rows, twice";
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
    // Spot check of A·A⁻¹ = I on a few rows.
    for (int i : {0, 199, 399}) {
        for (int j : {0, 200, 399}) {
            double s = 0;
            for (int k = 0; k < job.n; ++k) {
                s += (double)job.A(i, k) * job.Ainv(k, j);
            }
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-4) << i << "," << j;
        }
    }
}

TEST(CholeskyDeathTest, ArgumentAndInternalChecks)
{
    float A[16] = {0};
    float b[4] = {1, 1, 1, 1};
    EXPECT_KORV_DEBUG(dFactorCholesky(A, 0), 2, "Bad argument(s) in _dFactorCholesky()");
    EXPECT_KORV_DEBUG(dInvertPDMatrix(A, NULL, 2), 2, "Bad argument(s) in _dInvertPDMatrix()");
    EXPECT_KORV_DEBUG(dIsPositiveDefinite(NULL, 2), 2, "Bad argument(s) in _dIsPositiveDefinite()");
    EXPECT_KORV_DEBUG(dSolveCholesky(A, b, -1), 2, "Bad argument(s) in _dSolveCholesky()");
    // The stride is 4, so L[5], the second diagonal element, is the zero that trips the assertion
    // after the first row has passed. The expected text stops before the line number, so edits to
    // the library source do not break it.
    float L[16] = {1, 0, 0, 0, 0.5f, 0, 0, 0};
    EXPECT_KORV_DEBUG(dSolveCholesky(L, b, 2), 1,
                      "assertion \"ll[i] != dReal(0.0)\" failed in _dSolveCholesky() [korv/src/matrix:");
}
