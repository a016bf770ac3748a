// The Dantzig LCP solver against closed forms, brute-force enumeration of small problems and
// projected Gauss-Seidel on large ones.
#include <math.h>
#include <stdint.h>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/reports.h"
#include "lcp.h"
#include "util.h"

namespace {

const double kInf = INFINITY;

// A problem as the caller states it: A full and symmetric (row stride n, in double, holding the
// float values the solver gets), bounds, optional friction indices.
struct Problem {
    int n = 0;
    int nub = 0;
    std::vector<double> A, b, lo, hi;
    std::vector<int> findex; // empty: none

    double a(int i, int j) const { return A[(size_t)i * n + j]; }
};

struct Result {
    std::vector<double> x, w;
    // What the solver leaves in its inputs (solver order).
    std::vector<float> b, lo, hi;
    std::vector<int> findex;
};

// Runs dSolveLCP in an arena of exactly the estimated size. The upper triangle and the stride
// padding of A hold NaN, so any read outside the lower triangle would spoil the result.
Result Solve(const Problem &pb, bool give_w = true)
{
    const int n = pb.n;
    const int nskip = dPAD(n);
    std::vector<float> A((size_t)n * nskip, NAN);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            A[(size_t)i * nskip + j] = (float)pb.a(i, j);
        }
    }
    std::vector<float> x(n, NAN), b(n), w(n, NAN), lo(n), hi(n);
    for (int i = 0; i < n; ++i) {
        b[i] = (float)pb.b[i];
        lo[i] = (float)pb.lo[i];
        hi[i] = (float)pb.hi[i];
    }
    std::vector<int> findex = pb.findex;

    dxWorldProcessMemArena *arena = dxWorldProcessMemArena::ReallocateMemArena(
        NULL, dEstimateSolveLCPMemoryReq(n, give_w), &g_WorldProcessMallocMemoryManager, 1.0f, 0);
    EXPECT_NE(arena, nullptr);
    if (arena == NULL) {
        return Result();
    }
    arena->ResetState();
    dSolveLCP(arena, n, A.data(), x.data(), b.data(), give_w ? w.data() : NULL, pb.nub, lo.data(),
              hi.data(), findex.empty() ? NULL : findex.data());
    dxWorldProcessMemArena::FreeMemArena(arena);

    Result r;
    r.x.assign(x.begin(), x.end());
    r.w.assign(w.begin(), w.end());
    r.b = b;
    r.lo = lo;
    r.hi = hi;
    r.findex = findex;
    return r;
}

// ---- Oracles, in double precision ----

// Solves M·y = r (m×m) by Gaussian elimination with partial pivoting.
bool DenseSolve(std::vector<double> M, std::vector<double> r, int m, std::vector<double> &y)
{
    for (int c = 0; c < m; ++c) {
        int piv = c;
        for (int i = c + 1; i < m; ++i) {
            if (fabs(M[(size_t)i * m + c]) > fabs(M[(size_t)piv * m + c])) {
                piv = i;
            }
        }
        if (fabs(M[(size_t)piv * m + c]) < 1e-14) {
            return false;
        }
        if (piv != c) {
            for (int j = 0; j < m; ++j) {
                std::swap(M[(size_t)c * m + j], M[(size_t)piv * m + j]);
            }
            std::swap(r[c], r[piv]);
        }
        for (int i = c + 1; i < m; ++i) {
            const double f = M[(size_t)i * m + c] / M[(size_t)c * m + c];
            for (int j = c; j < m; ++j) {
                M[(size_t)i * m + j] -= f * M[(size_t)c * m + j];
            }
            r[i] -= f * r[c];
        }
    }
    y.assign(m, 0.0);
    for (int i = m - 1; i >= 0; --i) {
        double s = r[i];
        for (int j = i + 1; j < m; ++j) {
            s -= M[(size_t)i * m + j] * y[j];
        }
        y[i] = s / M[(size_t)i * m + i];
    }
    return true;
}

