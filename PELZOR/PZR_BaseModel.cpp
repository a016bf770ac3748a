// The model base: creation defaults, tree creation for the chosen layout, release and refit.

#include "PZR_BaseModel.h"

#include <new>

namespace Pelzor {

PELZORCREATE::PELZORCREATE()
    : mIMesh(nullptr), mNoLeaf(true), mQuantized(true), mKeepOriginal(false), mCanRemap(false)
{
    mSettings.mLimit = 1;
    mSettings.mRules = SPLIT_SPLATTER_POINTS | SPLIT_GEOM_CENTER;
}

BaseModel::BaseModel() : mIMesh(nullptr), mModelCode(0), mSource(nullptr), mTree(nullptr), mRevision(0)
{
}

BaseModel::~BaseModel()
{
    ReleaseBase();
}

bool BaseModel::Rebuild(const PELZORCREATE &create)
{
    releaseBuild();
    mModelCode = 0;
    mIMesh = create.mIMesh;
    if (buildTrees(create)) {
        return true;
    }
    releaseBuild();
    mModelCode = 0;
    mIMesh = nullptr;
    return false;
}

void BaseModel::ReleaseBase()
{
    mRevision++;
    delete mSource;
    mSource = nullptr;
    delete mTree;
    mTree = nullptr;
}

// The two layout bits name the tree: both set, quantised no-leaf; no-leaf only; quantised only;
// neither, the plain collision layout.
bool BaseModel::CreateTree(bool no_leaf, bool quantized)
{
    delete mTree;
    mTree = nullptr;

    if (no_leaf) mModelCode |= PZR_NO_LEAF;
    else mModelCode &= ~udword(PZR_NO_LEAF);
    if (quantized) mModelCode |= PZR_QUANTIZED;
    else mModelCode &= ~udword(PZR_QUANTIZED);

    if (no_leaf && quantized) mTree = new (std::nothrow) AABBQuantizedNoLeafTree;
    else if (no_leaf) mTree = new (std::nothrow) AABBNoLeafTree;
    else if (quantized) mTree = new (std::nothrow) AABBQuantizedTree;
    else mTree = new (std::nothrow) AABBCollisionTree;
    return mTree != nullptr;
}

// Without a flattened tree (single-node model, no build yet, failed build) there is nothing to
// refit; only the no-leaf float layout answers true.
bool BaseModel::Refit()
{
    if (!mTree) {
        return false;
    }
    mRevision++;
    return mTree->Refit(mIMesh);
}

} // namespace Pelzor
