// How fast body 1 moves against body 2 (or the fixed world) along or about a world direction:
// the rates that the joints with an axis report.
#ifndef KORV_SRC_JOINTS_RELATIVE_RATES_H
#define KORV_SRC_JOINTS_RELATIVE_RATES_H

#include "joint.h"

// a·Ω1 − a·Ω2, without the second term when there is no body 2. Body 1 must exist.
dReal relativeAngularRate(const dxJoint *joint, const dVector3 a);
// a·V1 − a·V2 of the bodies' centres, likewise.
dReal relativeLinearRate(const dxJoint *joint, const dVector3 a);

#endif
