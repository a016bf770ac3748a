// The four flattened node layouts that the colliders walk: float or quantised boxes, with leaf
// nodes or with leaves folded into their parents. Links are pointer-sized words: bit 0 set is a
// triangle leaf (index = word >> 1), anything else is the address of a node record.
#ifndef PELZOR_PZR_OPTIMIZEDTREE_H
#define PELZOR_PZR_OPTIMIZEDTREE_H

#include "PELZOR/PZR_AABBTree.h"

#include <stddef.h>

namespace Pelzor {

class CollisionAABB {
public:
    CollisionAABB() {}
    CollisionAABB(const QirMaths::Point &c, const QirMaths::Point &e) : mCenter(c), mExtents(e) {}

    void GetMin(QirMaths::Point &min) const { min = mCenter - mExtents; }
    void GetMax(QirMaths::Point &max) const { max = mCenter + mExtents; }
    float GetMin(udword axis) const { return mCenter[axis] - mExtents[axis]; }
    float GetMax(udword axis) const { return mCenter[axis] + mExtents[axis]; }
    void SetMinMax(const QirMaths::Point &min, const QirMaths::Point &max)
    {
        mCenter = (max + min) * 0.5f;
        mExtents = (max - min) * 0.5f;
    }
    // This box inside `box`, touching faces included.
    BOOL IsInside(const CollisionAABB &box) const
    {
        if (box.GetMin(0) > GetMin(0)) return 0;
        if (box.GetMin(1) > GetMin(1)) return 0;
        if (box.GetMin(2) > GetMin(2)) return 0;
        if (box.GetMax(0) < GetMax(0)) return 0;
        if (box.GetMax(1) < GetMax(1)) return 0;
        if (box.GetMax(2) < GetMax(2)) return 0;
        return 1;
    }

    QirMaths::Point mCenter;
    QirMaths::Point mExtents;
};

// Decoded per axis k as float(mCenter[k])·centre coefficient and float(mExtents[k])·extents
// coefficient of the tree.
class QuantizedAABB {
public:
    sword mCenter[3];
    uword mExtents[3];
};

// A node box as centre and half sizes: float boxes as stored, quantised ones decoded per axis with
// the tree's coefficients (each 16-bit value converts to float exactly, then one product).
inline void DecodeBox(const CollisionAABB &box, const QirMaths::Point &, const QirMaths::Point &,
                      QirMaths::Point &center, QirMaths::Point &extents)
{
    center = box.mCenter;
    extents = box.mExtents;
}

inline void DecodeBox(const QuantizedAABB &box, const QirMaths::Point &centerCoeff,
                      const QirMaths::Point &extentsCoeff, QirMaths::Point &center, QirMaths::Point &extents)
{
    center.x = float(box.mCenter[0]) * centerCoeff.x;
    center.y = float(box.mCenter[1]) * centerCoeff.y;
    center.z = float(box.mCenter[2]) * centerCoeff.z;
    extents.x = float(box.mExtents[0]) * extentsCoeff.x;
    extents.y = float(box.mExtents[1]) * extentsCoeff.y;
    extents.z = float(box.mExtents[2]) * extentsCoeff.z;
}

// Leaf-holding records: a leaf's mData is (triangle << 1) | 1, an inner node's the address of its
// positive child, the negative child being the next record.
template <class Box, class Self>
class LeafNodeT {
public:
    LeafNodeT() : mData(0) {}

    bool IsLeaf() const { return (mData & 1) != 0; }
    udword GetPrimitive() const { return udword(mData >> 1); }
    const Self *GetPos() const { return reinterpret_cast<const Self *>(mData); }
    const Self *GetNeg() const { return reinterpret_cast<const Self *>(mData) + 1; }

    Box mAABB;
    size_t mData;
};

// No-leaf records: each side is a child address or a folded triangle leaf (bit 0).
template <class Box, class Self>
class NoLeafNodeT {
public:
    NoLeafNodeT() : mPosData(0), mNegData(0) {}

