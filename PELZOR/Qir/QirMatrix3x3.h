// The 3×3 matrix of the collision-tree component, stored by rows. Points are row vectors
// multiplied on the left (p × M); a rotation's row i is the image of the i-th unit axis.
#ifndef PELZOR_QIR_QIRMATRIX3X3_H
#define PELZOR_QIR_QIRMATRIX3X3_H

#include "QirPoint.h"

namespace QirMaths {

class Matrix4x4;

class Matrix3x3 {
public:
    Matrix3x3() {}
    Matrix3x3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
              float m22)
    {
        m[0][0] = m00; m[0][1] = m01; m[0][2] = m02;
        m[1][0] = m10; m[1][1] = m11; m[1][2] = m12;
        m[2][0] = m20; m[2][1] = m21; m[2][2] = m22;
    }

    Matrix3x3 &Zero()
    {
        for (udword i = 0; i < 3; i++) {
            m[i][0] = m[i][1] = m[i][2] = 0.0f;
        }
        return *this;
    }
    Matrix3x3 &Identity()
    {
        Zero();
        m[0][0] = m[1][1] = m[2][2] = 1.0f;
        return *this;
    }

    float *operator[](udword row) { return m[row]; }
    const float *operator[](udword row) const { return m[row]; }

    Point GetRow(udword row) const { return Point(m[row][0], m[row][1], m[row][2]); }
    void SetRow(udword row, const Point &p) { m[row][0] = p.x; m[row][1] = p.y; m[row][2] = p.z; }
    Point GetColumn(udword col) const { return Point(m[0][col], m[1][col], m[2][col]); }

    Matrix3x3 &Transpose()
    {
        float t;
        t = m[0][1]; m[0][1] = m[1][0]; m[1][0] = t;
        t = m[0][2]; m[0][2] = m[2][0]; m[2][0] = t;
        t = m[1][2]; m[1][2] = m[2][1]; m[2][1] = t;
        return *this;
    }

    float Determinant() const
    {
        return (m[0][0] * m[1][1] * m[2][2] + m[0][1] * m[1][2] * m[2][0] + m[0][2] * m[1][0] * m[2][1]) -
               (m[2][0] * m[1][1] * m[0][2] + m[2][1] * m[1][2] * m[0][0] + m[2][2] * m[1][0] * m[0][1]);
    }

    // Row by column: (A·B)[i][j] = (A[i][0]·B[0][j] + A[i][1]·B[1][j]) + A[i][2]·B[2][j].
    Matrix3x3 operator*(const Matrix3x3 &b) const
    {
        Matrix3x3 r;
        for (udword i = 0; i < 3; i++) {
            for (udword j = 0; j < 3; j++) {
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
            }
        }
        return r;
    }
    Matrix3x3 &operator*=(const Matrix3x3 &b) { *this = *this * b; return *this; }

    // M × p with p as a column: component i is row i dotted with p.
    Point operator*(const Point &p) const
    {
        return Point(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z,
                     m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
                     m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z);
    }

    // The 3×3 block in a 4×4 matrix with no translation: column 3 and row 3 zero, m[3][3] = 1.
    operator Matrix4x4() const;

    float m[3][3];
};

// p × M: component j = (p.x·m[0][j] + p.y·m[1][j]) + p.z·m[2][j].
inline Point Point::operator*(const Matrix3x3 &mat) const
{
    return Point(x * mat.m[0][0] + y * mat.m[1][0] + z * mat.m[2][0],
                 x * mat.m[0][1] + y * mat.m[1][1] + z * mat.m[2][1],
                 x * mat.m[0][2] + y * mat.m[1][2] + z * mat.m[2][2]);
}

inline Point &Point::operator*=(const Matrix3x3 &mat)
{
    *this = *this * mat;
    return *this;
}

} // namespace QirMaths

#endif
