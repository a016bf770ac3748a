// Cylinder-versus-mesh collider: the tree's triangles near the cylinder's box, a separating-axis
// test of the cylinder against each (triangle normal, axis × edges, vertices to the axis line, the
// axis, and cap circle to edge), then contacts either along the cylinder's side line clipped to
// the triangle's prism, or from the triangle clipped to the octagon around the cap that faces it;
// near contacts merge as for capsules. The first geom is the cylinder.
//
// Triangles are one-sided: a cylinder whose centre lies behind a triangle's plane gets no contact
// from it.

#include <float.h>
#include <math.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

namespace {

const int nCYLINDER_AXIS = 2;
const int nCYLINDER_CIRCLE_SEGMENTS = 8;
const int nMAX_CYLINDER_TRIANGLE_CLIP_POINTS = 12;
// A clip of n points can give up to 2·n (the room dClipPolyToPlane asks for); the count is then
// held to the 12 a convex polygon can reach, so the buffers are never overrun.
const int kClipBufferRoom = 2 * nMAX_CYLINDER_TRIANGLE_CLIP_POINTS;
const dReal fSideOrCapThreshold = REAL(0.9);
const dReal fEpsilon = REAL(1e-5);

// r = ((P − Q) × U) × U.
void _CalculateAxis(const dVector3 P, const dVector3 Q, const dVector3 U, dVector3 r)
{
    dVector3 diff, t;
    dSubtractVectors3(diff, P, Q);
    dCalcVectorCross3(t, diff, U);
    dCalcVectorCross3(r, t, U);
}

struct sCylinderTrimeshColliderData {
    explicit sCylinderTrimeshColliderData(int flags)
        : m_iFlags(flags), m_nContacts(0), m_iTriangle(-1), m_gLocalContacts(NULL)
    {
    }

    void _InitCylinderTrimeshData(dxGeom *Cylinder, dxTriMesh *Trimesh);
    // Triangles' feature flags do not limit the cylinder's axes.
    void TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], uint8 /*useFlags*/);
    int LocalContactCount() const { return m_nContacts; }
    static const bool kMeshIsFirstGeom = false;
    void TestOneTriangleVsCylinder(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, bool bDoubleSided);
    bool _cldTestSeparatingAxes(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2);
    bool _cldTestAxis(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, dVector3 &vAxis, int iAxis,
                      bool bNoFlip);
    bool _cldTestCircleToEdgeAxis(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2,
                                  const dVector3 &vCenterPoint, const dVector3 &vCylinderAxis1, const dVector3 &vVx0,
                                  const dVector3 &vVx1, int iAxis);
    void _cldClipCylinderEdgeToTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2);
    void _cldClipCylinderToTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2);
    void clipCapOctagonToLargeTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &K, dReal inward);
    dReal shapeSize() const { return m_fCylinderSize + 2 * m_fCylinderRadius; }
    void appendContact(const dVector3 pos, dReal depth);
    void capCentres(dVector3 top, dVector3 bottom) const;

    dMatrix3 m_mCylinderRot;
    dQuaternion m_qCylinderRot;
    dQuaternion m_qInvCylinderRot;
    dVector3 m_vCylinderPos;
    dVector3 m_vCylinderAxis;
    dReal m_fCylinderRadius;
    dReal m_fCylinderSize;
    dReal m_avCylinderNormals[nCYLINDER_CIRCLE_SEGMENTS][4];
    dMatrix3 m_mTrimeshRot;
    dVector3 m_vTrimeshPos;
    dReal m_fBestDepth;
    dReal m_fBestrt;
    int m_iBestAxis;
    dVector3 m_vContactNormal;
    dVector3 m_vNormal;
    dVector3 m_vE0, m_vE1, m_vE2;
    int m_iFlags;
    int m_nContacts;
    int m_iTriangle; // the triangle under test
    sLocalContactData *m_gLocalContacts;
};

