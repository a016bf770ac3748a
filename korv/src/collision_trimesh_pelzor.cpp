// Triangle-mesh data (the host's arrays, the collision tree over them, the local box and the
// edge and vertex use flags), the triangle-mesh geom, and the shared colliders cache.

#include <algorithm>
#include <new>
#include <string.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"

// ---- Mesh data ----

dxTriMeshData::dxTriMeshData() : Normals(NULL), UseFlags(NULL), RetiredBuffers(NULL)
{
    dSetZero(AABBCenter, 4);
    dSetZero(AABBExtents, 4);
}

dxTriMeshData::~dxTriMeshData()
{
    delete[] UseFlags;
    while (RetiredBuffers != NULL) {
        RetiredBuffer *retired = RetiredBuffers;
        RetiredBuffers = retired->next;
        delete[] retired->buffer;
        delete retired;
    }
}

// The installed buffer stays owned (a host may hold it across a build and install it again);
// false, with the buffer still installed, when the allocator refuses its link.
bool dxTriMeshData::retireUseFlags()
{
    if (UseFlags != NULL) {
        RetiredBuffer *retired = new RetiredBuffer;
        if (retired == NULL) {
            return false;
        }
        retired->buffer = UseFlags;
        retired->next = RetiredBuffers;
        RetiredBuffers = retired;
        UseFlags = NULL;
    }
    return true;
}

bool dxTriMeshData::SetBuffer(uint8 *buf)
{
    if (buf == UseFlags) {
        return true;
    }
    if (!retireUseFlags()) {
        return false;
    }
    for (RetiredBuffer **link = &RetiredBuffers; *link != NULL; link = &(*link)->next) {
        if ((*link)->buffer == buf) {
            RetiredBuffer *found = *link;
            *link = found->next;
            delete found;
            break;
        }
    }
    UseFlags = buf;
    return true;
}

// No triangles to fetch: zero counts, no tree, a box of zero size at the mesh origin.
void dxTriMeshData::makeEmpty()
{
    Mesh.SetNbTriangles(0);
    Mesh.SetNbVertices(0);
    BVTree.Release();
    dSetZero(AABBCenter, 4);
    dSetZero(AABBExtents, 4);
}

// Per axis the strict comparisons let a NaN coordinate change nothing; doubles are compared in
// double precision and rounded once.
void dxTriMeshData::computeLocalBox()
{
    double vmin[3] = {dInfinity, dInfinity, dInfinity};
    double vmax[3] = {-dInfinity, -dInfinity, -dInfinity};
    const unsigned char *vertex = (const unsigned char *)Mesh.mVerts;
    const bool single = Mesh.mFetchTriangle == &Pelzor::MeshInterface::FetchTriangleFromSingles;
    for (udword i = 0; i < Mesh.mNbVerts; i++, vertex += Mesh.mVertexStride) {
        for (int axis = 0; axis < 3; axis++) {
            const double value = single ? (double)((const float *)vertex)[axis] : ((const double *)vertex)[axis];
            if (value > vmax[axis]) vmax[axis] = value;
            if (value < vmin[axis]) vmin[axis] = value;
        }
    }
    for (int axis = 0; axis < 3; axis++) {
        if (!(vmin[axis] <= vmax[axis])) {
            AABBCenter[axis] = 0;
            AABBExtents[axis] = 0;
            continue;
        }
        const dReal hi = (dReal)vmax[axis];
        const dReal lo = (dReal)vmin[axis];
        AABBCenter[axis] = (hi + lo) * REAL(0.5);
        AABBExtents[axis] = hi - AABBCenter[axis];
    }
}

