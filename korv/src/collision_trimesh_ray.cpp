// Ray-versus-mesh collider: the faces the tree's ray query stabs, each one contact at the hit
// point with the hit distance as depth and the negated face normal.

#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

// The query runs in a frame with the world's axes whose origin is the mesh position, so the hit
// parameters along the unit direction are world distances.
int dCollideRTL(dxGeom *g1, dxGeom *RayGeom, int Flags, dContactGeom *Contacts, int Stride)
{
    dIASSERT(Stride >= (int)sizeof(dContactGeom));
    dIASSERT(g1->type == dTriMeshClass);
    dIASSERT(RayGeom->type == dRayClass);
    dIASSERT((Flags & NUMC_MASK) >= 1);
    const unsigned uiTLSKind = g1->getParentSpaceTLSKind();
    dIASSERT(uiTLSKind == RayGeom->getParentSpaceTLSKind());

    dxTriMesh *TriMesh = (dxTriMesh *)g1;
    const dReal Length = dGeomRayGetLength(RayGeom);
    // A negative length reaches nothing: the ray never stabs backwards.
    if (!TriMesh->hasTriangles() || !(Length >= 0)) {
        return 0;
    }
    TrimeshCollidersCache *cache = GetTrimeshCollidersCache(uiTLSKind);
    Pelzor::RayCollider &Collider = cache->_RayCollider;
    Collider.SetFirstContact(dGeomRayGetFirstContact(RayGeom) != 0);
    Collider.SetClosestHit(dGeomRayGetClosestHit(RayGeom) != 0);
    Collider.SetCulling(dGeomRayGetBackfaceCull(RayGeom) != 0);
    Collider.SetMaxDist((float)Length);

    const dReal *TLPosition = dGeomGetPosition(TriMesh);
    const dReal *TLRotation = dGeomGetRotation(TriMesh);
    QirMaths::Matrix4x4 MeshMatrix;
    const dVector3 ZeroVector3 = {0, 0, 0, 0};
    MakeMatrix(ZeroVector3, TLRotation, MeshMatrix);

    dVector3 Origin, Direction;
    dGeomRayGet(RayGeom, Origin, Direction);
    QirMaths::Ray WorldRay;
    WorldRay.mOrig.Set((float)(Origin[0] - TLPosition[0]), (float)(Origin[1] - TLPosition[1]),
                       (float)(Origin[2] - TLPosition[2]));
    WorldRay.mDir.Set((float)Direction[0], (float)Direction[1], (float)Direction[2]);

    udword TriCount = 0;
    if (Collider.Collide(WorldRay, TriMesh->Data->BVTree, &MeshMatrix)) {
        TriCount = cache->Faces.GetNbFaces();
    }
    if (TriCount == 0) {
        return 0;
    }
    const Pelzor::CollisionFace *Faces = cache->Faces.GetFaces();
    const int MaxContacts = Flags & NUMC_MASK;
    int OutTriCount = 0;
    for (udword i = 0; i < TriCount; i++) {
        const Pelzor::CollisionFace &face = Faces[i];
        if (TriMesh->RayCallback != NULL &&
            TriMesh->RayCallback(TriMesh, RayGeom, (int)face.mFaceID, face.mU, face.mV) == 0) {
            continue;
        }
        const int TriIndex = (int)face.mFaceID;
        if (!Callback(TriMesh, RayGeom, TriIndex)) continue;

        dContactGeom *Contact = SAFECONTACT(Flags, Contacts, OutTriCount, Stride);
        dVector3 dv[3];
        FetchTriangle(TriMesh, TriIndex, TLPosition, TLRotation, dv);
        dVector3 vu, vv;
        dSubtractVectors3(vu, dv[1], dv[0]);
        dSubtractVectors3(vv, dv[2], dv[0]);
        dCalcVectorCross3(Contact->normal, vv, vu);
        if (!_dSafeNormalize3(Contact->normal)) continue;  // zero area: the slot is reused

        const dReal T = face.mDistance;
        for (int k = 0; k < 3; k++) Contact->pos[k] = Origin[k] + T * Direction[k];
        Contact->pos[3] = 0;
        Contact->depth = T;
        dSetContactGeoms(Contact, TriMesh, RayGeom, TriIndex);
        if (++OutTriCount == MaxContacts) break;
    }
    return OutTriCount;
}