    bool HasPosLeaf() const { return (mPosData & 1) != 0; }
    bool HasNegLeaf() const { return (mNegData & 1) != 0; }
    udword GetPosPrimitive() const { return udword(mPosData >> 1); }
    udword GetNegPrimitive() const { return udword(mNegData >> 1); }
    const Self *GetPos() const { return reinterpret_cast<const Self *>(mPosData); }
    const Self *GetNeg() const { return reinterpret_cast<const Self *>(mNegData); }

    Box mAABB;
    size_t mPosData;
    size_t mNegData;
};

class AABBCollisionNode : public LeafNodeT<CollisionAABB, AABBCollisionNode> {
public:
    // The largest half-size, a measure of the node's scale.
    float GetSize() const
    {
        const QirMaths::Point &e = mAABB.mExtents;
        return e.x > e.y ? (e.x > e.z ? e.x : e.z) : (e.y > e.z ? e.y : e.z);
    }
};

class AABBQuantizedNode : public LeafNodeT<QuantizedAABB, AABBQuantizedNode> {
public:
    uword GetSize() const
    {
        const uword *e = mAABB.mExtents;
        return e[0] > e[1] ? (e[0] > e[2] ? e[0] : e[2]) : (e[1] > e[2] ? e[1] : e[2]);
    }
};

class AABBNoLeafNode : public NoLeafNodeT<CollisionAABB, AABBNoLeafNode> {
};

class AABBQuantizedNoLeafNode : public NoLeafNodeT<QuantizedAABB, AABBQuantizedNoLeafNode> {
};

typedef bool (*GenericWalkingCallback)(const void *current, void *user_data);

class AABBOptimizedTree {
public:
    AABBOptimizedTree() : mNbNodes(0) {}
    virtual ~AABBOptimizedTree() {}

    virtual bool Build(AABBTree *tree) = 0;
    virtual bool Refit(const MeshInterface *mesh_interface) = 0;
    virtual bool Walk(GenericWalkingCallback callback, void *user_data) const = 0;
    virtual udword GetUsedBytes() const = 0;

    udword GetNbNodes() const { return mNbNodes; }

protected:
    udword mNbNodes;
};

// The node array shared by the four layouts, owned by the tree; record 0 is the root.
template <class Node>
class FlatTree : public AABBOptimizedTree {
public:
    FlatTree() : mNodes(nullptr) {}
    ~FlatTree() override { delete[] mNodes; }
    FlatTree(const FlatTree &) = delete;
    FlatTree &operator=(const FlatTree &) = delete;

    udword GetUsedBytes() const override { return mNbNodes * udword(sizeof(Node)); }
    const Node *GetNodes() const { return mNodes; }

    Node *mNodes;
};

class AABBCollisionTree : public FlatTree<AABBCollisionNode> {
public:
    bool Build(AABBTree *tree) override;
    bool Refit(const MeshInterface *mesh_interface) override;
    bool Walk(GenericWalkingCallback callback, void *user_data) const override;
};

class AABBNoLeafTree : public FlatTree<AABBNoLeafNode> {
public:
    bool Build(AABBTree *tree) override;
    bool Refit(const MeshInterface *mesh_interface) override;
    bool Walk(GenericWalkingCallback callback, void *user_data) const override;
};

// Quantised layouts also keep the per-axis factors that decode their 16-bit boxes.
class AABBQuantizedTree : public FlatTree<AABBQuantizedNode> {
public:
    bool Build(AABBTree *tree) override;
    bool Refit(const MeshInterface *mesh_interface) override;
    bool Walk(GenericWalkingCallback callback, void *user_data) const override;

    QirMaths::Point mCenterCoeff;
    QirMaths::Point mExtentsCoeff;
};

class AABBQuantizedNoLeafTree : public FlatTree<AABBQuantizedNoLeafNode> {
public:
    bool Build(AABBTree *tree) override;
    bool Refit(const MeshInterface *mesh_interface) override;
    bool Walk(GenericWalkingCallback callback, void *user_data) const override;

    QirMaths::Point mCenterCoeff;
    QirMaths::Point mExtentsCoeff;
};

} // namespace Pelzor

#endif
