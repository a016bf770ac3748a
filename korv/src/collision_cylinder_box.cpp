// The cylinder-box collider: a separating-axis test over 39 candidate axes, then either the
// cylinder's side line clipped to the box or the box face clipped to the cylinder's cap.

#include <math.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

#define MAX_CYLBOX_CLIP_POINTS 16

// Box corners by the signs of the half sizes (x, y, z) in the box's frame.
static const int s_corner_signs[8][3] = {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
                                         {1, 1, 1},   {1, -1, 1}, {-1, -1, 1},  {-1, 1, 1}};
// The twelve edges as (start corner, end corner), in the order they are tested.
static const int s_edges[12][2] = {{1, 0}, {1, 3}, {2, 3}, {2, 0}, {4, 1}, {4, 7},
                                   {0, 7}, {5, 3}, {5, 6}, {2, 6}, {4, 5}, {6, 7}};

struct sCylinderBoxData {
    dMatrix3 m_mCylinderRot;
    dVector3 m_vCylinderPos;
    dVector3 m_vCylinderAxis;
    dReal m_fCylinderRadius;
    dReal m_fCylinderSize;
    dVector3 m_avCylinderNormals[8];  // the octagon standing for a cap, in the cylinder's frame
    dMatrix3 m_mBoxRot;
    dVector3 m_vBoxPos;
    dVector3 m_vBoxHalfSize;
    dVector3 m_avBoxVertices[8];
    dVector3 m_vDiff;    // cylinder position minus box position
    dVector3 m_vNormal;  // the best axis, pointing from the cylinder towards the box
    dReal m_fBestDepth;
    dReal m_fBestrb;
    dReal m_fBestrc;
    int m_iBestAxis;
    dVector3 m_vEp0, m_vEp1;
    dReal m_fDepth0, m_fDepth1;
    dGeomID m_gBox, m_gCylinder;
    dContactGeom *m_gContact;
    int m_iFlags, m_iSkip;
    int m_nContacts;

    sCylinderBoxData(dxGeom *Cylinder, dxGeom *Box, int flags, dContactGeom *contact, int skip)
        : m_gBox(Box), m_gCylinder(Cylinder), m_gContact(contact), m_iFlags(flags), m_iSkip(skip), m_nContacts(0)
    {
    }

    void _cldInitCylinderBox();
    int _cldTestAxis(dVector3 &vInputNormal, int iAxis);
    int _cldTestEdgeCircleAxis(const dVector3 &vCenterPoint, const dVector3 &vVx0, const dVector3 &vVx1, int iAxis);
    int _cldTestSeparatingAxes();
    int _cldClipCylinderToBox();
    void _cldClipBoxToCylinder();
    int PerformCollisionChecking();
    // Writes one contact; true when that fills the budget.
    bool addContact(const dVector3 pos, dReal depth);
};

void sCylinderBoxData::_cldInitCylinderBox()
{
    dMatrix3Copy(dGeomGetRotation(m_gCylinder), m_mCylinderRot);
    dVector3Copy(*(const dVector3 *)dGeomGetPosition(m_gCylinder), m_vCylinderPos);
    dMat3GetCol(m_mCylinderRot, 2, m_vCylinderAxis);
    dGeomCylinderGetParams(m_gCylinder, &m_fCylinderRadius, &m_fCylinderSize);

    dMatrix3Copy(dGeomGetRotation(m_gBox), m_mBoxRot);
    dVector3Copy(*(const dVector3 *)dGeomGetPosition(m_gBox), m_vBoxPos);
    dGeomBoxGetLengths(m_gBox, m_vBoxHalfSize);
    for (int i = 0; i < 3; i++) {
        m_vBoxHalfSize[i] *= REAL(0.5);
    }

    for (int v = 0; v < 8; v++) {
        dVector3 local;
        for (int i = 0; i < 3; i++) {
            local[i] = (dReal)s_corner_signs[v][i] * m_vBoxHalfSize[i];
        }
        local[3] = 0;
        dMultiplyMat3Vec3(m_mBoxRot, local, m_avBoxVertices[v]);
        dVector3Add(m_avBoxVertices[v], m_vBoxPos, m_avBoxVertices[v]);
    }

    dVector3Subtract(m_vCylinderPos, m_vBoxPos, m_vDiff);
    m_fBestDepth = dInfinity;
    m_vNormal[0] = m_vNormal[1] = m_vNormal[2] = m_vNormal[3] = 0;

    // octagon side normals at π/8 + i·π/4, accumulated in single precision
    const float step = 0.39269908169872415f;  // π/8
    float angle = step;
    for (int i = 0; i < 8; i++) {
        m_avCylinderNormals[i][0] = -dCos(angle);
        m_avCylinderNormals[i][1] = -dSin(angle);
        m_avCylinderNormals[i][2] = 0;
        m_avCylinderNormals[i][3] = 0;
        angle += step * 2;
    }
    m_fBestrb = 0;
    m_fBestrc = 0;
    m_iBestAxis = 0;
    m_nContacts = 0;
}

