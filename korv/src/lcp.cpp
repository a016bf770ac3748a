// Dantzig-style principal pivoting for the boxed LCP (see lcp.h for the problem).
//
// Rows are taken one at a time and driven to a valid state. The processed rows split into the
// set C, whose x lies strictly between the bounds and whose w is 0, and the set N, whose x sits at
// a bound. The rows are kept permuted so that
//
//     positions 0 .. nC-1         the set C (the first nub of them unbounded, never leaving it)
//     positions nC .. nC+nN-1     the set N
//     position  nC+nN             the row i being processed
//     later positions             untouched, x = 0
//
// and A_CC is kept factored as L·D·Lᵀ, extended by one row whenever a row joins C and reduced by a
// rank update when one leaves, so the factorisation is never recomputed.
//
// Processing row i: while w_i has the wrong sign for x_i's position, x_i moves in the direction
// dir that brings w_i towards 0. Keeping w_C = 0 requires
//     A_CC·Δx_C + dir·A_Ci = 0,   so   Δx_C = -dir·A_CC⁻¹·A_Ci,
// and the other rows respond with
//     Δw_N = A_NC·Δx_C + dir·A_Ni,    Δw_i = A_iC·Δx_C + dir·A_ii.
// The step s along this direction is the largest one before something changes: w_i reaches 0 (i
// joins C), x_i reaches a bound (i joins N), some w of N reaches 0 (that row joins C) or some x of
// C reaches a bound (that row joins N). The last two change the sets and the step is repeated.
//
// Degenerate steps. A row of N can sit at its bound with w exactly 0: resting contacts between
// bodies that fall together have b = 0, so at their turn w = 0 and they join N at lo. When a later
// pivot drives such a w down, the largest step is 0. That is not a failure: the row moves from N to
// C without any x changing, and the step is repeated with the larger C. Where A is positive
// definite the row k that just joined C then moves away from its bound: with the Schur complement
// σ = A_kk − A_kC·A_CC⁻¹·A_Ck > 0, its rate in the new direction is Δx_k = −Δw_k(old)/σ > 0, so it
// is not sent straight back; the same holds for a row of C that a zero step moves to N. Redundant
// contacts (four on a face, three directions to hold) leave σ of the order of CFM/h only, and then
// rounding can give Δx_k the wrong sign, which would exchange k back and forth for ever. So within
// one run of zero steps (until a step of positive length) a row moves at most once: a row moved
// already is not a candidate for another zero step of the run, and the run ends after at most n
// steps. A negative step, or one that is not a number, still means the problem is not positive
// definite along the pivot (or not finite): that one is reported and the solve given up.
//
// Appending row a of A to the factor: with [A_CC a; aᵀ α] = [L 0; lᵀ 1]·diag(D, δ)·[Lᵀ l; 0 1],
//     L·D·l = a,   so   Dell = L⁻¹·a,  l = ell = D⁻¹·Dell,  δ = α - ell·Dell,
// and the same Dell and ell give A_CC⁻¹·a = L⁻ᵀ·ell for the step direction.

#include <string.h>
#include <float.h>
#include <stdio.h>
#include <korv/korvmath.h>
#include <korv/timer.h>
#include "lcp.h"
#include "matrix.h"
#include "util.h"

// ---------------------------------------------------------------------------------------------
// Row exchanges on the lower triangle

