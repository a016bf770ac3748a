// The oriented-box collider's node tests: the query box against a node box by separating axes,
// and a node box wholly inside the query box.
#ifndef PELZOR_PZR_BOXBOXOVERLAP_H
#define PELZOR_PZR_BOXBOXOVERLAP_H

#include "PELZOR/PZR_OBBCollider.h"

#include <math.h>

namespace Pelzor {

// Two convex boxes are apart exactly when some axis separates their projections; for boxes the
// candidates are the three axes of each and the nine cross products of one axis of each. On an
// axis L the query box (centre T, rotation R, half sizes E) projects to radius Σ E_k·|R_k·L|
// (precomputed per query in mBB*), the node box (centre c, half sizes e, model-aligned) to
// Σ e_i·|L_i|, and the centres are |(T − c)·L| apart. |R| carries +1e-6 so that nearly parallel
// edges, whose cross product is almost zero, never separate by rounding.
inline BOOL OBBCollider::BoxBoxOverlap(const QirMaths::Point &extents, const QirMaths::Point &center)
{
    mNbVolumeBVTests++;
    const QirMaths::Matrix3x3 &R = mRBoxToModel;
    const QirMaths::Matrix3x3 &A = mAR;
    const QirMaths::Point &e = extents;

    const float Tx = mTBoxToModel.x - center.x;
    if (fabsf(Tx) > mBBx1 + e.x) return 0;
    const float Ty = mTBoxToModel.y - center.y;
    if (fabsf(Ty) > mBBy1 + e.y) return 0;
    const float Tz = mTBoxToModel.z - center.z;
    if (fabsf(Tz) > mBBz1 + e.z) return 0;

    for (udword i = 0; i < 3; i++) {
        const float t = R.m[i][0] * Tx + R.m[i][1] * Ty + R.m[i][2] * Tz;
        const float t2 = e.x * A.m[i][0] + e.y * A.m[i][1] + e.z * A.m[i][2] + mBoxExtents[i];
        if (fabsf(t) > t2) return 0;
    }

    if (!mFullBoxBoxTest && mNbVolumeBVTests != 1) {
        return 1;
    }

    if (fabsf(R.m[0][1] * Tz - R.m[0][2] * Ty) > (e.y * A.m[0][2] + e.z * A.m[0][1]) + mBB_1) return 0;
    if (fabsf(R.m[1][1] * Tz - R.m[1][2] * Ty) > (e.y * A.m[1][2] + e.z * A.m[1][1]) + mBB_2) return 0;
    if (fabsf(R.m[2][1] * Tz - R.m[2][2] * Ty) > (e.y * A.m[2][2] + e.z * A.m[2][1]) + mBB_3) return 0;
    if (fabsf(R.m[0][2] * Tx - R.m[0][0] * Tz) > (e.x * A.m[0][2] + e.z * A.m[0][0]) + mBB_4) return 0;
    if (fabsf(R.m[1][2] * Tx - R.m[1][0] * Tz) > (e.x * A.m[1][2] + e.z * A.m[1][0]) + mBB_5) return 0;
    if (fabsf(R.m[2][2] * Tx - R.m[2][0] * Tz) > (e.x * A.m[2][2] + e.z * A.m[2][0]) + mBB_6) return 0;
    if (fabsf(R.m[0][0] * Ty - R.m[0][1] * Tx) > (e.x * A.m[0][1] + e.y * A.m[0][0]) + mBB_7) return 0;
    if (fabsf(R.m[1][0] * Ty - R.m[1][1] * Tx) > (e.x * A.m[1][1] + e.y * A.m[1][0]) + mBB_8) return 0;
    if (fabsf(R.m[2][0] * Ty - R.m[2][1] * Tx) > (e.x * A.m[2][1] + e.y * A.m[2][0]) + mBB_9) return 0;
    return 1;
}

// The node box lies inside the query box when on each box axis j its interval, the centre's
// projection c·M_j ± the radius Σ|e_i·M_ij|, shifted by the box-space translation, stays within
// [−E_j, E_j]; mB0 = E − T and mB1 = −E − T fold the shift into the bounds.
inline BOOL OBBCollider::OBBContainsBox(const QirMaths::Point &bc, const QirMaths::Point &be) const
{
    const QirMaths::Matrix3x3 &M = mRModelToBox;
    for (udword j = 0; j < 3; j++) {
        const float NC = bc.x * M.m[0][j] + bc.y * M.m[1][j] + bc.z * M.m[2][j];
        const float NE = fabsf(be.x * M.m[0][j]) + fabsf(be.y * M.m[1][j]) + fabsf(be.z * M.m[2][j]);
        if (mB0[j] < NC + NE) return 0;
        if (mB1[j] > NC - NE) return 0;
    }
    return 1;
}

} // namespace Pelzor

#endif
