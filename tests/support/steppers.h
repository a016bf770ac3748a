// The two steppers as a test parameter. A test that must hold for either stepper is one TEST_P of
// a fixture that also derives from ::testing::WithParamInterface<korvtest::Stepper>, instantiated
// once for both:
//
//     INSTANTIATE_TEST_SUITE_P(Steppers, Fixture, ::testing::ValuesIn(korvtest::kSteppers),
//                              korvtest::StepperTestName);
//
// and stepping with GetParam()(world, h). Tables of cases combine with it through
// ::testing::Combine; StepperName gives the name part of a combined test.
#ifndef KORV_TESTS_SUPPORT_STEPPERS_H
#define KORV_TESTS_SUPPORT_STEPPERS_H

#include <ostream>
#include <string>
#include <gtest/gtest.h>
#include <korv/objects.h>

namespace korvtest {

typedef int StepFunction(dWorldID w, dReal stepsize);

struct Stepper {
    const char *name; // "Exact" or "Iterative"
    StepFunction *step;

    int operator()(dWorldID w, dReal stepsize) const { return step(w, stepsize); }
    bool isExact() const { return step == &dWorldStep; }
};

// dWorldStep, then dWorldQuickStep.
extern const Stepper kSteppers[2];
extern const Stepper &kExactStepper;
extern const Stepper &kIterativeStepper;

inline std::string StepperName(const Stepper &stepper)
{
    return stepper.name;
}

inline std::string StepperTestName(const ::testing::TestParamInfo<Stepper> &info)
{
    return StepperName(info.param);
}

inline void PrintTo(const Stepper &stepper, std::ostream *os)
{
    *os << stepper.name;
}

} // namespace korvtest

#endif
