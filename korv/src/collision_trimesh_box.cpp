// Box-versus-mesh collider: the tree's triangles near the box, a separating-axis test of each
// against the box over 13 axes, and clipping of the best axis's features into contact points,
// merged with the contacts already written.
//
// Meshes are one-sided: the triangle-normal axis separates only a box wholly in front of the
// triangle. A box wholly behind a triangle's plane is parted from it by a box axis or an edge
// axis instead; a box crossing the plane from behind gets the normal axis's contacts, which push
// it out through the front.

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

// A clipped polygon gains at most one point per plane: the box face (4) after four planes and the
// triangle (3) after five stay within 8 in exact arithmetic. Rounding may add a point or two, so
// the buffers hold more and clipping never writes past them.
const int kClipBufferPoints = 16;

struct sTrimeshBoxColliderData {
    sTrimeshBoxColliderData() : m_iBestAxis(0), m_iExitAxis(0), m_ctContacts(0) {}

    void SetupInitialContext(dxTriMesh *TriMesh, dxGeom *BoxGeom, int Flags, dContactGeom *Contacts, int Stride);
    void TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], bool &bOutFinishSearching);

    bool _cldTestOneTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex);
    bool _cldTestSeparatingAxes(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2);
    bool _cldTestNormal(dReal fp0, dReal fR, dVector3 vNormal, int iAxis);
    bool _cldTestFace(dReal fp0, dReal fp1, dReal fp2, dReal fR, dVector3 vNormal, int iAxis);
    bool _cldTestEdge(dReal fp0, dReal fp1, dReal fR, dVector3 vNormal, int iAxis);
    void _cldClipping(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex);
    void GenerateContact(int TriIndex, const dVector3 in_ContactPos, const dVector3 in_Normal, dReal in_Depth);

    void clipEdgeAxis(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex);
    void clipBoxFaceToTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex);
    void clipTriangleToBox(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex);
    void clipBoxSlabsToLargeTriangle(const dVector3 &v0, const dVector3 &v1, int iA0, const dVector3 &vA1,
                                     const dVector3 &vA2, int TriIndex);
    void generateFaceContacts(const dVector3 points[], int count, int iA0, int TriIndex);
    dReal boxSize() const { return 2 * dCalcVectorLength3(m_vBoxHalfSize); }
    bool arrayFullUnderUnimportant() const
    {
        return (m_iFlags & CONTACTS_UNIMPORTANT) && m_ctContacts >= (m_iFlags & NUMC_MASK);
    }
    void boxAxis(int i, dVector3 out) const { dGetMatrixColumn3(out, m_mHullBoxRot, i); }

    dMatrix3 m_mHullBoxRot;
    dVector3 m_vHullBoxPos;
    dVector3 m_vBoxHalfSize;
    dVector3 m_vHullDstPos;
    dVector3 m_vBestNormal;
    dReal m_fBestDepth;
    int m_iBestAxis;
    int m_iExitAxis;
    dVector3 m_vE0, m_vE1, m_vE2, m_vN;
    int m_iFlags;
    dContactGeom *m_ContactGeoms;
    int m_iStride;
    dxGeom *m_Geom1;
    dxGeom *m_Geom2;
    int m_ctContacts;
};

// Clips the polygon to the side where normal·p + offset >= 0, writing at most maxOut points.
void _cldClipPolyToPlane(const dVector3 avArrayIn[], int ctIn, dVector3 avArrayOut[], int &ctOut,
                         const dVector4 &plPlane, int maxOut)
{
    ctOut = 0;
    int i0 = ctIn - 1;
    for (int i1 = 0; i1 < ctIn; i0 = i1, i1++) {
        const dReal d0 = dPointPlaneDistance(avArrayIn[i0], plPlane);
        const dReal d1 = dPointPlaneDistance(avArrayIn[i1], plPlane);
        if (d0 >= 0 && ctOut < maxOut) {
            dCopyVector3(avArrayOut[ctOut], avArrayIn[i0]);
            ctOut++;
        }
        if (((d0 > 0 && d1 < 0) || (d0 < 0 && d1 > 0)) && ctOut < maxOut) {
            for (int k = 0; k < 3; k++) {
                avArrayOut[ctOut][k] = avArrayIn[i0][k] - (avArrayIn[i0][k] - avArrayIn[i1][k]) * d0 / (d0 - d1);
            }
            ctOut++;
        }
    }
}

