// Mesh-versus-plane collider: one contact per distinct mesh vertex below the plane, found by
// walking every triangle; the shared vertex-use bits let each vertex be looked at once.

#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

// The plane holds the points x with n·x = d, n pointing out of the solid, so a vertex v lies
// d − n·v below it.
int dCollideTrimeshPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contacts, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dTriMeshClass, dPlaneClass);
    const unsigned uiTLSKind = o1->getParentSpaceTLSKind();
    dxPlane *plane = (dxPlane *)o2;
    dIASSERT(uiTLSKind == plane->getParentSpaceTLSKind());

    dxTriMesh *trimesh = (dxTriMesh *)o1;
    if (!trimesh->hasTriangles()) {
        return 0;
    }
    const int contact_max = flags & NUMC_MASK;
    int contact_count = 0;
    const dReal *trimesh_pos = dGeomGetPosition(o1);
    const dReal *trimesh_R = dGeomGetRotation(o1);

    VertexUseCache &vertex_uses = GetTrimeshCollidersCache(uiTLSKind)->VertexUses;
    const Pelzor::MeshInterface &mesh = trimesh->Data->Mesh;
    const udword vertex_count = mesh.GetNbVertices();
    const bool cache_status = vertex_uses.ResizeAndResetVertexUSEDFlags(vertex_count);

    const udword triangles = mesh.GetNbTriangles();
    for (udword t = 0; t < triangles; t++) {
        Pelzor::VertexPointersEx vpe;
        Pelzor::ConversionArea vc;
        mesh.GetExTriangle(vpe, t, vc);
        for (int j = 0; j < 3; j++) {
            const dTriIndex index = vpe.Index[j];
            if (cache_status) {
                // an index past the vertex count names no vertex bit: looked at every time
                if (index < vertex_count) {
                    if (vertex_uses.GetVertexUSEDFlag(index)) continue;
                    vertex_uses.SetVertexUSEDFlag(index);
                }
            }
            const QirMaths::Point &corner = *vpe.vp.Vertex[j];
            const dVector3 local = {corner.x, corner.y, corner.z, 0};
            dVector3 vertex;
            dMultiply0_331(vertex, trimesh_R, local);
            vertex[0] += trimesh_pos[0];
            vertex[1] += trimesh_pos[1];
            vertex[2] += trimesh_pos[2];

            const dReal alpha = plane->p[3] - dCalcVectorDot3(plane->p, vertex);
            if (alpha <= 0) continue;

            dContactGeom *contact = SAFECONTACT(flags, contacts, contact_count, skip);
            dCopyVector3(contact->pos, vertex);
            dCopyVector3(contact->normal, plane->p);
            contact->depth = alpha;
            dSetContactGeoms(contact, o1, o2, (int)t);
            if (++contact_count == contact_max) {
                return contact_count;
            }
        }
    }
    return contact_count;
}
