// The 4×4 matrix of the collision-tree component, stored by rows. Used as a transform it holds the
// rotation in rows 0 to 2, columns 0 to 2, the translation in row 3, columns 0 to 2, and
// (0, 0, 0, 1) in column 3: a point maps as (x, y, z, 1) × M.
#ifndef PELZOR_QIR_QIRMATRIX4X4_H
#define PELZOR_QIR_QIRMATRIX4X4_H

#include "QirMatrix3x3.h"

namespace QirMaths {

class Matrix4x4 {
public:
    Matrix4x4() {}

    Matrix4x4 &Zero()
    {
        for (udword i = 0; i < 4; i++) {
            m[i][0] = m[i][1] = m[i][2] = m[i][3] = 0.0f;
        }
        return *this;
    }
    Matrix4x4 &Identity()
    {
        Zero();
        m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
        return *this;
    }

    float *operator[](udword row) { return m[row]; }
    const float *operator[](udword row) const { return m[row]; }

    void SetTrans(const Point &p) { m[3][0] = p.x; m[3][1] = p.y; m[3][2] = p.z; }
    void SetTrans(float tx, float ty, float tz) { m[3][0] = tx; m[3][1] = ty; m[3][2] = tz; }
    void GetTrans(Point &p) const { p.x = m[3][0]; p.y = m[3][1]; p.z = m[3][2]; }
    Point GetTrans() const { return Point(m[3][0], m[3][1], m[3][2]); }
    Point GetRow(udword row) const { return Point(m[row][0], m[row][1], m[row][2]); }

    // The upper-left 3×3 block.
    operator Matrix3x3() const
    {
        return Matrix3x3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    }

    // The full row-by-column product, each entry summed over k = 0, 1, 2, 3 in that order.
    Matrix4x4 operator*(const Matrix4x4 &b) const
    {
        Matrix4x4 r;
        for (udword i = 0; i < 4; i++) {
            for (udword j = 0; j < 4; j++) {
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] +
                            m[i][3] * b.m[3][j];
            }
        }
        return r;
    }
    Matrix4x4 &operator*=(const Matrix4x4 &b) { *this = *this * b; return *this; }

    float CoFactor(udword row, udword col) const;
    float Determinant() const;
    Matrix4x4 &Invert();

    float m[4][4];
};

// (x, y, z, 1) × M: component j = ((x·m[0][j] + y·m[1][j]) + z·m[2][j]) + m[3][j]; the point is
// overwritten only after all three components are formed.
inline Point Point::operator*(const Matrix4x4 &mat) const
{
    return Point(x * mat.m[0][0] + y * mat.m[1][0] + z * mat.m[2][0] + mat.m[3][0],
                 x * mat.m[0][1] + y * mat.m[1][1] + z * mat.m[2][1] + mat.m[3][1],
                 x * mat.m[0][2] + y * mat.m[1][2] + z * mat.m[2][2] + mat.m[3][2]);
}

inline Point &Point::operator*=(const Matrix4x4 &mat)
{
    *this = *this * mat;
    return *this;
}

// Inverse of a rotation-plus-translation transform: the rotation transposed, and the translation
// carried back through it.
void InvertPRMatrix(Matrix4x4 &dest, const Matrix4x4 &src);

} // namespace QirMaths

#endif