// Lines P1 + s·u1 and P2 + t·u2 (unit directions), w = P2 − P1: the closest points satisfy
// s − b·t = u1·w and b·s − t = u2·w with b = u1·u2, solved by Cramer's rule over d = 1 − b².
bool _cldClosestPointOnTwoLines(const dVector3 vPoint1, const dVector3 vLenVec1, const dVector3 vPoint2,
                                const dVector3 vLenVec2, dReal &fvalue1, dReal &fvalue2)
{
    dVector3 diff;
    dSubtractVectors3(diff, vPoint2, vPoint1);
    const dReal uaub = dCalcVectorDot3(vLenVec1, vLenVec2);
    const dReal q1 = dCalcVectorDot3(vLenVec1, diff);
    const dReal q2 = -dCalcVectorDot3(vLenVec2, diff);
    const dReal d = 1 - uaub * uaub;
    if (d > 0) {
        const dReal inv = 1 / d;
        fvalue1 = (q1 + uaub * q2) * inv;
        fvalue2 = (uaub * q1 + q2) * inv;
        return true;
    }
    fvalue1 = 0;
    fvalue2 = 0;
    return false;
}

void sTrimeshBoxColliderData::SetupInitialContext(dxTriMesh *TriMesh, dxGeom *BoxGeom, int Flags,
                                                  dContactGeom *Contacts, int Stride)
{
    dCopyMatrix4x3(m_mHullBoxRot, dGeomGetRotation(BoxGeom));
    dCopyVector3(m_vHullBoxPos, dGeomGetPosition(BoxGeom));
    dVector3 lengths;
    dGeomBoxGetLengths(BoxGeom, lengths);
    for (int i = 0; i < 3; i++) m_vBoxHalfSize[i] = lengths[i] * REAL(0.5);
    dCopyVector3(m_vHullDstPos, dGeomGetPosition(TriMesh));
    m_ctContacts = 0;
    m_iStride = Stride;
    m_iFlags = Flags;
    m_ContactGeoms = Contacts;
    m_Geom1 = TriMesh;
    m_Geom2 = BoxGeom;
    m_fBestDepth = FLT_MAX;
    dSetZero(m_vBestNormal, 4);
}

// Triangle normal: the box reaches the triangle's plane from the front when its projection
// radius fR exceeds the centre's height over the plane, −fp0.
bool sTrimeshBoxColliderData::_cldTestNormal(dReal fp0, dReal fR, dVector3 vNormal, int iAxis)
{
    dReal fDepth = fR + fp0;
    if (fDepth < 0) return false;
    const dReal fLength = dCalcVectorLength3(vNormal);
    if (fLength > 0) {
        const dReal fOneOverLength = 1 / fLength;
        fDepth = fDepth * fOneOverLength;
        if (m_fBestDepth > fDepth) {
            for (int k = 0; k < 3; k++) m_vBestNormal[k] = -vNormal[k] * fOneOverLength;
            m_iBestAxis = iAxis;
            m_fBestDepth = fDepth;
        }
    }
    return true;
}

// The triangle's projections [fMin, fMax] against the box's [−fR, fR]: false when they are apart;
// else the smaller overlap names the side, and the axis is turned to point from the box to the
// triangle.
bool AxisOverlap(dReal fMin, dReal fMax, dReal fR, dVector3 vNormal, dReal &fDepth)
{
    const dReal fDepthMin = fR - fMin;
    const dReal fDepthMax = fMax + fR;
    if (fDepthMin < 0 || fDepthMax < 0) return false;
    if (fDepthMin > fDepthMax) {
        fDepth = fDepthMax;
        dNegateVector3(vNormal);
    } else {
        fDepth = fDepthMin;
    }
    return true;
}

