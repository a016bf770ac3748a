// The plane-set collider: settings check, the planes brought into model space, query set-up
// (single-node models, first-contact temporal coherence), the walks with their active-plane masks
// and the hybrid form.

#include "PZR_PlanesCollider.h"
#include "PZR_PlanesAABBOverlap.h"
#include "PZR_PlanesTriOverlap.h"

#include <new>

namespace Pelzor {

PlanesCollider::PlanesCollider() : mNbPlanes(0), mPlanes(nullptr)
{
}

PlanesCollider::~PlanesCollider()
{
    delete[] mPlanes;
    mPlanes = nullptr;
}

const char *PlanesCollider::ValidateSettings()
{
    if (TemporalCoherenceEnabled() && !FirstContactEnabled()) {
        return "Temporal coherence only works with First contact mode!";
    }
    return VolumeCollider::ValidateSettings();
}

bool PlanesCollider::Collide(PlanesCache &cache, const QirMaths::Plane *planes, udword nb_planes, const Model &model,
                             const QirMaths::Matrix4x4 *worldm)
{
    if (!Setup(&model)) {
        return false;
    }
    if (!StorePlanes(planes, nb_planes, worldm)) {
        return false;
    }
    if (InitQuery(cache)) {
        return true;
    }
    WalkPlanes(!SkipPrimitiveTests() || FirstContactEnabled());
    return true;
}

// The array grows when a query brings more planes than the last one and is kept otherwise. The
// old array is let go before the new one is asked for, so a failed allocation leaves no planes
// and a count of 0, never a count beyond the array.
bool PlanesCollider::StorePlanes(const QirMaths::Plane *planes, udword nb_planes, const QirMaths::Matrix4x4 *worldm)
{
    if (nb_planes > kMaxPlanes) {
        return false;
    }
    if (mNbPlanes < nb_planes) {
        delete[] mPlanes;
        mPlanes = nullptr;
        mNbPlanes = 0;
        mPlanes = new (std::nothrow) QirMaths::Plane[nb_planes];
        if (!mPlanes) {
            return false;
        }
    }
    mNbPlanes = nb_planes;

    // With the model at M, a model-space point x is at x·M in the world, so a world plane seen
    // from the model is the plane carried through M⁻¹.
    if (worldm) {
        QirMaths::Matrix4x4 InvWorldM;
        QirMaths::InvertPRMatrix(InvWorldM, *worldm);
        for (udword i = 0; i < nb_planes; i++) {
            QirMaths::TransformPlane(mPlanes[i], planes[i], InvWorldM);
        }
    } else {
        for (udword i = 0; i < nb_planes; i++) {
            mPlanes[i] = planes[i];
        }
    }
    return true;
}

// Without a fat volume there is nothing to reuse but, in first-contact mode, the triangle found
// last time: when it still qualifies it is the answer.
BOOL PlanesCollider::InitQuery(PlanesCache &cache)
{
    VolumeCollider::InitQuery();
    mTouchedPrimitives = &cache.TouchedPrimitives;

    if (AnswerSingleNode(*this, cache)) {
        return 1;
    }

    if (TemporalCoherenceEnabled() && FirstContactEnabled()) {
        return RetestPreviousTriangle(*this, cache);
    }
    ResetForExactQuery(cache);
    return 0;
}

// A model without a tree (one triangle, queried with triangle tests off) has its triangles tested
// one by one: no walk reads a missing tree.
void PlanesCollider::WalkPlanes(bool tests)
{
    const udword mask = FullMask();
    const AABBOptimizedTree *tree = mCurrentModel->GetTree();
    if (!tree) {
        const udword nb = mIMesh->GetNbTriangles();
        for (udword i = 0; i < nb && !ContactFound(); i++) {
            if (LeafTouched(i)) {
                Report(i);
            }
        }
        return;
    }
    const udword code = mCurrentModel->GetModelCode();
    if (code & PZR_NO_LEAF) {
        if (code & PZR_QUANTIZED) {
            const AABBQuantizedNoLeafTree *t = static_cast<const AABBQuantizedNoLeafTree *>(tree);
            mCenterCoeff = t->mCenterCoeff;
            mExtentsCoeff = t->mExtentsCoeff;
            tests ? walkNoLeaf<true>(t->GetNodes(), mask) : walkNoLeaf<false>(t->GetNodes(), mask);
        } else {
            const AABBNoLeafTree *t = static_cast<const AABBNoLeafTree *>(tree);
            tests ? walkNoLeaf<true>(t->GetNodes(), mask) : walkNoLeaf<false>(t->GetNodes(), mask);
        }
    } else {
        if (code & PZR_QUANTIZED) {
            const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
            mCenterCoeff = t->mCenterCoeff;
            mExtentsCoeff = t->mExtentsCoeff;
            tests ? walkLeaf<true>(t->GetNodes(), mask) : walkLeaf<false>(t->GetNodes(), mask);
        } else {
            const AABBCollisionTree *t = static_cast<const AABBCollisionTree *>(tree);
            tests ? walkLeaf<true>(t->GetNodes(), mask) : walkLeaf<false>(t->GetNodes(), mask);
        }
    }
}

// The node test of every walk: false when the node is done with, because a plane holds its box
// wholly outside, or because every active plane holds it wholly inside (empty mask) and it was
// reported whole; otherwise the planes still active below it are in outClipMask.
template <class Node>
bool PlanesCollider::enterNode(const Node *node, udword clip_mask, udword &outClipMask)
{
    QirMaths::Point c, e;
    DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
    if (!PlanesAABBOverlap(c, e, outClipMask, clip_mask)) {
        return false;
    }
    if (!outClipMask) {
        mFlags |= PZR_CONTACT;
        _Dump(node);
        return false;
    }
    return true;
}

// A triangle is tested against the planes active at its parent node: its own box was never
// tested in these layouts.
template <bool kTests, class Node>
void PlanesCollider::walkNoLeaf(const Node *node, udword clip_mask)
{
    udword outClipMask;
    if (!enterNode(node, clip_mask, outClipMask)) {
        return;
    }
    if (node->HasPosLeaf()) visitLeaf<kTests>(node->GetPosPrimitive(), clip_mask);
    else walkNoLeaf<kTests>(node->GetPos(), outClipMask);
    if (ContactFound()) {
        return;
    }
    if (node->HasNegLeaf()) visitLeaf<kTests>(node->GetNegPrimitive(), clip_mask);
    else walkNoLeaf<kTests>(node->GetNeg(), outClipMask);
}

template <bool kTests, class Node>
void PlanesCollider::walkLeaf(const Node *node, udword clip_mask)
{
    udword outClipMask;
    if (!enterNode(node, clip_mask, outClipMask)) {
        return;
    }
    if (node->IsLeaf()) {
        visitLeaf<kTests>(node->GetPrimitive(), clip_mask);
        return;
    }
    walkLeaf<kTests>(node->GetPos(), outClipMask);
    if (ContactFound()) {
        return;
    }
    walkLeaf<kTests>(node->GetNeg(), outClipMask);
}

template <>
void HybridCollider<PlanesCollider>::boxPass(const HybridModel &)
{
    WalkPlanes(false);
}

HybridPlanesCollider::HybridPlanesCollider()
{
}

HybridPlanesCollider::~HybridPlanesCollider()
{
}

bool HybridPlanesCollider::Collide(PlanesCache &cache, const QirMaths::Plane *planes, udword nb_planes,
                                   const HybridModel &model, const QirMaths::Matrix4x4 *worldm)
{
    if (!StorePlanes(planes, nb_planes, worldm)) {
        mFlags |= PZR_NO_PRIMITIVE_TESTS;
        return false;
    }
    return CollideHybrid(model, [&]() { return InitQuery(cache); });
}

} // namespace Pelzor
