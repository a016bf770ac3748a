// LDLᵀ factorisation in place: A = L·D·Lᵀ with L unit lower triangular in the strictly lower
// triangle of A and d[i] = 1/D_ii.

#include "matrix.h"

// Row j of A, taken over its first j elements, is the row of L·D that the rows before it
// determine: with x = D·L(j, 0…j−1)ᵀ, L(0…j−1, 0…j−1)·x = A(j, 0…j−1)ᵀ. Each row is therefore
// one forward substitution with the part already factorised, followed by the scaling
// L(j, k) = x_k·d[k] and the pivot D_jj = A(j, j) − Σ_k x_k·L(j, k). Rows go in pairs, so that one
// pass over L serves two right-hand sides; the pair's own coupling L(j+1, j) comes from the 2×2
// block [[Z11, Z21], [Z21, Z22]] that remains of the pair after the rows before it:
//     D_jj = Z11,  L(j+1, j) = Z21/Z11,  D_j+1,j+1 = Z22 − Z21·L(j+1, j).

// Unit lower forward substitution for two right-hand sides at once: B holds the first n elements
// of row j (the first right-hand side) and, nskip further on, of row j+1; n is even. Unknowns go
// in pairs (i, i+1): x_i = b_i − z_i, x_i+1 = (b_i+1 − z_i+1) − L(i+1, i)·x_i with the sums
// z = Σ_{k<i} L(·, k)·x_k, added six terms a turn.
static void dSolveL1_2(const dReal *L, dReal *B, int n, int nskip)
{
    dReal *b1 = B;
    dReal *b2 = B + nskip;
    for (int i = 0; i < n; i += 2) {
        const dReal *li0 = L + (size_t)i * nskip;
        const dReal *li1 = li0 + nskip;
        dReal z11 = 0, z12 = 0, z21 = 0, z22 = 0;
        int k = 0;
        for (; k + 6 <= i; k += 6) {
            for (int u = 0; u < 6; ++u) {
                const dReal q1 = li0[k + u], q2 = li1[k + u];
                const dReal p1 = b1[k + u], p2 = b2[k + u];
                z11 += q1 * p1;
                z12 += q1 * p2;
                z21 += q2 * p1;
                z22 += q2 * p2;
            }
        }
        for (; k < i; ++k) {
            const dReal q1 = li0[k], q2 = li1[k];
            const dReal p1 = b1[k], p2 = b2[k];
            z11 += q1 * p1;
            z12 += q1 * p2;
            z21 += q2 * p1;
            z22 += q2 * p2;
        }
        const dReal x11 = b1[i] - z11;
        const dReal x12 = b2[i] - z12;
        const dReal l10 = li1[i];
        b1[i] = x11;
        b2[i] = x12;
        b1[i + 1] = (b1[i + 1] - z21) - l10 * x11;
        b2[i + 1] = (b2[i + 1] - z22) - l10 * x12;
    }
}

// The same for one right-hand side.
static void dSolveL1_1(const dReal *L, dReal *b, int n, int nskip)
{
    for (int i = 0; i < n; i += 2) {
        const dReal *li0 = L + (size_t)i * nskip;
        const dReal *li1 = li0 + nskip;
        dReal z1 = 0, z2 = 0;
        int k = 0;
        for (; k + 6 <= i; k += 6) {
            for (int u = 0; u < 6; ++u) {
                const dReal p = b[k + u];
                z1 += li0[k + u] * p;
                z2 += li1[k + u] * p;
            }
        }
        for (; k < i; ++k) {
            const dReal p = b[k];
            z1 += li0[k] * p;
            z2 += li1[k] * p;
        }
        const dReal x1 = b[i] - z1;
        b[i] = x1;
        b[i + 1] = (b[i + 1] - z2) - li1[i] * x1;
    }
}

// One term of a pair's scaling to L and its pivot sums: with r = d[k], L(j, k) = t0·r and
// L(j+1, k) = t1·r replace the rows' x values, and z11, z21, z22 take t0·L(j, k), t1·L(j, k),
// t1·L(j+1, k).
static inline void dFactorLDLTScaleTerm(dReal t0, dReal t1, dReal r, dReal &lj, dReal &lj1, dReal &z11, dReal &z21,
                                        dReal &z22)
{
    const dReal q0 = t0 * r, q1 = t1 * r;
    lj = q0;
    lj1 = q1;
    z11 += t0 * q0;
    z21 += t1 * q0;
    z22 += t1 * q1;
}