// Enumerates, for the rows listed, every assignment of "at lo", "at hi" or "free" (unbounded rows
// only free), solves the free rows exactly and returns the first assignment whose complementarity
// conditions hold. Rows not listed keep x = 0. With A positive definite the solution is unique.
bool BruteForce(const Problem &pb, const std::vector<double> &lo, const std::vector<double> &hi,
                const std::vector<int> &rows, const std::vector<bool> &unbounded,
                std::vector<double> &x, std::vector<double> &w)
{
    const int n = pb.n;
    const int m = (int)rows.size();
    long combos = 1;
    for (int k = 0; k < m; ++k) {
        combos *= 3;
    }
    const double tol = 1e-9;
    std::vector<int> st(m);
    for (long c = 0; c < combos; ++c) {
        long code = c;
        bool possible = true;
        for (int k = 0; k < m; ++k) {
            st[k] = (int)(code % 3);
            code /= 3;
            const int i = rows[k];
            if (st[k] == 0 && (unbounded[i] || std::isinf(lo[i]))) possible = false;
            if (st[k] == 1 && (unbounded[i] || std::isinf(hi[i]))) possible = false;
        }
        if (!possible) {
            continue;
        }
        x.assign(n, 0.0);
        std::vector<int> freeRows;
        for (int k = 0; k < m; ++k) {
            if (st[k] == 0) x[rows[k]] = lo[rows[k]];
            else if (st[k] == 1) x[rows[k]] = hi[rows[k]];
            else freeRows.push_back(rows[k]);
        }
        const int f = (int)freeRows.size();
        if (f > 0) {
            std::vector<double> M((size_t)f * f), r(f), y;
            for (int p = 0; p < f; ++p) {
                const int i = freeRows[p];
                double s = pb.b[i];
                for (int j = 0; j < n; ++j) s -= pb.a(i, j) * x[j];
                r[p] = s;
                for (int q = 0; q < f; ++q) M[(size_t)p * f + q] = pb.a(i, freeRows[q]);
            }
            if (!DenseSolve(M, r, f, y)) continue;
            for (int p = 0; p < f; ++p) x[freeRows[p]] = y[p];
        }
        w.assign(n, 0.0);
        for (int i = 0; i < n; ++i) {
            double s = -pb.b[i];
            for (int j = 0; j < n; ++j) s += pb.a(i, j) * x[j];
            w[i] = s;
        }
        bool ok = true;
        for (int k = 0; k < m && ok; ++k) {
            const int i = rows[k];
            if (st[k] == 0) ok = w[i] >= -tol;
            else if (st[k] == 1) ok = w[i] <= tol;
            else ok = x[i] >= lo[i] - tol && x[i] <= hi[i] + tol;
        }
        if (ok) {
            return true;
        }
    }
    return false;
}

bool IsFriction(const Problem &pb, int i) { return !pb.findex.empty() && pb.findex[i] >= 0; }

std::vector<bool> UnboundedRows(const Problem &pb)
{
    std::vector<bool> u(pb.n);
    for (int i = 0; i < pb.n; ++i) {
        u[i] = i < pb.nub || (!IsFriction(pb, i) && std::isinf(pb.lo[i]) && std::isinf(pb.hi[i]));
    }
    return u;
}

// The solution the solver must find. Friction bounds are fixed from the solution of the rows
// without friction alone (with every friction row at 0), which is where the solver stands when
// it reaches the first friction row; then the whole problem is solved with those bounds.
bool Oracle(const Problem &pb, std::vector<double> &x, std::vector<double> &w)
{
    const std::vector<bool> unbounded = UnboundedRows(pb);
    std::vector<double> lo = pb.lo, hi = pb.hi;
    std::vector<int> all, plain;
    for (int i = 0; i < pb.n; ++i) {
        all.push_back(i);
        if (!IsFriction(pb, i)) plain.push_back(i);
    }
    if (plain.size() != all.size()) {
        std::vector<double> x1, w1;
        if (!BruteForce(pb, lo, hi, plain, unbounded, x1, w1)) return false;
        for (int k = 0; k < pb.n; ++k) {
            if (!IsFriction(pb, k)) continue;
            const double xf = x1[pb.findex[k]];
            hi[k] = xf == 0 ? 0.0 : fabs(pb.hi[k] * xf);
            lo[k] = -hi[k];
        }
    }
    return BruteForce(pb, lo, hi, all, unbounded, x, w);
}

