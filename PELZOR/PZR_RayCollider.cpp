// The ray collider: settings check, query set-up, the ray-triangle and ray-box tests, hit
// recording, and the descents through the four flattened layouts and the plain build tree.

#include "PZR_RayCollider.h"

#include <math.h>

namespace Pelzor {

namespace {

const udword kNoFace = 0xFFFFFFFFu;

inline bool SignBit(float f)
{
    return (IR(f) & 0x80000000u) != 0;
}

} // namespace

RayCollider::RayCollider()
    : mStabbedFaces(nullptr), mClosestHit(false), mNbRayBVTests(0), mNbRayPrimTests(0), mNbIntersections(0),
      mMaxDist(QIR_MAX_FLOAT), mCulling(true)
{
    mStabbedFace.mFaceID = kNoFace;
    mStabbedFace.mDistance = 0.0f;
    mStabbedFace.mU = 0.0f;
    mStabbedFace.mV = 0.0f;
}

RayCollider::~RayCollider()
{
}

const char *RayCollider::ValidateSettings()
{
    if (mMaxDist < 0.0f) return "Higher distance bound must be positive!";
    if (TemporalCoherenceEnabled() && !FirstContactEnabled()) {
        return "Temporal coherence only works with First contact mode!";
    }
    if (mClosestHit && FirstContactEnabled()) return "Closest hit doesn't work with First contact mode!";
    if (TemporalCoherenceEnabled() && mClosestHit) return "Temporal coherence can't guarantee to report closest hit!";
    if (SkipPrimitiveTests()) return "SkipPrimitiveTests not possible for RayCollider ! (not implemented)";
    return nullptr;
}

// Möller and Trumbore: the hit O + t·D = (1 − u − v)·v0 + u·v1 + v·v2 solved by Cramer's rule,
// with E1 = v1 − v0, E2 = v2 − v0, T = O − v0, P = D × E2, Q = T × E1 and det = E1·P:
// u = T·P / det, v = D·Q / det, t = E2·Q / det. With culling only det > 0 (the front side) counts
// and the three are compared before the one division. det is compared with a tolerance relative
// to the squared edges, so rays grazing the plane are missed, not divided by almost zero.
inline BOOL RayCollider::RayTriOverlap(const QirMaths::Point &vert0, const QirMaths::Point &vert1,
                                       const QirMaths::Point &vert2)
{
    const QirMaths::Point edge1 = vert1 - vert0;
    const QirMaths::Point edge2 = vert2 - vert0;
    const QirMaths::Point pvec = mDir ^ edge2;
    const float det = edge1 | pvec;
    const float l1 = edge1.SquareMagnitude();
    const float l2 = edge2.SquareMagnitude();
    const float eps = 1e-6f * (l1 < l2 ? l1 : l2);

    const QirMaths::Point tvec = mOrigin - vert0;
    if (mCulling) {
        if (det <= eps) return 0;
        mStabbedFace.mU = tvec | pvec;
        if (SignBit(mStabbedFace.mU) || IR(mStabbedFace.mU) > IR(det)) return 0;
        const QirMaths::Point qvec = tvec ^ edge1;
        mStabbedFace.mV = mDir | qvec;
        if (SignBit(mStabbedFace.mV) || mStabbedFace.mU + mStabbedFace.mV > det) return 0;
        mStabbedFace.mDistance = edge2 | qvec;
        if (SignBit(mStabbedFace.mDistance)) return 0;
        const float inv = 1.0f / det;
        mStabbedFace.mDistance *= inv;
        mStabbedFace.mU *= inv;
        mStabbedFace.mV *= inv;
        return 1;
    }
    if (fabsf(det) <= eps) return 0;
    const float inv = 1.0f / det;
    mStabbedFace.mU = (tvec | pvec) * inv;
    if (SignBit(mStabbedFace.mU) || IR(mStabbedFace.mU) > IR(1.0f)) return 0;
    const QirMaths::Point qvec = tvec ^ edge1;
    mStabbedFace.mV = (mDir | qvec) * inv;
    if (SignBit(mStabbedFace.mV) || mStabbedFace.mU + mStabbedFace.mV > 1.0f) return 0;
    mStabbedFace.mDistance = (edge2 | qvec) * inv;
    return !SignBit(mStabbedFace.mDistance);
}

// The segment (midpoint M, half vector H) against the box (centre c, half sizes e) by separating
// axes: the three box axes (|M − c| against |H| + e) and the three products of the segment with
// a box axis, where the box projects to e·|L| and the segment to a point.
inline BOOL RayCollider::SegmentAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents)
{
    mNbRayBVTests++;
    const QirMaths::Point D = mData2 - center;
    if (fabsf(D.x) > mFDir.x + extents.x) return 0;
    if (fabsf(D.y) > mFDir.y + extents.y) return 0;
    if (fabsf(D.z) > mFDir.z + extents.z) return 0;
    if (fabsf(mData.y * D.z - mData.z * D.y) > mFDir.y * extents.z + extents.y * mFDir.z) return 0;
    if (fabsf(mData.z * D.x - mData.x * D.z) > mFDir.x * extents.z + extents.x * mFDir.z) return 0;
    if (fabsf(mData.x * D.y - mData.y * D.x) > mFDir.x * extents.y + extents.x * mFDir.y) return 0;
    return 1;
}

