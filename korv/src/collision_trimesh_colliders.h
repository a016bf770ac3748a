// The one set of collision-tree query objects and scratch buffers that every mesh collider
// shares: sphere, oriented-box and ray colliders, the ray collider's face list, the default query
// caches of meshes without temporal coherence, and the plane collider's vertex-use bits. It has
// no lock, so mesh collision runs on one thread at a time.
#ifndef KORV_SRC_COLLISION_TRIMESH_COLLIDERS_H
#define KORV_SRC_COLLISION_TRIMESH_COLLIDERS_H

#include <stddef.h>
#include "PELZOR/PZR_OBBCollider.h"
#include "PELZOR/PZR_RayCollider.h"
#include "PELZOR/PZR_SphereCollider.h"
#include "PELZOR/PZR_VolumeCache.h"
#include "collision_trimesh_internal.h"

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

struct TrimeshCollidersCache {
    TrimeshCollidersCache() { InitPELZORCaches(); }

    void InitPELZORCaches();

    Pelzor::SphereCollider _SphereCollider;
    Pelzor::OBBCollider _OBBCollider;
    Pelzor::RayCollider _RayCollider;
    Pelzor::CollisionFaces Faces;
    Pelzor::SphereCache defaultSphereCache;
    Pelzor::OBBCache defaultBoxCache;
    Pelzor::LSSCache defaultCapsuleCache;
    VertexUseCache VertexUses;
};

// The one cache, whatever the kind of per-thread data the spaces ask for.
TrimeshCollidersCache *GetTrimeshCollidersCache(unsigned uiTLSKind);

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

#endif