namespace {

// Counts, arrays and strides go in together or not at all: new counts over the old arrays or
// strides would fetch past the host's arrays. Only a usable mesh is read.
bool MeshIsUsable(const void *Vertices, int VertexStride, int VertexCount, const void *Indices,
                  int IndexCount, int TriStride)
{
    return IndexCount / 3 > 0 && VertexCount > 0 && Vertices != NULL && Indices != NULL && VertexStride >= 12 &&
           TriStride >= 12;
}

// Every corner of a usable mesh names one of its vertices; the tree build and every triangle fetch
// read the vertex an index names.
bool IndicesNameVertices(const void *Vertices, int VertexStride, int VertexCount, const void *Indices,
                         int IndexCount, int TriStride)
{
    if (!MeshIsUsable(Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride)) {
        return true;
    }
    const int triangles = IndexCount / 3;
    for (int t = 0; t < triangles; t++) {
        const dTriIndex *idx = (const dTriIndex *)((const unsigned char *)Indices + (size_t)t * (size_t)TriStride);
        if (idx[0] >= (dTriIndex)VertexCount || idx[1] >= (dTriIndex)VertexCount || idx[2] >= (dTriIndex)VertexCount) {
            return false;
        }
    }
    return true;
}

} // namespace

bool dxTriMeshData::Build(const void *Vertices, int VertexStride, int VertexCount, const void *Indices,
                          int IndexCount, int TriStride, const void *in_Normals, bool Single)
{
    if (!retireUseFlags()) {
        // nothing is read through an empty mesh, so the old buffer may stay installed
        makeEmpty();
        return false;
    }
    Normals = in_Normals;

    const int triangles = IndexCount / 3;
    if (!MeshIsUsable(Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride)) {
        makeEmpty();
        return true;
    }
    Mesh.SetNbTriangles((udword)triangles);
    Mesh.SetNbVertices((udword)VertexCount);
    Mesh.SetPointers((const QirMaths::IndexedTriangle *)Indices, (const QirMaths::Point *)Vertices);
    Mesh.SetStrides((udword)TriStride, (udword)VertexStride);
    Mesh.SetSingle(Single);

    Pelzor::PELZORCREATE create;
    create.mIMesh = &Mesh;
    create.mSettings.mLimit = 1;
    create.mSettings.mRules = Pelzor::SPLIT_SPLATTER_POINTS | Pelzor::SPLIT_BEST_AXIS | Pelzor::SPLIT_GEOM_CENTER;
    create.mNoLeaf = true;
    create.mQuantized = false;
    create.mKeepOriginal = false;
    create.mCanRemap = false;
    if (!BVTree.Build(create)) {
        // out of memory: no tree to query, so the data holds nothing
        makeEmpty();
        return false;
    }
    computeLocalBox();
    return true;
}

namespace {

// One triangle edge during preprocessing: its two vertices (smaller first), owner and bits.
struct EdgeRecord {
    int VertIdx1;
    int VertIdx2;
    int TriIdx;
    uint8 EdgeFlags;
    uint8 Vert1Flags;
    uint8 Vert2Flags;
    bool Concave;

    void SetupEdge(int triangle, int i1, int i2, uint8 edge, uint8 v1, uint8 v2)
    {
        if (i1 > i2) {
            std::swap(i1, i2);
            std::swap(v1, v2);
        }
        VertIdx1 = i1;
        VertIdx2 = i2;
        TriIdx = triangle;
        EdgeFlags = edge;
        Vert1Flags = v1;
        Vert2Flags = v2;
        Concave = false;
    }
};

bool EdgeCompare(const EdgeRecord &a, const EdgeRecord &b)
{
    return a.VertIdx1 < b.VertIdx1 || (a.VertIdx1 == b.VertIdx1 && a.VertIdx2 < b.VertIdx2);
}

// The corner of the triangle that is not on the edge.
QirMaths::Point GetOppositeVert(const EdgeRecord &edge, const Pelzor::VertexPointers &vp)
{
    const uint8 both = edge.Vert1Flags | edge.Vert2Flags;
    if (both == (dxTriMeshData::kVert0 | dxTriMeshData::kVert1)) return *vp.Vertex[2];
    if (both == (dxTriMeshData::kVert1 | dxTriMeshData::kVert2)) return *vp.Vertex[0];
    return *vp.Vertex[1];
}

QirMaths::Point NormalizedOrZero(QirMaths::Point p)
{
    const float len2 = p | p;
    if (len2 != 0.0f) {
        const float inv = 1.0f / sqrtf(len2);
        p.x *= inv;
        p.y *= inv;
        p.z *= inv;
    }
    return p;
}

const float kConcaveThresh = -1e-6f;

} // namespace

