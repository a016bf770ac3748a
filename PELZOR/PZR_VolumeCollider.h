// The base of the volume colliders (sphere, oriented box and the component's other volumes): the
// touched list, the test counters, the validity test of a query cache, and the tree walks that all
// of them share. A collider supplies three tests and the walks here call them inline:
//   NodeOverlap(c, e)    may the volume touch the node box (centre c, half sizes e)? Counts itself.
//   NodeContained(c, e)  does the volume hold the whole node box?
//   LeafTouched(t)       fetches triangle t and tests it against the volume. Counts itself.
#ifndef PELZOR_PZR_VOLUMECOLLIDER_H
#define PELZOR_PZR_VOLUMECOLLIDER_H

#include "PELZOR/PZR_Collider.h"
#include "PELZOR/PZR_Model.h"
#include "PELZOR/PZR_VolumeCache.h"

namespace Pelzor {

class VolumeCollider : public Collider {
public:
    VolumeCollider();
    ~VolumeCollider() override = 0;

    const char *ValidateSettings() override { return nullptr; }

    udword GetNbTouchedPrimitives() const { return mTouchedPrimitives ? mTouchedPrimitives->GetNbEntries() : 0; }
    const udword *GetTouchedPrimitives() const { return mTouchedPrimitives ? mTouchedPrimitives->GetEntries() : nullptr; }
    udword GetNbVolumeBVTests() const { return mNbVolumeBVTests; }
    udword GetNbVolumePrimTests() const { return mNbVolumePrimTests; }

protected:
    void InitQuery() override
    {
        mNbVolumeBVTests = 0;
        mNbVolumePrimTests = 0;
        Collider::InitQuery();
    }

    // The cache's list may be reused when it was built for the bound model as it is now; otherwise
    // the cache is taken over for that model and the caller rebuilds the list.
    BOOL IsCacheValid(VolumeCache &cache)
    {
        const udword revision = mCurrentModel ? mCurrentModel->GetRevision() : 0;
        if (cache.Model != mCurrentModel || cache.ModelRevision != revision) {
            cache.Model = mCurrentModel;
            cache.ModelRevision = revision;
            return 0;
        }
        return 1;
    }

    // Empties the list for a result that is not built for a fat volume, so that a later
    // temporal-coherence query never takes this list for one.
    void ResetForExactQuery(VolumeCache &cache)
    {
        mTouchedPrimitives->Reset();
        cache.Model = nullptr;
    }

    // A triangle index that the bound mesh really has (a cache handed over from another model may
    // hold any number).
    bool IsMeshTriangle(udword index) const { return mIMesh && index < mIMesh->GetNbTriangles(); }

    // The set-up's answer for a single-node model (one triangle, no tree) with triangle tests on.
    template <class C>
    bool AnswerSingleNode(C &self, VolumeCache &cache)
    {
        if (!mCurrentModel || !mIMesh || !mCurrentModel->HasSingleNode() || SkipPrimitiveTests()) {
            return false;
        }
        ResetForExactQuery(cache);
        if (self.LeafTouched(0)) {
            Report(0);
        }
        return true;
    }

    // First-contact temporal coherence: the triangle found last time is tested again, alone; the
    // list then holds it or nothing. True when it still touches.
    template <class C>
    BOOL RetestPreviousTriangle(C &self, VolumeCache &cache)
    {
        const bool cached = mTouchedPrimitives->GetNbEntries() != 0;
        const udword previous = cached ? mTouchedPrimitives->GetEntry(0) : 0;
        ResetForExactQuery(cache);
        if (cached && IsMeshTriangle(previous) && self.LeafTouched(previous)) {
            mFlags |= PZR_TEMPORAL_CONTACT;
            mTouchedPrimitives->Add(previous);
        }
        return GetContactStatus();
    }

    // The kept list answers the query; an empty one means nothing is touched.
    BOOL ReuseList()
    {
        if (mTouchedPrimitives->GetNbEntries()) {
            mFlags |= PZR_TEMPORAL_CONTACT;
        }
        return 1;
    }

    void Report(udword index)
    {
        mFlags |= PZR_CONTACT;
        mTouchedPrimitives->Add(index);
    }

