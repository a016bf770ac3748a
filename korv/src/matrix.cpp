// Dense matrix products, the Cholesky factorisation with its solve, inversion and definiteness
// test, the LDLᵀ solve, update and row removal, and the interface functions of the family.

#include <string.h>
#include <korv/korvmath.h>
#include <korv/memory.h>
#include "matrix.h"
#include "cpu_features.h"
#include "checks.h"

// Scratch of the inversion and the definiteness test beyond this many bytes comes from dAlloc:
// it grows with n², and a thread's stack may be small.
static const size_t dSTACK_SCRATCH_LIMIT = 16384;

// ---- Products ----

// Σ_k b[k·bstride]·c[k·cstride] over k < q, summed from k = 0 up: the one sum of all three
// products, each picking the strides of its operands' layout.
static inline dReal dStridedDot(const dReal *b, size_t bstride, const dReal *c, size_t cstride, int q)
{
    dReal sum = 0;
    for (int k = 0; k < q; ++k) {
        sum += b[(size_t)k * bstride] * c[(size_t)k * cstride];
    }
    return sum;
}

void _dMultiply0(dReal *A, const dReal *B, const dReal *C, int p, int q, int r)
{
    dAASSERT(A && B && C && p > 0 && q > 0 && r > 0);
    const int qskip = dPAD(q), rskip = dPAD(r);
    for (int i = 0; i < p; ++i) {
        const dReal *bi = B + (size_t)i * qskip;
        dReal *ai = A + (size_t)i * rskip;
        for (int j = 0; j < r; ++j) {
            ai[j] = dStridedDot(bi, 1, C + j, (size_t)rskip, q);
        }
    }
}

void _dMultiply1(dReal *A, const dReal *B, const dReal *C, int p, int q, int r)
{
    dAASSERT(A && B && C && p > 0 && q > 0 && r > 0);
    const int pskip = dPAD(p), rskip = dPAD(r);
    for (int i = 0; i < p; ++i) {
        dReal *ai = A + (size_t)i * rskip;
        for (int j = 0; j < r; ++j) {
            ai[j] = dStridedDot(B + i, (size_t)pskip, C + j, (size_t)rskip, q);
        }
    }
}

void _dMultiply2(dReal *A, const dReal *B, const dReal *C, int p, int q, int r)
{
    dAASSERT(A && B && C && p > 0 && q > 0 && r > 0);
    const int qskip = dPAD(q), rskip = dPAD(r);
    for (int i = 0; i < p; ++i) {
        const dReal *bi = B + (size_t)i * qskip;
        dReal *ai = A + (size_t)i * rskip;
        for (int j = 0; j < r; ++j) {
            ai[j] = dStridedDot(bi, 1, C + (size_t)j * qskip, 1, q);
        }
    }
}

// ---- Cholesky ----

// Row by row: for j < i, A(i, j)·L(j, j) = A(i, j) − Σ_{k<j} L(j, k)·L(i, k), and
// L(i, i)² = A(i, i) − Σ_{k<i} L(i, k)². The reciprocals of the diagonal go to the scratch, so
// each off-diagonal element costs a product instead of a division. A square that is not positive
// stops the factorisation: the matrix is not positive definite.
//
// Every sum runs in a fixed order (k increasing, term by term), so the parallelism lies across
// sums, never within one. Rows go in blocks of eight. The block's elements left of the block are,
// column by column, eight independent sums over the same row of L: they run side by side in two
// four-lane vectors (one lane per row), four columns at a time so that eight accumulators are in
// flight. The parts of the block's own lower triangle that reach left of the block are sums of the
// same kind and run the same way; the rest of the triangle follows row by row. The block's values
// stay in a transposed stack buffer until their row is done, so a failing row leaves the rows
// after it untouched, as the row-by-row order does. Blocks go in groups of four where they can
// (see dFactorCholeskyBlockGroup; its loop has an eight-lane twin for processors with AVX, chosen
// at run time), then in pairs (dFactorCholeskyBlockPair), then alone. The
// buffer on the stack (32 KiB) holds the rows of four blocks up to 256 columns, of two up to
// dCHOLESKY_BUFFER_COLUMNS or of one up to twice that; beyond, it comes from the heap, so a large
// matrix keeps the blocked speed. Rows that do not fill a block go one at a time, four columns at
// a time.

static const int dCHOLESKY_BLOCK = 8;
static const int dCHOLESKY_BUFFER_COLUMNS = 512;
// The columns left of the block go in chunks this wide, so that the chunk's part of the buffer
// (4 KiB) stays in the first-level cache beside the rows of L streaming past, however wide the
// matrix is (measured: 128 columns beat 256 and 512 at n = 2,048 and equal them below).
static const int dCHOLESKY_CHUNK_COLUMNS = 128;

// Row i alone; 0 when its square is not positive (its off-diagonal part is then written).
static int dFactorCholeskyRow(dReal *A, int nskip, int i, dReal *recip)
{
    dReal *aa = A + (size_t)i * nskip;
    int j = 0;
    for (; j + 4 <= i; j += 4) {
        const dReal *b0 = A + (size_t)j * nskip;
        const dReal *b1 = b0 + nskip;
        const dReal *b2 = b1 + nskip;
        const dReal *b3 = b2 + nskip;
        dReal s0 = aa[j], s1 = aa[j + 1], s2 = aa[j + 2], s3 = aa[j + 3];
        for (int k = 0; k < j; ++k) {
            const dReal a = aa[k];
            s0 -= b0[k] * a;
            s1 -= b1[k] * a;
            s2 -= b2[k] * a;
            s3 -= b3[k] * a;
        }
        const dReal l0 = recip[j] * s0;
        s1 -= b1[j] * l0;
        const dReal l1 = recip[j + 1] * s1;
        s2 -= b2[j] * l0;
        s2 -= b2[j + 1] * l1;
        const dReal l2 = recip[j + 2] * s2;
        s3 -= b3[j] * l0;
        s3 -= b3[j + 1] * l1;
        s3 -= b3[j + 2] * l2;
        aa[j] = l0;
        aa[j + 1] = l1;
        aa[j + 2] = l2;
        aa[j + 3] = recip[j + 3] * s3;
    }
    for (; j < i; ++j) {
        const dReal *bb = A + (size_t)j * nskip;
        dReal sum = aa[j];
        for (int k = 0; k < j; ++k) {
            sum -= bb[k] * aa[k];
        }
        aa[j] = recip[j] * sum;
    }
    dReal sum = aa[i];
    for (int k = 0; k < i; ++k) {
        sum -= aa[k] * aa[k];
    }
    if (sum <= REAL(0.0)) {
        return 0;
    }
    const dReal sumsqrt = dSqrt(sum);
    aa[i] = sumsqrt;
    recip[i] = dRecip(sumsqrt);
    return 1;
}