// Projected Gauss-Seidel for fixed bounds, run to convergence: a second, independent method for
// problems too large to enumerate.
std::vector<double> ProjectedGaussSeidel(const Problem &pb, const std::vector<double> &lo,
                                         const std::vector<double> &hi)
{
    const int n = pb.n;
    const std::vector<bool> unbounded = UnboundedRows(pb);
    std::vector<double> x(n, 0.0);
    for (int sweep = 0; sweep < 200000; ++sweep) {
        double change = 0;
        for (int i = 0; i < n; ++i) {
            double s = pb.b[i];
            for (int j = 0; j < n; ++j) {
                if (j != i) s -= pb.a(i, j) * x[j];
            }
            double xi = s / pb.a(i, i);
            if (!unbounded[i]) xi = std::min(std::max(xi, lo[i]), hi[i]);
            change = std::max(change, fabs(xi - x[i]));
            x[i] = xi;
        }
        if (change < 1e-14) break;
    }
    return x;
}

// ---- Problem generation ----

// A = M·Mᵀ/n·4 + c·I, rounded to float, with M uniform in [-1, 1]: symmetric positive definite
// with a condition number in the tens.
void RandomSPD(Problem &pb, std::mt19937 &rng, double c = 0.5)
{
    const int n = pb.n;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> M((size_t)n * n);
    for (double &v : M) v = u(rng);
    pb.A.assign((size_t)n * n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) s += M[(size_t)i * n + k] * M[(size_t)j * n + k];
            s = s * 4.0 / n + (i == j ? c : 0.0);
            const double f = (double)(float)s;
            pb.A[(size_t)i * n + j] = f;
            pb.A[(size_t)j * n + i] = f;
        }
    }
}

