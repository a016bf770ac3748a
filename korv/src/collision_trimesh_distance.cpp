// Exact squared distances in three dimensions, with the parameters of the closest points: point
// to triangle, segment to segment and segment to triangle. A triangle is origin + s·edge0 + t·edge1
// with s, t >= 0, s + t <= 1; a segment is origin + r·direction with 0 <= r <= 1.
//
// Near-degenerate configurations (nearly parallel segments, a segment nearly parallel to the
// triangle's plane, a triangle of nearly zero area) are recognised by a determinant small against
// the product of the squared lengths involved, the relative tolerance of the collision tree's own
// distance routines, so that the answer does not depend on the scale of the shapes.

#include <float.h>
#include <korv/korvmath.h>
#include "collision_trimesh_distance.h"

namespace {

// Relative parallel limit: a determinant below gs_fTolerance × (product of squared lengths), that
// is a squared sine below 1e-6, takes the parallel or edge path.
const dReal gs_fTolerance = REAL(1e-6);

void Vector3Subtract(const dVector3 left, const dVector3 right, dVector3 result)
{
    for (int i = 0; i < 3; i++) result[i] = left[i] - right[i];
    result[3] = 0;
}

void Vector3Add(const dVector3 left, const dVector3 right, dVector3 result)
{
    for (int i = 0; i < 3; i++) result[i] = left[i] + right[i];
    result[3] = 0;
}

// t minimising the quadratic along an edge: with Q(t) = a·t² + 2·b·t + ... the free minimum is
// −b/a, clamped to [0, 1].
dReal ClampedEdgeParameter(dReal b, dReal a)
{
    if (b >= 0) return 0;
    if (-b >= a) return 1;
    return -b / a;
}

// |origin + t·direction − p|² is least at t = (p − origin)·direction / |direction|², clamped to
// [0, 1]; a zero-length segment is its origin.
dReal SqrDistancePointSegment(const dVector3 p, const dVector3 origin, const dVector3 direction, dReal &t)
{
    dVector3 w;
    Vector3Subtract(p, origin, w);
    const dReal a = dCalcVectorDot3(direction, direction);
    const dReal b = dCalcVectorDot3(w, direction);
    t = (a > 0) ? (b <= 0 ? REAL(0.0) : (b >= a ? REAL(1.0) : b / a)) : REAL(0.0);
    dVector3 gap;
    for (int i = 0; i < 3; i++) gap[i] = origin[i] + t * direction[i] - p[i];
    return dCalcVectorDot3(gap, gap);
}

} // namespace