// The octagon's sides touch the cap circle at θ_i = π/8 + i·π/4; side i's plane faces inward,
// normal (−cos θ_i, −sin θ_i, 0) at distance r.
void sCylinderTrimeshColliderData::_InitCylinderTrimeshData(dxGeom *Cylinder, dxTriMesh *Trimesh)
{
    dCopyMatrix4x3(m_mCylinderRot, dGeomGetRotation(Cylinder));
    dGeomGetQuaternion(Cylinder, m_qCylinderRot);
    dCopyVector3(m_vCylinderPos, dGeomGetPosition(Cylinder));
    dGetMatrixColumn3(m_vCylinderAxis, m_mCylinderRot, nCYLINDER_AXIS);
    dGeomCylinderGetParams(Cylinder, &m_fCylinderRadius, &m_fCylinderSize);
    dCopyMatrix4x3(m_mTrimeshRot, dGeomGetRotation(Trimesh));
    dCopyVector3(m_vTrimeshPos, dGeomGetPosition(Trimesh));
    const float fAngleIncrement = 0.7853982f;
    float fAngle = 0.3926991f;
    for (int i = 0; i < nCYLINDER_CIRCLE_SEGMENTS; i++) {
        m_avCylinderNormals[i][0] = -cosf(fAngle);
        m_avCylinderNormals[i][1] = -sinf(fAngle);
        m_avCylinderNormals[i][2] = 0;
        m_avCylinderNormals[i][3] = 0;
        fAngle += fAngleIncrement;
    }
}

void sCylinderTrimeshColliderData::capCentres(dVector3 top, dVector3 bottom) const
{
    const dReal h = m_fCylinderSize * REAL(0.5);
    for (int k = 0; k < 3; k++) {
        top[k] = m_vCylinderPos[k] + m_vCylinderAxis[k] * h;
        bottom[k] = m_vCylinderPos[k] - m_vCylinderAxis[k] * h;
    }
}

// On unit axis L with t = A·L the cylinder reaches |H/2·t| + r·sqrt(1 − t²) from its centre; the
// triangle spans fCenter ± fTriangleRadius. The smallest overlap names the contact axis.
bool sCylinderTrimeshColliderData::_cldTestAxis(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2,
                                                dVector3 &vAxis, int iAxis, bool bNoFlip)
{
    const dReal fL = dCalcVectorLength3(vAxis);
    if (!(fL >= fEpsilon)) return true;
    for (int k = 0; k < 3; k++) vAxis[k] /= fL;

    const dReal t = dCalcVectorDot3(m_vCylinderAxis, vAxis);
    dReal frc;
    if (dFabs(t) > 1) frc = dFabs(m_fCylinderSize * REAL(0.5));
    else frc = dFabs(m_fCylinderSize * REAL(0.5) * t) + dSqrt(1 - t * t) * m_fCylinderRadius;

    const dReal *V[3] = {v0, v1, v2};
    dReal fMin = dInfinity, fMax = -dInfinity;
    for (int i = 0; i < 3; i++) {
        dVector3 rel;
        dSubtractVectors3(rel, V[i], m_vCylinderPos);
        const dReal p = dCalcVectorDot3(rel, vAxis);
        if (p < fMin) fMin = p;
        if (p > fMax) fMax = p;
    }
    const dReal fCenter = (fMin + fMax) * REAL(0.5);
    const dReal fTriangleRadius = (fMax - fMin) * REAL(0.5);
    if (dFabs(fCenter) > frc + fTriangleRadius) return false;

    const dReal fDepth = frc + fTriangleRadius - dFabs(fCenter);
    if (fDepth < m_fBestDepth) {
        m_fBestDepth = fDepth;
        m_fBestrt = frc;
        dCopyVector3(m_vContactNormal, vAxis);
        m_iBestAxis = iAxis;
        if (fCenter < 0 && !bNoFlip) dNegateVector3(m_vContactNormal);
    }
    return true;
}

// The edge's line meets the cap's plane at P; the axis through P perpendicular to the edge and
// lying in the plane of the edge and the direction from P towards the circle centre.
bool sCylinderTrimeshColliderData::_cldTestCircleToEdgeAxis(const dVector3 &v0, const dVector3 &v1,
                                                            const dVector3 &v2, const dVector3 &vCenterPoint,
                                                            const dVector3 &vCylinderAxis1, const dVector3 &vVx0,
                                                            const dVector3 &vVx1, int iAxis)
{
    dVector3 vKDir;
    dSubtractVectors3(vKDir, vVx1, vVx0);
    dNormalize3(vKDir);
    const dReal fdot1 = dCalcVectorDot3(vKDir, vCylinderAxis1);
    if (!(dFabs(fdot1) >= fEpsilon)) return true;
    dVector3 vTemp;
    dSubtractVectors3(vTemp, vCenterPoint, vVx0);
    const dReal fdot2 = dCalcVectorDot3(vTemp, vCylinderAxis1);
    dVector3 vTemp1;
    for (int k = 0; k < 3; k++) vTemp1[k] = vVx0[k] + vKDir[k] * (fdot2 / fdot1);
    dVector3 vTemp2, vAxis;
    dSubtractVectors3(vTemp, vCenterPoint, vTemp1);
    dCalcVectorCross3(vTemp2, vTemp, vCylinderAxis1);
    dCalcVectorCross3(vAxis, vTemp2, vKDir);
    return _cldTestAxis(v0, v1, v2, vAxis, iAxis, false);
}

