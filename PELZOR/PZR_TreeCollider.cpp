// The tree-versus-tree collider: query set-up (relative transforms), the temporal-coherence check,
// the simultaneous descents of two trees per node layout, the descents of one leaf triangle
// against a subtree, and the triangle tests that end them.

#include "PZR_TreeCollider.h"
#include "PZR_TriBoxOverlap.h"
#include "PZR_TriTriOverlap.h"

#include <math.h>

namespace Pelzor {

AABBTreeCollider::AABBTreeCollider()
    : mIMesh0(nullptr), mIMesh1(nullptr), mNbBVBVTests(0), mNbPrimPrimTests(0), mNbBVPrimTests(0), mLeafIndex(0),
      mFullBoxBoxTest(true), mFullPrimBoxTest(true)
{
}

AABBTreeCollider::~AABBTreeCollider()
{
}

const char *AABBTreeCollider::ValidateSettings()
{
    if (TemporalCoherenceEnabled() && !FirstContactEnabled()) {
        return "Temporal coherence only works with First contact mode!";
    }
    return nullptr;
}

BOOL AABBTreeCollider::Setup(const MeshInterface *mesh0, const MeshInterface *mesh1)
{
    mIMesh0 = mesh0;
    mIMesh1 = mesh1;
    return mesh0 && mesh1;
}

// With W0 and W1 the two model-to-world transforms, model 0 maps into model 1 by W0·W1⁻¹ and
// model 1 into model 0 by W1·W0⁻¹ (row vectors: the left factor acts first).
void AABBTreeCollider::InitQuery(const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1)
{
    Collider::InitQuery();
    mNbBVBVTests = 0;
    mNbPrimPrimTests = 0;
    mNbBVPrimTests = 0;
    mPairs.Reset();

    QirMaths::Matrix4x4 InvWorld0, InvWorld1;
    if (world0) QirMaths::InvertPRMatrix(InvWorld0, *world0);
    else InvWorld0.Identity();
    if (world1) QirMaths::InvertPRMatrix(InvWorld1, *world1);
    else InvWorld1.Identity();

    const QirMaths::Matrix4x4 World0to1 = world0 ? *world0 * InvWorld1 : InvWorld1;
    const QirMaths::Matrix4x4 World1to0 = world1 ? *world1 * InvWorld0 : InvWorld0;
    mR0to1 = World0to1;
    World0to1.GetTrans(mT0to1);
    mR1to0 = World1to0;
    World1to0.GetTrans(mT1to0);
    for (udword i = 0; i < 3; i++) {
        for (udword j = 0; j < 3; j++) {
            mAR.m[i][j] = fabsf(mR1to0.m[i][j]) + 1.0e-6f;
        }
    }
}

// The models of a cache may be of different kinds, or have no tree at all (one triangle): the
// simultaneous descent needs two trees of one kind, and any other pair of models is answered by
// walking single triangles against the other model's tree.
bool AABBTreeCollider::Collide(BVTCache &cache, const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1)
{
    if (!cache.Model0 || !cache.Model1) {
        return false;
    }
    const Model &m0 = *cache.Model0;
    const Model &m1 = *cache.Model1;
    if (!Setup(m0.GetMeshInterface(), m1.GetMeshInterface())) {
        return false;
    }
    const AABBOptimizedTree *t0 = m0.GetTree();
    const AABBOptimizedTree *t1 = m1.GetTree();
    if (!t0 || !t1 || m0.HasLeafNodes() != m1.HasLeafNodes() || m0.IsQuantized() != m1.IsQuantized()) {
        return CollideMixed(m0, m1, world0, world1, &cache);
    }
    if (!m0.HasLeafNodes()) {
        if (m0.IsQuantized()) {
            return Collide(static_cast<const AABBQuantizedNoLeafTree *>(t0),
                           static_cast<const AABBQuantizedNoLeafTree *>(t1), world0, world1, &cache);
        }
        return Collide(static_cast<const AABBNoLeafTree *>(t0), static_cast<const AABBNoLeafTree *>(t1), world0,
                       world1, &cache);
    }
    if (m0.IsQuantized()) {
        return Collide(static_cast<const AABBQuantizedTree *>(t0), static_cast<const AABBQuantizedTree *>(t1),
                       world0, world1, &cache);
    }
    return Collide(static_cast<const AABBCollisionTree *>(t0), static_cast<const AABBCollisionTree *>(t1), world0,
                   world1, &cache);
}

// The frame every per-kind query shares: set-up, the cached pair, the descent from the two roots,
// and the first pair kept for the next query.
template <class Tree, class Descent>
bool AABBTreeCollider::RunQuery(const Tree *tree0, const Tree *tree1, const QirMaths::Matrix4x4 *world0,
                                const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache, Descent descend)
{
    if (!tree0 || !tree1 || !mIMesh0 || !mIMesh1) {
        return false;
    }
    InitQuery(world0, world1);
    if (CheckTemporalCoherence(cache)) {
        return true;
    }
    descend(tree0->GetNodes(), tree1->GetNodes());
    RememberFirstPair(cache);
    return true;
}

bool AABBTreeCollider::Collide(const AABBCollisionTree *tree0, const AABBCollisionTree *tree1,
                               const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1,
                               QirCore::Pair *cache)
{
    return RunQuery(tree0, tree1, world0, world1, cache,
                    [this](const AABBCollisionNode *a, const AABBCollisionNode *b) { _Collide(a, b); });
}

bool AABBTreeCollider::Collide(const AABBNoLeafTree *tree0, const AABBNoLeafTree *tree1,
                               const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1,
                               QirCore::Pair *cache)
{
    return RunQuery(tree0, tree1, world0, world1, cache,
                    [this](const AABBNoLeafNode *a, const AABBNoLeafNode *b) { CollideNoLeaf(a, b); });
}

// The quantised descents decode with both trees' coefficients; the leaf-layout one takes the
// roots' boxes decoded.
bool AABBTreeCollider::Collide(const AABBQuantizedTree *tree0, const AABBQuantizedTree *tree1,
                               const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1,
                               QirCore::Pair *cache)
{
    return RunQuery(tree0, tree1, world0, world1, cache, [&](const AABBQuantizedNode *a, const AABBQuantizedNode *b) {
        CopyCoefficients(*tree0, *tree1);
        QirMaths::Point c0, e0, c1, e1;
        DecodeBox(a->mAABB, mCenterCoeff0, mExtentsCoeff0, c0, e0);
        DecodeBox(b->mAABB, mCenterCoeff1, mExtentsCoeff1, c1, e1);
        _Collide(a, b, e0, c0, e1, c1);
    });
}

bool AABBTreeCollider::Collide(const AABBQuantizedNoLeafTree *tree0, const AABBQuantizedNoLeafTree *tree1,
                               const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1,
                               QirCore::Pair *cache)
{
    return RunQuery(tree0, tree1, world0, world1, cache,
                    [&](const AABBQuantizedNoLeafNode *a, const AABBQuantizedNoLeafNode *b) {
                        CopyCoefficients(*tree0, *tree1);
                        CollideNoLeaf(a, b);
                    });
}

// Each triangle of a model without a usable partner tree is fixed in the other model's space and
// walked against that model's tree; two models without trees test their triangles pairwise.
bool AABBTreeCollider::CollideMixed(const BaseModel &model0, const BaseModel &model1,
                                    const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1,
                                    QirCore::Pair *cache)
{
    InitQuery(world0, world1);
    if (CheckTemporalCoherence(cache)) {
        return true;
    }
    const udword nb0 = mIMesh0->GetNbTriangles();
    const udword nb1 = mIMesh1->GetNbTriangles();
    if (model1.GetTree()) {
        for (udword i = 0; i < nb0 && !ContactFound(); i++) {
            FetchLeaf0(i);
            CollideTriTree<true>(model1);
        }
    } else if (model0.GetTree()) {
        for (udword j = 0; j < nb1 && !ContactFound(); j++) {
            FetchLeaf1(j);
            CollideTriTree<false>(model0);
        }
    } else {
        for (udword i = 0; i < nb0 && !ContactFound(); i++) {
            for (udword j = 0; j < nb1 && !ContactFound(); j++) {
                PrimTest(i, j);
            }
        }
    }
    RememberFirstPair(cache);
    return true;
}

template <bool kTriBox>
void AABBTreeCollider::CollideTriTree(const BaseModel &model)
{
    const AABBOptimizedTree *tree = model.GetTree();
    QirMaths::Point &cc = kTriBox ? mCenterCoeff1 : mCenterCoeff0;
    QirMaths::Point &ec = kTriBox ? mExtentsCoeff1 : mExtentsCoeff0;
    if (!model.HasLeafNodes()) {
        if (model.IsQuantized()) {
            const AABBQuantizedNoLeafTree *t = static_cast<const AABBQuantizedNoLeafTree *>(tree);
            cc = t->mCenterCoeff;
            ec = t->mExtentsCoeff;
            CollideTriNoLeaf<kTriBox>(t->GetNodes());
        } else {
            CollideTriNoLeaf<kTriBox>(static_cast<const AABBNoLeafTree *>(tree)->GetNodes());
        }
    } else if (model.IsQuantized()) {
        const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
        cc = t->mCenterCoeff;
        ec = t->mExtentsCoeff;
        CollideTriLeafLayout<kTriBox>(t->GetNodes());
    } else {
        CollideTriLeafLayout<kTriBox>(static_cast<const AABBCollisionTree *>(tree)->GetNodes());
    }
}

// The cached pair is tried first only in first-contact mode, and only when both meshes have
// those triangles (a cache may come from other models).
bool AABBTreeCollider::CheckTemporalCoherence(QirCore::Pair *cache)
{
    if (!cache) {
        return false;
    }
    if (!TemporalCoherenceEnabled() || !FirstContactEnabled()) {
        return false;
    }
    if (cache->id0 >= mIMesh0->GetNbTriangles() || cache->id1 >= mIMesh1->GetNbTriangles()) {
        return false;
    }
    PrimTest(cache->id0, cache->id1);
    return GetContactStatus();
}

void AABBTreeCollider::RememberFirstPair(QirCore::Pair *cache)
{
    if (cache && GetContactStatus() && mPairs.GetNbEntries() >= 2) {
        cache->id0 = mPairs.GetEntry(0);
        cache->id1 = mPairs.GetEntry(1);
    }
}

// Separating axes of box A (model 0) and box B (model 1, carried into model 0 by R = R1to0):
// A's three axes, B's three axes (the rows of R) and the nine products A_j × B_i. On each the
// centres are |T·L| apart and the boxes project to Σ ea·|L_A| and Σ eb·|L_B|; |R| carries +1e-6
// so that nearly parallel edges never separate by rounding.
inline BOOL AABBTreeCollider::BoxBoxOverlap(const QirMaths::Point &ea, const QirMaths::Point &ca,
                                            const QirMaths::Point &eb, const QirMaths::Point &cb)
{
    mNbBVBVTests++;
    const QirMaths::Matrix3x3 &R = mR1to0;
    const QirMaths::Matrix3x3 &AR = mAR;

    const float Tx = R.m[0][0] * cb.x + R.m[1][0] * cb.y + R.m[2][0] * cb.z + mT1to0.x - ca.x;
    if (fabsf(Tx) > ea.x + AR.m[0][0] * eb.x + AR.m[1][0] * eb.y + AR.m[2][0] * eb.z) return 0;
    const float Ty = R.m[0][1] * cb.x + R.m[1][1] * cb.y + R.m[2][1] * cb.z + mT1to0.y - ca.y;
    if (fabsf(Ty) > ea.y + AR.m[0][1] * eb.x + AR.m[1][1] * eb.y + AR.m[2][1] * eb.z) return 0;
    const float Tz = R.m[0][2] * cb.x + R.m[1][2] * cb.y + R.m[2][2] * cb.z + mT1to0.z - ca.z;
    if (fabsf(Tz) > ea.z + AR.m[0][2] * eb.x + AR.m[1][2] * eb.y + AR.m[2][2] * eb.z) return 0;

    for (udword i = 0; i < 3; i++) {
        const float t = R.m[i][0] * Tx + R.m[i][1] * Ty + R.m[i][2] * Tz;
        if (fabsf(t) > ea.x * AR.m[i][0] + ea.y * AR.m[i][1] + ea.z * AR.m[i][2] + eb[i]) return 0;
    }

    if (!mFullBoxBoxTest && mNbBVBVTests != 1) {
        return 1;
    }

    const auto separated = [](float t, float r) { return fabsf(t) > r; };
    if (separated(R.m[0][1] * Tz - R.m[0][2] * Ty,
                  ea.y * AR.m[0][2] + ea.z * AR.m[0][1] + eb.y * AR.m[2][0] + eb.z * AR.m[1][0])) return 0;
    if (separated(R.m[1][1] * Tz - R.m[1][2] * Ty,
                  ea.y * AR.m[1][2] + ea.z * AR.m[1][1] + eb.x * AR.m[2][0] + eb.z * AR.m[0][0])) return 0;
    if (separated(R.m[2][1] * Tz - R.m[2][2] * Ty,
                  ea.y * AR.m[2][2] + ea.z * AR.m[2][1] + eb.x * AR.m[1][0] + eb.y * AR.m[0][0])) return 0;
    if (separated(R.m[0][2] * Tx - R.m[0][0] * Tz,
                  ea.x * AR.m[0][2] + ea.z * AR.m[0][0] + eb.y * AR.m[2][1] + eb.z * AR.m[1][1])) return 0;
    if (separated(R.m[1][2] * Tx - R.m[1][0] * Tz,
                  ea.x * AR.m[1][2] + ea.z * AR.m[1][0] + eb.x * AR.m[2][1] + eb.z * AR.m[0][1])) return 0;
    if (separated(R.m[2][2] * Tx - R.m[2][0] * Tz,
                  ea.x * AR.m[2][2] + ea.z * AR.m[2][0] + eb.x * AR.m[1][1] + eb.y * AR.m[0][1])) return 0;
    if (separated(R.m[0][0] * Ty - R.m[0][1] * Tx,
                  ea.x * AR.m[0][1] + ea.y * AR.m[0][0] + eb.y * AR.m[2][2] + eb.z * AR.m[1][2])) return 0;
    if (separated(R.m[1][0] * Ty - R.m[1][1] * Tx,
                  ea.x * AR.m[1][1] + ea.y * AR.m[1][0] + eb.x * AR.m[2][2] + eb.z * AR.m[0][2])) return 0;
    if (separated(R.m[2][0] * Ty - R.m[2][1] * Tx,
                  ea.x * AR.m[2][1] + ea.y * AR.m[2][0] + eb.x * AR.m[1][2] + eb.y * AR.m[0][2])) return 0;
    return 1;
}

// The fixed leaf triangle against a node box of the tree being walked, both in that tree's space.
inline BOOL AABBTreeCollider::TriBoxOverlap(const QirMaths::Point &center, const QirMaths::Point &extents)
{
    mNbBVPrimTests++;
    return TriangleBoxOverlap(mLeafVerts[0] - center, mLeafVerts[1] - center, mLeafVerts[2] - center,
                              mLeafVerts[0] - mLeafVerts[2], extents, mFullPrimBoxTest);
}

inline BOOL AABBTreeCollider::TriTriOverlap(const QirMaths::Point &V0, const QirMaths::Point &V1,
                                            const QirMaths::Point &V2, const QirMaths::Point &U0,
                                            const QirMaths::Point &U1, const QirMaths::Point &U2)
{
    mNbPrimPrimTests++;
    return TriTriIntersect(V0, V1, V2, U0, U1, U2);
}

void AABBTreeCollider::AddPair(udword id0, udword id1)
{
    // Both entries or none, so that the list always holds whole pairs.
    if (mPairs.GetNbEntries() + 2 > mPairs.GetCapacity() && !mPairs.Resize(2)) {
        return;
    }
    mPairs.Add(id0).Add(id1);
    mFlags |= PZR_CONTACT;
}

// Both triangles by index, the mesh-1 one carried into mesh-0 space.
void AABBTreeCollider::PrimTest(udword id0, udword id1)
{
    VertexPointers vp0, vp1;
    ConversionArea vc0, vc1;
    mIMesh0->GetTriangle(vp0, id0, vc0);
    mIMesh1->GetTriangle(vp1, id1, vc1);
    QirMaths::Point u[3];
    for (udword k = 0; k < 3; k++) {
        TransformPoint(u[k], *vp1.Vertex[k], mR1to0, mT1to0);
    }
    if (TriTriOverlap(*vp0.Vertex[0], *vp0.Vertex[1], *vp0.Vertex[2], u[0], u[1], u[2])) {
        AddPair(id0, id1);
    }
}

// The fixed leaf triangle against triangle `index` of the mesh whose space it was carried into.
bool AABBTreeCollider::LeafOverlaps(const MeshInterface *mesh, udword index)
{
    VertexPointers vp;
    ConversionArea vc;
    mesh->GetTriangle(vp, index, vc);
    return TriTriOverlap(mLeafVerts[0], mLeafVerts[1], mLeafVerts[2], *vp.Vertex[0], *vp.Vertex[1], *vp.Vertex[2]);
}

void AABBTreeCollider::PrimTestTriIndex(udword id1)
{
    if (LeafOverlaps(mIMesh1, id1)) {
        AddPair(mLeafIndex, id1);
    }
}

void AABBTreeCollider::PrimTestIndexTri(udword id0)
{
    if (LeafOverlaps(mIMesh0, id0)) {
        AddPair(id0, mLeafIndex);
    }
}

// A leaf triangle fixed for a descent of the other tree: fetched from its mesh and carried into
// the other model's space.
void AABBTreeCollider::FetchLeaf(const MeshInterface *mesh, udword index, const QirMaths::Matrix3x3 &rot,
                                 const QirMaths::Point &trans)
{
    VertexPointers vp;
    ConversionArea vc;
    mLeafIndex = index;
    mesh->GetTriangle(vp, index, vc);
    for (udword k = 0; k < 3; k++) {
        TransformPoint(mLeafVerts[k], *vp.Vertex[k], rot, trans);
    }
}

// No-leaf layouts (float or quantised): the child pairs (a+, b+), (a+, b−), (a−, b+), (a−, b−) with
// the first-contact stop between any two. A leaf of a is fixed once for both children of b and
// walked against b's subtrees; a leaf of b is fixed and walked against a's subtree.
template <class Node>
void AABBTreeCollider::CollideNoLeaf(const Node *a, const Node *b)
{
    QirMaths::Point ca, ea, cb, eb;
    DecodeBox(a->mAABB, mCenterCoeff0, mExtentsCoeff0, ca, ea);
    DecodeBox(b->mAABB, mCenterCoeff1, mExtentsCoeff1, cb, eb);
    if (!BoxBoxOverlap(ea, ca, eb, cb)) {
        return;
    }
    const auto leafOfA = [&](udword primitive) {
        FetchLeaf0(primitive);
        if (b->HasPosLeaf()) PrimTestTriIndex(b->GetPosPrimitive());
        else CollideTriNoLeaf<true>(b->GetPos());
        if (ContactFound()) return;
        if (b->HasNegLeaf()) PrimTestTriIndex(b->GetNegPrimitive());
        else CollideTriNoLeaf<true>(b->GetNeg());
    };
    const auto nodeOfA = [&](const Node *child) {
        if (b->HasPosLeaf()) {
            FetchLeaf1(b->GetPosPrimitive());
            CollideTriNoLeaf<false>(child);
        } else {
            CollideNoLeaf(child, b->GetPos());
        }
        if (ContactFound()) return;
        if (b->HasNegLeaf()) {
            FetchLeaf1(b->GetNegPrimitive());
            CollideTriNoLeaf<false>(child);
        } else {
            CollideNoLeaf(child, b->GetNeg());
        }
    };
    if (a->HasPosLeaf()) leafOfA(a->GetPosPrimitive());
    else nodeOfA(a->GetPos());
    if (ContactFound()) {
        return;
    }
    if (a->HasNegLeaf()) leafOfA(a->GetNegPrimitive());
    else nodeOfA(a->GetNeg());
}

// Leaf layouts with float boxes: two leaves are tested; otherwise the inner side is opened,
// negative child first.
void AABBTreeCollider::_Collide(const AABBCollisionNode *b0, const AABBCollisionNode *b1)
{
    if (!BoxBoxOverlap(b0->mAABB.mExtents, b0->mAABB.mCenter, b1->mAABB.mExtents, b1->mAABB.mCenter)) {
        return;
    }
    if (b0->IsLeaf()) {
        if (b1->IsLeaf()) {
            PrimTest(b0->GetPrimitive(), b1->GetPrimitive());
            return;
        }
        _Collide(b0, b1->GetNeg());
        if (ContactFound()) return;
        _Collide(b0, b1->GetPos());
        return;
    }
    if (b1->IsLeaf()) {
        _Collide(b0->GetNeg(), b1);
        if (ContactFound()) return;
        _Collide(b0->GetPos(), b1);
        return;
    }
    _Collide(b0->GetNeg(), b1->GetNeg());
    if (ContactFound()) return;
    _Collide(b0->GetNeg(), b1->GetPos());
    if (ContactFound()) return;
    _Collide(b0->GetPos(), b1->GetNeg());
    if (ContactFound()) return;
    _Collide(b0->GetPos(), b1->GetPos());
}

// Leaf layouts with quantised boxes: one side is opened at a time, the larger by its integer
// size (b1 on a tie), each child's box decoded just before its visit.
void AABBTreeCollider::_Collide(const AABBQuantizedNode *b0, const AABBQuantizedNode *b1, const QirMaths::Point &a,
                                const QirMaths::Point &Pa, const QirMaths::Point &b, const QirMaths::Point &Pb)
{
    if (!BoxBoxOverlap(a, Pa, b, Pb)) {
        return;
    }
    if (b0->IsLeaf() && b1->IsLeaf()) {
        PrimTest(b0->GetPrimitive(), b1->GetPrimitive());
        return;
    }
    QirMaths::Point c, e;
    if (b1->IsLeaf() || (!b0->IsLeaf() && b0->GetSize() > b1->GetSize())) {
        DecodeBox(b0->GetNeg()->mAABB, mCenterCoeff0, mExtentsCoeff0, c, e);
        _Collide(b0->GetNeg(), b1, e, c, b, Pb);
        if (ContactFound()) return;
        DecodeBox(b0->GetPos()->mAABB, mCenterCoeff0, mExtentsCoeff0, c, e);
        _Collide(b0->GetPos(), b1, e, c, b, Pb);
    } else {
        DecodeBox(b1->GetNeg()->mAABB, mCenterCoeff1, mExtentsCoeff1, c, e);
        _Collide(b0, b1->GetNeg(), a, Pa, e, c);
        if (ContactFound()) return;
        DecodeBox(b1->GetPos()->mAABB, mCenterCoeff1, mExtentsCoeff1, c, e);
        _Collide(b0, b1->GetPos(), a, Pa, e, c);
    }
}

// The fixed triangle against a no-leaf subtree: nodes whose box it misses are dropped, leaves are
// tested exactly.
template <bool kTriBox, class Node>
void AABBTreeCollider::CollideTriNoLeaf(const Node *node)
{
    QirMaths::Point c, e;
    if (kTriBox) DecodeBox(node->mAABB, mCenterCoeff1, mExtentsCoeff1, c, e);
    else DecodeBox(node->mAABB, mCenterCoeff0, mExtentsCoeff0, c, e);
    if (!TriBoxOverlap(c, e)) {
        return;
    }
    const auto leaf = [this](udword primitive) {
        if (kTriBox) PrimTestTriIndex(primitive);
        else PrimTestIndexTri(primitive);
    };
    if (node->HasPosLeaf()) leaf(node->GetPosPrimitive());
    else CollideTriNoLeaf<kTriBox>(node->GetPos());
    if (ContactFound()) {
        return;
    }
    if (node->HasNegLeaf()) leaf(node->GetNegPrimitive());
    else CollideTriNoLeaf<kTriBox>(node->GetNeg());
}

// The same against a subtree of a leaf layout, whose leaves have boxes of their own.
template <bool kTriBox, class Node>
void AABBTreeCollider::CollideTriLeafLayout(const Node *node)
{
    QirMaths::Point c, e;
    if (kTriBox) DecodeBox(node->mAABB, mCenterCoeff1, mExtentsCoeff1, c, e);
    else DecodeBox(node->mAABB, mCenterCoeff0, mExtentsCoeff0, c, e);
    if (!TriBoxOverlap(c, e)) {
        return;
    }
    if (node->IsLeaf()) {
        if (kTriBox) PrimTestTriIndex(node->GetPrimitive());
        else PrimTestIndexTri(node->GetPrimitive());
        return;
    }
    CollideTriLeafLayout<kTriBox>(node->GetPos());
    if (ContactFound()) {
        return;
    }
    CollideTriLeafLayout<kTriBox>(node->GetNeg());
}

} // namespace Pelzor