// With D = triOrigin − p, the squared distance to triangle point (s, t) is
// Q(s, t) = A00·s² + 2·A01·s·t + A11·t² + 2·B0·s + 2·B1·t + C. Its free minimum, scaled by
// Det = |A00·A11 − A01²|, is (s, t) = (A01·B1 − A11·B0, A01·B0 − A00·B1); outside the triangle the
// minimum lies on the edge or corner of the region the free minimum falls in (three regions beyond
// the edges, three beyond the corners), found by minimising Q along that edge.
dReal SqrDistancePointTri(const dVector3 p, const dVector3 triOrigin, const dVector3 triEdge0,
                          const dVector3 triEdge1, dReal *pfSParam, dReal *pfTParam)
{
    dVector3 kDiff;
    Vector3Subtract(triOrigin, p, kDiff);
    const dReal fA00 = dCalcVectorDot3(triEdge0, triEdge0);
    const dReal fA01 = dCalcVectorDot3(triEdge0, triEdge1);
    const dReal fA11 = dCalcVectorDot3(triEdge1, triEdge1);
    const dReal fB0 = dCalcVectorDot3(kDiff, triEdge0);
    const dReal fB1 = dCalcVectorDot3(kDiff, triEdge1);
    const dReal fC = dCalcVectorDot3(kDiff, kDiff);
    const dReal fDet = dFabs(fA00 * fA11 - fA01 * fA01);

    dReal fS, fT;
    if (!(fDet > gs_fTolerance * fA00 * fA11)) {
        // No usable interior: the nearest point lies on one of the three edges.
        dVector3 e12, p1;
        Vector3Subtract(triEdge1, triEdge0, e12);
        Vector3Add(triOrigin, triEdge0, p1);
        dReal q;
        dReal best = SqrDistancePointSegment(p, triOrigin, triEdge0, q);
        fS = q;
        fT = 0;
        const dReal d1 = SqrDistancePointSegment(p, triOrigin, triEdge1, q);
        if (d1 < best) { best = d1; fS = 0; fT = q; }
        const dReal d2 = SqrDistancePointSegment(p, p1, e12, q);
        if (d2 < best) { best = d2; fS = 1 - q; fT = q; }
        if (pfSParam) *pfSParam = fS;
        if (pfTParam) *pfTParam = fT;
        return best;
    }

    fS = fA01 * fB1 - fA11 * fB0;
    fT = fA01 * fB0 - fA00 * fB1;
    if (fS + fT <= fDet) {
        if (fS < 0) {
            if (fT < 0) {
                if (fB0 < 0) {
                    fT = 0;
                    fS = ClampedEdgeParameter(fB0, fA00);
                } else {
                    fS = 0;
                    fT = ClampedEdgeParameter(fB1, fA11);
                }
            } else {
                fS = 0;
                fT = ClampedEdgeParameter(fB1, fA11);
            }
        } else if (fT < 0) {
            fT = 0;
            fS = ClampedEdgeParameter(fB0, fA00);
        } else {
            const dReal fInvDet = 1 / fDet;
            fS *= fInvDet;
            fT *= fInvDet;
        }
    } else {
        // Beyond the edge s + t = 1: Q along it with s = 1 − t is minimised at
        // t = (A00 + B0 − A01 − B1)/(A00 − 2·A01 + A11).
        const dReal fDenom = fA00 - 2 * fA01 + fA11;
        if (fS < 0) {
            const dReal fTmp0 = fA01 + fB0;
            const dReal fTmp1 = fA11 + fB1;
            if (fTmp1 > fTmp0) {
                const dReal fNumer = fTmp1 - fTmp0;
                if (fNumer >= fDenom) { fS = 1; fT = 0; }
                else { fS = fNumer / fDenom; fT = 1 - fS; }
            } else {
                fS = 0;
                if (fTmp1 <= 0) fT = 1;
                else fT = ClampedEdgeParameter(fB1, fA11);
            }
        } else if (fT < 0) {
            const dReal fTmp0 = fA01 + fB1;
            const dReal fTmp1 = fA00 + fB0;
            if (fTmp1 > fTmp0) {
                const dReal fNumer = fTmp1 - fTmp0;
                if (fNumer >= fDenom) { fT = 1; fS = 0; }
                else { fT = fNumer / fDenom; fS = 1 - fT; }
            } else {
                fT = 0;
                if (fTmp1 <= 0) fS = 1;
                else fS = ClampedEdgeParameter(fB0, fA00);
            }
        } else {
            const dReal fNumer = fA11 + fB1 - fA01 - fB0;
            if (fNumer <= 0) { fS = 0; fT = 1; }
            else if (fNumer >= fDenom) { fS = 1; fT = 0; }
            else { fS = fNumer / fDenom; fT = 1 - fS; }
        }
    }
    if (pfSParam) *pfSParam = fS;
    if (pfTParam) *pfTParam = fT;
    const dReal fSqrDist =
        fS * (fA00 * fS + fA01 * fT + 2 * fB0) + fT * (fA01 * fS + fA11 * fT + 2 * fB1) + fC;
    return dFabs(fSqrDist);
}

