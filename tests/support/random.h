// The tests' random numbers: one small linear congruential generator, so that every scene and
// input is the same in every build and none depends on the library's own random sequence.
//
// Two samplers over the same stream: `uniform` takes the top 24 bits as a fraction in [0, 1)
// (inputs with long mantissas), `uniformClosed` the low 16 of them as one of 65,536 evenly spaced
// values from lo to hi inclusive (scene coordinates that may land on either end).
#ifndef KORV_TESTS_SUPPORT_RANDOM_H
#define KORV_TESTS_SUPPORT_RANDOM_H

#include <math.h>
#include <stdint.h>
#include <korv/common.h>
#include <korv/korvmath.h>

namespace korvtest {

class Random {
public:
    explicit Random(uint32_t seed = 0) : m_state(seed) {}

    // The next 24 bits of the stream.
    uint32_t next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    // In [lo, hi).
    float uniform(float lo, float hi) { return (float)(lo + (hi - lo) * ((double)next() / 16777216.0)); }
    // In [lo, hi], on a grid of 65,536 values.
    dReal uniformClosed(dReal lo, dReal hi) { return lo + (hi - lo) * (dReal)(next() & 0xffff) / (dReal)65535.0; }
    // True with the given chance in percent.
    bool chance(int percent) { return (int)(next() % 100) < percent; }

    // Three components in [lo, hi); a fourth, if the caller's vector has one, is left alone.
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
    // A rotation about a random axis by a random angle.
    void rotation(dMatrix3 R)
    {
        dVector3 axis;
        do {
            vector(axis, -1, 1);
        } while (dCalcVectorLength3(axis) < 0.1f);
        dRFromAxisAndAngle(R, axis[0], axis[1], axis[2], uniform(-3.1f, 3.1f));
    }
    // A unit quaternion, uniform over directions (rejection from the unit ball).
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

} // namespace korvtest

#endif
