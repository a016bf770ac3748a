// Stateless geometry shared by the primitive colliders: the contact of two spheres, closest points
// of lines, segments and boxes, the overlap test of two oriented boxes, the infinite bounding box,
// and the clipping of edges and polygons against a plane or a circle.

#include <korv/collision.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include "collision_util.h"

// ---- Spheres ----

// With d = |p1 - p2| the spheres overlap by r1 + r2 - d along n = (p1 - p2)/d, which points from
// sphere 2 towards sphere 1. The deepest point of sphere 1 inside sphere 2 is p1 - r1·n, that of
// sphere 2 inside sphere 1 is p2 + r2·n = p1 + (r2 - d)·n; the contact is their midpoint,
// p1 + n·(r2 - r1 - d)/2. Coincident centres have no direction: any unit normal will do.
int dCollideSpheres(dVector3 p1, dReal r1, dVector3 p2, dReal r2, dContactGeom *c)
{
    const dReal d = dCalcPointsDistance3(p1, p2);
    if (d > r1 + r2) {
        return 0;
    }
    if (d <= 0) {
        dCopyVector3(c->pos, p1);
        c->normal[0] = 1;
        c->normal[1] = 0;
        c->normal[2] = 0;
        c->depth = r1 + r2;
    } else {
        const dReal d1 = dRecip(d);
        c->normal[0] = (p1[0] - p2[0]) * d1;
        c->normal[1] = (p1[1] - p2[1]) * d1;
        c->normal[2] = (p1[2] - p2[2]) * d1;
        const dReal k = REAL(0.5) * (r2 - r1 - d);
        c->pos[0] = p1[0] + c->normal[0] * k;
        c->pos[1] = p1[1] + c->normal[1] * k;
        c->pos[2] = p1[2] + c->normal[2] * k;
        c->depth = r1 + r2 - d;
    }
    return 1;
}

// ---- Lines and segments ----

// The points pa + alpha·ua and pb + beta·ub are closest when their difference is orthogonal to
// both directions. With p = pb - pa, unit ua and ub and c = ua·ub:
//   ua·(p + beta·ub - alpha·ua) = 0  ->  alpha - c·beta = ua·p = q1
//   ub·(p + beta·ub - alpha·ua) = 0  ->  c·alpha - beta = ub·p = -q2
// whose determinant is 1 - c²: alpha = (q1 + c·q2)/(1 - c²), beta = (c·q1 + q2)/(1 - c²).
// Nearly parallel lines have no well-defined pair; both parameters are then 0.
void dLineClosestApproach(const dVector3 pa, const dVector3 ua, const dVector3 pb, const dVector3 ub,
                          dReal *alpha, dReal *beta)
{
    dVector3 p;
    dSubtractVectors3(p, pb, pa);
    const dReal uaub = dCalcVectorDot3(ua, ub);
    const dReal q1 = dCalcVectorDot3(ua, p);
    const dReal q2 = -dCalcVectorDot3(ub, p);
    dReal d = 1 - uaub * uaub;
    if (d <= REAL(0.0001)) {
        *alpha = 0;
        *beta = 0;
    } else {
        d = dRecip(d);
        *alpha = (q1 + uaub * q2) * d;
        *beta = (uaub * q1 + q2) * d;
    }
}

