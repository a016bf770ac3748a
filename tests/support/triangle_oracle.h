// Double-precision oracles for triangles: the distance from a point or a segment to a triangle,
// whether a triangle meets a solid box, and whether a convex set of half-spaces keeps it. They work
// by methods of their own (projection and edge enumeration, polygon clipping) rather than by the
// library's formulas, so they can judge them.
#ifndef KORV_TESTS_SUPPORT_TRIANGLE_ORACLE_H
#define KORV_TESTS_SUPPORT_TRIANGLE_ORACLE_H

#include "support/distance_oracle.h"

namespace korvtest {

DVec3 cross(const DVec3 &a, const DVec3 &b);

// The point of the segment a-b nearest to p, and its distance.
double pointSegmentDistance(const DVec3 &p, const DVec3 &a, const DVec3 &b);

// Inside the triangle's plane projection the distance is the height over the plane; outside (or
// for a triangle of zero area) it is the nearest edge's.
double pointTriangleDistance(const DVec3 &p, const DVec3 &a, const DVec3 &b, const DVec3 &c);

// 0 when the segment crosses the triangle; otherwise the least of the end points' distances to the
// triangle and the segment's distances to the three edges.
double segmentTriangleDistance(const DVec3 &p1, const DVec3 &p2, const DVec3 &a, const DVec3 &b, const DVec3 &c);

// The same distance by sampling the segment at n + 1 evenly spaced points: never below the true
// distance and above it by at most half the spacing.
double sampledSegmentTriangleDistance(const DVec3 &p1, const DVec3 &p2, const DVec3 &a, const DVec3 &b,
                                      const DVec3 &c, int n);

// The triangle clipped by the six faces of the axis-aligned box centre ± half: true when anything
// is left (touching counts).
bool triangleMeetsBox(const DVec3 &a, const DVec3 &b, const DVec3 &c, const DVec3 &center, const DVec3 &half);

// The largest signed distance n·v + d of the triangle's nearest vertex over the planes: the
// triangle is wholly outside some plane exactly when this is > 0. Normals are normalised here.
double triangleOutsideMargin(const DVec3 &a, const DVec3 &b, const DVec3 &c, const double (*planes)[4], int count);

} // namespace korvtest

#endif
