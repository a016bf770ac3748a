// Sphere-versus-mesh collider: the tree's triangles near the sphere, the closest point of each to
// the centre, one contact per triangle the sphere reaches from the front, then merging by the
// mesh geom's option.

#include <float.h>
#include <cmath>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

// The closest point Origin + u·Edge0 + v·Edge1 of the triangle to Center. With D = Origin −
// Center the squared distance is Q(u, v) = A00·u² + 2·A01·u·v + A11·v² + 2·B0·u + 2·B1·v + C;
// its free minimum, scaled by Det = A00·A11 − A01², is u = A01·B1 − A11·B0, v = A01·B0 − A00·B1.
// When that lies outside the triangle the minimum is on the edge (or corner) of the region it
// falls in, found by minimising Q along that edge. True when the sphere reaches the triangle;
// Dist is then Radius minus the distance. Real is the precision of the arithmetic (see
// TriangleOutgrowsSingle).
template <class Real>
static Real Dot3(const Real *a, const Real *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <class Real>
static bool GetContactData(const Real *Center, Real Radius, const Real *Origin, const Real *Edge0,
                           const Real *Edge1, Real &Dist, Real &u, Real &v)
{
    Real Diff[3];
    for (int k = 0; k < 3; k++) Diff[k] = Origin[k] - Center[k];
    const Real A00 = Dot3(Edge0, Edge0);
    const Real A01 = Dot3(Edge0, Edge1);
    const Real A11 = Dot3(Edge1, Edge1);
    const Real B0 = Dot3(Diff, Edge0);
    const Real B1 = Dot3(Diff, Edge1);
    const Real C = Dot3(Diff, Diff);
    const Real Det = std::fabs(A00 * A11 - A01 * A01);
    u = A01 * B1 - A11 * B0;
    v = A01 * B0 - A00 * B1;
    Real DistSq;

    if (u + v <= Det) {
        if (u < 0) {
            if (v < 0) {
                if (B0 < 0) {
                    v = 0;
                    if (-B0 >= A00) { u = 1; DistSq = A00 + 2 * B0 + C; }
                    else { u = -B0 / A00; DistSq = B0 * u + C; }
                } else {
                    u = 0;
                    if (B1 >= 0) { v = 0; DistSq = C; }
                    else if (-B1 >= A11) { v = 1; DistSq = A11 + 2 * B1 + C; }
                    else { v = -B1 / A11; DistSq = B1 * v + C; }
                }
            } else {
                u = 0;
                if (B1 >= 0) { v = 0; DistSq = C; }
                else if (-B1 >= A11) { v = 1; DistSq = A11 + 2 * B1 + C; }
                else { v = -B1 / A11; DistSq = B1 * v + C; }
            }
        } else if (v < 0) {
            v = 0;
            if (B0 >= 0) { u = 0; DistSq = C; }
            else if (-B0 >= A00) { u = 1; DistSq = A00 + 2 * B0 + C; }
            else { u = -B0 / A00; DistSq = B0 * u + C; }
        } else {
            if (Det == 0) {
                u = 0;
                v = 0;
                DistSq = (Real)FLT_MAX;
            } else {
                const Real InvDet = 1 / Det;
                u *= InvDet;
                v *= InvDet;
                DistSq = u * (A00 * u + A01 * v + 2 * B0) + v * (A01 * u + A11 * v + 2 * B1) + C;
            }
        }
    } else {
        const Real Denom = A00 - 2 * A01 + A11;
        if (u < 0) {
            const Real Tmp0 = A01 + B0;
            const Real Tmp1 = A11 + B1;
            if (Tmp1 > Tmp0) {
                const Real Numer = Tmp1 - Tmp0;
                if (Numer >= Denom) { u = 1; v = 0; DistSq = A00 + 2 * B0 + C; }
                else {
                    u = Numer / Denom;
                    v = 1 - u;
                    DistSq = u * (A00 * u + A01 * v + 2 * B0) + v * (A01 * u + A11 * v + 2 * B1) + C;
                }
            } else {
                u = 0;
                if (Tmp1 <= 0) { v = 1; DistSq = A11 + 2 * B1 + C; }
                else if (B1 >= 0) { v = 0; DistSq = C; }
                else { v = -B1 / A11; DistSq = B1 * v + C; }
            }
        } else if (v < 0) {
            const Real Tmp0 = A01 + B1;
            const Real Tmp1 = A00 + B0;
            if (Tmp1 > Tmp0) {
                const Real Numer = Tmp1 - Tmp0;
                if (Numer >= Denom) { v = 1; u = 0; DistSq = A11 + 2 * B1 + C; }
                else {
                    v = Numer / Denom;
                    u = 1 - v;
                    DistSq = u * (A00 * u + A01 * v + 2 * B0) + v * (A01 * u + A11 * v + 2 * B1) + C;
                }
            } else {
                v = 0;
                if (Tmp1 <= 0) { u = 1; DistSq = A00 + 2 * B0 + C; }
                else if (B0 >= 0) { u = 0; DistSq = C; }
                else { u = -B0 / A00; DistSq = B0 * u + C; }
            }
        } else {
            const Real Numer = A11 + B1 - A01 - B0;
            if (Numer <= 0) { u = 0; v = 1; DistSq = A11 + 2 * B1 + C; }
            else if (Numer >= Denom) { u = 1; v = 0; DistSq = A00 + 2 * B0 + C; }
            else {
                u = Numer / Denom;
                v = 1 - u;
                DistSq = u * (A00 * u + A01 * v + 2 * B0) + v * (A01 * u + A11 * v + 2 * B1) + C;
            }
        }
    }

    Dist = std::sqrt(std::fabs(DistSq));
    if (Radius >= Dist) {
        Dist = Radius - Dist;
        return true;
    }
    return false;
}

// Q's terms are each as large as (|D| + |Edge|)², and its value, the squared distance, is at most
// Radius² where there is a contact: single precision keeps about 2^-24·(|D| + |Edge|)² of it,
// which at 32 radii is a few millionths of the radius and grows with the square from there (a
// ground triangle 300 m across under a sphere of radius 0.5 is already 0.7 mm off, one of 2 km
// misses the sphere). Triangles that large relative to the sphere take the closest point in
// double precision; all others keep the single-precision arithmetic.
static bool TriangleOutgrowsSingle(const dVector3 Center, dReal Radius, const dVector3 Origin, const dVector3 Edge0,
                                   const dVector3 Edge1)
{
    const dReal kSpan = 32;
    dVector3 Diff;
    dSubtractVectors3(Diff, Origin, Center);
    const dReal limit = kSpan * kSpan * Radius * Radius;
    return dCalcVectorDot3(Diff, Diff) > limit || dCalcVectorDot3(Edge0, Edge0) > limit ||
           dCalcVectorDot3(Edge1, Edge1) > limit;
}

// GetContactData in double precision for the corners P[0..2], with the triangle moved so that
// the centre is the origin: the differences of single-precision values are exact in double, so
// the closest point's offset from the centre, D + u·Edge0 + v·Edge1, keeps the digits that
// single precision loses at the triangle's far corners. ContactPos = Center + that offset.
static bool ClosestPointInDouble(const dVector3 Center, dReal Radius, const dVector3 P[3], dReal &Depth,
                                 dVector3 ContactPos)
{
    const double Origin[3] = {0, 0, 0};
    double D[3], Edge0[3], Edge1[3];
    for (int k = 0; k < 3; k++) {
        D[k] = (double)P[0][k] - (double)Center[k];
        Edge0[k] = (double)P[1][k] - (double)P[0][k];
        Edge1[k] = (double)P[2][k] - (double)P[0][k];
    }
    double Dist, u, v;
    // GetContactData measures from its Center to its Origin: here the origin to D
    if (!GetContactData(Origin, (double)Radius, D, Edge0, Edge1, Dist, u, v)) return false;
    Depth = (dReal)Dist;
    for (int k = 0; k < 3; k++) {
        ContactPos[k] = (dReal)((double)Center[k] + (D[k] + u * Edge0[k] + v * Edge1[k]));
    }
    return true;
}

// The candidate triangles of the tree query: null (count 0) when the query could not run or found
// nothing, so that a list left from an earlier query is never read.
static const udword *QuerySphereCandidates(dxTriMesh *TriMesh, dxGeom *SphereGeom, TrimeshCollidersCache *cache,
                                           udword &count)
{
    count = 0;
    Pelzor::SphereCollider &Collider = cache->_SphereCollider;
    const dReal *TLPosition = dGeomGetPosition(TriMesh);
    const dReal *TLRotation = dGeomGetRotation(TriMesh);
    QirMaths::Matrix4x4 MeshMatrix;
    const dVector3 ZeroVector3 = {0, 0, 0, 0};
    MakeMatrix(ZeroVector3, TLRotation, MeshMatrix);

    const dReal *Position = dGeomGetPosition(SphereGeom);
    const dReal Radius = dGeomSphereGetRadius(SphereGeom);
    QirMaths::Sphere Sphere;
    Sphere.mCenter.Set((float)(Position[0] - TLPosition[0]), (float)(Position[1] - TLPosition[1]),
                       (float)(Position[2] - TLPosition[2]));
    Sphere.mRadius = (float)Radius;

    bool ran;
    dxTriMesh::SphereTC *record = TriMesh->doSphereTC ? TriMesh->sphereRecordOf(SphereGeom) : NULL;
    if (record != NULL) {
        Collider.SetTemporalCoherence(true);
        ran = Collider.Collide(*record, Sphere, TriMesh->Data->BVTree, NULL, &MeshMatrix);
    } else {
        Collider.SetTemporalCoherence(false);
        ran = Collider.Collide(cache->defaultSphereCache, Sphere, TriMesh->Data->BVTree, NULL, &MeshMatrix);
    }
    return TouchedTriangles(Collider, ran, count);
}

// The depth-weighted sum of the contacts' normals, made unit; false when it has no length.
static bool MergedNormal(int Flags, dContactGeom *Contacts, int Stride, int count, dVector4 Normal)
{
    dSetZero(Normal, 4);
    for (int k = 0; k < count; k++) {
        const dContactGeom *c = SAFECONTACT(Flags, Contacts, k, Stride);
        for (int i = 0; i < 4; i++) Normal[i] += c->normal[i] * c->depth;
    }
    return _dSafeNormalize3(Normal) != 0;
}

// Merges all contacts into contact 0: mean position, merged normal, and the depth that gives each
// contact's depth along its own normal (depth_k / cos, the cosine floored at 0.5). When some
// contact's normal is at right angles to the merged one (or the normals cancel) no merged depth
// exists: every contact is kept as it was.
static int MergeContactsFully(dxTriMesh *TriMesh, dxGeom *SphereGeom, int Flags, dContactGeom *Contacts,
                              int Stride, int OutTriCount)
{
    dContactGeom *first = SAFECONTACT(Flags, Contacts, 0, Stride);
    dSetContactGeoms(first, TriMesh, SphereGeom, first->side1, -1);
    if (OutTriCount == 1 || (Flags & CONTACTS_UNIMPORTANT)) {
        return 1;
    }
    dVector4 normal;
    if (!MergedNormal(Flags, Contacts, Stride, OutTriCount, normal)) {
        return OutTriCount;
    }
    const dReal minEffectiveness = REAL(0.5);
    dReal mergedDepth = 0;
    for (int k = 0; k < OutTriCount; k++) {
        const dContactGeom *c = SAFECONTACT(Flags, Contacts, k, Stride);
        dReal effectiveness = dCalcVectorDot3(normal, c->normal);
        if (effectiveness < FLT_EPSILON) {
            return OutTriCount;
        }
        if (effectiveness < minEffectiveness) effectiveness = minEffectiveness;
        const dReal adjusted = c->depth / effectiveness;
        if (adjusted > mergedDepth) mergedDepth = adjusted;
    }
    // Only now that the merge is sure does contact 0 change.
    dVector3 pos = {0, 0, 0, 0};
    int TriIndex = first->side1;
    for (int k = 0; k < OutTriCount; k++) {
        const dContactGeom *c = SAFECONTACT(Flags, Contacts, k, Stride);
        dAddVectors3(pos, pos, c->pos);
        if (k > 0) {
            TriIndex = TriMesh->TriMergeCallback != NULL ? TriMesh->TriMergeCallback(TriMesh, TriIndex, c->side1) : -1;
        }
    }
    first->side1 = TriIndex;
    for (int i = 0; i < 3; i++) first->pos[i] = pos[i] / (dReal)OutTriCount;
    first->depth = mergedDepth;
    normal[3] = 0;
    dCopyVector4(first->normal, normal);
    return 1;
}

int dCollideSTL(dxGeom *g1, dxGeom *SphereGeom, int Flags, dContactGeom *Contacts, int Stride)
{
    dIASSERT(Stride >= (int)sizeof(dContactGeom));
    dIASSERT(g1->type == dTriMeshClass);
    dIASSERT(SphereGeom->type == dSphereClass);
    dIASSERT((Flags & NUMC_MASK) >= 1);
    const unsigned uiTLSKind = g1->getParentSpaceTLSKind();
    dIASSERT(uiTLSKind == SphereGeom->getParentSpaceTLSKind());

    dxTriMesh *TriMesh = (dxTriMesh *)g1;
    if (!TriMesh->hasTriangles()) {
        return 0;
    }
    udword TriCount;
    const udword *Triangles = QuerySphereCandidates(TriMesh, SphereGeom, GetTrimeshCollidersCache(uiTLSKind), TriCount);
    if (TriCount == 0) {
        return 0;
    }
    if (TriMesh->ArrayCallback != NULL) {
        TriMesh->ArrayCallback(TriMesh, SphereGeom, (const int *)Triangles, (int)TriCount);
    }

    const dReal *TLPosition = dGeomGetPosition(TriMesh);
    const dReal *TLRotation = dGeomGetRotation(TriMesh);
    const dReal *Position = dGeomGetPosition(SphereGeom);
    const dReal Radius = dGeomSphereGetRadius(SphereGeom);
    const int MaxContacts = Flags & NUMC_MASK;
    int OutTriCount = 0;

    for (udword i = 0; i < TriCount && OutTriCount != MaxContacts; i++) {
        const int TriIndex = (int)Triangles[i];
        if (!Callback(TriMesh, SphereGeom, TriIndex)) continue;

        dVector3 dv[3];
        FetchTriangle(TriMesh, TriIndex, TLPosition, TLRotation, dv);
        dVector3 vu, vv, n;
        dSubtractVectors3(vu, dv[1], dv[0]);
        dSubtractVectors3(vv, dv[2], dv[0]);
        dCalcVectorCross3(n, vu, vv);
        if (!_dSafeNormalize3(n)) continue;

        // behind the face: one-sided meshes
        const dReal side = dCalcVectorDot3(n, Position) - dCalcVectorDot3(n, dv[0]);
        if (side < 0) continue;

        dReal Depth;
        dVector3 ContactPos;
        if (TriangleOutgrowsSingle(Position, Radius, dv[0], vu, vv)) {
            if (!ClosestPointInDouble(Position, Radius, dv, Depth, ContactPos)) continue;
        } else {
            dReal u, v;
            if (!GetContactData(Position, Radius, dv[0], vu, vv, Depth, u, v)) continue;
            const dReal w = REAL(1.0) - u - v;
            for (int k = 0; k < 3; k++) ContactPos[k] = w * dv[0][k] + u * dv[1][k] + v * dv[2][k];
        }
        if (Depth < 0) continue;

        // Scales the depth of an edge or corner contact by the cosine between the face normal and
        // the direction to the centre. A centre on the triangle itself (within rounding of the
        // radius) has no direction: it is a face contact, cosine 1.
        dVector3 dir;
        dSubtractVectors3(dir, Position, ContactPos);
        const dReal dirLength = dCalcVectorLength3(dir);
        const dReal dirProj =
            dirLength > Radius * REAL(1e-5) ? dCalcVectorDot3(dir, n) / dirLength : REAL(1.0);
        if (dirProj < 0) continue;

        dContactGeom *Contact = SAFECONTACT(Flags, Contacts, OutTriCount, Stride);
        dCopyVector3(Contact->pos, ContactPos);
        Contact->pos[3] = 0;
        dCopyNegatedVector3(Contact->normal, n);
        Contact->normal[3] = 0;
        Contact->depth = Depth * dirProj;
        dSetContactGeoms(Contact, TriMesh, SphereGeom, TriIndex, -1);
        OutTriCount++;
    }
    if (OutTriCount == 0) {
        return 0;
    }

    switch (TriMesh->SphereContactsMergeOption) {
    case DONT_MERGE_CONTACTS:
        return OutTriCount;
    case MERGE_CONTACT_NORMALS:
        if (OutTriCount != 1 && !(Flags & CONTACTS_UNIMPORTANT)) {
            dVector4 Normal;
            if (MergedNormal(Flags, Contacts, Stride, OutTriCount, Normal)) {
                for (int k = 0; k < OutTriCount; k++) {
                    dCopyVector4(SAFECONTACT(Flags, Contacts, k, Stride)->normal, Normal);
                }
            }
        }
        return OutTriCount;
    case MERGE_CONTACTS_FULLY:
        return MergeContactsFully(TriMesh, SphereGeom, Flags, Contacts, Stride, OutTriCount);
    }
    dIASSERT(TriMesh->SphereContactsMergeOption == DONT_MERGE_CONTACTS);
    return OutTriCount;
}
