// A world fixture run once with each stepper, for scenes that must behave alike under the exact
// and the iterative stepper, and a check that a body's state stayed finite.
#ifndef KORV_TESTS_SUPPORT_STEPPER_PARAM_H
#define KORV_TESTS_SUPPORT_STEPPER_PARAM_H

#include <math.h>
#include <string>
#include <gtest/gtest.h>
#include <korv/objects.h>
#include "support/world_fixture.h"

namespace korvtest {

typedef int StepperFunction(dWorldID w, dReal stepsize);

class SteppedWorld : public WorldFixture, public ::testing::WithParamInterface<StepperFunction *> {
protected:
    // One step with the stepper under test; true when it reports success.
    bool step(dReal h) { return GetParam()(world, h) == 1; }
};

inline std::string StepperParamName(const ::testing::TestParamInfo<StepperFunction *> &info)
{
    return info.param == &dWorldStep ? "Exact" : "Iterative";
}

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
    INSTANTIATE_TEST_SUITE_P(Steppers, suite, ::testing::Values(&dWorldStep, &dWorldQuickStep), \
                             korvtest::StepperParamName)

#endif