double RandFloat(std::mt19937 &rng, double lo, double hi)
{
    return (double)(float)std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Bounds of one row of the given kind (kinds as in the cases below).
void SetBounds(Problem &pb, int i, int kind, std::mt19937 &rng)
{
    const double u1 = RandFloat(rng, 0.05, 1.5), u2 = RandFloat(rng, 0.05, 1.5);
    double lo = 0, hi = 0;
    switch (kind) {
    case 0: lo = 0; hi = kInf; break;      // contact
    case 1: lo = -u1; hi = u2; break;      // box
    case 2: lo = -kInf; hi = u2; break;    // upper bound only
    case 3: lo = -u1; hi = kInf; break;    // lower bound only
    case 4: lo = 0; hi = u2; break;        // box touching 0 from above
    case 5: lo = -u1; hi = 0; break;       // box touching 0 from below
    case 6: lo = 0; hi = 0; break;         // fixed at 0
    default: lo = -kInf; hi = kInf; break; // no bounds at all
    }
    pb.lo[i] = lo;
    pb.hi[i] = hi;
}

Problem RandomProblem(std::mt19937 &rng, int n, int nub, bool friction, double bscale = 2.0)
{
    Problem pb;
    pb.n = n;
    pb.nub = nub;
    RandomSPD(pb, rng);
    pb.b.resize(n);
    pb.lo.resize(n);
    pb.hi.resize(n);
    for (int i = 0; i < n; ++i) pb.b[i] = RandFloat(rng, -bscale, bscale);
    std::discrete_distribution<int> kinds({3, 4, 1, 1, 1, 1, 0.3, 0.7});
    for (int i = 0; i < n; ++i) {
        if (i < nub) {
            pb.lo[i] = -kInf;
            pb.hi[i] = kInf;
        } else {
            SetBounds(pb, i, kinds(rng), rng);
        }
    }
    if (friction && n - nub >= 2) {
        // Some rows after nub become friction rows, scattered among the others, each naming a
        // row without friction (mostly contacts) or now and then another friction row.
        pb.findex.assign(n, -1);
        std::vector<int> candidates;
        for (int i = nub; i < n; ++i) candidates.push_back(i);
        std::shuffle(candidates.begin(), candidates.end(), rng);
        const int nfr = 1 + (int)(rng() % (unsigned)(candidates.size() - 1));
        std::vector<bool> isfr(n, false);
        for (int k = 0; k < nfr; ++k) isfr[candidates[k]] = true;
        std::vector<int> plain, contacts;
        for (int i = 0; i < n; ++i) {
            if (isfr[i]) continue;
            plain.push_back(i);
            if (pb.lo[i] == 0 && std::isinf(pb.hi[i])) contacts.push_back(i);
        }
        for (int i = 0; i < n; ++i) {
            if (!isfr[i]) continue;
            const unsigned r = rng() % 10;
            int f;
            if (r == 0) {
                f = candidates[rng() % (unsigned)nfr];
            } else if (r < 7 && !contacts.empty()) {
                f = contacts[rng() % contacts.size()];
            } else {
                f = plain[rng() % plain.size()];
            }
            pb.findex[i] = f;
            const double mu = RandFloat(rng, 0.1, 1.5);
            pb.hi[i] = mu;
            pb.lo[i] = (rng() % 2) ? -mu : 0.0; // replaced by the solver anyway
        }
    }
    return pb;
}

double MaxAbs(const std::vector<double> &v)
{
    double m = 0;
    for (double e : v) m = std::max(m, fabs(e));
    return m;
}

void ExpectMatchesOracle(const Problem &pb, const Result &r, const std::string &what)
{
    std::vector<double> x, w;
    ASSERT_TRUE(Oracle(pb, x, w)) << what << ": the enumeration found no solution";
    const double tx = 2e-4 * (1 + MaxAbs(x));
    const double tw = 2e-4 * (1 + MaxAbs(w) + MaxAbs(pb.b));
    for (int i = 0; i < pb.n; ++i) {
        EXPECT_NEAR(r.x[i], x[i], tx) << what << " row " << i;
        EXPECT_NEAR(r.w[i], w[i], tw) << what << " row " << i;
    }
}

// The permutation the solver left its inputs in, recovered from b (whose values are distinct):
// position k of the returned arrays holds the caller's row perm[k].
std::vector<int> RecoverPermutation(const Problem &pb, const Result &r)
{
    std::map<float, int> rowOf;
    for (int i = 0; i < pb.n; ++i) rowOf[(float)pb.b[i]] = i;
    EXPECT_EQ((int)rowOf.size(), pb.n) << "b values must be distinct";
    std::vector<int> perm(pb.n, -1);
    std::vector<bool> seen(pb.n, false);
    for (int k = 0; k < pb.n; ++k) {
        auto it = rowOf.find(r.b[k]);
        EXPECT_NE(it, rowOf.end()) << "b was changed, not only reordered";
        if (it == rowOf.end()) continue;
        EXPECT_FALSE(seen[it->second]);
        seen[it->second] = true;
        perm[k] = it->second;
    }
    return perm;
}

} // namespace

// ---- Closed forms ----

