// The capsule collider's distances against double-precision oracles: segment to box, point to
// triangle, segment to segment and segment to triangle, over random shapes and the parallel,
// touching, piercing and degenerate configurations.

#include "PELZOR/PZR_LSSAABBOverlap.h"
#include "PELZOR/PZR_LSSTriOverlap.h"

#include "support/triangle_oracle.h"

#include <gtest/gtest.h>

#include <math.h>

#include <random>

using namespace Pelzor;
using QirMaths::Point;
using korvtest::DVec3;

namespace {

DVec3 d3(const Point &p) { return DVec3{{p.x, p.y, p.z}}; }

struct Rng {
    std::mt19937 gen{20201u};
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Point point(float r) { return Point(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); }
};

// Single-precision squared distances against a double value d: within a few float ulps of the
// scale of the inputs (squared distances lose precision as the coordinates grow).
void expectSquared(float got, double d, double scale, const char *what, int i)
{
    const double want = d * d;
    const double tol = 2e-5 * (1.0 + scale * scale) + 1e-4 * want;
    EXPECT_NEAR(got, want, tol) << what << " case " << i;
    EXPECT_GE(got, 0.0f) << what << " case " << i;
}

// A segment whose direction is exactly axis-aligned along some axes (zero components pick the
// box distance's special cases), touching or ending on faces, or of zero length.
QirMaths::Segment specialSegment(Rng &rng, int kind)
{
    Point a = rng.point(3.0f), b = rng.point(3.0f);
    switch (kind % 5) {
    case 0: b.y = a.y; break;             // one zero direction component
    case 1: b.y = a.y; b.z = a.z; break;  // runs along x
    case 2: b = a; break;                 // zero length
    case 3: a.x = 1.0f; b.x = 1.0f; break; // in the plane of a face
    default: break;
    }
    return QirMaths::Segment(a, b);
}

TEST(SegmentBoxDistance, ClosedFormCases)
{
    const Point c(0, 0, 0), e(1, 1, 1);
    const struct {
        Point p0, p1;
        float want;
    } cases[] = {
        {Point(5, 0, 0), Point(-5, 0, 0), 0.0f}, {Point(5, 0, 0), Point(3, 0, 0), 4.0f},
        {Point(3, 0, 0), Point(5, 0, 0), 4.0f},  {Point(3, 3, 0), Point(3, 3, 0), 8.0f},
        {Point(-5, 2, 0), Point(5, 2, 0), 1.0f}, {Point(1, 0.5f, 0), Point(4, 4, 4), 0.0f},
        {Point(3, 3, 3), Point(4, 5, 6), 12.0f},
    };
    for (const auto &k : cases) {
        EXPECT_FLOAT_EQ(PZR_SegmentOBBSqrDist(QirMaths::Segment(k.p0, k.p1), c, e), k.want);
    }
    // The line form's parameter: along x at y = 2 the line leaves the box's slab at x = 1.
    float t = -1.0f;
    EXPECT_FLOAT_EQ(SqrDistance(QirMaths::Ray(Point(-5, 2, 0), Point(10, 0, 0)), c, e, &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 0.6f);
}

TEST(SegmentBoxDistance, MatchesOracleOnRandomAndSpecialSegments)
{
    Rng rng;
    for (int i = 0; i < 4000; i++) {
        const Point c = rng.point(2.0f);
        const Point e(rng.uniform(0.0f, 2.0f), rng.uniform(0.0f, 2.0f), rng.uniform(0.0f, 2.0f));
        const QirMaths::Segment s = i < 2000 ? specialSegment(rng, i) : QirMaths::Segment(rng.point(5.0f), rng.point(5.0f));
        korvtest::DBox box;
        box.c = d3(c);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) box.R[r][k] = r == k ? 1.0 : 0.0;
        box.side = DVec3{{2.0 * e.x, 2.0 * e.y, 2.0 * e.z}};
        double t;
        const double d = korvtest::segmentBoxDistance(box, d3(s.mP0), d3(s.mP1), &t);
        expectSquared(PZR_SegmentOBBSqrDist(s, c, e), d, 5.0, "segment-box", i);
        // Mirroring the whole configuration changes nothing.
        const QirMaths::Segment m(Point(-s.mP0.x, s.mP0.y, -s.mP0.z), Point(-s.mP1.x, s.mP1.y, -s.mP1.z));
        expectSquared(PZR_SegmentOBBSqrDist(m, Point(-c.x, c.y, -c.z), e), d, 5.0, "mirrored segment-box", i);
    }
}

TEST(SegmentSegmentDistance, MatchesOracleIncludingParallelAndZeroLength)
{
    // Closed forms: a zero-length first segment is measured to the whole second segment, not to
    // its start; parallel segments; short non-parallel segments far apart.
    const QirMaths::Segment x01(Point(0, 0, 0), Point(1, 0, 0));
    EXPECT_FLOAT_EQ(PZR_SegmentSegmentSqrDist(QirMaths::Segment(Point(0.5f, 1, 0), Point(0.5f, 1, 0)), x01), 1.0f);
    EXPECT_FLOAT_EQ(PZR_SegmentSegmentSqrDist(x01, QirMaths::Segment(Point(0.5f, 1, 0), Point(0.5f, 1, 0))), 1.0f);
    EXPECT_FLOAT_EQ(PZR_SegmentSegmentSqrDist(x01, QirMaths::Segment(Point(0.5f, 1, 0), Point(2, 1, 0))), 1.0f);
    EXPECT_NEAR(PZR_SegmentSegmentSqrDist(QirMaths::Segment(Point(0, 0, 0), Point(0.01f, 0, 0)),
                                          QirMaths::Segment(Point(0.005f, -0.005f, 1), Point(0.005f, 0.005f, 1))),
                1.0f, 1e-6f);

    Rng rng;
    for (int i = 0; i < 4000; i++) {
        Point a = rng.point(3.0f), b = rng.point(3.0f), c = rng.point(3.0f), d = rng.point(3.0f);
        switch (i % 4) {
        case 0: d = c + (b - a) * rng.uniform(-2.0f, 2.0f); break; // parallel
        case 1: (rng.pick(2) ? b : d) = (rng.pick(2) ? a : c); break; // a zero-length one, or shared end
        default: break;
        }
        double s, t;
        const double want = korvtest::segmentSegmentDistance(d3(a), d3(b), d3(c), d3(d), &s, &t);
        expectSquared(PZR_SegmentSegmentSqrDist(QirMaths::Segment(a, b), QirMaths::Segment(c, d)), want, 3.0,
                      "segment-segment", i);
    }
}

TEST(PointTriangleDistance, MatchesOracleIncludingDegenerateTriangles)
{
    const Point p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    EXPECT_NEAR(PZR_PointTriangleSqrDist(Point(0.3f, 0.2f, 0.5f), p0, p1, p2), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(PZR_PointTriangleSqrDist(Point(2, 0, 1), p0, p1, p2), 2.0f);
    // A triangle collapsed to a point, and one collapsed to a segment: the distance to what is left.
    EXPECT_FLOAT_EQ(PZR_PointTriangleSqrDist(Point(1, 1, 2), Point(1, 1, 1), Point(1, 1, 1), Point(1, 1, 1)), 1.0f);
    EXPECT_FLOAT_EQ(PZR_PointTriangleSqrDist(Point(0.5f, 1, 0), p0, p1, Point(2, 0, 0)), 1.0f);

    Rng rng;
    for (int i = 0; i < 4000; i++) {
        Point a = rng.point(2.0f), b = rng.point(2.0f), c = rng.point(2.0f);
        switch (i % 4) {
        case 0: c = a + (b - a) * rng.uniform(-1.0f, 2.0f); break; // collinear
        case 1: c = b; break;                                      // repeated corner
        default: break;
        }
        const Point p = rng.point(3.0f);
        expectSquared(PZR_PointTriangleSqrDist(p, a, b, c), korvtest::pointTriangleDistance(d3(p), korvtest::DTri{{d3(a), d3(b), d3(c)}}),
                      3.0, "point-triangle", i);
    }
}

TEST(SegmentTriangleDistance, ClosedFormCases)
{
    const Point p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    const struct {
        Point a, b, v0, v1, v2;
        float want;
    } cases[] = {
        // Piercing, also by a segment and a triangle so small that their triple product is tiny.
        {Point(0.2f, 0.2f, -1), Point(0.2f, 0.2f, 1), p0, p1, p2, 0.0f},
        {Point(0.002f, 0.002f, -0.01f), Point(0.002f, 0.002f, 0.01f), p0, Point(0.01f, 0, 0), Point(0, 0.01f, 0), 0.0f},
        // Parallel to the plane; zero length above the interior; ending on the triangle.
        {Point(0.1f, 0.1f, 1), Point(0.5f, 0.1f, 1), p0, p1, p2, 1.0f},
        {Point(0.3f, 0.2f, 0.5f), Point(0.3f, 0.2f, 0.5f), p0, p1, p2, 0.25f},
        {Point(0.2f, 0.2f, 0), Point(0.2f, 0.2f, 3), p0, p1, p2, 0.0f},
        // A triangle collapsed to a point, one collapsed to a segment.
        {Point(0, 0, 0), Point(2, 0, 0), Point(1, 1, 1), Point(1, 1, 1), Point(1, 1, 1), 2.0f},
        {Point(0, 1, -1), Point(0, 1, 1), p0, p1, Point(2, 0, 0), 1.0f},
    };
    for (const auto &k : cases) {
        EXPECT_NEAR(PZR_SegmentTriangleSqrDist(QirMaths::Segment(k.a, k.b), k.v0, k.v1, k.v2), k.want, 1e-6f);
    }
}

TEST(SegmentTriangleDistance, MatchesOracleAndDenseSampling)
{
    Rng rng;
    for (int i = 0; i < 3000; i++) {
        Point a = rng.point(2.0f), b = rng.point(2.0f), c = rng.point(2.0f);
        Point s0 = rng.point(3.0f), s1 = rng.point(3.0f);
        const Point n = (b - a) ^ (c - a);
        switch (i % 6) {
        case 0: s1 = s0 + (((b - a) * rng.uniform(-1, 1)) + ((c - a) * rng.uniform(-1, 1))); break; // parallel
        case 1: s1 = s0; break;                                                       // zero length
        case 2: c = a + (b - a) * rng.uniform(-1.0f, 2.0f); break;                    // zero area
        case 3: {                                                                     // piercing
            const Point x = a + (b - a) * 0.3f + (c - a) * 0.3f;
            s0 = x + n * rng.uniform(0.01f, 0.5f);
            s1 = x - n * rng.uniform(0.01f, 0.5f);
            break;
        }
        case 4: { // small shapes
            const float k = 0.01f;
            a = a * k; b = b * k; c = c * k; s0 = s0 * k; s1 = s1 * k;
            break;
        }
        default: break;
        }
        const double want = korvtest::segmentTriangleDistance(d3(s0), d3(s1), korvtest::DTri{{d3(a), d3(b), d3(c)}});
        const double scale = (i % 6 == 4) ? 0.03 : 3.0;
        const float got = PZR_SegmentTriangleSqrDist(QirMaths::Segment(s0, s1), a, b, c);
        EXPECT_NEAR(got, want * want, 2e-5 * (scale * scale) + 1e-4 * want * want) << "case " << i;
        EXPECT_GE(got, 0.0f);
        // The sampled distance bounds the true one from above, within half a sample spacing.
        const int samples = 400;
        const double sampled = korvtest::sampledSegmentTriangleDistance(d3(s0), d3(s1), korvtest::DTri{{d3(a), d3(b), d3(c)}}, samples);
        const double spacing = korvtest::norm(d3(s1) - d3(s0)) / samples;
        EXPECT_LE(want, sampled + 1e-9) << "case " << i;
        EXPECT_GE(want, sampled - 0.5 * spacing - 1e-9) << "case " << i;
    }
}

} // namespace
