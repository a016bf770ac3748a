// The oriented-box collider: settings check, query set-up (box and model brought into each
// other's frames, single-node models, temporal coherence with the fat box, the per-query terms of
// the node tests) and the query frame.

#include "PZR_OBBCollider.h"
#include "PZR_BoxBoxOverlap.h"

#include <math.h>

namespace Pelzor {

inline BOOL OBBCollider::NodeOverlap(const QirMaths::Point &c, const QirMaths::Point &e)
{
    return BoxBoxOverlap(e, c);
}

inline BOOL OBBCollider::NodeContained(const QirMaths::Point &c, const QirMaths::Point &e) const
{
    return OBBContainsBox(c, e);
}

// The triangle is carried into box space, where the box is centred at the origin.
inline BOOL OBBCollider::LeafTouched(udword index)
{
    VertexPointers vp;
    ConversionArea vc;
    mIMesh->GetTriangle(vp, index, vc);
    for (udword k = 0; k < 3; k++) {
        TransformPoint(mLeafVerts[k], *vp.Vertex[k], mRModelToBox, mTModelToBox);
    }
    return TriBoxOverlap();
}

OBBCollider::OBBCollider() : mFullBoxBoxTest(true)
{
}

OBBCollider::~OBBCollider()
{
}

const char *OBBCollider::ValidateSettings()
{
    if (TemporalCoherenceEnabled() && !FirstContactEnabled()) {
        return "Temporal coherence only works with First contact mode!";
    }
    return VolumeCollider::ValidateSettings();
}

bool OBBCollider::Collide(OBBCache &cache, const QirMaths::OBB &box, const Model &model,
                          const QirMaths::Matrix4x4 *worldb, const QirMaths::Matrix4x4 *worldm)
{
    return CollideModel(*this, model, [&]() { return InitQuery(cache, box, worldb, worldm); });
}

// With B the box-to-world and M the model-to-world transform, box space maps to model space by
// B·M⁻¹ and back by M·B⁻¹ (row vectors: the left factor acts first).
BOOL OBBCollider::InitQuery(OBBCache &cache, const QirMaths::OBB &box, const QirMaths::Matrix4x4 *worldb,
                            const QirMaths::Matrix4x4 *worldm)
{
    VolumeCollider::InitQuery();
    mBoxExtents = box.mExtents;

    QirMaths::Matrix4x4 WorldB;
    if (worldb) {
        const QirMaths::Matrix3x3 W = *worldb;
        WorldB = QirMaths::Matrix4x4(box.mRot * W);
        WorldB.SetTrans(box.mCenter * *worldb);
    } else {
        WorldB = QirMaths::Matrix4x4(box.mRot);
        WorldB.SetTrans(box.mCenter);
    }
    QirMaths::Matrix4x4 InvWorldB;
    QirMaths::InvertPRMatrix(InvWorldB, WorldB);

    if (worldm) {
        QirMaths::Matrix4x4 InvWorldM;
        QirMaths::InvertPRMatrix(InvWorldM, *worldm);
        const QirMaths::Matrix4x4 WorldMtoB = *worldm * InvWorldB;
        const QirMaths::Matrix4x4 WorldBtoM = WorldB * InvWorldM;
        mRModelToBox = WorldMtoB;
        WorldMtoB.GetTrans(mTModelToBox);
        mRBoxToModel = WorldBtoM;
        WorldBtoM.GetTrans(mTBoxToModel);
    } else {
        mRModelToBox = InvWorldB;
        InvWorldB.GetTrans(mTModelToBox);
        mRBoxToModel = WorldB;
        WorldB.GetTrans(mTBoxToModel);
    }

    mTouchedPrimitives = &cache.TouchedPrimitives;

    if (AnswerSingleNode(*this, cache)) {
        return 1;
    }

    if (TemporalCoherenceEnabled()) {
        if (FirstContactEnabled()) {
            if (RetestPreviousTriangle(*this, cache)) {
                return 1;
            }
        } else {
            QirMaths::OBB TestBox(mTBoxToModel, mBoxExtents, mRBoxToModel);
            if (IsCacheValid(cache) && TestBox.IsInside(cache.FatBox)) {
                return ReuseList();
            }
            mTouchedPrimitives->Reset();
            const float fat = FatFactor(cache.FatCoeff);
            TestBox.mExtents *= fat;
            mBoxExtents *= fat;
            cache.FatBox = TestBox;
        }
    } else {
        ResetForExactQuery(cache);
    }

    computeNodeTestTerms();
    return 0;
}

// The query box's share of every node test, computed once per walk: |R| + 1e-6, the containment
// bounds and the box's projected radius on the three model axes and the nine cross axes.
void OBBCollider::computeNodeTestTerms()
{
    const QirMaths::Point &e = mBoxExtents;
    for (udword i = 0; i < 3; i++) {
        for (udword j = 0; j < 3; j++) {
            mAR.m[i][j] = fabsf(mRBoxToModel.m[i][j]) + 1.0e-6f;
        }
    }
    mB0 = e - mTModelToBox;
    mB1 = -e - mTModelToBox;

    const QirMaths::Matrix3x3 &A = mAR;
    mBBx1 = e.x * A.m[0][0] + e.y * A.m[1][0] + e.z * A.m[2][0];
    mBBy1 = e.x * A.m[0][1] + e.y * A.m[1][1] + e.z * A.m[2][1];
    mBBz1 = e.x * A.m[0][2] + e.y * A.m[1][2] + e.z * A.m[2][2];

    mBB_1 = e.y * A.m[2][0] + e.z * A.m[1][0];
    mBB_2 = e.x * A.m[2][0] + e.z * A.m[0][0];
    mBB_3 = e.x * A.m[1][0] + e.y * A.m[0][0];
    mBB_4 = e.y * A.m[2][1] + e.z * A.m[1][1];
    mBB_5 = e.x * A.m[2][1] + e.z * A.m[0][1];
    mBB_6 = e.x * A.m[1][1] + e.y * A.m[0][1];
    mBB_7 = e.y * A.m[2][2] + e.z * A.m[1][2];
    mBB_8 = e.x * A.m[2][2] + e.z * A.m[0][2];
    mBB_9 = e.x * A.m[1][2] + e.y * A.m[0][2];
    computeNodeTestLanes();
}

void OBBCollider::computeNodeTestLanes()
{
    NodeTestLanes &l = mLanes;
    const float bbc[3][3] = {{mBB_1, mBB_2, mBB_3}, {mBB_4, mBB_5, mBB_6}, {mBB_7, mBB_8, mBB_9}};
    const float bb1[3] = {mBBx1, mBBy1, mBBz1};
    for (udword i = 0; i < 3; i++) {
        l.T[i] = mTBoxToModel[i];
        l.BB1[i] = bb1[i];
        l.E[i] = mBoxExtents[i];
        l.B0[i] = mB0[i];
        l.B1[i] = mB1[i];
        for (udword k = 0; k < 3; k++) {
            l.Rc[k][i] = mRBoxToModel.m[i][k];
            l.Ac[k][i] = mAR.m[i][k];
            l.BBc[k][i] = bbc[k][i];
            l.M[k][i] = mRModelToBox.m[k][i];
        }
    }
    l.T[3] = l.BB1[3] = l.E[3] = l.B0[3] = l.B1[3] = 0.0f;
    for (udword k = 0; k < 3; k++) {
        l.Rc[k][3] = l.Ac[k][3] = l.BBc[k][3] = l.M[k][3] = 0.0f;
    }
}

HybridOBBCollider::HybridOBBCollider()
{
}

HybridOBBCollider::~HybridOBBCollider()
{
}

bool HybridOBBCollider::Collide(OBBCache &cache, const QirMaths::OBB &box, const HybridModel &model,
                                const QirMaths::Matrix4x4 *worldb, const QirMaths::Matrix4x4 *worldm)
{
    return CollideHybrid(model, [&]() { return InitQuery(cache, box, worldb, worldm); });
}

} // namespace Pelzor
