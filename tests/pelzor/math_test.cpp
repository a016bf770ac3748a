// The component's math types against closed forms, double-precision oracles and second methods:
// transforms and inverses, boxes, oriented boxes, segments and rays, the random index generator,
// and the shared plane-box and point transform of the overlap tests.

#include "PELZOR/Pelzor.h"
#include "PELZOR/PZR_TriBoxOverlap.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <limits>
#include <random>

using namespace QirMaths;

namespace {

// A rotation from three angles and a translation, as a row-vector transform.
Matrix4x4 randomTransform(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> a(-3.0f, 3.0f), t(-20.0f, 20.0f);
    const float x = a(rng), y = a(rng), z = a(rng);
    const Matrix3x3 rx(1, 0, 0, 0, cosf(x), sinf(x), 0, -sinf(x), cosf(x));
    const Matrix3x3 ry(cosf(y), 0, -sinf(y), 0, 1, 0, sinf(y), 0, cosf(y));
    const Matrix3x3 rz(cosf(z), sinf(z), 0, -sinf(z), cosf(z), 0, 0, 0, 1);
    Matrix4x4 m = rx * ry * rz;
    m.SetTrans(t(rng), t(rng), t(rng));
    return m;
}

void expectNear(const Point &a, const Point &b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(PelzorMath, PointAndMatrixProductsFollowTheRowVectorConvention)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    for (int i = 0; i < 50; i++) {
        const Matrix4x4 m = randomTransform(rng);
        const Point p(u(rng), u(rng), u(rng));
        // Double-precision oracle of (x, y, z, 1) × M.
        double r[3];
        for (int j = 0; j < 3; j++) {
            r[j] = double(p.x) * m.m[0][j] + double(p.y) * m.m[1][j] + double(p.z) * m.m[2][j] + m.m[3][j];
        }
        const Point q = p * m;
        expectNear(q, Point(float(r[0]), float(r[1]), float(r[2])), 1e-4f);
        Point inPlace = p;
        inPlace *= m;
        EXPECT_EQ(inPlace, q);
        // The rotation alone, and the column form M × p as row i · p.
        const Matrix3x3 rot = m;
        expectNear(p * rot, q - m.GetTrans(), 1e-4f);
        const Point col = rot * p;
        for (udword k = 0; k < 3; k++) EXPECT_NEAR(col[k], rot.GetRow(k) | p, 1e-5f);
        // Homogeneous product with w = 1 is the transform; with w = 0 the rotation.
        const HPoint h = HPoint(p, 1.0f) * m;
        expectNear(h, q, 1e-5f);
        EXPECT_FLOAT_EQ(h.w, 1.0f);
        const HPoint h0 = HPoint(p) * m;
        expectNear(h0, p * rot, 1e-5f);
        EXPECT_EQ(HPoint(p).w, 0.0f);
        // The shared transform of the overlap tests, translation first: the same point.
        Point t;
        Pelzor::TransformPoint(t, p, rot, m.GetTrans());
        expectNear(t, q, 1e-4f);
        EXPECT_EQ(t.x, ((m.m[3][0] + p.x * rot.m[0][0]) + p.y * rot.m[1][0]) + p.z * rot.m[2][0]);
    }
    // Cross and dot products.
    const Point a(1, 2, 3), b(-4, 5, 0.5f);
    EXPECT_EQ(a ^ b, Point(2 * 0.5f - 3 * 5, 3 * -4.0f - 1 * 0.5f, 1 * 5 - 2 * -4.0f));
    EXPECT_EQ(a | b, 1 * -4.0f + 2 * 5.0f + 3 * 0.5f);
    EXPECT_EQ(a.SquareDistance(b), 25.0f + 9.0f + 6.25f);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[2], 3.0f);
}