TEST(LcpSolver, SingleBoxedRowIsClippedSolution)
{
    // x = b/A clipped to (-1, 1), w = A·x - b.
    struct {
        double a, b, x, w;
    } const cases[] = {
        {2, 1, 0.5, 0}, {2, 4, 1, -2}, {2, -6, -1, 4}, {4, 0.5, 0.125, 0}, {1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        Problem pb;
        pb.n = 1;
        pb.A = {c.a};
        pb.b = {c.b};
        pb.lo = {-1};
        pb.hi = {1};
        for (bool give_w : {true, false}) {
            Result r = Solve(pb, give_w);
            EXPECT_DOUBLE_EQ(r.x[0], c.x) << c.a << " " << c.b;
            if (give_w) {
                EXPECT_DOUBLE_EQ(r.w[0], c.w) << c.a << " " << c.b;
            }
        }
    }
}

TEST(LcpSolver, AllUnboundedRowsFactorInPlace)
{
    std::mt19937 rng(7);
    for (int n : {1, 2, 5, 9}) {
        Problem pb = RandomProblem(rng, n, n, false);
        const int nskip = dPAD(n);
        std::vector<float> A((size_t)n * nskip, 0.0f), x(n), b(n), w(n, 12345.0f), lo(n, -INFINITY),
            hi(n, INFINITY);
        for (int i = 0; i < n; ++i) {
            b[i] = (float)pb.b[i];
            for (int j = 0; j <= i; ++j) A[(size_t)i * nskip + j] = (float)pb.a(i, j);
        }
        dxWorldProcessMemArena *arena = dxAllocateTemporaryWorldProcessMemArena(
            dEstimateSolveLCPMemoryReq(n, true), NULL, NULL);
        ASSERT_NE(arena, nullptr);
        arena->ResetState();
        char *begin = (char *)arena->PeekBufferRemainder();
        dSolveLCP(arena, n, A.data(), x.data(), b.data(), w.data(), n, lo.data(), hi.data(), NULL);
        // Only d was taken from the arena.
        EXPECT_EQ((size_t)((char *)arena->PeekBufferRemainder() - begin), dEFFICIENT_SIZE(n * sizeof(float)));
        dxFreeTemporaryWorldProcessMemArena(arena);

        std::vector<double> y;
        ASSERT_TRUE(DenseSolve(pb.A, pb.b, n, y));
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(x[i], y[i], 1e-4 * (1 + MaxAbs(y))) << n << " row " << i;
            EXPECT_EQ(b[i], x[i]); // b holds the solution too
            EXPECT_EQ(w[i], 12345.0f); // w is not written
        }
        // A's strictly lower triangle holds the unit factor L. With D taken from the diagonal
        // relation A_ii = Σ_k L_ik²·D_k + D_i, the off-diagonal elements of L·D·Lᵀ must be A's.
        std::vector<double> D(n);
        for (int i = 0; i < n; ++i) {
            double s = pb.a(i, i);
            for (int k = 0; k < i; ++k) s -= (double)A[(size_t)i * nskip + k] * A[(size_t)i * nskip + k] * D[k];
            D[i] = s;
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                double s = D[j] * A[(size_t)i * nskip + j];
                for (int k = 0; k < j; ++k) {
                    s += (double)A[(size_t)i * nskip + k] * A[(size_t)j * nskip + k] * D[k];
                }
                EXPECT_NEAR(s, pb.a(i, j), 1e-4 * (1 + fabs(pb.a(i, j)))) << n << " (" << i << "," << j << ")";
            }
        }
    }
}

TEST(LcpSolver, RowsFixedAtZeroStayThere)
{
    std::mt19937 rng(11);
    for (int n : {1, 3, 6}) {
        Problem pb = RandomProblem(rng, n, 0, false);
        for (int i = 0; i < n; ++i) pb.lo[i] = pb.hi[i] = 0;
        Result r = Solve(pb);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(r.x[i], 0.0);
            EXPECT_EQ(r.w[i], -(double)(float)pb.b[i]);
        }
    }
}

// ---- Brute force on small problems ----

TEST(LcpSolver, MatchesEnumerationOnBoxedProblems)
{
    std::mt19937 rng(2024);
    for (int n = 1; n <= 6; ++n) {
        for (int nub = 0; nub <= std::min(2, n - 1); ++nub) {
            for (int rep = 0; rep < 60; ++rep) {
                Problem pb = RandomProblem(rng, n, nub, false);
                const bool give_w = rep % 3 != 0;
                Result r = Solve(pb, give_w);
                if (!give_w) {
                    // w not supplied: only x can be compared.
                    std::vector<double> x, w;
                    ASSERT_TRUE(Oracle(pb, x, w));
                    for (int i = 0; i < n; ++i) EXPECT_NEAR(r.x[i], x[i], 2e-4 * (1 + MaxAbs(x)));
                    continue;
                }
                ExpectMatchesOracle(pb, r, "n=" + std::to_string(n) + " nub=" + std::to_string(nub) +
                                               " rep=" + std::to_string(rep));
            }
        }
    }
}

TEST(LcpSolver, MatchesEnumerationWithFrictionRows)
{
    std::mt19937 rng(99);
    for (int n = 2; n <= 6; ++n) {
        for (int nub = 0; nub <= std::min(2, n - 2); ++nub) {
            for (int rep = 0; rep < 60; ++rep) {
                Problem pb = RandomProblem(rng, n, nub, true);
                Result r = Solve(pb);
                ExpectMatchesOracle(pb, r, "n=" + std::to_string(n) + " nub=" + std::to_string(nub) +
                                               " rep=" + std::to_string(rep));
            }
        }
    }
}

