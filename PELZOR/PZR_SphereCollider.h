// The sphere collider: the triangles of a model that a sphere touches, with a fat sphere kept in
// the query cache for temporal coherence.
#ifndef PELZOR_PZR_SPHERECOLLIDER_H
#define PELZOR_PZR_SPHERECOLLIDER_H

#include "PELZOR/PZR_VolumeCollider.h"
#include "PELZOR/Qir/QirAABB.h"
#include "PELZOR/Qir/QirMatrix4x4.h"

namespace Pelzor {

class SphereCollider : public VolumeCollider {
public:
    SphereCollider();
    ~SphereCollider() override;

    // False only when the model has no mesh interface; the answer is the cache's list and the
    // contact flag. Null matrices stand for the identity.
    bool Collide(SphereCache &cache, const QirMaths::Sphere &sphere, const Model &model,
                 const QirMaths::Matrix4x4 *worlds = nullptr, const QirMaths::Matrix4x4 *worldm = nullptr);
    // Over a plain build tree, in the tree's space: the primitives of every box the sphere reaches.
    bool Collide(SphereCache &cache, const QirMaths::Sphere &sphere, const AABBTree *tree);

protected:
    friend class VolumeCollider;

    BOOL InitQuery(SphereCache &cache, const QirMaths::Sphere &sphere, const QirMaths::Matrix4x4 *worlds,
                   const QirMaths::Matrix4x4 *worldm);
    using VolumeCollider::InitQuery;

    inline BOOL SphereAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents) const;
    inline BOOL SphereContainsBox(const QirMaths::Point &bc, const QirMaths::Point &be) const;
    inline BOOL SphereTriOverlap(const QirMaths::Point &vert0, const QirMaths::Point &vert1,
                                 const QirMaths::Point &vert2);

    // The walk's three tests (defined with the tests, where the walks are instantiated).
    BOOL NodeOverlap(const QirMaths::Point &c, const QirMaths::Point &e);
    BOOL NodeContained(const QirMaths::Point &c, const QirMaths::Point &e) const;
    BOOL LeafTouched(udword index);

    // Centre in model space and squared radius (the fat one after a fat sphere was made).
    QirMaths::Point mCenter;
    float mRadius2;
};

} // namespace Pelzor

#endif
