// The sphere collider: query set-up (model space, single-node models, temporal coherence with the
// fat sphere) and the query frames over a model and over a plain build tree.

#include "PZR_SphereCollider.h"
#include "PZR_SphereAABBOverlap.h"
#include "PZR_SphereTriOverlap.h"

#include <math.h>

namespace Pelzor {

inline BOOL SphereCollider::NodeOverlap(const QirMaths::Point &c, const QirMaths::Point &e)
{
    mNbVolumeBVTests++;
    return SphereAABBOverlap(c, e);
}

inline BOOL SphereCollider::NodeContained(const QirMaths::Point &c, const QirMaths::Point &e) const
{
    return SphereContainsBox(c, e);
}

inline BOOL SphereCollider::LeafTouched(udword index)
{
    VertexPointers vp;
    ConversionArea vc;
    mIMesh->GetTriangle(vp, index, vc);
    return SphereTriOverlap(*vp.Vertex[0], *vp.Vertex[1], *vp.Vertex[2]);
}

SphereCollider::SphereCollider() : mCenter(0.0f, 0.0f, 0.0f), mRadius2(0.0f)
{
}

SphereCollider::~SphereCollider()
{
}

bool SphereCollider::Collide(SphereCache &cache, const QirMaths::Sphere &sphere, const Model &model,
                             const QirMaths::Matrix4x4 *worlds, const QirMaths::Matrix4x4 *worldm)
{
    return CollideModel(*this, model, [&]() { return InitQuery(cache, sphere, worlds, worldm); });
}

bool SphereCollider::Collide(SphereCache &cache, const QirMaths::Sphere &sphere, const AABBTree *tree)
{
    return CollideBuildTree(*this, tree, [&]() { return InitQuery(cache, sphere, nullptr, nullptr); });
}

// The fat sphere (centre F, radius R) holds the query sphere (centre C, radius r) when
// |C − F| < R − r. Only the centre moves between spaces: the matrices are rigid, so the radius
// is the same in every space.
BOOL SphereCollider::InitQuery(SphereCache &cache, const QirMaths::Sphere &sphere, const QirMaths::Matrix4x4 *worlds,
                               const QirMaths::Matrix4x4 *worldm)
{
    VolumeCollider::InitQuery();

    mRadius2 = sphere.mRadius * sphere.mRadius;
    mCenter = sphere.mCenter;
    if (worlds) {
        mCenter *= *worlds;
    }
    if (worldm) {
        QirMaths::Matrix4x4 inv;
        QirMaths::InvertPRMatrix(inv, *worldm);
        mCenter *= inv;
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

        const float r = sqrtf(cache.FatRadius2) - sphere.mRadius;
        const BOOL valid = IsCacheValid(cache);
        if (valid && r > 0.0f && cache.Center.SquareDistance(mCenter) < r * r) {
            return ReuseList();
        }
        mTouchedPrimitives->Reset();
        mRadius2 *= FatFactor(cache.FatCoeff);
        cache.Center = mCenter;
        cache.FatRadius2 = mRadius2;
        return 0;
    }

    ResetForExactQuery(cache);
    return 0;
}

HybridSphereCollider::HybridSphereCollider()
{
}

HybridSphereCollider::~HybridSphereCollider()
{
}

bool HybridSphereCollider::Collide(SphereCache &cache, const QirMaths::Sphere &sphere, const HybridModel &model,
                                   const QirMaths::Matrix4x4 *worlds, const QirMaths::Matrix4x4 *worldm)
{
    return CollideHybrid(model, [&]() { return InitQuery(cache, sphere, worlds, worldm); });
}

} // namespace Pelzor
