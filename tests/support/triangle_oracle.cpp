// Double-precision triangle oracles (see triangle_oracle.h).
#include "support/triangle_oracle.h"

#include <math.h>

#include <algorithm>
#include <vector>

namespace korvtest {

DVec3 cross(const DVec3 &a, const DVec3 &b)
{
    return DVec3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double pointSegmentDistance(const DVec3 &p, const DVec3 &a, const DVec3 &b)
{
    const DVec3 d = b - a;
    const double len2 = dot(d, d);
    double t = len2 > 0 ? dot(p - a, d) / len2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    return norm(p - (a + t * d));
}

// Barycentric coordinates of the projection through the normal: the projection is inside when
// each sub-triangle it forms with an edge turns the same way as the triangle.
static bool projectsInside(const DVec3 &p, const DVec3 &a, const DVec3 &b, const DVec3 &c, const DVec3 &n)
{
    return dot(cross(b - a, p - a), n) >= 0 && dot(cross(c - b, p - b), n) >= 0 && dot(cross(a - c, p - c), n) >= 0;
}

double pointTriangleDistance(const DVec3 &p, const DVec3 &a, const DVec3 &b, const DVec3 &c)
{
    const DVec3 n = cross(b - a, c - a);
    const double area2 = norm(n);
    const double scale = std::max(norm(b - a), std::max(norm(c - a), norm(c - b)));
    double best = std::min(pointSegmentDistance(p, a, b), std::min(pointSegmentDistance(p, b, c), pointSegmentDistance(p, c, a)));
    if (area2 > 1e-12 * scale * scale && projectsInside(p, a, b, c, n)) {
        best = std::min(best, fabs(dot(p - a, n)) / area2);
    }
    return best;
}

double segmentTriangleDistance(const DVec3 &p1, const DVec3 &p2, const DVec3 &a, const DVec3 &b, const DVec3 &c)
{
    const DVec3 n = cross(b - a, c - a);
    const double h1 = dot(p1 - a, n), h2 = dot(p2 - a, n);
    if (((h1 <= 0 && h2 >= 0) || (h1 >= 0 && h2 <= 0)) && h1 != h2) {
        const DVec3 x = p1 + (h1 / (h1 - h2)) * (p2 - p1);
        if (projectsInside(x, a, b, c, n)) {
            return 0.0;
        }
    }
    double s, t;
    double best = std::min(pointTriangleDistance(p1, a, b, c), pointTriangleDistance(p2, a, b, c));
    best = std::min(best, segmentSegmentDistance(p1, p2, a, b, &s, &t));
    best = std::min(best, segmentSegmentDistance(p1, p2, b, c, &s, &t));
    best = std::min(best, segmentSegmentDistance(p1, p2, c, a, &s, &t));
    return best;
}

double sampledSegmentTriangleDistance(const DVec3 &p1, const DVec3 &p2, const DVec3 &a, const DVec3 &b,
                                      const DVec3 &c, int n)
{
    double best = 1e300;
    for (int i = 0; i <= n; i++) {
        best = std::min(best, pointTriangleDistance(p1 + (double(i) / n) * (p2 - p1), a, b, c));
    }
    return best;
}

// Sutherland-Hodgman clipping of a convex polygon by the half-space s·x[axis] <= bound.
static std::vector<DVec3> clip(const std::vector<DVec3> &poly, int axis, double sign, double bound)
{
    std::vector<DVec3> out;
    for (size_t i = 0; i < poly.size(); i++) {
        const DVec3 &p = poly[i];
        const DVec3 &q = poly[(i + 1) % poly.size()];
        const double dp = sign * p[axis] - bound, dq = sign * q[axis] - bound;
        if (dp <= 0) out.push_back(p);
        if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) out.push_back(p + (dp / (dp - dq)) * (q - p));
    }
    return out;
}

bool triangleMeetsBox(const DVec3 &a, const DVec3 &b, const DVec3 &c, const DVec3 &center, const DVec3 &half)
{
    std::vector<DVec3> poly = {a - center, b - center, c - center};
    for (int axis = 0; axis < 3 && !poly.empty(); axis++) {
        poly = clip(poly, axis, 1.0, half[axis]);
        if (!poly.empty()) poly = clip(poly, axis, -1.0, half[axis]);
    }
    return !poly.empty();
}

double triangleOutsideMargin(const DVec3 &a, const DVec3 &b, const DVec3 &c, const double (*planes)[4], int count)
{
    double margin = -1e300;
    for (int i = 0; i < count; i++) {
        const DVec3 n{{planes[i][0], planes[i][1], planes[i][2]}};
        const double len = norm(n);
        const double da = (dot(n, a) + planes[i][3]) / len;
        const double db = (dot(n, b) + planes[i][3]) / len;
        const double dc = (dot(n, c) + planes[i][3]) / len;
        margin = std::max(margin, std::min(da, std::min(db, dc)));
    }
    return margin;
}

} // namespace korvtest