// The half-line misses the box on an axis when its origin lies outside the slab and it does not
// head toward it (a zero direction component counts as heading away); then the three cross axes
// as for the segment, with the direction for the half vector.
inline BOOL RayCollider::RayAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents)
{
    mNbRayBVTests++;
    const QirMaths::Point D = mOrigin - center;
    if (fabsf(D.x) > extents.x && D.x * mDir.x >= 0.0f) return 0;
    if (fabsf(D.y) > extents.y && D.y * mDir.y >= 0.0f) return 0;
    if (fabsf(D.z) > extents.z && D.z * mDir.z >= 0.0f) return 0;
    if (fabsf(mDir.y * D.z - mDir.z * D.y) > mFDir.y * extents.z + extents.y * mFDir.z) return 0;
    if (fabsf(mDir.z * D.x - mDir.x * D.z) > mFDir.x * extents.z + extents.x * mFDir.z) return 0;
    if (fabsf(mDir.x * D.y - mDir.y * D.x) > mFDir.x * extents.y + extents.x * mFDir.y) return 0;
    return 1;
}

// A bounded hit counts only below the segment's length (the bit patterns of non-negative floats
// order as the values). Closest-hit mode keeps one face, replaced only by a strictly nearer one.
void RayCollider::RecordHit(udword face, bool bounded, udword flags)
{
    if (bounded && !(IR(mStabbedFace.mDistance) < IR(mMaxDist))) {
        return;
    }
    mNbIntersections++;
    mFlags |= flags;
    mStabbedFace.mFaceID = face;
    if (!mStabbedFaces) {
        return;
    }
    if (mClosestHit && mStabbedFaces->GetNbFaces()) {
        CollisionFace &current = mStabbedFaces->GetFaces()[0];
        if (mStabbedFace.mDistance < current.mDistance) {
            current = mStabbedFace;
        }
        return;
    }
    mStabbedFaces->AddFace(mStabbedFace);
}

void RayCollider::StabTriangle(udword index, bool bounded, udword flags)
{
    VertexPointers vp;
    ConversionArea vc;
    mIMesh->GetTriangle(vp, index, vc);
    mNbRayPrimTests++;
    if (RayTriOverlap(*vp.Vertex[0], *vp.Vertex[1], *vp.Vertex[2])) {
        RecordHit(index, bounded, flags);
    }
}

// A model without a tree (one triangle, queried with triangle tests off) is stabbed triangle by
// triangle: no descent reads a missing tree.
void RayCollider::StabEveryTriangle()
{
    const udword nb = mIMesh->GetNbTriangles();
    for (udword i = 0; i < nb && !ContactFound(); i++) {
        StabTriangle(i, true, PZR_CONTACT);
    }
}

template <bool kSegment, class Node>
void RayCollider::StabNoLeaf(const Node *node)
{
    QirMaths::Point c, e;
    DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
    if (kSegment ? !SegmentAABBOverlap(c, e) : !RayAABBOverlap(c, e)) {
        return;
    }
    if (node->HasPosLeaf()) StabTriangle(node->GetPosPrimitive(), kSegment, PZR_CONTACT);
    else StabNoLeaf<kSegment>(node->GetPos());
    if (ContactFound()) {
        return;
    }
    if (node->HasNegLeaf()) StabTriangle(node->GetNegPrimitive(), kSegment, PZR_CONTACT);
    else StabNoLeaf<kSegment>(node->GetNeg());
}

template <bool kSegment, class Node>
void RayCollider::StabLeaf(const Node *node)
{
    QirMaths::Point c, e;
    DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
    if (kSegment ? !SegmentAABBOverlap(c, e) : !RayAABBOverlap(c, e)) {
        return;
    }
    if (node->IsLeaf()) {
        StabTriangle(node->GetPrimitive(), kSegment, PZR_CONTACT);
        return;
    }
    StabLeaf<kSegment>(node->GetPos());
    if (ContactFound()) {
        return;
    }
    StabLeaf<kSegment>(node->GetNeg());
}

template <bool kSegment>
void RayCollider::StabBuildTree(const AABBTreeNode *node, QirCore::Container &box_indices)
{
    const QirMaths::AABB &box = *node->GetAABB();
    if (kSegment ? !SegmentAABBOverlap(box.mCenter, box.mExtents) : !RayAABBOverlap(box.mCenter, box.mExtents)) {
        return;
    }
    if (node->IsLeaf()) {
        if (!kSegment) {
            mFlags |= PZR_CONTACT;
        }
        box_indices.Add(node->GetPrimitives(), node->GetNbPrimitives());
        return;
    }
    StabBuildTree<kSegment>(node->GetPos(), box_indices);
    StabBuildTree<kSegment>(node->GetNeg(), box_indices);
}

