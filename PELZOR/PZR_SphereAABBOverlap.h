// The sphere collider's node tests: sphere against box, and box wholly inside the sphere.
#ifndef PELZOR_PZR_SPHEREAABBOVERLAP_H
#define PELZOR_PZR_SPHEREAABBOVERLAP_H

#include "PELZOR/PZR_SphereCollider.h"

namespace Pelzor {

// Arvo's squared distance from the centre to the box: per axis, the part of the centre's offset
// that lies beyond the box face. The sum only grows, so it stops as soon as it passes r².
inline BOOL SphereCollider::SphereAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents) const
{
    float d = 0.0f;
    for (udword k = 0; k < 3; k++) {
        const float tmp = mCenter[k] - center[k];
        float s = tmp + extents[k];
        if (s < 0.0f) {
            d += s * s;
            if (d > mRadius2) return 0;
        } else {
            s = tmp - extents[k];
            if (s > 0.0f) {
                d += s * s;
                if (d > mRadius2) return 0;
            }
        }
    }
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
