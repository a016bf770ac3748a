// Oracles for the numerics suite: reference arithmetic in double precision and bit-level
// comparison of floats (the inputs come from support/random.h).
#ifndef KORV_TESTS_NUMERICS_FIXTURES_H
#define KORV_TESTS_NUMERICS_FIXTURES_H

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/common.h>
#include "support/golden_bits.h"
#include "support/random.h"

namespace numtest {

// The strict language mode hides M_PI and its kin in some runtimes.
const double kPi = 3.14159265358979323846;
const double kSqrtHalf = 0.70710678118654752440;

// Same value and the same sign of zero.
#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ(korvtest::BitsOf(a), korvtest::BitsOf(b)) << (a) << " vs " << (b)

// Reference 3×3 arithmetic in double on the dMatrix3 layout (row stride 4).
inline double elem(const dReal *m, int i, int j) { return m[4 * i + j]; }

inline void refMul(double out[3][3], const dReal *A, bool transA, const dReal *B, bool transB)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double s = 0;
            for (int k = 0; k < 3; k++) {
                const double a = transA ? elem(A, k, i) : elem(A, i, k);
                const double b = transB ? elem(B, j, k) : elem(B, k, j);
                s += a * b;
            }
            out[i][j] = s;
        }
    }
}

inline double refDet(const dReal *m)
{
    return elem(m, 0, 0) * (elem(m, 1, 1) * elem(m, 2, 2) - elem(m, 1, 2) * elem(m, 2, 1)) -
           elem(m, 0, 1) * (elem(m, 1, 0) * elem(m, 2, 2) - elem(m, 1, 2) * elem(m, 2, 0)) +
           elem(m, 0, 2) * (elem(m, 1, 0) * elem(m, 2, 1) - elem(m, 1, 1) * elem(m, 2, 0));
}

// How far the rows of R are from an orthonormal right-handed frame: max |R·Rᵀ - I| and |det - 1|.
inline double orthonormalityError(const dReal *R)
{
    double err = 0;
    double P[3][3];
    refMul(P, R, false, R, true);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            err = fmax(err, fabs(P[i][j] - (i == j ? 1.0 : 0.0)));
        }
    }
    return fmax(err, fabs(refDet(R) - 1));
}

} // namespace numtest

#endif