// The pair's 2×2 block after the rows before it: D_jj = Z11, L(j+1, j) = Z21/Z11,
// D_j+1,j+1 = Z22 − Z21·L(j+1, j), with d holding the reciprocals.
static inline void dFactorLDLTPairPivot(dReal *aj, dReal *aj1, dReal *d, int j, dReal z11, dReal z21, dReal z22)
{
    const dReal Z11 = aj[j] - z11;
    const dReal Z21 = aj1[j] - z21;
    const dReal Z22 = aj1[j + 1] - z22;
    d[j] = dRecip(Z11);
    const dReal L21 = d[j] * Z21;
    aj1[j] = L21;
    d[j + 1] = dRecip(Z22 - Z21 * L21);
}

// Rows in blocks of eight (four pairs) give more independent sums to run side by side than one
// pair does. The prefixes of the eight rows left of the block are eight forward substitutions
// through the same rows of L: they run in two four-lane vectors (one lane per row), unknowns
// taken four at a time (two pairs) so that eight accumulators are in flight; the second pair's
// sums take the first pair's terms after the shared part, in their order. The scaling to L and the
// first parts of the pivot sums follow, together with the parts of the block's own substitutions
// that reach left of the block; the block's triangle then goes pair by pair. Each lane does the
// scalar arithmetic of the pairwise order, so the results are bit for bit those of dSolveL1_2 and
// dSolveL1_1 row pair after row pair. Rows that do not fill a block go in pairs as described
// above. The buffer of the block's rows is on the stack up to dLDLT_BUFFER_COLUMNS columns and on
// the heap beyond, so a large matrix keeps the blocked speed.

static const int dLDLT_BLOCK = 8;
static const int dLDLT_BUFFER_COLUMNS = 512;
// Beyond the stack buffer the substitutions take the columns left of the block in chunks this
// wide, so that the chunk's part of the buffer stays in the first-level cache beside the rows of L
// streaming past, however wide the matrix is; a block within the stack buffer is one chunk (its
// 16 KiB fit the cache already, and it needs no store for sums waiting between chunks).
static const int dLDLT_HEAP_CHUNK_COLUMNS = 128;

static inline dxVec4 dxVec4SwapPairs(dxVec4 v)
{
    return __builtin_shufflevector(v, v, 1, 0, 3, 2);
}

// The unknowns i … i+3 (i a multiple of 4) of the block's eight forward substitutions, with the
// terms k in [kc, kend) of their sums z = Σ_k L(·, k)·x_k. The sums of a group right of the chunk
// wait in Z between chunks (stored and reloaded exactly, so each is still one sum, k increasing);
// a group inside the chunk finishes with its own triangle and replaces its right-hand sides in T.
static inline void dFactorLDLTBlockUnknowns(const dReal *A, int nskip, dReal *T, dReal *Z, int i, int kc, int kend)
{
    const dReal *l0 = A + (size_t)i * nskip;
    const dReal *l1 = l0 + nskip;
    const dReal *l2 = l1 + nskip;
    const dReal *l3 = l2 + nskip;
    dReal *zi = Z + 8 * i;
    const dxVec4 zero = dxVec4Splat(REAL(0.0));
    dxVec4 z0l = zero, z0h = zero, z1l = zero, z1h = zero;
    dxVec4 z2l = zero, z2h = zero, z3l = zero, z3h = zero;
    if (kc > 0) {
        dxVec4Load8(zi, z0l, z0h, z1l, z1h, z2l, z2h, z3l, z3h);
    }
    const int kstop = i < kend ? i : kend;
    for (int k = kc; k < kstop; ++k) {
        const dxVec4 tl = dxVec4Load(T + 8 * k), th = dxVec4Load(T + 8 * k + 4);
        const dxVec4 q0 = dxVec4Splat(l0[k]), q1 = dxVec4Splat(l1[k]);
        const dxVec4 q2 = dxVec4Splat(l2[k]), q3 = dxVec4Splat(l3[k]);
        z0l += q0 * tl;
        z0h += q0 * th;
        z1l += q1 * tl;
        z1h += q1 * th;
        z2l += q2 * tl;
        z2h += q2 * th;
        z3l += q3 * tl;
        z3h += q3 * th;
    }
    if (i >= kend) {
        dxVec4Store8(zi, z0l, z0h, z1l, z1h, z2l, z2h, z3l, z3h);
        return;
    }
    dReal *ti = T + 8 * i;
    const dxVec4 x0l = dxVec4Load(ti) - z0l, x0h = dxVec4Load(ti + 4) - z0h;
    const dxVec4 m10 = dxVec4Splat(l1[i]);
    const dxVec4 x1l = (dxVec4Load(ti + 8) - z1l) - m10 * x0l;
    const dxVec4 x1h = (dxVec4Load(ti + 12) - z1h) - m10 * x0h;
    const dxVec4 m20 = dxVec4Splat(l2[i]), m21 = dxVec4Splat(l2[i + 1]);
    const dxVec4 m30 = dxVec4Splat(l3[i]), m31 = dxVec4Splat(l3[i + 1]);
    z2l += m20 * x0l;
    z2h += m20 * x0h;
    z2l += m21 * x1l;
    z2h += m21 * x1h;
    z3l += m30 * x0l;
    z3h += m30 * x0h;
    z3l += m31 * x1l;
    z3h += m31 * x1h;
    const dxVec4 x2l = dxVec4Load(ti + 16) - z2l, x2h = dxVec4Load(ti + 20) - z2h;
    const dxVec4 m32 = dxVec4Splat(l3[i + 2]);
    const dxVec4 x3l = (dxVec4Load(ti + 24) - z3l) - m32 * x2l;
    const dxVec4 x3h = (dxVec4Load(ti + 28) - z3h) - m32 * x2h;
    dxVec4Store8(ti, x0l, x0h, x1l, x1h, x2l, x2h, x3l, x3h);
}