// Exchanges rows and columns i1 < i2 of the symmetric matrix whose lower triangle sits behind the
// row pointers A. Writing M for the matrix before and M' after:
//     M'(i, i1) = M(i2, i) for i1 < i < i2 (row i keeps its place; only column i1 changes),
//     M'(i2, i) = M(i, i1) for i1 < i < i2 (the new row i2 is the old row i1),
//     M'(i1, i1) = M(i2, i2), M'(i2, i2) = M(i1, i1), M'(i2, i1) = M(i2, i1),
//     columns i1 and i2 of the rows below i2 trade places.
// Row i1's elements beyond its diagonal are free storage, so the new row i2 is assembled there
// first and the two rows are then exchanged, by pointer when allowed.
void swapRowsAndCols(dReal **A, int n, int i1, int i2, int nskip, int do_fast_row_swaps)
{
    dAASSERT(A && n > 0 && i1 >= 0 && i2 >= 0 && i1 < n && i2 < n && nskip >= n && i1 < i2);

    dReal *A_i1 = A[i1];
    dReal *A_i2 = A[i2];
    for (int i = i1 + 1; i < i2; ++i) {
        dReal *A_i_i1 = A[i] + i1;
        A_i1[i] = *A_i_i1;
        *A_i_i1 = A_i2[i];
    }
    A_i1[i2] = A_i1[i1];
    A_i1[i1] = A_i2[i1];
    A_i2[i1] = A_i2[i2];

    if (do_fast_row_swaps) {
        A[i1] = A_i2;
        A[i2] = A_i1;
    } else {
        // Exchange the first i2+1 values of the two rows.
        for (int k = 0; k <= i2; ++k) {
            dReal tmp = A_i1[k];
            A_i1[k] = A_i2[k];
            A_i2[k] = tmp;
        }
    }

    for (int j = i2 + 1; j < n; ++j) {
        dReal *A_j = A[j];
        dReal tmp = A_j[i1];
        A_j[i1] = A_j[i2];
        A_j[i2] = tmp;
    }
}

namespace {

template <typename T>
inline void SwapEntries(T *a, int i1, int i2)
{
    T tmp = a[i1];
    a[i1] = a[i2];
    a[i2] = tmp;
}

} // namespace

void swapProblem(dReal **A, dReal *x, dReal *b, dReal *w, dReal *lo, dReal *hi, int *p, bool *state,
                 int *findex, int n, int i1, int i2, int nskip, int do_fast_row_swaps)
{
    dIASSERT(n>0 && i1 >=0 && i2 >= 0 && i1 < n && i2 < n && nskip >= n && i1 <= i2);

    if (i1 == i2) {
        return;
    }

    swapRowsAndCols(A, n, i1, i2, nskip, do_fast_row_swaps);

    SwapEntries(x, i1, i2);
    SwapEntries(b, i1, i2);
    SwapEntries(w, i1, i2);
    SwapEntries(lo, i1, i2);
    SwapEntries(hi, i1, i2);
    SwapEntries(p, i1, i2);
    SwapEntries(state, i1, i2);
    if (findex != NULL) {
        SwapEntries(findex, i1, i2);
    }
}

// ---------------------------------------------------------------------------------------------
// The working state of one solve

namespace {

class dLCP {
public:
    dLCP(int n, int nskip, int nub, dReal *Adata, dReal *x, dReal *b, dReal *w, dReal *lo, dReal *hi,
         dReal *L, dReal *d, dReal *Dell, dReal *ell, dReal *tmp, bool *state, int *findex, int *p,
         int *C, dReal **Arows);

    int getNub() const { return m_nub; }
    int numC() const { return m_nC; }
    int numN() const { return m_nN; }
    int indexC(int k) const { return k; }
    int indexN(int k) const { return k + m_nC; }

    dReal Aii(int i) const { return m_A[i][i]; }
    // Row i lies after C and N, so these read the lower triangle.
    dReal AiC_times_qC(int i, const dReal *q) const { return _dDot(m_A[i], q, m_nC); }
    dReal AiN_times_qN(int i, const dReal *q) const
    {
        return _dDot(m_A[i] + m_nC, q + m_nC, m_nN);
    }
    void pN_equals_ANC_times_qC(dReal *p, const dReal *q) const
    {
        const int nC = m_nC;
        dReal *ptgt = p + nC;
        const int nN = m_nN;
        for (int k = 0; k < nN; ++k) {
            ptgt[k] = _dDot(m_A[nC + k], q, nC);
        }
    }
    void pN_plusequals_ANi(dReal *p, int i, int sign) const
    {
        const int nC = m_nC;
        const dReal *aptr = m_A[i] + nC;
        dReal *ptgt = p + nC;
        const int nN = m_nN;
        if (sign > 0) {
            for (int k = 0; k < nN; ++k) {
                ptgt[k] += aptr[k];
            }
        } else {
            for (int k = 0; k < nN; ++k) {
                ptgt[k] -= aptr[k];
            }
        }
    }
    void pC_plusequals_s_times_qC(dReal *p, dReal s, const dReal *q) const
    {
        const int nC = m_nC;
        for (int k = 0; k < nC; ++k) {
            p[k] += s * q[k];
        }
    }
    void pN_plusequals_s_times_qN(dReal *p, dReal s, const dReal *q) const
    {
        const int nC = m_nC;
        dReal *ptgt = p + nC;
        const dReal *qsrc = q + nC;
        const int nN = m_nN;
        for (int k = 0; k < nN; ++k) {
            ptgt[k] += s * qsrc[k];
        }
    }