bool sCylinderTrimeshColliderData::_cldTestSeparatingAxes(const dVector3 &v0, const dVector3 &v1,
                                                          const dVector3 &v2)
{
    dSubtractVectors3(m_vE0, v1, v0);
    dSubtractVectors3(m_vE2, v0, v2);
    m_iBestAxis = 0;
    dVector3 vAxis;
    dCopyNegatedVector3(vAxis, m_vNormal);
    if (!_cldTestAxis(v0, v1, v2, vAxis, 1, true)) return false;

    const dReal *E[3] = {m_vE0, m_vE1, m_vE2};
    for (int i = 0; i < 3; i++) {
        dCalcVectorCross3(vAxis, m_vCylinderAxis, E[i]);
        if (!_cldTestAxis(v0, v1, v2, vAxis, 2 + i, false)) return false;
    }
    dVector3 vTop, vBottom;
    capCentres(vTop, vBottom);
    const dReal *V[3] = {v0, v1, v2};
    for (int i = 0; i < 3; i++) {
        _CalculateAxis(V[i], vTop, m_vCylinderAxis, vAxis);
        if (!_cldTestAxis(v0, v1, v2, vAxis, 11 + i, false)) return false;
    }
    dCopyVector3(vAxis, m_vCylinderAxis);
    if (!_cldTestAxis(v0, v1, v2, vAxis, 14, false)) return false;

    const dVector3 *caps[2] = {&vTop, &vBottom};
    for (int c = 0; c < 2; c++) {
        const dVector3 &K = *caps[c];
        if (!_cldTestCircleToEdgeAxis(v0, v1, v2, K, m_vCylinderAxis, v0, v1, 15 + 3 * c)) return false;
        if (!_cldTestCircleToEdgeAxis(v0, v1, v2, K, m_vCylinderAxis, v1, v2, 16 + 3 * c)) return false;
        if (!_cldTestCircleToEdgeAxis(v0, v1, v2, K, m_vCylinderAxis, v0, v2, 17 + 3 * c)) return false;
    }
    return true;
}

void sCylinderTrimeshColliderData::appendContact(const dVector3 pos, dReal depth)
{
    AddLocalContact(m_gLocalContacts, m_nContacts, m_iFlags & NUMC_MASK, pos, m_vContactNormal, depth, m_iTriangle);
}

// Side path: the side line furthest along n, Q ± A·H/2 with Q = c + r·M (M the part of n across
// the axis, normalised), clipped to the triangle's prism and to the front of its plane. An end's
// depth is the best axis's overlap less how far the end stays short of the cylinder's extreme
// along n: d = best depth − (frc − (P − c)·n).
void sCylinderTrimeshColliderData::_cldClipCylinderEdgeToTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &)
{
    const dReal t = dCalcVectorDot3(m_vCylinderAxis, m_vContactNormal);
    dVector3 vM;
    for (int k = 0; k < 3; k++) vM[k] = m_vContactNormal[k] - m_vCylinderAxis[k] * t;
    const dReal fLen = dCalcVectorLength3(vM);
    if (!(fLen >= fEpsilon)) return;
    for (int k = 0; k < 3; k++) vM[k] /= fLen;

    const dReal h = m_fCylinderSize * REAL(0.5);
    dVector3 vCEdgePoint0, vCEdgePoint1;
    for (int k = 0; k < 3; k++) {
        const dReal q = m_vCylinderPos[k] + vM[k] * m_fCylinderRadius;
        vCEdgePoint0[k] = q + m_vCylinderAxis[k] * h;
        vCEdgePoint1[k] = q - m_vCylinderAxis[k] * h;
    }
    TrianglePrism prism;
    PrismForShape(prism, m_vCylinderPos, shapeSize(), v0, v1, m_vNormal, m_vE0, m_vE1, m_vE2);
    if (!ClipSegmentToTrianglePrism(vCEdgePoint0, vCEdgePoint1, prism)) return;

    dVector3 rel;
    dSubtractVectors3(rel, vCEdgePoint0, m_vCylinderPos);
    dReal fDepth0 = m_fBestDepth - (m_fBestrt - dCalcVectorDot3(rel, m_vContactNormal));
    dSubtractVectors3(rel, vCEdgePoint1, m_vCylinderPos);
    dReal fDepth1 = m_fBestDepth - (m_fBestrt - dCalcVectorDot3(rel, m_vContactNormal));
    if (fDepth0 < 0) fDepth0 = 0;
    if (fDepth1 < 0) fDepth1 = 0;

    appendContact(vCEdgePoint0, fDepth0);
    appendContact(vCEdgePoint1, fDepth1);
}