// On a unit axis n, the cylinder reaches rc = |h·(a·n)| + r·√(1 − (a·n)²) from its centre (half
// length h along its axis a, its disc across it) and the box rb = Σ |column_k·n|·half_k; they are
// apart when the centres' offset on n exceeds rc + rb. The shallowest overlap is kept, its normal
// turned to point from the cylinder towards the box.
int sCylinderBoxData::_cldTestAxis(dVector3 &vInputNormal, int iAxis)
{
    if (dVector3Length(vInputNormal) < REAL(1e-5)) {
        return 1;
    }
    _dNormalize3(vInputNormal);
    const dReal fdot1 = dVector3Dot(m_vCylinderAxis, vInputNormal);
    dReal frc;
    if (fdot1 > REAL(1.0) || fdot1 < REAL(-1.0)) {
        frc = m_fCylinderSize * REAL(0.5);
    } else {
        frc = dFabs(fdot1 * (m_fCylinderSize * REAL(0.5))) + m_fCylinderRadius * dSqrt(REAL(1.0) - fdot1 * fdot1);
    }
    dVector3 vTemp1;
    dReal frb = 0;
    for (int k = 0; k < 3; k++) {
        dMat3GetCol(m_mBoxRot, k, vTemp1);
        frb += dFabs(dVector3Dot(vTemp1, vInputNormal)) * m_vBoxHalfSize[k];
    }
    const dReal fd = dVector3Dot(m_vDiff, vInputNormal);
    if (dFabs(fd) > frc + frb) {
        return 0;
    }
    const dReal fDepth = frc + frb - dFabs(fd);
    if (m_fBestDepth > fDepth) {
        m_fBestDepth = fDepth;
        dVector3Copy(vInputNormal, m_vNormal);
        m_iBestAxis = iAxis;
        m_fBestrb = frb;
        m_fBestrc = frc;
        if (fd > 0) {
            dVector3Inv(m_vNormal);
        }
    }
    return 1;
}

// The axis between a box edge and a rim: where the edge's line meets the cap's plane, the
// direction towards the rim centre crossed with the cap axis is the rim's tangent there, and
// tangent × edge is the candidate. Edges parallel to the cap, and edges of length 0 (a box with a
// zero side), give no axis.
int sCylinderBoxData::_cldTestEdgeCircleAxis(const dVector3 &vCenterPoint, const dVector3 &vVx0, const dVector3 &vVx1,
                                             int iAxis)
{
    dVector3 vDirEdge, vTemp, vPoint, vTangent, vCandidate;
    dVector3Subtract(vVx1, vVx0, vDirEdge);
    if (!_dSafeNormalize3(vDirEdge)) {
        return 1;
    }
    const dReal fdot2 = dVector3Dot(vDirEdge, m_vCylinderAxis);
    if (dFabs(fdot2) < REAL(1e-5)) {
        return 1;
    }
    dVector3Subtract(vCenterPoint, vVx0, vTemp);
    const dReal fTemp = dVector3Dot(vTemp, m_vCylinderAxis) / fdot2;
    for (int i = 0; i < 3; i++) {
        vPoint[i] = vVx0[i] + vDirEdge[i] * fTemp;
    }
    vPoint[3] = 0;
    dVector3Subtract(vCenterPoint, vPoint, vTemp);
    dVector3Cross(vTemp, m_vCylinderAxis, vTangent);
    dVector3Cross(vTangent, vDirEdge, vCandidate);
    return _cldTestAxis(vCandidate, iAxis);
}

