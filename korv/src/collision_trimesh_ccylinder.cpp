// Capsule-versus-mesh collider: the tree's triangles near the capsule's box, a separating-axis
// test of the capsule against each (triangle normal, axis × edges, segment ends to edges,
// vertices to the axis line and to the segment ends), the capsule's deepest line clipped to the
// triangle's prism as up to two contacts, and a merge of contacts lying on top of each other.
// Also what the cylinder collider shares with it: the local contact record and its merge, its
// storage, and the oriented-box tree query.
//
// Triangles are one-sided: a capsule whose centre lies behind a triangle's plane gets no contact
// from it.

#include <float.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include <korv/memory.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

namespace {

const int nCAPSULE_AXIS = 2;
const dReal fSameContactPositionEpsilon = REAL(0.0001);
const dReal fSameContactNormalEpsilon = REAL(0.0001);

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
bool isUsableNormal(const dVector3 n)
{
    const dReal l2 = dCalcVectorDot3(n, n);
    return l2 == l2 && dFabs(l2 - 1) < REAL(1e-3);
}

struct sTrimeshCapsuleColliderData {
    sTrimeshCapsuleColliderData() : m_gLocalContacts(NULL), m_ctContacts(0), m_iTriangle(-1) { dSetZero(m_vN, 4); }

    void SetupInitialContext(dxTriMesh *TriMesh, dxGeom *Capsule, int flags, int skip);
    void TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], uint8 flags, bool &bOutFinishSearching);
    void _cldTestOneTriangleVSCapsule(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, uint8 flags);
    bool _cldTestSeparatingAxesOfCapsule(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, uint8 flags);
    bool _cldTestAxis(dVector3 vAxis, int iAxis, bool bNoFlip);
    int _ProcessLocalContacts(dContactGeom *contact, dxTriMesh *TriMesh, dxGeom *Capsule);
    void innerSegmentEnds(dVector3 cp0, dVector3 cp1) const;
    void appendContact(const dVector3 pos, dReal depth);

    sLocalContactData *m_gLocalContacts;
    unsigned int m_ctContacts;
    int m_iTriangle; // the triangle under test
    dMatrix3 m_mCapsuleRotation;
    dVector3 m_vCapsulePosition;
    dVector3 m_vCapsuleAxis;
    dReal m_vCapsuleRadius;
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
    int m_iStride;
};

void sTrimeshCapsuleColliderData::SetupInitialContext(dxTriMesh *TriMesh, dxGeom *Capsule, int flags, int skip)
{
    dCopyMatrix4x3(m_mCapsuleRotation, dGeomGetRotation(Capsule));
    dCopyVector3(m_vCapsulePosition, dGeomGetPosition(Capsule));
    dGetMatrixColumn3(m_vCapsuleAxis, m_mCapsuleRotation, nCAPSULE_AXIS);
    dReal length;
    dGeomCapsuleGetParams(Capsule, &m_vCapsuleRadius, &length);
    m_fCapsuleSize = length + 2 * m_vCapsuleRadius;
    dCopyMatrix4x3(m_mTriMeshRot, dGeomGetRotation(TriMesh));
    dCopyVector3(m_vTriMeshPos, dGeomGetPosition(TriMesh));
    m_iStride = skip;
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
    if (!isUsableNormal(m_vNormal)) return;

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

// With the local contacts full, a caller content with some contacts has enough; any other needs
// the deepest, which may come from any candidate.
void sTrimeshCapsuleColliderData::TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], uint8 flags,
                                                                 bool &bOutFinishSearching)
{
    m_iTriangle = Triint;
    _cldTestOneTriangleVSCapsule(dv[0], dv[1], dv[2], flags);
    bOutFinishSearching = (m_iFlags & CONTACTS_UNIMPORTANT) && m_ctContacts >= (m_iFlags & NUMC_MASK);
}

