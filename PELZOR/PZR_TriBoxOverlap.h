// The triangle-against-box test of the queries and its shared pieces: the plane-against-box test
// of a triangle's supporting plane, and the transform that brings a vertex into a box's frame.
#ifndef PELZOR_PZR_TRIBOXOVERLAP_H
#define PELZOR_PZR_TRIBOXOVERLAP_H

#include "PELZOR/Qir/QirMatrix3x3.h"

#include <math.h>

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

// One edge-cross axis: the triangle's interval is spanned by two projections (the edge's own two
// vertices project alike, so one of them and the third vertex suffice); the box's radius on the
// same axis is rad. Strict comparisons: touching is not separated.
inline bool EdgeAxisSeparates(float pa, float pb, float rad)
{
    float min = pa, max = pb;
    if (pa > pb) {
        min = pb;
        max = pa;
    }
    if (min > rad) return true;
    return -rad > max;
}

// Separating-axis test of the triangle r0 r1 r2 (relative to the box centre) against the box of
// half sizes h: a triangle and a box are apart exactly when one of thirteen axes separates them,
// the three box axes (the triangle's bounds against ±h), the triangle's normal (its plane against
// the box) and the nine products of a box axis with a triangle edge. Cheapest first; e2 is the
// third edge v0 − v2 as the caller forms it from its vertices. With edgeAxes false the nine cross
// axes are left out, which can only accept more.
inline BOOL TriangleBoxOverlap(const QirMaths::Point &r0, const QirMaths::Point &r1, const QirMaths::Point &r2,
                               const QirMaths::Point &e2, const QirMaths::Point &h, bool edgeAxes)
{
    for (udword k = 0; k < 3; k++) {
        if (FCMin3(r0[k], r1[k], r2[k]) > h[k]) return 0;
        if (-h[k] > FCMax3(r0[k], r1[k], r2[k])) return 0;
    }

    const QirMaths::Point e0 = r1 - r0;
    const QirMaths::Point e1 = r2 - r1;
    const QirMaths::Point normal = e0 ^ e1;
    const float d = -(normal | r0);
    if (!planeBoxOverlap(normal, d, h)) return 0;

    if (!edgeAxes) return 1;

    // Axis x × f: p(v) = f.z·v.y − f.y·v.z, radius |f.z|·h.y + |f.y|·h.z; y × f and z × f alike.
    float fex = fabsf(e0.x), fey = fabsf(e0.y), fez = fabsf(e0.z);
    if (EdgeAxisSeparates(e0.z * r0.y - e0.y * r0.z, e0.z * r2.y - e0.y * r2.z, fez * h.y + fey * h.z)) return 0;
    if (EdgeAxisSeparates(e0.x * r0.z - e0.z * r0.x, e0.x * r2.z - e0.z * r2.x, fez * h.x + fex * h.z)) return 0;
    if (EdgeAxisSeparates(e0.y * r1.x - e0.x * r1.y, e0.y * r2.x - e0.x * r2.y, fey * h.x + fex * h.y)) return 0;

    fex = fabsf(e1.x); fey = fabsf(e1.y); fez = fabsf(e1.z);
    if (EdgeAxisSeparates(e1.z * r0.y - e1.y * r0.z, e1.z * r2.y - e1.y * r2.z, fez * h.y + fey * h.z)) return 0;
    if (EdgeAxisSeparates(e1.x * r0.z - e1.z * r0.x, e1.x * r2.z - e1.z * r2.x, fez * h.x + fex * h.z)) return 0;
    if (EdgeAxisSeparates(e1.y * r0.x - e1.x * r0.y, e1.y * r1.x - e1.x * r1.y, fey * h.x + fex * h.y)) return 0;

    fex = fabsf(e2.x); fey = fabsf(e2.y); fez = fabsf(e2.z);
    if (EdgeAxisSeparates(e2.z * r0.y - e2.y * r0.z, e2.z * r1.y - e2.y * r1.z, fez * h.y + fey * h.z)) return 0;
    if (EdgeAxisSeparates(e2.x * r0.z - e2.z * r0.x, e2.x * r1.z - e2.z * r1.x, fez * h.x + fex * h.z)) return 0;
    if (EdgeAxisSeparates(e2.y * r1.x - e2.x * r1.y, e2.y * r2.x - e2.x * r2.y, fey * h.x + fex * h.y)) return 0;
    return 1;
}

} // namespace Pelzor

#endif
