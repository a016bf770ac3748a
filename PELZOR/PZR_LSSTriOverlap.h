// The distances behind the capsule collider's triangle test: point to triangle, segment to
// segment and segment to triangle, all as squared distances in single precision. The sphere collider's triangle test uses the point-to-triangle distance too.
#ifndef PELZOR_PZR_LSSTRIOVERLAP_H
#define PELZOR_PZR_LSSTRIOVERLAP_H

#include "PELZOR/Qir/QirRay.h"
#include "PELZOR/Qir/QirSegment.h"
#include "PELZOR/Qir/QirUtils.h"

#include <math.h>

namespace Pelzor {

// Squared distance from p to the closest of the triangle's three edges.
inline float SquareDistanceToEdges(const QirMaths::Point &p, const QirMaths::Point &v0, const QirMaths::Point &v1,
                                   const QirMaths::Point &v2)
{
    const float d01 = QirMaths::Segment(v0, v1).SquareDistance(p);
    const float d12 = QirMaths::Segment(v1, v2).SquareDistance(p);
    const float d20 = QirMaths::Segment(v2, v0).SquareDistance(p);
    return d01 < d12 ? (d01 < d20 ? d01 : d20) : (d12 < d20 ? d12 : d20);
}

// The triangle is T(s, t) = p0 + s·E0 + t·E1 with s, t >= 0, s + t <= 1. With D = p0 − point
// the squared distance is Q(s, t) = a00·s² + 2·a01·s·t + a11·t² + 2·b0·s + 2·b1·t + c, a00 = E0·E0,
// a01 = E0·E1, a11 = E1·E1, b0 = D·E0, b1 = D·E1, c = D·D. Its free minimum, scaled by
// det = a00·a11 − a01², is (u, v) = (a01·b1 − a11·b0, a01·b0 − a00·b1). When it falls outside the
// triangle the minimum lies on the edge or vertex of the region it falls in (regions 1 to 6 around
// the triangle, 0 inside), found by minimising Q along that edge.
//
// A triangle of zero or nearly zero area (det tiny against a00·a11) has no usable interior: its
// closest point lies on one of its edges, so the distance is the nearest edge's.
inline float PZR_PointTriangleSqrDist(const QirMaths::Point &point, const QirMaths::Point &p0,
                                      const QirMaths::Point &p1, const QirMaths::Point &p2)
{
    const QirMaths::Point kDiff = p0 - point;
    const float fC = kDiff.SquareMagnitude();
    const QirMaths::Point TriEdge0 = p1 - p0;
    const QirMaths::Point TriEdge1 = p2 - p0;
    const float fA00 = TriEdge0.SquareMagnitude();
    const float fA01 = TriEdge0 | TriEdge1;
    const float fA11 = TriEdge1.SquareMagnitude();
    const float fB0 = kDiff | TriEdge0;
    const float fB1 = kDiff | TriEdge1;
    const float fDet = fabsf(fA00 * fA11 - fA01 * fA01);
    const float u = fA01 * fB1 - fA11 * fB0;
    const float v = fA01 * fB0 - fA00 * fB1;

    const float Es = (2.0f * fB0 + fA00) + fC; // vertex p1
    const float Et = (2.0f * fB1 + fA11) + fC; // vertex p2
    const auto Q = [&](float s, float t) {
        return ((2.0f * fB1 + (fA01 * s + fA11 * t)) * t + (2.0f * fB0 + (fA00 * s + fA01 * t)) * s) + fC;
    };
    const auto edgeS0 = [&]() { // s = 0
        if (fB1 >= 0.0f) return fC;
        if (-fB1 >= fA11) return Et;
        return (-fB1 / fA11) * fB1 + fC;
    };
    const auto edgeT0 = [&]() { // t = 0
        if (fB0 >= 0.0f) return fC;
        if (-fB0 >= fA00) return Es;
        return (-fB0 / fA00) * fB0 + fC;
    };
    const float denom = (fA00 - (fA01 + fA01)) + fA11;

    float SqrDist;
    if (fDet >= u + v) {
        if (u < 0.0f) {
            if (v < 0.0f && fB0 < 0.0f) SqrDist = edgeT0(); // region 4, toward t = 0
            else SqrDist = edgeS0();                        // regions 3 and 4
        } else if (v < 0.0f) {
            SqrDist = edgeT0(); // region 5
        } else if (fDet == 0.0f) {
            SqrDist = QIR_MAX_FLOAT; // region 0 without interior: the edges decide below
        } else {
            const float inv = 1.0f / fDet; // region 0
            SqrDist = Q(u * inv, v * inv);
        }
    } else if (u < 0.0f) { // region 2
        const float tmp0 = fA01 + fB0;
        const float tmp1 = fA11 + fB1;
        if (tmp1 > tmp0) {
            const float numer = tmp1 - tmp0;
            if (numer >= denom) {
                SqrDist = Es;
            } else {
                const float s = numer / denom;
                SqrDist = Q(s, 1.0f - s);
            }
        } else if (tmp1 <= 0.0f) {
            SqrDist = Et;
        } else {
            SqrDist = edgeS0();
        }
    } else if (v < 0.0f) { // region 6
        const float tmp0 = fA01 + fB1;
        const float tmp1 = fA00 + fB0;
        if (tmp1 > tmp0) {
            const float numer = tmp1 - tmp0;
            if (numer >= denom) {
                SqrDist = Et;
            } else {
                const float t = numer / denom;
                SqrDist = Q(1.0f - t, t);
            }
        } else if (tmp1 <= 0.0f) {
            SqrDist = Es;
        } else {
            SqrDist = edgeT0();
        }
    } else { // region 1
        const float numer = ((fA11 + fB1) - fA01) - fB0;
        if (numer <= 0.0f) {
            SqrDist = Et;
        } else if (numer >= denom) {
            SqrDist = Es;
        } else {
            const float s = numer / denom;
            SqrDist = Q(s, 1.0f - s);
        }
    }
    SqrDist = fabsf(SqrDist);
    // Every candidate above is the distance to some point of the triangle, so it never falls
    // short of the true distance; for a flat or nearly flat triangle the region logic can land
    // on the wrong edge or on no point at all, and the nearest edge gives the true value.
    if (fDet <= 1e-6f * fA00 * fA11) {
        const float edges = SquareDistanceToEdges(point, p0, p1, p2);
        if (edges < SqrDist) SqrDist = edges;
    }
    return SqrDist;
}

// Closest points of P(s) = P0 + s·d0 and Q(t) = Q0 + t·d1 over s, t in [0, 1], with r = P0 − Q0,
// a = d0·d0, b = d0·d1, c = d1·d1, e = d1·r, f = d0·r. For a fixed s the best t is
// (b·s + e) / c clamped to [0, 1], and for a fixed t the best s is (b·t − f) / a clamped. The free
// minimum has s = (b·e − c·f) / (a·c − b²); clamping it, taking the best t for it and, when that
// t had to be clamped, the best s for that t gives the constrained minimum (the function is a
// convex quadratic). Parallel segments (a·c − b² = 0) have a whole line of minima; starting from
// s = 0 lands on one of them. A zero-length segment is a point: its distance to the other
// segment. The result is measured between the two points found, so it is never negative and
// never below the true distance but by rounding.
inline float PZR_SegmentSegmentSqrDist(const QirMaths::Segment &rkSeg0, const QirMaths::Segment &rkSeg1)
{
    const QirMaths::Point d0 = rkSeg0.ComputeDirection();
    const QirMaths::Point d1 = rkSeg1.ComputeDirection();
    const QirMaths::Point r = rkSeg0.mP0 - rkSeg1.mP0;
    const float a = d0 | d0;
    const float c = d1 | d1;
    if (!(a > 0.0f)) return rkSeg1.SquareDistance(rkSeg0.mP0);
    if (!(c > 0.0f)) return rkSeg0.SquareDistance(rkSeg1.mP0);

    const float b = d0 | d1;
    const float e = d1 | r;
    const float f = d0 | r;
    const float denom = a * c - b * b;
    const auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };

    float s = denom > 1e-12f * a * c ? clamp01((b * e - c * f) / denom) : 0.0f;
    float t = (b * s + e) / c;
    if (t < 0.0f) {
        t = 0.0f;
        s = clamp01(-f / a);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = clamp01((b - f) / a);
    }
    const QirMaths::Point gap = (rkSeg0.mP0 + d0 * s) - (rkSeg1.mP0 + d1 * t);
    return gap.SquareMagnitude();
}

// The segment against a triangle edge held as a ray from mOrig to mOrig + mDir.
inline float PZR_SegmentRaySqrDist(const QirMaths::Segment &rkSeg0, const QirMaths::Ray &rkSeg1)
{
    return PZR_SegmentSegmentSqrDist(rkSeg0, QirMaths::Segment(rkSeg1.mOrig, rkSeg1.mOrig + rkSeg1.mDir));
}

// Does the segment pass through the triangle? With n = E0 × E1 the end points' signed heights
// over the triangle's plane are h0 and h1; they straddle it when of opposite signs (one may be 0),
// the crossing point is P0 + h0 / (h0 − h1)·(P1 − P0), and it lies in the triangle when it is on
// the inner side of all three edges (n·(edge × (x − vertex)) >= 0). A segment in the plane of the
// triangle (h0 = h1 = 0) is left to the boundary distances, which meet it there.
inline bool SegmentPiercesTriangle(const QirMaths::Segment &segment, const QirMaths::Point &p0,
                                   const QirMaths::Point &p1, const QirMaths::Point &p2)
{
    const QirMaths::Point n = (p1 - p0) ^ (p2 - p0);
    const float h0 = n | (segment.mP0 - p0);
    const float h1 = n | (segment.mP1 - p0);
    if (!((h0 <= 0.0f && h1 >= 0.0f) || (h0 >= 0.0f && h1 <= 0.0f)) || h0 == h1) {
        return false;
    }
    const QirMaths::Point x = segment.mP0 + (segment.mP1 - segment.mP0) * (h0 / (h0 - h1));
    return (n | ((p1 - p0) ^ (x - p0))) >= 0.0f && (n | ((p2 - p1) ^ (x - p1))) >= 0.0f &&
           (n | ((p0 - p2) ^ (x - p2))) >= 0.0f;
}

