// What every collision model shares: the creation record, the model code naming the flattened
// tree's layout, the mesh interface of the last build and the owned trees.
#ifndef PELZOR_PZR_BASEMODEL_H
#define PELZOR_PZR_BASEMODEL_H

#include "PELZOR/PZR_OptimizedTree.h"

namespace Pelzor {

struct PELZORCREATE {
    PELZORCREATE();

    MeshInterface *mIMesh;
    BuildSettings mSettings;
    bool mNoLeaf;
    bool mQuantized;
    bool mKeepOriginal;
    bool mCanRemap;
};

enum ModelFlag {
    PZR_QUANTIZED = (1 << 0),
    PZR_NO_LEAF = (1 << 1),
    PZR_SINGLE_NODE = (1 << 2)
};

class BaseModel {
public:
    BaseModel();
    virtual ~BaseModel();
    BaseModel(const BaseModel &) = delete;
    BaseModel &operator=(const BaseModel &) = delete;

    virtual bool Build(const PELZORCREATE &create) = 0;
    virtual udword GetUsedBytes() const = 0;
    virtual bool Refit();

    const AABBTree *GetSourceTree() const { return mSource; }
    const AABBOptimizedTree *GetTree() const { return mTree; }
    AABBOptimizedTree *GetTree() { return mTree; }
    const MeshInterface *GetMeshInterface() const { return mIMesh; }
    udword GetModelCode() const { return mModelCode; }
    bool HasLeafNodes() const { return !(mModelCode & PZR_NO_LEAF); }
    bool IsQuantized() const { return (mModelCode & PZR_QUANTIZED) != 0; }
    bool HasSingleNode() const { return (mModelCode & PZR_SINGLE_NODE) != 0; }
    // Changes whenever the model's boxes may have changed (a build, a release, a refit), so that a
    // query cache can tell that a result it kept for this model has gone stale.
    udword GetRevision() const { return mRevision; }

    void ReleaseBase();
    bool CreateTree(bool no_leaf, bool quantized);

protected:
    // Builds the model's trees for a mesh the derived model has accepted. A rebuild starts from an
    // empty code: the layout and single-node bits of an earlier build would otherwise make queries
    // walk a tree kind that is not there. A build that fails after the model was touched leaves
    // no trees and no mesh interface, so a collider's Setup refuses the model and no query walks a
    // tree without nodes.
    bool Rebuild(const PELZORCREATE &create);
    virtual bool buildTrees(const PELZORCREATE &create) = 0;
    // Everything a build made; the derived model adds what it keeps beside the trees.
    virtual void releaseBuild() { ReleaseBase(); }

    const MeshInterface *mIMesh;
    udword mModelCode;
    AABBTree *mSource;
    AABBOptimizedTree *mTree;
    udword mRevision;
};

} // namespace Pelzor

#endif