int sCylinderBoxData::_cldTestSeparatingAxes()
{
    m_fBestDepth = dInfinity;
    m_iBestAxis = 0;
    m_fBestrb = 0;
    m_fBestrc = 0;
    m_nContacts = 0;

    dVector3 vAxis = {0, 0, 0, 0};
    for (int k = 0; k < 3; k++) {
        dMat3GetCol(m_mBoxRot, k, vAxis);
        if (!_cldTestAxis(vAxis, 1 + k)) return 0;
    }
    dVector3Copy(m_vCylinderAxis, vAxis);
    if (!_cldTestAxis(vAxis, 4)) return 0;

    for (int k = 0; k < 3; k++) {
        dVector3CrossMat3Col(m_mBoxRot, k, m_vCylinderAxis, vAxis);
        if (dVector3LengthSquare(vAxis) > REAL(1e-6)) {
            if (!_cldTestAxis(vAxis, 5 + k)) return 0;
        }
    }

    for (int v = 0; v < 8; v++) {
        dVector3 vTemp1, vTemp2;
        dVector3Subtract(m_avBoxVertices[v], m_vCylinderPos, vTemp1);
        dVector3Cross(m_vCylinderAxis, vTemp1, vTemp2);
        dVector3Cross(m_vCylinderAxis, vTemp2, vAxis);
        if (dVector3LengthSquare(vAxis) > REAL(1e-6)) {
            if (!_cldTestAxis(vAxis, 8 + v)) return 0;
        }
    }

    dVector3 vCenter;
    for (int cap = 0; cap < 2; cap++) {
        const dReal sign = cap == 0 ? REAL(1.0) : REAL(-1.0);
        for (int i = 0; i < 3; i++) {
            vCenter[i] = m_vCylinderPos[i] + sign * m_vCylinderAxis[i] * (m_fCylinderSize * REAL(0.5));
        }
        vCenter[3] = 0;
        for (int e = 0; e < 12; e++) {
            if (!_cldTestEdgeCircleAxis(vCenter, m_avBoxVertices[s_edges[e][0]], m_avBoxVertices[s_edges[e][1]],
                                        16 + cap * 12 + e)) {
                return 0;
            }
        }
    }
    return 1;
}

bool sCylinderBoxData::addContact(const dVector3 pos, dReal depth)
{
    dContactGeom *c = SAFECONTACT(m_iFlags, m_gContact, m_nContacts, m_iSkip);
    c->pos[0] = pos[0];
    c->pos[1] = pos[1];
    c->pos[2] = pos[2];
    c->normal[0] = -m_vNormal[0];
    c->normal[1] = -m_vNormal[1];
    c->normal[2] = -m_vNormal[2];
    c->depth = depth;
    dSetContactGeoms(c, m_gCylinder, m_gBox);
    m_nContacts++;
    return m_nContacts == (m_iFlags & NUMC_MASK);
}

