// Forward substitution with a unit lower triangle: L·x = b, x overwriting b.

#include "matrix.h"

// Rows go in blocks of four, so that one pass over the unknowns already solved serves four
// sums. Within a block the terms of the block's own earlier unknowns are subtracted one by one
// after the sum over the rows before the block:
//     x_i   = b_i − z_0
//     x_i+1 = (b_i+1 − z_1) − L(i+1, i)·x_i
//     x_i+2 = ((b_i+2 − z_2) − L(i+2, i)·x_i) − L(i+2, i+1)·x_i+1
//     x_i+3 = (((b_i+3 − z_3) − L(i+3, i)·x_i) − L(i+3, i+1)·x_i+1) − L(i+3, i+2)·x_i+2
// with z_s = Σ_{k<i} L(i+s, k)·x_k, each sum from 0 and k increasing. The rows behind the last
// full block are solved one at a time.
//
// Two blocks go side by side where they can: the second block's sums share the pass over the
// unknowns before the first block and then take the first block's four terms, in order, so its
// results are those of the block-by-block order; eight sums in flight instead of four.

// One term of the sums z_s (s < 4) of the four rows starting at l0: z_s += L(row s, k)·x.
static inline void dSolveL1AddTerms4(const dReal *l0, int nskip, int k, dReal x, dReal &z0, dReal &z1, dReal &z2,
                                     dReal &z3)
{
    const dReal *l1 = l0 + nskip;
    const dReal *l2 = l1 + nskip;
    const dReal *l3 = l2 + nskip;
    z0 += l0[k] * x;
    z1 += l1[k] * x;
    z2 += l2[k] * x;
    z3 += l3[k] * x;
}

static inline void dSolveL1Block4(const dReal *l0, int nskip, dReal *b, int i, dReal z0, dReal z1,
                                  dReal z2, dReal z3)
{
    const dReal *l1 = l0 + nskip;
    const dReal *l2 = l1 + nskip;
    const dReal *l3 = l2 + nskip;
    const dReal x0 = b[i] - z0;
    const dReal x1 = (b[i + 1] - z1) - l1[i] * x0;
    const dReal x2 = ((b[i + 2] - z2) - l2[i] * x0) - l2[i + 1] * x1;
    const dReal x3 = (((b[i + 3] - z3) - l3[i] * x0) - l3[i + 1] * x1) - l3[i + 2] * x2;
    b[i] = x0;
    b[i + 1] = x1;
    b[i + 2] = x2;
    b[i + 3] = x3;
}

void _dSolveL1(const dReal *L, dReal *b, int n, int nskip)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const dReal *l0 = L + (size_t)i * nskip;
        const dReal *l4 = l0 + 4 * (size_t)nskip;
        dReal z0 = 0, z1 = 0, z2 = 0, z3 = 0, z4 = 0, z5 = 0, z6 = 0, z7 = 0;
        for (int k = 0; k < i; ++k) {
            const dReal x = b[k];
            dSolveL1AddTerms4(l0, nskip, k, x, z0, z1, z2, z3);
            dSolveL1AddTerms4(l4, nskip, k, x, z4, z5, z6, z7);
        }
        dSolveL1Block4(l0, nskip, b, i, z0, z1, z2, z3);
        for (int k = i; k < i + 4; ++k) {
            dSolveL1AddTerms4(l4, nskip, k, b[k], z4, z5, z6, z7);
        }
        dSolveL1Block4(l4, nskip, b, i + 4, z4, z5, z6, z7);
    }
    for (; i + 4 <= n; i += 4) {
        const dReal *l0 = L + (size_t)i * nskip;
        dReal z0 = 0, z1 = 0, z2 = 0, z3 = 0;
        for (int k = 0; k < i; ++k) {
            dSolveL1AddTerms4(l0, nskip, k, b[k], z0, z1, z2, z3);
        }
        dSolveL1Block4(l0, nskip, b, i, z0, z1, z2, z3);
    }
    for (; i < n; ++i) {
        const dReal *li = L + (size_t)i * nskip;
        dReal z = 0;
        for (int k = 0; k < i; ++k) {
            z += li[k] * b[k];
        }
        b[i] = b[i] - z;
    }
}
