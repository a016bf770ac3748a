// World values of what a joint stores in its bodies' frames, in double, for error functions and
// oracles: a value named 2 lives in body 2's frame, or in world coordinates without body 2.
#ifndef KORV_TESTS_SUPPORT_JOINT_FRAMES_H
#define KORV_TESTS_SUPPORT_JOINT_FRAMES_H

#include "support/joint_row_cases.h"

namespace korvtest {

// The world point of `stored`: in b2's frame, or the stored world point itself when b2 is null.
inline void SecondBodyPoint(dBodyID b2, const dReal stored[3], double out[3])
{
    if (b2 != NULL) {
        BodyPoint(b2, stored, out);
    } else {
        for (int i = 0; i < 3; i++) {
            out[i] = stored[i];
        }
    }
}

// The same for a direction.
inline void SecondBodyDirection(dBodyID b2, const dReal stored[3], double out[3])
{
    if (b2 != NULL) {
        BodyDirection(b2, stored, out);
    } else {
        for (int i = 0; i < 3; i++) {
            out[i] = stored[i];
        }
    }
}

} // namespace korvtest

#endif