// Box face axis (unit).
bool sTrimeshBoxColliderData::_cldTestFace(dReal fp0, dReal fp1, dReal fp2, dReal fR, dVector3 vNormal, int iAxis)
{
    const dReal fMin = fp0 < fp1 ? (fp0 < fp2 ? fp0 : fp2) : (fp1 < fp2 ? fp1 : fp2);
    const dReal fMax = fp0 > fp1 ? (fp0 > fp2 ? fp0 : fp2) : (fp1 > fp2 ? fp1 : fp2);
    dReal fDepth;
    if (!AxisOverlap(fMin, fMax, fR, vNormal, fDepth)) return false;
    if (m_fBestDepth > fDepth) {
        dCopyVector3(m_vBestNormal, vNormal);
        m_iBestAxis = iAxis;
        m_fBestDepth = fDepth;
    }
    return true;
}

// Edge axis (box axis × triangle edge, not unit): skipped when the two are parallel; an edge axis
// must beat the best depth by a factor of 1.5 to take its place, as its contact is one point.
bool sTrimeshBoxColliderData::_cldTestEdge(dReal fp0, dReal fp1, dReal fR, dVector3 vNormal, int iAxis)
{
    if (dCalcVectorDot3(vNormal, vNormal) <= FLT_EPSILON) return true;
    dReal fDepth;
    if (!AxisOverlap(fp0 < fp1 ? fp0 : fp1, fp0 > fp1 ? fp0 : fp1, fR, vNormal, fDepth)) return false;
    const dReal fLength = dCalcVectorLength3(vNormal);
    if (fLength > 0) {
        const dReal fOneOverLength = 1 / fLength;
        fDepth = fDepth * fOneOverLength;
        if (m_fBestDepth > fDepth * REAL(1.5)) {
            for (int k = 0; k < 3; k++) m_vBestNormal[k] = vNormal[k] * fOneOverLength;
            m_iBestAxis = iAxis;
            m_fBestDepth = fDepth;
        }
    }
    return true;
}

// With D = V0 − c, an axis L sees the triangle at L·D and its other vertices offset by L·E; for
// an edge axis A × E the edge's two vertices share one value and the third vertex sits (A × E)·E'
// further, which equals ±A·N for the edges used here.
bool sTrimeshBoxColliderData::_cldTestSeparatingAxes(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2)
{
    m_iBestAxis = 0;
    m_iExitAxis = -1;
    m_fBestDepth = FLT_MAX;

    dSubtractVectors3(m_vE0, v1, v0);
    dSubtractVectors3(m_vE1, v2, v0);
    dSubtractVectors3(m_vE2, m_vE1, m_vE0);
    dCalcVectorCross3(m_vN, m_vE0, m_vE1);
    if (dCalcVectorLength3(m_vN) == 0) return false;

    dVector3 vA0, vA1, vA2;
    boxAxis(0, vA0);
    boxAxis(1, vA1);
    boxAxis(2, vA2);
    const dReal fa0 = m_vBoxHalfSize[0], fa1 = m_vBoxHalfSize[1], fa2 = m_vBoxHalfSize[2];
    dVector3 vD;
    dSubtractVectors3(vD, v0, m_vHullBoxPos);

    dVector3 vL;
    dReal fp0, fp1, fp2, fR;

    // 1: triangle normal
    dCopyVector3(vL, m_vN);
    fp0 = dCalcVectorDot3(vL, vD);
    fR = fa0 * dFabs(dCalcVectorDot3(m_vN, vA0)) + fa1 * dFabs(dCalcVectorDot3(m_vN, vA1)) +
         fa2 * dFabs(dCalcVectorDot3(m_vN, vA2));
    if (!_cldTestNormal(fp0, fR, vL, 1)) { m_iExitAxis = 1; return false; }

    // 2 to 4: box faces
    const dVector3 *boxAxes[3] = {&vA0, &vA1, &vA2};
    for (int i = 0; i < 3; i++) {
        dCopyVector3(vL, *boxAxes[i]);
        fp0 = dCalcVectorDot3(vL, vD);
        fp1 = fp0 + dCalcVectorDot3(vL, m_vE0);
        fp2 = fp0 + dCalcVectorDot3(vL, m_vE1);
        fR = m_vBoxHalfSize[i];
        if (!_cldTestFace(fp0, fp1, fp2, fR, vL, 2 + i)) { m_iExitAxis = 2 + i; return false; }
    }

    // 5 to 13: box axis j × triangle edge k; the radius uses the two other box axes.
    const dVector3 *edges[3] = {&m_vE0, &m_vE1, &m_vE2};
    for (int j = 0; j < 3; j++) {
        const dReal AN = dCalcVectorDot3(*boxAxes[j], m_vN);
        const int o1 = j == 0 ? 1 : 0;
        const int o2 = j == 2 ? 1 : 2;
        for (int k = 0; k < 3; k++) {
            const int code = 5 + 3 * j + k;
            dCalcVectorCross3(vL, *boxAxes[j], *edges[k]);
            fp0 = dCalcVectorDot3(vL, vD);
            fp1 = k == 0 ? fp0 + AN : fp0 - AN;
            fR = m_vBoxHalfSize[o1] * dFabs(dCalcVectorDot3(*boxAxes[o2], *edges[k])) +
                 m_vBoxHalfSize[o2] * dFabs(dCalcVectorDot3(*boxAxes[o1], *edges[k]));
            if (!_cldTestEdge(fp0, fp1, fR, vL, code)) { m_iExitAxis = code; return false; }
        }
    }
    return true;
}

