// The two steppers as a test parameter.
#include "support/steppers.h"

namespace korvtest {

const Stepper kSteppers[2] = {{"Exact", &dWorldStep}, {"Iterative", &dWorldQuickStep}};
const Stepper &kExactStepper = kSteppers[0];
const Stepper &kIterativeStepper = kSteppers[1];

} // namespace korvtest