// An edge shared by triangles A and B is convex when B's far corner lies behind A's plane:
// with n A's unit normal and d the unit direction from A's far corner to B's, n·d < 0. Only A
// takes a convex shared edge; a concave or flat one takes no vertex bit anywhere.
void dxTriMeshData::Preprocess()
{
    if (UseFlags != NULL) {
        return;
    }
    const udword triangles = Mesh.GetNbTriangles();
    uint8 *flags = new (std::nothrow) uint8[triangles > 0 ? triangles : 1];
    EdgeRecord *records = new (std::nothrow) EdgeRecord[triangles * 3 + 1];
    if (flags == NULL || records == NULL) {
        // nothing installed, so a later call tries again
        delete[] flags;
        delete[] records;
        return;
    }
    memset(flags, 0, triangles);
    for (udword t = 0; t < triangles; t++) {
        const dTriIndex *idx = (const dTriIndex *)((const unsigned char *)Mesh.mTris + (size_t)t * Mesh.mTriStride);
        records[3 * t + 0].SetupEdge((int)t, (int)idx[0], (int)idx[1], kEdge0, kVert0, kVert1);
        records[3 * t + 1].SetupEdge((int)t, (int)idx[1], (int)idx[2], kEdge1, kVert1, kVert2);
        records[3 * t + 2].SetupEdge((int)t, (int)idx[2], (int)idx[0], kEdge2, kVert2, kVert0);
    }
    const udword count = triangles * 3;
    std::sort(records, records + count, EdgeCompare);

    for (udword j = 0; j < count;) {
        EdgeRecord &a = records[j];
        if (j + 1 < count && records[j + 1].VertIdx1 == a.VertIdx1 && records[j + 1].VertIdx2 == a.VertIdx2) {
            const EdgeRecord &b = records[j + 1];
            Pelzor::VertexPointers vpa, vpb;
            Pelzor::ConversionArea vca, vcb;
            Mesh.GetTriangle(vpa, (udword)a.TriIdx, vca);
            Mesh.GetTriangle(vpb, (udword)b.TriIdx, vcb);
            const QirMaths::Point n =
                NormalizedOrZero((*vpa.Vertex[2] - *vpa.Vertex[1]) ^ (*vpa.Vertex[0] - *vpa.Vertex[1]));
            const QirMaths::Point d = NormalizedOrZero(GetOppositeVert(b, vpb) - GetOppositeVert(a, vpa));
            if ((n | d) >= kConcaveThresh) {
                a.Concave = true;
            } else {
                flags[a.TriIdx] |= a.EdgeFlags | a.Vert1Flags | a.Vert2Flags;
            }
            j += 2;
        } else {
            flags[a.TriIdx] |= a.EdgeFlags | a.Vert1Flags | a.Vert2Flags;
            j += 1;
        }
    }
    // Every vertex on a concave or flat edge loses its vertex bit in every triangle that has it:
    // mark those vertices once, then clear their bits in one pass over the records.
    int maxVertex = -1;
    for (udword r = 0; r < count; r++) {
        if (records[r].VertIdx2 > maxVertex) maxVertex = records[r].VertIdx2;
    }
    bool *onConcaveEdge = new (std::nothrow) bool[(size_t)(maxVertex + 1)]();
    if (onConcaveEdge == NULL) {
        // as above: nothing installed
        delete[] flags;
        delete[] records;
        return;
    }
    bool anyConcave = false;
    for (udword c = 0; c < count; c++) {
        if (!records[c].Concave) continue;
        onConcaveEdge[(size_t)records[c].VertIdx1] = true;
        onConcaveEdge[(size_t)records[c].VertIdx2] = true;
        anyConcave = true;
    }
    for (udword r = 0; anyConcave && r < count; r++) {
        const EdgeRecord &rec = records[r];
        if (rec.VertIdx1 >= 0 && onConcaveEdge[(size_t)rec.VertIdx1]) flags[rec.TriIdx] &= (uint8)~rec.Vert1Flags;
        if (rec.VertIdx2 >= 0 && onConcaveEdge[(size_t)rec.VertIdx2]) flags[rec.TriIdx] &= (uint8)~rec.Vert2Flags;
    }
    delete[] onConcaveEdge;
    delete[] records;
    UseFlags = flags;
}

