// The generic build tree: a binary tree of axis-aligned boxes over N primitives, built top-down
// by recursive subdivision under a builder's rules. It is the intermediate form that the models
// flatten into the compact node layouts.
#ifndef PELZOR_PZR_AABBTREE_H
#define PELZOR_PZR_AABBTREE_H

#include "PELZOR/PZR_TreeBuilders.h"

#include <stddef.h>

namespace Pelzor {

class AABBTreeNode {
public:
    AABBTreeNode();
    ~AABBTreeNode();
    AABBTreeNode(const AABBTreeNode &) = delete;
    AABBTreeNode &operator=(const AABBTreeNode &) = delete;

    const QirMaths::AABB *GetAABB() const { return &mBV; }
    // The positive child; the negative child is the record right after it.
    const AABBTreeNode *GetPos() const { return reinterpret_cast<const AABBTreeNode *>(mPos & ~size_t(1)); }
    const AABBTreeNode *GetNeg() const
    {
        const AABBTreeNode *p = GetPos();
        return p ? p + 1 : nullptr;
    }
    bool IsLeaf() const { return !GetPos(); }
    const dTriIndex *GetPrimitives() const { return mNodePrimitives; }
    udword GetNbPrimitives() const { return mNbPrimitives; }

    udword Split(udword axis, AABBTreeBuilder *builder);
    bool Subdivide(AABBTreeBuilder *builder);
    void _BuildHierarchy(AABBTreeBuilder *builder);
    void _Refit(AABBTreeBuilder *builder);

    QirMaths::AABB mBV;
    // Address of the positive child; bit 0 set when the pair lives in the builder's pool and is not
    // owned by this node; 0 for a leaf.
    size_t mPos;
    dTriIndex *mNodePrimitives;
    udword mNbPrimitives;

protected:
    AABBTreeNode *positiveChild() { return reinterpret_cast<AABBTreeNode *>(mPos & ~size_t(1)); }
    void releaseChildren();
};

typedef bool (*WalkingCallback)(const AABBTreeNode *current, udword depth, void *user_data);

// The tree object is its own root node.
class AABBTree : public AABBTreeNode {
public:
    AABBTree();
    ~AABBTree();

    bool Build(AABBTreeBuilder *builder);
    void Release();
    const dTriIndex *GetIndices() const { return mIndices; }
    udword GetNbNodes() const { return mTotalNbNodes; }
    bool IsComplete() const;
    udword ComputeDepth() const { return Walk(nullptr, nullptr); }
    udword GetUsedBytes() const;
    udword Walk(WalkingCallback callback, void *user_data) const;
    bool Refit(AABBTreeBuilder *builder);
    bool Refit2(AABBTreeBuilder *builder);

    dTriIndex *mIndices;
    AABBTreeNode *mPool;
    udword mTotalNbNodes;
};

} // namespace Pelzor

#endif
