// The plane n·p + d = 0 of the collision-tree component; its positive side has n·p + d > 0.
#ifndef PELZOR_QIR_QIRPLANE_H
#define PELZOR_QIR_QIRPLANE_H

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

} // namespace QirMaths

#endif