// A refit follows the moved vertices; the model's new revision makes every cached triangle list
// over it stale. Without a tree there is nothing to refit.
void dxTriMeshData::UpdateData()
{
    if (BVTree.GetTree() == NULL) {
        return;
    }
    BVTree.Refit();
    computeLocalBox();
}

#define CHECK_DATA(g) dUASSERT(g, "argument not trimesh data")

extern "C" dTriMeshDataID dGeomTriMeshDataCreate(void)
{
    return new dxTriMeshData();
}

extern "C" void dGeomTriMeshDataDestroy(dTriMeshDataID g)
{
    delete g;
}

extern "C" void dGeomTriMeshDataSet(dTriMeshDataID g, int data_id, void *in_data)
{
    CHECK_DATA(g);
    switch (data_id) {
    case TRIMESH_FACE_NORMALS:
        g->Normals = in_data;
        break;
    default:
        dUASSERT(false, "invalid data type");
    }
}

extern "C" void *dGeomTriMeshDataGet(dTriMeshDataID g, int data_id)
{
    CHECK_DATA(g);
    switch (data_id) {
    case TRIMESH_FACE_NORMALS:
        return (void *)g->Normals;
    default:
        dUASSERT(false, "invalid data type");
    }
    return NULL;
}

// A build that runs out of memory leaves the data empty: the mesh then collides with nothing.
#define REPORT_REFUSED_BUILD() dDEBUGMSG("mesh data could not be built: out of memory")

extern "C" void dGeomTriMeshDataBuildSingle1(dTriMeshDataID g, const void *Vertices, int VertexStride,
                                             int VertexCount, const void *Indices, int IndexCount, int TriStride,
                                             const void *Normals)
{
    CHECK_DATA(g);
    dAASSERT(VertexCount >= 0 && IndexCount >= 0);
    dAASSERT(IndicesNameVertices(Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride));
    if (!g->Build(Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride, Normals, true)) {
        REPORT_REFUSED_BUILD();
    }
}

extern "C" void dGeomTriMeshDataBuildSingle(dTriMeshDataID g, const void *Vertices, int VertexStride,
                                            int VertexCount, const void *Indices, int IndexCount, int TriStride)
{
    dGeomTriMeshDataBuildSingle1(g, Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride, NULL);
}

extern "C" void dGeomTriMeshDataBuildDouble1(dTriMeshDataID g, const void *Vertices, int VertexStride,
                                             int VertexCount, const void *Indices, int IndexCount, int TriStride,
                                             const void *Normals)
{
    CHECK_DATA(g);
    dAASSERT(VertexCount >= 0 && IndexCount >= 0);
    dAASSERT(IndicesNameVertices(Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride));
    if (!g->Build(Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride, Normals, false)) {
        REPORT_REFUSED_BUILD();
    }
}

extern "C" void dGeomTriMeshDataBuildDouble(dTriMeshDataID g, const void *Vertices, int VertexStride,
                                            int VertexCount, const void *Indices, int IndexCount, int TriStride)
{
    dGeomTriMeshDataBuildDouble1(g, Vertices, VertexStride, VertexCount, Indices, IndexCount, TriStride, NULL);
}

extern "C" void dGeomTriMeshDataBuildSimple1(dTriMeshDataID g, const dReal *Vertices, int VertexCount,
                                             const dTriIndex *Indices, int IndexCount, const int *Normals)
{
    dGeomTriMeshDataBuildSingle1(g, Vertices, 4 * sizeof(dReal), VertexCount, Indices, IndexCount,
                                 3 * sizeof(dTriIndex), Normals);
}

extern "C" void dGeomTriMeshDataBuildSimple(dTriMeshDataID g, const dReal *Vertices, int VertexCount,
                                            const dTriIndex *Indices, int IndexCount)
{
    dGeomTriMeshDataBuildSimple1(g, Vertices, VertexCount, Indices, IndexCount, NULL);
}

extern "C" void dGeomTriMeshDataPreprocess(dTriMeshDataID g)
{
    CHECK_DATA(g);
    g->Preprocess();
}

