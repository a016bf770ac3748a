// The two triangle types: measures against closed forms, edge and vertex bookkeeping, plane
// classification and inflation.

#include "PELZOR/Pelzor.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace QirMaths;

// The triangle is a right one with legs of length 1 in the plane z = 0, wound so its normal is +z.
// Its corners sit at positions 4 to 6, so code that used slot numbers 0 to 2 as positions would
// pick up the far-off values and fail every measure.
TEST(PelzorTriangles, IndexedTriangleMeasuresReadTheReferencedCorners)
{
    // Positions 0 to 3 hold values that must not be read.
    const Point verts[7] = {Point(9, 9, 9), Point(-9, 9, 9), Point(9, -9, 9), Point(9, 9, -9),
                            Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)};
    const IndexedTriangle t(4, 5, 6);
    EXPECT_FLOAT_EQ(t.Area(verts), 0.5f);
    EXPECT_FLOAT_EQ(t.Perimeter(verts), 2.0f + sqrtf(2.0f));
    // Compacity is 4 pi times area over squared perimeter: 6.2832 / 11.657, about 0.539 here.
    EXPECT_FLOAT_EQ(t.Compacity(verts), 12.566371f * 0.5f / ((2.0f + sqrtf(2.0f)) * (2.0f + sqrtf(2.0f))));
    Point n, c, cn;
    t.Normal(verts, n);
    EXPECT_EQ(n, Point(0, 0, 1));
    t.Center(verts, c);
    EXPECT_FLOAT_EQ(c.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f / 3.0f);
    EXPECT_EQ(c.z, 0.0f);
    t.CenteredNormal(verts, cn);
    EXPECT_FLOAT_EQ(cn.z, 1.0f);
    EXPECT_FLOAT_EQ(t.MinEdgeLength(verts), 1.0f);
    EXPECT_FLOAT_EQ(t.MaxEdgeLength(verts), sqrtf(2.0f));
    // IsVisible takes a direction, while BackfaceCulling below takes a position, which must lie on
    // the side the normal points to.
    EXPECT_TRUE(t.IsVisible(verts, Point(0, 0, 1)));
    EXPECT_FALSE(t.IsVisible(verts, Point(0, 0, -1)));
    EXPECT_TRUE(t.BackfaceCulling(verts, Point(0.2f, 0.2f, 3)));
    EXPECT_FALSE(t.BackfaceCulling(verts, Point(0.2f, 0.2f, -3)));
    Point r;
    for (int i = 0; i < 10; i++) {
        t.RandomPoint(verts, r);
        EXPECT_GE(r.x, 0.0f);
        EXPECT_GE(r.y, 0.0f);
        // Staying under the hypotenuse means x + y <= 1; the small slack absorbs rounding in the
        // weighted sum.
        EXPECT_LE(r.x + r.y, 1.0f + 1e-6f);
        EXPECT_EQ(r.z, 0.0f);
    }
    Point p;
    // 99 is no corner, so a result that was never written would show. The value returned is the
    // vertex reference (4, 5 or 6), not the slot.
    dTriIndex nearest = 99;
    t.ComputePoint(verts, 0.0f, 0.0f, p, &nearest);
    EXPECT_EQ(p, Point(0, 0, 0));
    EXPECT_EQ(nearest, 4u);
    t.ComputePoint(verts, 0.5f, 0.0f, p, &nearest); // equally far from corners 0 and 1: the lower wins
    EXPECT_EQ(nearest, 4u);
    // The point is (0.6, 0.3), with squared distances 0.45, 0.25 and 0.85 to the three corners, so
    // the second one, reference 5, is nearest.
    t.ComputePoint(verts, 0.6f, 0.3f, p, &nearest);
    EXPECT_EQ(nearest, 5u);
    // Swapping two references reverses the winding, so the two normals are opposite.
    EXPECT_FLOAT_EQ(t.Angle(IndexedTriangle(4, 6, 5), verts), 3.1415927f);
    EXPECT_EQ(t.Angle(t, verts), 0.0f);

    // A null array: neutral answers, no output.
    Point untouched(7, 7, 7);
    t.Normal(nullptr, untouched);
    EXPECT_EQ(untouched, Point(7, 7, 7));
    EXPECT_EQ(t.Area(nullptr), 0.0f);
    EXPECT_FALSE(t.IsVisible(nullptr, Point(0, 0, 1)));

    // Two equal corners: zero normal, zero compacity; all three equal: no division by zero.
    const IndexedTriangle flat(4, 4, 5), point(4, 4, 4);
    // Unlike the null case, a degenerate triangle does write its output: n still held (0, 0, 1)
    // and must become zero.
    flat.Normal(verts, n);
    EXPECT_EQ(n, Point(0, 0, 0));
    EXPECT_EQ(flat.Compacity(verts), 0.0f);
    EXPECT_EQ(point.Compacity(verts), 0.0f);
}

