// The axis-aligned-box collider: query set-up (single-node models, temporal coherence with the fat
// box), the query frames over a model and over a plain build tree, and the hybrid form.

#include "PZR_AABBCollider.h"

namespace Pelzor {

AABBCollider::AABBCollider()
{
    mBox.mCenter.Zero();
    mBox.mExtents.Zero();
    mMin.Zero();
    mMax.Zero();
}

AABBCollider::~AABBCollider()
{
}

bool AABBCollider::Collide(AABBCache &cache, const CollisionAABB &box, const Model &model)
{
    return CollideModel(*this, model, [&]() { return InitQuery(cache, box); });
}

bool AABBCollider::Collide(AABBCache &cache, const CollisionAABB &box, const AABBTree *tree)
{
    return CollideBuildTree(*this, tree, [&]() { return InitQuery(cache, box); });
}

// The fat box holds the query box when, on each axis, its lowest coordinate is at most the box's
// lowest and its highest at least the box's highest (touching counts as inside).
BOOL AABBCollider::InitQuery(AABBCache &cache, const CollisionAABB &box)
{
    VolumeCollider::InitQuery();
    mBox = box;
    mTouchedPrimitives = &cache.TouchedPrimitives;

    if (AnswerSingleNode(*this, cache)) {
        return 1;
    }

    if (TemporalCoherenceEnabled()) {
        if (FirstContactEnabled()) {
            if (RetestPreviousTriangle(*this, cache)) {
                return 1;
            }
        } else {
            // Without a bound model (a plain-tree query) the list belongs to no model and is
            // never reused.
            const BOOL valid = mCurrentModel && IsCacheValid(cache);
            if (!mCurrentModel) {
                cache.Model = nullptr;
            }
            if (valid && mBox.IsInside(cache.FatBox)) {
                return ReuseList();
            }
            mTouchedPrimitives->Reset();
            mBox.mExtents *= FatFactor(cache.FatCoeff);
            cache.FatBox = mBox;
        }
    } else {
        ResetForExactQuery(cache);
    }

    box.GetMin(mMin);
    box.GetMax(mMax);
    return 0;
}

HybridAABBCollider::HybridAABBCollider()
{
}

HybridAABBCollider::~HybridAABBCollider()
{
}

bool HybridAABBCollider::Collide(AABBCache &cache, const CollisionAABB &box, const HybridModel &model)
{
    return CollideHybrid(model, [&]() { return InitQuery(cache, box); });
}

} // namespace Pelzor