extern "C" void dGeomTriMeshDataGetBuffer(dTriMeshDataID g, unsigned char **buf, int *bufLen)
{
    CHECK_DATA(g);
    *buf = g->UseFlags;
    *bufLen = (int)g->Mesh.GetNbTriangles();
}

extern "C" void dGeomTriMeshDataSetBuffer(dTriMeshDataID g, unsigned char *buf)
{
    CHECK_DATA(g);
    if (!g->SetBuffer(buf)) {
        dDEBUGMSG("buffer not installed: out of memory");
    }
}

extern "C" void dGeomTriMeshDataUpdate(dTriMeshDataID g)
{
    CHECK_DATA(g);
    g->UpdateData();
}

// ---- The geom ----

dxTriMesh::dxTriMesh(dSpaceID space, dxTriMeshData *data) : dxGeom(space, 1)
{
    SphereTCCache.constructor();
    BoxTCCache.constructor();
    CapsuleTCCache.constructor();
    type = dTriMeshClass;
    Callback = NULL;
    ArrayCallback = NULL;
    RayCallback = NULL;
    TriMergeCallback = NULL;
    Data = data;
    doSphereTC = false;
    doBoxTC = false;
    doCapsuleTC = false;
    SphereContactsMergeOption = MERGE_NORMALS__SPHERE_DEFAULT;
    dSetZero(last_trans, 16);
}

dxTriMesh::~dxTriMesh()
{
    ClearTCCache();
}

// Records are raw array elements: their lists are released here, their storage kept.
void dxTriMesh::ClearTCCache()
{
    for (int i = 0; i < SphereTCCache.size(); i++) SphereTCCache[i].~SphereTC();
    SphereTCCache.setSize(0);
    for (int i = 0; i < BoxTCCache.size(); i++) BoxTCCache[i].~BoxTC();
    BoxTCCache.setSize(0);
    for (int i = 0; i < CapsuleTCCache.size(); i++) CapsuleTCCache[i].~CapsuleTC();
    CapsuleTCCache.setSize(0);
}

// Records are raw array elements: a new one is constructed in place in the grown array (its list
// cannot be copied). Null when the array could not grow: the caller then queries as without
// temporal coherence. That exact query lists every triangle the volume touches, of which a
// record's wider list holds the same ones and more, and the colliders test each listed triangle
// exactly, so the contacts are the same; the next query asks for a record again.
dxTriMesh::SphereTC *dxTriMesh::sphereRecordOf(dxGeom *geom)
{
    for (int i = 0; i < SphereTCCache.size(); i++) {
        if (SphereTCCache[i].Geom == geom) return &SphereTCCache[i];
    }
    const int n = SphereTCCache.size();
    if (!SphereTCCache.setSize(n + 1)) return NULL;
    SphereTC *record = new (&SphereTCCache[n]) SphereTC();
    record->Geom = geom;
    return record;
}

dxTriMesh::BoxTC *dxTriMesh::boxRecordOf(dxGeom *geom)
{
    for (int i = 0; i < BoxTCCache.size(); i++) {
        if (BoxTCCache[i].Geom == geom) return &BoxTCCache[i];
    }
    const int n = BoxTCCache.size();
    if (!BoxTCCache.setSize(n + 1)) return NULL;
    BoxTC *record = new (&BoxTCCache[n]) BoxTC();
    record->Geom = geom;
    record->FatCoeff = 1.1f;
    return record;
}

// c = R·A is the box centre; a box half-width along world axis i is Σ_j |R[i][j]|·E_j.
void dxTriMesh::computeAABB()
{
    const dReal *p = final_posr->pos;
    if (!hasTriangles()) {
        for (int i = 0; i < 3; i++) {
            aabb[2 * i] = aabb[2 * i + 1] = p[i];
        }
        return;
    }
    const dReal *R = final_posr->R;
    const dReal *A = Data->AABBCenter;
    const dReal *E = Data->AABBExtents;
    dVector3 c;
    dMultiply0_331(c, R, A);
    for (int i = 0; i < 3; i++) {
        const dReal range = dFabs(R[i * 4 + 0] * E[0]) + dFabs(R[i * 4 + 1] * E[1]) + dFabs(R[i * 4 + 2] * E[2]);
        aabb[2 * i] = (p[i] + c[i]) - range;
        aabb[2 * i + 1] = (p[i] + c[i]) + range;
    }
}

