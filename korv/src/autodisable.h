// Auto-disable: the pass that samples the velocities of jointed bodies and puts the idle ones to
// sleep, run once per step before the islands are built.
#ifndef KORV_SRC_AUTODISABLE_H
#define KORV_SRC_AUTODISABLE_H

#include <korv/common.h>
#include "objects.h"

// Samples the velocities of jointed bodies and disables those idle for long enough.
void dInternalHandleAutoDisabling(dxWorld *world, dReal stepsize);

#endif
