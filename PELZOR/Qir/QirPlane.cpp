// The plane through three points.

#include "QirPlane.h"

namespace QirMaths {

// The normal (p1 − p0) × (p2 − p0) follows the winding p0, p1, p2; collinear points give a zero
// normal that is kept as it is, and d = −n·p0 puts p0 on the plane either way.
Plane &Plane::Set(const Point &p0, const Point &p1, const Point &p2)
{
    const Point edge0 = p1 - p0;
    const Point edge1 = p2 - p0;
    n = edge0 ^ edge1;
    n.Normalize();
    d = -(p0 | n);
    return *this;
}

} // namespace QirMaths