TEST(LcpSolver, FrictionRowNamingARowAtZeroIsFixedAtZero)
{
    // Row 0 is a contact pressed apart (b < 0: it stays at x = 0); row 1 names it, so its bounds
    // become 0 and it sits in N. Row 2 names row 1, a friction row, which is still at 0 when the
    // bounds are fixed. Row 3 is a contact pressed together.
    Problem pb;
    pb.n = 4;
    pb.A = {4, 1, 0.5, 0.25, 1, 3, 0.5, 0, 0.5, 0.5, 2, 0.5, 0.25, 0, 0.5, 5};
    pb.b = {-1, 0.5, 0.75, 3};
    pb.lo = {0, -1, -1, 0};
    pb.hi = {kInf, 1, 1, kInf};
    pb.findex = {-1, 0, 1, -1};
    Result r = Solve(pb);
    ExpectMatchesOracle(pb, r, "fixed friction");
    EXPECT_EQ(r.x[1], 0.0);
    EXPECT_EQ(r.x[2], 0.0);
    EXPECT_GT(r.x[3], 0.0);
    // Bounds used for the friction rows (which end up last, in their order): all zero.
    const std::vector<int> perm = RecoverPermutation(pb, r);
    for (int k = 0; k < pb.n; ++k) {
        if (perm[k] == 1 || perm[k] == 2) {
            EXPECT_EQ(r.lo[k], 0.0f);
            EXPECT_EQ(r.hi[k], 0.0f);
        }
    }
}

// ---- Large problems: complementarity and a second method ----

TEST(LcpSolver, LargeProblemsAreComplementaryAndMatchGaussSeidel)
{
    std::mt19937 rng(5);
    struct {
        int n, nub;
        bool friction;
    } const cases[] = {{30, 0, false}, {30, 6, true}, {60, 0, true}, {60, 10, false}, {60, 12, true}};
    for (const auto &c : cases) {
        for (int rep = 0; rep < 4; ++rep) {
            const std::string what = "n=" + std::to_string(c.n) + " nub=" + std::to_string(c.nub) +
                                     (c.friction ? " friction" : "") + " rep=" + std::to_string(rep);
            Problem pb = RandomProblem(rng, c.n, c.nub, c.friction, 3.0);
            Result r = Solve(pb);
            const int n = pb.n;
            const std::vector<int> perm = RecoverPermutation(pb, r);

            // The inputs come back in one common order.
            std::vector<double> lo(n), hi(n);
            for (int k = 0; k < n; ++k) {
                const int i = perm[k];
                ASSERT_GE(i, 0);
                lo[i] = r.lo[k];
                hi[i] = r.hi[k];
                if (!pb.findex.empty()) {
                    EXPECT_EQ(r.findex[k], pb.findex[i]) << what;
                }
                if (!IsFriction(pb, i)) {
                    EXPECT_EQ(lo[i], (double)(float)pb.lo[i]) << what;
                    EXPECT_EQ(hi[i], (double)(float)pb.hi[i]) << what;
                }
            }

            // Friction bounds: symmetric, and |hi·x_f| with one x_f per named row.
            std::map<int, double> ratio;
            for (int i = 0; i < n; ++i) {
                if (!IsFriction(pb, i)) continue;
                EXPECT_EQ(lo[i], -hi[i]) << what;
                const double q = hi[i] / pb.hi[i];
                if (IsFriction(pb, pb.findex[i])) {
                    EXPECT_EQ(q, 0.0) << what << " row " << i;
                }
                auto it = ratio.find(pb.findex[i]);
                if (it == ratio.end()) ratio[pb.findex[i]] = q;
                else EXPECT_NEAR(q, it->second, 1e-6 * (1 + q)) << what;
            }

            // A·x = b + w, and each row at a bound with the right sign of w, or between with w = 0.
            const double scale = 1 + MaxAbs(r.x);
            const std::vector<bool> unbounded = UnboundedRows(pb);
            int between = 0, atbound = 0;
            for (int i = 0; i < n; ++i) {
                double s = -pb.b[i] - r.w[i];
                for (int j = 0; j < n; ++j) s += pb.a(i, j) * r.x[j];
                EXPECT_NEAR(s, 0.0, 1e-3 * scale) << what << " row " << i;
                const double x = r.x[i], w = r.w[i];
                const double tol = 1e-4 * scale;
                if (!unbounded[i] && x == lo[i] && w >= -tol) {
                    atbound++;
                } else if (!unbounded[i] && x == hi[i] && w <= tol) {
                    atbound++;
                } else {
                    EXPECT_EQ(w, 0.0) << what << " row " << i;
                    EXPECT_GE(x, lo[i] - tol) << what << " row " << i;
                    EXPECT_LE(x, hi[i] + tol) << what << " row " << i;
                    between++;
                }
            }
            EXPECT_GT(atbound, 0) << what;
            EXPECT_GT(between, 0) << what;

            // With the bounds fixed as used, the solution is unique: projected Gauss-Seidel in
            // double precision must find the same x.
            const std::vector<double> xg = ProjectedGaussSeidel(pb, lo, hi);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(r.x[i], xg[i], 1e-3 * (1 + MaxAbs(xg))) << what << " row " << i;
            }
        }
    }
}