// Columns j … j+3 (j a multiple of 4) of the block's rows, with the terms k in [kc, kend) of their
// sums. A column right of the chunk keeps its running sum in T between chunks (stored and
// reloaded exactly, so each is still one chain of subtractions, k increasing); a column inside the
// chunk finishes with its own triangle.
static inline void dFactorCholeskyBlockColumns(const dReal *A, int nskip, const dReal *recip, dReal *T, int j, int kc,
                                               int kend)
{
    const dReal *b0 = A + (size_t)j * nskip;
    const dReal *b1 = b0 + nskip;
    const dReal *b2 = b1 + nskip;
    const dReal *b3 = b2 + nskip;
    dReal *tj = T + 8 * j;
    dxVec4 s0l = dxVec4Load(tj), s0h = dxVec4Load(tj + 4);
    dxVec4 s1l = dxVec4Load(tj + 8), s1h = dxVec4Load(tj + 12);
    dxVec4 s2l = dxVec4Load(tj + 16), s2h = dxVec4Load(tj + 20);
    dxVec4 s3l = dxVec4Load(tj + 24), s3h = dxVec4Load(tj + 28);
    const int kstop = j < kend ? j : kend;
    for (int k = kc; k < kstop; ++k) {
        const dxVec4 tl = dxVec4Load(T + 8 * k), th = dxVec4Load(T + 8 * k + 4);
        const dxVec4 l0 = dxVec4Splat(b0[k]), l1 = dxVec4Splat(b1[k]);
        const dxVec4 l2 = dxVec4Splat(b2[k]), l3 = dxVec4Splat(b3[k]);
        s0l -= l0 * tl;
        s0h -= l0 * th;
        s1l -= l1 * tl;
        s1h -= l1 * th;
        s2l -= l2 * tl;
        s2h -= l2 * th;
        s3l -= l3 * tl;
        s3h -= l3 * th;
    }
    if (j >= kend) {
        dxVec4Store8(tj, s0l, s0h, s1l, s1h, s2l, s2h, s3l, s3h);
        return;
    }
    // The four columns' own triangle, in the order of the row-by-row sums.
    const dxVec4 r0 = dxVec4Splat(recip[j]);
    const dxVec4 x0l = r0 * s0l, x0h = r0 * s0h;
    s1l -= dxVec4Splat(b1[j]) * x0l;
    s1h -= dxVec4Splat(b1[j]) * x0h;
    const dxVec4 r1 = dxVec4Splat(recip[j + 1]);
    const dxVec4 x1l = r1 * s1l, x1h = r1 * s1h;
    s2l -= dxVec4Splat(b2[j]) * x0l;
    s2h -= dxVec4Splat(b2[j]) * x0h;
    s2l -= dxVec4Splat(b2[j + 1]) * x1l;
    s2h -= dxVec4Splat(b2[j + 1]) * x1h;
    const dxVec4 r2 = dxVec4Splat(recip[j + 2]);
    const dxVec4 x2l = r2 * s2l, x2h = r2 * s2h;
    s3l -= dxVec4Splat(b3[j]) * x0l;
    s3h -= dxVec4Splat(b3[j]) * x0h;
    s3l -= dxVec4Splat(b3[j + 1]) * x1l;
    s3h -= dxVec4Splat(b3[j + 1]) * x1h;
    s3l -= dxVec4Splat(b3[j + 2]) * x2l;
    s3h -= dxVec4Splat(b3[j + 2]) * x2h;
    const dxVec4 r3 = dxVec4Splat(recip[j + 3]);
    dxVec4Store8(tj, x0l, x0h, x1l, x1h, x2l, x2h, r3 * s3l, r3 * s3h);
}

// The triangle and write-back of the block at rows i0 … i0+7 once its columns left of the block are
// in T; 0 when one of its rows is not positive.
static int dFactorCholeskyBlockTriangle(dReal *A, int nskip, int i0, dReal *recip, const dReal *T)
{
    dReal *const a0 = A + (size_t)i0 * nskip;

    // The block's triangle, first over the columns left of the block:
    // G[c][r] = A(i0+r, i0+c) − Σ_{k<i0} L(i0+c, k)·L(i0+r, k) for r >= c (other lanes unused).
    dReal G[8][8];
    {
        for (int c = 0; c < 8; ++c) {
            for (int r = 0; r < 8; ++r) {
                G[c][r] = r >= c ? a0[(size_t)r * nskip + i0 + c] : REAL(0.0);
            }
        }
        dxVec4 g0l = dxVec4Load(G[0]), g0h = dxVec4Load(G[0] + 4);
        dxVec4 g1l = dxVec4Load(G[1]), g1h = dxVec4Load(G[1] + 4);
        dxVec4 g2l = dxVec4Load(G[2]), g2h = dxVec4Load(G[2] + 4);
        dxVec4 g3l = dxVec4Load(G[3]), g3h = dxVec4Load(G[3] + 4);
        dxVec4 g4h = dxVec4Load(G[4] + 4), g5h = dxVec4Load(G[5] + 4);
        dxVec4 g6h = dxVec4Load(G[6] + 4), g7h = dxVec4Load(G[7] + 4);
        for (int k = 0; k < i0; ++k) {
            const dReal *tk = T + 8 * k;
            const dxVec4 tl = dxVec4Load(tk), th = dxVec4Load(tk + 4);
            const dxVec4 c0 = dxVec4Splat(tk[0]), c1 = dxVec4Splat(tk[1]);
            const dxVec4 c2 = dxVec4Splat(tk[2]), c3 = dxVec4Splat(tk[3]);
            g0l -= c0 * tl;
            g0h -= c0 * th;
            g1l -= c1 * tl;
            g1h -= c1 * th;
            g2l -= c2 * tl;
            g2h -= c2 * th;
            g3l -= c3 * tl;
            g3h -= c3 * th;
            g4h -= dxVec4Splat(tk[4]) * th;
            g5h -= dxVec4Splat(tk[5]) * th;
            g6h -= dxVec4Splat(tk[6]) * th;
            g7h -= dxVec4Splat(tk[7]) * th;
        }
        dxVec4Store(G[0], g0l);
        dxVec4Store(G[0] + 4, g0h);
        dxVec4Store(G[1], g1l);
        dxVec4Store(G[1] + 4, g1h);
        dxVec4Store(G[2], g2l);
        dxVec4Store(G[2] + 4, g2h);
        dxVec4Store(G[3], g3l);
        dxVec4Store(G[3] + 4, g3h);
        dxVec4Store(G[4] + 4, g4h);
        dxVec4Store(G[5] + 4, g5h);
        dxVec4Store(G[6] + 4, g6h);
        dxVec4Store(G[7] + 4, g7h);
    }

    // Then within the block, row by row. Nothing goes to A before the block's rows are known to
    // be definite or the first that is not is found: the rows before it go to A whole, that row
    // without its diagonal, the rows after it not at all.
    dReal Lb[8][8], diag[8];
    int good = 0;
    for (; good < 8; ++good) {
        const int r = good;
        for (int c = 0; c < r; ++c) {
            dReal sum = G[c][r];
            for (int k = 0; k < c; ++k) {
                sum -= Lb[c][k] * Lb[r][k];
            }
            Lb[r][c] = recip[i0 + c] * sum;
        }
        dReal sum = G[r][r];
        for (int k = 0; k < r; ++k) {
            sum -= Lb[r][k] * Lb[r][k];
        }
        if (sum <= REAL(0.0)) {
            break;
        }
        diag[r] = dSqrt(sum);
        recip[i0 + r] = dRecip(diag[r]);
    }
    if (good == 8) {
        dxScatterRows8(a0, nskip, T, i0);
    } else {
        for (int r = 0; r <= good; ++r) {
            dReal *ai = a0 + (size_t)r * nskip;
            for (int k = 0; k < i0; ++k) {
                ai[k] = T[8 * k + r];
            }
        }
    }
    const int written = good < 8 ? good + 1 : 8;
    for (int r = 0; r < written; ++r) {
        dReal *ai = a0 + (size_t)r * nskip;
        for (int c = 0; c < r; ++c) {
            ai[i0 + c] = Lb[r][c];
        }
        if (r < good) {
            ai[i0 + r] = diag[r];
        }
    }
    return good == 8;
}

