// The library's own view of the vector helpers: the safe normalisers behind the exported ones, and
// the asserting normalisers that the library uses wherever a zero vector is a broken invariant.
#ifndef KORV_SRC_KORVMATH_H
#define KORV_SRC_KORVMATH_H

#include <korv/korvmath.h>
#include "checks.h"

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