// Q(s, t) = A00·s² + 2·A01·s·t + A11·t² + 2·B0·s + 2·B1·t + C over the unit square, with
// D = origin1 − origin2, A00 = d1·d1, A01 = −d1·d2, A11 = d2·d2, B0 = D·d1, B1 = −D·d2, C = D·D.
// The free minimum, scaled by Det = |A00·A11 − A01²|, is (A01·B1 − A11·B0, A01·B0 − A00·B1);
// outside the square the minimum lies on the side (or corner) facing it, where Q is a parabola
// in one variable: along s = 1 it is least at t = −(A01 + B1)/A11, along s = 0 at −B1/A11, and
// the same with the roles of s and t swapped.
dReal SqrDistanceSegments(const dVector3 seg1Origin, const dVector3 seg1Direction, const dVector3 seg2Origin,
                          const dVector3 seg2Direction, dReal *pfSegP0, dReal *pfSegP1)
{
    dVector3 kDiff;
    Vector3Subtract(seg1Origin, seg2Origin, kDiff);
    const dReal fA00 = dCalcVectorDot3(seg1Direction, seg1Direction);
    const dReal fA01 = -dCalcVectorDot3(seg1Direction, seg2Direction);
    const dReal fA11 = dCalcVectorDot3(seg2Direction, seg2Direction);
    const dReal fB0 = dCalcVectorDot3(kDiff, seg1Direction);
    const dReal fB1 = -dCalcVectorDot3(kDiff, seg2Direction);
    const dReal fC = dCalcVectorDot3(kDiff, kDiff);
    const dReal fDet = dFabs(fA00 * fA11 - fA01 * fA01);
    dReal fS, fT;

    if (fA00 == 0 || fA11 == 0) {
        // A segment of zero length is a point: the other segment's nearest point to it.
        dReal q;
        dReal d;
        if (fA00 == 0) {
            d = SqrDistancePointSegment(seg1Origin, seg2Origin, seg2Direction, q);
            fS = 0;
            fT = q;
        } else {
            d = SqrDistancePointSegment(seg2Origin, seg1Origin, seg1Direction, q);
            fS = q;
            fT = 0;
        }
        if (pfSegP0) *pfSegP0 = fS;
        if (pfSegP1) *pfSegP1 = fT;
        return d;
    }

    const auto tFromS1 = [&]() { return ClampedEdgeParameter(fA01 + fB1, fA11); };
    const auto tFromS0 = [&]() { return ClampedEdgeParameter(fB1, fA11); };
    const auto sFromT1 = [&]() { return ClampedEdgeParameter(fA01 + fB0, fA00); };
    const auto sFromT0 = [&]() { return ClampedEdgeParameter(fB0, fA00); };

    if (fDet > gs_fTolerance * fA00 * fA11) {
        fS = fA01 * fB1 - fA11 * fB0;
        fT = fA01 * fB0 - fA00 * fB1;
        if (fS >= 0) {
            if (fS <= fDet) {
                if (fT >= 0) {
                    if (fT <= fDet) {
                        const dReal fInvDet = 1 / fDet;
                        fS *= fInvDet;
                        fT *= fInvDet;
                    } else {
                        fT = 1;
                        fS = sFromT1();
                    }
                } else {
                    fT = 0;
                    fS = sFromT0();
                }
            } else {
                if (fT >= 0) {
                    if (fT <= fDet) {
                        fS = 1;
                        fT = tFromS1();
                    } else if (-(fA01 + fB0) <= fA00) {
                        fT = 1;
                        fS = (fA01 + fB0 >= 0) ? REAL(0.0) : -(fA01 + fB0) / fA00;
                    } else {
                        fS = 1;
                        fT = tFromS1();
                    }
                } else if (-fB0 >= fA00) {
                    fS = 1;
                    fT = tFromS1();
                } else {
                    fT = 0;
                    fS = (fB0 >= 0) ? REAL(0.0) : -fB0 / fA00;
                }
            }
        } else {
            if (fT >= 0) {
                if (fT <= fDet) {
                    fS = 0;
                    fT = tFromS0();
                } else if (fA01 + fB0 < 0) {
                    fT = 1;
                    fS = sFromT1();
                } else {
                    fS = 0;
                    fT = tFromS0();
                }
            } else if (fB0 < 0) {
                fT = 0;
                fS = sFromT0();
            } else {
                fS = 0;
                fT = tFromS0();
            }
        }
    } else if (fA01 > 0) {
        // Parallel, directions opposed.
        if (fB0 >= 0) {
            fS = 0;
            fT = 0;
        } else if (-fB0 <= fA00) {
            fS = -fB0 / fA00;
            fT = 0;
        } else {
            fS = 1;
            const dReal fTmp = fA00 + fB0;
            fT = (-fTmp >= fA01) ? REAL(1.0) : -fTmp / fA01;
        }
    } else {
        // Parallel, directions alike.
        if (-fB0 >= fA00) {
            fS = 1;
            fT = 0;
        } else if (fB0 <= 0) {
            fS = -fB0 / fA00;
            fT = 0;
        } else {
            fS = 0;
            fT = (fB0 >= -fA01) ? REAL(1.0) : -fB0 / fA01;
        }
    }
    if (pfSegP0) *pfSegP0 = fS;
    if (pfSegP1) *pfSegP1 = fT;
    const dReal fSqrDist =
        fS * (fA00 * fS + fA01 * fT + 2 * fB0) + fT * (fA01 * fS + fA11 * fT + 2 * fB1) + fC;
    return dFabs(fSqrDist);
}

