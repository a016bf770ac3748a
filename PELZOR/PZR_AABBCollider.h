// The axis-aligned-box collider: the triangles of a model that a box given in the model's own
// space touches, with a fat box kept in the query cache for temporal coherence; and its hybrid
// form, which queries a hybrid model's tree of triangle groups and then tests the groups'
// triangles.
#ifndef PELZOR_PZR_AABBCOLLIDER_H
#define PELZOR_PZR_AABBCOLLIDER_H

#include "PELZOR/PZR_HybridCollider.h"
#include "PELZOR/PZR_TriBoxOverlap.h"
#include "PELZOR/PZR_VolumeCollider.h"

namespace Pelzor {

class AABBCollider : public VolumeCollider {
public:
    AABBCollider();
    ~AABBCollider() override;

    // False only when the model has no mesh interface; the answer is the cache's list and the
    // contact flag.
    bool Collide(AABBCache &cache, const CollisionAABB &box, const Model &model);
    // Over a plain build tree: the primitives of every leaf the box reaches. Binds no model.
    bool Collide(AABBCache &cache, const CollisionAABB &box, const AABBTree *tree);

protected:
    friend class VolumeCollider;

    BOOL InitQuery(AABBCache &cache, const CollisionAABB &box);
    using VolumeCollider::InitQuery;

    // The boxes miss when on some axis the centres are farther apart than the summed half sizes.
    BOOL AABBAABBOverlap(const QirMaths::Point &extents, const QirMaths::Point &center) const
    {
        for (udword k = 0; k < 3; k++) {
            if (fabsf(mBox.mCenter[k] - center[k]) > extents[k] + mBox.mExtents[k]) return 0;
        }
        return 1;
    }
    // The node box lies inside the box given to the query (never the fat one), faces included.
    BOOL AABBContainsBox(const QirMaths::Point &bc, const QirMaths::Point &be) const
    {
        for (udword k = 0; k < 3; k++) {
            if (mMin[k] > bc[k] - be[k] || bc[k] + be[k] > mMax[k]) return 0;
        }
        return 1;
    }
    // The triangle in mLeafVerts against mBox, all relative to the box centre.
    BOOL TriBoxOverlap()
    {
        mNbVolumePrimTests++;
        const QirMaths::Point r0 = mLeafVerts[0] - mBox.mCenter;
        const QirMaths::Point r1 = mLeafVerts[1] - mBox.mCenter;
        const QirMaths::Point r2 = mLeafVerts[2] - mBox.mCenter;
        return TriangleBoxOverlap(r0, r1, r2, r0 - r2, mBox.mExtents, true);
    }

    // The walk's three tests.
    BOOL NodeOverlap(const QirMaths::Point &c, const QirMaths::Point &e)
    {
        mNbVolumeBVTests++;
        return AABBAABBOverlap(e, c);
    }
    BOOL NodeContained(const QirMaths::Point &c, const QirMaths::Point &e) const { return AABBContainsBox(c, e); }
    BOOL LeafTouched(udword index)
    {
        VertexPointers vp;
        ConversionArea vc;
        mIMesh->GetTriangle(vp, index, vc);
        mLeafVerts[0] = *vp.Vertex[0];
        mLeafVerts[1] = *vp.Vertex[1];
        mLeafVerts[2] = *vp.Vertex[2];
        return TriBoxOverlap();
    }

    // The box the walk tests (the fat one after a fat box was made), and the corners of the box
    // given to the query.
    CollisionAABB mBox;
    QirMaths::Point mMin;
    QirMaths::Point mMax;
    QirMaths::Point mLeafVerts[3];
};

class HybridAABBCollider : public HybridCollider<AABBCollider> {
public:
    HybridAABBCollider();
    ~HybridAABBCollider() override;

    bool Collide(AABBCache &cache, const CollisionAABB &box, const HybridModel &model);
};

} // namespace Pelzor

#endif
