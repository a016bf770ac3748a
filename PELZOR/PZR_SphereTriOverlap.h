// The sphere collider's triangle test: the squared distance from the centre to the triangle
// against the squared radius.
#ifndef PELZOR_PZR_SPHERETRIOVERLAP_H
#define PELZOR_PZR_SPHERETRIOVERLAP_H

#include "PELZOR/PZR_LSSTriOverlap.h"
#include "PELZOR/PZR_SphereCollider.h"

namespace Pelzor {

// The squared distance from the centre to the triangle against the squared radius; the distance
// is the one the capsule collider uses (a zero-area triangle is as near as its nearest edge).
inline BOOL SphereCollider::SphereTriOverlap(const QirMaths::Point &vert0, const QirMaths::Point &vert1,
                                            const QirMaths::Point &vert2)
{
    mNbVolumePrimTests++;

    // A vertex inside settles it before any edge algebra.
    if (vert2.SquareDistance(mCenter) <= mRadius2) return 1;
    if (vert1.SquareDistance(mCenter) <= mRadius2) return 1;
    if (vert0.SquareDistance(mCenter) <= mRadius2) return 1;

    return mRadius2 > PZR_PointTriangleSqrDist(mCenter, vert0, vert1, vert2);
}

} // namespace Pelzor

#endif
