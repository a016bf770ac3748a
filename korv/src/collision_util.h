// Helpers of the colliders: contact addressing, geometry shared by the primitive colliders, and
// vector helpers in the operands-first style (the result comes last and vectors and matrices are
// passed by reference). The arithmetic of the helpers is that of the result-first helpers of
// <korv/korvmath.h>, evaluated in the same order.
#ifndef KORV_SRC_COLLISION_UTIL_H
#define KORV_SRC_COLLISION_UTIL_H

#include <stddef.h>
#include <korv/common.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"

// The opening checks of a collider called as (o1, o2, flags, contact, skip): records at least a
// record apart, the two geoms of the classes of its table entry, room for one contact. A macro,
// so that a failed check names the collider and its own source line, and prints the expression
// with the classes written out ("o1->type == dSphereClass").
#define dCHECK_COLLIDER_ARGUMENTS(class1, class2)                                                   \
    dIASSERT(skip >= (int)sizeof(dContactGeom));                                                  \
    dIASSERT(o1->type == class1);                                                                 \
    dIASSERT(o2->type == class2);                                                                 \
    dIASSERT((flags & NUMC_MASK) >= 1)

// Contact number Index of a caller's array whose records lie Stride bytes apart, for colliders that
// write several contacts; the index must lie inside the caller's budget.
inline dContactGeom *SAFECONTACT(int Flags, dContactGeom *Contacts, int Index, int Stride)
{
    dIASSERT(Index >= 0 && Index < (Flags & NUMC_MASK));
    return (dContactGeom *)((char *)Contacts + (ptrdiff_t)Index * Stride);
}

// The same record without the budget check, for code that has checked the index against the
// budget itself or serves a budget of 0 as 1 (dBoxBox), and for dCollide's pass over what a
// reversed collider wrote.
inline dContactGeom *contactAt(dContactGeom *contact, int index, int skip)
{
    return (dContactGeom *)((char *)contact + (ptrdiff_t)index * skip);
}

// Names the two geoms of a contact and the sub-parts (triangles) of each that it touches, −1 for
// a geom without sub-parts.
inline void dSetContactGeoms(dContactGeom *c, dxGeom *g1, dxGeom *g2, int side1 = -1, int side2 = -1)
{
    c->g1 = g1;
    c->g2 = g2;
    c->side1 = side1;
    c->side2 = side2;
}

// c = a + b
inline void dVector3Add(const dVector3 &a, const dVector3 &b, dVector3 &c) { dAddVectors3(c, a, b); }

// c = a - b
inline void dVector3Subtract(const dVector3 &a, const dVector3 &b, dVector3 &c) { dSubtractVectors3(c, a, b); }

inline void dVector3Copy(const dVector3 &a, dVector3 &c) { dCopyVector3(c, a); }

// c = a × b
inline void dVector3Cross(const dVector3 &a, const dVector3 &b, dVector3 &c) { dCalcVectorCross3(c, a, b); }

inline dReal dVector3Dot(const dVector3 &a, const dVector3 &b) { return dCalcVectorDot3(a, b); }
inline dReal dVector3Length(const dVector3 &a) { return dCalcVectorLength3(a); }
inline dReal dVector3LengthSquare(const dVector3 &a) { return dCalcVectorLengthSquare3(a); }

// a = -a
inline void dVector3Inv(dVector3 &a) { dNegateVector3(a); }

// a = a·s
inline void dVector3Scale(dVector3 &a, dReal s) { dScaleVector3(a, s); }

// v = column col of m
inline void dMat3GetCol(const dMatrix3 &m, int col, dVector3 &v) { dGetMatrixColumn3(v, m, (unsigned)col); }

// r = v × (column col of m)
inline void dVector3CrossMat3Col(const dMatrix3 &m, int col, const dVector3 &v, dVector3 &r)
{
    _dCalcVectorCross3(r, v, m + col, 1, 1, 4);
}

// r = m·v
inline void dMultiplyMat3Vec3(const dMatrix3 &m, const dVector3 &v, dVector3 &r) { dMultiply0_331(r, m, v); }

// The plane n·x = d as (n0, n1, n2, d).
inline void dConstructPlane(const dVector3 &normal, const dReal &distance, dVector4 &plane)
{
    plane[0] = normal[0];
    plane[1] = normal[1];
    plane[2] = normal[2];
    plane[3] = distance;
}

// n·p + d: the signed distance from the plane when its normal has unit length.
inline dReal dPointPlaneDistance(const dVector3 &point, const dVector4 &plane)
{
    return point[0] * plane[0] + point[1] * plane[1] + point[2] * plane[2] + plane[3];
}

// Three elements per row; the fourth column of dest is left as it is.
inline void dMatrix3Copy(const dReal *source, dMatrix3 &dest) { dCopyMatrix4x3(dest, source); }

inline dReal dMatrix3Det(const dMatrix3 &m) { return dCalcMatrix3Det(m); }

