// Capsule-versus-mesh collider: the tree's triangles near the capsule's box, a separating-axis
// test of the capsule against each (triangle normal, axis × edges, segment ends to edges,
// vertices to the axis line and to the segment ends), the capsule's deepest line clipped to the
// triangle's prism as up to two contacts, and a merge of contacts lying on top of each other.
//
// Triangles are one-sided: a capsule whose centre lies behind a triangle's plane gets no contact
// from it.

#include <float.h>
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

const int nCAPSULE_AXIS = 2;

// r = ((P − Q) × U) × W.
void _CalculateAxis(const dVector3 P, const dVector3 Q, const dVector3 U, const dVector3 W, dVector3 r)
{
    dVector3 diff, t;
    dSubtractVectors3(diff, P, Q);
    dCalcVectorCross3(t, diff, U);
    dCalcVectorCross3(r, t, W);
}

dReal _length2OfVector3(const dVector3 v) { return dCalcVectorDot3(v, v); }

// A unit normal with finite components; anything else cannot be a contact normal.
bool IsUsableNormal(const dVector3 n)
{
    const dReal l2 = dCalcVectorDot3(n, n);
    return l2 == l2 && dFabs(l2 - 1) < REAL(1e-3);
}

struct sTrimeshCapsuleColliderData {
    sTrimeshCapsuleColliderData()
        : m_gLocalContacts(NULL), m_ctContacts(0), m_iTriangle(-1)
    {
        dSetZero(m_vN, 4);
    }

    void SetupInitialContext(dxTriMesh *TriMesh, dxGeom *Capsule, int flags);
    void TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], uint8 flags);
    int LocalContactCount() const { return (int)m_ctContacts; }
    static const bool kMeshIsFirstGeom = true;
    void _cldTestOneTriangleVSCapsule(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, uint8 flags);
    bool _cldTestSeparatingAxesOfCapsule(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, uint8 flags);
    bool _cldTestAxis(dVector3 vAxis, int iAxis, bool bNoFlip);
    void innerSegmentEnds(dVector3 cp0, dVector3 cp1) const;
    void appendContact(const dVector3 pos, dReal depth);

    sLocalContactData *m_gLocalContacts;
    unsigned int m_ctContacts;
    int m_iTriangle; // the triangle under test
    dMatrix3 m_mCapsuleRotation;
    dVector3 m_vCapsulePosition;
    dVector3 m_vCapsuleAxis;
    dReal m_vCapsuleRadius; // the radius, a scalar: the name the capsule collider has always had
    dReal m_fCapsuleSize;
    dMatrix3 m_mTriMeshRot;
    dVector3 m_vTriMeshPos;
    dVector3 m_vE0, m_vE1, m_vE2;
    dVector3 m_vNormal;
    dReal m_fBestDepth;
    dReal m_fBestCenter;
    dReal m_fBestrt;
    int m_iBestAxis;
    dVector3 m_vN;
    dVector3 m_vV0, m_vV1, m_vV2;
    unsigned int m_iFlags;
};

void sTrimeshCapsuleColliderData::SetupInitialContext(dxTriMesh *TriMesh, dxGeom *Capsule, int flags)
{
    dCopyMatrix4x3(m_mCapsuleRotation, dGeomGetRotation(Capsule));
    dCopyVector3(m_vCapsulePosition, dGeomGetPosition(Capsule));
    dGetMatrixColumn3(m_vCapsuleAxis, m_mCapsuleRotation, nCAPSULE_AXIS);
    dReal length;
    dGeomCapsuleGetParams(Capsule, &m_vCapsuleRadius, &length);
    m_fCapsuleSize = length + 2 * m_vCapsuleRadius;
    dCopyMatrix4x3(m_mTriMeshRot, dGeomGetRotation(TriMesh));
    dCopyVector3(m_vTriMeshPos, dGeomGetPosition(TriMesh));
    m_iFlags = (unsigned int)flags;
    m_ctContacts = 0;
    m_fBestDepth = -FLT_MAX;
    m_fBestCenter = 0;
    m_fBestrt = 0;
    m_iBestAxis = 0;
    dSetZero(m_vNormal, 4);
}

// Cp0 = c + A·h, Cp1 = c − A·h with h = size/2 − r: the ends of the straight part.
void sTrimeshCapsuleColliderData::innerSegmentEnds(dVector3 cp0, dVector3 cp1) const
{
    const dReal h = m_fCapsuleSize * REAL(0.5) - m_vCapsuleRadius;
    for (int k = 0; k < 3; k++) {
        cp0[k] = m_vCapsulePosition[k] + m_vCapsuleAxis[k] * h;
        cp1[k] = m_vCapsulePosition[k] - m_vCapsuleAxis[k] * h;
    }
}