// Cap path: the triangle in the frame of the cap facing it (cap centre K at the origin, the
// cylinder's axis along local z), clipped to the cylinder's side of the cap plane and to the eight
// inward planes of the octagon around the cap circle; a point's depth is how far it lies inside
// the cylinder's extent along n: frc − |(P − c)·n|.
void sCylinderTrimeshColliderData::_cldClipCylinderToTriangle(const dVector3 &v0, const dVector3 &v1,
                                                              const dVector3 &v2)
{
    dVector3 vTop, vBottom, vCylinderCirclePos, vCylinderCircleNormal_Rel;
    capCentres(vTop, vBottom);
    dSetZero(vCylinderCircleNormal_Rel, 4);
    if (dCalcVectorDot3(m_vCylinderAxis, m_vContactNormal) > 0) {
        dCopyVector3(vCylinderCirclePos, vTop);
        vCylinderCircleNormal_Rel[2] = -1;
    } else {
        dCopyVector3(vCylinderCirclePos, vBottom);
        vCylinderCircleNormal_Rel[2] = 1;
    }
    if (CornerFarFromShape(v0, m_vCylinderPos, shapeSize())) {
        clipCapOctagonToLargeTriangle(v0, v1, vCylinderCirclePos, vCylinderCircleNormal_Rel[2]);
        return;
    }
    dQuatInv(m_qCylinderRot, m_qInvCylinderRot);

    dVector3 avPoints[3];
    const dReal *V[3] = {v0, v1, v2};
    for (int i = 0; i < 3; i++) {
        dVector3 rel;
        dSubtractVectors3(rel, V[i], vCylinderCirclePos);
        dQuatTransform(m_qInvCylinderRot, rel, avPoints[i]);
    }

    dVector3 avTempArray1[kClipBufferRoom];
    dVector3 avTempArray2[kClipBufferRoom];
    for (int i = 0; i < kClipBufferRoom; i++) {
        dSetZero(avTempArray1[i], 4);
        dSetZero(avTempArray2[i], 4);
    }
    int iTmpCounter1 = 0, iTmpCounter2 = 0;
    const auto holdToLimit = [](int &count) {
        if (count > nMAX_CYLINDER_TRIANGLE_CLIP_POINTS) count = nMAX_CYLINDER_TRIANGLE_CLIP_POINTS;
    };
    dVector4 plPlane;
    dConstructPlane(vCylinderCircleNormal_Rel, 0, plPlane);
    dClipPolyToPlane(avPoints, 3, avTempArray1, iTmpCounter1, plPlane);
    holdToLimit(iTmpCounter1);
    dIASSERT(iTmpCounter1 >= 0 && iTmpCounter1 <= nMAX_CYLINDER_TRIANGLE_CLIP_POINTS);

    for (int i = 0; i < nCYLINDER_CIRCLE_SEGMENTS; i++) {
        dVector3 n = {m_avCylinderNormals[i][0], m_avCylinderNormals[i][1], m_avCylinderNormals[i][2], 0};
        dConstructPlane(n, m_fCylinderRadius, plPlane);
        if (i % 2 == 0) {
            dClipPolyToPlane(avTempArray1, iTmpCounter1, avTempArray2, iTmpCounter2, plPlane);
            holdToLimit(iTmpCounter2);
        } else {
            dClipPolyToPlane(avTempArray2, iTmpCounter2, avTempArray1, iTmpCounter1, plPlane);
            holdToLimit(iTmpCounter1);
        }
        dIASSERT(iTmpCounter1 >= 0 && iTmpCounter1 <= nMAX_CYLINDER_TRIANGLE_CLIP_POINTS);
        dIASSERT(iTmpCounter2 >= 0 && iTmpCounter2 <= nMAX_CYLINDER_TRIANGLE_CLIP_POINTS);
    }

    for (int i = 0; i < iTmpCounter1; i++) {
        dVector3 vPoint;
        dQuatTransform(m_qCylinderRot, avTempArray1[i], vPoint);
        dAddVectors3(vPoint, vPoint, vCylinderCirclePos);
        dVector3 rel;
        dSubtractVectors3(rel, vPoint, m_vCylinderPos);
        const dReal fDepth = m_fBestrt - dFabs(dCalcVectorDot3(rel, m_vContactNormal));
        if (fDepth > 0) appendContact(vPoint, fDepth);
    }
}