// dst = ma⁻¹. A determinant below 0.0005 in magnitude gives the identity instead (with the fourth
// column zeroed), so callers get a usable frame from a degenerate one; above that threshold tiny
// pivots are not caught. Otherwise the fourth column of dst is not written; dst may be ma.
inline void dMatrix3Inv(const dMatrix3 &ma, dMatrix3 &dst)
{
    const dReal det = dMatrix3Det(ma);
    if (dFabs(det) < REAL(0.0005)) {
        dRSetIdentity(dst);
        return;
    }
    dScaledAdjugate3(dst, ma, dRecip(det));
}

// dest = vector part of q·(0, source)·q̄: source rotated by q when q has unit length. The product
// t = q·(0, s) is formed first, then t·q̄ (whose scalar part is 0 for a unit q and is not needed).
inline void dQuatTransform(const dQuaternion &quat, const dVector3 &source, dVector3 &dest)
{
    const dReal q0 = quat[0], q1 = quat[1], q2 = quat[2], q3 = quat[3];
    const dReal s0 = source[0], s1 = source[1], s2 = source[2];

    // t = q·(0, s)
    const dReal t0 = -q1 * s0 - q2 * s1 - q3 * s2;
    const dReal t1 = q0 * s0 + q2 * s2 - q3 * s1;
    const dReal t2 = q0 * s1 + q3 * s0 - q1 * s2;
    const dReal t3 = q0 * s2 + q1 * s1 - q2 * s0;

    // vector part of t·q̄ with q̄ = (q0, -q1, -q2, -q3)
    dest[0] = t1 * q0 - t0 * q1 - t2 * q3 + t3 * q2;
    dest[1] = t2 * q0 - t0 * q2 - t3 * q1 + t1 * q3;
    dest[2] = t3 * q0 - t0 * q3 - t1 * q2 + t2 * q1;
}

// dest = q⁻¹ = q̄ / |q|²; the zero quaternion gives the identity.
inline void dQuatInv(const dQuaternion &source, dQuaternion &dest)
{
    const dReal norm = source[0] * source[0] + source[1] * source[1] + source[2] * source[2] +
                       source[3] * source[3];
    if (norm > REAL(0.0)) {
        const dReal s0 = source[0], s1 = source[1], s2 = source[2], s3 = source[3];
        dest[0] = s0 / norm;
        dest[1] = -s1 / norm;
        dest[2] = -s2 / norm;
        dest[3] = -s3 / norm;
    } else {
        dest[0] = REAL(1.0);
        dest[1] = REAL(0.0);
        dest[2] = REAL(0.0);
        dest[3] = REAL(0.0);
    }
}

// ---- Shared collision geometry (collision_util.cpp) ----

struct dContactGeom;

// The contact of two spheres: 1 and pos, normal (from sphere 2 towards sphere 1) and depth in c,
// or 0 when they are apart. Touching spheres collide; coincident centres give the normal (1, 0, 0).
int dCollideSpheres(dVector3 p1, dReal r1, dVector3 p2, dReal r2, dContactGeom *c);

// The parameters of the closest points pa + alpha·ua and pb + beta·ub of two lines with unit
// directions; nearly parallel lines give 0 and 0.
void dLineClosestApproach(const dVector3 pa, const dVector3 ua, const dVector3 pb, const dVector3 ub,
                          dReal *alpha, dReal *beta);

// The closest points lret on the segment p1-p2 and bret in the solid box (centre c, rotation R,
// full sides); a segment through the box gives its entry point twice.
void dClosestLineBoxPoints(const dVector3 p1, const dVector3 p2, const dVector3 c, const dMatrix3 R,
                           const dVector3 side, dVector3 lret, dVector3 bret);

