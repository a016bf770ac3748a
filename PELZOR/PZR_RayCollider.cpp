// The ray collider: settings check, query set-up, the ray-triangle and ray-box tests, hit
// recording, and the descents through the four flattened layouts and the plain build tree.

#include "PZR_RayCollider.h"

#include <math.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// RayAABBOverlap and SegmentAABBOverlap for the walk, with the terms read once per query (the
// test point: the ray's origin or the segment's midpoint; the direction or the half segment; and
// its absolute values) and the six axis tests taken together instead of one by one. The three slab
// tests are the three lanes of one vector operation, and so are the three cross-axis tests, each
// lane doing the products, sums and comparisons of its scalar test (shuffles only move values), so
// the verdict is the same; dequantisation is a lane-wise conversion and product likewise. Lane 3
// holds zeros and its verdict is dropped. Without SSE2 the scalar tests are combined by |.
template <bool kSegment>
class BoxTest {
public:
    BoxTest(const QirMaths::Point &p, const QirMaths::Point &h, const QirMaths::Point &f,
            const QirMaths::Point *centerCoeff, const QirMaths::Point *extentsCoeff)
        : mTp(p), mTh(h), mTf(f), mCc(0.0f, 0.0f, 0.0f), mEc(0.0f, 0.0f, 0.0f)
    {
        if (centerCoeff) mCc = *centerCoeff;
        if (extentsCoeff) mEc = *extentsCoeff;
#if defined(__SSE2__)
        mP = Load(p);
        mH = Load(h);
        mF = Load(f);
        mHyzx = _mm_shuffle_ps(mH, mH, _MM_SHUFFLE(3, 0, 2, 1));
        mHzxy = _mm_shuffle_ps(mH, mH, _MM_SHUFFLE(3, 1, 0, 2));
        mFyxx = _mm_shuffle_ps(mF, mF, _MM_SHUFFLE(3, 0, 0, 1));
        mFzzy = _mm_shuffle_ps(mF, mF, _MM_SHUFFLE(3, 1, 2, 2));
        mCcv = Load(mCc);
        mEcv = Load(mEc);
        mXyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
#endif
    }

#if defined(__SSE2__)
    bool Missed(const QuantizedAABB &box) const
    {
        // 16 bytes from the box: its six 16-bit values and two more of the node, unused.
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&box));
        const __m128i center = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
        const __m128i extents = _mm_unpacklo_epi16(_mm_srli_si128(raw, 6), _mm_setzero_si128());
        return Missed(_mm_mul_ps(_mm_cvtepi32_ps(center), mCcv), _mm_mul_ps(_mm_cvtepi32_ps(extents), mEcv));
    }
    bool Missed(const CollisionAABB &box) const
    {
        // 16 bytes from each point: the fourth value (the next field of the node) is masked off.
        return Missed(_mm_and_ps(_mm_loadu_ps(&box.mCenter.x), mXyz), _mm_and_ps(_mm_loadu_ps(&box.mExtents.x), mXyz));
    }
#else
    template <class Box>
    bool Missed(const Box &box) const
    {
        QirMaths::Point c, e;
        DecodeBox(box, mCc, mEc, c, e);
        const float dx = mTp.x - c.x, dy = mTp.y - c.y, dz = mTp.z - c.z;
        bool miss;
        if (kSegment) {
            miss = (fabsf(dx) > mTf.x + e.x) | (fabsf(dy) > mTf.y + e.y) | (fabsf(dz) > mTf.z + e.z);
        } else {
            miss = ((fabsf(dx) > e.x) & (dx * mTh.x >= 0.0f)) | ((fabsf(dy) > e.y) & (dy * mTh.y >= 0.0f)) |
                   ((fabsf(dz) > e.z) & (dz * mTh.z >= 0.0f));
        }
        miss |= (fabsf(mTh.y * dz - mTh.z * dy) > mTf.y * e.z + e.y * mTf.z);
        miss |= (fabsf(mTh.z * dx - mTh.x * dz) > mTf.x * e.z + e.x * mTf.z);
        miss |= (fabsf(mTh.x * dy - mTh.y * dx) > mTf.x * e.y + e.x * mTf.y);
        return miss;
    }
