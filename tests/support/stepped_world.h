// A world fixture run once with each stepper (the shared stepper parameter of steppers.h), for
// scenes that must behave alike under the exact and the iterative stepper, and a check that a
// body's state stayed finite.
#ifndef KORV_TESTS_SUPPORT_STEPPED_WORLD_H
#define KORV_TESTS_SUPPORT_STEPPED_WORLD_H

#include <math.h>
#include <gtest/gtest.h>
#include <korv/objects.h>
#include "support/steppers.h"
#include "support/world_fixture.h"

namespace korvtest {

class SteppedWorld : public WorldFixture, public ::testing::WithParamInterface<Stepper> {
protected:
    // One step with the stepper under test; true when it reports success.
    bool step(dReal h) { return GetParam()(world, h) == 1; }
};

// Position, quaternion and both velocities hold no NaN or infinity.
inline bool BodyStateIsFinite(dBodyID b)
{
    const dReal *parts[4] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b), dBodyGetQuaternion(b)};
    for (int p = 0; p < 4; p++) {
        for (int i = 0; i < 3; i++) {
            if (!isfinite(parts[p][i])) {
                return false;
            }
        }
    }
    return isfinite(parts[3][3]) != 0;
}

} // namespace korvtest

#define KORV_INSTANTIATE_FOR_BOTH_STEPPERS(suite)                                              \
    INSTANTIATE_TEST_SUITE_P(Steppers, suite, ::testing::ValuesIn(korvtest::kSteppers), korvtest::StepperTestName)

#endif
