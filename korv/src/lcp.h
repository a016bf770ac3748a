// The boxed LCP solver of the exact stepper.
//
// Given a symmetric positive definite n×n matrix A, b and bounds lo <= 0 <= hi, dSolveLCP finds x
// and w with A·x = b + w such that each row i satisfies one of
//     x_i = lo_i and w_i >= 0,   x_i = hi_i and w_i <= 0,   lo_i < x_i < hi_i and w_i = 0.
// The first nub rows are unbounded. A row k with findex[k] >= 0 is a friction row: its bounds
// become ±|hi_k · x_findex[k]|, taken from x when the first friction row is reached.
//
// A has row stride dPAD(n); only its lower triangle (diagonal included) is read. On return x and w
// are in the caller's row order, while A, b, lo, hi and findex are left reordered (A's lower
// triangle permuted, or replaced by its factor when every row is unbounded), and lo/hi of friction
// rows hold the bounds used. w may be null; it is then taken from the arena.
//
// All scratch comes from the arena, which must have dEstimateSolveLCPMemoryReq bytes free; the
// caller restores the arena state afterwards.
#ifndef KORV_SRC_LCP_H
#define KORV_SRC_LCP_H

#include <stddef.h>
#include <korv/common.h>

class dxWorldProcessMemArena;

void dSolveLCP(dxWorldProcessMemArena *memarena, int n, dReal *A, dReal *x, dReal *b, dReal *outer_w,
               int nub, dReal *lo, dReal *hi, int *findex);

size_t dEstimateSolveLCPMemoryReq(int n, bool outer_w_avail);

// Row and column exchanges of a symmetric matrix kept as its lower triangle behind row pointers;
// used by the solver to keep its sets contiguous.
void swapRowsAndCols(dReal **A, int n, int i1, int i2, int nskip, int do_fast_row_swaps);
void swapProblem(dReal **A, dReal *x, dReal *b, dReal *w, dReal *lo, dReal *hi, int *p, bool *state,
                 int *findex, int n, int i1, int i2, int nskip, int do_fast_row_swaps);

#endif
