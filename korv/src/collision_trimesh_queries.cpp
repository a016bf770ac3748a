// What the mesh colliders share beside their one cache: the triangle prisms and the clipping to
// them, the merge of the capsule and cylinder colliders' local contacts and the storage for them,
// and the oriented-box tree query of the box, capsule and cylinder colliders.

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

const dReal fSameContactPositionEpsilon = REAL(0.0001);
const dReal fSameContactNormalEpsilon = REAL(0.0001);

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
