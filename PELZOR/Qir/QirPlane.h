// The plane n·p + d = 0 of the collision-tree component; its positive side has n·p + d > 0.
#ifndef PELZOR_QIR_QIRPLANE_H
#define PELZOR_QIR_QIRPLANE_H

#include "QirMatrix4x4.h"
#include "QirPoint.h"

namespace QirMaths {

class Plane {
public:
    Plane() {}
    Plane(const Point &normal, float dd) : n(normal), d(dd) {}
    Plane(const Point &p0, const Point &p1, const Point &p2) { Set(p0, p1, p2); }

    Plane &Set(const Point &normal, float dd) { n = normal; d = dd; return *this; }
    Plane &Set(const Point &p0, const Point &p1, const Point &p2);

    float Distance(const Point &p) const { return (p | n) + d; }
    bool Belongs(const Point &p) const { return fabsf(Distance(p)) < 1.0e-7f; }

    Point n;
    float d;
};

// The plane brought through a rigid transform (rotation R in rows 0-2, translation T in row 3):
// a point x maps to x·R + T, so n'·(x·R + T) + d' = n·x + d holds for every x with n' = n·R
// and d' = d − T·n'.
inline void TransformPlane(Plane &transformed, const Plane &plane, const Matrix4x4 &transform)
{
    transformed.n.x = plane.n.x * transform.m[0][0] + plane.n.y * transform.m[1][0] + plane.n.z * transform.m[2][0];
    transformed.n.y = plane.n.x * transform.m[0][1] + plane.n.y * transform.m[1][1] + plane.n.z * transform.m[2][1];
    transformed.n.z = plane.n.x * transform.m[0][2] + plane.n.y * transform.m[1][2] + plane.n.z * transform.m[2][2];
    const Point t(transform.m[3][0], transform.m[3][1], transform.m[3][2]);
    transformed.d = plane.d - (t | transformed.n);
}

} // namespace QirMaths

#endif