    void _Dump(const AABBCollisionNode *node) { dumpLeafLayout(node); }
    void _Dump(const AABBQuantizedNode *node) { dumpLeafLayout(node); }
    void _Dump(const AABBNoLeafNode *node) { dumpNoLeafLayout(node); }
    void _Dump(const AABBQuantizedNoLeafNode *node) { dumpNoLeafLayout(node); }

    // A query on a model: bind it, let the collider set the query up (true when that already
    // answered it, from the cache or a single node), else walk the model's tree.
    template <class C, class Init>
    bool CollideModel(C &self, const Model &model, Init init)
    {
        if (!Setup(&model)) {
            return false;
        }
        if (init()) {
            return true;
        }
        WalkModel(self);
        return true;
    }

    // A query on a plain build tree, which carries its own primitive lists and needs no mesh. A
    // model bound by an earlier query has nothing to do with this tree, so the binding is
    // dropped: the set-up then neither answers from that model's triangles nor keeps a fat list
    // for it.
    template <class C, class Init>
    bool CollideBuildTree(C &self, const AABBTree *tree, Init init)
    {
        if (!tree) {
            return false;
        }
        mCurrentModel = nullptr;
        mIMesh = nullptr;
        if (init()) {
            return true;
        }
        WalkBuildTree(self, tree);
        return true;
    }

    // Walks the bound model's tree from its root, or, for a model without a tree (one triangle,
    // queried with triangle tests off), tests its triangles one by one: no walk reads a missing
    // tree. A first-contact query always tests triangles, so the one index it reports touches.
    template <class C>
    void WalkModel(C &self)
    {
        const bool tests = !SkipPrimitiveTests() || FirstContactEnabled();
        const AABBOptimizedTree *tree = mCurrentModel->GetTree();
        if (!tree) {
            TestEveryTriangle(self);
            return;
        }
        const udword code = mCurrentModel->GetModelCode();
        if (code & PZR_NO_LEAF) {
            if (code & PZR_QUANTIZED) {
                const AABBQuantizedNoLeafTree *t = static_cast<const AABBQuantizedNoLeafTree *>(tree);
                mCenterCoeff = t->mCenterCoeff;
                mExtentsCoeff = t->mExtentsCoeff;
                tests ? WalkNoLeaf<true>(self, t->GetNodes()) : WalkNoLeaf<false>(self, t->GetNodes());
            } else {
                const AABBNoLeafTree *t = static_cast<const AABBNoLeafTree *>(tree);
                tests ? WalkNoLeaf<true>(self, t->GetNodes()) : WalkNoLeaf<false>(self, t->GetNodes());
            }
        } else {
            if (code & PZR_QUANTIZED) {
                const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
                mCenterCoeff = t->mCenterCoeff;
                mExtentsCoeff = t->mExtentsCoeff;
                tests ? WalkLeaf<true>(self, t->GetNodes()) : WalkLeaf<false>(self, t->GetNodes());
            } else {
                const AABBCollisionTree *t = static_cast<const AABBCollisionTree *>(tree);
                tests ? WalkLeaf<true>(self, t->GetNodes()) : WalkLeaf<false>(self, t->GetNodes());
            }
        }
    }

    template <class C>
    void TestEveryTriangle(C &self)
    {
        const udword nb = mIMesh->GetNbTriangles();
        for (udword i = 0; i < nb && !ContactFound(); i++) {
            if (self.LeafTouched(i)) {
                Report(i);
            }
        }
    }

    // A leaf side: reported untested, or when its triangle touches the volume.
    template <bool kTests, class C>
    void VisitLeaf(C &self, udword index)
    {
        if (!kTests || self.LeafTouched(index)) {
            Report(index);
        }
    }

    // No-leaf layouts: a node box that the volume holds is reported whole; otherwise each side is
    // a folded leaf or a child, positive side first, with the first-contact stop between them.
    template <bool kTests, class C, class Node>
    void WalkNoLeaf(C &self, const Node *node)
    {
        walkNoLeafFrom<kTests, C, Node>(self, reinterpret_cast<size_t>(node));
    }

