// A random unit direction for joints whose rows run along the pair dPlaneSpace builds across an
// axis. dPlaneSpace switches its construction where |n_z| = 1/√2; an axis near that switch would
// make an error function built on the same pair jump under the small turns of a finite-difference
// Jacobian, so such axes are drawn again.
#ifndef KORV_TESTS_SUPPORT_PLANE_SPACE_DIRECTION_H
#define KORV_TESTS_SUPPORT_PLANE_SPACE_DIRECTION_H

#include <math.h>
#include "support/joint_row_cases.h"

namespace korvtest {

inline void DirectionAwayFromPlaneSpaceSwitch(CaseRandom &random, dReal v[3])
{
    do {
        random.direction(v);
    } while (fabs(fabs(v[2]) - 0.7071067811865476) < 0.05);
}

} // namespace korvtest

#endif