bool dxTriMesh::controlGeometry(int controlClass, int controlCode, void *dataValue, int *dataSize)
{
    if (controlClass == dGeomColliderControlClass) {
        if (controlCode == dGeomCommonAnyControlCode) {
            checkControlValueSizeValidity(dataValue, dataSize, 0);
            return true;
        }
        if (controlCode == dGeomColliderSetMergeSphereContactsControlCode) {
            if (!checkControlValueSizeValidity(dataValue, dataSize, sizeof(int))) return false;
            controlGeometry_SetMergeSphereContacts(*(int *)dataValue);
            return true;
        }
        if (controlCode == dGeomColliderGetMergeSphereContactsControlCode) {
            if (!checkControlValueSizeValidity(dataValue, dataSize, sizeof(int))) return false;
            *(int *)dataValue = controlGeometry_GetMergeSphereContacts();
            return true;
        }
    }
    return dxGeom::controlGeometry(controlClass, controlCode, dataValue, dataSize);
}

void dxTriMesh::controlGeometry_SetMergeSphereContacts(int dataValue)
{
    switch (dataValue) {
    case dGeomColliderMergeContactsValue__Default:
    case dGeomColliderMergeContactsValue_None:
        SphereContactsMergeOption = DONT_MERGE_CONTACTS;
        break;
    case dGeomColliderMergeContactsValue_Normals:
        SphereContactsMergeOption = MERGE_CONTACT_NORMALS;
        break;
    case dGeomColliderMergeContactsValue_Full:
        SphereContactsMergeOption = MERGE_CONTACTS_FULLY;
        break;
    default:
        dAASSERT(false);
    }
}

int dxTriMesh::controlGeometry_GetMergeSphereContacts()
{
    switch (SphereContactsMergeOption) {
    case DONT_MERGE_CONTACTS: return dGeomColliderMergeContactsValue_None;
    case MERGE_CONTACT_NORMALS: return dGeomColliderMergeContactsValue_Normals;
    case MERGE_CONTACTS_FULLY: return dGeomColliderMergeContactsValue_Full;
    }
    dIASSERT(false && "Internal error: unexpected contact merge option field value");
    return dGeomColliderMergeContactsValue_None;
}

// ---- Shared routines ----

void FetchTriangle(dxTriMesh *TriMesh, int Index, const dReal *Position, const dReal *Rotation, dVector3 Out[3])
{
    Pelzor::VertexPointers vp;
    Pelzor::ConversionArea vc;
    TriMesh->Data->Mesh.GetTriangle(vp, (udword)Index, vc);
    for (int k = 0; k < 3; k++) {
        const dVector3 corner = {vp.Vertex[k]->x, vp.Vertex[k]->y, vp.Vertex[k]->z, 0};
        dMultiply0_331(Out[k], Rotation, corner);
        Out[k][0] += Position[0];
        Out[k][1] += Position[1];
        Out[k][2] += Position[2];
        Out[k][3] = 0;
    }
}

unsigned FetchTriangleCount(dxTriMesh *TriMesh)
{
    return TriMesh->Data->Mesh.GetNbTriangles();
}

#define CHECK_TRIMESH(g) dUASSERT((g) && (g)->type == dTriMeshClass, "argument not a trimesh")
#define TRIMESH(g) ((dxTriMesh *)(g))

extern "C" dGeomID dCreateTriMesh(dSpaceID space, dTriMeshDataID Data, dTriCallback *Callback,
                                  dTriArrayCallback *ArrayCallback, dTriRayCallback *RayCallback)
{
    dxTriMesh *mesh = (dxTriMesh *)dGeomCreated(new dxTriMesh(space, Data));
    if (mesh == NULL) {
        return NULL;
    }
    mesh->Callback = Callback;
    mesh->ArrayCallback = ArrayCallback;
    mesh->RayCallback = RayCallback;
    return mesh;
}