// The side line of the cylinder facing the box (radius along the best axis taken across the cylinder
// axis), clipped to the box's six face slabs; its ends' depths are measured along the best axis from
// the box's extent.
int sCylinderBoxData::_cldClipCylinderToBox()
{
    dIASSERT(m_nContacts != (m_iFlags & NUMC_MASK));
    dVector3 vN;
    const dReal fTemp1 = dVector3Dot(m_vCylinderAxis, m_vNormal);
    for (int i = 0; i < 3; i++) {
        vN[i] = m_vNormal[i] - m_vCylinderAxis[i] * fTemp1;
    }
    vN[3] = 0;
    _dNormalize3(vN);

    dVector3 vTemp1;
    for (int i = 0; i < 3; i++) {
        vTemp1[i] = m_vCylinderPos[i] + vN[i] * m_fCylinderRadius;
        m_vEp0[i] = vTemp1[i] + m_vCylinderAxis[i] * (m_fCylinderSize * REAL(0.5)) - m_vBoxPos[i];
        m_vEp1[i] = vTemp1[i] - m_vCylinderAxis[i] * (m_fCylinderSize * REAL(0.5)) - m_vBoxPos[i];
    }
    m_vEp0[3] = m_vEp1[3] = 0;

    dVector4 plPlane;
    for (int side = 0; side < 2; side++) {
        for (int k = 0; k < 3; k++) {
            dVector3 col;
            dMat3GetCol(m_mBoxRot, k, col);
            if (side == 1) {
                dVector3Inv(col);
            }
            dConstructPlane(col, m_vBoxHalfSize[k], plPlane);
            if (!dClipEdgeToPlane(m_vEp0, m_vEp1, plPlane)) {
                return 0;
            }
        }
    }

    m_fDepth0 = m_fBestrb + dVector3Dot(m_vEp0, m_vNormal);
    m_fDepth1 = m_fBestrb + dVector3Dot(m_vEp1, m_vNormal);
    if (m_fDepth0 < 0) {
        m_fDepth0 = 0;
    }
    if (m_fDepth1 < 0) {
        m_fDepth1 = 0;
    }
    dVector3Add(m_vEp0, m_vBoxPos, m_vEp0);
    dVector3Add(m_vEp1, m_vBoxPos, m_vEp1);

    if (addContact(m_vEp0, m_fDepth0)) {
        return 1;
    }
    addContact(m_vEp1, m_fDepth1);
    return 1;
}

