// Triangle-mesh data and the triangle-mesh geom, and the small routines every mesh collider and
// the mesh mass integration use to read a mesh geom's triangles in world coordinates.
#ifndef KORV_SRC_COLLISION_TRIMESH_INTERNAL_H
#define KORV_SRC_COLLISION_TRIMESH_INTERNAL_H

#include <stdint.h>
#include <korv/collision_trimesh.h>
#include "PELZOR/Pelzor.h"
#include "PELZOR/PZR_VolumeCache.h"
#include "array.h"
#include "collision_kernel.h"

typedef uint8_t uint8;

// How the sphere collider merges the contacts of several triangles.
enum dxContactMergeOptions {
    DONT_MERGE_CONTACTS = 0,
    MERGE_CONTACT_NORMALS = 1,
    MERGE_CONTACTS_FULLY = 2
};
#define MERGE_NORMALS__SPHERE_DEFAULT DONT_MERGE_CONTACTS

struct dxTriMeshData : public dBase {
    // Per-triangle bits: which edges and corners may serve as contact features.
    enum UseFlags {
        kEdge0 = 0x1,  // corner 0 to corner 1
        kEdge1 = 0x2,  // corner 1 to corner 2
        kEdge2 = 0x4,  // corner 2 to corner 0
        kVert0 = 0x8,
        kVert1 = 0x10,
        kVert2 = 0x20,
        kUseAll = 0xFF
    };

    Pelzor::Model BVTree;
    Pelzor::MeshInterface Mesh;
    dVector3 AABBCenter;   // local box around all vertices, mesh coordinates
    dVector3 AABBExtents;
    const void *Normals;   // the host's face normals, handed back, never read
    uint8 *UseFlags;       // one byte per triangle, or null; owned
    // Buffers the data owns that are not installed (a build drops the installed one, and a host
    // may install it again); released at destruction. A list, so that a refused link shows.
    struct RetiredBuffer : public dBase {
        uint8 *buffer;
        RetiredBuffer *next;
    };
    RetiredBuffer *RetiredBuffers;

    dxTriMeshData();
    ~dxTriMeshData();

    // False when memory ran out: the data is then left empty (no triangles).
    bool Build(const void *Vertices, int VertexStride, int VertexCount, const void *Indices, int IndexCount,
               int TriStride, const void *in_Normals, bool Single);
    void Preprocess();
    void UpdateData();
    // False when the installed buffer could not be retired: nothing changes then.
    bool SetBuffer(uint8 *buf);

private:
    bool retireUseFlags();
    void computeLocalBox();
    void makeEmpty();
};

struct dxTriMesh : public dxGeom {
    // Temporal-coherence records: a query cache per other geom.
    struct SphereTC : public Pelzor::SphereCache {
        dxGeom *Geom;
    };
    struct BoxTC : public Pelzor::OBBCache {
        dxGeom *Geom;
    };
    struct CapsuleTC : public Pelzor::LSSCache {
        dxGeom *Geom;
    };

    dTriCallback *Callback;
    dTriArrayCallback *ArrayCallback;
    dTriRayCallback *RayCallback;
    dTriTriMergeCallback *TriMergeCallback;
    dxTriMeshData *Data;  // not owned
    bool doSphereTC;
    bool doBoxTC;         // boxes, capsules and cylinders
    bool doCapsuleTC;     // stored and reported only
    dxContactMergeOptions SphereContactsMergeOption;
    dMatrix4 last_trans;
    dArray<SphereTC> SphereTCCache;
    dArray<BoxTC> BoxTCCache;
    dArray<CapsuleTC> CapsuleTCCache;

    dxTriMesh(dSpaceID space, dxTriMeshData *data);
    ~dxTriMesh();

    bool controlGeometry(int controlClass, int controlCode, void *dataValue, int *dataSize) override;
    void computeAABB() override;

    void ClearTCCache();
    void controlGeometry_SetMergeSphereContacts(int dataValue);
    int controlGeometry_GetMergeSphereContacts();

    // Data with at least one triangle: anything else collides with nothing.
    bool hasTriangles() const { return Data != NULL && Data->Mesh.GetNbTriangles() != 0; }
    // The record of `geom`, appended when there is none; null when no record could be made.
    SphereTC *sphereRecordOf(dxGeom *geom);
    BoxTC *boxRecordOf(dxGeom *geom);
};

// True when the mesh has no triangle filter or the filter keeps the triangle.
inline bool Callback(dxTriMesh *TriMesh, dxGeom *Object, int TriIndex)
{
    return TriMesh->Callback == NULL || TriMesh->Callback(TriMesh, Object, TriIndex) != 0;
}

// Triangle Index's corners as Rotation × corner + Position, fourth components 0.
void FetchTriangle(dxTriMesh *TriMesh, int Index, const dReal *Position, const dReal *Rotation, dVector3 Out[3]);
unsigned FetchTriangleCount(dxTriMesh *TriMesh);

// Out = (1 − u − v)·dv[0] + u·dv[1] + v·dv[2], all four components.
inline void GetPointFromBarycentric(const dReal dv[3][4], dReal u, dReal v, dVector3 Out)
{
    const dReal w = REAL(1.0) - u - v;
    for (int i = 0; i < 4; i++) {
        Out[i] = (dv[0][i] * w + dv[1][i] * u) + dv[2][i] * v;
    }
}

// The collision tree treats points as rows (p·R + T): its matrix holds our rotation transposed,
// and the translation in row 3.
inline QirMaths::Matrix4x4 &MakeMatrix(const dReal *Position, const dReal *Rotation, QirMaths::Matrix4x4 &Out)
{
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            Out.m[r][c] = (float)Rotation[c * 4 + r];
        }
        Out.m[r][3] = 0.0f;
    }
    Out.m[3][0] = (float)Position[0];
    Out.m[3][1] = (float)Position[1];
    Out.m[3][2] = (float)Position[2];
    Out.m[3][3] = 1.0f;
    return Out;
}

#endif
