// Building the plain model: the build tree over the mesh's triangles, flattened into the layout
// the creation record asks for.

#include "PZR_Model.h"

#include <new>

namespace Pelzor {

Model::Model()
{
}

Model::~Model()
{
    Release();
}

bool Model::Build(const PELZORCREATE &create)
{
    // The flattened layouts accept only a build tree of 2N − 1 nodes for N triangles (7 for 4), so
    // any limit but one is refused before building.
    if (!create.mIMesh || !create.mIMesh->IsValid() || create.mSettings.mLimit != 1) {
        return false;
    }
    return Rebuild(create);
}

bool Model::buildTrees(const PELZORCREATE &create)
{
    const udword nbTris = create.mIMesh->GetNbTriangles();
    // The no-leaf layouts need at least two triangles, so a lone one gets just this flag and no
    // tree.
    if (nbTris == 1) {
        mModelCode |= PZR_SINGLE_NODE;
        return true;
    }

    mSource = new (std::nothrow) AABBTree;
    if (!mSource) {
        return false;
    }
    AABBTreeOfTrianglesBuilder builder;
    builder.mIMesh = create.mIMesh;
    builder.mSettings = create.mSettings;
    builder.mNbPrimitives = nbTris;
    if (!mSource->Build(&builder)) {
        return false;
    }
    if (!CreateTree(create.mNoLeaf, create.mQuantized)) {
        return false;
    }
    if (!mTree->Build(mSource)) {
        return false;
    }
    // Flattened nodes hold copied boxes and triangle codes and link only within their own array,
    // so the build tree can go.
    if (!create.mKeepOriginal) {
        delete mSource;
        mSource = nullptr;
    }
    return true;
}

udword Model::GetUsedBytes() const
{
    // A kept build tree is not counted.
    return mTree ? mTree->GetUsedBytes() : 0;
}

} // namespace Pelzor
