// Body integration: moving one body over a step once its velocities are up to date; both steppers
// end with it.
#ifndef KORV_SRC_BODY_INTEGRATION_H
#define KORV_SRC_BODY_INTEGRATION_H

#include <korv/common.h>
#include "objects.h"

// Integrates one body over the step once its velocities are up to date.
void dxStepBody(dxBody *b, dReal h);

#endif