// On unit axis L the capsule spans c·L ± (|A·L|·h + r) and the triangle fCenter ± fTriangleRadius
// (relative to c); they are apart when |fCenter| exceeds the sum. The overlap's negative,
// |fCenter| − sum, is the separation value: the largest (shallowest) one names the contact axis.
bool sTrimeshCapsuleColliderData::_cldTestAxis(dVector3 vAxis, int iAxis, bool bNoFlip)
{
    const dReal fL = dCalcVectorLength3(vAxis);
    if (!(fL >= REAL(1e-5))) return true;
    for (int k = 0; k < 3; k++) vAxis[k] /= fL;

    const dReal frc =
        dFabs(dCalcVectorDot3(m_vCapsuleAxis, vAxis)) * (m_fCapsuleSize * REAL(0.5) - m_vCapsuleRadius) +
        m_vCapsuleRadius;
    const dReal p[3] = {dCalcVectorDot3(m_vV0, vAxis), dCalcVectorDot3(m_vV1, vAxis),
                        dCalcVectorDot3(m_vV2, vAxis)};
    dReal fMin = FLT_MAX, fMax = -FLT_MAX;
    for (int i = 0; i < 3; i++) {
        if (p[i] < fMin) fMin = p[i];
        if (p[i] > fMax) fMax = p[i];
    }
    const dReal fCenter = (fMin + fMax) * REAL(0.5);
    const dReal fTriangleRadius = (fMax - fMin) * REAL(0.5);
    if (dFabs(fCenter) > frc + fTriangleRadius) return false;

    const dReal d = dFabs(fCenter) - (frc + fTriangleRadius);
    if (d > m_fBestDepth) {
        m_fBestDepth = d;
        m_fBestCenter = fCenter;
        m_fBestrt = fTriangleRadius;
        dCopyVector3(m_vNormal, vAxis);
        m_iBestAxis = iAxis;
        if (fCenter < 0 && !bNoFlip) {
            dNegateVector3(m_vNormal);
            m_fBestCenter = -m_fBestCenter;
        }
    }
    return true;
}

bool sTrimeshCapsuleColliderData::_cldTestSeparatingAxesOfCapsule(const dVector3 &v0, const dVector3 &v1,
                                                                  const dVector3 &v2, uint8 flags)
{
    dVector3 cp0, cp1;
    innerSegmentEnds(cp0, cp1);
    m_iBestAxis = 0;
    m_fBestDepth = -FLT_MAX;
    dSubtractVectors3(m_vV0, v0, m_vCapsulePosition);
    dSubtractVectors3(m_vV1, v1, m_vCapsulePosition);
    dSubtractVectors3(m_vV2, v2, m_vCapsulePosition);

    dVector3 vAxis;
    dCopyNegatedVector3(vAxis, m_vN);
    if (!_cldTestAxis(vAxis, 1, true)) return false;

    const dReal *V[3] = {v0, v1, v2};
    const dReal *E[3] = {m_vE0, m_vE1, m_vE2};
    const uint8 edgeFlag[3] = {dxTriMeshData::kEdge0, dxTriMeshData::kEdge1, dxTriMeshData::kEdge2};
    const uint8 vertFlag[3] = {dxTriMeshData::kVert0, dxTriMeshData::kVert1, dxTriMeshData::kVert2};
    // Runs one candidate axis unless its feature is switched off or the axis vanishes.
    const auto test = [&](bool use, int iAxis) {
        if (!use || !(_length2OfVector3(vAxis) > REAL(1e-6))) return true;
        return _cldTestAxis(vAxis, iAxis, false);
    };
    for (int i = 0; i < 3; i++) {
        dCalcVectorCross3(vAxis, m_vCapsuleAxis, E[i]);
        if (!test((flags & edgeFlag[i]) != 0, 2 + i)) return false;
    }
    for (int i = 0; i < 3; i++) {
        _CalculateAxis(cp0, V[i], E[i], E[i], vAxis);
        if (!test((flags & edgeFlag[i]) != 0, 5 + i)) return false;
    }
    for (int i = 0; i < 3; i++) {
        _CalculateAxis(cp1, V[i], E[i], E[i], vAxis);
        if (!test((flags & edgeFlag[i]) != 0, 8 + i)) return false;
    }
    for (int i = 0; i < 3; i++) {
        _CalculateAxis(V[i], cp0, m_vCapsuleAxis, m_vCapsuleAxis, vAxis);
        if (!test((flags & vertFlag[i]) != 0, 11 + i)) return false;
    }
    for (int i = 0; i < 3; i++) {
        dSubtractVectors3(vAxis, V[i], cp0);
        if (!test((flags & vertFlag[i]) != 0, 14 + i)) return false;
    }
    for (int i = 0; i < 3; i++) {
        dSubtractVectors3(vAxis, V[i], cp1);
        if (!test((flags & vertFlag[i]) != 0, 17 + i)) return false;
    }
    return true;
}

