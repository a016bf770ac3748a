// The dot product behind dDot and the LDLᵀ row removal.

#include "matrix.h"

dReal _dDot(const dReal *a, const dReal *b, int n)
{
    // Unrolled by two; the terms are still added one at a time, left to right, so the unrolling
    // does not change the rounding.
    dReal sum = 0;
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        sum += a[i] * b[i];
        sum += a[i + 1] * b[i + 1];
    }
    for (; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}
