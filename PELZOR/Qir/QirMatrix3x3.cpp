// Conversion of the 3×3 matrix into a transform without translation.

#include "QirMatrix3x3.h"
#include "QirMatrix4x4.h"

namespace QirMaths {

Matrix3x3::operator Matrix4x4() const
{
    Matrix4x4 r;
    for (udword i = 0; i < 3; i++) {
        r.m[i][0] = m[i][0];
        r.m[i][1] = m[i][1];
        r.m[i][2] = m[i][2];
        r.m[i][3] = 0.0f;
    }
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    r.m[3][3] = 1.0f;
    return r;
}

} // namespace QirMaths