bool sTrimeshBoxColliderData::_cldTestOneTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2,
                                                  int TriIndex)
{
    if (!_cldTestSeparatingAxes(v0, v1, v2)) return false;
    if (m_iBestAxis == 0) return false;
    _cldClipping(v0, v1, v2, TriIndex);
    return true;
}

void sTrimeshBoxColliderData::TestCollisionForSingleTriangle(int Triint, dVector3 dv[3], bool &bOutFinishSearching)
{
    bOutFinishSearching = false;
    if (_cldTestOneTriangle(dv[0], dv[1], dv[2], Triint)) {
        bOutFinishSearching = (m_iFlags & CONTACTS_UNIMPORTANT) && m_ctContacts == (m_iFlags & NUMC_MASK);
    }
}

// Edge against edge: the box corner farthest along the normal lies on the box edge; the contact
// is the midpoint of the closest points of that edge's line and the triangle edge's line.
void sTrimeshBoxColliderData::clipEdgeAxis(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex)
{
    dVector3 vPa;
    dCopyVector3(vPa, m_vHullBoxPos);
    for (int i = 0; i < 3; i++) {
        dVector3 axis;
        boxAxis(i, axis);
        const dReal sign = dCalcVectorDot3(axis, m_vBestNormal) > 0 ? REAL(1.0) : REAL(-1.0);
        for (int k = 0; k < 3; k++) vPa[k] += sign * m_vBoxHalfSize[i] * axis[k];
    }
    const int iEdge = (m_iBestAxis - 5) % 3;
    dVector3 vPb, vub;
    if (iEdge == 0) {
        dCopyVector3(vPb, v0);
        dCopyVector3(vub, m_vE0);
    } else if (iEdge == 1) {
        dCopyVector3(vPb, v2);
        dCopyVector3(vub, m_vE1);
    } else {
        dCopyVector3(vPb, v1);
        dCopyVector3(vub, m_vE2);
    }
    _dNormalize3(vub);
    dVector3 vua;
    boxAxis((m_iBestAxis - 5) / 3, vua);
    dReal fParam1, fParam2;
    _cldClosestPointOnTwoLines(vPa, vua, vPb, vub, fParam1, fParam2);
    dVector3 vPntTmp;
    for (int k = 0; k < 3; k++) {
        vPa[k] += vua[k] * fParam1;
        vPb[k] += vub[k] * fParam2;
        vPntTmp[k] = (vPa[k] + vPb[k]) * REAL(0.5);
    }
    GenerateContact(TriIndex, vPntTmp, m_vBestNormal, m_fBestDepth);
}

