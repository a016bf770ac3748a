// The plane-set collider's triangle test: a triangle is out when some active plane has all three
// vertices strictly on its positive side.
#ifndef PELZOR_PZR_PLANESTRIOVERLAP_H
#define PELZOR_PZR_PLANESTRIOVERLAP_H

#include "PELZOR/PZR_PlanesCollider.h"

namespace Pelzor {

inline BOOL PlanesCollider::PlanesTriOverlap(udword in_clip_mask) const
{
    const QirMaths::Plane *p = mPlanes;
    for (udword mask = 1; mask <= in_clip_mask && mask; mask += mask, p++) {
        if (!(in_clip_mask & mask)) {
            continue;
        }
        const float d0 = p->Distance(*mVP.Vertex[0]);
        const float d1 = p->Distance(*mVP.Vertex[1]);
        const float d2 = p->Distance(*mVP.Vertex[2]);
        if (d0 > 0.0f && d1 > 0.0f && d2 > 0.0f) {
            return 0;
        }
    }
    return 1;
}

} // namespace Pelzor

#endif
