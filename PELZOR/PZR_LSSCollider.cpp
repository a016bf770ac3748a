// The capsule collider: query set-up (model space, single-node models, temporal coherence with
// the fat capsule), the query frames over a model and over a plain build tree, and the hybrid
// form.

#include "PZR_LSSCollider.h"

#include <math.h>

namespace Pelzor {

LSSCollider::LSSCollider() : mRadius2(0.0f)
{
    mSeg.mP0.Zero();
    mSeg.mP1.Zero();
}

LSSCollider::~LSSCollider()
{
}

bool LSSCollider::Collide(LSSCache &cache, const QirMaths::LSS &lss, const Model &model,
                          const QirMaths::Matrix4x4 *worldl, const QirMaths::Matrix4x4 *worldm)
{
    return CollideModel(*this, model, [&]() { return InitQuery(cache, lss, worldl, worldm); });
}

bool LSSCollider::Collide(LSSCache &cache, const QirMaths::LSS &lss, const AABBTree *tree)
{
    return CollideBuildTree(*this, tree, [&]() { return InitQuery(cache, lss, nullptr, nullptr); });
}

// Only the two end points move between spaces: the matrices are rigid, so the radius is the same
// in every space. The fat capsule is stored with its squared radius; a query capsule inside it
// (both end spheres held) touches no triangle the fat list lacks.
BOOL LSSCollider::InitQuery(LSSCache &cache, const QirMaths::LSS &lss, const QirMaths::Matrix4x4 *worldl,
                            const QirMaths::Matrix4x4 *worldm)
{
    VolumeCollider::InitQuery();

    mRadius2 = lss.mRadius * lss.mRadius;
    mSeg.mP0 = lss.mP0;
    mSeg.mP1 = lss.mP1;
    if (worldl) {
        mSeg.mP0 *= *worldl;
        mSeg.mP1 *= *worldl;
    }
    if (worldm) {
        QirMaths::Matrix4x4 InvWorldM;
        QirMaths::InvertPRMatrix(InvWorldM, *worldm);
        mSeg.mP0 *= InvWorldM;
        mSeg.mP1 *= InvWorldM;
    }
    mTouchedPrimitives = &cache.TouchedPrimitives;

    // The set-up steps that fetch a triangle need a bound mesh (a plain-tree query on a fresh
    // collider has none) and an index that mesh has.
    if (AnswerSingleNode(*this, cache)) {
        return 1;
    }

    if (TemporalCoherenceEnabled()) {
        if (FirstContactEnabled()) {
            return RetestPreviousTriangle(*this, cache);
        }

        const QirMaths::LSS Test(mSeg, lss.mRadius);
        const QirMaths::LSS Previous(cache.Previous, sqrtf(cache.Previous.mRadius));
        // Without a bound model (a plain-tree query) the list belongs to no model and is never
        // reused.
        const BOOL valid = mCurrentModel && IsCacheValid(cache);
        if (!mCurrentModel) {
            cache.Model = nullptr;
        }
        if (valid && Previous.Contains(Test)) {
            return ReuseList();
        }
        mTouchedPrimitives->Reset();
        mRadius2 *= FatFactor(cache.FatCoeff);
        cache.Previous.mP0 = mSeg.mP0;
        cache.Previous.mP1 = mSeg.mP1;
        cache.Previous.mRadius = mRadius2;
        return 0;
    }

    ResetForExactQuery(cache);
    return 0;
}

HybridLSSCollider::HybridLSSCollider()
{
}

HybridLSSCollider::~HybridLSSCollider()
{
}

bool HybridLSSCollider::Collide(LSSCache &cache, const QirMaths::LSS &lss, const HybridModel &model,
                                const QirMaths::Matrix4x4 *worldl, const QirMaths::Matrix4x4 *worldm)
{
    return CollideHybrid(model, [&]() { return InitQuery(cache, lss, worldl, worldm); });
}

} // namespace Pelzor
