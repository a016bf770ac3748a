// The sphere collider's node tests: sphere against box, and box wholly inside the sphere.
#ifndef PELZOR_PZR_SPHEREAABBOVERLAP_H
#define PELZOR_PZR_SPHEREAABBOVERLAP_H

#include "PELZOR/PZR_SphereCollider.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pelzor {

// Arvo's squared distance from the centre to the box: per axis, the part of the centre's offset
// that lies beyond the box face. Each axis adds a square, never negative, so the sum only grows
// (as it does in floats, rounding to nearest) and passing r² on the way is passing it at the end:
// the three parts are found side by side and summed in axis order, with no early stop.
inline BOOL SphereCollider::SphereAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents) const
{
#if defined(__SSE2__)
    const __m128 tmp = _mm_sub_ps(_mm_setr_ps(mCenter.x, mCenter.y, mCenter.z, 0.0f),
                                  _mm_setr_ps(center.x, center.y, center.z, 0.0f));
    const __m128 e = _mm_setr_ps(extents.x, extents.y, extents.z, 0.0f);
    const __m128 below = _mm_add_ps(tmp, e);
    const __m128 above = _mm_sub_ps(tmp, e);
    const __m128 isBelow = _mm_cmplt_ps(below, _mm_setzero_ps());
    const __m128 isAbove = _mm_andnot_ps(isBelow, _mm_cmpgt_ps(above, _mm_setzero_ps()));
    const __m128 part = _mm_or_ps(_mm_and_ps(isBelow, _mm_mul_ps(below, below)),
                                  _mm_and_ps(isAbove, _mm_mul_ps(above, above)));
    float parts[4];
    _mm_storeu_ps(parts, part);
    const float d = ((0.0f + parts[0]) + parts[1]) + parts[2];
#else
    float d = 0.0f;
    for (udword k = 0; k < 3; k++) {
        const float tmp = mCenter[k] - center[k];
        const float below = tmp + extents[k];
        const float above = tmp - extents[k];
        d += below < 0.0f ? below * below : (above > 0.0f ? above * above : 0.0f);
    }
#endif
    return d <= mRadius2;
}

// The sphere is convex, so it holds the box exactly when it holds the eight corners; each corner
// must lie strictly inside.
inline BOOL SphereCollider::SphereContainsBox(const QirMaths::Point &bc, const QirMaths::Point &be) const
{
    const float zs[2] = {bc.z + be.z, bc.z - be.z};
    for (udword i = 0; i < 2; i++) {
        const QirMaths::Point corners[4] = {
            QirMaths::Point(bc.x + be.x, bc.y + be.y, zs[i]), QirMaths::Point(bc.x - be.x, bc.y + be.y, zs[i]),
            QirMaths::Point(bc.x + be.x, bc.y - be.y, zs[i]), QirMaths::Point(bc.x - be.x, bc.y - be.y, zs[i])};
        for (udword k = 0; k < 4; k++) {
            if (!(mCenter.SquareDistance(corners[k]) < mRadius2)) return 0;
        }
    }
    return 1;
}

} // namespace Pelzor

#endif