#endif

private:
#if defined(__SSE2__)
    static __m128 Load(const QirMaths::Point &v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }
    static __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

    // Lane i of the slab part: axis i; lane i of the cross part: the cross-axis test i of the
    // scalar form, |h.y·d.z − h.z·d.y| > f.y·e.z + e.y·f.z and its two turns.
    bool Missed(__m128 c, __m128 e) const
    {
        const __m128 d = _mm_sub_ps(mP, c);
        __m128 miss;
        if (kSegment) {
            miss = _mm_cmpgt_ps(Abs(d), _mm_add_ps(mF, e));
        } else {
            miss = _mm_and_ps(_mm_cmpgt_ps(Abs(d), e), _mm_cmpge_ps(_mm_mul_ps(d, mH), _mm_setzero_ps()));
        }
        const __m128 dzxy = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 dyzx = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 ezzy = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 1, 2, 2));
        const __m128 eyxx = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 0, 0, 1));
        const __m128 lhs = Abs(_mm_sub_ps(_mm_mul_ps(mHyzx, dzxy), _mm_mul_ps(mHzxy, dyzx)));
        const __m128 rhs = _mm_add_ps(_mm_mul_ps(mFyxx, ezzy), _mm_mul_ps(eyxx, mFzzy));
        miss = _mm_or_ps(miss, _mm_cmpgt_ps(lhs, rhs));
        return (_mm_movemask_ps(miss) & 7) != 0;
    }

    __m128 mP, mH, mF, mHyzx, mHzxy, mFyxx, mFzzy, mCcv, mEcv, mXyz;
#endif
    QirMaths::Point mTp, mTh, mTf, mCc, mEc;
};

template <class Box>
struct IsQuantized {
    static const bool value = false;
};
template <>
struct IsQuantized<QuantizedAABB> {
    static const bool value = true;
};

// Pending work of the walk: the negative sides not yet taken, deepest last. A tree deeper than
// this goes on by a walk of its own from the side that found the stack full.
const int kWalkStack = 64;

} // namespace

// A single-precision mesh's triangle is found in place, as FetchTriangleFromSingles finds it; any
// other goes through the interface's fetch.
inline void RayCollider::WalkTriangle(udword index, bool bounded, bool direct, udword &prim_tests)
{
    VertexPointers vp;
    ConversionArea vc;
    if (direct) {
        mIMesh->FetchSingles(vp, index);
    } else {
        mIMesh->GetTriangle(vp, index, vc);
    }
    prim_tests++;
    if (RayTriOverlap(*vp.Vertex[0], *vp.Vertex[1], *vp.Vertex[2])) {
        RecordHit(index, bounded, PZR_CONTACT);
    }
}

// A side's node, or the index record of its triangle, fetched ahead into the cache.
inline void RayCollider::PrefetchSide(size_t data, bool direct) const
{
    if (!(data & 1)) {
        __builtin_prefetch(reinterpret_cast<const void *>(data));
    } else if (direct) {
        __builtin_prefetch(mIMesh->TriangleRecord(udword(data >> 1)));
    }
}

inline void RayCollider::PrefetchCorners(udword index) const
{
    const dTriIndex *refs = mIMesh->TriangleRecord(index);
    for (int k = 0; k < 3; k++) {
        __builtin_prefetch(mIMesh->VertexRecord(refs[k]));
    }
}

