// Building, walking and refitting the generic box tree.

#include "PZR_AABBTree.h"

#include <new>

namespace Pelzor {

AABBTreeNode::AABBTreeNode() : mPos(0), mNodePrimitives(nullptr), mNbPrimitives(0)
{
    mBV.SetEmpty();
}

AABBTreeNode::~AABBTreeNode()
{
    releaseChildren();
    mNodePrimitives = nullptr;
    mNbPrimitives = 0;
}

// An owned pair was allocated by this node; a pool pair (bit 0) belongs to the tree's pool.
void AABBTreeNode::releaseChildren()
{
    if (mPos && !(mPos & 1)) {
        delete[] reinterpret_cast<AABBTreeNode *>(mPos);
    }
    mPos = 0;
}

// Partition the slice in place: values strictly above the split value move to the front. Equal
// and unordered values stay behind, so the positive side is P[0 .. count−1].
udword AABBTreeNode::Split(udword axis, AABBTreeBuilder *builder)
{
    const float splitValue = builder->GetSplittingValue(mNodePrimitives, mNbPrimitives, mBV, axis);
    udword count = 0;
    for (udword i = 0; i < mNbPrimitives; i++) {
        const float v = builder->GetSplittingValue(mNodePrimitives[i], axis);
        if (v > splitValue) {
            const dTriIndex tmp = mNodePrimitives[i];
            mNodePrimitives[i] = mNodePrimitives[count];
            mNodePrimitives[count] = tmp;
            count++;
        }
    }
    return count;
}

// The axis of the largest of three values, strict comparisons keeping ties on the lower axis.
static udword largestAxis(const QirMaths::Point &v)
{
    udword axis = 0;
    if (v.y > v.x) axis = 1;
    if (v.z > v[axis]) axis = 2;
    return axis;
}

static udword smallestAxis(const float r[3])
{
    udword axis = 0;
    if (r[1] < r[0]) axis = 1;
    if (r[2] < r[axis]) axis = 2;
    return axis;
}

bool AABBTreeNode::Subdivide(AABBTreeBuilder *builder)
{
    if (!builder) {
        return false;
    }
    if (mNbPrimitives == 1 || !builder->ValidateSubdivision(mNodePrimitives, mNbPrimitives, mBV)) {
        return true;
    }
    const udword n = mNbPrimitives;
    const udword rules = builder->mSettings.mRules;
    bool validSplit = true;
    udword count = 0;

    if (rules & SPLIT_LARGEST_AXIS) {
        count = Split(largestAxis(mBV.GetExtents()), builder);
    } else if (rules & SPLIT_SPLATTER_POINTS) {
        // Split across the axis along which the primitives' splitting values spread the most:
        // mean = Σp / n, variance = Σ(p − mean)² / (n − 1) per component.
        QirMaths::Point mean(0.0f, 0.0f, 0.0f);
        for (udword i = 0; i < n; i++) {
            mean += builder->GetSplittingValues(mNodePrimitives[i]);
        }
        mean *= 1.0f / float(n);
        QirMaths::Point vars(0.0f, 0.0f, 0.0f);
        for (udword i = 0; i < n; i++) {
            const QirMaths::Point d = builder->GetSplittingValues(mNodePrimitives[i]) - mean;
            vars.x += d.x * d.x;
            vars.y += d.y * d.y;
            vars.z += d.z * d.z;
        }
        vars *= 1.0f / float(n - 1);
        count = Split(largestAxis(vars), builder);
    } else if (rules & SPLIT_BALANCED) {
        // The axis whose split comes closest to half and half: r = (count/n − ½)².
        float r[3];
        for (udword axis = 0; axis < 3; axis++) {
            const float ratio = float(Split(axis, builder)) / float(n) - 0.5f;
            r[axis] = ratio * ratio;
        }
        count = Split(smallestAxis(r), builder);
    } else if (rules & SPLIT_BEST_AXIS) {
        // Axes from largest to smallest extent (three passes of adjacent exchanges, swapping only
        // on strictly greater, so equal extents keep their order); the first proper split wins.
        udword sorted[3] = {0, 1, 2};
        const QirMaths::Point &e = mBV.GetExtents();
        for (udword pass = 0; pass < 3; pass++) {
            for (udword j = 0; j < 2; j++) {
                if (e[sorted[j + 1]] > e[sorted[j]]) {
                    const udword tmp = sorted[j];
                    sorted[j] = sorted[j + 1];
                    sorted[j + 1] = tmp;
                }
            }
        }
        validSplit = false;
        for (udword j = 0; j < 3 && !validSplit; j++) {
            count = Split(sorted[j], builder);
            validSplit = count != 0 && count != n;
        }
    } else if (rules & SPLIT_FIFTY) {
        count = n >> 1;
    } else {
        return false;
    }

    if (count == 0 || count == n) {
        validSplit = false;
    }
    if (!validSplit) {
        // A complete tree must go on even when the geometry cannot tell the primitives apart:
        // halve the slice in its current order. Otherwise the node stays a leaf.
        if (builder->mSettings.mLimit != 1) {
            return true;
        }
        builder->IncreaseNbInvalidSplits();
        count = n >> 1;
    }

    AABBTreeNode *pair;
    if (builder->mNodeBase) {
        pair = static_cast<AABBTreeNode *>(builder->mNodeBase) + builder->GetCount() - 1;
        mPos = reinterpret_cast<size_t>(pair) | 1;
    } else {
        pair = new (std::nothrow) AABBTreeNode[2];
        if (!pair) {
            return false;
        }
        mPos = reinterpret_cast<size_t>(pair);
    }
    builder->IncreaseCount(2);

    pair[0].mNodePrimitives = mNodePrimitives;
    pair[0].mNbPrimitives = count;
    pair[1].mNodePrimitives = mNodePrimitives + count;
    pair[1].mNbPrimitives = n - count;
    return true;
}

// Depth first, positive subtree first: pool pairs are handed out in that order, each at higher
// slots than the node it belongs to.
void AABBTreeNode::_BuildHierarchy(AABBTreeBuilder *builder)
{
    builder->ComputeGlobalBox(mNodePrimitives, mNbPrimitives, mBV);
    Subdivide(builder);
    if (!IsLeaf()) {
        positiveChild()[0]._BuildHierarchy(builder);
        positiveChild()[1]._BuildHierarchy(builder);
    }
}

void AABBTreeNode::_Refit(AABBTreeBuilder *builder)
{
    builder->ComputeGlobalBox(mNodePrimitives, mNbPrimitives, mBV);
    if (!IsLeaf()) {
        positiveChild()[0]._Refit(builder);
        positiveChild()[1]._Refit(builder);
    }
}

AABBTree::AABBTree() : mIndices(nullptr), mPool(nullptr), mTotalNbNodes(0)
{
}

AABBTree::~AABBTree()
{
    Release();
}

void AABBTree::Release()
{
    releaseChildren();
    delete[] mPool;
    mPool = nullptr;
    delete[] mIndices;
    mIndices = nullptr;
    mNodePrimitives = nullptr;
    mNbPrimitives = 0;
    mTotalNbNodes = 0;
}

bool AABBTree::Build(AABBTreeBuilder *builder)
{
    if (!builder || !builder->mNbPrimitives) {
        return false;
    }
    Release();
    const udword n = builder->mNbPrimitives;
    builder->SetCount(1);
    builder->SetNbInvalidSplits(0);

    mIndices = new (std::nothrow) dTriIndex[n];
    if (!mIndices) {
        return false;
    }
    for (udword i = 0; i < n; i++) {
        mIndices[i] = i;
    }
    mNodePrimitives = mIndices;
    mNbPrimitives = n;

    // A complete tree has 2N − 1 nodes; the root is this object, so the pool's last record is a
    // spare that is never handed out.
    builder->mNodeBase = nullptr;
    if (builder->mSettings.mLimit == 1) {
        mPool = new (std::nothrow) AABBTreeNode[2 * size_t(n) - 1];
        if (!mPool) {
            Release();
            return false;
        }
        builder->mNodeBase = mPool;
    }

    _BuildHierarchy(builder);
    mTotalNbNodes = builder->GetCount();
    builder->mNodeBase = nullptr;
    return true;
}

bool AABBTree::IsComplete() const
{
    return mTotalNbNodes == 2 * GetNbPrimitives() - 1;
}

udword AABBTree::GetUsedBytes() const
{
    udword bytes = mTotalNbNodes * udword(sizeof(AABBTreeNode));
    if (mIndices) {
        bytes += mNbPrimitives * udword(sizeof(dTriIndex));
    }
    return bytes;
}

namespace {

struct WalkState {
    WalkingCallback callback;
    void *userData;
    udword depth;
    udword maxDepth;
};

void walkNode(const AABBTreeNode *node, WalkState &state)
{
    state.depth++;
    if (state.depth > state.maxDepth) {
        state.maxDepth = state.depth;
    }
    if (!state.callback || state.callback(node, state.depth, state.userData)) {
        if (node->GetPos()) {
            walkNode(node->GetPos(), state);
            state.depth--;
        }
        if (node->GetNeg()) {
            walkNode(node->GetNeg(), state);
            state.depth--;
        }
    }
}

} // namespace

udword AABBTree::Walk(WalkingCallback callback, void *user_data) const
{
    WalkState state = {callback, user_data, 0, 0};
    walkNode(this, state);
    return state.maxDepth;
}

bool AABBTree::Refit(AABBTreeBuilder *builder)
{
    if (!builder) {
        return false;
    }
    _Refit(builder);
    return true;
}

// Children always lie at higher pool slots than their parent, so one backward pass over the pool
// refits children before parents without recursion; the root, outside the pool, comes last. A
// tree built without a pool has no such order and is refused.
bool AABBTree::Refit2(AABBTreeBuilder *builder)
{
    if (!builder || !mPool) {
        return false;
    }
    const udword poolSize = 2 * mNbPrimitives - 1;
    for (udword i = poolSize; i-- > 0;) {
        AABBTreeNode &node = mPool[i];
        if (node.IsLeaf()) {
            builder->ComputeGlobalBox(node.mNodePrimitives, node.mNbPrimitives, node.mBV);
        } else {
            QirMaths::AABB box = node.GetPos()->mBV;
            box.Add(node.GetNeg()->mBV);
            node.mBV = box;
        }
    }
    if (IsLeaf()) {
        builder->ComputeGlobalBox(mNodePrimitives, mNbPrimitives, mBV);
    } else {
        QirMaths::AABB box = GetPos()->mBV;
        box.Add(GetNeg()->mBV);
        mBV = box;
    }
    return true;
}

} // namespace Pelzor
