// The exact triangle-triangle overlap test of the tree-versus-tree collider: interval overlap on
// the line where the two planes meet, with a test in the common plane for coplanar triangles.
#ifndef PELZOR_PZR_TRITRIOVERLAP_H
#define PELZOR_PZR_TRITRIOVERLAP_H

#include "PELZOR/Qir/QirPoint.h"

#include <math.h>

namespace Pelzor {

// Edge P→Q of one triangle against the edges of the other, all projected on axes (i0, i1). With
// A the edge S→S+A, B = P − Q and C = S − P, the segments cross when both parameters
// d/f and e/f (f = A×B, d = B×C, e = A×C in the plane) lie in [0, 1]; written without division.
inline bool EdgeCrossesEdge(float Ax, float Ay, const QirMaths::Point &S, const QirMaths::Point &P,
                            const QirMaths::Point &Q, udword i0, udword i1)
{
    const float Bx = P[i0] - Q[i0];
    const float By = P[i1] - Q[i1];
    const float Cx = S[i0] - P[i0];
    const float Cy = S[i1] - P[i1];
    const float f = Ay * Bx - Ax * By;
    const float d = By * Cx - Bx * Cy;
    if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f)) {
        const float e = Ax * Cy - Ay * Cx;
        if (f > 0.0f) {
            if (e >= 0.0f && e <= f) return true;
        } else {
            if (e <= 0.0f && e >= f) return true;
        }
    }
    return false;
}

inline bool EdgeCrossesTriangle(const QirMaths::Point &S, const QirMaths::Point &E, const QirMaths::Point &U0,
                                const QirMaths::Point &U1, const QirMaths::Point &U2, udword i0, udword i1)
{
    const float Ax = E[i0] - S[i0];
    const float Ay = E[i1] - S[i1];
    return EdgeCrossesEdge(Ax, Ay, S, U0, U1, i0, i1) || EdgeCrossesEdge(Ax, Ay, S, U1, U2, i0, i1) ||
           EdgeCrossesEdge(Ax, Ay, S, U2, U0, i0, i1);
}

// W strictly inside the projected triangle: the three edge functions g·x + h·y + k share a sign.
inline bool PointInTriangle(const QirMaths::Point &W, const QirMaths::Point &T0, const QirMaths::Point &T1,
                            const QirMaths::Point &T2, udword i0, udword i1)
{
    const QirMaths::Point *ends[3][2] = {{&T0, &T1}, {&T1, &T2}, {&T2, &T0}};
    float e[3];
    for (udword k = 0; k < 3; k++) {
        const QirMaths::Point &P = *ends[k][0];
        const QirMaths::Point &Q = *ends[k][1];
        const float g = Q[i1] - P[i1];
        const float h = -(Q[i0] - P[i0]);
        const float c = -g * P[i0] - h * P[i1];
        e[k] = g * W[i0] + h * W[i1] + c;
    }
    return e[0] * e[1] > 0.0f && e[0] * e[2] > 0.0f;
}

// Two triangles in one plane (normal N of V, any length): projected on the two axes where N is
// smallest, they overlap when edges cross or one holds a vertex of the other.
inline bool CoplanarTriTri(const QirMaths::Point &N, const QirMaths::Point &V0, const QirMaths::Point &V1,
                           const QirMaths::Point &V2, const QirMaths::Point &U0, const QirMaths::Point &U1,
                           const QirMaths::Point &U2)
{
    const float X = fabsf(N.x), Y = fabsf(N.y), Z = fabsf(N.z);
    udword i0, i1;
    if (X > Y) {
        if (X > Z) { i0 = 1; i1 = 2; }
        else { i0 = 0; i1 = 1; }
    } else {
        if (Z > Y) { i0 = 0; i1 = 1; }
        else { i0 = 0; i1 = 2; }
    }
    if (EdgeCrossesTriangle(V0, V1, U0, U1, U2, i0, i1)) return true;
    if (EdgeCrossesTriangle(V1, V2, U0, U1, U2, i0, i1)) return true;
    if (EdgeCrossesTriangle(V2, V0, U0, U1, U2, i0, i1)) return true;
    if (PointInTriangle(V0, U0, U1, U2, i0, i1)) return true;
    return PointInTriangle(U0, V0, V1, V2, i0, i1);
}

// A signed plane distance this close to zero, relative to the plane offset or to the sizes
// involved, counts as lying on the plane.
inline float SnapToPlane(float dist, float planeOffset, float normal2, float point2)
{
    const float m = normal2 < point2 ? normal2 : point2;
    const float bound = planeOffset > m ? planeOffset : m;
    return fabsf(dist) <= 1e-6f * bound ? 0.0f : dist;
}

