// Double-precision triangle oracles: see triangle_oracle.h.

#include "support/triangle_oracle.h"

#include <math.h>

#include <algorithm>

namespace korvtest {

DVec3 cross(const DVec3 &a, const DVec3 &b)
{
    return DVec3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// Cramer's rule on o + t·d = v0 + u·(v1 − v0) + v·(v2 − v0).
bool rayPlaneHit(const DVec3 &o, const DVec3 &d, const DTri &tri, double *t, double *u, double *v,
                 bool *frontFacing)
{
    const DVec3 e1 = tri.v[1] - tri.v[0];
    const DVec3 e2 = tri.v[2] - tri.v[0];
    const DVec3 n = cross(e1, e2);
    const double det = -dot(d, n);
    if (fabs(det) <= 1e-14 * norm(d) * norm(n) || dot(n, n) == 0.0) {
        return false;
    }
    const DVec3 r = o - tri.v[0];
    // o − v0 = u·e1 + v·e2 − t·d: solve the 3×3 system by cross products.
    *t = dot(r, n) / det;
    *u = -dot(d, cross(r, e2)) / det;
    *v = -dot(d, cross(e1, r)) / det;
    *frontFacing = dot(d, n) < 0.0;
    return true;
}

double pointSegmentDistance(const DVec3 &p, const DVec3 &a, const DVec3 &b)
{
    const DVec3 ab = b - a;
    const double l = dot(ab, ab);
    double s = l > 0.0 ? dot(p - a, ab) / l : 0.0;
    s = std::min(1.0, std::max(0.0, s));
    return norm(p - (a + s * ab));
}

static double edgeDistance(const DVec3 &p, const DTri &tri)
{
    return std::min({pointSegmentDistance(p, tri.v[0], tri.v[1]), pointSegmentDistance(p, tri.v[1], tri.v[2]),
                     pointSegmentDistance(p, tri.v[2], tri.v[0])});
}

static bool isFlat(const DTri &tri, DVec3 *normal)
{
    const DVec3 n = cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    const double scale = std::max({dot(tri.v[1] - tri.v[0], tri.v[1] - tri.v[0]),
                                   dot(tri.v[2] - tri.v[0], tri.v[2] - tri.v[0]),
                                   dot(tri.v[2] - tri.v[1], tri.v[2] - tri.v[1])});
    *normal = n;
    return norm(n) <= 1e-12 * scale;
}

// The foot of the perpendicular on the plane, when it lies inside (same side of all three edges),
// is the nearest point; otherwise the nearest point lies on an edge.
double pointTriangleDistance(const DVec3 &p, const DTri &tri)
{
    DVec3 n;
    if (isFlat(tri, &n)) {
        return edgeDistance(p, tri);
    }
    const double h = dot(p - tri.v[0], n) / dot(n, n);
    const DVec3 q = p - h * n;
    bool inside = true;
    for (int k = 0; k < 3; k++) {
        const DVec3 &a = tri.v[k];
        const DVec3 &b = tri.v[(k + 1) % 3];
        if (dot(cross(b - a, q - a), n) < 0.0) inside = false;
    }
    return inside ? fabs(h) * norm(n) : edgeDistance(p, tri);
}

// The segment crosses the solid triangle where it passes the plane inside all three edges.
static bool segmentCrossesTriangle(const DVec3 &p0, const DVec3 &p1, const DTri &tri)
{
    DVec3 n;
    if (isFlat(tri, &n)) {
        return false; // the edge distances below decide
    }
    const double s0 = dot(p0 - tri.v[0], n);
    const double s1 = dot(p1 - tri.v[0], n);
    if ((s0 > 0.0 && s1 > 0.0) || (s0 < 0.0 && s1 < 0.0) || s0 == s1) {
        return false;
    }
    const DVec3 x = p0 + (s0 / (s0 - s1)) * (p1 - p0);
    for (int k = 0; k < 3; k++) {
        const DVec3 &a = tri.v[k];
        const DVec3 &b = tri.v[(k + 1) % 3];
        if (dot(cross(b - a, x - a), n) < 0.0) return false;
    }
    return true;
}

// Apart, the nearest points of a segment and a triangle are an end of the segment and a point
// of the triangle, or a point of the segment and a point of an edge.
double segmentTriangleDistance(const DVec3 &p0, const DVec3 &p1, const DTri &tri)
{
    if (segmentCrossesTriangle(p0, p1, tri)) {
        return 0.0;
    }
    double s, t;
    return std::min({pointTriangleDistance(p0, tri), pointTriangleDistance(p1, tri),
                     segmentSegmentDistance(p0, p1, tri.v[0], tri.v[1], &s, &t),
                     segmentSegmentDistance(p0, p1, tri.v[1], tri.v[2], &s, &t),
                     segmentSegmentDistance(p0, p1, tri.v[2], tri.v[0], &s, &t)});
}

// Two convex sets meet exactly when an edge of one meets the other; apart, the nearest points
// lie on an edge of one of them.
double triangleTriangleDistance(const DTri &a, const DTri &b)
{
    double d = 1e300;
    for (int k = 0; k < 3; k++) {
        d = std::min(d, segmentTriangleDistance(a.v[k], a.v[(k + 1) % 3], b));
        d = std::min(d, segmentTriangleDistance(b.v[k], b.v[(k + 1) % 3], a));
    }
    return d;
}

static void boxCorner(const DBox &box, int i, DVec3 &p)
{
    for (int r = 0; r < 3; r++) {
        p[r] = box.c[r];
        for (int k = 0; k < 3; k++) {
            const double sgn = (i >> k) & 1 ? 0.5 : -0.5;
            p[r] += box.R[r][k] * sgn * box.side[k];
        }
    }
}

// The same edge argument with the box: a triangle edge meeting the box, or a box edge meeting
// the triangle; apart, the distance is that of the nearest such edge.
double triangleBoxDistance(const DTri &tri, const DBox &box)
{
    double d = 1e300;
    for (int k = 0; k < 3; k++) {
        const DVec3 &a = tri.v[k];
        const DVec3 &b = tri.v[(k + 1) % 3];
        if (segmentMeetsBox(box, a, b)) return 0.0;
        double t;
        d = std::min(d, segmentBoxDistance(box, a, b, &t));
    }
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 3; k++) {
            const int j = i ^ (1 << k);
            if (j < i) continue;
            DVec3 p, q;
            boxCorner(box, i, p);
            boxCorner(box, j, q);
            const double e = segmentTriangleDistance(p, q, tri);
            if (e == 0.0) return 0.0;
            d = std::min(d, e);
        }
    }
    return d;
}

} // namespace korvtest
