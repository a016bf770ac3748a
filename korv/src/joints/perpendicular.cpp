// Unit directions across one or two axes, with a fallback where the axes line up.

#include <korv/korvmath.h>
#include "korvmath.h"
#include "perpendicular.h"

int unitPerpendicular(dVector3 out, const dVector3 a, const dVector3 b)
{
    dCalcVectorCross3(out, a, b);
    out[3] = 0;
    if (_dSafeNormalize3(out)) {
        return 1;
    }
    dVector3 other;
    dPlaneSpace(a, out, other);
    return 0;
}