TEST(PelzorTriangles, IndexedTriangleEdgesAndVertices)
{
    IndexedTriangle t(1, 2, 3);
    // Edge 0 joins slots 0 and 1, edge 1 slots 0 and 2, edge 2 slots 1 and 2; the order of the two
    // arguments does not matter.
    EXPECT_EQ(t.FindEdge(3, 1), 1);
    EXPECT_EQ(t.OppositeVertex(3, 1), 2u);
    EXPECT_EQ(t.FindEdge(2, 1), 0);
    EXPECT_EQ(t.FindEdge(3, 2), 2);
    EXPECT_EQ(t.OppositeVertex(2, 3), 1u);
    EXPECT_EQ(t.FindEdge(1, 4), 0xFF);
    EXPECT_EQ(t.OppositeVertex(1, 4), 0xFFFFFFFFu);
    dTriIndex a = 0, b = 0, c = 0;
    // The two ends of the edge come first, then the opposite vertex.
    t.GetVRefs(1, a, b, c);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 2u);
    t.GetVRefs(7, a, b, c);
    EXPECT_EQ(a, 1u);
    dTriIndex slot = 9;
    EXPECT_TRUE(t.HasVertex(3, &slot));
    EXPECT_EQ(slot, 2u);
    // A failed search leaves the slot from the previous call in place.
    EXPECT_FALSE(t.HasVertex(8, &slot));
    EXPECT_EQ(slot, 2u);
    EXPECT_TRUE(t.ReplaceVertex(2, 9));
    EXPECT_EQ(t.mVRef[1], 9u);
    EXPECT_FALSE(t.ReplaceVertex(2, 9));
    // Flip swaps the last two slots, turning (1, 9, 3) into (1, 3, 9).
    t.Flip();
    EXPECT_EQ(t.mVRef[1], 3u);
    EXPECT_EQ(t.mVRef[2], 9u);
    EXPECT_FALSE(t.IsDegenerate());
    EXPECT_TRUE(IndexedTriangle(5, 5, 7).IsDegenerate());
    EXPECT_TRUE(IndexedTriangle(1, 2, 3).Equal(IndexedTriangle(3, 1, 2)));
    // Equal accepts any rotation but is not symmetric: 1 occurs in (1, 2, 3), whereas 2 and 3 do
    // not occur in (1, 1, 1).
    EXPECT_TRUE(IndexedTriangle(1, 2, 3).Equal(IndexedTriangle(1, 1, 1)));
    EXPECT_FALSE(IndexedTriangle(1, 1, 1).Equal(IndexedTriangle(1, 2, 3)));
}

TEST(PelzorTriangles, PointTriangle)
{
    Triangle t(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0));
    Point n;
    t.Normal(n);
    EXPECT_EQ(n, Point(0, 0, 1));
    t.Flip();
    t.Normal(n);
    EXPECT_EQ(n, Point(0, 0, -1));
    // Restores the first winding for the checks that follow.
    t.Flip();
    EXPECT_FLOAT_EQ(t.Area(), 0.5f);
    Point p;
    udword nearest = 9;
    // Here the nearest corner is reported as a slot, 0 to 2, since the triangle holds its own
    // points.
    t.ComputePoint(0.5f, 0.5f, p, &nearest); // all three corners equally far
    EXPECT_EQ(nearest, 0u);
    EXPECT_EQ(p, Point(0.5f, 0.5f, 0));
    t.ComputePoint(0.1f, 0.7f, p, &nearest);
    EXPECT_EQ(nearest, 2u);

    const Plane ground(Point(0, 0, 1), 0.0f);
    EXPECT_EQ(t.TestAgainstPlane(ground, 1e-3f), TRI_ON_PLANE);
    // Heights are 0.001, 0 and -0.0005: a corner exactly at the tolerance still counts as on the
    // plane.
    Triangle lifted(Point(0, 0, 1e-3f), Point(1, 0, 0), Point(0, 1, -5e-4f));
    EXPECT_EQ(lifted.TestAgainstPlane(ground, 1e-3f), TRI_ON_PLANE);
    // Corners on the plane do not affect the side: heights 1, 0, 0 give plus, 1, -1, 0 intersect,
    // and -1, -1, 0 minus.
    EXPECT_EQ(Triangle(Point(0, 0, 1), Point(1, 0, 0), Point(0, 1, 0)).TestAgainstPlane(ground, 1e-3f), TRI_PLUS_SPACE);
    EXPECT_EQ(Triangle(Point(0, 0, 1), Point(1, 0, -1), Point(0, 1, 0)).TestAgainstPlane(ground, 1e-3f), TRI_INTERSECT);
    EXPECT_EQ(Triangle(Point(0, 0, -1), Point(1, 0, -1), Point(0, 1, 0)).TestAgainstPlane(ground, 1e-3f), TRI_MINUS_SPACE);

    // Corners at distance 2 from the centre.
    const float s = 2.0f;
    Triangle eq(Point(s, 0, 0), Point(-s * 0.5f, s * 0.8660254f, 0), Point(-s * 0.5f, -s * 0.8660254f, 0));
    Triangle border = eq, scaled = eq;
    // With true, each corner moves outward by the amount itself, 2 + 1 = 3; with false, by that
    // multiple of its distance, 2 + 1 * 2 = 4.
    border.Inflate(1.0f, true);
    scaled.Inflate(1.0f, false);
    Point c;
    eq.Center(c);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(border.mVerts[i].Distance(c), 3.0f, 1e-5f);
        EXPECT_NEAR(scaled.mVerts[i].Distance(c), 4.0f, 1e-5f);
    }
    EXPECT_NEAR(Triangle(Point(0, 0, 0), Point(1, 0, 0), Point(1, 0, 0)).Compacity(), 0.0f, 0.0f);
    EXPECT_EQ(Triangle(Point(1, 1, 1), Point(1, 1, 1), Point(1, 1, 1)).Compacity(), 0.0f);
    EXPECT_FLOAT_EQ(Angle(Point(1, 0, 0), Point(0, 2, 0)), 1.5707964f);
    EXPECT_FLOAT_EQ(Angle(Point(1, 0, 0), Point(-1, 0.0f, 0)), 3.1415927f);
    // A zero vector has no direction; the answer must be 0, not the NaN a division by its length
    // would give.
    EXPECT_EQ(Angle(Point(0, 0, 0), Point(1, 0, 0)), 0.0f);
}
