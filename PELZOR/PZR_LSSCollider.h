// The capsule (line-swept sphere) collider: the triangles of a model within a given distance of
// a segment, with a fat capsule kept in the query cache for temporal coherence; and its hybrid
// form over a hybrid model.
#ifndef PELZOR_PZR_LSSCOLLIDER_H
#define PELZOR_PZR_LSSCOLLIDER_H

#include "PELZOR/PZR_HybridCollider.h"
#include "PELZOR/PZR_LSSAABBOverlap.h"
#include "PELZOR/PZR_LSSTriOverlap.h"
#include "PELZOR/PZR_VolumeCollider.h"
#include "PELZOR/Qir/QirMatrix4x4.h"
#include "PELZOR/Qir/QirSegment.h"

namespace Pelzor {

class LSSCollider : public VolumeCollider {
public:
    LSSCollider();
    ~LSSCollider() override;

    // False only when the model has no mesh interface; the answer is the cache's list and the
    // contact flag. `worldl` places the capsule, `worldm` the model; null stands for the identity.
    bool Collide(LSSCache &cache, const QirMaths::LSS &lss, const Model &model,
                 const QirMaths::Matrix4x4 *worldl = nullptr, const QirMaths::Matrix4x4 *worldm = nullptr);
    // Over a plain build tree, in the tree's space: the primitives of every leaf the capsule reaches.
    bool Collide(LSSCache &cache, const QirMaths::LSS &lss, const AABBTree *tree);

protected:
    friend class VolumeCollider;

    BOOL InitQuery(LSSCache &cache, const QirMaths::LSS &lss, const QirMaths::Matrix4x4 *worldl,
                   const QirMaths::Matrix4x4 *worldm);
    using VolumeCollider::InitQuery;

    // Strict comparisons: at exactly the radius a box or a triangle is missed, and a NaN distance
    // misses too.
    BOOL LSSAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents)
    {
        mNbVolumeBVTests++;
        return PZR_SegmentOBBSqrDist(mSeg, center, extents) < mRadius2;
    }
    // A capsule never vouches for a whole box: every box is descended to its triangles.
    BOOL LSSContainsBox(const QirMaths::Point &, const QirMaths::Point &) const { return 0; }
    BOOL LSSTriOverlap(const QirMaths::Point &vert0, const QirMaths::Point &vert1, const QirMaths::Point &vert2)
    {
        mNbVolumePrimTests++;
        return PZR_SegmentTriangleSqrDist(mSeg, vert0, vert1, vert2) < mRadius2;
    }

    // The walk's three tests.
    BOOL NodeOverlap(const QirMaths::Point &c, const QirMaths::Point &e) { return LSSAABBOverlap(c, e); }
    BOOL NodeContained(const QirMaths::Point &c, const QirMaths::Point &e) const { return LSSContainsBox(c, e); }
    BOOL LeafTouched(udword index)
    {
        VertexPointers vp;
        ConversionArea vc;
        mIMesh->GetTriangle(vp, index, vc);
        return LSSTriOverlap(*vp.Vertex[0], *vp.Vertex[1], *vp.Vertex[2]);
    }

    // The axis in model space and the squared radius (the fat one after a fat capsule was made).
    QirMaths::Segment mSeg;
    float mRadius2;
};

class HybridLSSCollider : public HybridCollider<LSSCollider> {
public:
    HybridLSSCollider();
    ~HybridLSSCollider() override;

    bool Collide(LSSCache &cache, const QirMaths::LSS &lss, const HybridModel &model,
                 const QirMaths::Matrix4x4 *worldl = nullptr, const QirMaths::Matrix4x4 *worldm = nullptr);
};

} // namespace Pelzor

#endif