// Rows j0 … j0+7, j0 a multiple of 8; T holds at least j0 columns of eight:
// T[8k + r] = x_k of row j0 + r (the row of L·D) for k < j0; Z as many more where j0 is beyond one
// chunk of columns.
static void dFactorLDLTBlock(dReal *A, dReal *d, int j0, int nskip, dReal *T, dReal *Z, int chunk)
{
    dReal *const a0 = A + (size_t)j0 * nskip;

    // The buffer starts with the right-hand sides, the block's rows left of the block; each
    // group of unknowns replaces its own.
    dxGatherRows8(T, a0, nskip, j0);
    for (int kc = 0; kc < j0; kc += chunk) {
        const int kend = kc + chunk < j0 ? kc + chunk : j0;
        for (int i = kc; i < j0; i += 4) {
            dFactorLDLTBlockUnknowns(A, nskip, T, Z, i, kc, kend);
        }
    }
    // Left of the block: L(j0 + r, k) = x_k·d[k] (into the buffer, then to A); the pivot sums of
    // each pair (lanes 2p and 2p+1 of zs hold z11 and z22, lane 2p+1 of zc holds z21); and the
    // sums that the substitutions of later pairs through the block's earlier rows start with,
    // G[c][r] = Σ_k L(j0+c, k)·x_k of row j0 + r (lanes r >= 2 for c = 0, 1, lanes 4 … 7 for
    // c = 2, 3, lanes 6, 7 for c = 4, 5).
    dReal zs[8], zc[8], G[6][8];
    {
        const dxVec4 zero = dxVec4Splat(REAL(0.0));
        dxVec4 zsl = zero, zsh = zero, zcl = zero, zch = zero;
        dxVec4 g0l = zero, g0h = zero, g1l = zero, g1h = zero;
        dxVec4 g2h = zero, g3h = zero, g4h = zero, g5h = zero;
        for (int k = 0; k < j0; ++k) {
            const dxVec4 tl = dxVec4Load(T + 8 * k), th = dxVec4Load(T + 8 * k + 4);
            const dxVec4 r = dxVec4Splat(d[k]);
            const dxVec4 ql = tl * r, qh = th * r;
            dReal *q = T + 8 * k;
            dxVec4Store(q, ql);
            dxVec4Store(q + 4, qh);
            zsl += tl * ql;
            zsh += th * qh;
            zcl += tl * dxVec4SwapPairs(ql);
            zch += th * dxVec4SwapPairs(qh);
            const dxVec4 c0 = dxVec4Splat(q[0]), c1 = dxVec4Splat(q[1]);
            g0l += c0 * tl;
            g0h += c0 * th;
            g1l += c1 * tl;
            g1h += c1 * th;
            g2h += dxVec4Splat(q[2]) * th;
            g3h += dxVec4Splat(q[3]) * th;
            g4h += dxVec4Splat(q[4]) * th;
            g5h += dxVec4Splat(q[5]) * th;
        }
        dxVec4Store(zs, zsl);
        dxVec4Store(zs + 4, zsh);
        dxVec4Store(zc, zcl);
        dxVec4Store(zc + 4, zch);
        dxVec4Store(G[0], g0l);
        dxVec4Store(G[0] + 4, g0h);
        dxVec4Store(G[1], g1l);
        dxVec4Store(G[1] + 4, g1h);
        dxVec4Store(G[2] + 4, g2h);
        dxVec4Store(G[3] + 4, g3h);
        dxVec4Store(G[4] + 4, g4h);
        dxVec4Store(G[5] + 4, g5h);
    }
    dxScatterRows8(a0, nskip, T, j0);

    // The block's triangle, pair by pair. X[r][u] = x of row j0 + r for the unknown j0 + u.
    dReal X[8][8];
    for (int p = 0; p < 4; ++p) {
        const int r0 = 2 * p, r1 = r0 + 1;
        const int j = j0 + r0;
        for (int rr = r0; rr <= r1; ++rr) {
            const dReal *br = a0 + (size_t)rr * nskip + j0;
            for (int u = 0; u < r0; u += 2) {
                const dReal *lu0 = A + (size_t)(j0 + u) * nskip + j0;
                const dReal *lu1 = lu0 + nskip;
                dReal zi = G[u][rr], zi1 = G[u + 1][rr];
                for (int v = 0; v < u; ++v) {
                    const dReal x = X[rr][v];
                    zi += lu0[v] * x;
                    zi1 += lu1[v] * x;
                }
                const dReal xi = br[u] - zi;
                X[rr][u] = xi;
                X[rr][u + 1] = (br[u + 1] - zi1) - lu1[u] * xi;
            }
        }
        dReal *aj = a0 + (size_t)r0 * nskip;
        dReal *aj1 = aj + nskip;
        dReal z11 = zs[r0], z21 = zc[r1], z22 = zs[r1];
        for (int v = 0; v < r0; ++v) {
            const int k = j0 + v;
            dFactorLDLTScaleTerm(X[r0][v], X[r1][v], d[k], aj[k], aj1[k], z11, z21, z22);
        }
        dFactorLDLTPairPivot(aj, aj1, d, j, z11, z21, z22);
    }
}