// The fifteen candidate separating axes of two oriented boxes (centres p1, p2; rotations R1, R2;
// full sides side1, side2), numbered 1 to 15: the three face normals of box 1 (columns of R1),
// those of box 2 (columns of R2), then the nine cross products u_i × w_j of their edges. With
// p = p2 - p1, pp = R1ᵀp, half sides A and B, Rij = u_i·w_j and Qij = |Rij|, each axis has
// expr1, the projection of the centre offset, and expr2, the sum of the projected half extents on
// the same scale (an edge axis is not normalised: both sides carry its length); the boxes are apart
// on the axis when |expr1| > expr2. The visitor's face(code, expr1, expr2, column) gets the axis as
// a column of R1 or R2 (stride 4), its edge(code, expr1, expr2, n1, n2, n3) the axis direction in
// box 1's frame. Axes are visited in the order of their codes until a visit returns false; the
// walk then returns false.
template <class Visitor>
inline bool dVisitBoxAxes(const dVector3 p1, const dMatrix3 R1, const dVector3 side1, const dVector3 p2,
                          const dMatrix3 R2, const dVector3 side2, Visitor &visit)
{
    dVector3 p, pp;
    dSubtractVectors3(p, p2, p1);
    dMultiply1_331(pp, R1, p); // the offset in box 1's frame

    const dReal A1 = side1[0] * REAL(0.5), A2 = side1[1] * REAL(0.5), A3 = side1[2] * REAL(0.5);
    const dReal B1 = side2[0] * REAL(0.5), B2 = side2[1] * REAL(0.5), B3 = side2[2] * REAL(0.5);

    // Rij = ui·wj, the axes of box 2 in box 1's frame
    const dReal R11 = dCalcVectorDot3_44(R1 + 0, R2 + 0), R12 = dCalcVectorDot3_44(R1 + 0, R2 + 1),
                R13 = dCalcVectorDot3_44(R1 + 0, R2 + 2), R21 = dCalcVectorDot3_44(R1 + 1, R2 + 0),
                R22 = dCalcVectorDot3_44(R1 + 1, R2 + 1), R23 = dCalcVectorDot3_44(R1 + 1, R2 + 2),
                R31 = dCalcVectorDot3_44(R1 + 2, R2 + 0), R32 = dCalcVectorDot3_44(R1 + 2, R2 + 1),
                R33 = dCalcVectorDot3_44(R1 + 2, R2 + 2);
    const dReal Q11 = dFabs(R11), Q12 = dFabs(R12), Q13 = dFabs(R13), Q21 = dFabs(R21), Q22 = dFabs(R22),
                Q23 = dFabs(R23), Q31 = dFabs(R31), Q32 = dFabs(R32), Q33 = dFabs(R33);

    // the faces of box 1, then of box 2
    if (!visit.face(1, pp[0], A1 + B1 * Q11 + B2 * Q12 + B3 * Q13, R1 + 0)) return false;
    if (!visit.face(2, pp[1], A2 + B1 * Q21 + B2 * Q22 + B3 * Q23, R1 + 1)) return false;
    if (!visit.face(3, pp[2], A3 + B1 * Q31 + B2 * Q32 + B3 * Q33, R1 + 2)) return false;
    if (!visit.face(4, dCalcVectorDot3_41(R2 + 0, p), A1 * Q11 + A2 * Q21 + A3 * Q31 + B1, R2 + 0)) return false;
    if (!visit.face(5, dCalcVectorDot3_41(R2 + 1, p), A1 * Q12 + A2 * Q22 + A3 * Q32 + B2, R2 + 1)) return false;
    if (!visit.face(6, dCalcVectorDot3_41(R2 + 2, p), A1 * Q13 + A2 * Q23 + A3 * Q33 + B3, R2 + 2)) return false;

    // the edge pairs
    if (!visit.edge(7, pp[2] * R21 - pp[1] * R31, A2 * Q31 + A3 * Q21 + B2 * Q13 + B3 * Q12, 0, -R31, R21)) return false;
    if (!visit.edge(8, pp[2] * R22 - pp[1] * R32, A2 * Q32 + A3 * Q22 + B1 * Q13 + B3 * Q11, 0, -R32, R22)) return false;
    if (!visit.edge(9, pp[2] * R23 - pp[1] * R33, A2 * Q33 + A3 * Q23 + B1 * Q12 + B2 * Q11, 0, -R33, R23)) return false;
    if (!visit.edge(10, pp[0] * R31 - pp[2] * R11, A1 * Q31 + A3 * Q11 + B2 * Q23 + B3 * Q22, R31, 0, -R11)) return false;
    if (!visit.edge(11, pp[0] * R32 - pp[2] * R12, A1 * Q32 + A3 * Q12 + B1 * Q23 + B3 * Q21, R32, 0, -R12)) return false;
    if (!visit.edge(12, pp[0] * R33 - pp[2] * R13, A1 * Q33 + A3 * Q13 + B1 * Q22 + B2 * Q21, R33, 0, -R13)) return false;
    if (!visit.edge(13, pp[1] * R11 - pp[0] * R21, A1 * Q21 + A2 * Q11 + B2 * Q33 + B3 * Q32, -R21, R11, 0)) return false;
    if (!visit.edge(14, pp[1] * R12 - pp[0] * R22, A1 * Q22 + A2 * Q12 + B1 * Q33 + B3 * Q31, -R22, R12, 0)) return false;
    if (!visit.edge(15, pp[1] * R13 - pp[0] * R23, A1 * Q23 + A2 * Q13 + B1 * Q32 + B2 * Q31, -R23, R13, 0)) return false;
    return true;
}

// Clipping against the plane (a, b, c, d), keeping the side where a·x + b·y + c·z + d >= 0.
// The edge is clipped in place; false when it lies wholly behind the plane.
bool dClipEdgeToPlane(dVector3 &vEpnt0, dVector3 &vEpnt1, const dVector4 &plPlane);
// The polygon avArrayIn (closed implicitly) clipped into avArrayOut, which needs room for
// 2·ctIn points (ctIn + 1 for a convex polygon).
void dClipPolyToPlane(const dVector3 avArrayIn[], int ctIn, dVector3 avArrayOut[], int &ctOut,
                      const dVector4 &plPlane);
// As dClipPolyToPlane, keeping only points within fRadius of the origin of their frame.
void dClipPolyToCircle(const dVector3 avArrayIn[], int ctIn, dVector3 avArrayOut[], int &ctOut,
                       const dVector4 &plPlane, dReal fRadius);

#endif
