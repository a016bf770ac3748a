// Point-to-segment distance.

#include "QirSegment.h"

namespace QirMaths {

// The closest point is mP0 + s·dir with s = (diff·dir)/(dir·dir) clamped to [0, 1]; the division
// is taken only inside the segment, so a zero-length segment stays at s = 0 without dividing.
float Segment::SquareDistance(const Point &point, float *t) const
{
    const Point dir = mP1 - mP0;
    Point diff = point - mP0;
    float s = diff | dir;
    if (s <= 0.0f) {
        s = 0.0f;
    } else {
        const float len2 = dir | dir;
        if (s >= len2) {
            s = 1.0f;
            diff -= dir;
        } else {
            s /= len2;
            diff -= dir * s;
        }
    }
    if (t) {
        *t = s;
    }
    return diff | diff;
}

} // namespace QirMaths
