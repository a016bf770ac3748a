// Shared pieces of the triangle-against-box tests of the queries: the plane-against-box test of a
// triangle's supporting plane, and the transform that brings a vertex into a box's frame.
#ifndef PELZOR_PZR_TRIBOXOVERLAP_H
#define PELZOR_PZR_TRIBOXOVERLAP_H

#include "PELZOR/Qir/QirMatrix3x3.h"

namespace Pelzor {

// Does the plane normal·p + d = 0 meet the box of half sizes maxbox centred at the origin?
// The box corner farthest along −normal (vmin) and the one farthest along +normal (vmax) bound
// n·p + d over the box: with both on the positive side, or both on the negative side, the plane
// misses. Per axis the sign of the normal picks the corner (zero counting as not positive); the
// dot products are summed x, y, z with d added last.
inline BOOL planeBoxOverlap(const QirMaths::Point &normal, float d, const QirMaths::Point &maxbox)
{
    QirMaths::Point vmin, vmax;
    for (udword q = 0; q < 3; q++) {
        if (normal[q] > 0.0f) {
            vmin[q] = -maxbox[q];
            vmax[q] = maxbox[q];
        } else {
            vmin[q] = maxbox[q];
            vmax[q] = -maxbox[q];
        }
    }
    if ((normal | vmin) + d > 0.0f) {
        return 0;
    }
    if ((normal | vmax) + d >= 0.0f) {
        return 1;
    }
    return 0;
}

// dest = source × rot + trans with the point as a row vector, the translation taken first:
// dest.j = ((trans.j + source.x·rot[0][j]) + source.y·rot[1][j]) + source.z·rot[2][j].
inline void TransformPoint(QirMaths::Point &dest, const QirMaths::Point &source, const QirMaths::Matrix3x3 &rot,
                           const QirMaths::Point &trans)
{
    dest.x = trans.x + source.x * rot.m[0][0] + source.y * rot.m[1][0] + source.z * rot.m[2][0];
    dest.y = trans.y + source.x * rot.m[0][1] + source.y * rot.m[1][1] + source.z * rot.m[2][1];
    dest.z = trans.z + source.x * rot.m[0][2] + source.y * rot.m[1][2] + source.z * rot.m[2][2];
}

} // namespace Pelzor

#endif
