// The library's own view of the vector helpers: the safe normalisers behind the exported ones, and
// the asserting normalisers that the library uses wherever a zero vector is a broken invariant.
#ifndef KORV_SRC_KORVMATH_H
#define KORV_SRC_KORVMATH_H

#include <korv/korvmath.h>
#include "checks.h"

// A sum of squares that can be used as it is to normalise: below 2^100 no square has overflowed,
// and from 2^-100 on a square that underflowed (wrong by at most 2^-149) is far below the sum's
// last bit. Vectors of ordinary size always give such sums; huge, tiny and zero ones do not.
inline bool _dSumOfSquaresIsSafe(dReal s)
{
    return s >= REAL(7.88860905e-31) && s <= REAL(1.2676506e30);
}

// Divides the first `scaled` elements of a by the largest magnitude among its first `measured`
// ones, which puts the squares of those in [0, 1] with one of them 1, so their sum neither
// overflows nor underflows. Returns 0, leaving a as it was, when that magnitude is 0 (NaN
// elements never count as the largest).
inline int _dDivideByLargestMagnitude(dReal *a, int measured, int scaled)
{
    dReal largest = REAL(0.0);
    for (int i = 0; i < measured; i++) {
        const dReal m = dFabs(a[i]);
        if (m > largest) {
            largest = m;
        }
    }
    if (largest == REAL(0.0)) {
        return 0;
    }
    for (int i = 0; i < scaled; i++) {
        a[i] /= largest;
    }
    return 1;
}

// The twins of dSafeNormalize3 and dSafeNormalize4; they hold the argument checks.
int _dSafeNormalize3(dVector3 a);
int _dSafeNormalize4(dVector4 a);

inline void _dNormalize3(dVector3 a)
{
    int bNormalizationResult = _dSafeNormalize3(a);
    dIVERIFY(bNormalizationResult);
}

inline void _dNormalize4(dVector4 a)
{
    int bNormalizationResult = _dSafeNormalize4(a);
    dIVERIFY(bNormalizationResult);
}

#endif
