// The hybrid collision model: a flattened tree whose leaves stand for groups of 1 to 16
// triangles, each group a run of the build tree's triangle order, so the tree is about sixteen
// times smaller than a model with one triangle per leaf and the colliders test the triangles of
// the groups they reach one by one.
#ifndef PELZOR_PZR_HYBRIDMODEL_H
#define PELZOR_PZR_HYBRIDMODEL_H

#include "PELZOR/PZR_BaseModel.h"

namespace Pelzor {

// One group: bits 0-3 its triangle count minus one, bits 4-31 the position of its first triangle
// in the model's triangle order.
struct LeafTriangles {
    udword Data;

    void SetData(udword nb, udword index) { Data = (index << 4) | ((nb - 1) & 15); }
    udword GetNbTriangles() const { return (Data & 15) + 1; }
    udword GetTriangleIndex() const { return Data >> 4; }
};

class HybridModel : public BaseModel {
public:
    // A group never holds more triangles than its count field can say.
    static const udword kMaxGroupSize = 16;
    // First positions must fit the 28 bits above the count.
    static const udword kMaxTriangles = udword(1) << 28;

    HybridModel();
    ~HybridModel() override;

    bool Build(const PELZORCREATE &create) override;
    udword GetUsedBytes() const override;
    bool Refit() override;

    udword GetNbLeaves() const { return mNbLeaves; }
    const LeafTriangles *GetLeafTriangles() const { return mTriangles; }
    // The triangle at each position of the group order; null when the host's index array was put
    // into that order, so that a position is the triangle number itself.
    const udword *GetIndices() const { return mIndices; }
    udword GetNbPrimitives() const { return mNbPrimitives; }
    // The mesh triangle at position `position` of the group order.
    udword TriangleAt(udword position) const { return mIndices ? mIndices[position] : position; }

private:
    void Release();
    bool buildTrees(const PELZORCREATE &create) override;
    void releaseBuild() override { Release(); }
    bool makeGroups(const AABBTreeOfTrianglesBuilder &builder, QirMaths::AABB *&boxes);
    bool buildGroupTree(const PELZORCREATE &create, const QirMaths::AABB *boxes);

    udword mNbLeaves;
    LeafTriangles *mTriangles;
    udword mNbPrimitives;
    udword *mIndices;
};

} // namespace Pelzor

#endif