// The box face looking at the cylinder, clipped in the cap's frame first to the cylinder's side of
// the cap plane and then to the octagon about the cap; the points left inside by the cylinder's
// extent along the best axis are contacts.
void sCylinderBoxData::_cldClipBoxToCylinder()
{
    dIASSERT(m_nContacts != (m_iFlags & NUMC_MASK));
    dVector3 vCylinderCirclePos, vCylinderCircleNormal_Rel;
    const dReal half = m_fCylinderSize * REAL(0.5);
    vCylinderCircleNormal_Rel[0] = vCylinderCircleNormal_Rel[1] = vCylinderCircleNormal_Rel[3] = 0;
    if (dVector3Dot(m_vCylinderAxis, m_vNormal) > 0) {
        for (int i = 0; i < 3; i++) {
            vCylinderCirclePos[i] = m_vCylinderPos[i] + m_vCylinderAxis[i] * half;
        }
        vCylinderCircleNormal_Rel[2] = -1;
    } else {
        for (int i = 0; i < 3; i++) {
            vCylinderCirclePos[i] = m_vCylinderPos[i] - m_vCylinderAxis[i] * half;
        }
        vCylinderCircleNormal_Rel[2] = 1;
    }
    vCylinderCirclePos[3] = 0;

    dMatrix3 mBoxInv;
    dVector3 vNr;
    dMatrix3Inv(m_mBoxRot, mBoxInv);
    dMultiplyMat3Vec3(mBoxInv, m_vNormal, vNr);
    const dReal a0 = dFabs(vNr[0]), a1 = dFabs(vNr[1]), a2 = dFabs(vNr[2]);
    int iB0, iB1, iB2;
    if (a0 < a1) {
        if (a0 > a2) {
            iB0 = 1; iB1 = 0; iB2 = 2;
        } else if (a1 > a2) {
            iB0 = 1; iB1 = 2; iB2 = 0;
        } else {
            iB0 = 2; iB1 = 1; iB2 = 0;
        }
    } else {
        if (a1 > a2) {
            iB0 = 0; iB1 = 1; iB2 = 2;
        } else if (a0 > a2) {
            iB0 = 0; iB1 = 2; iB2 = 1;
        } else {
            iB0 = 2; iB1 = 0; iB2 = 1;
        }
    }

    dVector3 vCenter, vTemp;
    dMat3GetCol(m_mBoxRot, iB0, vTemp);
    const dReal f0 = (vNr[iB0] > 0 ? REAL(-1.0) : REAL(1.0)) * m_vBoxHalfSize[iB0];
    for (int i = 0; i < 3; i++) {
        vCenter[i] = m_vBoxPos[i] + f0 * vTemp[i];
    }
    dVector3 u1, u2;
    dMat3GetCol(m_mBoxRot, iB1, u1);
    dMat3GetCol(m_mBoxRot, iB2, u2);
    const dReal h1 = m_vBoxHalfSize[iB1], h2 = m_vBoxHalfSize[iB2];

    dVector3 avPoints[4];
    for (int i = 0; i < 3; i++) {
        avPoints[0][i] = vCenter[i] + u1[i] * h1 - u2[i] * h2;
        avPoints[1][i] = vCenter[i] - u1[i] * h1 - u2[i] * h2;
        avPoints[2][i] = vCenter[i] - u1[i] * h1 + u2[i] * h2;
        avPoints[3][i] = vCenter[i] + u1[i] * h1 + u2[i] * h2;
    }
    dMatrix3 mCylinderInv;
    dMatrix3Inv(m_mCylinderRot, mCylinderInv);
    for (int k = 0; k < 4; k++) {
        dVector3Subtract(avPoints[k], vCylinderCirclePos, vTemp);
        dMultiplyMat3Vec3(mCylinderInv, vTemp, avPoints[k]);
        avPoints[k][3] = 0;
    }

    dVector3 avTempArray1[MAX_CYLBOX_CLIP_POINTS];
    dVector3 avTempArray2[MAX_CYLBOX_CLIP_POINTS];
    int iTmpCounter1 = 0, iTmpCounter2 = 0;
    dVector4 plPlane;
    dConstructPlane(vCylinderCircleNormal_Rel, REAL(0.0), plPlane);
    dClipPolyToPlane(avPoints, 4, avTempArray1, iTmpCounter1, plPlane);
    for (int i = 0; i < 8; i++) {
        dConstructPlane(m_avCylinderNormals[i], m_fCylinderRadius, plPlane);
        if (i % 2 == 0) {
            dClipPolyToPlane(avTempArray1, iTmpCounter1, avTempArray2, iTmpCounter2, plPlane);
        } else {
            dClipPolyToPlane(avTempArray2, iTmpCounter2, avTempArray1, iTmpCounter1, plPlane);
        }
        dIASSERT(iTmpCounter1 >= 0 && iTmpCounter1 <= MAX_CYLBOX_CLIP_POINTS);
        dIASSERT(iTmpCounter2 >= 0 && iTmpCounter2 <= MAX_CYLBOX_CLIP_POINTS);
    }

    for (int i = 0; i < iTmpCounter1; i++) {
        dVector3 vPoint, vRel;
        dMultiplyMat3Vec3(m_mCylinderRot, avTempArray1[i], vPoint);
        dVector3Add(vPoint, vCylinderCirclePos, vPoint);
        dVector3Subtract(vPoint, m_vCylinderPos, vRel);
        const dReal depth = m_fBestrc - dVector3Dot(vRel, m_vNormal);
        if (depth > 0 && addContact(vPoint, depth)) {
            return;
        }
    }
}

int sCylinderBoxData::PerformCollisionChecking()
{
    _cldInitCylinderBox();
    if (!_cldTestSeparatingAxes()) {
        return 0;
    }
    if (m_iBestAxis == 0) {
        dIASSERT(0);
    }
    const dReal fdot = dVector3Dot(m_vNormal, m_vCylinderAxis);
    if (dFabs(fdot) < REAL(0.9)) {
        if (!_cldClipCylinderToBox()) {
            return 0;
        }
    } else {
        _cldClipBoxToCylinder();
    }
    return m_nContacts;
}

int dCollideCylinderBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dCylinderClass, dBoxClass);
    sCylinderBoxData cData(o1, o2, flags, contact, skip);
    return cData.PerformCollisionChecking();
}