extern "C" void dGeomTriMeshSetCallback(dGeomID g, dTriCallback *Callback)
{
    CHECK_TRIMESH(g);
    TRIMESH(g)->Callback = Callback;
}

extern "C" dTriCallback *dGeomTriMeshGetCallback(dGeomID g)
{
    CHECK_TRIMESH(g);
    return TRIMESH(g)->Callback;
}

extern "C" void dGeomTriMeshSetArrayCallback(dGeomID g, dTriArrayCallback *ArrayCallback)
{
    CHECK_TRIMESH(g);
    TRIMESH(g)->ArrayCallback = ArrayCallback;
}

extern "C" dTriArrayCallback *dGeomTriMeshGetArrayCallback(dGeomID g)
{
    CHECK_TRIMESH(g);
    return TRIMESH(g)->ArrayCallback;
}

extern "C" void dGeomTriMeshSetRayCallback(dGeomID g, dTriRayCallback *Callback)
{
    CHECK_TRIMESH(g);
    TRIMESH(g)->RayCallback = Callback;
}

extern "C" dTriRayCallback *dGeomTriMeshGetRayCallback(dGeomID g)
{
    CHECK_TRIMESH(g);
    return TRIMESH(g)->RayCallback;
}

extern "C" void dGeomTriMeshSetTriMergeCallback(dGeomID g, dTriTriMergeCallback *Callback)
{
    CHECK_TRIMESH(g);
    TRIMESH(g)->TriMergeCallback = Callback;
}

extern "C" dTriTriMergeCallback *dGeomTriMeshGetTriMergeCallback(dGeomID g)
{
    CHECK_TRIMESH(g);
    return TRIMESH(g)->TriMergeCallback;
}

// The new data means a new world box: the geom is marked moved so its space brings it up to date.
extern "C" void dGeomTriMeshSetData(dGeomID g, dTriMeshDataID Data)
{
    CHECK_TRIMESH(g);
    TRIMESH(g)->Data = Data;
    dGeomMoved(g);
}

extern "C" dTriMeshDataID dGeomTriMeshGetData(dGeomID g)
{
    CHECK_TRIMESH(g);
    return TRIMESH(g)->Data;
}

extern "C" dTriMeshDataID dGeomTriMeshGetTriMeshDataID(dGeomID g)
{
    CHECK_TRIMESH(g);
    return TRIMESH(g)->Data;
}

extern "C" void dGeomTriMeshEnableTC(dGeomID g, int geomClass, int enable)
{
    CHECK_TRIMESH(g);
    dxTriMesh *mesh = TRIMESH(g);
    switch (geomClass) {
    case dSphereClass: mesh->doSphereTC = (enable == 1); break;
    case dBoxClass: mesh->doBoxTC = (enable == 1); break;
    case dCapsuleClass: mesh->doCapsuleTC = (enable == 1); break;
    }
}

extern "C" int dGeomTriMeshIsTCEnabled(dGeomID g, int geomClass)
{
    CHECK_TRIMESH(g);
    dxTriMesh *mesh = TRIMESH(g);
    switch (geomClass) {
    case dSphereClass: return mesh->doSphereTC ? 1 : 0;
    case dBoxClass: return mesh->doBoxTC ? 1 : 0;
    case dCapsuleClass: return mesh->doCapsuleTC ? 1 : 0;
    }
    return 0;
}

extern "C" void dGeomTriMeshClearTCCache(dGeomID g)
{
    CHECK_TRIMESH(g);
    TRIMESH(g)->ClearTCCache();
}

extern "C" void dGeomTriMeshSetLastTransform(dGeomID g, dMatrix4 last_trans)
{
    dAASSERT(g);
    dUASSERT(g->type == dTriMeshClass, "geom not trimesh");
    memcpy(TRIMESH(g)->last_trans, last_trans, sizeof(dMatrix4));
}

extern "C" dReal *dGeomTriMeshGetLastTransform(dGeomID g)
{
    dAASSERT(g);
    dUASSERT(g->type == dTriMeshClass, "geom not trimesh");
    return TRIMESH(g)->last_trans;
}