// Columns j and j+1 of both blocks of a pair (j < i0, the first block's row): sixteen sums per
// column, one per row of the two blocks, in four vectors, so that each term of L is spread over a
// vector once for sixteen products. Both blocks' chunk ends at kend for these columns (the second
// block's chunk differs only past i0). Same operations, in the same order, as the four-column
// kernel: column j+1 takes column j's term last, as there.
static inline void dFactorCholeskyPairColumns(const dReal *A, int nskip, const dReal *recip, dReal *TA, dReal *TB,
                                              int j, int kc, int kend)
{
    const dReal *b0 = A + (size_t)j * nskip;
    const dReal *b1 = b0 + nskip;
    dReal *ta = TA + 8 * j, *tb = TB + 8 * j;
    dxVec4 a0l = dxVec4Load(ta), a0h = dxVec4Load(ta + 4), a1l = dxVec4Load(ta + 8), a1h = dxVec4Load(ta + 12);
    dxVec4 c0l = dxVec4Load(tb), c0h = dxVec4Load(tb + 4), c1l = dxVec4Load(tb + 8), c1h = dxVec4Load(tb + 12);
    const int kstop = j < kend ? j : kend;
    for (int k = kc; k < kstop; ++k) {
        const dxVec4 al = dxVec4Load(TA + 8 * k), ah = dxVec4Load(TA + 8 * k + 4);
        const dxVec4 cl = dxVec4Load(TB + 8 * k), ch = dxVec4Load(TB + 8 * k + 4);
        const dxVec4 l0 = dxVec4Splat(b0[k]), l1 = dxVec4Splat(b1[k]);
        a0l -= l0 * al;
        a0h -= l0 * ah;
        c0l -= l0 * cl;
        c0h -= l0 * ch;
        a1l -= l1 * al;
        a1h -= l1 * ah;
        c1l -= l1 * cl;
        c1h -= l1 * ch;
    }
    if (j < kend) {
        // The two columns' own triangle.
        const dxVec4 r0 = dxVec4Splat(recip[j]);
        a0l = r0 * a0l;
        a0h = r0 * a0h;
        c0l = r0 * c0l;
        c0h = r0 * c0h;
        const dxVec4 l1 = dxVec4Splat(b1[j]);
        a1l -= l1 * a0l;
        a1h -= l1 * a0h;
        c1l -= l1 * c0l;
        c1h -= l1 * c0h;
        const dxVec4 r1 = dxVec4Splat(recip[j + 1]);
        a1l = r1 * a1l;
        a1h = r1 * a1h;
        c1l = r1 * c1l;
        c1h = r1 * c1h;
    }
    dxVec4Store(ta, a0l);
    dxVec4Store(ta + 4, a0h);
    dxVec4Store(ta + 8, a1l);
    dxVec4Store(ta + 12, a1h);
    dxVec4Store(tb, c0l);
    dxVec4Store(tb + 4, c0h);
    dxVec4Store(tb + 8, c1l);
    dxVec4Store(tb + 12, c1h);
}

// The chunk end for the sums of the block at row i0 (the columns left of it end there).
static inline int dCholeskyChunkEnd(int kc, int i0)
{
    return kc + dCHOLESKY_CHUNK_COLUMNS < i0 ? kc + dCHOLESKY_CHUNK_COLUMNS : i0;
}

// Rows i0 … i0+7 (i0 a multiple of 8); 0 when one of them is not positive. T holds at least i0
// columns of eight: T[8k + r] = L(i0 + r, k) for k < i0.
static int dFactorCholeskyBlock(dReal *A, int nskip, int i0, dReal *recip, dReal *T)
{
    // Columns left of the block, four at a time; each column's sums start from the block's own
    // values, which the buffer holds until the column's results replace them.
    dxGatherRows8(T, A + (size_t)i0 * nskip, nskip, i0);
    for (int kc = 0; kc < i0; kc += dCHOLESKY_CHUNK_COLUMNS) {
        const int kend = dCholeskyChunkEnd(kc, i0);
        for (int j = kc; j < i0; j += 4) {
            dFactorCholeskyBlockColumns(A, nskip, recip, T, j, kc, kend);
        }
    }
    return dFactorCholeskyBlockTriangle(A, nskip, i0, recip, T);
}