// ---- The failure path ----

// Solves a small problem given by its lower triangle (row stride 4, n <= 4) in an arena of the
// estimated size, recording the messages it sends.
struct SmallSolve {
    float x[4], w[4];
    korvtest::MessageRecorder messages;

    SmallSolve(int n, const float *lowerA, float *b, int nub, float *lo, float *hi)
    {
        std::vector<float> Av(lowerA, lowerA + 4 * n);
        dxWorldProcessMemArena *arena =
            dxAllocateTemporaryWorldProcessMemArena(dEstimateSolveLCPMemoryReq(n, true), NULL, NULL);
        EXPECT_NE(arena, nullptr);
        arena->ResetState();
        dSolveLCP(arena, n, Av.data(), x, b, w, nub, lo, hi, NULL);
        dxFreeTemporaryWorldProcessMemArena(arena);
    }
};

TEST(LcpSolver, ZeroStepMovesARowAtItsBoundWithWZeroIntoC)
{
    // Row 0 is unbounded (x0 = 1). Row 1 has lo = 0 and w = 0 at its turn, so it joins N at its
    // lower bound with w exactly 0 (as resting contacts between bodies falling together do). Row 2
    // then pivots upward, which drives w1 down at once: the largest step is 0. Row 1 joins C
    // without anything moving, and the pivot goes on to the solution x = (0, 1, 2), w = 0
    // (A·x = b; x1 lands on its upper bound with w1 = 0).
    const float A[] = {2, NAN, NAN, NAN, 0, 2, NAN, NAN, 1, -1, 2, NAN};
    float b[] = {2, 0, 3};
    float lo[] = {-INFINITY, 0, -5};
    float hi[] = {INFINITY, 1, 5};
    SmallSolve r(3, A, b, 1, lo, hi);

    EXPECT_EQ(r.messages.count(), 0u);
    const float expectX[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.x[i], expectX[i], 1e-6) << "row " << i;
        EXPECT_NEAR(r.w[i], 0, 1e-6) << "row " << i;
    }
}

TEST(LcpSolver, NonPositiveStepWarnsAndZeroesTheRemainingRows)
{
    // A is not positive definite: row 1 has A11 = -1, so pushing x1 up drives w1 further down and
    // the step that would bring w1 to 0 is negative. The solve gives up from row 1 on; the
    // unbounded row 0 keeps its x0 = 1.
    const float A[] = {2, NAN, NAN, NAN, 0, -1, NAN, NAN};
    float b[] = {2, 1};
    float lo[] = {-INFINITY, -1};
    float hi[] = {INFINITY, 1};
    SmallSolve r(2, A, b, 1, lo, hi);

    ASSERT_EQ(r.messages.count(), 1u);
    EXPECT_EQ(r.messages.reports()[0].num, 3);
    EXPECT_EQ(r.messages.reports()[0].text, "LCP internal error, s <= 0 (s=-1.0000e+00)");
    EXPECT_EQ(r.x[0], 1.0f);
    EXPECT_EQ(r.w[0], 0.0f);
    EXPECT_EQ(r.x[1], 0.0f);
    EXPECT_EQ(r.w[1], 0.0f);
}

