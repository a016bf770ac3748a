// Double-precision ray intersection oracle for the ray colliders: sphere, box, capsule, cylinder,
// plane and convex hull. Every shape here is convex, so the points of the line o + t·d inside it
// form one interval [tIn, tOut]; each shape finds that interval by its own decomposition (a
// quadratic, slabs, a union of a clipped cylinder and two balls, half-spaces) together with the
// outward normal of the surface that bounds it at each end. A ray starting outside hits at tIn,
// one starting inside leaves at tOut with the normal turned inwards; hits beyond the length, or
// behind the origin, are misses.
#ifndef KORV_TESTS_SUPPORT_RAY_ORACLE_H
#define KORV_TESTS_SUPPORT_RAY_ORACLE_H

#include <vector>
#include "support/distance_oracle.h"

namespace korvtest {

struct RayHit {
    bool hit = false;
    double t = 0;    // distance along the unit direction
    DVec3 normal{};  // against the ray: outward when the ray starts outside, inward from inside
};

// The part of a line inside a convex shape, with the outward normals at both ends.
struct LineSpan {
    bool empty = true;
    double tIn = 0, tOut = 0;
    DVec3 nIn{}, nOut{};
};

// From a span: the hit of a ray of the given length (the origin lies inside when tIn < 0 < tOut).
RayHit hitFromSpan(const LineSpan &span, double length);

LineSpan sphereSpan(const DVec3 &o, const DVec3 &d, const DVec3 &centre, double radius);
LineSpan boxSpan(const DVec3 &o, const DVec3 &d, const DBox &box);
// A capsule: the points within radius of the segment a-b.
LineSpan capsuleSpan(const DVec3 &o, const DVec3 &d, const DVec3 &a, const DVec3 &b, double radius);
// A flat-ended cylinder: centre, unit axis, radius and full length.
LineSpan cylinderSpan(const DVec3 &o, const DVec3 &d, const DVec3 &centre, const DVec3 &axis, double radius,
                      double length);
// The solid half-space n·x <= w (n of unit length).
LineSpan halfSpaceSpan(const DVec3 &o, const DVec3 &d, const DVec3 &n, double w);
// A hull given by world planes n·x <= w (n of unit length), intersected half-space by half-space.
struct DPlane {
    DVec3 n;
    double w;
};
LineSpan convexSpan(const DVec3 &o, const DVec3 &d, const std::vector<DPlane> &planes);

} // namespace korvtest

#endif