namespace {

// res = a + k·v, x, y and z only.
inline void PointAlong(dVector3 res, const dVector3 a, dReal k, const dVector3 v)
{
    res[0] = a[0] + k * v[0];
    res[1] = a[1] + k * v[1];
    res[2] = a[2] + k * v[2];
}

inline dReal SquaredDistance(const dVector3 p, const dVector3 q)
{
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
}

// The parameter in [0, 1] of the point of the segment p + u·d nearest to q (0 for a point).
dReal FootParameter(const dVector3 p, const dVector3 d, const dVector3 q)
{
    const dReal dd = dCalcVectorDot3(d, d);
    if (!(dd > 0)) {
        return 0;
    }
    dVector3 pq;
    dSubtractVectors3(pq, q, p);
    const dReal u = dCalcVectorDot3(pq, d) / dd;
    return u < 0 ? 0 : (u > 1 ? 1 : u);
}

// Of the four pairs (end point, its foot on the other segment), the closest.
void ClosestEndPointAndFoot(const dVector3 a1, const dVector3 a2, const dVector3 b1, const dVector3 b2,
                            dVector3 cp1, dVector3 cp2)
{
    dVector3 a1a2, b1b2, p, q;
    dSubtractVectors3(a1a2, a2, a1);
    dSubtractVectors3(b1b2, b2, b1);
    const dReal *const ends[4] = {a1, a2, b1, b2};
    dReal best = dInfinity;
    for (int i = 0; i < 4; i++) {
        const bool onA = i < 2; // the end point lies on segment a, its foot on b
        if (onA) {
            dCopyVector3(p, ends[i]);
            PointAlong(q, b1, FootParameter(b1, b1b2, ends[i]), b1b2);
        } else {
            PointAlong(p, a1, FootParameter(a1, a1a2, ends[i]), a1a2);
            dCopyVector3(q, ends[i]);
        }
        const dReal d2 = SquaredDistance(p, q);
        if (d2 < best) {
            best = d2;
            dCopyVector3(cp1, p);
            dCopyVector3(cp2, q);
        }
    }
}

} // namespace