// Two blocks, rows i0 … i0+15, sharing the pass over the rows of L left of the first: two columns
// of sixteen sums at a time, so each term of L is spread over a vector once for sixteen products
// instead of eight, and L is read once per two blocks. (The lane spreads share the vector units
// with the products and subtractions: one spread per four of them with eight rows, one per eight
// with sixteen; measured about a tenth faster at n = 512 to 2,048.) The second block's columns
// i0 … i0+7 need the first block's rows, so they follow once that block is done, chunk by chunk
// in the same order. No sum changes its order: each column's sums still take their chunks in
// increasing k, and a column only reads columns that are complete in the chunk. TB holds at least
// i0 + 8 columns.
static int dFactorCholeskyBlockPair(dReal *A, int nskip, int i0, dReal *recip, dReal *TA, dReal *TB)
{
    const int i1 = i0 + 8;
    dxGatherRows8(TA, A + (size_t)i0 * nskip, nskip, i0);
    dxGatherRows8(TB, A + (size_t)i1 * nskip, nskip, i1);
    for (int kc = 0; kc < i0; kc += dCHOLESKY_CHUNK_COLUMNS) {
        const int kend = dCholeskyChunkEnd(kc, i0);
        for (int j = kc; j < i0; j += 2) {
            dFactorCholeskyPairColumns(A, nskip, recip, TA, TB, j, kc, kend);
        }
    }
    if (!dFactorCholeskyBlockTriangle(A, nskip, i0, recip, TA)) {
        return 0;
    }
    for (int kc = 0; kc < i1; kc += dCHOLESKY_CHUNK_COLUMNS) {
        const int kendB = dCholeskyChunkEnd(kc, i1);
        dFactorCholeskyBlockColumns(A, nskip, recip, TB, i0, kc, kendB);
        dFactorCholeskyBlockColumns(A, nskip, recip, TB, i0 + 4, kc, kendB);
    }
    return dFactorCholeskyBlockTriangle(A, nskip, i1, recip, TB);
}

// Column j of the four blocks of a group (rows i0 … i0+31, j < i0), with the terms k in
// [kc, kend): thirty-two sums, one per row of the group, in eight vectors, so that each term of
// L is spread over a vector once for thirty-two products. The terms of row j come four to a
// load and go to the lanes one by one (one load and four lane selections for four terms, where
// four separate spreads would take a load and a selection each). The same operations in the
// same order as the other kernels: each sum takes its terms k increasing, one subtraction each.
//
// Row j + dCHOLESKY_PREFETCH_ROWS is fetched ahead, a line per four terms: past the second-level
// cache (from about 1,024 columns on) the rows of L come from further out, and the first line
// of each row's chunk would otherwise stall the column; two rows ahead is about a thousand
// cycles of work, more than such a fetch takes, and the row is still inside the matrix (j + 2
// < i0 + 32 <= n, and the fetched terms lie left of j + 16). Not inlined: inside the caller's loops the compiler runs out of registers
// for the four buffers' pointers and keeps one on the stack.
static const int dCHOLESKY_PREFETCH_ROWS = 2;

#define dCHOLESKY_GROUP_TERM(l, kk)                                                                                    \
    do {                                                                                                               \
        const size_t o = 8 * (size_t)(kk);                                                                             \
        s0l -= l * dxVec4Load(T0 + o);                                                                                 \
        s0h -= l * dxVec4Load(T0 + o + 4);                                                                             \
        s1l -= l * dxVec4Load(T1 + o);                                                                                 \
        s1h -= l * dxVec4Load(T1 + o + 4);                                                                             \
        s2l -= l * dxVec4Load(T2 + o);                                                                                 \
        s2h -= l * dxVec4Load(T2 + o + 4);                                                                             \
        s3l -= l * dxVec4Load(T3 + o);                                                                                 \
        s3h -= l * dxVec4Load(T3 + o + 4);                                                                             \
    } while (0)

__attribute__((noinline)) static void dFactorCholeskyGroupColumn(const dReal *A, int nskip, const dReal *recip,
                                                                 dReal *const *T, int j, int kc, int kend)
{
    const dReal *lj = A + (size_t)j * nskip;
    const dReal *ahead = lj + (size_t)dCHOLESKY_PREFETCH_ROWS * nskip;
    const dReal *const T0 = T[0], *const T1 = T[1], *const T2 = T[2], *const T3 = T[3];
    dReal *t0 = T[0] + 8 * (size_t)j, *t1 = T[1] + 8 * (size_t)j, *t2 = T[2] + 8 * (size_t)j, *t3 = T[3] + 8 * (size_t)j;
    dxVec4 s0l = dxVec4Load(t0), s0h = dxVec4Load(t0 + 4), s1l = dxVec4Load(t1), s1h = dxVec4Load(t1 + 4);
    dxVec4 s2l = dxVec4Load(t2), s2h = dxVec4Load(t2 + 4), s3l = dxVec4Load(t3), s3h = dxVec4Load(t3 + 4);
    const int kstop = j < kend ? j : kend;
    int k = kc;
    for (; k + 4 <= kstop; k += 4) {
        __builtin_prefetch(ahead + k + 16);
        const dxVec4 l4 = dxVec4Load(lj + k);
        const dxVec4 l0 = __builtin_shufflevector(l4, l4, 0, 0, 0, 0);
        dCHOLESKY_GROUP_TERM(l0, k);
        const dxVec4 l1 = __builtin_shufflevector(l4, l4, 1, 1, 1, 1);
        dCHOLESKY_GROUP_TERM(l1, k + 1);
        const dxVec4 l2 = __builtin_shufflevector(l4, l4, 2, 2, 2, 2);
        dCHOLESKY_GROUP_TERM(l2, k + 2);
        const dxVec4 l3 = __builtin_shufflevector(l4, l4, 3, 3, 3, 3);
        dCHOLESKY_GROUP_TERM(l3, k + 3);
    }
    for (; k < kstop; ++k) {
        const dxVec4 l = dxVec4Splat(lj[k]);
        dCHOLESKY_GROUP_TERM(l, k);
    }
    if (j < kend) {
        const dxVec4 r = dxVec4Splat(recip[j]);
        s0l = r * s0l;
        s0h = r * s0h;
        s1l = r * s1l;
        s1h = r * s1h;
        s2l = r * s2l;
        s2h = r * s2h;
        s3l = r * s3l;
        s3h = r * s3h;
    }
    dxVec4Store(t0, s0l);
    dxVec4Store(t0 + 4, s0h);
    dxVec4Store(t1, s1l);
    dxVec4Store(t1 + 4, s1h);
    dxVec4Store(t2, s2l);
    dxVec4Store(t2 + 4, s2h);
    dxVec4Store(t3, s3l);
    dxVec4Store(t3 + 4, s3h);
}

#undef dCHOLESKY_GROUP_TERM

