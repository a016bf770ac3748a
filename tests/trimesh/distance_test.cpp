// The squared-distance routines (point-triangle, segment-segment, segment-triangle) against
// double-precision brute force, their parameters against the points they name, the closed-form
// cases, and the scale-free parallel limit.

#include <math.h>
#include <random>
#include <gtest/gtest.h>
#include <korv/common.h>
#include <korv/korvmath.h>
#include "korv/src/collision_trimesh_distance.h"
#include "support/distance_oracle.h"
#include "support/triangle_oracle.h"

namespace {

using namespace korvtest;

void set(dVector3 v, double x, double y, double z)
{
    v[0] = (dReal)x;
    v[1] = (dReal)y;
    v[2] = (dReal)z;
    v[3] = 0;
}

DVec3 triPoint(const dVector3 o, const dVector3 e0, const dVector3 e1, double s, double t)
{
    return toD(o) + s * toD(e0) + t * toD(e1);
}

DTri triOf(const dVector3 o, const dVector3 e0, const dVector3 e1)
{
    DTri tri;
    tri.v[0] = toD(o);
    tri.v[1] = toD(o) + toD(e0);
    tri.v[2] = toD(o) + toD(e1);
    return tri;
}

struct RandomShapes {
    std::mt19937 rng{20261226u};
    std::uniform_real_distribution<double> u{-2.0, 2.0};
    void vec(dVector3 v) { set(v, u(rng), u(rng), u(rng)); }
};

// Parameters inside their ranges and naming points at the reported distance; the distance itself
// within single-precision rounding of the double-precision oracle.
TEST(SquaredDistance, PointTriangleAgainstBruteForce)
{
    RandomShapes r;
    for (int i = 0; i < 3000; i++) {
        dVector3 p, o, e0, e1;
        r.vec(p), r.vec(o), r.vec(e0), r.vec(e1);
        dReal s = -1, t = -1;
        const double d2 = SqrDistancePointTri(p, o, e0, e1, &s, &t);
        const double truth = pointTriangleDistance(toD(p), triOf(o, e0, e1));
        ASSERT_NEAR(sqrt(d2), truth, 2e-4 * (1 + truth)) << i;
        ASSERT_GE(s, -1e-6);
        ASSERT_GE(t, -1e-6);
        ASSERT_LE(s + t, 1 + 1e-5);
        ASSERT_NEAR(norm(triPoint(o, e0, e1, s, t) - toD(p)), truth, 2e-4 * (1 + truth)) << i;
    }
}

TEST(SquaredDistance, SegmentsAgainstBruteForce)
{
    RandomShapes r;
    for (int i = 0; i < 3000; i++) {
        dVector3 o1, d1, o2, d2;
        r.vec(o1), r.vec(d1), r.vec(o2), r.vec(d2);
        if (i % 5 == 0) {
            // nearly parallel and exactly parallel pairs
            for (int k = 0; k < 3; k++) d2[k] = (i % 10 == 0 ? -0.7f : 1.3f) * d1[k] + (i % 3 == 0 ? 1e-4f : 0.0f);
        }
        dReal s = -1, t = -1;
        const double q = SqrDistanceSegments(o1, d1, o2, d2, &s, &t);
        const DVec3 a1 = toD(o1), a2 = toD(o1) + toD(d1), b1 = toD(o2), b2 = toD(o2) + toD(d2);
        const double truth = segmentSegmentDistance(a1, a2, b1, b2, NULL, NULL);
        ASSERT_NEAR(sqrt(q), truth, 2e-4 * (1 + truth)) << i;
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 1);
        ASSERT_GE(t, 0);
        ASSERT_LE(t, 1);
        const DVec3 pa = a1 + (double)s * toD(d1), pb = b1 + (double)t * toD(d2);
        ASSERT_NEAR(norm(pa - pb), truth, 2e-4 * (1 + truth)) << i;
    }
}

TEST(SquaredDistance, SegmentTriangleAgainstBruteForce)
{
    RandomShapes r;
    int crossings = 0;
    for (int i = 0; i < 3000; i++) {
        dVector3 a, b, o, e0, e1;
        r.vec(a), r.vec(b), r.vec(o), r.vec(e0), r.vec(e1);
        if (i % 7 == 0) {
            // parallel to the triangle's plane
            dVector3 n;
            dCalcVectorCross3(n, e0, e1);
            const dReal k = dCalcVectorDot3(n, n);
            dVector3 d;
            for (int j = 0; j < 3; j++) d[j] = b[j] - a[j];
            const dReal f = dCalcVectorDot3(d, n) / k;
            for (int j = 0; j < 3; j++) b[j] -= f * n[j];
        }
        dReal rr = -1, s = -1, t = -1;
        const double q = SqrDistanceSegTri(a, b, o, e0, e1, &rr, &s, &t);
        const double truth = segmentTriangleDistance(toD(a), toD(b), triOf(o, e0, e1));
        if (truth == 0) crossings++;
        ASSERT_NEAR(sqrt(q), truth, 5e-4 * (1 + truth)) << i;
        ASSERT_GE(rr, 0);
        ASSERT_LE(rr, 1);
        ASSERT_GE(s, -1e-5);
        ASSERT_GE(t, -1e-5);
        ASSERT_LE(s + t, 1 + 1e-5);
        const DVec3 ps = toD(a) + (double)rr * (toD(b) - toD(a));
        ASSERT_NEAR(norm(ps - triPoint(o, e0, e1, s, t)), truth, 5e-4 * (1 + truth)) << i;
    }
    EXPECT_GT(crossings, 30);
}