// The closest pair of two segments is found by the Voronoi regions of their features, cheapest
// first. A pair of end points (a_i, b_j) is closest when each end point lies beyond its own segment
// as seen from the other: the direction from a_i to b_j points away from segment a at a_i and the
// direction back points away from segment b at b_j (the signs of a1a2·(b_j - a_i) and
// b1b2·(b_j - a_i)). An end point b_j against an interior point of a is closest when b_j projects
// inside a and the perpendicular n from that foot to b_j points away from segment b; likewise with
// the roles swapped. What is left has both closest points inside their segments, where the
// difference is orthogonal to both directions: with la = |a1a2|², lb = |b1b2|², k = a1a2·b1b2,
//   la·alpha - k·beta = a1a2·a1b1 = da1,   k·alpha - lb·beta = b1b2·a1b1 = db1,
// so alpha = (lb·da1 - k·db1)/det and beta = (k·da1 - la·db1)/det with det = la·lb - k²; the
// earlier tests have caught every pair whose parameters would leave [0, 1], up to rounding.
// A segment of zero length makes la or lb zero, the edge tests divide to a non-number whose
// comparison fails, and the end-point tests decide.
void dClosestLineSegmentPoints(const dVector3 a1, const dVector3 a2, const dVector3 b1, const dVector3 b2,
                               dVector3 cp1, dVector3 cp2)
{
    dVector3 a1a2, b1b2, a1b1, a1b2, a2b1, a2b2, n;
    dReal la, lb, k, da1, da2, da3, da4, db1, db2, db3, db4, det;

    dSubtractVectors3(a1a2, a2, a1);
    dSubtractVectors3(b1b2, b2, b1);

    // the four pairs of end points
    dSubtractVectors3(a1b1, b1, a1);
    da1 = dCalcVectorDot3(a1a2, a1b1);
    db1 = dCalcVectorDot3(b1b2, a1b1);
    if (da1 <= 0 && db1 >= 0) {
        dCopyVector3(cp1, a1);
        dCopyVector3(cp2, b1);
        return;
    }

    dSubtractVectors3(a1b2, b2, a1);
    da2 = dCalcVectorDot3(a1a2, a1b2);
    db2 = dCalcVectorDot3(b1b2, a1b2);
    if (da2 <= 0 && db2 <= 0) {
        dCopyVector3(cp1, a1);
        dCopyVector3(cp2, b2);
        return;
    }

    dSubtractVectors3(a2b1, b1, a2);
    da3 = dCalcVectorDot3(a1a2, a2b1);
    db3 = dCalcVectorDot3(b1b2, a2b1);
    if (da3 >= 0 && db3 >= 0) {
        dCopyVector3(cp1, a2);
        dCopyVector3(cp2, b1);
        return;
    }

    dSubtractVectors3(a2b2, b2, a2);
    da4 = dCalcVectorDot3(a1a2, a2b2);
    db4 = dCalcVectorDot3(b1b2, a2b2);
    if (da4 >= 0 && db4 <= 0) {
        dCopyVector3(cp1, a2);
        dCopyVector3(cp2, b2);
        return;
    }

    // an end point of b against the inside of a
    la = dCalcVectorDot3(a1a2, a1a2);
    if (da1 >= 0 && da3 <= 0) {
        k = da1 / la;
        PointAlong(n, a1b1, -k, a1a2);
        if (dCalcVectorDot3(b1b2, n) >= 0) {
            PointAlong(cp1, a1, k, a1a2);
            dCopyVector3(cp2, b1);
            return;
        }
    }

    if (da2 >= 0 && da4 <= 0) {
        k = da2 / la;
        PointAlong(n, a1b2, -k, a1a2);
        if (dCalcVectorDot3(b1b2, n) <= 0) {
            PointAlong(cp1, a1, k, a1a2);
            dCopyVector3(cp2, b2);
            return;
        }
    }

    // an end point of a against the inside of b
    lb = dCalcVectorDot3(b1b2, b1b2);
    if (db1 <= 0 && db2 >= 0) {
        k = -db1 / lb;
        n[0] = -a1b1[0] - k * b1b2[0];
        n[1] = -a1b1[1] - k * b1b2[1];
        n[2] = -a1b1[2] - k * b1b2[2];
        if (dCalcVectorDot3(a1a2, n) >= 0) {
            dCopyVector3(cp1, a1);
            PointAlong(cp2, b1, k, b1b2);
            return;
        }
    }

    if (db3 <= 0 && db4 >= 0) {
        k = -db3 / lb;
        n[0] = -a2b1[0] - k * b1b2[0];
        n[1] = -a2b1[1] - k * b1b2[1];
        n[2] = -a2b1[2] - k * b1b2[2];
        if (dCalcVectorDot3(a1a2, n) <= 0) {
            dCopyVector3(cp1, a2);
            PointAlong(cp2, b1, k, b1b2);
            return;
        }
    }

    // both closest points inside their segments
    k = dCalcVectorDot3(a1a2, b1b2);
    det = la * lb - k * k;
    dReal alpha = -1, beta = -1;
    if (det > 0) {
        const dReal rdet = dRecip(det);
        alpha = (lb * da1 - k * db1) * rdet;
        beta = (k * da1 - la * db1) * rdet;
    }
    const bool inside = alpha >= 0 && alpha <= 1 && beta >= 0 && beta <= 1;
    // det = la·lb·sin²(angle between the segments)
    if (inside && det > REAL(1e-4) * la * lb) {
        PointAlong(cp1, a1, alpha, a1a2);
        PointAlong(cp2, b1, beta, b1b2);
        return;
    }
    // Only (nearly) parallel segments get here. In exact arithmetic the region tests above catch
    // every parallel pair, but then the perpendicular n is orthogonal to both segments, the sign of
    // b1b2·n (or a1a2·n) is down to rounding, and all four edge tests can fail; the normal equations
    // are ill-conditioned or singular. For parallel segments some end point and its foot on the
    // other segment is a closest pair; for nearly parallel ones the solution of the equations may
    // still be better. The closest of these candidates is taken.
    ClosestEndPointAndFoot(a1, a2, b1, b2, cp1, cp2);
    if (inside) {
        dVector3 q1, q2;
        PointAlong(q1, a1, alpha, a1a2);
        PointAlong(q2, b1, beta, b1b2);
        if (SquaredDistance(q1, q2) < SquaredDistance(cp1, cp2)) {
            dCopyVector3(cp1, q1);
            dCopyVector3(cp2, q2);
        }
    }
}

// ---- Segment against box ----

