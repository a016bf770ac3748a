// Rotation matrices and unit quaternions: construction, conversion, products and the quaternion
// rate of an angular velocity.
//
// A quaternion q = (w, x, y, z) of unit length rotates v to the vector part of q·(0, v)·q̄. The
// matrix of that rotation is
//
//     | 1 - 2(y² + z²)   2(xy - wz)       2(wy + xz)     |
//     | 2(wz + xy)       1 - 2(x² + z²)   2(yz - wx)     |
//     | 2(xz - wy)       2(wx + yz)       1 - 2(x² + y²) |
//
// and dQfromR inverts it: the trace is 4w² - 1 and the antisymmetric parts R(2,1) - R(1,2) etc. are
// 4wx, 4wy, 4wz; when w is small (trace < 0) the largest diagonal element gives the largest of x,
// y, z the same way (R(0,0) - R(1,1) - R(2,2) + 1 = 4x²) and the symmetric parts the others.

#include <korv/korvmath.h>
#include "korvmath.h"
#include "checks.h"

#define _R(i, j) R[(i) * 4 + (j)]

extern "C" void dRSetIdentity(dMatrix3 R)
{
    dAASSERT(R);
    _R(0, 0) = REAL(1.0);
    _R(0, 1) = REAL(0.0);
    _R(0, 2) = REAL(0.0);
    _R(0, 3) = REAL(0.0);
    _R(1, 0) = REAL(0.0);
    _R(1, 1) = REAL(1.0);
    _R(1, 2) = REAL(0.0);
    _R(1, 3) = REAL(0.0);
    _R(2, 0) = REAL(0.0);
    _R(2, 1) = REAL(0.0);
    _R(2, 2) = REAL(1.0);
    _R(2, 3) = REAL(0.0);
}

extern "C" void dRFromAxisAndAngle(dMatrix3 R, dReal ax, dReal ay, dReal az, dReal angle)
{
    dAASSERT(R);
    dQuaternion q;
    dQFromAxisAndAngle(q, ax, ay, az, angle);
    dRfromQ(R, q);
}

// R is the transpose of Rz(psi)·Ry(theta)·Rx(phi), the rotations about the fixed axes x, y, z in
// that order: its rows are the images of the unit axes.
extern "C" void dRFromEulerAngles(dMatrix3 R, dReal phi, dReal theta, dReal psi)
{
    dAASSERT(R);
    const dReal sphi = dSin(phi), cphi = dCos(phi);
    const dReal stheta = dSin(theta), ctheta = dCos(theta);
    const dReal spsi = dSin(psi), cpsi = dCos(psi);

    _R(0, 0) = cpsi * ctheta;
    _R(0, 1) = spsi * ctheta;
    _R(0, 2) = -stheta;
    _R(0, 3) = REAL(0.0);
    _R(1, 0) = cpsi * stheta * sphi - spsi * cphi;
    _R(1, 1) = cpsi * cphi + spsi * stheta * sphi;
    _R(1, 2) = ctheta * sphi;
    _R(1, 3) = REAL(0.0);
    _R(2, 0) = spsi * sphi + cpsi * stheta * cphi;
    _R(2, 1) = spsi * stheta * cphi - cpsi * sphi;
    _R(2, 2) = ctheta * cphi;
    _R(2, 3) = REAL(0.0);
}

namespace {

// Divides (x, y, z) by its largest magnitude when its squared length would overflow or underflow,
// for callers to which only the direction matters.
void RescaleDirection(dReal &x, dReal &y, dReal &z)
{
    if (_dSumOfSquaresIsSafe(x * x + y * y + z * z)) {
        return;
    }
    dVector3 v = {x, y, z, REAL(0.0)};
    if (_dDivideByLargestMagnitude(v, 3, 3)) {
        x = v[0];
        y = v[1];
        z = v[2];
    }
}

} // namespace

extern "C" void dRFrom2Axes(dMatrix3 R, dReal ax, dReal ay, dReal az, dReal bx, dReal by, dReal bz)
{
    dAASSERT(R);
    RescaleDirection(ax, ay, az);
    RescaleDirection(bx, by, bz);

    dReal l = dSqrt(ax * ax + ay * ay + az * az);
    if (l <= REAL(0.0)) {
        dDEBUGMSG("zero length vector");
        return;
    }
    l = dRecip(l);
    ax *= l;
    ay *= l;
    az *= l;

    // Gram-Schmidt: keep only the part of b orthogonal to the unit a.
    const dReal k = ax * bx + ay * by + az * bz;
    bx -= k * ax;
    by -= k * ay;
    bz -= k * az;
    l = dSqrt(bx * bx + by * by + bz * bz);
    if (l <= REAL(0.0)) {
        dDEBUGMSG("zero length vector");
        return;
    }
    l = dRecip(l);
    bx *= l;
    by *= l;
    bz *= l;

    _R(0, 0) = ax;
    _R(1, 0) = ay;
    _R(2, 0) = az;
    _R(0, 1) = bx;
    _R(1, 1) = by;
    _R(2, 1) = bz;
    _R(0, 2) = ay * bz - az * by;
    _R(1, 2) = az * bx - ax * bz;
    _R(2, 2) = ax * by - ay * bx;
    _R(0, 3) = REAL(0.0);
    _R(1, 3) = REAL(0.0);
    _R(2, 3) = REAL(0.0);
}