// Triangle normal best: the box face most nearly facing the triangle, clipped to the triangle's
// prism and to the back of its plane; the depth of a point is its distance behind the plane.
void sTrimeshBoxColliderData::clipBoxFaceToTriangle(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2,
                                                    int TriIndex)
{
    dVector3 vNormal2;
    dCopyNegatedVector3(vNormal2, m_vBestNormal);
    dVector3 vA[3];
    for (int i = 0; i < 3; i++) boxAxis(i, vA[i]);
    const dVector3 vNr = {dCalcVectorDot3(vA[0], vNormal2), dCalcVectorDot3(vA[1], vNormal2),
                          dCalcVectorDot3(vA[2], vNormal2), 0};
    const dVector3 vAbsNormal = {dFabs(vNr[0]), dFabs(vNr[1]), dFabs(vNr[2]), 0};

    int iB0, iB1, iB2;
    if (vAbsNormal[1] > vAbsNormal[0]) {
        if (vAbsNormal[1] > vAbsNormal[2]) { iB1 = 0; iB0 = 1; iB2 = 2; }
        else { iB1 = 0; iB2 = 1; iB0 = 2; }
    } else {
        if (vAbsNormal[0] > vAbsNormal[2]) { iB0 = 0; iB1 = 1; iB2 = 2; }
        else { iB1 = 0; iB2 = 1; iB0 = 2; }
    }

    // Points are measured from V0, or from the box's centre when V0 lies far from the box
    // (CornerFarFromShape): a plane n·(p − V) = 0 through a corner V then has the offset
    // −n·(V − O) over points measured from O, and a point's height over the triangle's plane
    // is N·(p − (V0 − O)).
    const bool fromCentre = CornerFarFromShape(v0, m_vHullBoxPos, boxSize());
    const dReal *origin = fromCentre ? m_vHullBoxPos : v0;
    dVector3 w0, w2;
    dSubtractVectors3(w0, v0, origin);
    dSubtractVectors3(w2, v2, origin);
    dVector3 vCenter;
    const dReal faceSign = vNr[iB0] > 0 ? REAL(-1.0) : REAL(1.0);
    for (int k = 0; k < 3; k++) {
        vCenter[k] = m_vHullBoxPos[k] - origin[k] + faceSign * m_vBoxHalfSize[iB0] * vA[iB0][k];
    }
    const dReal e1 = m_vBoxHalfSize[iB1], e2 = m_vBoxHalfSize[iB2];
    dVector3 avPoints[kClipBufferPoints], avTempArray1[kClipBufferPoints], avTempArray2[kClipBufferPoints];
    dSetZero(&avTempArray1[0][0], kClipBufferPoints * 4);
    dSetZero(&avTempArray2[0][0], kClipBufferPoints * 4);
    for (int k = 0; k < 3; k++) {
        avPoints[0][k] = vCenter[k] + e1 * vA[iB1][k] - e2 * vA[iB2][k];
        avPoints[1][k] = vCenter[k] - e1 * vA[iB1][k] - e2 * vA[iB2][k];
        avPoints[2][k] = vCenter[k] - e1 * vA[iB1][k] + e2 * vA[iB2][k];
        avPoints[3][k] = vCenter[k] + e1 * vA[iB1][k] + e2 * vA[iB2][k];
    }

    // (a) behind the triangle's plane; (b)-(d) inside the prism over each edge.
    dVector4 plPlane;
    dVector3 vTemp;
    const auto throughV0 = [&](const dVector3 n) { return fromCentre ? -dCalcVectorDot3(n, w0) : REAL(0.0); };
    dCopyNegatedVector3(vTemp, m_vN);
    _dNormalize3(vTemp);
    dConstructPlane(vTemp, throughV0(vTemp), plPlane);
    int iTempCnt1, iTempCnt2;
    _cldClipPolyToPlane(avPoints, 4, avTempArray1, iTempCnt1, plPlane, kClipBufferPoints);

    dVector3 edge;
    dSubtractVectors3(edge, v1, v0);
    dCalcVectorCross3(vTemp, m_vN, edge);
    _dNormalize3(vTemp);
    dConstructPlane(vTemp, throughV0(vTemp), plPlane);
    _cldClipPolyToPlane(avTempArray1, iTempCnt1, avTempArray2, iTempCnt2, plPlane, kClipBufferPoints);

    dSubtractVectors3(edge, v2, v1);
    dCalcVectorCross3(vTemp, m_vN, edge);
    _dNormalize3(vTemp);
    dVector3 v0mv2;
    dSubtractVectors3(v0mv2, v0, v2);
    dConstructPlane(vTemp, fromCentre ? -dCalcVectorDot3(vTemp, w2) : dCalcVectorDot3(v0mv2, vTemp), plPlane);
    _cldClipPolyToPlane(avTempArray2, iTempCnt2, avTempArray1, iTempCnt1, plPlane, kClipBufferPoints);

    dSubtractVectors3(edge, v0, v2);
    dCalcVectorCross3(vTemp, m_vN, edge);
    _dNormalize3(vTemp);
    dConstructPlane(vTemp, throughV0(vTemp), plPlane);
    _cldClipPolyToPlane(avTempArray1, iTempCnt1, avTempArray2, iTempCnt2, plPlane, kClipBufferPoints);

    for (int i = 0; i < iTempCnt2; i++) {
        dReal fTempDepth = dCalcVectorDot3(vNormal2, avTempArray2[i]);
        if (fromCentre) fTempDepth -= dCalcVectorDot3(vNormal2, w0);
        if (fTempDepth > 0) fTempDepth = 0;
        dVector3 vPntTmp;
        dAddVectors3(vPntTmp, avTempArray2[i], origin);
        GenerateContact(TriIndex, vPntTmp, m_vBestNormal, -fTempDepth);
        if (arrayFullUnderUnimportant()) break;
    }
}