// In the box frame, with the start point s and the direction v of the segment (each axis flipped
// so that v >= 0), the squared distance from the box is the sum over the axes of the squared
// overshoot beyond the half side h. On an axis below the box (s + v·t < -h) the overshoot is
// -h - s - v·t and half its squared derivative is v²·(t - tanchor) with tanchor = (-h - s)/v, the
// parameter at which the axis enters the box; above the box it is v²·(t - tanchor) with
// tanchor = (h - s)/v (negative: the axis is already out); inside the box it is 0 until the axis
// leaves at (h - s)/v. So half the derivative of the distance is piecewise linear in t, growing at
// every anchor; walking the anchors in order until it turns non-negative, the zero lies in the
// last piece by linear interpolation. An axis along which the segment does not move contributes a
// constant and is left out of the walk.
void dClosestLineBoxPoints(const dVector3 p1, const dVector3 p2, const dVector3 c, const dMatrix3 R,
                           const dVector3 side, dVector3 lret, dVector3 bret)
{
    int i;

    dVector3 tmp, s, v, sign, h;
    dSubtractVectors3(tmp, p1, c);
    dMultiply1_331(s, R, tmp);
    dSubtractVectors3(tmp, p2, p1);
    dMultiply1_331(v, R, tmp);

    // make every direction component non-negative, remembering the flips
    for (i = 0; i < 3; i++) {
        if (v[i] < 0) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1;
        } else {
            sign[i] = 1;
        }
    }

    for (i = 0; i < 3; i++) {
        h[i] = REAL(0.5) * side[i];
    }

    // region of each axis (-1 below the box, 0 within, +1 above) and where it next changes
    int region[3];
    dReal tanchor[3];
    const dReal tanchor_eps = REAL(1e-19);
    for (i = 0; i < 3; i++) {
        if (v[i] > tanchor_eps) {
            if (s[i] < -h[i]) {
                region[i] = -1;
                tanchor[i] = (-h[i] - s[i]) / v[i];
            } else {
                region[i] = (s[i] > h[i]);
                tanchor[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            region[i] = 0;
            tanchor[i] = 2; // never reached
        }
    }

    // half the derivative of the squared distance at t = 0
    dReal t = 0;
    dReal dd2dt = 0;
    for (i = 0; i < 3; i++) {
        if (region[i]) {
            dd2dt -= v[i] * v[i] * tanchor[i];
        }
    }

    if (dd2dt < 0) {
        do {
            dReal next_t = 1;
            for (i = 0; i < 3; i++) {
                if (tanchor[i] > t && tanchor[i] < 1 && tanchor[i] < next_t) {
                    next_t = tanchor[i];
                }
            }

            dReal next_dd2dt = 0;
            for (i = 0; i < 3; i++) {
                if (region[i]) {
                    next_dd2dt += v[i] * v[i] * (next_t - tanchor[i]);
                }
            }

            if (next_dd2dt >= 0) {
                // the derivative crosses zero inside [t, next_t]
                const dReal m = (next_dd2dt - dd2dt) / (next_t - t);
                t -= dd2dt / m;
                goto got_answer;
            }

            for (i = 0; i < 3; i++) {
                if (tanchor[i] == next_t) {
                    tanchor[i] = (h[i] - s[i]) / v[i];
                    region[i]++;
                }
            }

            t = next_t;
            dd2dt = next_dd2dt;
        } while (t < 1);
        t = 1;
    }

got_answer:
    PointAlong(lret, p1, t, tmp);

    // the box point nearest to the segment point, clamped into the box
    for (i = 0; i < 3; i++) {
        tmp[i] = sign[i] * (s[i] + t * v[i]);
        if (tmp[i] < -h[i]) {
            tmp[i] = -h[i];
        } else if (tmp[i] > h[i]) {
            tmp[i] = h[i];
        }
    }
    dMultiply0_331(s, R, tmp);
    dAddVectors3(bret, s, c);
}

// ---- Oriented boxes ----

// Apart as soon as one of the fifteen axes separates them.
namespace {
struct TouchTest {
    bool face(int, dReal expr1, dReal expr2, const dReal *) const { return !(dFabs(expr1) > expr2); }
    bool edge(int, dReal expr1, dReal expr2, dReal, dReal, dReal) const { return !(dFabs(expr1) > expr2); }
};
} // namespace

int dBoxTouchesBox(const dVector3 p1, const dMatrix3 R1, const dVector3 side1, const dVector3 p2,
                   const dMatrix3 R2, const dVector3 side2)
{
    TouchTest test;
    return dVisitBoxAxes(p1, R1, side1, p2, R2, side2, test) ? 1 : 0;
}

// ---- Bounding boxes ----

void dInfiniteAABB(dGeomID /*geom*/, dReal aabb[6])
{
    aabb[0] = -dInfinity;
    aabb[1] = dInfinity;
    aabb[2] = -dInfinity;
    aabb[3] = dInfinity;
    aabb[4] = -dInfinity;
    aabb[5] = dInfinity;
}

// ---- Clipping ----

namespace {

// The crossing of the edge p0-p1 with the plane: the signed distance runs linearly from d0 to d1,
// so it is zero at the fraction d0/(d0 - d1) of the way from p0.
inline void PlaneCrossing(dVector3 res, const dVector3 p0, const dVector3 p1, dReal d0, dReal d1)
{
    const dReal f = d0 / (d0 - d1);
    res[0] = p0[0] - (p0[0] - p1[0]) * f;
    res[1] = p0[1] - (p0[1] - p1[1]) * f;
    res[2] = p0[2] - (p0[2] - p1[2]) * f;
}

} // namespace

bool dClipEdgeToPlane(dVector3 &vEpnt0, dVector3 &vEpnt1, const dVector4 &plPlane)
{
    const dReal fDistance0 = dPointPlaneDistance(vEpnt0, plPlane);
    const dReal fDistance1 = dPointPlaneDistance(vEpnt1, plPlane);

    if (fDistance0 < 0 && fDistance1 < 0) {
        return false; // wholly behind
    }
    if (fDistance0 > 0 && fDistance1 > 0) {
        return true; // wholly in front
    }
    if ((fDistance0 > 0 && fDistance1 < 0) || (fDistance0 < 0 && fDistance1 > 0)) {
        dVector3 vIntersection;
        PlaneCrossing(vIntersection, vEpnt0, vEpnt1, fDistance0, fDistance1);
        if (fDistance0 < 0) {
            dCopyVector3(vEpnt0, vIntersection);
        } else {
            dCopyVector3(vEpnt1, vIntersection);
        }
    }
    // an end exactly on the plane leaves the edge as it is
    return true;
}

namespace {

// One pass of polygon clipping: walk the edges (the last vertex to the first, then in order); a
// vertex in front of or on the plane is kept, and an edge whose ends lie strictly on opposite
// sides adds its crossing. `keep` filters every point before it is written.
template <class Keep>
void ClipPolyToPlane(const dVector3 avArrayIn[], int ctIn, dVector3 avArrayOut[], int &ctOut,
                     const dVector4 &plPlane, const Keep &keep)
{
    ctOut = 0;
    int i0 = ctIn - 1;
    for (int i1 = 0; i1 < ctIn; i0 = i1, i1++) {
        const dReal fDistance0 = dPointPlaneDistance(avArrayIn[i0], plPlane);
        const dReal fDistance1 = dPointPlaneDistance(avArrayIn[i1], plPlane);

        if (fDistance0 >= 0 && keep(avArrayIn[i0])) {
            dCopyVector3(avArrayOut[ctOut], avArrayIn[i0]);
            ctOut++;
        }

        if ((fDistance0 > 0 && fDistance1 < 0) || (fDistance0 < 0 && fDistance1 > 0)) {
            dVector3 vIntersection;
            PlaneCrossing(vIntersection, avArrayIn[i0], avArrayIn[i1], fDistance0, fDistance1);
            if (keep(vIntersection)) {
                dCopyVector3(avArrayOut[ctOut], vIntersection);
                ctOut++;
            }
        }
    }
}

} // namespace

void dClipPolyToPlane(const dVector3 avArrayIn[], int ctIn, dVector3 avArrayOut[], int &ctOut,
                      const dVector4 &plPlane)
{
    ClipPolyToPlane(avArrayIn, ctIn, avArrayOut, ctOut, plPlane, [](const dVector3) { return true; });
}

// The circle is centred at the origin of the frame the points are given in.
void dClipPolyToCircle(const dVector3 avArrayIn[], int ctIn, dVector3 avArrayOut[], int &ctOut,
                       const dVector4 &plPlane, dReal fRadius)
{
    const dReal fRadius2 = fRadius * fRadius;
    ClipPolyToPlane(avArrayIn, ctIn, avArrayOut, ctOut, plPlane,
                    [fRadius2](const dVector3 p) { return dCalcVectorLengthSquare3(p) <= fRadius2; });
}