namespace {

// One boundary candidate of the segment-triangle distance: kept when it is the first or strictly
// nearer than the best so far.
struct SegTriBest {
    dReal dist = 0, r = 0, s = 0, t = 0;
    bool any = false;
    void offer(dReal d, dReal rr, dReal ss, dReal tt)
    {
        if (!any || d < dist) {
            dist = d; r = rr; s = ss; t = tt; any = true;
        }
    }
};

enum SegTriCandidate { kE0 = 1, kE1 = 2, kE12 = 4, kStart = 8, kEnd = 16 };

void OfferCandidates(SegTriBest &best, int which, const dVector3 segOrigin, const dVector3 segDirection,
                     const dVector3 triOrigin, const dVector3 triEdge0, const dVector3 triEdge1)
{
    dReal r, q, s, t;
    if (which & kE0) {
        const dReal d = SqrDistanceSegments(segOrigin, segDirection, triOrigin, triEdge0, &r, &q);
        best.offer(d, r, q, 0);
    }
    if (which & kE1) {
        const dReal d = SqrDistanceSegments(segOrigin, segDirection, triOrigin, triEdge1, &r, &q);
        best.offer(d, r, 0, q);
    }
    if (which & kE12) {
        dVector3 p1, e12;
        Vector3Add(triOrigin, triEdge0, p1);
        Vector3Subtract(triEdge1, triEdge0, e12);
        const dReal d = SqrDistanceSegments(segOrigin, segDirection, p1, e12, &r, &q);
        best.offer(d, r, 1 - q, q);
    }
    if (which & kStart) {
        const dReal d = SqrDistancePointTri(segOrigin, triOrigin, triEdge0, triEdge1, &s, &t);
        best.offer(d, 0, s, t);
    }
    if (which & kEnd) {
        dVector3 end;
        Vector3Add(segOrigin, segDirection, end);
        const dReal d = SqrDistancePointTri(end, triOrigin, triEdge0, triEdge1, &s, &t);
        best.offer(d, 1, s, t);
    }
}

} // namespace