#if defined(__x86_64__) || defined(__i386__)
// The same column sums with eight lanes a vector, where the processor has them (see
// cpu_features.h): a block's eight rows at term k are one vector, so the group's 32 rows are
// four. A subtraction waits about three cycles for the one before it in its sum and two can
// start each cycle, so four sums in flight would leave the units a third idle: the kernel takes
// columns j and j + 1 together, eight vectors in flight, and each load of the buffers serves
// both columns. Column j + 1 takes column j's term last, once column j is complete, as in the
// pairs; every sum still takes its terms k increasing, one product and one subtraction each,
// rounded as in the four-lane kernel (no fused multiply-add: only AVX is asked for).
typedef float dxVec8 __attribute__((vector_size(32)));

__attribute__((target("avx"))) static inline dxVec8 dxVec8Load(const float *p)
{
    dxVec8 v;
    memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((target("avx"))) static inline void dxVec8Store(float *p, dxVec8 v) { memcpy(p, &v, sizeof v); }

__attribute__((target("avx"))) static inline dxVec8 dxVec8Splat(float x) { return dxVec8{x, x, x, x, x, x, x, x}; }

#define dCHOLESKY_WIDE_TERM(kk)                                                                                        \
    do {                                                                                                               \
        const size_t o = 8 * (size_t)(kk);                                                                             \
        const dxVec8 u0 = dxVec8Load(T0 + o), u1 = dxVec8Load(T1 + o);                                                 \
        const dxVec8 u2 = dxVec8Load(T2 + o), u3 = dxVec8Load(T3 + o);                                                 \
        const dxVec8 l = dxVec8Splat(lj[kk]), m = dxVec8Splat(lj1[kk]);                                                \
        s0 -= l * u0;                                                                                                  \
        s1 -= l * u1;                                                                                                  \
        s2 -= l * u2;                                                                                                  \
        s3 -= l * u3;                                                                                                  \
        r0 -= m * u0;                                                                                                  \
        r1 -= m * u1;                                                                                                  \
        r2 -= m * u2;                                                                                                  \
        r3 -= m * u3;                                                                                                  \
    } while (0)

// Columns j and j + 1 (j even) of the group; the chunk ends are multiples of eight, so both
// columns lie on the same side of kend.
__attribute__((target("avx"), noinline)) static void dFactorCholeskyGroupColumnPairWide(const dReal *A, int nskip,
                                                                                        const dReal *recip,
                                                                                        dReal *const *T, int j,
                                                                                        int kc, int kend)
{
    const dReal *lj = A + (size_t)j * nskip;
    const dReal *lj1 = lj + nskip;
    const dReal *ahead = lj + (size_t)dCHOLESKY_PREFETCH_ROWS * nskip;
    const dReal *const T0 = T[0], *const T1 = T[1], *const T2 = T[2], *const T3 = T[3];
    const size_t oj = 8 * (size_t)j;
    dReal *t0 = T[0] + oj, *t1 = T[1] + oj, *t2 = T[2] + oj, *t3 = T[3] + oj;
    dxVec8 s0 = dxVec8Load(t0), s1 = dxVec8Load(t1), s2 = dxVec8Load(t2), s3 = dxVec8Load(t3);
    dxVec8 r0 = dxVec8Load(t0 + 8), r1 = dxVec8Load(t1 + 8), r2 = dxVec8Load(t2 + 8), r3 = dxVec8Load(t3 + 8);
    const int kstop = j < kend ? j : kend;
    int k = kc;
    for (; k + 4 <= kstop; k += 4) {
        __builtin_prefetch(ahead + k + 16);
        __builtin_prefetch(ahead + nskip + k + 16);
        dCHOLESKY_WIDE_TERM(k);
        dCHOLESKY_WIDE_TERM(k + 1);
        dCHOLESKY_WIDE_TERM(k + 2);
        dCHOLESKY_WIDE_TERM(k + 3);
    }
    for (; k < kstop; ++k) {
        dCHOLESKY_WIDE_TERM(k);
    }
    if (j < kend) {
        // Column j is complete once scaled; it is column j + 1's last term before its own scaling.
        const dxVec8 rj = dxVec8Splat(recip[j]);
        s0 = rj * s0;
        s1 = rj * s1;
        s2 = rj * s2;
        s3 = rj * s3;
        const dxVec8 m = dxVec8Splat(lj1[j]);
        r0 -= m * s0;
        r1 -= m * s1;
        r2 -= m * s2;
        r3 -= m * s3;
        const dxVec8 rj1 = dxVec8Splat(recip[j + 1]);
        r0 = rj1 * r0;
        r1 = rj1 * r1;
        r2 = rj1 * r2;
        r3 = rj1 * r3;
    }
    dxVec8Store(t0, s0);
    dxVec8Store(t1, s1);
    dxVec8Store(t2, s2);
    dxVec8Store(t3, s3);
    dxVec8Store(t0 + 8, r0);
    dxVec8Store(t1 + 8, r1);
    dxVec8Store(t2 + 8, r2);
    dxVec8Store(t3 + 8, r3);
}

#undef dCHOLESKY_WIDE_TERM
#define dCHOLESKY_HAS_WIDE_KERNELS 1
#else
#define dCHOLESKY_HAS_WIDE_KERNELS 0
#endif

// Four blocks, rows i0 … i0+31, sharing the pass over the rows of L left of the first: L is read
// once per four blocks, and a spread term serves eight vectors (one column of the four blocks)
// instead of four. Measured against the pairs: about 3 % faster at n = 512, 6 % at 1,024 and
// 12 % at 2,048, the gain at the large sizes mostly from the fetch ahead. Block b's columns
// i0 … i0+8b−1 need the rows of the blocks before it, so they follow once those are done, chunk
// by chunk as in the pairs. T[b] holds at least i0 + 8b columns.
static int dFactorCholeskyBlockGroup(dReal *A, int nskip, int i0, dReal *recip, dReal *const *T, bool wide)
{
    for (int b = 0; b < 4; ++b) {
        const int ib = i0 + dCHOLESKY_BLOCK * b;
        dxGatherRows8(T[b], A + (size_t)ib * nskip, nskip, ib);
    }
    for (int kc = 0; kc < i0; kc += dCHOLESKY_CHUNK_COLUMNS) {
        const int kend = dCholeskyChunkEnd(kc, i0);
        if (wide) {
#if dCHOLESKY_HAS_WIDE_KERNELS
            for (int j = kc; j < i0; j += 2) {
                dFactorCholeskyGroupColumnPairWide(A, nskip, recip, T, j, kc, kend);
            }
#endif
        } else {
            for (int j = kc; j < i0; ++j) {
                dFactorCholeskyGroupColumn(A, nskip, recip, T, j, kc, kend);
            }
        }
    }
    for (int b = 0; b < 4; ++b) {
        const int ib = i0 + dCHOLESKY_BLOCK * b;
        for (int kc = 0; kc < ib && b > 0; kc += dCHOLESKY_CHUNK_COLUMNS) {
            const int kend = dCholeskyChunkEnd(kc, ib);
            for (int j = i0; j < ib; j += 4) {
                dFactorCholeskyBlockColumns(A, nskip, recip, T[b], j, kc, kend);
            }
        }
        if (!dFactorCholeskyBlockTriangle(A, nskip, ib, recip, T[b])) {
            return 0;
        }
    }
    return 1;
}

// The blocks of the factorisation: 0 when one of their rows is not positive, else 1 with *next
// the first row they leave to the row-by-row path. The buffer holds the rows of the four blocks
// of a group, or the same memory the rows of two blocks (pairs) or one (single blocks), each then
// wider: on the stack, 32 KiB, four blocks of dCHOLESKY_BUFFER_COLUMNS / 2 columns; beyond that
// from dAlloc, four as wide as the last block needs, taken once per factorisation. If the host's
// allocator refuses, the groups stop at the stack's width, the pairs and single blocks go on as
// far as theirs reaches, and the rest goes row by row, with the same results.
// Not inlined: its buffer should take stack only where blocks are factorised.
__attribute__((noinline)) static int dFactorCholeskyBlocks(dReal *A, int n, int nskip, dReal *recip, int *next)
{
    const int groupStackColumns = dCHOLESKY_BUFFER_COLUMNS / 2;
    dReal stackRows[4 * groupStackColumns * dCHOLESKY_BLOCK + 4] __attribute__((aligned(16)));
    const int lastBlock = (n / dCHOLESKY_BLOCK - 1) * dCHOLESKY_BLOCK;
    const dxBlockRowsScratch T(dxAlign32(stackRows), groupStackColumns, lastBlock, 4);
    const bool wide = dCHOLESKY_HAS_WIDE_KERNELS && dxWideVectorKernels();
    const size_t stride = (size_t)T.columns * dCHOLESKY_BLOCK;
    dReal *const groups[4] = {T.rows, T.rows + stride, T.rows + 2 * stride, T.rows + 3 * stride};
    int i = 0;
    while (i + 4 * dCHOLESKY_BLOCK <= n && i + 3 * dCHOLESKY_BLOCK <= T.columns) {
        if (!dFactorCholeskyBlockGroup(A, nskip, i, recip, groups, wide)) {
            return 0;
        }
        i += 4 * dCHOLESKY_BLOCK;
    }
    const int pairColumns = 2 * T.columns;
    while (i + 2 * dCHOLESKY_BLOCK <= n && i + dCHOLESKY_BLOCK <= pairColumns) {
        if (!dFactorCholeskyBlockPair(A, nskip, i, recip, T.rows, T.rows + 2 * stride)) {
            return 0;
        }
        i += 2 * dCHOLESKY_BLOCK;
    }
    for (; i + dCHOLESKY_BLOCK <= n && i <= 4 * T.columns; i += dCHOLESKY_BLOCK) {
        if (!dFactorCholeskyBlock(A, nskip, i, recip, T.rows)) {
            return 0;
        }
    }
    *next = i;
    return 1;
}

int _dFactorCholesky(dReal *A, int n, void *tmpbuf)
{
    dAASSERT(n > 0 && A);
    const int nskip = dPAD(n);
    dReal *recip = (dReal *)(tmpbuf ? tmpbuf : dALLOCA16(_dEstimateFactorCholeskyTmpbufSize(n)));
    int i = 0;
    if (n >= dCHOLESKY_BLOCK && !dFactorCholeskyBlocks(A, n, nskip, recip, &i)) {
        return 0;
    }
    for (; i < n; ++i) {
        if (!dFactorCholeskyRow(A, nskip, i, recip)) {
            return 0;
        }
    }
    return 1;
}

// L·y = b forward into the scratch, then Lᵀ·x = y backward into b.
void _dSolveCholesky(const dReal *L, dReal *b, int n, void *tmpbuf)
{
    dAASSERT(n > 0 && L && b);
    const int nskip = dPAD(n);
    dReal *y = (dReal *)(tmpbuf ? tmpbuf : dALLOCA16(_dEstimateSolveCholeskyTmpbufSize(n)));
    {
        const dReal *ll = L;
        for (int i = 0; i < n; ll += nskip, ++i) {
            dReal sum = 0;
            for (int k = 0; k < i; ++k) {
                sum += y[k] * ll[k];
            }
            dIASSERT(ll[i] != dReal(0.0));
            y[i] = (b[i] - sum) / ll[i];
        }
    }
    {
        for (int i = n - 1; i >= 0; --i) {
            const dReal *ll = L + (size_t)i * nskip + i;
            dReal sum = 0;
            for (int k = i + 1; k < n; ++k) {
                sum += b[k] * L[(size_t)k * nskip + i];
            }
            dIASSERT(*ll != dReal(0.0));
            b[i] = (y[i] - sum) / *ll;
        }
    }
}

// Factorises a copy of A and solves for the columns of the identity one at a time.
int _dInvertPDMatrix(const dReal *A, dReal *Ainv, int n, void *tmpbuf)
{
    dAASSERT(n > 0 && A && Ainv);
    const int nskip = dPAD(n);
    const size_t factorSize = _dEstimateFactorCholeskyTmpbufSize(n);
    const size_t solveSize = _dEstimateSolveCholeskyTmpbufSize(n);
    const size_t choleskySize = factorSize > solveSize ? factorSize : solveSize;
    const size_t totalSize = _dEstimateInvertPDMatrixTmpbufSize(n);

    void *heapbuf = NULL;
    if (!tmpbuf) {
        if (totalSize <= dSTACK_SCRATCH_LIMIT) {
            tmpbuf = dALLOCA16(totalSize);
        } else {
            tmpbuf = heapbuf = dAlloc(totalSize);
        }
    }
    dReal *choleskyScratch = (dReal *)tmpbuf;
    dReal *x = (dReal *)((char *)tmpbuf + choleskySize);
    dReal *L = x + nskip;

    memcpy(L, A, (size_t)nskip * n * sizeof(dReal));
    int result = _dFactorCholesky(L, n, choleskyScratch);
    if (result) {
        _dSetZero(Ainv, (size_t)nskip * n);
        for (int i = 0; i < n; ++i) {
            _dSetZero(x, (size_t)n);
            x[i] = REAL(1.0);
            _dSolveCholesky(L, x, n, choleskyScratch);
            dReal *ainvCol = Ainv + i;
            for (int j = 0; j < n; ++j) {
                ainvCol[(size_t)j * nskip] = x[j];
            }
        }
    }
    dFree(heapbuf, totalSize);
    return result;
}

int _dIsPositiveDefinite(const dReal *A, int n, void *tmpbuf)
{
    dAASSERT(n > 0 && A);
    const int nskip = dPAD(n);
    const size_t factorSize = _dEstimateFactorCholeskyTmpbufSize(n);
    const size_t totalSize = _dEstimateIsPositiveDefiniteTmpbufSize(n);

    void *heapbuf = NULL;
    if (!tmpbuf) {
        if (totalSize <= dSTACK_SCRATCH_LIMIT) {
            tmpbuf = dALLOCA16(totalSize);
        } else {
            tmpbuf = heapbuf = dAlloc(totalSize);
        }
    }
    dReal *factorScratch = (dReal *)tmpbuf;
    dReal *Acopy = (dReal *)((char *)tmpbuf + factorSize);

    memcpy(Acopy, A, (size_t)nskip * n * sizeof(dReal));
    const int result = _dFactorCholesky(Acopy, n, factorScratch);
    dFree(heapbuf, totalSize);
    return result;
}

// ---- LDLᵀ solve ----

void _dVectorScale(dReal *a, const dReal *d, int n)
{
    dAASSERT(a && d && n >= 0);
    for (int i = 0; i < n; ++i) {
        a[i] = d[i] * a[i];
    }
}

// L·D·Lᵀ·x = b: forward with L, scale by d = D⁻¹, backward with Lᵀ.
void _dSolveLDLT(const dReal *L, const dReal *d, dReal *b, int n, int nskip)
{
    dAASSERT(L && d && b && n > 0 && nskip >= n);
    _dSolveL1(L, b, n, nskip);
    _dVectorScale(b, d, n);
    _dSolveL1T(L, b, n, nskip);
}

// ---- LDLᵀ update of the first row and column ----

// Adding a to row 0 and column 0 of A (the corner once) is the symmetric change
//     a·e₀ᵀ + e₀·aᵀ − a₀·e₀·e₀ᵀ = W1·W1ᵀ − W2·W2ᵀ
// with W1 = ((a₀/2 + 1), a₁, …, aₙ₋₁)/√2 and W2 = ((a₀/2 − 1), a₁, …, aₙ₋₁)/√2: the cross terms
// of the first element give a_j, the squares cancel everywhere but in the corner, where
// ((a₀/2 + 1)² − (a₀/2 − 1)²)/2 = a₀.
//
// Each change runs through the factors column by column as the classic rank-one update of
// L·D·Lᵀ + σ·w·wᵀ: column j takes p = w_j, D'_j = D_j + σ·p², γ = σ·p/D'_j and σ ← σ·D_j/D'_j,
// then below the diagonal w_r −= p·L(r, j) and L'(r, j) = L(r, j) + γ·w_r. With d holding 1/D,
// alpha1 holds 1/σ of the addition (σ = +1 at first) and alpha2 −1/σ of the subtraction (σ = −1);
// in each column the addition goes first and the subtraction works on its result. Column 0 is
// folded into the vectors but not stored: the caller drops row and column 0. A zero pivot of the
// subtraction is not caught; its results are then non-finite.
void _dLDLTAddTL(dReal *L, dReal *d, const dReal *a, int n, int nskip, void *tmpbuf)
{
    dAASSERT(L && d && a && n > 0 && nskip >= n);
    if (n < 2) {
        return;
    }
    dReal *W1 = (dReal *)(tmpbuf ? tmpbuf : dALLOCA16(_dEstimateLDLTAddTLTmpbufSize(nskip)));
    dReal *W2 = W1 + nskip;

    // 1/√2 as a double: the products are formed in double precision and rounded once.
    const double M_SQRT1_2_DOUBLE = 0.7071067811865476;
    W1[0] = REAL(0.0);
    W2[0] = REAL(0.0);
    for (int j = 1; j < n; ++j) {
        W1[j] = W2[j] = (dReal)((double)a[j] * M_SQRT1_2_DOUBLE);
    }
    const dReal W11 = (dReal)((double)(REAL(0.5) * a[0] + REAL(1.0)) * M_SQRT1_2_DOUBLE);
    const dReal W21 = (dReal)((double)(REAL(0.5) * a[0] - REAL(1.0)) * M_SQRT1_2_DOUBLE);

    dReal alpha1 = REAL(1.0);
    dReal alpha2 = REAL(1.0);

    {
        dReal dee = d[0];
        dReal alphanew = (W11 * W11) * dee + alpha1;
        dIASSERT(alphanew != dReal(0.0));
        const dReal gamma1 = W11 * (dee / alphanew);
        dee = (dee / alphanew) * alpha1;
        alpha1 = alphanew;
        alpha2 = alpha2 - (W21 * W21) * dee;
        const dReal k1 = REAL(1.0) - W21 * gamma1;
        const dReal k2 = (W21 * gamma1) * W11 - W21;
        const dReal *ll = L + nskip;
        for (int p = 1; p < n; ll += nskip, ++p) {
            const dReal w = W1[p];
            const dReal ell = ll[0];
            W1[p] = w - W11 * ell;
            W2[p] = k2 * ell + k1 * w;
        }
    }

    dReal *ll = L + nskip + 1;
    for (int j = 1; j < n; ll += nskip + 1, ++j) {
        const dReal k1 = W1[j];
        const dReal k2 = W2[j];
        dReal dee = d[j];
        dReal alphanew = (k1 * k1) * dee + alpha1;
        dIASSERT(alphanew != dReal(0.0));
        const dReal gamma1 = k1 * (dee / alphanew);
        dee = (dee / alphanew) * alpha1;
        alpha1 = alphanew;
        alphanew = alpha2 - (k2 * k2) * dee;
        dee = dee / alphanew;
        const dReal gamma2 = k2 * dee;
        d[j] = dee * alpha2;
        alpha2 = alphanew;

        dReal *l = ll + nskip;
        for (int p = j + 1; p < n; l += nskip, ++p) {
            dReal ell = *l;
            dReal w = W1[p] - k1 * ell;
            ell = gamma1 * w + ell;
            W1[p] = w;
            w = W2[p] - k2 * ell;
            ell = ell - gamma2 * w;
            W2[p] = w;
            *l = ell;
        }
    }
}

// ---- Removing a row and column ----

// Element (x, y) of the symmetric matrix behind row pointers, read from its lower triangle.
static inline dReal dLowerElement(dReal *const *A, int x, int y)
{
    return x > y ? A[x][y] : A[y][x];
}

// Removing row and column r from the factored matrix M: the rows and columns before r keep their
// factors, and so do the rows after r in their columns before r. What changes is the trailing
// block from (r, r) on, which factorises the Schur complement S of the leading r×r block. Adding
// a to row and column 0 of S (a = e₀ − S(0, ·)) turns that row and column into those of an
// identity; the factors of the rest of S are then untouched by the row, which can be removed from
// L by shifting. With t = D·L(r, 0…r−1)ᵀ, S(0, i) = M(r, r+i) − L(r+i, 0…r−1)·t.
void _dLDLTRemove(dReal **A, const int *p, dReal *L, dReal *d, int n1, int n2, int r, int nskip,
                  void *tmpbuf)
{
    dAASSERT(A && p && L && d && n1 > 0 && n2 > 0 && r >= 0 && r < n2 && n1 >= n2 && nskip >= n1);
    for (int i = 0; i < n2; ++i) {
        dIASSERT(p[i] >= 0 && p[i] < n1);
    }

    if (r == n2 - 1) {
        // The leading factors already describe the smaller matrix.
        return;
    }

    dReal *addScratch = (dReal *)(tmpbuf ? tmpbuf : dALLOCA16(_dEstimateLDLTRemoveTmpbufSize(n2, nskip)));
    dReal *tmp = addScratch + 2 * (size_t)nskip;

    if (r == 0) {
        dReal *a = tmp;
        const int p_0 = p[0];
        for (int i = 0; i < n2; ++i) {
            a[i] = -dLowerElement(A, p[i], p_0);
        }
        a[0] += REAL(1.0);
        _dLDLTAddTL(L, d, a, n2, nskip, addScratch);
    } else {
        dReal *t = tmp;
        {
            const dReal *Lcurr = L + (size_t)r * nskip;
            for (int i = 0; i < r; ++i) {
                dIASSERT(d[i] != dReal(0.0));
                t[i] = Lcurr[i] / d[i];
            }
        }
        dReal *a = t + r;
        {
            const dReal *Lcurr = L + (size_t)r * nskip;
            const int p_r = p[r];
            const int n2_minus_r = n2 - r;
            for (int i = 0; i < n2_minus_r; Lcurr += nskip, ++i) {
                a[i] = _dDot(Lcurr, t, r) - dLowerElement(A, p[r + i], p_r);
            }
        }
        a[0] += REAL(1.0);
        _dLDLTAddTL(L + (size_t)r * nskip + r, d + r, a, n2 - r, nskip, addScratch);
    }

    _dRemoveRowCol(L, n2, nskip, r);
    memmove(d + r, d + r + 1, (size_t)(n2 - r - 1) * sizeof(dReal));
}

void _dRemoveRowCol(dReal *A, int n, int nskip, int r)
{
    dAASSERT(A && n > 0 && nskip >= n && r >= 0 && r < n);
    if (r == n - 1) {
        return;
    }
    const size_t tail = (size_t)(n - r - 1) * sizeof(dReal);
    for (int i = 0; i < r; ++i) {
        dReal *ai = A + (size_t)i * nskip;
        memmove(ai + r, ai + r + 1, tail);
    }
    for (int i = r; i < n - 1; ++i) {
        dReal *ai = A + (size_t)i * nskip;
        const dReal *below = ai + nskip;
        memcpy(ai, below, (size_t)r * sizeof(dReal));
        memcpy(ai + r, below + r + 1, tail);
    }
}

// ---- Interface ----

extern "C" void dSetZero(dReal *a, int n)
{
    if (n > 0) {
        _dSetZero(a, (size_t)n);
    }
}

extern "C" void dSetValue(dReal *a, int n, dReal value)
{
    if (n > 0) {
        _dSetValue(a, (size_t)n, value);
    }
}

extern "C" dReal dDot(const dReal *a, const dReal *b, int n) { return _dDot(a, b, n); }

extern "C" void dMultiply0(dReal *A, const dReal *B, const dReal *C, int p, int q, int r)
{
    _dMultiply0(A, B, C, p, q, r);
}

extern "C" void dMultiply1(dReal *A, const dReal *B, const dReal *C, int p, int q, int r)
{
    _dMultiply1(A, B, C, p, q, r);
}

extern "C" void dMultiply2(dReal *A, const dReal *B, const dReal *C, int p, int q, int r)
{
    _dMultiply2(A, B, C, p, q, r);
}

extern "C" int dFactorCholesky(dReal *A, int n) { return _dFactorCholesky(A, n, NULL); }

extern "C" void dSolveCholesky(const dReal *L, dReal *b, int n) { _dSolveCholesky(L, b, n, NULL); }

extern "C" int dInvertPDMatrix(const dReal *A, dReal *Ainv, int n) { return _dInvertPDMatrix(A, Ainv, n, NULL); }

extern "C" int dIsPositiveDefinite(const dReal *A, int n) { return _dIsPositiveDefinite(A, n, NULL); }

extern "C" void dFactorLDLT(dReal *A, dReal *d, int n, int nskip) { _dFactorLDLT(A, d, n, nskip); }

extern "C" void dSolveL1(const dReal *L, dReal *b, int n, int nskip) { _dSolveL1(L, b, n, nskip); }

extern "C" void dSolveL1T(const dReal *L, dReal *b, int n, int nskip) { _dSolveL1T(L, b, n, nskip); }

extern "C" void dVectorScale(dReal *a, const dReal *d, int n) { _dVectorScale(a, d, n); }

extern "C" void dSolveLDLT(const dReal *L, const dReal *d, dReal *b, int n, int nskip)
{
    _dSolveLDLT(L, d, b, n, nskip);
}

extern "C" void dLDLTAddTL(dReal *L, dReal *d, const dReal *a, int n, int nskip)
{
    _dLDLTAddTL(L, d, a, n, nskip, NULL);
}

extern "C" void dLDLTRemove(dReal **A, const int *p, dReal *L, dReal *d, int n1, int n2, int r, int nskip)
{
    _dLDLTRemove(A, p, L, d, n1, n2, r, nskip, NULL);
}

extern "C" void dRemoveRowCol(dReal *A, int n, int nskip, int r) { _dRemoveRowCol(A, n, nskip, r); }