// The cap path for a triangle far larger than the cylinder: the octagon's corners (at angles
// i·π/4 and radius r / cos(π/8), where its sides meet) carried along the axis onto the triangle's
// plane, clipped to the triangle and to the cylinder's side of the cap plane: the polygon that
// clipping the triangle to the octagon gives, computed from the cap centre K. `inward` is the cap
// plane's local z normal towards the cylinder (−1 at the top cap, 1 at the bottom).
void sCylinderTrimeshColliderData::clipCapOctagonToLargeTriangle(const dVector3 &v0, const dVector3 &v1,
                                                                const dVector3 &K, dReal inward)
{
    TrianglePrism prism;
    PrismFromPoint(prism, K, v0, v1, m_vNormal, m_vE0, m_vE1, m_vE2);
    const double kPi = 3.14159265358979323846;
    const dReal rho = m_fCylinderRadius / (dReal)cos(kPi / 8);
    dVector3 corners[nCYLINDER_CIRCLE_SEGMENTS];
    for (int i = 0; i < nCYLINDER_CIRCLE_SEGMENTS; i++) {
        const dVector3 local = {rho * (dReal)cos(i * kPi / 4), rho * (dReal)sin(i * kPi / 4), 0, 0};
        dMultiply0_331(corners[i], m_mCylinderRot, local);
        corners[i][3] = 0;
    }
    dVector3 towardsCylinder;
    for (int k = 0; k < 3; k++) towardsCylinder[k] = m_vCylinderAxis[k] * inward;
    dVector4 keep;
    dConstructPlane(towardsCylinder, 0, keep);
    dVector3 points[kShapeSectionRoom];
    const int count = ClipShapeSectionToTriangle(corners, nCYLINDER_CIRCLE_SEGMENTS, m_vCylinderAxis, prism, keep,
                                                 points);
    for (int i = 0; i < count; i++) {
        dVector3 vPoint, rel;
        dAddVectors3(vPoint, points[i], K);
        dSubtractVectors3(rel, vPoint, m_vCylinderPos);
        const dReal fDepth = m_fBestrt - dFabs(dCalcVectorDot3(rel, m_vContactNormal));
        if (fDepth > 0) appendContact(vPoint, fDepth);
    }
}

void sCylinderTrimeshColliderData::TestOneTriangleVsCylinder(const dVector3 &v0, const dVector3 &v1,
                                                            const dVector3 &v2, bool bDoubleSided)
{
    dSubtractVectors3(m_vE1, v2, v1);
    dVector3 vTemp;
    dSubtractVectors3(vTemp, v0, v1);
    dCalcVectorCross3(m_vNormal, m_vE1, vTemp);
    if (!_dSafeNormalize3(m_vNormal)) return;

    const dReal fDistanceCylinderCenterToPlane =
        dCalcVectorDot3(m_vNormal, m_vCylinderPos) - dCalcVectorDot3(m_vNormal, v0);
    if (fDistanceCylinderCenterToPlane < 0 && !bDoubleSided) return;

    m_fBestDepth = dInfinity;
    if (!_cldTestSeparatingAxes(v0, v1, v2)) return;
    // Input with NaN leaves every axis without a verdict and no best axis: nothing to report.
    if (m_iBestAxis == 0) return;
    const dReal l2 = dCalcVectorDot3(m_vContactNormal, m_vContactNormal);
    if (!(dFabs(l2 - 1) < REAL(1e-3))) return;

    const dReal fdot = dCalcVectorDot3(m_vContactNormal, m_vCylinderAxis);
    if (dFabs(fdot) < fSideOrCapThreshold) _cldClipCylinderEdgeToTriangle(v0, v1, v2);
    else _cldClipCylinderToTriangle(v0, v1, v2);
}

void sCylinderTrimeshColliderData::TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], uint8)
{
    m_iTriangle = Triint;
    TestOneTriangleVsCylinder(dv[0], dv[1], dv[2], false);
}

} // namespace

int dCollideCylinderTrimesh(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dCylinderClass, dTriMeshClass);

    dxGeom *Cylinder = o1;
    dxTriMesh *Trimesh = (dxTriMesh *)o2;
    sCylinderTrimeshColliderData cData(flags);
    cData._InitCylinderTrimeshData(Cylinder, Trimesh);

    const dVector3 HalfSize = {cData.m_fCylinderRadius, cData.m_fCylinderRadius, cData.m_fCylinderSize * REAL(0.5), 0};
    return CollideShapeWithMeshTriangles(cData, Trimesh, Cylinder, flags, contact, skip, cData.m_vCylinderPos, HalfSize,
                                         cData.m_mCylinderRot, cData.m_vTrimeshPos, cData.m_mTrimeshRot);
}
