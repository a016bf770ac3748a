// The tree-versus-tree collider: every pair of triangles, one of each of two models, that overlap
// when the models are placed by their world matrices; with its per-pair cache.
#ifndef PELZOR_PZR_TREECOLLIDER_H
#define PELZOR_PZR_TREECOLLIDER_H

#include "PELZOR/PZR_Collider.h"
#include "PELZOR/PZR_Model.h"
#include "PELZOR/Qir/QirContainer.h"
#include "PELZOR/Qir/QirMatrix4x4.h"

namespace Pelzor {

// The two models of a pair and the first triangle pair found by the last query that found one
// (id0 in Model0's mesh, id1 in Model1's).
struct BVTCache : QirCore::Pair {
    BVTCache()
    {
        ResetCache();
        ResetCountDown();
    }
    void ResetCache()
    {
        Model0 = nullptr;
        Model1 = nullptr;
        id0 = 0;
        id1 = 1;
    }
    void ResetCountDown() {}

    const Model *Model0;
    const Model *Model1;
};

class AABBTreeCollider : public Collider {
public:
    AABBTreeCollider();
    ~AABBTreeCollider() override;

    const char *ValidateSettings() override;

    // False when a model or a mesh interface is missing; the pairs are read after a true return.
    bool Collide(BVTCache &cache, const QirMaths::Matrix4x4 *world0 = nullptr,
                 const QirMaths::Matrix4x4 *world1 = nullptr);
    // Two trees of one kind, over the meshes of the last Collide on a cache.
    bool Collide(const AABBCollisionTree *tree0, const AABBCollisionTree *tree1, const QirMaths::Matrix4x4 *world0,
                 const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache);
    bool Collide(const AABBNoLeafTree *tree0, const AABBNoLeafTree *tree1, const QirMaths::Matrix4x4 *world0,
                 const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache);
    bool Collide(const AABBQuantizedTree *tree0, const AABBQuantizedTree *tree1, const QirMaths::Matrix4x4 *world0,
                 const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache);
    bool Collide(const AABBQuantizedNoLeafTree *tree0, const AABBQuantizedNoLeafTree *tree1,
                 const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache);

    void SetFullBoxBoxTest(bool flag) { mFullBoxBoxTest = flag; }
    void SetFullPrimBoxTest(bool flag) { mFullPrimBoxTest = flag; }

    udword GetNbBVBVTests() const { return mNbBVBVTests; }
    udword GetNbPrimPrimTests() const { return mNbPrimPrimTests; }
    udword GetNbBVPrimTests() const { return mNbBVPrimTests; }
    udword GetNbPairs() const { return mPairs.GetNbEntries() >> 1; }
    const QirCore::Pair *GetPairs() const { return reinterpret_cast<const QirCore::Pair *>(mPairs.GetEntries()); }
    // Gives back the pair list's storage (the next query grows it again).
    void FreePairs() { mPairs.Empty(); }

protected:
    void InitQuery(const QirMaths::Matrix4x4 *world0, const QirMaths::Matrix4x4 *world1);
    using Collider::InitQuery;
    BOOL Setup(const MeshInterface *mesh0, const MeshInterface *mesh1);
    bool CheckTemporalCoherence(QirCore::Pair *cache);
    template <class Tree, class Descent>
    bool RunQuery(const Tree *tree0, const Tree *tree1, const QirMaths::Matrix4x4 *world0,
                  const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache, Descent descend);
    template <class Tree>
    void CopyCoefficients(const Tree &tree0, const Tree &tree1)
    {
        mCenterCoeff0 = tree0.mCenterCoeff;
        mExtentsCoeff0 = tree0.mExtentsCoeff;
        mCenterCoeff1 = tree1.mCenterCoeff;
        mExtentsCoeff1 = tree1.mExtentsCoeff;
    }
    void RememberFirstPair(QirCore::Pair *cache);
    bool CollideMixed(const BaseModel &model0, const BaseModel &model1, const QirMaths::Matrix4x4 *world0,
                      const QirMaths::Matrix4x4 *world1, QirCore::Pair *cache);

    inline BOOL BoxBoxOverlap(const QirMaths::Point &ea, const QirMaths::Point &ca, const QirMaths::Point &eb,
                              const QirMaths::Point &cb);
    inline BOOL TriBoxOverlap(const QirMaths::Point &center, const QirMaths::Point &extents);
    inline BOOL TriTriOverlap(const QirMaths::Point &V0, const QirMaths::Point &V1, const QirMaths::Point &V2,
                              const QirMaths::Point &U0, const QirMaths::Point &U1, const QirMaths::Point &U2);
    void PrimTest(udword id0, udword id1);
    void PrimTestTriIndex(udword id1);
    void PrimTestIndexTri(udword id0);
    void AddPair(udword id0, udword id1);
    bool LeafOverlaps(const MeshInterface *mesh, udword index);
    void FetchLeaf(const MeshInterface *mesh, udword index, const QirMaths::Matrix3x3 &rot,
                   const QirMaths::Point &trans);
    void FetchLeaf0(udword index) { FetchLeaf(mIMesh0, index, mR0to1, mT0to1); }
    void FetchLeaf1(udword index) { FetchLeaf(mIMesh1, index, mR1to0, mT1to0); }

    void _Collide(const AABBCollisionNode *b0, const AABBCollisionNode *b1);
    void _Collide(const AABBQuantizedNode *b0, const AABBQuantizedNode *b1, const QirMaths::Point &a,
                  const QirMaths::Point &Pa, const QirMaths::Point &b, const QirMaths::Point &Pb);
    template <class Node>
    void CollideNoLeaf(const Node *a, const Node *b);
    // The fixed leaf triangle (mLeafVerts, mLeafIndex) against a subtree: of tree 1 (kTriBox, a
    // mesh-0 triangle) or of tree 0 (a mesh-1 triangle).
    template <bool kTriBox, class Node>
    void CollideTriNoLeaf(const Node *node);
    template <bool kTriBox, class Node>
    void CollideTriLeafLayout(const Node *node);
    template <bool kTriBox>
    void CollideTriTree(const BaseModel &model);

    QirCore::Container mPairs;
    const MeshInterface *mIMesh0;
    const MeshInterface *mIMesh1;
    udword mNbBVBVTests;
    udword mNbPrimPrimTests;
    udword mNbBVPrimTests;
    QirMaths::Matrix3x3 mAR;
    QirMaths::Matrix3x3 mR0to1;
    QirMaths::Matrix3x3 mR1to0;
    QirMaths::Point mT0to1;
    QirMaths::Point mT1to0;
    QirMaths::Point mCenterCoeff0;
    QirMaths::Point mExtentsCoeff0;
    QirMaths::Point mCenterCoeff1;
    QirMaths::Point mExtentsCoeff1;
    QirMaths::Point mLeafVerts[3];
    udword mLeafIndex;
    bool mFullBoxBoxTest;
    bool mFullPrimBoxTest;
};

} // namespace Pelzor

#endif
