// Backward substitution with the transpose of a unit lower triangle: Lᵀ·x = b, x overwriting b.

#include "matrix.h"

// The mirror image of the forward solve: blocks of four rows m, m−1, m−2, m−3 from the bottom,
// each pass over the unknowns already solved (k from n−1 down to m+1) serving the four sums
// z_s = Σ_k L(k, m−s)·x_k, and the block's own earlier unknowns subtracted one by one afterwards.
// The top rows behind the last full block are solved one at a time, from the lowest upward.
//
// Row k of L holds the coefficients of a block side by side, L(k, m−3 … m), so the four sums run
// as the lanes of one vector (lane 3 − s holds z_s). Two blocks go side by side where they can:
// the second block's sums share the pass down to m+1 and then take the first block's four terms,
// k still decreasing, so its results are those of the block-by-block order.

static inline void dSolveL1TBlock4(const dReal *L, int nskip, dReal *b, int m, dxVec4 z)
{
    dReal zs[4];
    dxVec4Store(zs, z);
    const dReal *lm = L + (size_t)m * nskip;
    const dReal *lm1 = lm - nskip;
    const dReal *lm2 = lm1 - nskip;
    const dReal x0 = b[m] - zs[3];
    const dReal x1 = (b[m - 1] - zs[2]) - lm[m - 1] * x0;
    const dReal x2 = ((b[m - 2] - zs[1]) - lm[m - 2] * x0) - lm1[m - 2] * x1;
    const dReal x3 = (((b[m - 3] - zs[0]) - lm[m - 3] * x0) - lm1[m - 3] * x1) - lm2[m - 3] * x2;
    b[m] = x0;
    b[m - 1] = x1;
    b[m - 2] = x2;
    b[m - 3] = x3;
}

void _dSolveL1T(const dReal *L, dReal *b, int n, int nskip)
{
    const dxVec4 zero = dxVec4Splat(REAL(0.0));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int m = n - 1 - i;
        dxVec4 za = zero, zb = zero;
        for (int k = n - 1; k > m; --k) {
            const dReal *lk = L + (size_t)k * nskip + m;
            const dxVec4 x = dxVec4Splat(b[k]);
            za += dxVec4Load(lk - 3) * x;
            zb += dxVec4Load(lk - 7) * x;
        }
        dSolveL1TBlock4(L, nskip, b, m, za);
        for (int k = m; k > m - 4; --k) {
            zb += dxVec4Load(L + (size_t)k * nskip + m - 7) * dxVec4Splat(b[k]);
        }
        dSolveL1TBlock4(L, nskip, b, m - 4, zb);
    }
    for (; i + 4 <= n; i += 4) {
        const int m = n - 1 - i;
        dxVec4 z = zero;
        for (int k = n - 1; k > m; --k) {
            z += dxVec4Load(L + (size_t)k * nskip + m - 3) * dxVec4Splat(b[k]);
        }
        dSolveL1TBlock4(L, nskip, b, m, z);
    }
    for (; i < n; ++i) {
        const int m = n - 1 - i;
        dReal z = 0;
        for (int k = n - 1; k > m; --k) {
            z += L[(size_t)k * nskip + m] * b[k];
        }
        b[m] = b[m] - z;
    }
}
