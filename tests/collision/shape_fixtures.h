// Shared pieces of the shape and collider tests: deterministic random poses, double-precision
// vector checks, and a library set up for the duration of a test.
#ifndef KORV_TESTS_COLLISION_SHAPE_FIXTURES_H
#define KORV_TESTS_COLLISION_SHAPE_FIXTURES_H

#include <math.h>
#include <stdint.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/common.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>

namespace shapetest {

const double kPi = 3.14159265358979323846;

// A small linear congruential generator: the same inputs in every build.
class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    float uniform(float lo, float hi)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (float)(lo + (hi - lo) * ((double)(m_state >> 8) / 16777216.0));
    }
    void vector(dReal *v, float lo, float hi)
    {
        for (int i = 0; i < 3; i++) {
            v[i] = uniform(lo, hi);
        }
        v[3] = 0;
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

private:
    uint32_t m_state;
};

inline void setVec(dReal *v, dReal x, dReal y, dReal z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = 0;
}

// Turns g by angle about the axis (ax, ay, az) and puts it at (x, y, z).
inline void posed(dGeomID g, dReal x, dReal y, dReal z, dReal ax = 0, dReal ay = 0, dReal az = 1, dReal angle = 0)
{
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    dGeomSetRotation(g, R);
    dGeomSetPosition(g, x, y, z);
}

#define EXPECT_VEC3_NEAR(v, x, y, z, tol)                                                      \
    do {                                                                                       \
        EXPECT_NEAR((v)[0], (x), (tol));                                                       \
        EXPECT_NEAR((v)[1], (y), (tol));                                                       \
        EXPECT_NEAR((v)[2], (z), (tol));                                                       \
    } while (0)

// The library started for the test and closed after it.
struct WithLibrary : ::testing::Test {
    void SetUp() override { ASSERT_NE(dInitKORV2(0), 0); }
    void TearDown() override { dCloseKORV(); }
};

} // namespace shapetest

#endif