extern "C" void dGeomTriMeshGetTriangle(dGeomID g, int Index, dVector3 *v0, dVector3 *v1, dVector3 *v2)
{
    CHECK_TRIMESH(g);
    dxTriMesh *mesh = TRIMESH(g);
    dAASSERT(mesh->Data != NULL && Index >= 0 && (unsigned)Index < FetchTriangleCount(mesh));
    dVector3 dv[3];
    FetchTriangle(mesh, Index, dGeomGetPosition(g), dGeomGetRotation(g), dv);
    if (v0) memcpy(*v0, dv[0], sizeof(dVector3));
    if (v1) memcpy(*v1, dv[1], sizeof(dVector3));
    if (v2) memcpy(*v2, dv[2], sizeof(dVector3));
}

extern "C" void dGeomTriMeshGetPoint(dGeomID g, int Index, dReal u, dReal v, dVector3 Out)
{
    CHECK_TRIMESH(g);
    dxTriMesh *mesh = TRIMESH(g);
    dAASSERT(mesh->Data != NULL && Index >= 0 && (unsigned)Index < FetchTriangleCount(mesh));
    dVector3 dv[3];
    FetchTriangle(mesh, Index, dGeomGetPosition(g), dGeomGetRotation(g), dv);
    GetPointFromBarycentric(dv, u, v, Out);
}

extern "C" int dGeomTriMeshGetTriangleCount(dGeomID g)
{
    CHECK_TRIMESH(g);
    dxTriMesh *mesh = TRIMESH(g);
    return mesh->Data != NULL ? (int)FetchTriangleCount(mesh) : 0;
}

// ---- The shared colliders cache ----

bool VertexUseCache::ReallocVertexUSEDFlags(size_t VertexNewElements)
{
    void *bits = dRealloc(m_VertexUseBits, m_VertexUseElements, VertexNewElements);
    if (bits == NULL) {
        return false;
    }
    m_VertexUseBits = (uint8 *)bits;
    m_VertexUseElements = VertexNewElements;
    return true;
}

void VertexUseCache::FreeVertexUSEDFlags()
{
    if (m_VertexUseBits != NULL) {
        dFree(m_VertexUseBits, m_VertexUseElements);
    }
    m_VertexUseBits = NULL;
    m_VertexUseElements = 0;
}

bool VertexUseCache::ResizeAndResetVertexUSEDFlags(unsigned VertexCount)
{
    const size_t needed = (size_t)((VertexCount + 7u) / 8u);
    if (m_VertexUseElements < needed && !ReallocVertexUSEDFlags(needed)) {
        return false;
    }
    if (needed != 0) {
        memset(m_VertexUseBits, 0, needed);
    }
    return true;
}

void TrimeshCollidersCache::InitPELZORCaches()
{
    _RayCollider.SetDestination(&Faces);
    _SphereCollider.SetTemporalCoherence(true);
    _SphereCollider.SetPrimitiveTests(false);
    _OBBCollider.SetTemporalCoherence(true);
    _AABBTreeCollider.SetFirstContact(false);
    _AABBTreeCollider.SetTemporalCoherence(false);
    _AABBTreeCollider.SetFullBoxBoxTest(true);
    _AABBTreeCollider.SetFullPrimBoxTest(true);
}

static TrimeshCollidersCache g_ccTrimeshCollidersCache;

TrimeshCollidersCache *GetTrimeshCollidersCache(unsigned /*uiTLSKind*/)
{
    return &g_ccTrimeshCollidersCache;
}

// Gives back the lists' storage; the vertex bits go too, so that nothing of the library's memory
// hooks stays taken after the last close (the next plane collision makes them again).
void pelzor_collider_cleanup()
{
    TrimeshCollidersCache *cache = GetTrimeshCollidersCache(0);
    cache->Faces.Empty();
    cache->defaultSphereCache.TouchedPrimitives.Empty();
    cache->defaultBoxCache.TouchedPrimitives.Empty();
    cache->defaultCapsuleCache.TouchedPrimitives.Empty();
    cache->VertexUses.FreeVertexUSEDFlags();
    // the mesh-mesh collider's pair list is taken with the global new, outside the hooks
    cache->_AABBTreeCollider.FreePairs();
}
