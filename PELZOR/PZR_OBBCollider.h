// The oriented-box collider: the triangles of a model that an oriented box touches, with a fat box
// kept in the query cache for temporal coherence; and its hybrid form over a hybrid model.
#ifndef PELZOR_PZR_OBBCOLLIDER_H
#define PELZOR_PZR_OBBCOLLIDER_H

#include "PELZOR/PZR_HybridCollider.h"
#include "PELZOR/PZR_TriBoxOverlap.h"
#include "PELZOR/PZR_VolumeCollider.h"
#include "PELZOR/Qir/QirMatrix4x4.h"
#include "PELZOR/Qir/QirOBB.h"

namespace Pelzor {

class OBBCollider : public VolumeCollider {
public:
    OBBCollider();
    ~OBBCollider() override;

    // true: every node box test uses all fifteen axes; false: only the query's first one does.
    void SetFullBoxBoxTest(bool flag) { mFullBoxBoxTest = flag; }
    const char *ValidateSettings() override;

    // False only when the model has no mesh interface. Null matrices stand for the identity.
    bool Collide(OBBCache &cache, const QirMaths::OBB &box, const Model &model,
                 const QirMaths::Matrix4x4 *worldb = nullptr, const QirMaths::Matrix4x4 *worldm = nullptr);

protected:
    friend class VolumeCollider;

    BOOL InitQuery(OBBCache &cache, const QirMaths::OBB &box, const QirMaths::Matrix4x4 *worldb,
                   const QirMaths::Matrix4x4 *worldm);
    using VolumeCollider::InitQuery;

    inline BOOL BoxBoxOverlap(const QirMaths::Point &extents, const QirMaths::Point &center);
    inline BOOL OBBContainsBox(const QirMaths::Point &bc, const QirMaths::Point &be) const;
    BOOL TriBoxOverlap()
    {
        mNbVolumePrimTests++;
        return TriangleBoxOverlap(mLeafVerts[0], mLeafVerts[1], mLeafVerts[2], mLeafVerts[0] - mLeafVerts[2],
                                  mBoxExtents, true);
    }

    // The walk's three tests (defined with the tests, where the walks are instantiated).
    BOOL NodeOverlap(const QirMaths::Point &c, const QirMaths::Point &e);
    BOOL NodeContained(const QirMaths::Point &c, const QirMaths::Point &e) const;
    BOOL LeafTouched(udword index);

    void computeNodeTestTerms();

    QirMaths::Matrix3x3 mAR;
    QirMaths::Matrix3x3 mRModelToBox;
    QirMaths::Matrix3x3 mRBoxToModel;
    QirMaths::Point mTModelToBox;
    QirMaths::Point mTBoxToModel;
    QirMaths::Point mBoxExtents;
    QirMaths::Point mB0;
    QirMaths::Point mB1;
    float mBBx1, mBBy1, mBBz1;
    float mBB_1, mBB_2, mBB_3, mBB_4, mBB_5, mBB_6, mBB_7, mBB_8, mBB_9;
    QirMaths::Point mLeafVerts[3];
    bool mFullBoxBoxTest;

    // The same per-query terms laid out as four-float lanes (the fourth lane zero) for the node
    // tests' vector form: lane i of a column holds row i of the matrix.
    struct NodeTestLanes {
        float T[4];          // mTBoxToModel
        float BB1[4];        // mBBx1, mBBy1, mBBz1
        float E[4];          // mBoxExtents
        float Rc[3][4];      // columns of mRBoxToModel
        float Ac[3][4];      // columns of mAR
        float BBc[3][4];     // mBB_1..3, mBB_4..6, mBB_7..9
        float M[3][4];       // rows of mRModelToBox
        float B0[4], B1[4];  // mB0, mB1
    };
    NodeTestLanes mLanes;
    void computeNodeTestLanes();
};

class HybridOBBCollider : public HybridCollider<OBBCollider> {
public:
    HybridOBBCollider();
    ~HybridOBBCollider() override;

    bool Collide(OBBCache &cache, const QirMaths::OBB &box, const HybridModel &model,
                 const QirMaths::Matrix4x4 *worldb = nullptr, const QirMaths::Matrix4x4 *worldm = nullptr);
};

} // namespace Pelzor

#endif