int sTrimeshCapsuleColliderData::_ProcessLocalContacts(dContactGeom *contact, dxTriMesh *TriMesh, dxGeom *Capsule)
{
    if (m_ctContacts > 1 && !(m_iFlags & CONTACTS_UNIMPORTANT)) {
        OptimizeLocalContacts(m_gLocalContacts, (int)m_ctContacts);
    }
    int nFinalContact = 0;
    for (unsigned int i = 0; i < m_ctContacts && (unsigned int)nFinalContact < (m_iFlags & NUMC_MASK); i++) {
        const sLocalContactData &c = m_gLocalContacts[i];
        if (c.nFlags != 1) continue;
        dContactGeom *Contact = SAFECONTACT((int)m_iFlags, contact, nFinalContact, m_iStride);
        Contact->depth = c.fDepth;
        dCopyVector3(Contact->normal, c.vNormal);
        dCopyVector3(Contact->pos, c.vPos);
        Contact->g1 = TriMesh;
        Contact->g2 = Capsule;
        Contact->side1 = c.triIndex;
        Contact->side2 = -1;
        nFinalContact++;
    }
    return nFinalContact;
}

} // namespace

// Relative to V0 the planes are (−N, 0) for the front, (N × E0, 1e-5), (N × E1,
// 1e-5 − E0·(N × E1)) since V1 − V0 = E0, and (N × E2, 1e-5).
void PrismFromFirstCorner(TrianglePrism &prism, const dVector3 &v0, const dVector3 &N, const dVector3 &E0,
                          const dVector3 &E1, const dVector3 &E2)
{
    dCopyVector3(prism.origin, v0);
    dVector3 vPlaneNormal;
    dCopyNegatedVector3(vPlaneNormal, N);
    dConstructPlane(vPlaneNormal, 0, prism.planes[0]);
    dCalcVectorCross3(vPlaneNormal, N, E0);
    dConstructPlane(vPlaneNormal, REAL(1e-5), prism.planes[1]);
    dCalcVectorCross3(vPlaneNormal, N, E1);
    dConstructPlane(vPlaneNormal, REAL(1e-5) - dCalcVectorDot3(E0, vPlaneNormal), prism.planes[2]);
    dCalcVectorCross3(vPlaneNormal, N, E2);
    dConstructPlane(vPlaneNormal, REAL(1e-5), prism.planes[3]);
}

// A plane n·(p − V) + d over points p measured from V is n·(p − O) + d − n·(V − O) over points
// measured from O; the edge plane of E1 passes through V1, the others through V0.
void PrismFromPoint(TrianglePrism &prism, const dVector3 &origin, const dVector3 &v0, const dVector3 &v1,
                    const dVector3 &N, const dVector3 &E0, const dVector3 &E1, const dVector3 &E2)
{
    dCopyVector3(prism.origin, origin);
    dVector3 w0, w1, vPlaneNormal;
    dSubtractVectors3(w0, v0, origin);
    dSubtractVectors3(w1, v1, origin);
    dCopyNegatedVector3(vPlaneNormal, N);
    dConstructPlane(vPlaneNormal, -dCalcVectorDot3(vPlaneNormal, w0), prism.planes[0]);
    dCalcVectorCross3(vPlaneNormal, N, E0);
    dConstructPlane(vPlaneNormal, REAL(1e-5) - dCalcVectorDot3(vPlaneNormal, w0), prism.planes[1]);
    dCalcVectorCross3(vPlaneNormal, N, E1);
    dConstructPlane(vPlaneNormal, REAL(1e-5) - dCalcVectorDot3(vPlaneNormal, w1), prism.planes[2]);
    dCalcVectorCross3(vPlaneNormal, N, E2);
    dConstructPlane(vPlaneNormal, REAL(1e-5) - dCalcVectorDot3(vPlaneNormal, w0), prism.planes[3]);
}

// A point p near the shape, moved to V0's frame and back, keeps about 2^-24·|V0 − p| of
// absolute precision: a few millionths of the shape's size within 32 sizes, millimetres for a
// metre-sized shape on a triangle whose corner lies 100 km away.
bool CornerFarFromShape(const dVector3 &corner, const dVector3 &shapeCentre, dReal shapeSize)
{
    const dReal kSpan = 32;
    dVector3 w;
    dSubtractVectors3(w, corner, shapeCentre);
    return dCalcVectorDot3(w, w) > kSpan * kSpan * shapeSize * shapeSize;
}

