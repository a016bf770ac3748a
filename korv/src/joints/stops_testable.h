// Whether a limit-motor's stop pair can be met at all, and the row-count step built on it: a
// joint's row count runs a unit's stop test only when a stop may be reached, and otherwise clears
// its limit, so that the unit writes its row exactly when it is counted. A pair out of order (low
// above high) is never tested.
#ifndef KORV_SRC_JOINTS_STOPS_TESTABLE_H
#define KORV_SRC_JOINTS_STOPS_TESTABLE_H

#include <float.h>
#include "joint.h"

// An angle lies in [−π, π): a stop beyond that range cannot be met. Compared in double precision.
inline bool angleStopsTestable(const dxJointLimitMotor &lm)
{
    return ((double)lm.lostop >= -3.141592653589793 || (double)lm.histop <= 3.141592653589793) &&
           lm.lostop <= lm.histop;
}

// A distance meets a stop when at least one stop is finite.
inline bool distanceStopsTestable(const dxJointLimitMotor &lm)
{
    return (lm.lostop >= -FLT_MAX || lm.histop <= FLT_MAX) && lm.lostop <= lm.histop;
}

// Whether the unit writes a row this step, after its stop test on the coordinate that measure()
// gives (called only when a stop can be met).
template <class Measure>
bool limitMotorRowNeeded(dxJointLimitMotor &lm, bool testable, Measure measure)
{
    lm.limit = 0;
    if (testable) {
        lm.testRotationalLimit(measure());
    }
    return lm.limit != 0 || lm.fmax > 0;
}

#endif
