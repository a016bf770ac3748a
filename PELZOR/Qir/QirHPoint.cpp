// Homogeneous point products with matrices, and the point's conversion into one.

#include "QirHPoint.h"
#include "QirMatrix3x3.h"
#include "QirMatrix4x4.h"

namespace QirMaths {

Point::operator HPoint() const
{
    // With w = 0, a later product with a Matrix4x4 ignores row 3 of the matrix; use HPoint(p,
    // 1.0f) where that row must be added.
    return HPoint(x, y, z, 0.0f);
}

Point HPoint::operator*(const Matrix3x3 &mat) const
{
    return Point(x * mat.m[0][0] + y * mat.m[1][0] + z * mat.m[2][0],
                 x * mat.m[0][1] + y * mat.m[1][1] + z * mat.m[2][1],
                 x * mat.m[0][2] + y * mat.m[1][2] + z * mat.m[2][2]);
}

HPoint HPoint::operator*(const Matrix4x4 &mat) const
{
    // Result component j is the dot product with column j; w is carried through without dividing
    // by it.
    return HPoint(x * mat.m[0][0] + y * mat.m[1][0] + z * mat.m[2][0] + w * mat.m[3][0],
                  x * mat.m[0][1] + y * mat.m[1][1] + z * mat.m[2][1] + w * mat.m[3][1],
                  x * mat.m[0][2] + y * mat.m[1][2] + z * mat.m[2][2] + w * mat.m[3][2],
                  x * mat.m[0][3] + y * mat.m[1][3] + z * mat.m[2][3] + w * mat.m[3][3]);
}

// The product is completed in a temporary before assignment, so every component is computed from
// the old x, y, z and w.
HPoint &HPoint::operator*=(const Matrix4x4 &mat)
{
    *this = *this * mat;
    return *this;
}

} // namespace QirMaths
