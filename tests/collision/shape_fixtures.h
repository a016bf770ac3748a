// Shared pieces of the shape and collider tests: poses and the names they know the shared
// generator, vector check and library fixture by.
#ifndef KORV_TESTS_COLLISION_SHAPE_FIXTURES_H
#define KORV_TESTS_COLLISION_SHAPE_FIXTURES_H

#include <math.h>
#include <stdint.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/common.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include "support/library_fixture.h"
#include "support/random.h"
#include "support/vector_checks.h"

namespace shapetest {

const double kPi = 3.14159265358979323846;

// The shared deterministic generator, under the name these tests have always used.
using korvtest::Random;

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

// The library started for the test and closed after it: the shared fixture, under the name the
// shape tests derive from.
using WithLibrary = korvtest::LibraryFixture;

} // namespace shapetest

#endif
