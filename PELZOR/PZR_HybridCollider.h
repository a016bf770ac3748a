// The two-pass query that every hybrid collider runs over a hybrid model: the base collider's
// walk without triangle tests gathers the triangle groups whose boxes the volume reaches, then
// the base collider's own triangle test runs on every triangle of those groups.
#ifndef PELZOR_PZR_HYBRIDCOLLIDER_H
#define PELZOR_PZR_HYBRIDCOLLIDER_H

#include "PELZOR/PZR_HybridModel.h"
#include "PELZOR/PZR_VolumeCollider.h"

namespace Pelzor {

// Base is a volume collider offering LeafTouched(triangle) (fetch and test, counted) and the walk
// tests of the shared tree walks.
template <class Base>
class HybridCollider : public Base {
public:
    HybridCollider() {}
    ~HybridCollider() override {}

protected:
    // The query after the base set-up: `setUp` binds nothing but runs the base collider's set-up
    // and answers whether it completed the query. The set-up sees primitive tests switched off,
    // so it never answers a single-node model from its triangle 0; the bit stays set afterwards.
    template <class SetUp>
    bool CollideHybrid(const HybridModel &model, SetUp setUp)
    {
        this->mFlags |= PZR_NO_PRIMITIVE_TESTS;
        if (!this->Setup(&model)) {
            return false;
        }
        if (setUp()) {
            return true;
        }
        if (model.HasSingleNode()) {
            const udword nb = this->mIMesh->GetNbTriangles();
            for (udword i = 0; i < nb; i++) {
                testTriangle(i);
            }
            return true;
        }

        // The group pass runs without the first-contact stop: a group whose box the volume
        // reaches may hold no touched triangle while a later group does, and a first-contact
        // query must still report a touched triangle when there is one.
        QirCore::Container *results = this->mTouchedPrimitives;
        mTouchedBoxes.Reset();
        this->mTouchedPrimitives = &mTouchedBoxes;
        const udword firstContact = this->mFlags & PZR_FIRST_CONTACT;
        this->mFlags &= ~udword(PZR_FIRST_CONTACT);
        boxPass(model);
        this->mFlags |= firstContact;
        this->mTouchedPrimitives = results;
        if (!this->GetContactStatus()) {
            return true;
        }

        // Triangle pass: every triangle of every gathered group, group after group in walk order;
        // in first-contact mode it ends with the first group that holds a touched triangle.
        this->Collider::InitQuery();
        results->Reset();
        const LeafTriangles *groups = model.GetLeafTriangles();
        for (udword i = 0; i < mTouchedBoxes.GetNbEntries() && !this->ContactFound(); i++) {
            const LeafTriangles &group = groups[mTouchedBoxes.GetEntry(i)];
            const udword first = group.GetTriangleIndex();
            for (udword k = 0; k < group.GetNbTriangles(); k++) {
                testTriangle(model.TriangleAt(first + k));
            }
        }
        return true;
    }

    // The base collider's walk without triangle tests over the model's group tree; its leaves
    // carry group numbers.
    void boxPass(const HybridModel &model)
    {
        Base &self = *this;
        const AABBOptimizedTree *tree = model.GetTree();
        const udword code = model.GetModelCode();
        if (code & PZR_NO_LEAF) {
            if (code & PZR_QUANTIZED) {
                const AABBQuantizedNoLeafTree *t = static_cast<const AABBQuantizedNoLeafTree *>(tree);
                this->mCenterCoeff = t->mCenterCoeff;
                this->mExtentsCoeff = t->mExtentsCoeff;
                this->template WalkNoLeaf<false>(self, t->GetNodes());
            } else {
                this->template WalkNoLeaf<false>(self, static_cast<const AABBNoLeafTree *>(tree)->GetNodes());
            }
        } else {
            if (code & PZR_QUANTIZED) {
                const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
                this->mCenterCoeff = t->mCenterCoeff;
                this->mExtentsCoeff = t->mExtentsCoeff;
                this->template WalkLeaf<false>(self, t->GetNodes());
            } else {
                this->template WalkLeaf<false>(self, static_cast<const AABBCollisionTree *>(tree)->GetNodes());
            }
        }
    }

    void testTriangle(udword index)
    {
        if (this->LeafTouched(index)) {
            this->Report(index);
        }
    }

    // The groups gathered by the last group pass; its storage is kept from query to query.
    QirCore::Container mTouchedBoxes;
};

} // namespace Pelzor

#endif
