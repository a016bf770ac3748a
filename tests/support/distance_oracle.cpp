// Double-precision distance oracles (see distance_oracle.h).
#include <math.h>
#include <algorithm>
#include "support/distance_oracle.h"

namespace korvtest {

// Checks geometry in doubles against solid oriented boxes and between segments. Box queries first
// turn points into the box's own frame, where the solid is three independent intervals, one per
// axis. Point distance clamps to those intervals, segment clipping intersects the parameter ranges
// they allow, and the overlap test clips box edges. segmentBoxDistance searches over point
// distances, then asks the clipping for the entry point. The box matrix must be a rotation,
// because its transpose serves as its inverse.
DVec3 toD(const dReal *v) { return DVec3{{v[0], v[1], v[2]}}; }
DVec3 operator+(const DVec3 &a, const DVec3 &b) { return DVec3{{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
DVec3 operator-(const DVec3 &a, const DVec3 &b) { return DVec3{{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
DVec3 operator*(double s, const DVec3 &a) { return DVec3{{s * a[0], s * a[1], s * a[2]}}; }
double dot(const DVec3 &a, const DVec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const DVec3 &a) { return sqrt(dot(a, a)); }

DBox toDBox(const dReal *c, const dReal *R, const dReal *side)
{
    DBox b;
    b.c = toD(c);
    b.side = toD(side);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // dMatrix3 rows are four entries long, so R[1][2] comes from index 6 and the padding
            // at 3, 7 and 11 is skipped.
            b.R[i][j] = R[4 * i + j];
        }
    }
    return b;
}

static DVec3 toLocal(const DBox &box, const DVec3 &p)
{
    const DVec3 d = p - box.c;
    DVec3 q;
    for (int j = 0; j < 3; j++) {
        // Column j of R dotted with d is the transpose applied to d, which undoes toWorld only
        // while the columns are orthonormal.
        q[j] = box.R[0][j] * d[0] + box.R[1][j] * d[1] + box.R[2][j] * d[2];
    }
    return q;
}

static DVec3 toWorld(const DBox &box, const DVec3 &q)
{
    DVec3 p;
    for (int i = 0; i < 3; i++) {
        p[i] = box.c[i] + box.R[i][0] * q[0] + box.R[i][1] * q[1] + box.R[i][2] * q[2];
    }
    return p;
}

DVec3 closestPointInBox(const DBox &box, const DVec3 &p)
{
    DVec3 q = toLocal(box, p);
    for (int j = 0; j < 3; j++) {
        const double h = 0.5 * box.side[j];
        // Clamping per axis gives the nearest point because the axes are perpendicular: with sides
        // of 2, (3, 0.5, -4) becomes (1, 0.5, -1).
        q[j] = std::min(h, std::max(-h, q[j]));
    }
    return toWorld(box, q);
}

double pointBoxDistance(const DBox &box, const DVec3 &p) { return norm(p - closestPointInBox(box, p)); }

// min over u in [0, 1] of |p + u·d|²
static double clampedParameter(const DVec3 &p, const DVec3 &d)
{
    const double dd = dot(d, d);
    // A segment of zero length would divide by zero; every u gives the same point, so 0 will do.
    if (dd <= 0) {
        return 0;
    }
    // The derivative vanishes at u = -p·d / d·d; p = (-3, 0, 0) and d = (2, 0, 0) give 1.5,
    // clamped to 1.
    return std::min(1.0, std::max(0.0, -dot(p, d) / dd));
}

double segmentSegmentDistance(const DVec3 &a1, const DVec3 &a2, const DVec3 &b1, const DVec3 &b2, double *s,
                              double *t)
{
    const DVec3 u = a2 - a1, v = b2 - b1, w = a1 - b1;
    double best = HUGE_VAL, bs = 0, bt = 0;
    auto consider = [&](double cs, double ct) {
        const DVec3 d = w + cs * u - ct * v;
        const double dd = dot(d, d);
        // The strict comparison keeps the earliest candidate on a tie, which settles s and t for
        // parallel segments.
        if (dd < best) {
            best = dd;
            bs = cs;
            bt = ct;
        }
    };
    // interior stationary point
    const double uu = dot(u, u), vv = dot(v, v), uv = dot(u, v), uw = dot(u, w), vw = dot(v, w);
    const double det = uu * vv - uv * uv;
    // det vanishes for parallel or zero-length segments, which have no unique stationary point; a
    // minimum then lies on a side, so the loop below still finds it.
    if (det > 1e-300) {
        const double cs = (uv * vw - vv * uw) / det;
        const double ct = (uu * vw - uv * uw) / det;
        if (cs >= 0 && cs <= 1 && ct >= 0 && ct <= 1) {
            consider(cs, ct);
        }
    }
    // the four sides of the square
    const double ms[2] = {0, 1};
    for (double fixed : ms) {
        // With s fixed the difference is (w + s·u) - t·v, hence the negated v; with t fixed it is
        // (w - t·v) + s·u.
        consider(fixed, clampedParameter(w + fixed * u, -1.0 * v));
        consider(clampedParameter(w - fixed * v, u), fixed);
    }
    if (s) *s = bs;
    if (t) *t = bt;
    return sqrt(best);
}

double segmentBoxDistance(const DBox &box, const DVec3 &p1, const DVec3 &p2, double *t)
{
    double lo = 0, hi = 1;
    auto f = [&](double u) { return pointBoxDistance(box, p1 + u * (p2 - p1)); };
    // Each pass keeps two thirds of the interval, so 200 passes shrink it to the limit of double
    // precision.
    for (int it = 0; it < 200; it++) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) <= f(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    double best = 0.5 * (lo + hi);
    // a plateau of zero distance: the smallest parameter inside the box is the natural answer
    double enter;
    if (segmentMeetsBox(box, p1, p2, &enter)) {
        best = enter;
    }
    if (t) *t = best;
    return f(best);
}

bool segmentMeetsBox(const DBox &box, const DVec3 &p1, const DVec3 &p2, double *tEnter)
{
    const DVec3 a = toLocal(box, p1), b = toLocal(box, p2);
    double t0 = 0, t1 = 1;
    for (int j = 0; j < 3; j++) {
        const double h = 0.5 * box.side[j], d = b[j] - a[j];
        // The segment runs parallel to this slab: it is either outside for its whole length or not
        // limited by this axis.
        if (d == 0) {
            if (a[j] < -h || a[j] > h) {
                return false;
            }
            continue;
        }
        // Parameters at the two faces: h = 1, a = -3 and b = 1 give 0.5 and 1. A negative d yields
        // them in reverse, hence the swap.
        double ta = (-h - a[j]) / d, tb = (h - a[j]) / d;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // Equality passes, so touching at a single point counts as meeting.
        if (t0 > t1) {
            return false;
        }
    }
    // t0 started at 0, so a segment that begins inside reports 0; on a miss *tEnter is left
    // unwritten.
    if (tEnter) *tEnter = t0;
    return true;
}

static void boxEdges(const DBox &b, DVec3 ends[12][2])
{
    int n = 0;
    for (int axis = 0; axis < 3; axis++) {
        const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
        for (int s1 = -1; s1 <= 1; s1 += 2) {
            for (int s2 = -1; s2 <= 1; s2 += 2) {
                DVec3 q{{0, 0, 0}};
                q[o1] = s1 * 0.5 * b.side[o1];
                q[o2] = s2 * 0.5 * b.side[o2];
                q[axis] = -0.5 * b.side[axis];
                ends[n][0] = toWorld(b, q);
                q[axis] = 0.5 * b.side[axis];
                ends[n][1] = toWorld(b, q);
                n++;
            }
        }
    }
}

// Both directions are needed: a thin rod b piercing the middle of a plate a is missed by the
// plate's edges but found by the rod's. Containment is found too, since the edges of the inner box
// lie within the solid outer one.
bool boxesOverlap(const DBox &a, const DBox &b)
{
    DVec3 e[12][2];
    boxEdges(a, e);
    for (auto &edge : e) {
        if (segmentMeetsBox(b, edge[0], edge[1])) return true;
    }
    boxEdges(b, e);
    for (auto &edge : e) {
        if (segmentMeetsBox(a, edge[0], edge[1])) return true;
    }
    return false;
}

} // namespace korvtest