extern "C" void dRFromZAxis(dMatrix3 R, dReal ax, dReal ay, dReal az)
{
    dVector3 n, p, q;
    n[0] = ax;
    n[1] = ay;
    n[2] = az;
    _dNormalize3(n);
    dPlaneSpace(n, p, q);
    _R(0, 0) = p[0];
    _R(1, 0) = p[1];
    _R(2, 0) = p[2];
    _R(0, 1) = q[0];
    _R(1, 1) = q[1];
    _R(2, 1) = q[2];
    _R(0, 2) = n[0];
    _R(1, 2) = n[1];
    _R(2, 2) = n[2];
    _R(0, 3) = REAL(0.0);
    _R(1, 3) = REAL(0.0);
    _R(2, 3) = REAL(0.0);
}

extern "C" void dQSetIdentity(dQuaternion q)
{
    dAASSERT(q);
    q[0] = REAL(1.0);
    q[1] = REAL(0.0);
    q[2] = REAL(0.0);
    q[3] = REAL(0.0);
}

// q = (cos(angle/2), sin(angle/2)·axis/|axis|).
extern "C" void dQFromAxisAndAngle(dQuaternion q, dReal ax, dReal ay, dReal az, dReal angle)
{
    dAASSERT(q);
    RescaleDirection(ax, ay, az);
    const dReal l = ax * ax + ay * ay + az * az;
    if (l > REAL(0.0)) {
        angle *= REAL(0.5);
        q[0] = dCos(angle);
        const dReal s = dRecipSqrt(l) * dSin(angle);
        q[1] = ax * s;
        q[2] = ay * s;
        q[3] = az * s;
    } else {
        q[0] = REAL(1.0);
        q[1] = REAL(0.0);
        q[2] = REAL(0.0);
        q[3] = REAL(0.0);
    }
}

// The four products are the Hamilton product b·c, (b0c0 - b⃗·c⃗, b0c⃗ + c0b⃗ + b⃗ × c⃗), with b, c or
// both conjugated. Each is formed in temporaries before qa is written, so qa may be qb or qc.

extern "C" void dQMultiply0(dQuaternion qa, const dQuaternion qb, const dQuaternion qc)
{
    dAASSERT(qa && qb && qc);
    const dReal a0 = qb[0] * qc[0] - qb[1] * qc[1] - qb[2] * qc[2] - qb[3] * qc[3];
    const dReal a1 = qb[0] * qc[1] + qb[1] * qc[0] + qb[2] * qc[3] - qb[3] * qc[2];
    const dReal a2 = qb[0] * qc[2] + qb[2] * qc[0] + qb[3] * qc[1] - qb[1] * qc[3];
    const dReal a3 = qb[0] * qc[3] + qb[3] * qc[0] + qb[1] * qc[2] - qb[2] * qc[1];
    qa[0] = a0;
    qa[1] = a1;
    qa[2] = a2;
    qa[3] = a3;
}

extern "C" void dQMultiply1(dQuaternion qa, const dQuaternion qb, const dQuaternion qc)
{
    dAASSERT(qa && qb && qc);
    const dReal a0 = qb[0] * qc[0] + qb[1] * qc[1] + qb[2] * qc[2] + qb[3] * qc[3];
    const dReal a1 = qb[0] * qc[1] - qb[1] * qc[0] - qb[2] * qc[3] + qb[3] * qc[2];
    const dReal a2 = qb[0] * qc[2] - qb[2] * qc[0] - qb[3] * qc[1] + qb[1] * qc[3];
    const dReal a3 = qb[0] * qc[3] - qb[3] * qc[0] - qb[1] * qc[2] + qb[2] * qc[1];
    qa[0] = a0;
    qa[1] = a1;
    qa[2] = a2;
    qa[3] = a3;
}

extern "C" void dQMultiply2(dQuaternion qa, const dQuaternion qb, const dQuaternion qc)
{
    dAASSERT(qa && qb && qc);
    const dReal a0 = qb[0] * qc[0] + qb[1] * qc[1] + qb[2] * qc[2] + qb[3] * qc[3];
    const dReal a1 = qb[1] * qc[0] - qb[0] * qc[1] - qb[2] * qc[3] + qb[3] * qc[2];
    const dReal a2 = qb[2] * qc[0] - qb[0] * qc[2] - qb[3] * qc[1] + qb[1] * qc[3];
    const dReal a3 = qb[3] * qc[0] - qb[0] * qc[3] - qb[1] * qc[2] + qb[2] * qc[1];
    qa[0] = a0;
    qa[1] = a1;
    qa[2] = a2;
    qa[3] = a3;
}