// The descent in the order of the recursive one, positive sides first: an item is a side's data,
// a leaf code (a triangle to test) or the address of a node (a box to test, whose negative side
// waits on the stack while its positive side is taken at once). A first contact ends the walk:
// in the recursive form every level asks for it before its negative side.
template <bool kSegment, class Node>
void RayCollider::WalkNoLeaf(size_t item)
{
    const bool quantized = IsQuantized<decltype(Node::mAABB)>::value;
    const BoxTest<kSegment> test(kSegment ? mData2 : mOrigin, kSegment ? mData : mDir, mFDir,
                                 quantized ? &mCenterCoeff : nullptr, quantized ? &mExtentsCoeff : nullptr);
    const bool direct = mIMesh->mFetchTriangle == &MeshInterface::FetchTriangleFromSingles;
    udword box_tests = 0, prim_tests = 0;
    size_t stack[kWalkStack];
    int depth = 0;
    for (;;) {
        if (item & 1) {
            // A triangle next on the stack (the other side of the same node, most often) has had
            // its index record asked for: its corners are asked for now, while this one is tested.
            if (depth && (stack[depth - 1] & 1) && direct) PrefetchCorners(udword(stack[depth - 1] >> 1));
            WalkTriangle(udword(item >> 1), kSegment, direct, prim_tests);
            if (ContactFound()) break;
        } else {
            const Node *node = reinterpret_cast<const Node *>(item);
            box_tests++;
            if (!test.Missed(node->mAABB)) {
                // Both sides are asked for now: the positive one is read next, the negative one
                // waits on the stack, and the walk is bound by these reads, not by its arithmetic.
                PrefetchSide(node->mPosData, direct);
                PrefetchSide(node->mNegData, direct);
                if (depth < kWalkStack) {
                    stack[depth++] = node->mNegData;
                    item = node->mPosData;
                    continue;
                }
                mNbRayBVTests += box_tests;
                mNbRayPrimTests += prim_tests;
                box_tests = prim_tests = 0;
                WalkNoLeaf<kSegment, Node>(node->mPosData);
                if (ContactFound()) break;
                item = node->mNegData;
                continue;
            }
        }
        if (depth == 0) break;
        item = stack[--depth];
    }
    mNbRayBVTests += box_tests;
    mNbRayPrimTests += prim_tests;
}

// The leaf layouts: every record has a box; a leaf record's triangle is tested after its box, an
// inner record's negative child is the record after its positive one.
template <bool kSegment, class Node>
void RayCollider::WalkLeaf(const Node *node)
{
    const bool quantized = IsQuantized<decltype(Node::mAABB)>::value;
    const BoxTest<kSegment> test(kSegment ? mData2 : mOrigin, kSegment ? mData : mDir, mFDir,
                                 quantized ? &mCenterCoeff : nullptr, quantized ? &mExtentsCoeff : nullptr);
    const bool direct = mIMesh->mFetchTriangle == &MeshInterface::FetchTriangleFromSingles;
    udword box_tests = 0, prim_tests = 0;
    const Node *stack[kWalkStack];
    int depth = 0;
    for (;;) {
        box_tests++;
        if (!test.Missed(node->mAABB)) {
            if (node->IsLeaf()) {
                WalkTriangle(node->GetPrimitive(), kSegment, direct, prim_tests);
                if (ContactFound()) break;
            } else if (depth < kWalkStack) {
                stack[depth++] = node->GetNeg();
                node = node->GetPos();
                continue;
            } else {
                mNbRayBVTests += box_tests;
                mNbRayPrimTests += prim_tests;
                box_tests = prim_tests = 0;
                WalkLeaf<kSegment>(node->GetPos());
                if (ContactFound()) break;
                node = node->GetNeg();
                continue;
            }
        }
        if (depth == 0) break;
        node = stack[--depth];
    }
    mNbRayBVTests += box_tests;
    mNbRayPrimTests += prim_tests;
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
            segment ? WalkNoLeaf<true, AABBQuantizedNoLeafNode>(size_t(t->GetNodes()))
                    : WalkNoLeaf<false, AABBQuantizedNoLeafNode>(size_t(t->GetNodes()));
        } else {
            const AABBNoLeafTree *t = static_cast<const AABBNoLeafTree *>(tree);
            segment ? WalkNoLeaf<true, AABBNoLeafNode>(size_t(t->GetNodes()))
                    : WalkNoLeaf<false, AABBNoLeafNode>(size_t(t->GetNodes()));
        }
    } else if (code & PZR_QUANTIZED) {
        const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
        mCenterCoeff = t->mCenterCoeff;
        mExtentsCoeff = t->mExtentsCoeff;
        segment ? WalkLeaf<true>(t->GetNodes()) : WalkLeaf<false>(t->GetNodes());
    } else {
        const AABBCollisionTree *t = static_cast<const AABBCollisionTree *>(tree);
        segment ? WalkLeaf<true>(t->GetNodes()) : WalkLeaf<false>(t->GetNodes());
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