    void solve1(dReal *a, int i, int dir = 1, int only_transfer = 0);
    void transfer_i_to_C(int i);
    void transfer_i_to_N(int /*i*/) { m_nN++; }
    void transfer_i_from_N_to_C(int i);
    void transfer_i_from_C_to_N(int i, void *tmpbuf);
    static size_t estimate_transfer_i_from_C_to_N_mem_req(int nC, int nskip)
    {
        return _dEstimateLDLTRemoveTmpbufSize(nC, nskip);
    }
    void unpermute();

private:
    // Dell and ell of row i against the current factor of A_CC.
    void solveFactorRow(int i);
    // Appends row i (whose Dell and ell are current) to the factor.
    void appendFactorRow(int i);

    const int m_n;
    const int m_nskip;
    int m_nub;
    int m_nC, m_nN;
    dReal **const m_A;
    dReal *const m_x, *const m_b, *const m_w, *const m_lo, *const m_hi;
    dReal *const m_L, *const m_d;
    dReal *const m_Dell, *const m_ell;
    dReal *const m_tmp; // scratch of solve1 and unpermute: dSolveLCP's delta_w (see there)
    bool *const m_state;
    int *const m_findex, *const m_p, *const m_C;
};

dLCP::dLCP(int n, int nskip, int nub, dReal *Adata, dReal *x, dReal *b, dReal *w, dReal *lo,
           dReal *hi, dReal *L, dReal *d, dReal *Dell, dReal *ell, dReal *tmp, bool *state,
           int *findex, int *p, int *C, dReal **Arows)
    : m_n(n), m_nskip(nskip), m_nub(nub), m_nC(0), m_nN(0), m_A(Arows), m_x(x), m_b(b), m_w(w),
      m_lo(lo), m_hi(hi), m_L(L), m_d(d), m_Dell(Dell), m_ell(ell), m_tmp(tmp), m_state(state),
      m_findex(findex), m_p(p), m_C(C)
{
    _dSetZero(m_x, m_n);

    for (int k = 0; k < n; ++k) {
        m_A[k] = Adata + (size_t)k * nskip;
        m_p[k] = k;
        // A row's state means something only while it is in N, but the flags travel with every
        // exchange, so they start defined.
        m_state[k] = false;
    }

    // Rows without bounds and without a friction index are solved with the leading unbounded
    // rows, wherever they stand. The factor below copies these rows, so here the values move and
    // the row pointers stay.
    for (int k = m_nub; k < n; ++k) {
        if (findex != NULL && findex[k] >= 0) {
            continue;
        }
        if (lo[k] < -FLT_MAX && hi[k] > FLT_MAX) {
            swapProblem(m_A, m_x, m_b, m_w, lo, hi, m_p, m_state, findex, n, m_nub, k, nskip, 0);
            m_nub++;
        }
    }

    // The unbounded rows go straight into C: factor A restricted to them and solve.
    if (m_nub > 0) {
        const int nub_ = m_nub;
        for (int j = 0; j < nub_; ++j) {
            memcpy(m_L + (size_t)j * nskip, m_A[j], (size_t)(j + 1) * sizeof(dReal));
        }
        _dFactorLDLT(m_L, m_d, nub_, nskip);
        memcpy(m_x, m_b, (size_t)nub_ * sizeof(dReal));
        _dSolveLDLT(m_L, m_d, m_x, nub_, nskip);
        _dSetZero(m_w, nub_);
        for (int k = 0; k < nub_; ++k) {
            m_C[k] = k;
        }
        m_nC = nub_;
    }

    // Friction rows go last, keeping their relative order, so that every other row has been
    // processed when the friction bounds are fixed.
    if (findex != NULL) {
        int num_at_end = 0;
        for (int k = m_n - 1; k >= m_nub; k--) {
            if (findex[k] >= 0) {
                swapProblem(m_A, m_x, m_b, m_w, m_lo, m_hi, m_p, m_state, findex, m_n, k,
                            m_n - 1 - num_at_end, m_nskip, 1);
                num_at_end++;
            }
        }
    }
}

void dLCP::solveFactorRow(int i)
{
    const int nC = m_nC;
    const dReal *const aptr = m_A[i];
    dReal *Dell = m_Dell;
    const int nub = m_nub;
    int j = 0;
    for (; j < nub; ++j) {
        Dell[j] = aptr[j];
    }
    const int *C = m_C;
    for (; j < nC; ++j) {
        Dell[j] = aptr[C[j]];
    }
    _dSolveL1(m_L, m_Dell, nC, m_nskip);
    const dReal *d = m_d;
    dReal *ell = m_ell;
    for (j = 0; j < nC; ++j) {
        ell[j] = Dell[j] * d[j];
    }
}

void dLCP::appendFactorRow(int i)
{
    const int nC = m_nC;
    if (nC > 0) {
        memcpy(m_L + (size_t)nC * m_nskip, m_ell, (size_t)nC * sizeof(dReal));
        m_d[nC] = dRecip(m_A[i][i] - _dDot(m_ell, m_Dell, nC));
    } else {
        m_d[0] = dRecip(m_A[i][i]);
    }
}

// a on C = -dir·A_CC⁻¹·A_Ci (dir > 0) or +A_CC⁻¹·A_Ci (otherwise); with only_transfer, just the
// Dell and ell that adding row i to the factor needs.
void dLCP::solve1(dReal *a, int i, int dir, int only_transfer)
{
    if (m_nC > 0) {
        solveFactorRow(i);
        if (!only_transfer) {
            const int nC = m_nC;
            dReal *tmp = m_tmp;
            memcpy(tmp, m_ell, (size_t)nC * sizeof(dReal));
            _dSolveL1T(m_L, tmp, nC, m_nskip);
            const int *C = m_C;
            if (dir > 0) {
                for (int j = 0; j < nC; ++j) {
                    a[C[j]] = -tmp[j];
                }
            } else {
                for (int j = 0; j < nC; ++j) {
                    a[C[j]] = tmp[j];
                }
            }
        }
    }
}

void dLCP::transfer_i_to_C(int i)
{
    appendFactorRow(i);
    swapProblem(m_A, m_x, m_b, m_w, m_lo, m_hi, m_p, m_state, m_findex, m_n, m_nC, i, m_nskip, 1);
    const int nC = m_nC;
    m_C[nC] = nC;
    m_nC = nC + 1;
}

void dLCP::transfer_i_from_N_to_C(int i)
{
    if (m_nC > 0) {
        solveFactorRow(i);
    }
    appendFactorRow(i);
    swapProblem(m_A, m_x, m_b, m_w, m_lo, m_hi, m_p, m_state, m_findex, m_n, m_nC, i, m_nskip, 1);
    const int nC = m_nC;
    m_C[nC] = nC;
    m_nN--;
    m_nC = nC + 1;
}

// Row i (a position in C) leaves C. Its factor row j goes by a rank update; then the row at the
// last position of C moves into position i, so the factor entry that named the last position
// names i, and the entries after j move down one place.
void dLCP::transfer_i_from_C_to_N(int i, void *tmpbuf)
{
    int *C = m_C;
    const int nC = m_nC;
    const int last_idx = nC - 1;
    int last_entry = -1;
    int j = 0;
    for (; j < nC; ++j) {
        if (C[j] == last_idx) {
            last_entry = j;
        }
        if (C[j] == i) {
            _dLDLTRemove(m_A, C, m_L, m_d, m_n, nC, j, m_nskip, tmpbuf);
            int k;
            if (last_entry == -1) {
                for (k = j + 1; k < nC; ++k) {
                    if (C[k] == last_idx) {
                        break;
                    }
                }
                dIASSERT(k < nC);
            } else {
                k = last_entry;
            }
            C[k] = i;
            for (; j < last_idx; ++j) {
                C[j] = C[j + 1];
            }
            break;
        }
    }
    dIASSERT(j < nC);

    swapProblem(m_A, m_x, m_b, m_w, m_lo, m_hi, m_p, m_state, m_findex, m_n, i, last_idx, m_nskip, 1);
    m_nN++;
    m_nC = last_idx;
}

void dLCP::unpermute()
{
    const int n = m_n;
    const int *p = m_p;
    dReal *tmp = m_tmp;

    memcpy(tmp, m_x, (size_t)n * sizeof(dReal));
    dReal *x = m_x;
    for (int k = 0; k < n; ++k) {
        x[p[k]] = tmp[k];
    }

    memcpy(tmp, m_w, (size_t)n * sizeof(dReal));
    dReal *w = m_w;
    for (int k = 0; k < n; ++k) {
        w[p[k]] = tmp[k];
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The solver

namespace {

// The step at which a row of N reaches w = 0, or a row of C its bound. Rounding in the running
// updates of w and x can leave such a row a hair past that point, which puts the step a hair below
// 0; the row has reached it already, so the step is 0 (a not-a-number step stays one).
inline dReal StepNotBelowZero(dReal s)
{
    return s < 0 ? REAL(0.0) : s;
}

} // namespace

void dSolveLCP(dxWorldProcessMemArena *memarena, int n, dReal *A, dReal *x, dReal *b, dReal *outer_w,
               int nub, dReal *lo, dReal *hi, int *findex)
{
    dAASSERT(n > 0 && A && x && b && lo && hi && nub >= 0 && nub <= n);
    for (int k = 0; k < n; ++k) {
        dIASSERT(lo[k] <= 0 && hi[k] >= 0);
    }

    const int nskip = dPAD(n);

    // Every row unbounded: one factorisation, in place.
    if (nub >= n) {
        dReal *d = memarena->AllocateArray<dReal>(n);
        _dSetZero(d, n);
        _dFactorLDLT(A, d, n, nskip);
        _dSolveLDLT(A, d, b, n, nskip);
        memcpy(x, b, (size_t)n * sizeof(dReal));
        return;
    }

    dReal *L = memarena->AllocateArray<dReal>((size_t)n * nskip);
    dReal *d = memarena->AllocateArray<dReal>(n);
    dReal *w = outer_w ? outer_w : memarena->AllocateArray<dReal>(n);
    // delta_w serves three purposes, one at a time: before the first friction row it holds x in
    // the original row order, read at once for the friction bounds; inside the pivoting loop it is
    // the change of w along the step direction, its N part (and row i) rewritten for every
    // direction; and it is the solver's scratch (m_tmp), which solve1 fills before the N part is
    // rewritten and unpermute uses after the loop. No two of these overlap, so one array does.
    dReal *delta_w = memarena->AllocateArray<dReal>(n);
    dReal *delta_x = memarena->AllocateArray<dReal>(n);
    dReal *Dell = memarena->AllocateArray<dReal>(n);
    dReal *ell = memarena->AllocateArray<dReal>(n);
    dReal **Arows = memarena->AllocateArray<dReal *>(n);
    int *p = memarena->AllocateArray<int>(n);
    int *C = memarena->AllocateArray<int>(n);
    bool *state = memarena->AllocateArray<bool>(n);
    // For each of the caller's rows, the run of zero steps in which it last moved.
    int *zero_run_of_row = memarena->AllocateArray<int>(n);
    for (int k = 0; k < n; ++k) {
        zero_run_of_row[k] = -1;
    }
    int zero_run = 0;

    dLCP lcp(n, nskip, nub, A, x, b, w, lo, hi, L, d, Dell, ell, delta_w, state, findex, p, C, Arows);
    const int adj_nub = lcp.getNub();

    bool hit_first_friction_index = true;
    for (int i = adj_nub; i < n; ++i) {
        bool s_error = false;

        // Friction rows all sit at the end. When the first of them is reached every other row has
        // been processed, and the friction bounds are fixed from the x of that moment.
        if (hit_first_friction_index && findex != NULL && findex[i] >= 0) {
            for (int j = 0; j < n; ++j) {
                delta_w[p[j]] = x[j];
            }
            for (int k = i; k < n; ++k) {
                const dReal wfk = delta_w[findex[k]];
                if (wfk == 0) {
                    hi[k] = 0;
                    lo[k] = 0;
                } else {
                    hi[k] = dFabs(hi[k] * wfk);
                    lo[k] = -hi[k];
                }
            }
            hit_first_friction_index = false;
        }

        // w_i with x_i = 0.
        w[i] = lcp.AiC_times_qC(i, x) + lcp.AiN_times_qN(i, x) - b[i];

        if (lo[i] == 0 && w[i] >= 0) {
            lcp.transfer_i_to_N(i);
            state[i] = false;
        } else if (hi[i] == 0 && w[i] <= 0) {
            lcp.transfer_i_to_N(i);
            state[i] = true;
        } else if (w[i] == 0) {
            // Already balanced: i joins C without moving anything.
            lcp.solve1(delta_x, i, 0, 1);
            lcp.transfer_i_to_C(i);
        } else {
            // A row that a zero step has moved is not moved by another zero step of the same run.
            auto movedAgainAtZero = [&](dReal s2, int pos) {
                return s2 == 0 && zero_run_of_row[p[pos]] == zero_run;
            };
            for (;;) {
                int dir;
                dReal dirf;
                if (w[i] <= 0) {
                    dir = 1;
                    dirf = REAL(1.0);
                } else {
                    dir = -1;
                    dirf = REAL(-1.0);
                }

                lcp.solve1(delta_x, i, dir);
                lcp.pN_equals_ANC_times_qC(delta_w, delta_x);
                lcp.pN_plusequals_ANi(delta_w, i, dir);
                delta_w[i] = lcp.AiC_times_qC(i, delta_x) + lcp.Aii(i) * dirf;

                // The largest step and what limits it; a later candidate wins only when strictly
                // smaller.
                int si = i;
                int cmd = 1;
                dReal s = -w[i] / delta_w[i];

                if (dir > 0) {
                    if (hi[i] <= FLT_MAX) {
                        const dReal s2 = hi[i] - x[i];
                        if (s2 < s) {
                            s = s2;
                            cmd = 3;
                        }
                    }
                } else {
                    if (lo[i] >= -FLT_MAX) {
                        const dReal s2 = x[i] - lo[i];
                        if (s2 < s) {
                            s = s2;
                            cmd = 2;
                        }
                    }
                }

                {
                    const int numN = lcp.numN();
                    for (int k = 0; k < numN; ++k) {
                        const int indexN_k = lcp.indexN(k);
                        if (!state[indexN_k] ? delta_w[indexN_k] < 0 : delta_w[indexN_k] > 0) {
                            // A row fixed at 0 by both bounds cannot leave N.
                            if (lo[indexN_k] == 0 && hi[indexN_k] == 0) {
                                continue;
                            }
                            const dReal s2 = StepNotBelowZero(-w[indexN_k] / delta_w[indexN_k]);
                            if (s2 < s && !movedAgainAtZero(s2, indexN_k)) {
                                s = s2;
                                cmd = 4;
                                si = indexN_k;
                            }
                        }
                    }
                }

                {
                    const int numC = lcp.numC();
                    for (int k = adj_nub; k < numC; ++k) {
                        const int indexC_k = lcp.indexC(k);
                        if (delta_x[indexC_k] < 0 && lo[indexC_k] >= -FLT_MAX) {
                            const dReal s2 = StepNotBelowZero((lo[indexC_k] - x[indexC_k]) / delta_x[indexC_k]);
                            if (s2 < s && !movedAgainAtZero(s2, indexC_k)) {
                                s = s2;
                                cmd = 5;
                                si = indexC_k;
                            }
                        }
                        if (delta_x[indexC_k] > 0 && hi[indexC_k] <= FLT_MAX) {
                            const dReal s2 = StepNotBelowZero((hi[indexC_k] - x[indexC_k]) / delta_x[indexC_k]);
                            if (s2 < s && !movedAgainAtZero(s2, indexC_k)) {
                                s = s2;
                                cmd = 6;
                                si = indexC_k;
                            }
                        }
                    }
                }

                if (s == 0 && cmd >= 4) {
                    zero_run_of_row[p[si]] = zero_run;
                } else if (!(s > 0)) {
                    // x_i cannot move towards w_i = 0: A is not positive definite along this
                    // direction, or the values are not finite. Give up on this and the remaining
                    // rows.
                    dMessage(d_ERR_LCP, "LCP internal error, s <= 0 (s=%.4e)", (double)s);
                    _dSetZero(x + i, n - i);
                    _dSetZero(w + i, n - i);
                    s_error = true;
                    break;
                }

                if (s > 0) {
                    zero_run++;
                }
                lcp.pC_plusequals_s_times_qC(x, s, delta_x);
                x[i] += s * dirf;
                lcp.pN_plusequals_s_times_qN(w, s, delta_w);
                w[i] += s * delta_w[i];

                void *tmpbuf;
                switch (cmd) {
                case 1: // w_i reached 0
                    w[i] = 0;
                    lcp.transfer_i_to_C(i);
                    break;
                case 2: // x_i reached lo
                    x[i] = lo[i];
                    state[i] = false;
                    lcp.transfer_i_to_N(i);
                    break;
                case 3: // x_i reached hi
                    x[i] = hi[i];
                    state[i] = true;
                    lcp.transfer_i_to_N(i);
                    break;
                case 4: // w of a row in N reached 0
                    w[si] = 0;
                    lcp.transfer_i_from_N_to_C(si);
                    break;
                case 5: // x of a row in C reached lo
                    x[si] = lo[si];
                    state[si] = false;
                    tmpbuf = memarena->PeekBufferRemainder();
                    lcp.transfer_i_from_C_to_N(si, tmpbuf);
                    break;
                case 6: // x of a row in C reached hi
                    x[si] = hi[si];
                    state[si] = true;
                    tmpbuf = memarena->PeekBufferRemainder();
                    lcp.transfer_i_from_C_to_N(si, tmpbuf);
                    break;
                }

                if (cmd <= 3) {
                    break;
                }
            }
        }

        if (s_error) {
            break;
        }
    }

    lcp.unpermute();
}

size_t dEstimateSolveLCPMemoryReq(int n, bool outer_w_avail)
{
    const int nskip = dPAD(n);

    size_t res = 0;
    res += dEFFICIENT_SIZE(sizeof(dReal) * (size_t)n * nskip); // L
    res += 5 * dEFFICIENT_SIZE(sizeof(dReal) * n);             // d, delta_w, delta_x, Dell, ell
    if (!outer_w_avail) {
        res += dEFFICIENT_SIZE(sizeof(dReal) * n); // w
    }
    res += dEFFICIENT_SIZE(sizeof(dReal *) * n); // row pointers
    res += 3 * dEFFICIENT_SIZE(sizeof(int) * n); // p, C, zero-step marks
    res += dEFFICIENT_SIZE(sizeof(bool) * n);    // state
    // Not allocated: the factor-removal scratch that must still be free behind the arrays.
    res += dEFFICIENT_SIZE(dLCP::estimate_transfer_i_from_C_to_N_mem_req(n, nskip));
    return res;
}

// ---------------------------------------------------------------------------------------------
// Self-check

static size_t EstimateTestSolveLCPMemoryReq(int n)
{
    const int nskip = dPAD(n);

    size_t res = 0;
    res += 2 * dEFFICIENT_SIZE(sizeof(dReal) * (size_t)n * nskip); // A, A2
    res += 10 * dEFFICIENT_SIZE(sizeof(dReal) * n); // x, b, w, lo, hi, b2, lo2, hi2, tmp1, tmp2
    res += dEstimateSolveLCPMemoryReq(n, true);
    return res;
}

extern "C" int dTestSolveLCP(void)
{
    const int n = 100;

    const size_t memreq = EstimateTestSolveLCPMemoryReq(n);
    dxWorldProcessMemArena *arena = dxAllocateTemporaryWorldProcessMemArena(memreq, NULL, NULL);
    if (arena == NULL) {
        return 0;
    }
    arena->ResetState();

    const int nskip = dPAD(n);
    const dReal tol = REAL(1e-4);
    printf("dTestSolveLCP()\n");

    dReal *A = arena->AllocateArray<dReal>((size_t)n * nskip);
    dReal *x = arena->AllocateArray<dReal>(n);
    dReal *b = arena->AllocateArray<dReal>(n);
    dReal *w = arena->AllocateArray<dReal>(n);
    dReal *lo = arena->AllocateArray<dReal>(n);
    dReal *hi = arena->AllocateArray<dReal>(n);

    dReal *A2 = arena->AllocateArray<dReal>((size_t)n * nskip);
    dReal *b2 = arena->AllocateArray<dReal>(n);
    dReal *lo2 = arena->AllocateArray<dReal>(n);
    dReal *hi2 = arena->AllocateArray<dReal>(n);

    dReal *tmp1 = arena->AllocateArray<dReal>(n);
    dReal *tmp2 = arena->AllocateArray<dReal>(n);

    double total_time = 0;
    for (int count = 0; count < 1000; count++) {
        void *saveInner = arena->SaveState();

        // A random positive definite problem whose solution is near a known x.
        dMakeRandomMatrix(A2, n, n, REAL(1.0));
        dMakeRandomMatrix(x, n, 1, REAL(1.0));
        _dMultiply2(A, A2, A2, n, n, n);
        _dMultiply0(b, A, x, n, n, 1);
        for (int i = 0; i < n; ++i) {
            b[i] += (dRandReal() * REAL(0.2)) - REAL(0.1);
        }

        const int nub = 50;
        for (int i = 0; i < nub; ++i) {
            lo[i] = -dInfinity;
        }
        for (int i = 0; i < nub; ++i) {
            hi[i] = dInfinity;
        }
        for (int i = nub; i < n; ++i) {
            lo[i] = -dRandReal() - REAL(0.01);
        }
        for (int i = nub; i < n; ++i) {
            hi[i] = dRandReal() + REAL(0.01);
        }

        // The solver reorders its inputs, so it works on copies.
        memcpy(A2, A, sizeof(dReal) * (size_t)n * nskip);
        dClearUpperTriangle(A2, n);
        memcpy(b2, b, sizeof(dReal) * n);
        memcpy(lo2, lo, sizeof(dReal) * n);
        memcpy(hi2, hi, sizeof(dReal) * n);
        _dSetZero(x, n);
        _dSetZero(w, n);

        dStopwatch sw;
        dStopwatchReset(&sw);
        dStopwatchStart(&sw);

        dSolveLCP(arena, n, A2, x, b2, w, nub, lo2, hi2, NULL);

        dStopwatchStop(&sw);
        const double time = dStopwatchTime(&sw);
        total_time += time;
        const double average = total_time / double(count + 1) * 1000.0;

        // A·x = b + w
        _dMultiply0(tmp1, A, x, n, n, 1);
        for (int i = 0; i < n; ++i) {
            tmp2[i] = b[i] + w[i];
        }
        const dReal diff = dMaxDifference(tmp1, tmp2, n, 1);
        if (diff > tol) {
            dDebug(0, "A*x = b+w, maximum difference = %.6e", (double)diff);
        }

        // Complementarity, against the bounds as generated.
        int n1 = 0, n2 = 0, n3 = 0;
        for (int i = 0; i < n; ++i) {
            if (x[i] == lo[i] && w[i] >= 0) {
                n1++; // at lo
            } else if (x[i] == hi[i] && w[i] <= 0) {
                n2++; // at hi
            } else if (x[i] >= lo[i] && x[i] <= hi[i] && w[i] == 0) {
                n3++; // between
            } else {
                dDebug(0, "FAILED: i=%d x=%.4e w=%.4e lo=%.4e hi=%.4e", i, (double)x[i],
                       (double)w[i], (double)lo[i], (double)hi[i]);
            }
        }

        printf("passed: NL=%3d NH=%3d C=%3d   ", n1, n2, n3);
        printf("time=%10.3f ms  avg=%10.4f\n", time * 1000.0, average);

        arena->RestoreState(saveInner);
    }

    dxFreeTemporaryWorldProcessMemArena(arena);
    return 1;
}
