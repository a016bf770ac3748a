// The oriented-box collider's node tests: the query box against a node box by separating axes,
// and a node box wholly inside the query box.
#ifndef PELZOR_PZR_BOXBOXOVERLAP_H
#define PELZOR_PZR_BOXBOXOVERLAP_H

#include "PELZOR/PZR_OBBCollider.h"

#include <math.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pelzor {

// Two convex boxes are apart exactly when some axis separates their projections; for boxes the
// candidates are the three axes of each and the nine cross products of one axis of each. On an
// axis L the query box (centre T, rotation R, half sizes E) projects to radius Σ E_k·|R_k·L|
// (precomputed per query in mBB*), the node box (centre c, half sizes e, model-aligned) to
// Σ e_i·|L_i|, and the centres are |(T − c)·L| apart. |R| carries +1e-6 so that nearly parallel
// edges, whose cross product is almost zero, never separate by rounding.
#if defined(__SSE2__)
namespace BoxLanes {
inline __m128 Load(const float v[4]) { return _mm_loadu_ps(v); }
inline __m128 Load(const QirMaths::Point &v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }
inline __m128 Abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
inline __m128 X(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)); }
inline __m128 Y(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)); }
inline __m128 Z(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)); }
inline __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
} // namespace BoxLanes

// The same tests three axes at a time: lane i evaluates, operation for operation, the scalar
// test of row i (products commute exactly, sums keep their order), and an axis separates when
// its lane compares greater. The fourth lanes hold zeros and never separate. The three axes of
// the model are asked first, alone: most node boxes are told apart by them.
inline BOOL OBBCollider::BoxBoxOverlap(const QirMaths::Point &extents, const QirMaths::Point &center)
{
    using namespace BoxLanes;
    mNbVolumeBVTests++;
    const NodeTestLanes &l = mLanes;
    const __m128 e = Load(extents);
    const __m128 T = Sub(Load(l.T), Load(center));
    if (_mm_movemask_ps(_mm_cmpgt_ps(Abs(T), Add(Load(l.BB1), e)))) return 0;

    const __m128 Tx = X(T), Ty = Y(T), Tz = Z(T);
    const __m128 ex = X(e), ey = Y(e), ez = Z(e);
    const __m128 R0 = Load(l.Rc[0]), R1 = Load(l.Rc[1]), R2 = Load(l.Rc[2]);
    const __m128 A0 = Load(l.Ac[0]), A1 = Load(l.Ac[1]), A2 = Load(l.Ac[2]);
    const __m128 t = Add(Add(Mul(R0, Tx), Mul(R1, Ty)), Mul(R2, Tz));
    const __m128 t2 = Add(Add(Add(Mul(ex, A0), Mul(ey, A1)), Mul(ez, A2)), Load(l.E));
    __m128 apart = _mm_cmpgt_ps(Abs(t), t2);

    if (mFullBoxBoxTest || mNbVolumeBVTests == 1) {
        const __m128 c1 = Abs(Sub(Mul(R1, Tz), Mul(R2, Ty)));
        const __m128 r1 = Add(Add(Mul(ey, A2), Mul(ez, A1)), Load(l.BBc[0]));
        const __m128 c2 = Abs(Sub(Mul(R2, Tx), Mul(R0, Tz)));
        const __m128 r2 = Add(Add(Mul(ex, A2), Mul(ez, A0)), Load(l.BBc[1]));
        const __m128 c3 = Abs(Sub(Mul(R0, Ty), Mul(R1, Tx)));
        const __m128 r3 = Add(Add(Mul(ex, A1), Mul(ey, A0)), Load(l.BBc[2]));
        apart = _mm_or_ps(apart, _mm_or_ps(_mm_cmpgt_ps(c1, r1), _mm_or_ps(_mm_cmpgt_ps(c2, r2), _mm_cmpgt_ps(c3, r3))));
    }
    return _mm_movemask_ps(apart) == 0;
}

// The node box lies inside the query box when on each box axis j its interval, the centre's
// projection c·M_j ± the radius Σ|e_i·M_ij|, shifted by the box-space translation, stays within
// [−E_j, E_j]; mB0 = E − T and mB1 = −E − T fold the shift into the bounds.
//
// In lanes, lane j is the scalar test of box axis j; the fourth lane (0 < 0, 0 > 0) never fails.
inline BOOL OBBCollider::OBBContainsBox(const QirMaths::Point &bc, const QirMaths::Point &be) const
{
    using namespace BoxLanes;
    const NodeTestLanes &l = mLanes;
    const __m128 c = Load(bc), e = Load(be);
    const __m128 M0 = Load(l.M[0]), M1 = Load(l.M[1]), M2 = Load(l.M[2]);
    const __m128 NC = Add(Add(Mul(X(c), M0), Mul(Y(c), M1)), Mul(Z(c), M2));
    const __m128 NE = Add(Add(Abs(Mul(X(e), M0)), Abs(Mul(Y(e), M1))), Abs(Mul(Z(e), M2)));
    const __m128 out = _mm_or_ps(_mm_cmplt_ps(Load(l.B0), Add(NC, NE)), _mm_cmpgt_ps(Load(l.B1), Sub(NC, NE)));
    return _mm_movemask_ps(out) == 0;
}
#else
// The scalar forms of the same tests.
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
#endif

} // namespace Pelzor

#endif
