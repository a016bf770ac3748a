// Building and refitting the hybrid model: a build tree over the triangles that stops at 16 per
// leaf, its leaves cut into groups, and a flattened tree over the groups' boxes.

#include "PZR_HybridModel.h"

#include <new>

namespace Pelzor {

HybridModel::HybridModel() : mNbLeaves(0), mTriangles(nullptr), mNbPrimitives(0), mIndices(nullptr)
{
}

HybridModel::~HybridModel()
{
    Release();
}

void HybridModel::Release()
{
    ReleaseBase();
    delete[] mIndices;
    mIndices = nullptr;
    delete[] mTriangles;
    mTriangles = nullptr;
    mNbLeaves = 0;
    mNbPrimitives = 0;
}

bool HybridModel::Build(const PELZORCREATE &create)
{
    if (!create.mIMesh || !create.mIMesh->IsValid() || create.mIMesh->GetNbTriangles() > kMaxTriangles) {
        return false;
    }
    return Rebuild(create);
}

bool HybridModel::buildTrees(const PELZORCREATE &create)
{
    mSource = new (std::nothrow) AABBTree;
    if (!mSource) {
        return false;
    }
    AABBTreeOfTrianglesBuilder builder;
    builder.mIMesh = create.mIMesh;
    builder.mSettings = create.mSettings;
    builder.mSettings.mLimit = kMaxGroupSize;
    builder.mNbPrimitives = create.mIMesh->GetNbTriangles();
    if (!mSource->Build(&builder)) {
        return false;
    }

    QirMaths::AABB *boxes = nullptr;
    bool ok = makeGroups(builder, boxes);
    if (ok && mNbLeaves == 1) {
        // One group: no tree, no group records; the colliders test every triangle.
        delete[] mTriangles;
        mTriangles = nullptr;
        mModelCode |= PZR_SINGLE_NODE;
    } else if (ok) {
        if (!(create.mCanRemap && create.mIMesh->RemapClient(mSource->GetNbPrimitives(), mSource->GetIndices()))) {
            mNbPrimitives = mSource->GetNbPrimitives();
            mIndices = new (std::nothrow) udword[mNbPrimitives];
            ok = mIndices != nullptr;
            for (udword i = 0; ok && i < mNbPrimitives; i++) {
                mIndices[i] = mSource->GetIndices()[i];
            }
        }
        ok = ok && buildGroupTree(create, boxes);
    }
    delete[] boxes;
    if (ok && !create.mKeepOriginal) {
        delete mSource;
        mSource = nullptr;
    }
    return ok;
}

namespace {

// The build tree keeps a node a leaf whatever its size when no split separates its triangles
// (equal splitting values), when its rules hold no split rule, or when a split could not get its
// memory; such a leaf is cut into consecutive runs of at most 16, each a group of its own.
udword groupsOf(udword nb)
{
    return (nb + HybridModel::kMaxGroupSize - 1) / HybridModel::kMaxGroupSize;
}

struct GroupScan {
    const AABBTreeOfTrianglesBuilder *builder;
    const dTriIndex *base;
    LeafTriangles *groups; // null while counting
    QirMaths::AABB *boxes;
    udword count;
};

bool scanLeaf(const AABBTreeNode *node, udword, void *user_data)
{
    GroupScan &scan = *static_cast<GroupScan *>(user_data);
    if (!node->IsLeaf()) {
        return true;
    }
    const udword nb = node->GetNbPrimitives();
    if (!scan.groups) {
        scan.count += groupsOf(nb);
        return true;
    }
    const udword first = udword(node->GetPrimitives() - scan.base);
    for (udword done = 0; done < nb; done += HybridModel::kMaxGroupSize) {
        const udword run = nb - done < HybridModel::kMaxGroupSize ? nb - done : HybridModel::kMaxGroupSize;
        scan.groups[scan.count].SetData(run, first + done);
        scan.builder->ComputeGlobalBox(node->GetPrimitives() + done, run, scan.boxes[scan.count]);
        scan.count++;
    }
    return true;
}

} // namespace

// Groups in the order a depth-first walk (positive side first) meets the leaves; group k's box is
// the box of its own triangles.
bool HybridModel::makeGroups(const AABBTreeOfTrianglesBuilder &builder, QirMaths::AABB *&boxes)
{
    GroupScan scan = {&builder, mSource->GetIndices(), nullptr, nullptr, 0};
    mSource->Walk(scanLeaf, &scan);
    mNbLeaves = scan.count;

    mTriangles = new (std::nothrow) LeafTriangles[mNbLeaves];
    boxes = new (std::nothrow) QirMaths::AABB[mNbLeaves];
    if (!mTriangles || !boxes) {
        return false;
    }
    scan.groups = mTriangles;
    scan.boxes = boxes;
    scan.count = 0;
    mSource->Walk(scanLeaf, &scan);
    return true;
}

// The flattened tree over the group boxes: one leaf per group, carrying the group's number.
bool HybridModel::buildGroupTree(const PELZORCREATE &create, const QirMaths::AABB *boxes)
{
    AABBTree leafTree;
    AABBTreeOfAABBsBuilder builder;
    builder.mSettings = create.mSettings;
    builder.mSettings.mLimit = 1;
    builder.mNbPrimitives = mNbLeaves;
    builder.mAABBArray = boxes;
    if (!leafTree.Build(&builder)) {
        return false;
    }
    if (!CreateTree(create.mNoLeaf, create.mQuantized)) {
        return false;
    }
    return mTree->Build(&leafTree);
}

udword HybridModel::GetUsedBytes() const
{
    udword bytes = mTree ? mTree->GetUsedBytes() : 0;
    if (mIndices) {
        bytes += mNbPrimitives * udword(sizeof(udword));
    }
    if (mTriangles) {
        bytes += mNbLeaves * udword(sizeof(LeafTriangles));
    }
    return bytes;
}

namespace {

// The bounds of one side of a no-leaf node: a group's triangles read from the mesh, or the child
// node's box (refitted already, children lying after their parents).
void sideBounds(size_t link, const HybridModel &model, const MeshInterface &mesh, QirMaths::Point &min,
                QirMaths::Point &max)
{
    if (!(link & 1)) {
        const AABBNoLeafNode *child = reinterpret_cast<const AABBNoLeafNode *>(link);
        child->mAABB.GetMin(min);
        child->mAABB.GetMax(max);
        return;
    }
    const LeafTriangles &group = model.GetLeafTriangles()[link >> 1];
    min.SetPlusInfinity();
    max.SetMinusInfinity();
    for (udword k = 0; k < group.GetNbTriangles(); k++) {
        VertexPointers vp;
        ConversionArea vc;
        mesh.GetTriangle(vp, model.TriangleAt(group.GetTriangleIndex() + k), vc);
        QirMaths::Point tmin, tmax;
        ComputeMinMax(tmin, tmax, vp);
        min.Min(tmin);
        max.Max(tmax);
    }
}

} // namespace

// After the mesh's vertices moved: one backward sweep over the no-leaf float nodes, each taking
// the union of its two sides. The other layouts keep no boxes that can be rebuilt this way.
bool HybridModel::Refit()
{
    if (!mIMesh || !mTree || (mModelCode & PZR_QUANTIZED) || !(mModelCode & PZR_NO_LEAF)) {
        return false;
    }
    mRevision++;
    AABBNoLeafTree *tree = static_cast<AABBNoLeafTree *>(mTree);
    for (udword i = tree->GetNbNodes(); i-- > 0;) {
        AABBNoLeafNode &node = tree->mNodes[i];
        QirMaths::Point posMin, posMax, negMin, negMax;
        sideBounds(node.mPosData, *this, *mIMesh, posMin, posMax);
        sideBounds(node.mNegData, *this, *mIMesh, negMin, negMax);
        posMin.Min(negMin);
        posMax.Max(negMax);
        node.mAABB.SetMinMax(posMin, posMax);
    }
    return true;
}

} // namespace Pelzor
