// Point-to-ray distance.

#include "QirRay.h"

namespace QirMaths {

// As for a segment but without the far end: the parameter is only clamped at the origin.
float Ray::SquareDistance(const Point &point, float *t) const
{
    Point diff = point - mOrig;
    float s = diff | mDir;
    if (s <= 0.0f) {
        s = 0.0f;
    } else {
        s /= (mDir | mDir);
        diff -= mDir * s;
    }
    if (t) {
        *t = s;
    }
    return diff | diff;
}

} // namespace QirMaths