extern "C" void dQMultiply3(dQuaternion qa, const dQuaternion qb, const dQuaternion qc)
{
    dAASSERT(qa && qb && qc);
    const dReal a0 = qb[0] * qc[0] - qb[1] * qc[1] - qb[2] * qc[2] - qb[3] * qc[3];
    const dReal a1 = -qb[0] * qc[1] - qb[1] * qc[0] + qb[2] * qc[3] - qb[3] * qc[2];
    const dReal a2 = -qb[0] * qc[2] - qb[2] * qc[0] + qb[3] * qc[1] - qb[1] * qc[3];
    const dReal a3 = -qb[0] * qc[3] - qb[3] * qc[0] + qb[1] * qc[2] - qb[2] * qc[1];
    qa[0] = a0;
    qa[1] = a1;
    qa[2] = a2;
    qa[3] = a3;
}

extern "C" void dRfromQ(dMatrix3 R, const dQuaternion q)
{
    dAASSERT(q && R);
    const dReal qq1 = 2 * q[1] * q[1];
    const dReal qq2 = 2 * q[2] * q[2];
    const dReal qq3 = 2 * q[3] * q[3];
    _R(0, 0) = 1 - qq2 - qq3;
    _R(0, 1) = 2 * (q[1] * q[2] - q[0] * q[3]);
    _R(0, 2) = 2 * (q[0] * q[2] + q[1] * q[3]);
    _R(0, 3) = REAL(0.0);
    _R(1, 0) = 2 * (q[0] * q[3] + q[1] * q[2]);
    _R(1, 1) = 1 - qq1 - qq3;
    _R(1, 2) = 2 * (q[2] * q[3] - q[0] * q[1]);
    _R(1, 3) = REAL(0.0);
    _R(2, 0) = 2 * (q[1] * q[3] - q[0] * q[2]);
    _R(2, 1) = 2 * (q[0] * q[1] + q[2] * q[3]);
    _R(2, 2) = 1 - qq1 - qq2;
    _R(2, 3) = REAL(0.0);
}

extern "C" void dQfromR(dQuaternion q, const dMatrix3 R)
{
    dAASSERT(q && R);
    const dReal tr = _R(1, 1) + _R(0, 0) + _R(2, 2);
    if (tr >= 0) {
        const dReal s = dSqrt(tr + 1);
        q[0] = REAL(0.5) * s;
        const dReal k = REAL(0.5) * dRecip(s);
        q[1] = (_R(2, 1) - _R(1, 2)) * k;
        q[2] = (_R(0, 2) - _R(2, 0)) * k;
        q[3] = (_R(1, 0) - _R(0, 1)) * k;
        return;
    }

    // w is small: take the largest of x, y, z from the largest diagonal element, so that s stays
    // well away from 0. Ties go to x before y before z.
    if (_R(1, 1) <= _R(0, 0) && _R(2, 2) <= _R(0, 0)) {
        const dReal s = dSqrt(_R(0, 0) - (_R(2, 2) + _R(1, 1)) + 1);
        q[1] = REAL(0.5) * s;
        const dReal k = REAL(0.5) * dRecip(s);
        q[2] = (_R(1, 0) + _R(0, 1)) * k;
        q[3] = (_R(0, 2) + _R(2, 0)) * k;
        q[0] = (_R(2, 1) - _R(1, 2)) * k;
    } else if (_R(1, 1) > _R(0, 0) && _R(2, 2) <= _R(1, 1)) {
        const dReal s = dSqrt(_R(1, 1) - (_R(0, 0) + _R(2, 2)) + 1);
        q[2] = REAL(0.5) * s;
        const dReal k = REAL(0.5) * dRecip(s);
        q[3] = (_R(2, 1) + _R(1, 2)) * k;
        q[1] = (_R(1, 0) + _R(0, 1)) * k;
        q[0] = (_R(0, 2) - _R(2, 0)) * k;
    } else {
        const dReal s = dSqrt(_R(2, 2) - (_R(1, 1) + _R(0, 0)) + 1);
        q[3] = REAL(0.5) * s;
        const dReal k = REAL(0.5) * dRecip(s);
        q[1] = (_R(0, 2) + _R(2, 0)) * k;
        q[2] = (_R(2, 1) + _R(1, 2)) * k;
        q[0] = (_R(1, 0) - _R(0, 1)) * k;
    }
}

// dq/dt = ½·(0, w)·q for a body turning with angular velocity w (world frame).
extern "C" void dDQfromW(dReal dq[4], const dVector3 w, const dQuaternion q)
{
    dAASSERT(w && q && dq);
    const dReal dq0 = REAL(0.5) * (-w[0] * q[1] - w[1] * q[2] - w[2] * q[3]);
    const dReal dq1 = REAL(0.5) * (w[0] * q[0] + w[1] * q[3] - w[2] * q[2]);
    const dReal dq2 = REAL(0.5) * (-w[0] * q[3] + w[1] * q[0] + w[2] * q[1]);
    const dReal dq3 = REAL(0.5) * (w[0] * q[2] - w[1] * q[1] + w[2] * q[0]);
    dq[0] = dq0;
    dq[1] = dq1;
    dq[2] = dq2;
    dq[3] = dq3;
}