// Two convex sets that do not meet are nearest at a pair of points of which one lies on the
// boundary of its set: for a segment and a triangle, an end of the segment against the triangle
// or the segment against one of the triangle's edges. So a segment that does not pierce the
// triangle is as near as the least of those five distances, each measured between actual points;
// a piercing segment is at distance 0. This holds for every configuration: segments parallel to
// the triangle or in its plane, zero-length segments and triangles of zero area alike.
inline float PZR_SegmentTriangleSqrDist(const QirMaths::Segment &segment, const QirMaths::Point &p0,
                                        const QirMaths::Point &p1, const QirMaths::Point &p2)
{
    if (SegmentPiercesTriangle(segment, p0, p1, p2)) {
        return 0.0f;
    }
    const QirMaths::Point TriEdge0 = p1 - p0;
    const QirMaths::Point TriEdge1 = p2 - p0;
    const QirMaths::Point kPt = segment.mP0 + segment.ComputeDirection();
    const float candidates[5] = {
        PZR_SegmentRaySqrDist(segment, QirMaths::Ray(p0, TriEdge0)),
        PZR_SegmentRaySqrDist(segment, QirMaths::Ray(p0, TriEdge1)),
        PZR_SegmentRaySqrDist(segment, QirMaths::Ray(p1, TriEdge1 - TriEdge0)),
        PZR_PointTriangleSqrDist(segment.mP0, p0, p1, p2),
        PZR_PointTriangleSqrDist(kPt, p0, p1, p2),
    };
    float fSqrDist = candidates[0];
    for (udword i = 1; i < 5; i++) {
        if (candidates[i] < fSqrDist) fSqrDist = candidates[i];
    }
    return fabsf(fSqrDist);
}

} // namespace Pelzor

#endif
