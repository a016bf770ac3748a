// The one set of collision-tree query objects and scratch buffers that every mesh collider
// shares: sphere, oriented-box, ray and tree-versus-tree colliders, the ray collider's face list,
// the default query caches of meshes without temporal coherence, the mesh-versus-mesh contact
// hash set and the plane collider's vertex-use bits; and what the capsule and cylinder colliders
// share: their local contact record, its merge predicates and the oriented-box tree query (defined
// in collision_trimesh_queries.cpp). The cache has no lock, so mesh collision runs on one thread
// at a time.
#ifndef KORV_SRC_COLLISION_TRIMESH_COLLIDERS_H
#define KORV_SRC_COLLISION_TRIMESH_COLLIDERS_H

#include <stddef.h>
#include "PELZOR/PZR_OBBCollider.h"
#include "PELZOR/PZR_RayCollider.h"
#include "PELZOR/PZR_SphereCollider.h"
#include "PELZOR/PZR_TreeCollider.h"
#include "PELZOR/PZR_VolumeCache.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

// One bit per mesh vertex: has the plane collider looked at it yet.
class VertexUseCache {
public:
    VertexUseCache() : m_VertexUseBits(NULL), m_VertexUseElements(0) {}
    ~VertexUseCache() { FreeVertexUSEDFlags(); }

    // Room for VertexCount bits, all clear; false (nothing changed) when the room cannot grow.
    bool ResizeAndResetVertexUSEDFlags(unsigned VertexCount);
    bool GetVertexUSEDFlag(unsigned VertexIndex) const
    {
        return (m_VertexUseBits[VertexIndex / 8] & (1u << (VertexIndex % 8))) != 0;
    }
    void SetVertexUSEDFlag(unsigned VertexIndex)
    {
        m_VertexUseBits[VertexIndex / 8] |= (uint8)(1u << (VertexIndex % 8));
    }
    size_t GetElementCount() const { return m_VertexUseElements; }
    const uint8 *GetBits() const { return m_VertexUseBits; }

    void FreeVertexUSEDFlags();

private:
    bool ReallocVertexUSEDFlags(size_t VertexNewElements);

    uint8 *m_VertexUseBits;
    size_t m_VertexUseElements;
};

// Mesh-versus-mesh contact set: contacts keyed by their position quantised to a 1e-4 grid, in 256
// buckets of 4 keys.
enum { MAXCONTACT_X_NODE = 4, CONTACTS_HASHSIZE = 256 };

struct CONTACT_KEY {
    dContactGeom *m_contact;
    unsigned int m_key;
};

struct CONTACT_KEY_HASH_NODE {
    CONTACT_KEY m_keyarray[MAXCONTACT_X_NODE];
    int m_keycount;
};

struct CONTACT_KEY_HASH_TABLE {
    CONTACT_KEY_HASH_NODE &operator[](unsigned int index) { return m_storage[index]; }
    CONTACT_KEY_HASH_NODE m_storage[CONTACTS_HASHSIZE];
};

struct TrimeshCollidersCache {
    TrimeshCollidersCache() { InitPELZORCaches(); }

    void InitPELZORCaches();

    Pelzor::BVTCache ColCache;
    CONTACT_KEY_HASH_TABLE _hashcontactset;
    Pelzor::SphereCollider _SphereCollider;
    Pelzor::OBBCollider _OBBCollider;
    Pelzor::RayCollider _RayCollider;
    Pelzor::AABBTreeCollider _AABBTreeCollider;
    Pelzor::CollisionFaces Faces;
    Pelzor::SphereCache defaultSphereCache;
    Pelzor::OBBCache defaultBoxCache;
    Pelzor::LSSCache defaultCapsuleCache;
    VertexUseCache VertexUses;
};

// The one cache, whatever the kind of per-thread data the spaces ask for.
TrimeshCollidersCache *GetTrimeshCollidersCache(unsigned uiTLSKind);

// One candidate contact of the capsule and cylinder colliders.
struct sLocalContactData {
    dVector3 vPos;
    dVector3 vNormal;  // unit, from the capsule or cylinder into the triangle
    dReal fDepth;      // never negative
    int triIndex;
    int nFlags;        // 1 kept, 0 dropped by the merge
};

// Same spot and same normal, each within 1e-4 per component.
bool _IsNearContacts(const sLocalContactData &c1, const sLocalContactData &c2);
// Strictly deeper.
inline bool _IsBetter(const sLocalContactData &c1, const sLocalContactData &c2) { return c1.fDepth > c2.fDepth; }
// Among near contacts only the deepest stays (the first of equals); a dropped contact still drops
// its shallower near neighbours.
void OptimizeLocalContacts(sLocalContactData *contacts, int count);

