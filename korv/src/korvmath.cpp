// Normalisation, plane spaces and orthogonalisation of rotation matrices.

#include <korv/korvmath.h>
#include "korvmath.h"
#include "checks.h"

int _dSafeNormalize3(dVector3 a)
{
    dAASSERT(a);

    // Divide by the largest magnitude first: the squares of the scaled elements lie in [0, 1]
    // (one of them exactly 1), so the sum neither overflows for huge vectors nor underflows to 0
    // for tiny ones. Ties go to the lower index.
    const dReal aa0 = dFabs(a[0]), aa1 = dFabs(a[1]), aa2 = dFabs(a[2]);
    dReal largest;
    if (aa1 > aa0) {
        largest = (aa2 > aa1) ? aa2 : aa1;
    } else if (aa2 > aa0) {
        largest = aa2;
    } else if (aa0 <= REAL(0.0)) {
        a[0] = REAL(1.0);
        a[1] = REAL(0.0);
        a[2] = REAL(0.0);
        return 0;
    } else {
        largest = aa0;
    }

    a[0] /= largest;
    a[1] /= largest;
    a[2] /= largest;
    const dReal l = dRecipSqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    a[0] *= l;
    a[1] *= l;
    a[2] *= l;
    return 1;
}

// Vectors of ordinary size are normalised from their sum of squares as it is; only when that sum
// has overflowed, underflowed or is too small to be exact are the elements divided by their
// largest magnitude first. So (1e20, 0, 0, 0) and (0, 0, 1e-25, 0) become unit vectors, and every
// other result keeps its bits.
int _dSafeNormalize4(dVector4 a)
{
    dAASSERT(a);
    dReal s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    if (!_dSumOfSquaresIsSafe(s) && _dDivideByLargestMagnitude(a, 4, 4)) {
        // An infinite element leaves NaNs here, and the vector counts as zero.
        s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    }
    if (s > REAL(0.0)) {
        const dReal l = dRecipSqrt(s);
        a[0] *= l;
        a[1] *= l;
        a[2] *= l;
        a[3] *= l;
        return 1;
    }
    a[0] = REAL(1.0);
    a[1] = REAL(0.0);
    a[2] = REAL(0.0);
    a[3] = REAL(0.0);
    return 0;
}

extern "C" int dSafeNormalize3(dVector3 a) { return _dSafeNormalize3(a); }
extern "C" int dSafeNormalize4(dVector4 a) { return _dSafeNormalize4(a); }
extern "C" void dNormalize3(dVector3 a) { _dNormalize3(a); }
extern "C" void dNormalize4(dVector4 a) { _dNormalize4(a); }

// Two unit vectors spanning the plane orthogonal to the unit normal n. p is built orthogonal to n
// from the two components of n that are not both small: with |nz| > 1/√2 that is (ny, nz), and p =
// (0, -nz, ny)/√(ny² + nz²); otherwise nx² + ny² ≥ 1/2 and p = (-ny, nx, 0)/√(nx² + ny²). Then
// q = n × p, which for a unit n works out to the short forms below (e.g. in the first branch
// qx = ny·pz - nz·py = (ny² + nz²)·k = a·k).
extern "C" void dPlaneSpace(const dVector3 n, dVector3 p, dVector3 q)
{
    dAASSERT(n && p && q);
    if ((double)dFabs(n[2]) > 0.7071067811865476) {
        const dReal a = n[1] * n[1] + n[2] * n[2];
        const dReal k = dRecipSqrt(a);
        p[0] = REAL(0.0);
        p[1] = -n[2] * k;
        p[2] = n[1] * k;
        q[0] = a * k;
        q[1] = -n[0] * p[2];
        q[2] = n[0] * p[1];
    } else {
        const dReal a = n[0] * n[0] + n[1] * n[1];
        const dReal k = dRecipSqrt(a);
        p[0] = -n[1] * k;
        p[1] = n[0] * k;
        p[2] = REAL(0.0);
        q[0] = -n[2] * p[1];
        q[1] = n[2] * p[0];
        q[2] = a * k;
    }
}

// Gram-Schmidt on the rows: r0 is normalised, r1 loses its component along r0 and is normalised,
// and r2 is rebuilt as r0 × r1 so the rows form a right-handed orthonormal frame. The exact tests
// skip the work for rows that are already unit or orthogonal, which keeps such rows bit for bit.
extern "C" void dOrthogonalizeR(dMatrix3 m)
{
    dReal *r0 = m + 0, *r1 = m + 4, *r2 = m + 8;

    if (dCalcVectorLengthSquare3(r0) != REAL(1.0)) {
        dSafeNormalize3(r0);
    }

    const dReal d = dCalcVectorDot3(r0, r1);
    if (d != REAL(0.0)) {
        r1[0] -= d * r0[0];
        r1[1] -= d * r0[1];
        r1[2] -= d * r0[2];
    }

    if (dCalcVectorLengthSquare3(r1) != REAL(1.0)) {
        dSafeNormalize3(r1);
    }

    dCalcVectorCross3(r2, r0, r1);

    m[3] = REAL(0.0);
    m[7] = REAL(0.0);
    m[11] = REAL(0.0);
}