// One triangle's interval on the intersection line, from its projections p and its signed
// distances s to the other plane: a is the projection of the vertex alone on its side, and the
// ends are a + b/x0 and a + c/x1. False when all three distances are zero (coplanar).
inline bool LineInterval(float p0, float p1, float p2, float s0, float s1, float s2, float &a, float &b, float &c,
                         float &x0, float &x1)
{
    const auto pick = [&](float pa, float pb, float pc, float sa, float sb, float sc) {
        a = pa;
        b = (pb - pa) * sa;
        c = (pc - pa) * sa;
        x0 = sa - sb;
        x1 = sa - sc;
    };
    if (s0 * s1 > 0.0f) pick(p2, p0, p1, s2, s0, s1);
    else if (s0 * s2 > 0.0f) pick(p1, p0, p2, s1, s0, s2);
    else if (s1 * s2 > 0.0f || s0 != 0.0f) pick(p0, p1, p2, s0, s1, s2);
    else if (s1 != 0.0f) pick(p1, p0, p2, s1, s0, s2);
    else if (s2 != 0.0f) pick(p2, p0, p1, s2, s0, s1);
    else return false;
    return true;
}

// Two triangles overlap when neither lies strictly on one side of the other's plane and their
// intervals on the planes' intersection line (projected on its largest axis) meet. Both intervals
// are scaled by the same x0·x1·y0·y1 so that no division is needed.
inline bool TriTriIntersect(const QirMaths::Point &V0, const QirMaths::Point &V1, const QirMaths::Point &V2,
                            const QirMaths::Point &U0, const QirMaths::Point &U1, const QirMaths::Point &U2)
{
    const QirMaths::Point N1 = (V1 - V0) ^ (V2 - V0);
    const float d1 = -(N1 | V0);
    const float n1 = N1.SquareMagnitude();
    const float du0 = SnapToPlane((N1 | U0) + d1, fabsf(d1), n1, U0.SquareMagnitude());
    const float du1 = SnapToPlane((N1 | U1) + d1, fabsf(d1), n1, U1.SquareMagnitude());
    const float du2 = SnapToPlane((N1 | U2) + d1, fabsf(d1), n1, U2.SquareMagnitude());
    if (du0 * du1 > 0.0f && du0 * du2 > 0.0f) return false;

    const QirMaths::Point N2 = (U1 - U0) ^ (U2 - U0);
    const float d2 = -(N2 | U0);
    const float n2 = N2.SquareMagnitude();
    const float dv0 = SnapToPlane((N2 | V0) + d2, fabsf(d2), n2, V0.SquareMagnitude());
    const float dv1 = SnapToPlane((N2 | V1) + d2, fabsf(d2), n2, V1.SquareMagnitude());
    const float dv2 = SnapToPlane((N2 | V2) + d2, fabsf(d2), n2, V2.SquareMagnitude());
    if (dv0 * dv1 > 0.0f && dv0 * dv2 > 0.0f) return false;

    const QirMaths::Point D = N1 ^ N2;
    udword k = 0;
    float largest = fabsf(D.x);
    if (fabsf(D.y) > largest) {
        largest = fabsf(D.y);
        k = 1;
    }
    if (fabsf(D.z) > largest) k = 2;

    float a, b, c, x0, x1;
    if (!LineInterval(V0[k], V1[k], V2[k], dv0, dv1, dv2, a, b, c, x0, x1)) {
        return CoplanarTriTri(N1, V0, V1, V2, U0, U1, U2);
    }
    float d, e, f, y0, y1;
    if (!LineInterval(U0[k], U1[k], U2[k], du0, du1, du2, d, e, f, y0, y1)) {
        return CoplanarTriTri(N1, V0, V1, V2, U0, U1, U2);
    }

    const float xx = x0 * x1;
    const float yy = y0 * y1;
    const float xxyy = xx * yy;
    float isect1[2] = {a * xxyy + b * x1 * yy, a * xxyy + c * x0 * yy};
    float isect2[2] = {d * xxyy + e * xx * y1, d * xxyy + f * xx * y0};
    if (isect1[0] > isect1[1]) { const float t = isect1[0]; isect1[0] = isect1[1]; isect1[1] = t; }
    if (isect2[0] > isect2[1]) { const float t = isect2[0]; isect2[0] = isect2[1]; isect2[1] = t; }
    return !(isect1[1] < isect2[0] || isect2[1] < isect1[0]);
}

} // namespace Pelzor

#endif