void sTrimeshCapsuleColliderData::appendContact(const dVector3 pos, dReal depth)
{
    AddLocalContact(m_gLocalContacts, m_ctContacts, m_iFlags & NUMC_MASK, pos, m_vNormal, depth, m_iTriangle);
}

// The capsule's deepest line along n, Q ± A·h with Q = c + r·n, is clipped to the triangle's
// prism (the three inward edge planes, each moved out by 1e-5) and to the front of its plane;
// each surviving end's depth is how far it reaches past the near end of the triangle's
// projection on n, m_fBestCenter − m_fBestrt.
void sTrimeshCapsuleColliderData::_cldTestOneTriangleVSCapsule(const dVector3 &v0, const dVector3 &v1,
                                                               const dVector3 &v2, uint8 flags)
{
    dSubtractVectors3(m_vE0, v1, v0);
    dSubtractVectors3(m_vE1, v2, v1);
    dSubtractVectors3(m_vE2, v0, v2);
    dVector3 vTemp;
    dSubtractVectors3(vTemp, v0, v1);
    dCalcVectorCross3(m_vN, m_vE1, vTemp);
    if (!_dSafeNormalize3(m_vN)) return;

    const dReal fDistanceCapsuleCenterToPlane = dCalcVectorDot3(m_vN, m_vCapsulePosition) - dCalcVectorDot3(m_vN, v0);
    if (fDistanceCapsuleCenterToPlane < 0) return;

    if (!_cldTestSeparatingAxesOfCapsule(v0, v1, v2, flags)) return;
    // Input with NaN leaves every axis without a verdict and no best axis: nothing to report.
    if (m_iBestAxis == 0) return;
    if (!IsUsableNormal(m_vNormal)) return;

    const dReal h = m_fCapsuleSize * REAL(0.5) - m_vCapsuleRadius;
    dVector3 vEp0, vEp1;
    for (int k = 0; k < 3; k++) {
        const dReal q = m_vCapsulePosition[k] + m_vNormal[k] * m_vCapsuleRadius;
        vEp0[k] = q + m_vCapsuleAxis[k] * h;
        vEp1[k] = q - m_vCapsuleAxis[k] * h;
    }

    TrianglePrism prism;
    PrismForShape(prism, m_vCapsulePosition, m_fCapsuleSize, v0, v1, m_vN, m_vE0, m_vE1, m_vE2);
    if (!ClipSegmentToTrianglePrism(vEp0, vEp1, prism)) return;

    const dReal fNear = m_fBestCenter - m_fBestrt;
    dVector3 rel;
    dSubtractVectors3(rel, vEp0, m_vCapsulePosition);
    dReal fDepth0 = dCalcVectorDot3(rel, m_vNormal) - fNear;
    dSubtractVectors3(rel, vEp1, m_vCapsulePosition);
    dReal fDepth1 = dCalcVectorDot3(rel, m_vNormal) - fNear;
    if (fDepth0 < 0) fDepth0 = 0;
    if (fDepth1 < 0) fDepth1 = 0;

    appendContact(vEp0, fDepth0);
    appendContact(vEp1, fDepth1);
}

void sTrimeshCapsuleColliderData::TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], uint8 flags)
{
    m_iTriangle = Triint;
    _cldTestOneTriangleVSCapsule(dv[0], dv[1], dv[2], flags);
}

} // namespace

int dCollideCCTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dTriMeshClass, dCapsuleClass);

    dxTriMesh *TriMesh = (dxTriMesh *)o1;
    dxGeom *Capsule = o2;
    sTrimeshCapsuleColliderData cData;
    cData.SetupInitialContext(TriMesh, Capsule, flags);

    const dVector3 HalfSize = {cData.m_vCapsuleRadius, cData.m_vCapsuleRadius, cData.m_fCapsuleSize * REAL(0.5), 0};
    return CollideShapeWithMeshTriangles(cData, TriMesh, Capsule, flags, contact, skip, cData.m_vCapsulePosition,
                                         HalfSize, cData.m_mCapsuleRotation, cData.m_vTriMeshPos, cData.m_mTriMeshRot);
}
