// The plane-set collider's node test: which active planes a box lies wholly outside of, straddles
// or lies wholly inside.
#ifndef PELZOR_PZR_PLANESAABBOVERLAP_H
#define PELZOR_PZR_PLANESAABBOVERLAP_H

#include "PELZOR/PZR_PlanesCollider.h"

#include <math.h>

namespace Pelzor {

// Over a box of centre c and half sizes e, n·p + d ranges over MP ± NP with MP = n·c + d and
// NP = Σ e_k·|n_k|. The box is wholly outside a plane when NP < MP (the test fails at once), wholly
// inside when MP <= −NP (the plane is dropped for the subtree), and straddles it otherwise (the
// plane stays active in the mask handed down).
inline BOOL PlanesCollider::PlanesAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents,
                                              udword &out_clip_mask, udword in_clip_mask)
{
    mNbVolumeBVTests++;
    const QirMaths::Plane *p = mPlanes;
    udword outClipMask = 0;
    for (udword mask = 1; mask <= in_clip_mask && mask; mask += mask, p++) {
        if (!(in_clip_mask & mask)) {
            continue;
        }
        const float NP = extents.x * fabsf(p->n.x) + extents.y * fabsf(p->n.y) + extents.z * fabsf(p->n.z);
        const float MP = center.x * p->n.x + center.y * p->n.y + center.z * p->n.z + p->d;
        if (NP < MP) {
            return 0;
        }
        if (-NP < MP) {
            outClipMask |= mask;
        }
    }
    out_clip_mask = outClipMask;
    return 1;
}

} // namespace Pelzor

#endif