// Box face best: the triangle clipped to the box's face towards it and its four side slabs; the
// depth of a point is how far it lies inside that face.
void sTrimeshBoxColliderData::clipTriangleToBox(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2,
                                                int TriIndex)
{
    const int iA0 = m_iBestAxis - 2;
    const int iA1 = iA0 == 0 ? 1 : 0;
    const int iA2 = iA0 == 2 ? 1 : 2;
    dVector3 vA1, vA2;
    boxAxis(iA1, vA1);
    boxAxis(iA2, vA2);
    if (CornerFarFromShape(v0, m_vHullBoxPos, boxSize())) {
        clipBoxSlabsToLargeTriangle(v0, v1, iA0, vA1, vA2, TriIndex);
        return;
    }
    dVector3 avPoints[kClipBufferPoints], avTempArray1[kClipBufferPoints], avTempArray2[kClipBufferPoints];
    dSetZero(&avTempArray1[0][0], kClipBufferPoints * 4);
    dSetZero(&avTempArray2[0][0], kClipBufferPoints * 4);
    dSubtractVectors3(avPoints[0], v0, m_vHullBoxPos);
    dSubtractVectors3(avPoints[1], v1, m_vHullBoxPos);
    dSubtractVectors3(avPoints[2], v2, m_vHullBoxPos);

    dVector4 plPlane;
    dVector3 vTemp;
    int iTempCnt1, iTempCnt2;
    dCopyNegatedVector3(vTemp, m_vBestNormal);
    dConstructPlane(vTemp, m_vBoxHalfSize[iA0], plPlane);
    _cldClipPolyToPlane(avPoints, 3, avTempArray1, iTempCnt1, plPlane, kClipBufferPoints);

    dConstructPlane(vA1, m_vBoxHalfSize[iA1], plPlane);
    _cldClipPolyToPlane(avTempArray1, iTempCnt1, avTempArray2, iTempCnt2, plPlane, kClipBufferPoints);
    dCopyNegatedVector3(vTemp, vA1);
    dConstructPlane(vTemp, m_vBoxHalfSize[iA1], plPlane);
    _cldClipPolyToPlane(avTempArray2, iTempCnt2, avTempArray1, iTempCnt1, plPlane, kClipBufferPoints);
    dConstructPlane(vA2, m_vBoxHalfSize[iA2], plPlane);
    _cldClipPolyToPlane(avTempArray1, iTempCnt1, avTempArray2, iTempCnt2, plPlane, kClipBufferPoints);
    dCopyNegatedVector3(vTemp, vA2);
    dConstructPlane(vTemp, m_vBoxHalfSize[iA2], plPlane);
    _cldClipPolyToPlane(avTempArray2, iTempCnt2, avTempArray1, iTempCnt1, plPlane, kClipBufferPoints);

    generateFaceContacts(avTempArray1, iTempCnt1, iA0, TriIndex);
}

