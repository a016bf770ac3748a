// The distances behind the capsule collider's node test: the squared distance from a line, a
// segment or a point to an axis-aligned box.
#ifndef PELZOR_PZR_LSSAABBOVERLAP_H
#define PELZOR_PZR_LSSAABBOVERLAP_H

#include "PELZOR/Qir/QirRay.h"
#include "PELZOR/Qir/QirSegment.h"

namespace Pelzor {
namespace LineBoxDistance {

// All routines below see the line relative to the box centre (P), mirrored so that no direction
// component (D) is negative, and the box's half sizes (E). The box is symmetric about its centre,
// so mirroring changes neither the distance nor the line parameter.

// The part of the distance that lies along axis k alone: how far P[k] is outside [−E[k], E[k]].
inline void Slab(float p, float e, float &sqrDistance)
{
    if (p < -e) {
        const float delta = p + e;
        sqrDistance += delta * delta;
    } else if (p > e) {
        const float delta = p - e;
        sqrDistance += delta * delta;
    }
}

// The line crosses the plane x_i0 = +E[i0] at a point whose other coordinates are at most +E (the
// direction points up every axis). When both are also at least −E the line meets that face;
// otherwise the nearest box point Q lies on the face's edge along i1 (at x_i2 = −E), on its edge
// along i2 (at x_i1 = −E), or at their common corner. An edge along i1 is the line
// Q(u) = (+E0, u − E1, −E2); minimising |P + tD − Q(u)|² over t first leaves
// L·(u·L − T)² / L terms with L = D0² + D2² and T = L·(P1 + E1) − D1·(D0·(P0 − E0) + D2·(P2 + E2)),
// so u = T / L, clamped to the edge length 2·E1. With W = P − Q the line's squared distance to Q
// is |W|² − (D·W)² / |D|², at parameter t = −(D·W) / |D|².
inline void Face(int i0, int i1, int i2, const QirMaths::Point &P, const QirMaths::Point &D,
                 const QirMaths::Point &E, const QirMaths::Point &PmE, float *pfLParam, float &sqrDistance)
{
    const float ppE1 = P[i1] + E[i1];
    const float ppE2 = P[i2] + E[i2];
    const bool a = D[i0] * ppE1 >= D[i1] * PmE[i0];
    const bool b = D[i0] * ppE2 >= D[i2] * PmE[i0];
    if (a && b) {
        if (pfLParam) *pfLParam = -PmE[i0] * (1.0f / D[i0]);
        return;
    }

    const float l1 = D[i0] * D[i0] + D[i2] * D[i2];
    const float t1 = l1 * ppE1 - D[i1] * (D[i0] * PmE[i0] + D[i2] * ppE2);
    const float l2 = D[i0] * D[i0] + D[i1] * D[i1];
    const float t2 = l2 * ppE2 - D[i2] * (D[i0] * PmE[i0] + D[i1] * ppE1);

    // Which part of the face's boundary holds Q: the edge along i1, the edge along i2, or their
    // common corner (+E0, −E1, −E2).
    enum { kEdge1, kEdge2, kCorner } where;
    if (a) where = kEdge1;
    else if (b) where = kEdge2;
    else if (t1 >= 0.0f) where = kEdge1;
    else if (t2 >= 0.0f) where = kEdge2;
    else where = kCorner;

    // W = P − Q per axis, in the order (i0, i1, i2).
    float w1 = ppE1, w2 = ppE2;
    if (where == kEdge1) w1 = t1 <= 2.0f * l1 * E[i1] ? ppE1 - t1 / l1 : PmE[i1];
    else if (where == kEdge2) w2 = t2 <= 2.0f * l2 * E[i2] ? ppE2 - t2 / l2 : PmE[i2];
    const float w0 = PmE[i0];
    const float delta = D[i0] * w0 + D[i1] * w1 + D[i2] * w2;
    const float lenSqr = D[i0] * D[i0] + D[i1] * D[i1] + D[i2] * D[i2];
    const float param = -delta / lenSqr;
    sqrDistance += (w0 * w0 + w1 * w1 + w2 * w2) + delta * param;
    if (pfLParam) *pfLParam = param;
}

// All three direction components positive: the face plane x_k = +E[k] that the line crosses
// first is the one with the largest (P[k] − E[k]) / D[k]; ties go to x, then y.
inline void CaseNoZeros(const QirMaths::Point &P, const QirMaths::Point &D, const QirMaths::Point &E,
                        float *pfLParam, float &sqrDistance)
{
    const QirMaths::Point PmE = P - E;
    if (D.y * PmE.x >= D.x * PmE.y) {
        if (D.z * PmE.x >= D.x * PmE.z) Face(0, 1, 2, P, D, E, PmE, pfLParam, sqrDistance);
        else Face(2, 0, 1, P, D, E, PmE, pfLParam, sqrDistance);
    } else {
        if (D.z * PmE.y >= D.y * PmE.z) Face(1, 2, 0, P, D, E, PmE, pfLParam, sqrDistance);
        else Face(2, 0, 1, P, D, E, PmE, pfLParam, sqrDistance);
    }
}

// D[i2] = 0: the line stays in the plane x_i2 = P[i2]. In that plane it either crosses the
// rectangle |x_i0| <= E[i0], |x_i1| <= E[i1] or passes outside one of its corners (+E0, −E1) or
// (−E0, +E1), at the 2D distance |delta| / |D|; the slab along i2 adds the rest.
inline void Case0(int i0, int i1, int i2, const QirMaths::Point &P, const QirMaths::Point &D,
                  const QirMaths::Point &E, float *pfLParam, float &sqrDistance)
{
    const float pmE0 = P[i0] - E[i0];
    const float pmE1 = P[i1] - E[i1];
    const float prod0 = D[i1] * pmE0;
    const float prod1 = D[i0] * pmE1;
    if (prod0 >= prod1) {
        const float ppE1 = P[i1] + E[i1];
        const float delta = prod0 - D[i0] * ppE1;
        if (delta >= 0.0f) {
            const float invLSqr = 1.0f / (D[i0] * D[i0] + D[i1] * D[i1]);
            sqrDistance += delta * delta * invLSqr;
            if (pfLParam) *pfLParam = -(D[i0] * pmE0 + D[i1] * ppE1) * invLSqr;
        } else if (pfLParam) {
            *pfLParam = -pmE0 * (1.0f / D[i0]);
        }
    } else {
        const float ppE0 = P[i0] + E[i0];
        const float delta = prod1 - D[i1] * ppE0;
        if (delta >= 0.0f) {
            const float invLSqr = 1.0f / (D[i0] * D[i0] + D[i1] * D[i1]);
            sqrDistance += delta * delta * invLSqr;
            if (pfLParam) *pfLParam = -(D[i0] * ppE0 + D[i1] * pmE1) * invLSqr;
        } else if (pfLParam) {
            *pfLParam = -pmE1 * (1.0f / D[i1]);
        }
    }
    Slab(P[i2], E[i2], sqrDistance);
}

// Only D[i0] is positive: the line runs along axis i0 and leaves the box's slab at x_i0 = +E.
inline void Case00(int i0, int i1, int i2, const QirMaths::Point &P, const QirMaths::Point &D,
                   const QirMaths::Point &E, float *pfLParam, float &sqrDistance)
{
    if (pfLParam) *pfLParam = (E[i0] - P[i0]) / D[i0];
    Slab(P[i1], E[i1], sqrDistance);
    Slab(P[i2], E[i2], sqrDistance);
}

// A zero direction: the distance of the origin.
inline void Case000(const QirMaths::Point &P, const QirMaths::Point &E, float &sqrDistance)
{
    Slab(P.x, E.x, sqrDistance);
    Slab(P.y, E.y, sqrDistance);
    Slab(P.z, E.z, sqrDistance);
}

} // namespace LineBoxDistance

// Squared distance from the line mOrig + t·mDir to the box (centre, half sizes). *pfLParam
// receives the parameter of the line point nearest to the box, or, when the line meets the box,
// the largest parameter whose point lies in it.
inline float SqrDistance(const QirMaths::Ray &rkLine, const QirMaths::Point &center, const QirMaths::Point &extents,
                         float *pfLParam)
{
    using namespace LineBoxDistance;
    QirMaths::Point P = rkLine.mOrig - center;
    QirMaths::Point D = rkLine.mDir;
    for (udword k = 0; k < 3; k++) {
        if (D[k] < 0.0f) {
            P[k] = -P[k];
            D[k] = -D[k];
        }
    }
    float sqrDistance = 0.0f;
    const bool x = D.x > 0.0f, y = D.y > 0.0f, z = D.z > 0.0f;
    if (x && y && z) CaseNoZeros(P, D, extents, pfLParam, sqrDistance);
    else if (x && y) Case0(0, 1, 2, P, D, extents, pfLParam, sqrDistance);
    else if (x && z) Case0(0, 2, 1, P, D, extents, pfLParam, sqrDistance);
    else if (x) Case00(0, 1, 2, P, D, extents, pfLParam, sqrDistance);
    else if (y && z) Case0(1, 2, 0, P, D, extents, pfLParam, sqrDistance);
    else if (y) Case00(1, 0, 2, P, D, extents, pfLParam, sqrDistance);
    else if (z) Case00(2, 0, 1, P, D, extents, pfLParam, sqrDistance);
    else {
        Case000(P, extents, sqrDistance);
        if (pfLParam) *pfLParam = 0.0f;
    }
    // The cases add and subtract terms of the expanded square, so a line grazing the box can come
    // out a rounding step below zero; a squared distance is never negative.
    return sqrDistance > 0.0f ? sqrDistance : 0.0f;
}

// Squared distance from a point to the box, 0 inside or on it.
inline float PZR_PointAABBSqrDist(const QirMaths::Point &point, const QirMaths::Point &center,
                                  const QirMaths::Point &extents)
{
    const QirMaths::Point closest = point - center;
    float sqrDistance = 0.0f;
    LineBoxDistance::Case000(closest, extents, sqrDistance);
    return sqrDistance;
}

// The distance to a convex set is convex along a line, so over the segment's parameters [0, 1]
// its minimum is the line's when that parameter lies inside, else the nearer end's. The line's
// parameter of a crossing line is its exit parameter: exit < 0 means the box lies wholly before
// the start, exit > 1 that the end lies in the box or before it.
inline float PZR_SegmentOBBSqrDist(const QirMaths::Segment &segment, const QirMaths::Point &c0,
                                   const QirMaths::Point &e0)
{
    float fLP;
    const float s = SqrDistance(QirMaths::Ray(segment.mP0, segment.mP1 - segment.mP0), c0, e0, &fLP);
    if (fLP >= 0.0f) {
        if (fLP <= 1.0f) return s;
        return PZR_PointAABBSqrDist(segment.mP1, c0, e0);
    }
    return PZR_PointAABBSqrDist(segment.mP0, c0, e0);
}

} // namespace Pelzor

#endif