// The blocks of the factorisation; returns the first row they leave to the pairs.
// Not inlined: its buffer should take stack only where blocks are factorised.
__attribute__((noinline)) static int dFactorLDLTBlocks(dReal *A, dReal *d, int n, int nskip)
{
    dReal stackRows[dLDLT_BUFFER_COLUMNS * dLDLT_BLOCK] __attribute__((aligned(16)));
    const int lastBlock = (n / dLDLT_BLOCK - 1) * dLDLT_BLOCK;
    // Beyond the stack buffer, the waiting sums Z follow the rows T in the heap block.
    const dxBlockRowsScratch T(stackRows, dLDLT_BUFFER_COLUMNS, lastBlock, 2);
    dReal *const Z = T.rows + (size_t)dLDLT_BLOCK * T.columns;
    const int chunk = T.columns > dLDLT_BUFFER_COLUMNS ? dLDLT_HEAP_CHUNK_COLUMNS : dLDLT_BUFFER_COLUMNS;
    int j = 0;
    for (; j + dLDLT_BLOCK <= n && j <= T.columns; j += dLDLT_BLOCK) {
        dFactorLDLTBlock(A, d, j, nskip, T.rows, Z, chunk);
    }
    return j;
}

void _dFactorLDLT(dReal *A, dReal *d, int n, int nskip)
{
    if (n < 1) {
        return;
    }
    int j = n >= dLDLT_BLOCK ? dFactorLDLTBlocks(A, d, n, nskip) : 0;
    for (; j <= n - 2; j += 2) {
        dReal *aj = A + (size_t)j * nskip;
        dReal *aj1 = aj + nskip;
        dSolveL1_2(A, aj, j, nskip);
        dReal z11 = 0, z21 = 0, z22 = 0;
        for (int k = 0; k < j; ++k) {
            dFactorLDLTScaleTerm(aj[k], aj1[k], d[k], aj[k], aj1[k], z11, z21, z22);
        }
        dFactorLDLTPairPivot(aj, aj1, d, j, z11, z21, z22);
    }
    if (j == n - 1) {
        dReal *aj = A + (size_t)j * nskip;
        dSolveL1_1(A, aj, j, nskip);
        dReal z = 0;
        for (int k = 0; k < j; ++k) {
            const dReal t = aj[k], r = d[k];
            const dReal q = t * r;
            aj[k] = q;
            z += t * q;
        }
        d[j] = dRecip(aj[j] - z);
    }
}
