// Cofactors, determinant and inverses of the 4×4 matrix.

#include "QirMatrix4x4.h"

namespace QirMaths {

// For M = [R 0; t 1] (row-vector convention, p' = p·R + t) the inverse is [Rᵀ 0; −t·Rᵀ 1]:
// p = (p' − t)·Rᵀ. Entry i of −t·Rᵀ is −(t · row i of R), summed over the three components in order.
void InvertPRMatrix(Matrix4x4 &dest, const Matrix4x4 &src)
{
    for (udword i = 0; i < 3; i++) {
        dest.m[0][i] = src.m[i][0];
        dest.m[1][i] = src.m[i][1];
        dest.m[2][i] = src.m[i][2];
        dest.m[3][i] = -(src.m[i][0] * src.m[3][0] + src.m[i][1] * src.m[3][1] + src.m[i][2] * src.m[3][2]);
    }
    dest.m[0][3] = 0.0f;
    dest.m[1][3] = 0.0f;
    dest.m[2][3] = 0.0f;
    dest.m[3][3] = 1.0f;
}

// The minor of (row, col) is the 3×3 determinant of the rows and columns that remain; taking them
// in cyclic order (row+1, row+2, row+3 modulo 4) makes the permutation even or odd with the
// parity of row and col, so the checkerboard sign is applied when the two parities differ.
float Matrix4x4::CoFactor(udword row, udword col) const
{
    const udword r1 = (row + 1) & 3, r2 = (row + 2) & 3, r3 = (row + 3) & 3;
    const udword c1 = (col + 1) & 3, c2 = (col + 2) & 3, c3 = (col + 3) & 3;
    const float det = (m[r1][c1] * m[r2][c2] * m[r3][c3] + m[r1][c2] * m[r2][c3] * m[r3][c1] +
                       m[r1][c3] * m[r2][c1] * m[r3][c2]) -
                      (m[r3][c1] * m[r2][c2] * m[r1][c3] + m[r3][c2] * m[r2][c3] * m[r1][c1] +
                       m[r3][c3] * m[r2][c1] * m[r1][c2]);
    return ((row & 1) != (col & 1)) ? -det : det;
}

// Laplace expansion along row 0.
float Matrix4x4::Determinant() const
{
    return m[0][0] * CoFactor(0, 0) + m[0][1] * CoFactor(0, 1) + m[0][2] * CoFactor(0, 2) +
           m[0][3] * CoFactor(0, 3);
}

// The inverse is the adjugate (transposed cofactors) over the determinant; a nearly singular
// matrix is left as it is.
Matrix4x4 &Matrix4x4::Invert()
{
    const float det = Determinant();
    if (fabsf(det) < 1.0e-7f) {
        return *this;
    }
    Matrix4x4 r;
    for (udword i = 0; i < 4; i++) {
        for (udword j = 0; j < 4; j++) {
            r.m[i][j] = CoFactor(j, i) / det;
        }
    }
    *this = r;
    return *this;
}

} // namespace QirMaths