void PrismForShape(TrianglePrism &prism, const dVector3 &shapeCentre, dReal shapeSize, const dVector3 &v0,
                   const dVector3 &v1, const dVector3 &N, const dVector3 &E0, const dVector3 &E1,
                   const dVector3 &E2)
{
    if (CornerFarFromShape(v0, shapeCentre, shapeSize)) {
        PrismFromPoint(prism, shapeCentre, v0, v1, N, E0, E1, E2);
    } else {
        PrismFromFirstCorner(prism, v0, N, E0, E1, E2);
    }
}

bool ClipSegmentToTrianglePrism(dVector3 &p0, dVector3 &p1, const TrianglePrism &prism)
{
    dSubtractVectors3(p0, p0, prism.origin);
    dSubtractVectors3(p1, p1, prism.origin);
    for (int i = 0; i < 4; i++) {
        if (!dClipEdgeToPlane(p0, p1, prism.planes[i])) return false;
    }
    dAddVectors3(p0, p0, prism.origin);
    dAddVectors3(p1, p1, prism.origin);
    return true;
}

// The front plane (−N, N·W0) gives −(N·(q − W0)): a point q is carried to the plane by
// t·dir with t = that value / (N·dir). A prism side along the plane (N·dir = 0) meets it nowhere.
int ClipShapeSectionToTriangle(const dVector3 corners[], int count, const dVector3 &dir, const TrianglePrism &prism,
                               const dVector4 &keep, dVector3 out[kShapeSectionRoom])
{
    dIASSERT(count >= 3 && count <= 8);
    const dReal *front = prism.planes[0];
    const dReal along = -dCalcVectorDot3(front, dir);
    if (!(dFabs(along) > REAL(1e-6))) return 0;
    dVector3 work[kShapeSectionRoom];
    for (int i = 0; i < count; i++) {
        const dReal t = dPointPlaneDistance(corners[i], prism.planes[0]) / along;
        for (int k = 0; k < 3; k++) out[i][k] = corners[i][k] + t * dir[k];
        out[i][3] = 0;
    }
    // each clip of a convex polygon adds at most one point: 8 + 4 stays within half the room
    int n = count;
    const dReal *planes[4] = {prism.planes[1], prism.planes[2], prism.planes[3], keep};
    for (int p = 0; p < 4; p++) {
        int m = 0;
        dClipPolyToPlane(out, n, work, m, *(const dVector4 *)planes[p]);
        if (m > kShapeSectionRoom / 2) m = kShapeSectionRoom / 2;
        for (int i = 0; i < m; i++) dCopyVector4(out[i], work[i]);
        n = m;
        if (n == 0) break;
    }
    return n;
}

bool _IsNearContacts(const sLocalContactData &c1, const sLocalContactData &c2)
{
    for (int k = 0; k < 3; k++) {
        if (!(dFabs(c1.vPos[k] - c2.vPos[k]) < fSameContactPositionEpsilon)) return false;
    }
    for (int k = 0; k < 3; k++) {
        if (!(dFabs(c1.vNormal[k] - c2.vNormal[k]) < fSameContactNormalEpsilon)) return false;
    }
    return true;
}

void OptimizeLocalContacts(sLocalContactData *contacts, int count)
{
    for (int i = 0; i < count - 1; i++) {
        for (int j = i + 1; j < count; j++) {
            if (_IsNearContacts(contacts[i], contacts[j])) {
                if (_IsBetter(contacts[j], contacts[i])) contacts[i].nFlags = 0;
                else contacts[j].nFlags = 0;
            }
        }
    }
}

LocalContactArray::LocalContactArray(int capacity) : m_contacts(m_inline), m_heapBytes(0)
{
    if (capacity > kInlineContacts) {
        m_heapBytes = (size_t)capacity * sizeof(sLocalContactData);
        m_contacts = (sLocalContactData *)dAlloc(m_heapBytes);
    }
}

LocalContactArray::~LocalContactArray()
{
    if (m_heapBytes != 0 && m_contacts != NULL) dFree(m_contacts, m_heapBytes);
}