    // Leaf layouts: leaf nodes carry boxes of their own, tested (and possibly held whole) before
    // their triangle.
    template <bool kTests, class C, class Node>
    void WalkLeaf(C &self, const Node *node)
    {
        QirMaths::Point c, e;
        DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
        if (!self.NodeOverlap(c, e)) {
            return;
        }
        if (self.NodeContained(c, e)) {
            mFlags |= PZR_CONTACT;
            _Dump(node);
            return;
        }
        if (node->IsLeaf()) {
            VisitLeaf<kTests>(self, node->GetPrimitive());
            return;
        }
        WalkLeaf<kTests>(self, node->GetPos());
        if (ContactFound()) {
            return;
        }
        WalkLeaf<kTests>(self, node->GetNeg());
    }

    // The plain build tree: a leaf or a held box adds all its primitives at once, untested, with
    // no first-contact stop.
    template <class C>
    void WalkBuildTree(C &self, const AABBTreeNode *node)
    {
        const QirMaths::AABB &box = *node->GetAABB();
        if (!self.NodeOverlap(box.mCenter, box.mExtents)) {
            return;
        }
        if (node->IsLeaf() || self.NodeContained(box.mCenter, box.mExtents)) {
            mFlags |= PZR_CONTACT;
            mTouchedPrimitives->Add(node->GetPrimitives(), node->GetNbPrimitives());
            return;
        }
        WalkBuildTree(self, node->GetPos());
        WalkBuildTree(self, node->GetNeg());
    }

    QirCore::Container *mTouchedPrimitives;
    QirMaths::Point mCenterCoeff;
    QirMaths::Point mExtentsCoeff;
    udword mNbVolumeBVTests;
    udword mNbVolumePrimTests;

private:
    // Pending work of the no-leaf walk: the negative sides not yet taken, deepest last. A tree
    // deeper than this goes on by a walk of its own from the side that found the stack full.
    static const int kWalkStack = 64;

    // The descent in the order of the recursive one: an item is a side's data, a leaf code (a
    // triangle to visit) or the address of a node (a box to test, whose negative side waits on
    // the stack while its positive side is taken at once). In the recursive form every level asks
    // for the first-contact stop before its negative side, so once a contact is found (by a
    // triangle or a node reported whole) nothing more is visited: the loop ends there.
    template <bool kTests, class C, class Node>
    void walkNoLeafFrom(C &self, size_t item)
    {
        size_t stack[kWalkStack];
        int depth = 0;
        for (;;) {
            if (item & 1) {
                VisitLeaf<kTests>(self, udword(item >> 1));
                if (ContactFound()) {
                    return;
                }
            } else {
                const Node *node = reinterpret_cast<const Node *>(item);
                QirMaths::Point c, e;
                DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
                if (self.NodeOverlap(c, e)) {
                    if (self.NodeContained(c, e)) {
                        mFlags |= PZR_CONTACT;
                        _Dump(node);
                        if (ContactFound()) {
                            return;
                        }
                    } else {
                        // The positive child is the next record; the negative one, read once the
                        // positive subtree is done, is asked for now.
                        prefetchSide(node->mNegData);
                        if (depth < kWalkStack) {
                            stack[depth++] = node->mNegData;
                            item = node->mPosData;
                            continue;
                        }
                        walkNoLeafFrom<kTests, C, Node>(self, node->mPosData);
                        if (ContactFound()) {
                            return;
                        }
                        item = node->mNegData;
                        continue;
                    }
                }
            }
            if (depth == 0) {
                return;
            }
            item = stack[--depth];
        }
    }

    static void prefetchSide(size_t data)
    {
#if defined(__GNUC__)
        if (!(data & 1)) {
            __builtin_prefetch(reinterpret_cast<const void *>(data));
        }
#else
        (void)data;
#endif
    }

    template <class Node>
    void dumpLeafLayout(const Node *node)
    {
        if (node->IsLeaf()) {
            mTouchedPrimitives->Add(node->GetPrimitive());
            return;
        }
        dumpLeafLayout(node->GetPos());
        if (ContactFound()) {
            return;
        }
        dumpLeafLayout(node->GetNeg());
    }

    template <class Node>
    void dumpNoLeafLayout(const Node *node)
    {
        if (node->HasPosLeaf()) mTouchedPrimitives->Add(node->GetPosPrimitive());
        else dumpNoLeafLayout(node->GetPos());
        if (ContactFound()) {
            return;
        }
        if (node->HasNegLeaf()) mTouchedPrimitives->Add(node->GetNegPrimitive());
        else dumpNoLeafLayout(node->GetNeg());
    }
};

} // namespace Pelzor

#endif
