// Double-precision distance oracles for the collision tests: closest points of segments, points
// and segments against solid boxes, and an overlap test of two oriented boxes by their edges. Each
// works by a method of its own (candidate enumeration, ternary search, slab clipping) rather than
// by the library's formulas, so it can judge them.
#ifndef KORV_TESTS_SUPPORT_DISTANCE_ORACLE_H
#define KORV_TESTS_SUPPORT_DISTANCE_ORACLE_H

#include <korv/common.h>

namespace korvtest {

struct DVec3 {
    double x[3];
    double operator[](int i) const { return x[i]; }
    double &operator[](int i) { return x[i]; }
};

DVec3 toD(const dReal *v);
DVec3 operator+(const DVec3 &a, const DVec3 &b);
DVec3 operator-(const DVec3 &a, const DVec3 &b);
DVec3 operator*(double s, const DVec3 &a);
double dot(const DVec3 &a, const DVec3 &b);
double norm(const DVec3 &a);

// A solid oriented box: centre, rotation (a dMatrix3, columns are the local axes) and full sides.
struct DBox {
    DVec3 c;
    double R[3][3];
    DVec3 side;
};
DBox toDBox(const dReal *c, const dReal *R, const dReal *side);

// The point of the box nearest to p (p itself when inside) and its distance.
DVec3 closestPointInBox(const DBox &box, const DVec3 &p);
double pointBoxDistance(const DBox &box, const DVec3 &p);

// Closest points of the segments a1-a2 and b1-b2: the squared distance is a convex quadratic in
// (s, t) over the unit square; its minimum is the interior stationary point or lies on one of the
// four sides, and every candidate is evaluated. Returns the distance; s and t locate the points.
double segmentSegmentDistance(const DVec3 &a1, const DVec3 &a2, const DVec3 &b1, const DVec3 &b2, double *s,
                              double *t);

// The smallest distance between the segment p1-p2 and the solid box, found by ternary search on
// the segment parameter (the distance to a convex set is convex along a line); *t is the parameter.
double segmentBoxDistance(const DBox &box, const DVec3 &p1, const DVec3 &p2, double *t);

// Slab clipping of the segment against the solid box: true when they share a point; *tEnter is the
// first parameter inside.
bool segmentMeetsBox(const DBox &box, const DVec3 &p1, const DVec3 &p2, double *tEnter = 0);

// Two solid boxes overlap exactly when an edge of one meets the other solid: a vertex of their
// (bounded, convex) intersection is a vertex of one box inside the other or an edge of one
// crossing a face of the other.
bool boxesOverlap(const DBox &a, const DBox &b);

} // namespace korvtest

#endif