TEST(SquaredDistance, ClosedFormCases)
{
    dVector3 o, e0, e1, p;
    set(o, 0, 0, 0), set(e0, 1, 0, 0), set(e1, 0, 1, 0);
    dReal s, t;
    set(p, 0.2, 0.3, 0.5);
    EXPECT_FLOAT_EQ(SqrDistancePointTri(p, o, e0, e1, &s, &t), 0.25f);
    EXPECT_FLOAT_EQ(s, 0.2f);
    EXPECT_FLOAT_EQ(t, 0.3f);
    set(p, 2, -1, 0);
    EXPECT_FLOAT_EQ(SqrDistancePointTri(p, o, e0, e1, &s, &t), 2.0f);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(t, 0);
    // null outputs: the distance alone
    EXPECT_FLOAT_EQ(SqrDistancePointTri(p, o, e0, e1), 2.0f);

    // crossing segments meet at their parameters
    dVector3 a, da, b, db;
    set(a, -1, 0.5, 0), set(da, 2, 0, 0), set(b, 0.5, -1, 0), set(db, 0, 4, 0);
    EXPECT_FLOAT_EQ(SqrDistanceSegments(a, da, b, db, &s, &t), 0);
    EXPECT_FLOAT_EQ(s, 0.75f);
    EXPECT_FLOAT_EQ(t, 0.375f);
    // parallel, overlapping, 0.5 apart: the square of the separation, one parameter at an end
    set(b, 0.5, 1.0, 0), set(db, 3, 0, 0);
    EXPECT_FLOAT_EQ(SqrDistanceSegments(a, da, b, db, &s, &t), 0.25f);
    EXPECT_TRUE(s == 0 || s == 1 || t == 0 || t == 1);

    // a segment piercing the triangle at (0.25, 0.25, 0)
    dVector3 end;
    set(a, 0.25, 0.25, 1), set(end, 0.25, 0.25, -3);
    dReal r;
    EXPECT_FLOAT_EQ(SqrDistanceSegTri(a, end, o, e0, e1, &r, &s, &t), 0);
    EXPECT_FLOAT_EQ(r, 0.25f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.25f);
    // parallel to the plane above it: the nearest of the edges and the ends
    set(a, -1, 0.2, 0.3), set(end, 2, 0.2, 0.3);
    EXPECT_NEAR(SqrDistanceSegTri(a, end, o, e0, e1, &r, &s, &t), 0.09f, 1e-6);
    EXPECT_NEAR(SqrDistanceSegTri(a, end, o, e0, e1), 0.09f, 1e-6);
}

// The parallel limit is relative to the lengths, so shapes a hundred times smaller give the same
// answers scaled: two crossing 1 cm segments meet, a point near a tiny triangle is measured to its
// interior, and a zero-area triangle is measured to its edges (never an infinite distance).
TEST(SquaredDistance, ParallelLimitIsScaleFree)
{
    const double k = 0.01;
    dVector3 a, da, b, db;
    set(a, -k, 0.5 * k, 0), set(da, 2 * k, 0, 0), set(b, 0.5 * k, -k, 0), set(db, 0, 4 * k, 0);
    dReal s, t;
    EXPECT_NEAR(SqrDistanceSegments(a, da, b, db, &s, &t), 0, 1e-6 * k * k);
    EXPECT_NEAR(s, 0.75f, 1e-5);
    EXPECT_NEAR(t, 0.375f, 1e-5);

    dVector3 o, e0, e1, p;
    set(o, 0, 0, 0), set(e0, k, 0, 0), set(e1, 0, k, 0), set(p, 0.2 * k, 0.3 * k, 0.5 * k);
    EXPECT_NEAR(SqrDistancePointTri(p, o, e0, e1, &s, &t), 0.25 * k * k, 1e-9);
    EXPECT_NEAR(s, 0.2f, 1e-5);

    // collinear corners: the distance to the segment from (0,0,0) to (2,0,0)
    set(e0, 1, 0, 0), set(e1, 2, 0, 0), set(p, 1.5, 1, 0);
    const dReal d2 = SqrDistancePointTri(p, o, e0, e1, &s, &t);
    EXPECT_FLOAT_EQ(d2, 1.0f);
    EXPECT_NEAR(triPoint(o, e0, e1, s, t)[0], 1.5, 1e-6);

    // a segment 1 cm long crossing a 1 cm triangle
    dVector3 end;
    set(e0, k, 0, 0), set(e1, 0, k, 0);
    set(a, 0.25 * k, 0.25 * k, k), set(end, 0.25 * k, 0.25 * k, -k);
    dReal r;
    EXPECT_NEAR(SqrDistanceSegTri(a, end, o, e0, e1, &r, &s, &t), 0, 1e-6 * k * k);
    EXPECT_NEAR(r, 0.5f, 1e-5);
}

} // namespace