// The query frame is the world moved so that the mesh position is the origin; the model matrix is
// then the mesh rotation alone. The collision tree's box holds the geom's axes as its rows.
const udword *QueryOrientedBoxTriangles(dxTriMesh *TriMesh, dxGeom *Geom, unsigned uiTLSKind, const dVector3 Centre,
                                        const dVector3 HalfSize, const dMatrix3 Rotation, udword &count)
{
    TrimeshCollidersCache *cache = GetTrimeshCollidersCache(uiTLSKind);
    Pelzor::OBBCollider &Collider = cache->_OBBCollider;
    const dReal *TLPosition = dGeomGetPosition(TriMesh);
    const dReal *TLRotation = dGeomGetRotation(TriMesh);
    QirMaths::Matrix4x4 MeshMatrix;
    const dVector3 ZeroVector3 = {0, 0, 0, 0};
    MakeMatrix(ZeroVector3, TLRotation, MeshMatrix);

    QirMaths::OBB Box;
    Box.mCenter.Set((float)(Centre[0] - TLPosition[0]), (float)(Centre[1] - TLPosition[1]),
                    (float)(Centre[2] - TLPosition[2]));
    Box.mExtents.Set((float)HalfSize[0], (float)HalfSize[1], (float)HalfSize[2]);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) Box.mRot.m[i][j] = (float)Rotation[j * 4 + i];
    }

    bool ran;
    dxTriMesh::BoxTC *record = TriMesh->doBoxTC ? TriMesh->boxRecordOf(Geom) : NULL;
    if (record != NULL) {
        Collider.SetTemporalCoherence(true);
        ran = Collider.Collide(*record, Box, TriMesh->Data->BVTree, NULL, &MeshMatrix);
    } else {
        Collider.SetTemporalCoherence(false);
        ran = Collider.Collide(cache->defaultBoxCache, Box, TriMesh->Data->BVTree, NULL, &MeshMatrix);
    }
    const udword *Triangles = TouchedTriangles(Collider, ran, count);
    if (count != 0 && TriMesh->ArrayCallback != NULL) {
        TriMesh->ArrayCallback(TriMesh, Geom, (const int *)Triangles, (int)count);
    }
    return Triangles;
}

int dCollideCCTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dTriMeshClass);
    dIASSERT(o2->type == dCapsuleClass);
    dIASSERT((flags & NUMC_MASK) >= 1);

    dxTriMesh *TriMesh = (dxTriMesh *)o1;
    dxGeom *Capsule = o2;
    sTrimeshCapsuleColliderData cData;
    cData.SetupInitialContext(TriMesh, Capsule, flags, skip);

    const unsigned uiTLSKind = TriMesh->getParentSpaceTLSKind();
    dIASSERT(uiTLSKind == Capsule->getParentSpaceTLSKind());
    if (!TriMesh->hasTriangles()) return 0;
    udword TriCount;
    const dVector3 HalfSize = {cData.m_vCapsuleRadius, cData.m_vCapsuleRadius, cData.m_fCapsuleSize * REAL(0.5), 0};
    const udword *Triangles = QueryOrientedBoxTriangles(TriMesh, Capsule, uiTLSKind, cData.m_vCapsulePosition, HalfSize,
                                                        cData.m_mCapsuleRotation, TriCount);
    if (TriCount == 0) return 0;

    LocalContactArray local(flags & NUMC_MASK);
    if (!local.valid()) return 0;
    cData.m_gLocalContacts = local.data();
    const uint8 *UseFlags = TriMesh->Data->UseFlags;
    ForEachKeptTriangle(TriMesh, Capsule, Triangles, TriCount, cData.m_vTriMeshPos, cData.m_mTriMeshRot,
                        [&](int Triint, dVector3 dv[3]) {
                            const uint8 useFlags =
                                UseFlags != NULL ? UseFlags[Triint] : (uint8)dxTriMeshData::kUseAll;
                            bool bFinishSearching;
                            cData.TestCollisionForSingleTriangle(Triint, dv, useFlags, bFinishSearching);
                            return bFinishSearching;
                        });
    if (cData.m_ctContacts == 0) return 0;
    return cData._ProcessLocalContacts(contact, TriMesh, Capsule);
}