// Adds a kept contact of triangle `triIndex` to `contacts`, `count` of `capacity` records in use.
// With every record in use, a deeper contact takes the place of the shallowest one (the first of
// equals) and any other is dropped: the records end with the deepest contacts, whatever the order
// in which the triangles come.
template <class Count>
void AddLocalContact(sLocalContactData *contacts, Count &count, Count capacity, const dVector3 pos,
                     const dVector3 normal, dReal depth, int triIndex)
{
    Count slot = count;
    if (count >= capacity) {
        slot = 0;
        for (Count i = 1; i < count; i++) {
            if (contacts[i].fDepth < contacts[slot].fDepth) slot = i;
        }
        if (!(depth > contacts[slot].fDepth)) return;
    } else {
        count++;
    }
    sLocalContactData &c = contacts[slot];
    for (int k = 0; k < 3; k++) {
        c.vPos[k] = pos[k];
        c.vNormal[k] = normal[k];
    }
    c.fDepth = depth;
    c.triIndex = triIndex;
    c.nFlags = 1;
}

// The front of a triangle's plane and its prism (the inward edge planes N × E_i, moved out by
// 1e-5), as planes over points measured from `origin`. N is the unit normal, E0 = V1 − V0,
// E1 = V2 − V1, E2 = V0 − V2.
struct TrianglePrism {
    dVector3 origin;
    dVector4 planes[4];
};

// The prism measured from V0: for triangles of about the shape's size.
void PrismFromFirstCorner(TrianglePrism &prism, const dVector3 &v0, const dVector3 &N, const dVector3 &E0,
                          const dVector3 &E1, const dVector3 &E2);
// The prism measured from a point near the shape: a segment near the shape but far from V0 would
// lose its low digits on the way to V0's frame and back.
void PrismFromPoint(TrianglePrism &prism, const dVector3 &origin, const dVector3 &v0, const dVector3 &v1,
                    const dVector3 &N, const dVector3 &E0, const dVector3 &E1, const dVector3 &E2);
// Whether a triangle corner lies beyond 32 shape sizes from the shape's centre: arithmetic
// measured from that corner then keeps less than about 2^-19 of the shape's size.
bool CornerFarFromShape(const dVector3 &corner, const dVector3 &shapeCentre, dReal shapeSize);
// The prism of a triangle for a shape of `shapeSize` about `shapeCentre`: from V0 unless V0 is
// far from the shape (CornerFarFromShape), from the shape's centre then.
void PrismForShape(TrianglePrism &prism, const dVector3 &shapeCentre, dReal shapeSize, const dVector3 &v0,
                   const dVector3 &v1, const dVector3 &N, const dVector3 &E0, const dVector3 &E1,
                   const dVector3 &E2);

// Clips the segment p0-p1 to the prism's planes; false when nothing is left.
bool ClipSegmentToTrianglePrism(dVector3 &p0, dVector3 &p1, const TrianglePrism &prism);

// The room ClipShapeSectionToTriangle needs for its output and its work.
enum { kShapeSectionRoom = 24 };
// For a triangle far larger than a shape: the convex polygon `corners` (up to 8 points measured
// from prism.origin, the section of a prism of the shape with sides along `dir`) carried along
// `dir` onto the triangle's plane, then clipped to the triangle's edge planes and to the side of
// `keep` where n·p + d >= 0. The result is the polygon that clipping the triangle to the shape's
// prism and to `keep` gives, but computed near the shape, so it never carries the triangle's far
// corners. `prism` is measured from a point near the shape (PrismFromPoint). Returns the count.
int ClipShapeSectionToTriangle(const dVector3 corners[], int count, const dVector3 &dir, const TrianglePrism &prism,
                               const dVector4 &keep, dVector3 out[kShapeSectionRoom]);

// The local contacts of one call. A request may ask for up to 65,535 contacts, far too many for a
// stack frame: small requests live in the record itself, larger ones on the heap.
class LocalContactArray {
public:
    explicit LocalContactArray(int capacity);
    ~LocalContactArray();
    sLocalContactData *data() { return m_contacts; }
    bool valid() const { return m_contacts != NULL; }

private:
    enum { kInlineContacts = 16 };
    sLocalContactData m_inline[kInlineContacts];
    sLocalContactData *m_contacts;
    size_t m_heapBytes;
};

// The triangles a volume query found, or null with count 0 when it could not run or found
// nothing: a list left by an earlier query is then never read.
template <class VolumeColliderT>
const udword *TouchedTriangles(const VolumeColliderT &collider, bool ran, udword &count)
{
    if (!ran || !collider.GetContactStatus()) {
        count = 0;
        return NULL;
    }
    count = collider.GetNbTouchedPrimitives();
    return collider.GetTouchedPrimitives();
}