TEST(LcpSolver, ZeroStepsDoNotExchangeTheSameRowForever)
{
    // A = [[-1, -1], [-1, 1]] is indefinite. Row 0 joins N at lo = 0 with w0 = 0; row 1 pivots up,
    // which drives w0 down, so a zero step moves row 0 into C; in the new direction x0 falls, so a
    // second zero step would move it straight back to N, and so on without end. A row moves once
    // per run of zero steps: the solve ends (its result means nothing for such an A).
    const float A[] = {-1, NAN, NAN, NAN, -1, 1, NAN, NAN};
    float b[] = {0, 1};
    float lo[] = {0, -5};
    float hi[] = {INFINITY, 5};
    SmallSolve r(2, A, b, 0, lo, hi);
    EXPECT_TRUE(std::isfinite(r.x[0]) && std::isfinite(r.x[1]));
}

TEST(LcpSolver, RowExchangesKeepTheLowerTriangleOfTheSymmetricPermutation)
{
    const int n = 7, nskip = dPAD(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> M((size_t)n * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) M[(size_t)i * n + j] = M[(size_t)j * n + i] = u(rng);
    }
    for (int fast = 0; fast <= 1; ++fast) {
        for (int i1 = 0; i1 < n; ++i1) {
            for (int i2 = i1 + 1; i2 < n; ++i2) {
                std::vector<float> store((size_t)n * nskip, NAN);
                std::vector<float *> rows(n);
                for (int i = 0; i < n; ++i) {
                    rows[i] = store.data() + (size_t)i * nskip;
                    for (int j = 0; j <= i; ++j) rows[i][j] = M[(size_t)i * n + j];
                }
                swapRowsAndCols(rows.data(), n, i1, i2, nskip, fast);
                if (!fast) {
                    for (int i = 0; i < n; ++i) EXPECT_EQ(rows[i], store.data() + (size_t)i * nskip);
                }
                auto perm = [&](int i) { return i == i1 ? i2 : i == i2 ? i1 : i; };
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j <= i; ++j) {
                        EXPECT_EQ(rows[i][j], M[(size_t)perm(i) * n + perm(j)])
                            << "fast=" << fast << " swap " << i1 << "," << i2 << " at " << i << "," << j;
                    }
                }
            }
        }
    }
}

TEST(LcpSolverDeath, BadArgumentsAndBoundsStop)
{
    float A[4] = {1, 0, 0, 1}, x[2], b[2] = {1, 1}, lo[2] = {-1, -1}, hi[2] = {1, 1};
    dxWorldProcessMemArena *arena =
        dxAllocateTemporaryWorldProcessMemArena(dEstimateSolveLCPMemoryReq(2, false), NULL, NULL);
    ASSERT_NE(arena, nullptr);
    arena->ResetState();
    EXPECT_KORV_DEBUG(dSolveLCP(arena, 2, A, x, b, NULL, 3, lo, hi, NULL), 2,
                      "Bad argument(s) in dSolveLCP()");
    float badlo[2] = {-1, 0.5f};
    EXPECT_KORV_DEBUG(dSolveLCP(arena, 2, A, x, b, NULL, 0, badlo, hi, NULL), 1,
                      "assertion \"lo[k] <= 0 && hi[k] >= 0\" failed in dSolveLCP() [korv/src/lcp:");
    float nanhi[2] = {NAN, 1};
    EXPECT_KORV_DEBUG(dSolveLCP(arena, 2, A, x, b, NULL, 0, lo, nanhi, NULL), 1,
                      "assertion \"lo[k] <= 0 && hi[k] >= 0\" failed in dSolveLCP() [korv/src/lcp:");
    dxFreeTemporaryWorldProcessMemArena(arena);

    float *rows[2] = {A, A + 2};
    EXPECT_KORV_DEBUG(swapRowsAndCols(rows, 2, 1, 1, 2, 1), 2, "Bad argument(s) in swapRowsAndCols()");
    int p[2] = {0, 1};
    bool state[2] = {false, false};
    EXPECT_KORV_DEBUG(swapProblem(rows, x, b, x, lo, hi, p, state, NULL, 2, 1, 0, 2, 1), 1,
                      "assertion \"n>0 && i1 >=0 && i2 >= 0 && i1 < n && i2 < n && nskip >= n && i1 <= i2\" failed in swapProblem() [korv/src/lcp:");
}