// Not parallel: the free minimum of |segOrigin + r·d − triOrigin − s·e0 − t·e1|² solves the
// normal equations M·(r, s, t) = −(B0, B1, B2), M symmetric with the A entries below; it is
// solved by cofactors. Inside the triangle and the segment it is a crossing (distance 0);
// otherwise the nearest pair lies on the boundary facing the free minimum: an end of the segment
// or an edge of the triangle, as the region table picks.
dReal SqrDistanceSegTri(const dVector3 segOrigin, const dVector3 segEnd, const dVector3 triOrigin,
                        const dVector3 triEdge0, const dVector3 triEdge1, dReal *pfSegP, dReal *pfTriP0,
                        dReal *pfTriP1)
{
    dVector3 segDirection, kDiff, kN;
    Vector3Subtract(segEnd, segOrigin, segDirection);
    Vector3Subtract(triOrigin, segOrigin, kDiff);
    const dReal fA00 = dCalcVectorDot3(segDirection, segDirection);
    const dReal fA01 = -dCalcVectorDot3(segDirection, triEdge0);
    const dReal fA02 = -dCalcVectorDot3(segDirection, triEdge1);
    const dReal fA11 = dCalcVectorDot3(triEdge0, triEdge0);
    const dReal fA12 = dCalcVectorDot3(triEdge0, triEdge1);
    const dReal fA22 = dCalcVectorDot3(triEdge1, triEdge1);
    const dReal fB0 = -dCalcVectorDot3(kDiff, segDirection);
    const dReal fB1 = dCalcVectorDot3(kDiff, triEdge0);
    const dReal fB2 = dCalcVectorDot3(kDiff, triEdge1);
    dCalcVectorCross3(kN, triEdge0, triEdge1);
    const dReal fNSqrLen = dCalcVectorDot3(kN, kN);
    const dReal fDot = dCalcVectorDot3(segDirection, kN);

    SegTriBest best;
    const int kAll = kE0 | kE1 | kE12 | kStart | kEnd;
    if (fDot * fDot > gs_fTolerance * fA00 * fNSqrLen) {
        const dReal fCof00 = fA11 * fA22 - fA12 * fA12;
        const dReal fCof01 = fA02 * fA12 - fA01 * fA22;
        const dReal fCof02 = fA01 * fA12 - fA02 * fA11;
        const dReal fCof11 = fA00 * fA22 - fA02 * fA02;
        const dReal fCof12 = fA02 * fA01 - fA00 * fA12;
        const dReal fCof22 = fA00 * fA11 - fA01 * fA01;
        const dReal fInvDet = 1 / (fA00 * fCof00 + fA01 * fCof01 + fA02 * fCof02);
        const dReal fRhs0 = -fB0 * fInvDet;
        const dReal fRhs1 = -fB1 * fInvDet;
        const dReal fRhs2 = -fB2 * fInvDet;
        const dReal fR = fCof00 * fRhs0 + fCof01 * fRhs1 + fCof02 * fRhs2;
        const dReal fS = fCof01 * fRhs0 + fCof11 * fRhs1 + fCof12 * fRhs2;
        const dReal fT = fCof02 * fRhs0 + fCof12 * fRhs1 + fCof22 * fRhs2;

        int edges;
        if (fS + fT > 1) {
            if (fS >= 0) edges = (fT >= 0) ? kE12 : (kE0 | kE12);
            else edges = kE1 | kE12;
        } else if (fS >= 0) {
            edges = (fT >= 0) ? 0 : kE0;
        } else {
            edges = (fT >= 0) ? kE1 : (kE1 | kE0);
        }
        const int ends = (fR < 0) ? kStart : (fR > 1 ? kEnd : 0);
        if (edges == 0 && ends == 0) {
            best.offer(0, fR, fS, fT);
        } else if (edges == 0) {
            OfferCandidates(best, ends, segOrigin, segDirection, triOrigin, triEdge0, triEdge1);
        } else {
            OfferCandidates(best, edges | ends, segOrigin, segDirection, triOrigin, triEdge0, triEdge1);
        }
        // A free minimum that rounding puts just inside may still be a miss when the system is
        // ill-conditioned; the boundary candidates never fall below the true distance.
        if (!(best.dist == best.dist)) {
            best.any = false;
            OfferCandidates(best, kAll, segOrigin, segDirection, triOrigin, triEdge0, triEdge1);
        }
    } else {
        OfferCandidates(best, kAll, segOrigin, segDirection, triOrigin, triEdge0, triEdge1);
    }
    if (pfSegP) *pfSegP = best.r;
    if (pfTriP0) *pfTriP0 = best.s;
    if (pfTriP1) *pfTriP1 = best.t;
    return best.dist;
}
