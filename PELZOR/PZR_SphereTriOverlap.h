// The sphere collider's triangle test: the squared distance from the centre to the triangle
// against the squared radius.
#ifndef PELZOR_PZR_SPHERETRIOVERLAP_H
#define PELZOR_PZR_SPHERETRIOVERLAP_H

#include "PELZOR/PZR_SphereCollider.h"
#include "PELZOR/Qir/QirSegment.h"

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

// The triangle is T(s, t) = v0 + s·E0 + t·E1 with s, t >= 0, s + t <= 1. With D = v0 − C the
// squared distance is Q(s, t) = a00·s² + 2·a01·s·t + a11·t² + 2·b0·s + 2·b1·t + c, a00 = E0·E0,
// a01 = E0·E1, a11 = E1·E1, b0 = D·E0, b1 = D·E1, c = D·D. Its free minimum, scaled by
// det = a00·a11 − a01², is (u, v) = (a01·b1 − a11·b0, a01·b0 − a00·b1). When it falls outside the
// triangle the minimum lies on the edge or vertex of the region it falls in (regions 1 to 6 around
// the triangle, 0 inside), found by minimising Q along that edge.
//
// A zero-area triangle (det = 0) has no interior: its closest point lies on one of its edges, so
// the distance is the edge distance and a sphere that crosses its remaining edge touches it.
inline BOOL SphereCollider::SphereTriOverlap(const QirMaths::Point &vert0, const QirMaths::Point &vert1,
                                            const QirMaths::Point &vert2)
{
    mNbVolumePrimTests++;

    // A vertex inside settles it before any edge algebra.
    if (vert2.SquareDistance(mCenter) <= mRadius2) return 1;
    if (vert1.SquareDistance(mCenter) <= mRadius2) return 1;
    if (vert0.SquareDistance(mCenter) <= mRadius2) return 1;

    const QirMaths::Point kDiff = vert0 - mCenter;
    const float fC = kDiff.SquareMagnitude();
    const QirMaths::Point TriEdge0 = vert1 - vert0;
    const QirMaths::Point TriEdge1 = vert2 - vert0;
    const float fA00 = TriEdge0.SquareMagnitude();
    const float fA01 = TriEdge0 | TriEdge1;
    const float fA11 = TriEdge1.SquareMagnitude();
    const float fB0 = kDiff | TriEdge0;
    const float fB1 = kDiff | TriEdge1;
    const float fDet = fabsf(fA00 * fA11 - fA01 * fA01);
    const float u = fA01 * fB1 - fA11 * fB0;
    const float v = fA01 * fB0 - fA00 * fB1;

    const float Es = (2.0f * fB0 + fA00) + fC;
    const float Et = (2.0f * fB1 + fA11) + fC;
    const auto Q = [&](float s, float t) {
        return ((2.0f * fB1 + (fA01 * s + fA11 * t)) * t + (2.0f * fB0 + (fA00 * s + fA01 * t)) * s) + fC;
    };
    const auto edgeS0 = [&]() { // s = 0
        if (fB1 >= 0.0f) return fC;
        if (-fB1 >= fA11) return Et;
        const float t = -fB1 / fA11;
        return fB1 * t + fC;
    };
    const auto edgeT0 = [&]() { // t = 0
        if (fB0 >= 0.0f) return fC;
        if (-fB0 >= fA00) return Es;
        const float s = -fB0 / fA00;
        return fB0 * s + fC;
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
            SqrDist = QIR_MAX_FLOAT; // region 0 of a triangle without interior: see below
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
            SqrDist = edgeS0(); // -fB1 < fA11 here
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
            SqrDist = edgeT0(); // -fB0 < fA00 here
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
    // Every candidate above is the distance to some point of the triangle, so it never falls
    // short of the true distance; for a flat or nearly flat triangle the region logic can land
    // on the wrong edge or on no point at all, and the nearest edge gives the true value.
    if (fDet <= 1e-6f * fA00 * fA11) {
        const float edges = SquareDistanceToEdges(mCenter, vert0, vert1, vert2);
        if (edges < fabsf(SqrDist)) SqrDist = edges;
    }
    return mRadius2 > fabsf(SqrDist);
}

} // namespace Pelzor

#endif