// The face path's contacts from points measured from the box's centre: a point's depth is how
// far it lies inside the face of axis iA0.
void sTrimeshBoxColliderData::generateFaceContacts(const dVector3 points[], int count, int iA0, int TriIndex)
{
    for (int i = 0; i < count; i++) {
        dReal fTempDepth = dCalcVectorDot3(m_vBestNormal, points[i]) - m_vBoxHalfSize[iA0];
        if (fTempDepth > 0) fTempDepth = 0;
        dVector3 vPntTmp;
        dAddVectors3(vPntTmp, points[i], m_vHullBoxPos);
        GenerateContact(TriIndex, vPntTmp, m_vBestNormal, -fTempDepth);
        if (arrayFullUnderUnimportant()) break;
    }
}

// The face path for a triangle far larger than the box: the four side lines of the slabs of
// axes A1 and A2 (at ±h1·A1 ± h2·A2 from the centre, along the best normal) meet the triangle's
// plane in a parallelogram, which clipped to the triangle and to the near side of the box face is
// the polygon clipTriangleToBox finds, computed from the box's centre.
void sTrimeshBoxColliderData::clipBoxSlabsToLargeTriangle(const dVector3 &v0, const dVector3 &v1, int iA0,
                                                          const dVector3 &vA1, const dVector3 &vA2, int TriIndex)
{
    const int iA1 = iA0 == 0 ? 1 : 0;
    const int iA2 = iA0 == 2 ? 1 : 2;
    // the prism takes the edges V1 − V0, V2 − V1, V0 − V2
    dVector3 vE2;
    dCopyNegatedVector3(vE2, m_vE1);
    TrianglePrism prism;
    PrismFromPoint(prism, m_vHullBoxPos, v0, v1, m_vN, m_vE0, m_vE2, vE2);
    dVector3 corners[4];
    const dReal signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 3; k++) {
            corners[c][k] = signs[c][0] * m_vBoxHalfSize[iA1] * vA1[k] + signs[c][1] * m_vBoxHalfSize[iA2] * vA2[k];
        }
        corners[c][3] = 0;
    }
    dVector4 keep;
    dVector3 vTemp;
    dCopyNegatedVector3(vTemp, m_vBestNormal);
    dConstructPlane(vTemp, m_vBoxHalfSize[iA0], keep);
    dVector3 points[kShapeSectionRoom];
    const int count = ClipShapeSectionToTriangle(corners, 4, m_vBestNormal, prism, keep, points);
    generateFaceContacts(points, count, iA0, TriIndex);
}

void sTrimeshBoxColliderData::_cldClipping(const dVector3 &v0, const dVector3 &v1, const dVector3 &v2, int TriIndex)
{
    dIASSERT(!(m_iFlags & CONTACTS_UNIMPORTANT) || m_ctContacts < (m_iFlags & NUMC_MASK));
    if (m_iBestAxis > 4) {
        clipEdgeAxis(v0, v1, v2, TriIndex);
    } else if (m_iBestAxis == 1) {
        clipBoxFaceToTriangle(v0, v1, v2, TriIndex);
    } else {
        clipTriangleToBox(v0, v1, v2, TriIndex);
    }
}