TEST(PelzorMath, InversesUndoTheirTransforms)
{
    std::mt19937 rng(4);
    for (int i = 0; i < 50; i++) {
        const Matrix4x4 m = randomTransform(rng);
        Matrix4x4 inv;
        InvertPRMatrix(inv, m);
        Matrix4x4 general = m;
        general.Invert();
        const Matrix4x4 id = m * inv;
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                EXPECT_NEAR(id.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f);
                EXPECT_NEAR(general.m[r][c], inv.m[r][c], 1e-3f);
            }
        }
        EXPECT_NEAR(m.Determinant(), 1.0f, 1e-4f);
    }
    // A determinant against a closed form: diag(2, 3, 4, 5) with an off-diagonal row.
    Matrix4x4 d;
    d.Identity();
    d.m[0][0] = 2, d.m[1][1] = 3, d.m[2][2] = 4, d.m[3][3] = 5, d.m[3][0] = 7;
    EXPECT_FLOAT_EQ(d.Determinant(), 120.0f);
    // Nearly singular: left as it was.
    Matrix4x4 s;
    s.Zero();
    s.m[0][0] = 1e-3f, s.m[1][1] = 1e-3f, s.m[2][2] = 1e-3f, s.m[3][3] = 1e-3f;
    const Matrix4x4 before = s;
    s.Invert();
    EXPECT_EQ(memcmp(&s, &before, sizeof(s)), 0);
    // Conversions between the two sizes.
    Matrix3x3 r3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix4x4 r4 = r3;
    EXPECT_EQ(r4.m[1][2], 6.0f);
    EXPECT_EQ(r4.m[0][3], 0.0f);
    EXPECT_EQ(r4.m[3][0], 0.0f);
    EXPECT_EQ(r4.m[3][3], 1.0f);
    const Matrix3x3 back = r4;
    EXPECT_EQ(memcmp(&back, &r3, sizeof(r3)), 0);
}

TEST(PelzorMath, AxisAlignedBoxes)
{
    AABB box;
    box.SetEmpty();
    EXPECT_EQ(IR(box.mExtents.x), 0xFF7FFFFFu);
    box.Extend(Point(1, 2, 3));
    EXPECT_EQ(box.mCenter, Point(1, 2, 3));
    EXPECT_EQ(box.mExtents, Point(0, 0, 0));
    AABB other;
    other.SetMinMax(Point(-1, 0, 0), Point(1, 4, 2));
    AABB added;
    added.SetEmpty();
    added.Add(other);
    EXPECT_EQ(added.mCenter, other.mCenter);
    EXPECT_EQ(added.mExtents, other.mExtents);
    box.Add(other);
    EXPECT_EQ(box.GetMin(), Point(-1, 0, 0));
    EXPECT_EQ(box.GetMax(), Point(1, 4, 3));

    // Touching faces count as inside.
    EXPECT_TRUE(other.IsInside(box));
    EXPECT_FALSE(box.IsInside(other));

    Point corners[8];
    ASSERT_TRUE(other.ComputePoints(corners));
    EXPECT_EQ(corners[0], Point(-1, 0, 0));
    EXPECT_EQ(corners[2], Point(1, 4, 0));
    EXPECT_EQ(corners[7], Point(-1, 4, 2));
    Plane planes[6];
    ASSERT_TRUE(other.ComputePlanes(planes));
    for (const Point &c : corners) {
        int on = 0;
        for (const Plane &p : planes) {
            const float d = p.Distance(c);
            EXPECT_LE(d, 0.0f);
            on += d == 0.0f;
        }
        EXPECT_EQ(on, 3);
    }
    EXPECT_FALSE(other.ComputePoints(nullptr));
    EXPECT_FALSE(other.ComputePlanes(nullptr));
    // Vertex normals point at their corners.
    for (int i = 0; i < 8; i++) {
        Point dir = corners[i] - other.mCenter;
        for (udword k = 0; k < 3; k++) EXPECT_GT(dir[k] * other.GetVertexNormals()[i][k], 0.0f);
    }

    Sphere s;
    other.MakeSphere(s);
    for (const Point &c : corners) EXPECT_LT(c.Distance(s.mCenter), s.mRadius);
    AABB cube;
    other.MakeCube(cube);
    EXPECT_EQ(cube.mExtents, Point(2, 2, 2));

    // Outline: none from inside, the near face from straight above.
    int num = -1;
    EXPECT_EQ(other.ComputeOutline(Point(0, 1, 1), num), nullptr);
    EXPECT_EQ(num, 0);
    Matrix4x4 id;
    id.Identity();
    EXPECT_EQ(other.ComputeBoxArea(Point(0, 1, 1), id, 1, 1, num), -1.0f);
    const unsigned char *top = other.ComputeOutline(Point(0, 1, 10), num);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(top[0], 4);
    EXPECT_EQ(top[3], 7);
    // Straight above, the identity projection maps x to x + 1 and y to 1 − y: the 2 × 4 top face.
    EXPECT_FLOAT_EQ(fabsf(other.ComputeBoxArea(Point(0, 1, 10), id, 1, 1, num)), 8.0f);
    other.ComputeOutline(Point(-5, -5, 1), num);
    EXPECT_EQ(num, 6);
}