// The triangles touching an oriented box (centre, half sizes along its local axes, rotation; world
// frame) of the geom Geom: a box itself, or the box around a capsule or cylinder. After the mesh's
// array callback has seen them; null with count 0 when the query could not run or found nothing,
// so a list left by an earlier query is never read.
const udword *QueryOrientedBoxTriangles(dxTriMesh *TriMesh, dxGeom *Geom, unsigned uiTLSKind, const dVector3 Centre,
                                        const dVector3 HalfSize, const dMatrix3 Rotation, udword &count);

// Calls test(index, corners) for every candidate the mesh's triangle callback keeps, corners in
// world coordinates, until it answers true (the caller has contacts enough).
template <class TestTriangle>
void ForEachKeptTriangle(dxTriMesh *TriMesh, dxGeom *Other, const udword *Triangles, udword TriCount,
                         const dReal *Position, const dReal *Rotation, TestTriangle test)
{
    for (udword i = 0; i < TriCount; i++) {
        const int Triint = (int)Triangles[i];
        if (!Callback(TriMesh, Other, Triint)) continue;
        dVector3 dv[3];
        FetchTriangle(TriMesh, Triint, Position, Rotation, dv);
        if (test(Triint, dv)) break;
    }
}

// The run the capsule and cylinder colliders share: the triangles touching the shape's box (centre,
// half sizes along its axes, rotation; world frame), each kept triangle tested, near contacts
// merged (unless any contacts will do) and the kept ones written out. The collider supplies
//   m_gLocalContacts                  where its contacts go, set here for the run;
//   LocalContactCount()               how many it holds;
//   TestCollisionForSingleTriangle(triIndex, corners, useFlags)   adds a triangle's contacts;
//   kMeshIsFirstGeom                  the order of the geoms in the contacts written.
// A local normal points from the shape into the triangle: it is written as it is with the mesh
// as first geom, turned round with the shape first.
// With the local contacts full, a caller content with some contacts has enough; any other needs
// the deepest, which may come from any candidate.
template <class ShapeCollider>
int CollideShapeWithMeshTriangles(ShapeCollider &collider, dxTriMesh *TriMesh, dxGeom *Shape, int flags,
                                  dContactGeom *contact, int skip, const dVector3 Centre, const dVector3 HalfSize,
                                  const dMatrix3 Rotation, const dReal *MeshPosition, const dReal *MeshRotation)
{
    const unsigned uiTLSKind = TriMesh->getParentSpaceTLSKind();
    dIASSERT(uiTLSKind == Shape->getParentSpaceTLSKind());
    if (!TriMesh->hasTriangles()) return 0;
    udword TriCount;
    const udword *Triangles =
        QueryOrientedBoxTriangles(TriMesh, Shape, uiTLSKind, Centre, HalfSize, Rotation, TriCount);
    if (TriCount == 0) return 0;

    const int capacity = flags & NUMC_MASK;
    LocalContactArray local(capacity);
    if (!local.valid()) return 0;
    sLocalContactData *contacts = local.data();
    collider.m_gLocalContacts = contacts;
    const uint8 *UseFlags = TriMesh->Data->UseFlags;
    ForEachKeptTriangle(TriMesh, Shape, Triangles, TriCount, MeshPosition, MeshRotation,
                        [&](int Triint, dVector3 dv[3]) {
                            const uint8 useFlags =
                                UseFlags != NULL ? UseFlags[Triint] : (uint8)dxTriMeshData::kUseAll;
                            collider.TestCollisionForSingleTriangle(Triint, dv, useFlags);
                            return (flags & CONTACTS_UNIMPORTANT) && collider.LocalContactCount() >= capacity;
                        });

    const int count = collider.LocalContactCount();
    if (count == 0) return 0;
    if (count > 1 && !(flags & CONTACTS_UNIMPORTANT)) OptimizeLocalContacts(contacts, count);
    int nFinalContact = 0;
    for (int i = 0; i < count; i++) {
        const sLocalContactData &c = contacts[i];
        if (c.nFlags != 1) continue;
        dContactGeom *out = SAFECONTACT(flags, contact, nFinalContact, skip);
        out->depth = c.fDepth;
        if (ShapeCollider::kMeshIsFirstGeom) {
            dCopyVector3(out->normal, c.vNormal);
            dCopyVector3(out->pos, c.vPos);
            dSetContactGeoms(out, TriMesh, Shape, c.triIndex, -1);
        } else {
            dCopyNegatedVector3(out->normal, c.vNormal);
            dCopyVector3(out->pos, c.vPos);
            dSetContactGeoms(out, Shape, TriMesh, -1, c.triIndex);
        }
        nFinalContact++;
    }
    return nFinalContact;
}

#endif
