// The double-precision ray oracle: spans of a line through convex shapes.

#include "support/ray_oracle.h"

#include <math.h>

namespace korvtest {

namespace {

DVec3 unit(const DVec3 &v) { return (1.0 / norm(v)) * v; }
DVec3 neg(const DVec3 &v) { return (-1.0) * v; }

// The intersection of two spans of a convex set's pieces that must all hold.
LineSpan intersect(const LineSpan &a, const LineSpan &b)
{
    // A default span is empty, so an early return of it means the line misses.
    LineSpan r;
    if (a.empty || b.empty) {
        return r;
    }
    r.empty = false;
    // The later entry and the earlier exit win, each bringing its own normal: [-1, 3] and [2, 5]
    // give [2, 3]. On a tie the normal comes from b.
    r.tIn = a.tIn > b.tIn ? a.tIn : b.tIn;
    r.nIn = a.tIn > b.tIn ? a.nIn : b.nIn;
    r.tOut = a.tOut < b.tOut ? a.tOut : b.tOut;
    r.nOut = a.tOut < b.tOut ? a.nOut : b.nOut;
    // Strictly greater, so a line that only touches at one point keeps a span of zero length.
    if (r.tIn > r.tOut) {
        r.empty = true;
    }
    return r;
}

// The union of overlapping spans (pieces whose union is convex).
LineSpan unite(const LineSpan &a, const LineSpan &b)
{
    // Any gap between the two spans is filled: [0, 1] and [3, 4] give [0, 4]. That is right only
    // where the whole shape is convex.
    if (a.empty) return b;
    if (b.empty) return a;
    LineSpan r;
    r.empty = false;
    r.tIn = a.tIn < b.tIn ? a.tIn : b.tIn;
    r.nIn = a.tIn < b.tIn ? a.nIn : b.nIn;
    r.tOut = a.tOut > b.tOut ? a.tOut : b.tOut;
    r.nOut = a.tOut > b.tOut ? a.nOut : b.nOut;
    return r;
}

const double kBig = 1e300;

// The slab lo <= s + t·v <= hi of one coordinate, with outward normals -axis and +axis.
LineSpan slab(double s, double v, double lo, double hi, const DVec3 &axis)
{
    LineSpan r;
    // A line parallel to the slab lies wholly inside or wholly outside it, and dividing by v is
    // impossible. Lying exactly on a face counts as inside, and the normals stay unset because no
    // face bounds the line.
    if (v == 0) {
        if (s < lo || s > hi) {
            return r;
        }
        r.empty = false;
        r.tIn = -kBig;
        r.tOut = kBig;
        return r;
    }
    double t1 = (lo - s) / v, t2 = (hi - s) / v;
    DVec3 n1 = neg(axis), n2 = axis;
    // With v negative the line meets the hi face first, so times and normals swap together. For s
    // = 5, v = -1 and a slab from -1 to 1, t1 = 6 and t2 = 4 become an entry at 4 through +axis
    // and an exit at 6.
    if (t1 > t2) {
        const double t = t1;
        t1 = t2;
        t2 = t;
        const DVec3 n = n1;
        n1 = n2;
        n2 = n;
    }
    r.empty = false;
    r.tIn = t1;
    r.nIn = n1;
    r.tOut = t2;
    r.nOut = n2;
    return r;
}

// The infinite cylinder of the given radius about the line through c with unit axis a: the
// offset across the axis is q + t·w, and |q + t·w|² = r² is a quadratic in t.
LineSpan infiniteCylinderSpan(const DVec3 &o, const DVec3 &d, const DVec3 &c, const DVec3 &a, double r)
{
    const DVec3 rel = o - c;
    const DVec3 q = rel - dot(rel, a) * a;
    const DVec3 w = d - dot(d, a) * a;
    const double A = dot(w, w), B = 2 * dot(q, w), C = dot(q, q) - r * r;
    LineSpan s;
    // For unit d, A is the squared sine of the angle between line and axis, so this catches sines
    // below 1e-12, where the quadratic would divide by almost zero. C alone then tells whether the
    // line runs outside the radius.
    if (A < 1e-24) {
        if (C > 0) {
            return s;
        }
        s.empty = false;
        s.tIn = -kBig;
        s.tOut = kBig;
        return s;
    }
    const double disc = B * B - 4 * A * C;
    if (disc < 0) {
        return s;
    }
    const double root = sqrt(disc);
    s.empty = false;
    s.tIn = (-B - root) / (2 * A);
    s.tOut = (-B + root) / (2 * A);
    // q and w have no part along the axis, so this vector points straight out from the axis to the
    // surface point.
    s.nIn = unit(q + s.tIn * w);
    s.nOut = unit(q + s.tOut * w);
    return s;
}

} // namespace

RayHit hitFromSpan(const LineSpan &span, double length)
{
    RayHit h;
    // With length 10, a span [2, 6] hits at 2 and a span [-1, 3] hits at 3 with the normal
    // reversed. With length 2 the latter is a miss, as the ray ends inside. A tIn of exactly 0
    // counts as starting outside.
    if (span.empty || span.tOut < 0) {
        return h;
    }
    if (span.tIn >= 0) {
        if (span.tIn <= length) {
            h.hit = true;
            h.t = span.tIn;
            h.normal = span.nIn;
        }
        return h;
    }
    if (span.tOut <= length) {
        h.hit = true;
        h.t = span.tOut;
        h.normal = neg(span.nOut);
    }
    return h;
}

LineSpan sphereSpan(const DVec3 &o, const DVec3 &d, const DVec3 &centre, double radius)
{
    const DVec3 q = o - centre;
    // d must have unit length: the quadratic's leading coefficient is taken as 1 and b is half the
    // linear one. From 5 before the centre of a unit ball, heading at it, b = -5, c = 24 and disc
    // = 1, giving the span [4, 6].
    const double b = dot(q, d), c = dot(q, q) - radius * radius;
    LineSpan s;
    const double disc = b * b - c;
    if (disc < 0) {
        return s;
    }
    const double root = sqrt(disc);
    s.empty = false;
    s.tIn = -b - root;
    s.tOut = -b + root;
    s.nIn = unit(q + s.tIn * d);
    s.nOut = unit(q + s.tOut * d);
    return s;
}

LineSpan boxSpan(const DVec3 &o, const DVec3 &d, const DBox &box)
{
    LineSpan s;
    s.empty = false;
    s.tIn = -kBig;
    s.tOut = kBig;
    const DVec3 rel = o - box.c;
    for (int j = 0; j < 3; j++) {
        // Column j of R is the box's j-th axis in world coordinates, so the dot products below
        // give the line in the box's own frame.
        const DVec3 axis{{box.R[0][j], box.R[1][j], box.R[2][j]}};
        s = intersect(s, slab(dot(rel, axis), dot(d, axis), -0.5 * box.side[j], 0.5 * box.side[j], axis));
    }
    return s;
}

LineSpan capsuleSpan(const DVec3 &o, const DVec3 &d, const DVec3 &a, const DVec3 &b, double radius)
{
    const DVec3 ab = b - a;
    const double len = norm(ab);
    // The balls' spans may be disjoint on a long capsule, yet filling the gap is correct, since
    // the points between two points of a convex shape belong to it.
    LineSpan s = unite(sphereSpan(o, d, a, radius), sphereSpan(o, d, b, radius));
    // When a and b coincide the capsule is just the ball, and there is no axis to normalise.
    if (len > 0) {
        const DVec3 axis = (1.0 / len) * ab;
        LineSpan body = infiniteCylinderSpan(o, d, a, axis, radius);
        body = intersect(body, slab(dot(o - a, axis), dot(d, axis), 0, len, axis));
        s = unite(s, body);
    }
    return s;
}

LineSpan cylinderSpan(const DVec3 &o, const DVec3 &d, const DVec3 &centre, const DVec3 &axis, double radius,
                      double length)
{
    LineSpan s = infiniteCylinderSpan(o, d, centre, axis, radius);
    return intersect(s, slab(dot(o - centre, axis), dot(d, axis), -0.5 * length, 0.5 * length, axis));
}

LineSpan halfSpaceSpan(const DVec3 &o, const DVec3 &d, const DVec3 &n, double w)
{
    // n·(o + t·d) <= w
    const double s = dot(n, o), v = dot(n, d);
    // Only the upper face matters; the lower one is pushed out to -kBig. For n = +z, w = 0 and a
    // ray going down from z = 3, s = 3 and v = -1, so the line enters at t = 3 with normal n.
    return slab(s, v, -kBig, w, n);
}

LineSpan convexSpan(const DVec3 &o, const DVec3 &d, const std::vector<DPlane> &planes)
{
    // Starts from the whole line, so an empty plane list leaves it unbounded.
    LineSpan s;
    s.empty = false;
    s.tIn = -kBig;
    s.tOut = kBig;
    for (const DPlane &p : planes) {
        s = intersect(s, halfSpaceSpan(o, d, p.n, p.w));
    }
    return s;
}

} // namespace korvtest