TEST(PelzorMath, OrientedBoxes)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), e(0.1f, 2.0f);
    int inside = 0, outside = 0;
    for (int i = 0; i < 300; i++) {
        const Matrix4x4 ma = randomTransform(rng), mb = randomTransform(rng);
        OBB a(ma.GetTrans() * 0.05f, Point(e(rng), e(rng), e(rng)) * 0.5f, ma);
        OBB b(mb.GetTrans() * 0.05f + Point(u(rng), u(rng), u(rng)), Point(e(rng), e(rng), e(rng)) * 1.5f, mb);
        // Second method: all eight corners of a inside b (through b's local coordinates).
        Point corners[8];
        a.ComputePoints(corners);
        bool allIn = true;
        float margin = QIR_MAX_FLOAT;
        for (const Point &c : corners) {
            for (udword k = 0; k < 3; k++) {
                const float t = (c - b.mCenter) | b.mRot.GetRow(k);
                allIn = allIn && fabsf(t) <= b.mExtents[k];
                margin = fminf(margin, fabsf(b.mExtents[k] - fabsf(t)));
            }
        }
        if (margin > 1e-4f) {
            EXPECT_EQ(bool(a.IsInside(b)), allIn) << i;
            (allIn ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
    // A box touching the other's face from inside is inside; a point on a face is not contained.
    Matrix3x3 id;
    id.Identity();
    const OBB outer(Point(0, 0, 0), Point(2, 2, 2), id), inner(Point(1, 0, 0), Point(1, 1, 1), id);
    EXPECT_TRUE(inner.IsInside(outer));
    EXPECT_FALSE(outer.IsInside(inner));
    EXPECT_FALSE(outer.ContainsPoint(Point(2, 0, 0)));
    EXPECT_TRUE(outer.ContainsPoint(Point(1.999f, 0, 0)));

    // A NaN refuses nothing: a box with an undefined centre or extent counts as inside.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(OBB(Point(nan, 0, 0), Point(1, 1, 1), id).IsInside(outer));
    EXPECT_TRUE(OBB(Point(0, 0, 0), Point(1, nan, 1), id).IsInside(outer));
    EXPECT_TRUE(inner.IsInside(OBB(Point(0, 0, 0), Point(nan, nan, nan), id)));

    // Capsule of extents (1, 3, 2): axis 1, radius 1.5, ends at centre ± row 1 · 1.5.
    const Matrix4x4 m = randomTransform(rng);
    const OBB box(Point(1, 2, 3), Point(1, 3, 2), m);
    LSS lss;
    box.ComputeLSS(lss);
    EXPECT_FLOAT_EQ(lss.mRadius, 1.5f);
    expectNear(lss.mP0, Point(1, 2, 3) + box.mRot.GetRow(1) * 1.5f, 1e-6f);
    expectNear(lss.mP1, Point(1, 2, 3) - box.mRot.GetRow(1) * 1.5f, 1e-6f);

    // Created from a box and a transform: the centre moves, the axes are the rotation rows.
    AABB aabb;
    aabb.SetCenterExtents(Point(1, 0, 0), Point(1, 2, 3));
    OBB created;
    created.Create(aabb, m);
    expectNear(created.mCenter, Point(1, 0, 0) * m, 1e-5f);
    EXPECT_EQ(created.mExtents, Point(1, 2, 3));
    Point normals[8];
    ASSERT_TRUE(created.ComputeVertexNormals(normals));
    Point pts[8];
    created.ComputePoints(pts);
    Plane planes[6];
    ASSERT_TRUE(created.ComputePlanes(planes));
    for (int i = 0; i < 8; i++) {
        EXPECT_GT(normals[i] | (pts[i] - created.mCenter), 0.0f);
        for (const Plane &p : planes) EXPECT_LE(p.Distance(pts[i]), 1e-4f);
    }
    Point edgeNormal;
    created.ComputeWorldEdgeNormal(8, edgeNormal);
    expectNear(edgeNormal, created.GetLocalEdgeNormals()[8] * created.mRot, 0.0f);
}

TEST(PelzorMath, SegmentAndRayDistances)
{
    const Segment s(Point(0, 0, 0), Point(2, 0, 0));
    float t = -1;
    EXPECT_FLOAT_EQ(s.SquareDistance(Point(5, 1, 0), &t), 10.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_FLOAT_EQ(s.SquareDistance(Point(-1, 0, 2), &t), 5.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(s.SquareDistance(Point(0.5f, 3, 0), &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_FLOAT_EQ(s.SquareDistance(Point(1, 1, 1)), 2.0f);
    const Segment point(Point(1, 1, 1), Point(1, 1, 1));
    EXPECT_FLOAT_EQ(point.SquareDistance(Point(1, 4, 5), &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(s.GetOrigin(), Point(0, 0, 0));
    EXPECT_EQ(s.ComputeDirection(), Point(2, 0, 0));
    const LSS capsule(s, 0.5f);
    EXPECT_EQ(capsule.mP1, Point(2, 0, 0));
    EXPECT_EQ(capsule.mRadius, 0.5f);

    const Ray r(Point(0, 0, 0), Point(0, 2, 0));
    EXPECT_FLOAT_EQ(r.SquareDistance(Point(1, 10, 0), &t), 1.0f);
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_FLOAT_EQ(r.SquareDistance(Point(0, -3, 4), &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(PelzorMath, PlanesRandomAndUtilities)
{
    Plane p;
    p.Set(Point(0, 0, 1), Point(1, 0, 1), Point(0, 1, 1));
    EXPECT_EQ(p.n, Point(0, 0, 1));
    EXPECT_FLOAT_EQ(p.d, -1.0f);
    p.Set(Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2));
    EXPECT_EQ(p.n, Point(0, 0, 0));
    Point q(3, 4, 7);
    Plane ground(Point(0, 0, 1), -2.0f);
    q.ProjectToPlane(ground);
    EXPECT_EQ(q, Point(3, 4, 2));

    EXPECT_EQ(Alignment(0), 0u);
    EXPECT_EQ(Alignment(12), 4u);
    EXPECT_EQ(Alignment(0x80000000u), 0x80000000u);
    EXPECT_EQ(FCMin3(3, 1, 2), 1.0f);
    EXPECT_EQ(FCMax3(3, 1, 2), 3.0f);
    EXPECT_EQ(FCMin3(2, 2, 5), 2.0f);
    EXPECT_EQ(FCMax3(-1, 4, 4), 4.0f);
    EXPECT_EQ(FR(IR(-2.5f)), -2.5f);
    EXPECT_EQ(IR(1.0f), 0x3F800000u);

    Point unused;
    unused.SetNotUsed();
    EXPECT_TRUE(unused.IsNotUsed());
    EXPECT_FALSE(Point(0, 0, 0).IsNotUsed());

    SRand(5);
    for (int i = 0; i < 20; i++) {
        Point v;
        v.PositiveUnitRandomVector();
        EXPECT_NEAR(v.Magnitude(), 1.0f, 1e-5f);
        EXPECT_GE(v.x, 0.0f);
        v.UnitRandomVector();
        EXPECT_NEAR(v.Magnitude(), 1.0f, 1e-5f);
    }

    // The component's generator: 42 at load, then 42 · 0x7FF8A3ED + 0x2AA01D31 modulo 2³².
    QirCore::BasicRandom r(42);
    EXPECT_EQ(r.Randomize(), 694878739u);
    EXPECT_EQ(QirCore::GetRandomIndex(10), 9u);
}

// The plane-box test against its definition: the plane meets the box when the box's corners are
// not all strictly on one side.
TEST(PelzorMath, PlaneBoxOverlapMatchesTheCornerSigns)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), e(0.0f, 2.0f);
    for (int i = 0; i < 2000; i++) {
        Point n(u(rng), u(rng), u(rng));
        if (i % 5 == 0) n[udword(i) % 3] = 0.0f;
        const float d = u(rng) * 3.0f;
        const Point h(e(rng), e(rng), e(rng));
        bool pos = false, neg = false;
        float closest = QIR_MAX_FLOAT;
        for (int c = 0; c < 8; c++) {
            const Point corner((c & 1) ? h.x : -h.x, (c & 2) ? h.y : -h.y, (c & 4) ? h.z : -h.z);
            const double s = double(n.x) * corner.x + double(n.y) * corner.y + double(n.z) * corner.z + d;
            pos = pos || s > 0;
            neg = neg || s < 0;
            closest = fminf(closest, float(fabs(s)));
        }
        if (closest < 1e-5f) continue;
        EXPECT_EQ(bool(Pelzor::planeBoxOverlap(n, d, h)), pos && neg) << i;
    }
    // Touching at a corner counts as meeting.
    EXPECT_TRUE(Pelzor::planeBoxOverlap(Point(1, 1, 1), -3.0f, Point(1, 1, 1)));
    EXPECT_TRUE(Pelzor::planeBoxOverlap(Point(0, 0, 1), 1.0f, Point(1, 1, 1)));
    EXPECT_FALSE(Pelzor::planeBoxOverlap(Point(0, 0, 1), 1.5f, Point(1, 1, 1)));
    EXPECT_FALSE(Pelzor::planeBoxOverlap(Point(0, 0, 1), -1.5f, Point(1, 1, 1)));
}