// A point met before with the same normal is one contact (the deeper depth wins); with the array
// full a deeper point replaces the shallowest contact.
void sTrimeshBoxColliderData::GenerateContact(int TriIndex, const dVector3 in_ContactPos, const dVector3 in_Normal,
                                              dReal in_Depth)
{
    int TriCount = m_ctContacts;
    dContactGeom *Contact = NULL;
    if (!(m_iFlags & CONTACTS_UNIMPORTANT)) {
        dReal MinDepth = dInfinity;
        dContactGeom *MinContact = NULL;
        for (int i = 0; i < TriCount; i++) {
            dContactGeom *c = SAFECONTACT(m_iFlags, m_ContactGeoms, i, m_iStride);
            dVector3 diff;
            dSubtractVectors3(diff, in_ContactPos, c->pos);
            if (dCalcVectorDot3(diff, diff) < FLT_EPSILON &&
                REAL(1.0) - dCalcVectorDot3(in_Normal, c->normal) < FLT_EPSILON) {
                if (in_Depth > c->depth) {
                    c->depth = in_Depth;
                    c->side1 = TriIndex;
                }
                return;
            }
            if (c->depth < MinDepth) {
                MinDepth = c->depth;
                MinContact = c;
            }
        }
        if (TriCount < (m_iFlags & NUMC_MASK)) {
            Contact = NULL;
        } else if (MinContact != NULL && in_Depth > MinDepth) {
            Contact = MinContact;
        } else {
            return;
        }
    } else {
        dIASSERT(TriCount < (m_iFlags & NUMC_MASK));
    }
    if (Contact == NULL) {
        Contact = SAFECONTACT(m_iFlags, m_ContactGeoms, TriCount, m_iStride);
        Contact->pos[3] = 0;
        Contact->normal[3] = 0;
        TriCount++;
    }
    dCopyVector3(Contact->pos, in_ContactPos);
    dCopyVector3(Contact->normal, in_Normal);
    Contact->depth = in_Depth;
    dSetContactGeoms(Contact, m_Geom1, m_Geom2, TriIndex, -1);
    m_ctContacts = TriCount;
}

} // namespace

int dCollideBTL(dxGeom *g1, dxGeom *BoxGeom, int Flags, dContactGeom *Contacts, int Stride)
{
    dIASSERT(Stride >= (int)sizeof(dContactGeom));
    dIASSERT(g1->type == dTriMeshClass);
    dIASSERT(BoxGeom->type == dBoxClass);
    dIASSERT((Flags & NUMC_MASK) >= 1);

    dxTriMesh *TriMesh = (dxTriMesh *)g1;
    sTrimeshBoxColliderData cData;
    cData.SetupInitialContext(TriMesh, BoxGeom, Flags, Contacts, Stride);

    const unsigned uiTLSKind = TriMesh->getParentSpaceTLSKind();
    dIASSERT(uiTLSKind == BoxGeom->getParentSpaceTLSKind());
    if (!TriMesh->hasTriangles()) {
        return 0;
    }
    udword TriCount;
    const udword *Triangles = QueryOrientedBoxTriangles(TriMesh, BoxGeom, uiTLSKind, cData.m_vHullBoxPos,
                                                        cData.m_vBoxHalfSize, cData.m_mHullBoxRot, TriCount);
    if (TriCount == 0) {
        return 0;
    }
    const dReal *TLRotation = dGeomGetRotation(TriMesh);
    const dReal *TLPosition = dGeomGetPosition(TriMesh);
    for (udword i = 0; i < TriCount; i++) {
        const int Triint = (int)Triangles[i];
        if (!Callback(TriMesh, BoxGeom, Triint)) continue;
        dVector3 dv[3];
        FetchTriangle(TriMesh, Triint, TLPosition, TLRotation, dv);
        bool bFinishSearching;
        cData.TestCollisionForSingleTriangle(Triint, dv, bFinishSearching);
        if (bFinishSearching) break;
    }
    return cData.m_ctContacts;
}
