// Build settings, the abstract tree builder and its three concrete kinds: over the triangles of a
// mesh interface, over an array of boxes, and over an array of points. The builder answers the
// questions of the generic tree build: a set of primitives' box, a primitive's splitting values,
// where to split a node and whether it may be split.
#ifndef PELZOR_PZR_TREEBUILDERS_H
#define PELZOR_PZR_TREEBUILDERS_H

#include "PELZOR/PZR_MeshInterface.h"
#include "PELZOR/Qir/QirAABB.h"

namespace Pelzor {

enum SplittingRules {
    SPLIT_LARGEST_AXIS = (1 << 0),
    SPLIT_SPLATTER_POINTS = (1 << 1),
    SPLIT_BEST_AXIS = (1 << 2),
    SPLIT_BALANCED = (1 << 3),
    SPLIT_FIFTY = (1 << 4),
    SPLIT_GEOM_CENTER = (1 << 5),
    SPLIT_FORCE_DWORD = 0x7FFFFFFF
};

struct BuildSettings {
    BuildSettings() : mLimit(1), mRules(SPLIT_FORCE_DWORD) {}

    udword mLimit; // a node is split only while it holds more primitives than this
    udword mRules; // SplittingRules bits
};

class AABBTreeBuilder {
public:
    AABBTreeBuilder() : mNbPrimitives(0), mNodeBase(nullptr), mCount(0), mNbInvalidSplits(0) {}
    virtual ~AABBTreeBuilder() {}

    virtual bool ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims, QirMaths::AABB &global_box) const = 0;
    virtual float GetSplittingValue(udword index, udword axis) const = 0;
    virtual QirMaths::Point GetSplittingValues(udword index) const = 0;
    // Where a node is split along an axis: by default the centre of its box.
    virtual float GetSplittingValue(const dTriIndex *primitives, udword nb_prims, const QirMaths::AABB &global_box,
                                    udword axis) const
    {
        (void)primitives;
        (void)nb_prims;
        return global_box.GetCenter()[axis];
    }
    virtual BOOL ValidateSubdivision(const dTriIndex *primitives, udword nb_prims, const QirMaths::AABB &global_box)
    {
        (void)primitives;
        (void)global_box;
        return mSettings.mLimit < nb_prims;
    }

    void SetCount(udword nb) { mCount = nb; }
    void IncreaseCount(udword nb) { mCount += nb; }
    udword GetCount() const { return mCount; }
    void SetNbInvalidSplits(udword nb) { mNbInvalidSplits = nb; }
    void IncreaseNbInvalidSplits() { mNbInvalidSplits++; }
    udword GetNbInvalidSplits() const { return mNbInvalidSplits; }

    BuildSettings mSettings;
    udword mNbPrimitives;
    void *mNodeBase;
    udword mCount;
    udword mNbInvalidSplits;
};

class AABBTreeOfTrianglesBuilder : public AABBTreeBuilder {
public:
    AABBTreeOfTrianglesBuilder() : mIMesh(nullptr) {}

    bool ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims, QirMaths::AABB &global_box) const override;
    float GetSplittingValue(udword index, udword axis) const override;
    QirMaths::Point GetSplittingValues(udword index) const override;
    float GetSplittingValue(const dTriIndex *primitives, udword nb_prims, const QirMaths::AABB &global_box,
                            udword axis) const override;

    const MeshInterface *mIMesh;
};

class AABBTreeOfAABBsBuilder : public AABBTreeBuilder {
public:
    AABBTreeOfAABBsBuilder() : mAABBArray(nullptr) {}

    bool ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims, QirMaths::AABB &global_box) const override;
    float GetSplittingValue(udword index, udword axis) const override;
    QirMaths::Point GetSplittingValues(udword index) const override;
    using AABBTreeBuilder::GetSplittingValue;

    const QirMaths::AABB *mAABBArray;
};

class AABBTreeOfVerticesBuilder : public AABBTreeBuilder {
public:
    AABBTreeOfVerticesBuilder() : mVertexArray(nullptr) {}

    bool ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims, QirMaths::AABB &global_box) const override;
    float GetSplittingValue(udword index, udword axis) const override;
    QirMaths::Point GetSplittingValues(udword index) const override;
    float GetSplittingValue(const dTriIndex *primitives, udword nb_prims, const QirMaths::AABB &global_box,
                            udword axis) const override;

    const QirMaths::Point *mVertexArray;
};

} // namespace Pelzor

#endif
