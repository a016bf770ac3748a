// Double-precision triangle oracles for the collision-tree and triangle-mesh tests: ray against
// triangle, point and segment against triangle distances (true values also for zero-area
// triangles), triangle against triangle and triangle against solid box. Each works from the
// geometry directly (plane projection, edge enumeration, interval clipping) rather than by the
// library's formulas, so it can judge them.
#ifndef KORV_TESTS_SUPPORT_TRIANGLE_ORACLE_H
#define KORV_TESTS_SUPPORT_TRIANGLE_ORACLE_H

#include "support/distance_oracle.h"

namespace korvtest {

struct DTri {
    DVec3 v[3];
};

DVec3 cross(const DVec3 &a, const DVec3 &b);

// The line o + t·d meets the triangle's plane at parameter t and the triangle at barycentric
// (u, v) (u weighting v1, v weighting v2); false for a line parallel to the plane or a
// zero-area triangle. *frontFacing tells whether d points against the normal (v1−v0)×(v2−v0).
// Callers judge t >= 0 and u, v, u + v within [0, 1] themselves, with the margins they need.
bool rayPlaneHit(const DVec3 &o, const DVec3 &d, const DTri &tri, double *t, double *u, double *v,
                 bool *frontFacing);

double pointSegmentDistance(const DVec3 &p, const DVec3 &a, const DVec3 &b);
// Distance from p to the solid triangle; a zero-area triangle is its edges.
double pointTriangleDistance(const DVec3 &p, const DTri &tri);
// Distance from the segment p0-p1 to the solid triangle (0 when it crosses it).
double segmentTriangleDistance(const DVec3 &p0, const DVec3 &p1, const DTri &tri);
// Distance between two solid triangles (0 when they share a point).
double triangleTriangleDistance(const DTri &a, const DTri &b);
// Distance between a solid triangle and a solid box (0 when they share a point).
double triangleBoxDistance(const DTri &tri, const DBox &box);

} // namespace korvtest

#endif
