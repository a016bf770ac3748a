/* Triangle meshes: mesh data built over the host's own vertex and index arrays (used in place,
   never copied), the triangle-mesh geom that places such data in the world, and the host's
   callbacks that filter the triangles a collider examines.

   Meshes are one-sided. A triangle's front is the side into which (v1 - v0) x (v2 - v0) points.
   Spheres and boxes lying wholly in front of a triangle get no contact from it, and neither does
   a sphere whose centre is behind the face. A box wholly behind a triangle's plane gets no
   contact from it either (the box axes or the box-axis x edge axes part them; the triangle's own
   normal parts only what lies in front), and a box crossing the plane from behind is pushed out
   through the front. Mesh collision runs on one thread at a
   time: all mesh colliders share one cache of query objects. */
#ifndef KORV_COLLISION_TRIMESH_H
#define KORV_COLLISION_TRIMESH_H

#include <korv/common.h>
#include <korv/collision.h>

KORV_EXTERN_C_BEGIN

/* ---- Mesh data ---- */

/* Identifiers of dGeomTriMeshDataSet / dGeomTriMeshDataGet. */
enum { TRIMESH_FACE_NORMALS = 0 };

KORV_API dTriMeshDataID dGeomTriMeshDataCreate(void);
KORV_API void dGeomTriMeshDataDestroy(dTriMeshDataID g);

KORV_API void dGeomTriMeshDataSet(dTriMeshDataID g, int data_id, void *in_data);
KORV_API void *dGeomTriMeshDataGet(dTriMeshDataID g, int data_id);

/* Vertices: VertexCount records VertexStride bytes apart starting with x, y, z (floats or doubles);
   triangles: IndexCount / 3 records TriStride bytes apart starting with three dTriIndex. Both
   strides at least 12 bytes. The arrays must outlive the data and every geom on it. */
KORV_API void dGeomTriMeshDataBuildSingle(dTriMeshDataID g, const void *Vertices, int VertexStride, int VertexCount,
                                          const void *Indices, int IndexCount, int TriStride);
KORV_API void dGeomTriMeshDataBuildSingle1(dTriMeshDataID g, const void *Vertices, int VertexStride,
                                           int VertexCount, const void *Indices, int IndexCount, int TriStride,
                                           const void *Normals);
KORV_API void dGeomTriMeshDataBuildDouble(dTriMeshDataID g, const void *Vertices, int VertexStride, int VertexCount,
                                          const void *Indices, int IndexCount, int TriStride);
KORV_API void dGeomTriMeshDataBuildDouble1(dTriMeshDataID g, const void *Vertices, int VertexStride,
                                           int VertexCount, const void *Indices, int IndexCount, int TriStride,
                                           const void *Normals);
/* Vertices as dVector3 records, indices as packed triples. */
KORV_API void dGeomTriMeshDataBuildSimple(dTriMeshDataID g, const dReal *Vertices, int VertexCount,
                                          const dTriIndex *Indices, int IndexCount);
KORV_API void dGeomTriMeshDataBuildSimple1(dTriMeshDataID g, const dReal *Vertices, int VertexCount,
                                           const dTriIndex *Indices, int IndexCount, const int *Normals);

/* Computes the per-triangle edge and vertex use flags once. */
KORV_API void dGeomTriMeshDataPreprocess(dTriMeshDataID g);
/* The use-flags buffer (null before preprocessing) and the triangle count. */
KORV_API void dGeomTriMeshDataGetBuffer(dTriMeshDataID g, unsigned char **buf, int *bufLen);
/* Installs a use-flags buffer of one byte per triangle; the data releases it when destroyed. */
KORV_API void dGeomTriMeshDataSetBuffer(dTriMeshDataID g, unsigned char *buf);
/* Refits the collision tree after the host moved vertices. */
KORV_API void dGeomTriMeshDataUpdate(dTriMeshDataID g);

/* ---- Callbacks ---- */

/* Per candidate triangle: nonzero keeps it. */
typedef int dTriCallback(dGeomID TriMesh, dGeomID RefObject, int TriangleIndex);
/* Once per query with every candidate triangle. */
typedef void dTriArrayCallback(dGeomID TriMesh, dGeomID RefObject, const int *TriIndices, int TriCount);
/* Per ray hit, with the barycentric coordinates of the hit point: nonzero keeps it. */
typedef int dTriRayCallback(dGeomID TriMesh, dGeomID Ray, int TriangleIndex, dReal u, dReal v);
/* The triangle index reported for a contact merged from two triangles. */
typedef int dTriTriMergeCallback(dGeomID TriMesh, int FirstTriangleIndex, int SecondTriangleIndex);

/* ---- The geom ---- */

KORV_API dGeomID dCreateTriMesh(dSpaceID space, dTriMeshDataID Data, dTriCallback *Callback,
                                dTriArrayCallback *ArrayCallback, dTriRayCallback *RayCallback);

KORV_API void dGeomTriMeshSetCallback(dGeomID g, dTriCallback *Callback);
KORV_API dTriCallback *dGeomTriMeshGetCallback(dGeomID g);
KORV_API void dGeomTriMeshSetArrayCallback(dGeomID g, dTriArrayCallback *ArrayCallback);
KORV_API dTriArrayCallback *dGeomTriMeshGetArrayCallback(dGeomID g);
KORV_API void dGeomTriMeshSetRayCallback(dGeomID g, dTriRayCallback *Callback);
KORV_API dTriRayCallback *dGeomTriMeshGetRayCallback(dGeomID g);
KORV_API void dGeomTriMeshSetTriMergeCallback(dGeomID g, dTriTriMergeCallback *Callback);
KORV_API dTriTriMergeCallback *dGeomTriMeshGetTriMergeCallback(dGeomID g);

KORV_API void dGeomTriMeshSetData(dGeomID g, dTriMeshDataID Data);
KORV_API dTriMeshDataID dGeomTriMeshGetData(dGeomID g);
KORV_API dTriMeshDataID dGeomTriMeshGetTriMeshDataID(dGeomID g);

/* Temporal coherence per class of the other geom (dSphereClass, dBoxClass, dCapsuleClass; boxes,
   capsules and cylinders collide under the box switch). Only enable == 1 switches it on. */
KORV_API void dGeomTriMeshEnableTC(dGeomID g, int geomClass, int enable);
KORV_API int dGeomTriMeshIsTCEnabled(dGeomID g, int geomClass);
/* Drops the coherence records, for instance those of geoms that were destroyed. */
KORV_API void dGeomTriMeshClearTCCache(dGeomID g);

/* A transform the host keeps with the geom (16 numbers); the library never reads it. */
KORV_API void dGeomTriMeshSetLastTransform(dGeomID g, dMatrix4 last_trans);
KORV_API dReal *dGeomTriMeshGetLastTransform(dGeomID g);

/* Triangle Index in world coordinates; null outputs are skipped. */
KORV_API void dGeomTriMeshGetTriangle(dGeomID g, int Index, dVector3 *v0, dVector3 *v1, dVector3 *v2);
/* The world point (1 - u - v)·v0 + u·v1 + v·v2 of triangle Index. */
KORV_API void dGeomTriMeshGetPoint(dGeomID g, int Index, dReal u, dReal v, dVector3 Out);
KORV_API int dGeomTriMeshGetTriangleCount(dGeomID g);

KORV_EXTERN_C_END

#endif
