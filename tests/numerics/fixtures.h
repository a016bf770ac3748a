// Oracles for the numerics suite: reference arithmetic in double precision, a deterministic
// source of test inputs, and bit-level comparison of floats.
#ifndef KORV_TESTS_NUMERICS_FIXTURES_H
#define KORV_TESTS_NUMERICS_FIXTURES_H

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/common.h>
#include "support/golden_bits.h"

namespace numtest {

// The strict language mode hides M_PI and its kin in some runtimes.
const double kPi = 3.14159265358979323846;
const double kSqrtHalf = 0.70710678118654752440;

// Same value and the same sign of zero.
#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ(korvtest::BitsOf(a), korvtest::BitsOf(b)) << (a) << " vs " << (b)

// A small linear congruential generator, so the inputs are the same in every build and do not
// depend on the library's own random numbers.
class Inputs {
public:
    explicit Inputs(uint32_t seed) : m_state(seed) {}
    // uniform in [lo, hi)
    float uniform(float lo, float hi)
    {
        m_state = m_state * 1664525u + 1013904223u;
        const double u = (double)(m_state >> 8) / 16777216.0;
        return (float)(lo + (hi - lo) * u);
    }
    void vector(dReal *v, float lo = -2, float hi = 2)
    {
        for (int i = 0; i < 3; i++) {
            v[i] = uniform(lo, hi);
        }
    }
    // A full dMatrix3; the fourth column holds a sentinel that products must leave alone.
    void matrix(dReal *m, float lo = -2, float hi = 2)
    {
        for (int i = 0; i < 12; i++) {
            m[i] = (i % 4 == 3) ? 777.0f : uniform(lo, hi);
        }
    }
    void unitQuaternion(dReal *q)
    {
        double n = 0;
        do {
            for (int i = 0; i < 4; i++) {
                q[i] = uniform(-1, 1);
            }
            n = (double)q[0] * q[0] + (double)q[1] * q[1] + (double)q[2] * q[2] + (double)q[3] * q[3];
        } while (n < 0.01 || n > 1);
        const double s = 1 / sqrt(n);
        for (int i = 0; i < 4; i++) {
            q[i] = (float)(q[i] * s);
        }
    }

private:
    uint32_t m_state;
};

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
