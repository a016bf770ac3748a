// The homogeneous point (x, y, z, w) of the collision-tree component.
#ifndef PELZOR_QIR_QIRHPOINT_H
#define PELZOR_QIR_QIRHPOINT_H

#include "QirPoint.h"

namespace QirMaths {

class HPoint : public Point {
public:
    HPoint() {}
    HPoint(float xx, float yy, float zz, float ww) : Point(xx, yy, zz), w(ww) {}
    HPoint(const Point &p, float ww) : Point(p), w(ww) {}

    // (x, y, z) × M; w takes no part in a 3×3 product.
    Point operator*(const Matrix3x3 &mat) const;
    // (x, y, z, w) × M.
    HPoint operator*(const Matrix4x4 &mat) const;
    HPoint &operator*=(const Matrix4x4 &mat);

    float w;
};

} // namespace QirMaths

#endif