bool RayCollider::Collide(const QirMaths::Ray &world_ray, const Model &model, const QirMaths::Matrix4x4 *world,
                          udword *cache)
{
    if (!Setup(&model)) {
        return false;
    }
    if (InitQuery(world_ray, world, cache, true)) {
        return true;
    }

    const AABBOptimizedTree *tree = model.GetTree();
    const udword code = model.GetModelCode();
    const bool segment = IsSegment();
    if (!tree) {
        StabEveryTriangle();
    } else if (code & PZR_NO_LEAF) {
        if (code & PZR_QUANTIZED) {
            const AABBQuantizedNoLeafTree *t = static_cast<const AABBQuantizedNoLeafTree *>(tree);
            mCenterCoeff = t->mCenterCoeff;
            mExtentsCoeff = t->mExtentsCoeff;
            segment ? StabNoLeaf<true>(t->GetNodes()) : StabNoLeaf<false>(t->GetNodes());
        } else {
            const AABBNoLeafTree *t = static_cast<const AABBNoLeafTree *>(tree);
            segment ? StabNoLeaf<true>(t->GetNodes()) : StabNoLeaf<false>(t->GetNodes());
        }
    } else if (code & PZR_QUANTIZED) {
        const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
        mCenterCoeff = t->mCenterCoeff;
        mExtentsCoeff = t->mExtentsCoeff;
        segment ? StabLeaf<true>(t->GetNodes()) : StabLeaf<false>(t->GetNodes());
    } else {
        const AABBCollisionTree *t = static_cast<const AABBCollisionTree *>(tree);
        segment ? StabLeaf<true>(t->GetNodes()) : StabLeaf<false>(t->GetNodes());
    }

    if (cache && GetContactStatus() && mStabbedFaces) {
        *cache = mStabbedFaces->GetNbFaces() ? mStabbedFaces->GetFaces()[0].mFaceID : kNoFace;
    }
    return true;
}

// The tree is queried in its own space and carries its own primitive lists: no model is bound
// and the set-up's triangle steps, which belong to a model query, are skipped.
bool RayCollider::Collide(const QirMaths::Ray &world_ray, const AABBTree *tree, QirCore::Container &box_indices)
{
    if (!tree) {
        return false;
    }
    if (InitQuery(world_ray, nullptr, nullptr, false)) {
        return true;
    }
    if (IsSegment()) StabBuildTree<true>(tree, box_indices);
    else StabBuildTree<false>(tree, box_indices);
    return true;
}

// The direction turns with the transposed rotation (the inverse of a rotation); the origin moves
// through the whole inverse transform.
BOOL RayCollider::InitQuery(const QirMaths::Ray &world_ray, const QirMaths::Matrix4x4 *world, udword *face_id,
                            bool model_query)
{
    Collider::InitQuery();
    mNbRayBVTests = 0;
    mNbRayPrimTests = 0;
    mNbIntersections = 0;
    if (mStabbedFaces) {
        mStabbedFaces->Reset();
    }

    if (world) {
        const QirMaths::Matrix4x4 &W = *world;
        const QirMaths::Point &d = world_ray.mDir;
        mDir.x = W.m[0][0] * d.x + W.m[0][1] * d.y + W.m[0][2] * d.z;
        mDir.y = W.m[1][0] * d.x + W.m[1][1] * d.y + W.m[1][2] * d.z;
        mDir.z = W.m[2][0] * d.x + W.m[2][1] * d.y + W.m[2][2] * d.z;
        QirMaths::Matrix4x4 inv;
        QirMaths::InvertPRMatrix(inv, W);
        mOrigin = world_ray.mOrig * inv;
    } else {
        mOrigin = world_ray.mOrig;
        mDir = world_ray.mDir;
    }

    if (model_query && mIMesh) {
        if (mCurrentModel->HasSingleNode() && !SkipPrimitiveTests()) {
            StabTriangle(0, true, PZR_CONTACT);
            return 1;
        }
        // A cached face is re-tested only when the mesh has it (the cache may come from another
        // model).
        if (TemporalCoherenceEnabled() && FirstContactEnabled() && face_id && *face_id != kNoFace &&
            *face_id < mIMesh->GetNbTriangles()) {
            StabTriangle(*face_id, true, PZR_TEMPORAL_CONTACT);
            if (GetContactStatus()) {
                return 1;
            }
        }
    }

    if (IsSegment()) {
        mData = (mDir * 0.5f) * mMaxDist;
        mData2 = mData + mOrigin;
        mFDir.Set(fabsf(mData.x), fabsf(mData.y), fabsf(mData.z));
    } else {
        mFDir.Set(fabsf(mDir.x), fabsf(mDir.y), fabsf(mDir.z));
    }
    return 0;
}

} // namespace Pelzor
