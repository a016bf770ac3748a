// The shared collision geometry: the sphere contact, closest points of lines, segments and boxes
// against double-precision oracles, the oriented-box overlap test against an edge-based oracle,
// and the clipping routines against a brute-force construction of the clipped polygon.
#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include "collision_util.h"
#include "support/distance_oracle.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DBox;
using korvtest::DVec3;
using korvtest::toD;

namespace {

// ---- Spheres ----

TEST(CollideSpheres, ClosedForms)
{
    struct Case {
        dReal c2[3];
        dReal r1, r2;
        int n;
        dReal pos[3], normal[3], depth;
    } cases[] = {
        // coincident centres: (1, 0, 0) at p1, depth r1 + r2
        {{1, 2, 3}, 0.5f, 0.25f, 1, {1, 2, 3}, {1, 0, 0}, 0.75f},
        // exactly touching: depth 0, the point where the surfaces meet
        {{1, 2, 4}, 0.5f, 0.5f, 1, {1, 2, 3.5f}, {0, 0, -1}, 0},
        // overlapping along x: midpoint of the two deepest points
        {{2.5f, 2, 3}, 1, 1, 1, {1.75f, 2, 3}, {-1, 0, 0}, 0.5f},
        // apart
        {{1, 2, 4.01f}, 0.5f, 0.5f, 0, {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const Case &k : cases) {
        dVector3 p1 = {1, 2, 3, 0}, p2 = {k.c2[0], k.c2[1], k.c2[2], 0};
        dContactGeom c;
        ASSERT_EQ(dCollideSpheres(p1, k.r1, p2, k.r2, &c), k.n);
        if (k.n) {
            EXPECT_VEC3_NEAR(c.pos, k.pos[0], k.pos[1], k.pos[2], 1e-6);
            EXPECT_VEC3_NEAR(c.normal, k.normal[0], k.normal[1], k.normal[2], 1e-6);
            EXPECT_NEAR(c.depth, k.depth, 1e-6);
        }
    }
}

// ---- Lines ----

TEST(LineClosestApproach, ParallelGivesZeroAndSkewMatchesTheNormalEquations)
{
    dVector3 pa = {0, 0, 0, 0}, pb = {1, 2, 3, 0}, u = {1, 0, 0, 0};
    dReal alpha = 5, beta = 5;
    dLineClosestApproach(pa, u, pb, u, &alpha, &beta);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(beta, 0);
    // nearly parallel: 1 - (ua·ub)² = 1e-5 is below the 1e-4 tolerance
    dVector3 ub = {sqrtf(1 - 1e-5f), sqrtf(1e-5f), 0, 0};
    dLineClosestApproach(pa, u, pb, ub, &alpha, &beta);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(beta, 0);

    Random rnd(7);
    for (int i = 0; i < 200; i++) {
        dVector3 a, b, ua, ubr;
        rnd.vector(a, -2, 2);
        rnd.vector(b, -2, 2);
        rnd.vector(ua, -1, 1);
        rnd.vector(ubr, -1, 1);
        dNormalize3(ua);
        dNormalize3(ubr);
        const double c = dCalcVectorDot3(ua, ubr);
        if (1 - c * c < 0.01) continue;
        dLineClosestApproach(a, ua, b, ubr, &alpha, &beta);
        // the connecting vector must be orthogonal to both lines
        DVec3 d = (toD(b) + (double)beta * toD(ubr)) - (toD(a) + (double)alpha * toD(ua));
        EXPECT_NEAR(korvtest::dot(d, toD(ua)), 0, 2e-5);
        EXPECT_NEAR(korvtest::dot(d, toD(ubr)), 0, 2e-5);
    }
}

// ---- Segments ----

void expectOnSegment(const dReal *p, const dReal *s1, const dReal *s2, double tol)
{
    const DVec3 a = toD(s1), b = toD(s2), q = toD(p);
    const DVec3 d = b - a;
    double t = korvtest::dot(q - a, d) / std::max(korvtest::dot(d, d), 1e-30);
    t = std::min(1.0, std::max(0.0, t));
    EXPECT_LT(korvtest::norm(q - (a + t * d)), tol) << "point off its segment";
}

TEST(ClosestLineSegmentPoints, DegenerateAndParallelSegments)
{
    dVector3 cp1, cp2;
    // a zero-length first segment: the point and its foot on the other
    {
        dVector3 a = {1, 1, 0, 0}, b1 = {0, 0, 0, 0}, b2 = {2, 0, 0, 0};
        dClosestLineSegmentPoints(a, a, b1, b2, cp1, cp2);
        EXPECT_VEC3_NEAR(cp1, 1, 1, 0, 1e-6);
        EXPECT_VEC3_NEAR(cp2, 1, 0, 0, 1e-6);
    }
    // two zero-length segments: a1 and b1
    {
        dVector3 a = {1, 1, 0, 0}, b = {3, -1, 2, 0};
        dClosestLineSegmentPoints(a, a, b, b, cp1, cp2);
        EXPECT_VEC3_NEAR(cp1, 1, 1, 0, 0);
        EXPECT_VEC3_NEAR(cp2, 3, -1, 2, 0);
    }
    // parallel and overlapping: an end point of one and its foot on the other
    {
        dVector3 a1 = {0, 0, 0, 0}, a2 = {2, 0, 0, 0}, b1 = {1, 1, 0, 0}, b2 = {3, 1, 0, 0};
        dClosestLineSegmentPoints(a1, a2, b1, b2, cp1, cp2);
        EXPECT_VEC3_NEAR(cp1, 1, 0, 0, 1e-6);
        EXPECT_VEC3_NEAR(cp2, 1, 1, 0, 1e-6);
    }
}

TEST(ClosestLineSegmentPoints, MatchesTheDoublePrecisionOracle)
{
    Random rnd(11);
    for (int i = 0; i < 2000; i++) {
        dVector3 a1, a2, b1, b2, cp1, cp2;
        rnd.vector(a1, -2, 2);
        rnd.vector(a2, -2, 2);
        rnd.vector(b1, -2, 2);
        rnd.vector(b2, -2, 2);
        if (i % 4 == 0) {
            // b parallel to a, shifted: the determinant vanishes
            for (int k = 0; k < 3; k++) {
                b1[k] = a1[k] + 0.3f * (k + 1);
                b2[k] = b1[k] + 0.5f * (a2[k] - a1[k]);
            }
        }
        dClosestLineSegmentPoints(a1, a2, b1, b2, cp1, cp2);
        double s, t;
        const double dist = korvtest::segmentSegmentDistance(toD(a1), toD(a2), toD(b1), toD(b2), &s, &t);
        expectOnSegment(cp1, a1, a2, 1e-5);
        expectOnSegment(cp2, b1, b2, 1e-5);
        EXPECT_NEAR(korvtest::norm(toD(cp1) - toD(cp2)), dist, 2e-5) << "case " << i;
    }
}

// ---- Segment against box ----

TEST(ClosestLineBoxPoints, MatchesTheDoublePrecisionOracle)
{
    Random rnd(13);
    for (int i = 0; i < 1000; i++) {
        dVector3 c, side, p1, p2, lret, bret;
        dMatrix3 R;
        rnd.vector(c, -1, 1);
        rnd.vector(side, 0.2f, 2);
        rnd.rotation(R);
        rnd.vector(p1, -3, 3);
        rnd.vector(p2, -3, 3);
        if (i % 5 == 0) {
            // parallel to a box axis
            for (int k = 0; k < 3; k++) p2[k] = p1[k] + 2 * R[4 * k + (i / 5) % 3];
        }
        dClosestLineBoxPoints(p1, p2, c, R, side, lret, bret);
        const DBox box = korvtest::toDBox(c, R, side);
        double t;
        const double dist = korvtest::segmentBoxDistance(box, toD(p1), toD(p2), &t);
        expectOnSegment(lret, p1, p2, 1e-5);
        EXPECT_LT(korvtest::pointBoxDistance(box, toD(bret)), 1e-5) << "box point outside the box";
        EXPECT_NEAR(korvtest::norm(toD(lret) - toD(bret)), dist, 5e-5) << "case " << i;
        double tEnter;
        if (korvtest::segmentMeetsBox(box, toD(p1), toD(p2), &tEnter)) {
            // through the box: the entry point, twice
            const DVec3 entry = toD(p1) + tEnter * (toD(p2) - toD(p1));
            EXPECT_LT(korvtest::norm(toD(lret) - entry), 5e-5) << "case " << i;
            EXPECT_LT(korvtest::norm(toD(bret) - entry), 5e-5) << "case " << i;
        }
    }
}

TEST(ClosestLineBoxPoints, SegmentBeyondAFaceGivesAPointOnThatFace)
{
    dVector3 c = {0, 0, 0, 0}, side = {2, 2, 2, 0}, lret, bret;
    dMatrix3 R;
    dRSetIdentity(R);
    // parallel to x, above the z = 1 face
    dVector3 p1 = {-0.5f, 0.2f, 3, 0}, p2 = {0.7f, 0.2f, 3, 0};
    dClosestLineBoxPoints(p1, p2, c, R, side, lret, bret);
    EXPECT_NEAR(bret[2], 1, 1e-6);
    EXPECT_NEAR(lret[2], 3, 1e-6);
    EXPECT_NEAR(bret[0], lret[0], 1e-6);
    EXPECT_NEAR(bret[1], 0.2f, 1e-6);
}

// ---- Oriented boxes ----

TEST(BoxTouchesBox, TouchingBoxesTouch)
{
    dMatrix3 R;
    dRSetIdentity(R);
    dVector3 p1 = {0, 0, 0, 0}, p2 = {0, 0, 1, 0}, p3 = {0, 0, 1.001f, 0}, s = {1, 1, 1, 0};
    EXPECT_EQ(dBoxTouchesBox(p1, R, s, p2, R, s), 1);
    EXPECT_EQ(dBoxTouchesBox(p1, R, s, p3, R, s), 0);
}

// The oracle judges slightly shrunk and slightly grown copies, so that rounding on the boundary
// cannot decide a case: a shrunk pair that overlaps must touch, a grown pair that is apart must be
// apart.
TEST(BoxTouchesBox, AgreesWithTheEdgeOracle)
{
    Random rnd(17);
    int overlaps = 0, aparts = 0;
    for (int i = 0; i < 3000; i++) {
        dVector3 p1, p2, s1, s2;
        dMatrix3 R1, R2;
        rnd.vector(p1, -1, 1);
        rnd.vector(p2, -1, 1);
        rnd.vector(s1, 0.2f, 1.5f);
        rnd.vector(s2, 0.2f, 1.5f);
        rnd.rotation(R1);
        rnd.rotation(R2);
        const int touches = dBoxTouchesBox(p1, R1, s1, p2, R2, s2);
        DBox a = korvtest::toDBox(p1, R1, s1), b = korvtest::toDBox(p2, R2, s2);
        DBox as = a, bs = b, ag = a, bg = b;
        for (int k = 0; k < 3; k++) {
            as.side[k] *= 0.999;
            bs.side[k] *= 0.999;
            ag.side[k] *= 1.001;
            bg.side[k] *= 1.001;
        }
        if (korvtest::boxesOverlap(as, bs)) {
            EXPECT_EQ(touches, 1) << "case " << i;
            overlaps++;
        }
        if (!korvtest::boxesOverlap(ag, bg)) {
            EXPECT_EQ(touches, 0) << "case " << i;
            aparts++;
        }
    }
    // both outcomes are well represented
    EXPECT_GT(overlaps, 300);
    EXPECT_GT(aparts, 300);
}

TEST(InfiniteAABB, AllBoundsInfinite)
{
    dReal aabb[6] = {0, 0, 0, 0, 0, 0};
    dInfiniteAABB(NULL, aabb);
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(isinf(aabb[i]));
        EXPECT_EQ(aabb[i] < 0, i % 2 == 0);
    }
}

// ---- Clipping ----

TEST(ClipEdgeToPlane, Cases)
{
    const dVector4 plane = {0, 0, 1, -1}; // keeps z >= 1
    struct Case {
        dReal z0, z1;
        bool kept;
        dReal e0, e1; // z of the ends afterwards
    } cases[] = {
        {0, 0.5f, false, 0, 0.5f}, // wholly behind
        {2, 3, true, 2, 3},        // wholly in front
        {0, 3, true, 1, 3},        // crosses: the end behind moves onto the plane
        {3, 0, true, 3, 1},
        {1, 0, true, 1, 0},        // one end on the plane, the other behind: left unchanged
    };
    for (const Case &k : cases) {
        dVector3 a = {0.5f, 2, k.z0, 0}, b = {1.5f, 4, k.z1, 0};
        EXPECT_EQ(dClipEdgeToPlane(a, b, plane), k.kept) << k.z0 << " " << k.z1;
        EXPECT_NEAR(a[2], k.e0, 1e-6);
        EXPECT_NEAR(b[2], k.e1, 1e-6);
        if (k.z0 == 0 && k.z1 == 3) {
            // the crossing lies on the edge, a third of the way
            EXPECT_NEAR(a[0], 0.5f + 1.0f / 3, 1e-6);
            EXPECT_NEAR(a[1], 2 + 2.0f / 3, 1e-6);
        }
    }
}

// The clipped polygon built independently: the vertices in front of or on the plane and, for
// every edge with ends strictly on opposite sides, its crossing, all in double precision. The
// library's output must be this set, in the input's order around the polygon.
std::vector<DVec3> bruteForceClip(const std::vector<DVec3> &in, const double plane[4])
{
    std::vector<DVec3> out;
    const size_t n = in.size();
    for (size_t i = 0; i < n; i++) {
        const DVec3 &p = in[(i + n - 1) % n], &q = in[i];
        const double dp = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
        const double dq = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3];
        if (dp >= 0) out.push_back(p);
        if ((dp > 0 && dq < 0) || (dp < 0 && dq > 0)) out.push_back(p + (dp / (dp - dq)) * (q - p));
    }
    return out;
}

TEST(ClipPolyToPlane, MatchesTheBruteForceClip)
{
    Random rnd(19);
    int partial = 0;
    for (int i = 0; i < 500; i++) {
        // a convex polygon: n points on an ellipse in a random plane
        const int n = 3 + i % 6;
        dVector3 centre, u, v;
        rnd.vector(centre, -1, 1);
        rnd.vector(u, -1, 1);
        rnd.vector(v, -1, 1);
        dVector3 in[8], out[16];
        std::vector<DVec3> din;
        for (int k = 0; k < n; k++) {
            const double a = 2 * kPi * k / n + 0.1 * i;
            for (int j = 0; j < 3; j++) in[k][j] = (float)(centre[j] + cos(a) * u[j] + sin(a) * v[j]);
            din.push_back(toD(in[k]));
        }
        dVector4 plane;
        rnd.vector(plane, -1, 1);
        dNormalize3(plane);
        plane[3] = rnd.uniform(-1, 1);
        int ctOut = -1;
        dClipPolyToPlane(in, n, out, ctOut, plane);
        const double dplane[4] = {plane[0], plane[1], plane[2], plane[3]};
        const std::vector<DVec3> expected = bruteForceClip(din, dplane);
        ASSERT_EQ(ctOut, (int)expected.size()) << "case " << i;
        ASSERT_LE(ctOut, n + 1);
        for (int k = 0; k < ctOut; k++) {
            EXPECT_LT(korvtest::norm(toD(out[k]) - expected[k]), 1e-5) << "case " << i << " point " << k;
            EXPECT_GT(dPointPlaneDistance(out[k], plane), -1e-5);
        }
        partial += (ctOut > 0 && ctOut != n);
    }
    EXPECT_GT(partial, 100);
}

TEST(ClipPolyToPlane, WhollyBehindWhollyInFrontAndAVertexOnThePlane)
{
    dVector3 sq[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    dVector3 out[8];
    int ct = -1;
    const dVector4 behind = {1, 0, 0, -2}; // keeps x >= 2
    dClipPolyToPlane(sq, 4, out, ct, behind);
    EXPECT_EQ(ct, 0);

    const dVector4 front = {1, 0, 0, 1}; // keeps x >= -1
    dClipPolyToPlane(sq, 4, out, ct, front);
    ASSERT_EQ(ct, 4);
    // the walk starts with the edge from the last vertex
    EXPECT_VEC3_NEAR(out[0], 0, 1, 0, 0);
    EXPECT_VEC3_NEAR(out[1], 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(out[2], 1, 0, 0, 0);
    EXPECT_VEC3_NEAR(out[3], 1, 1, 0, 0);

    // the diagonal x + y = 1 runs through two vertices: each is output once, no crossings added
    const dVector4 diag = {-1, -1, 0, 1}; // keeps x + y <= 1
    dClipPolyToPlane(sq, 4, out, ct, diag);
    ASSERT_EQ(ct, 3);
    EXPECT_VEC3_NEAR(out[0], 0, 1, 0, 0);
    EXPECT_VEC3_NEAR(out[1], 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(out[2], 1, 0, 0, 0);
}

TEST(ClipPolyToCircle, KeepsOnlyPointsWithinTheRadius)
{
    dVector3 sq[4] = {{-1, -1, 0, 0}, {1, -1, 0, 0}, {1, 1, 0, 0}, {-1, 1, 0, 0}};
    dVector3 out[8];
    int ct = -1;
    const dVector4 plane = {0, 1, 0, 0}; // keeps y >= 0
    // radius 1.2: the corners (at √2) drop out, the crossings (±1, 0) stay
    dClipPolyToCircle(sq, 4, out, ct, plane, 1.2f);
    ASSERT_EQ(ct, 2);
    EXPECT_VEC3_NEAR(out[0], -1, 0, 0, 1e-6);
    EXPECT_VEC3_NEAR(out[1], 1, 0, 0, 1e-6);
    // a radius above √2 keeps what the plane keeps
    dClipPolyToCircle(sq, 4, out, ct, plane, 1.5f);
    EXPECT_EQ(ct, 4);
}

} // namespace
