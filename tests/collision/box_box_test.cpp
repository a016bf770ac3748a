// The oriented box-against-box routine: face, edge and corner contacts in closed form, the contact
// budget and its thinning, and invariants over random pairs judged by the double-precision box
// oracle.
#include <math.h>
#include <set>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "support/distance_oracle.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DBox;
using korvtest::toD;

namespace {

const int kUnimportant = (int)0x80000000;

struct BoxPair {
    dVector3 p1 = {0, 0, 0, 0}, p2 = {0, 0, 0, 0};
    dVector3 s1 = {1, 1, 1, 0}, s2 = {1, 1, 1, 0};
    dMatrix3 R1, R2;
    BoxPair()
    {
        dRSetIdentity(R1);
        dRSetIdentity(R2);
    }

    dVector3 normal;
    dReal depth = -1;
    int code = -1;
    dContactGeom c[8];
    int run(int flags)
    {
        return dBoxBox(p1, R1, s1, p2, R2, s2, normal, &depth, &code, flags, c, sizeof(dContactGeom));
    }
};

TEST(BoxBox, FaceContactOfStackedBoxes)
{
    BoxPair b;
    setVec(b.p2, 0, 0, 0.9f);
    for (int budget = 1; budget <= 8; budget++) {
        const int n = b.run(budget);
        EXPECT_EQ(b.code, 3);
        EXPECT_VEC3_NEAR(b.normal, 0, 0, 1, 0);
        EXPECT_NEAR(b.depth, 0.1, 1e-6);
        // the corners of box 2's bottom face, although they lie on the reference rectangle's border
        ASSERT_EQ(n, budget < 4 ? budget : 4) << "budget " << budget;
        std::set<std::pair<int, int>> corners;
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(b.c[i].pos[2], 0.4, 1e-6);
            EXPECT_NEAR(fabs(b.c[i].pos[0]), 0.5, 1e-6);
            EXPECT_NEAR(fabs(b.c[i].pos[1]), 0.5, 1e-6);
            EXPECT_NEAR(b.c[i].depth, 0.1, 1e-6);
            corners.insert({b.c[i].pos[0] > 0, b.c[i].pos[1] > 0});
        }
        EXPECT_EQ((int)corners.size(), n) << "a corner chosen twice";
        if (budget == 2) {
            // the second point lies opposite the first, by angle about the centre
            EXPECT_NEAR(b.c[0].pos[0], -b.c[1].pos[0], 1e-6);
            EXPECT_NEAR(b.c[0].pos[1], -b.c[1].pos[1], 1e-6);
        }
    }
}

TEST(BoxBox, ReferenceFaceOnTheSecondBoxReversesTheSides)
{
    // a small box 1 slightly tilted about x on top of a large box 2: box 2's top face is the
    // reference, and the two corners of box 1's bottom face on the low side dip 0.05 into it
    BoxPair b;
    setVec(b.s1, 1, 1, 1);
    setVec(b.s2, 4, 4, 1);
    const double theta = 0.1;
    dRFromAxisAndAngle(b.R1, 1, 0, 0, (dReal)theta);
    setVec(b.p1, 0.3f, -0.2f, (dReal)(0.45 + 0.5 * (sin(theta) + cos(theta))));
    const int n = b.run(4);
    EXPECT_EQ(b.code, 6);
    EXPECT_VEC3_NEAR(b.normal, 0, 0, -1, 0);
    EXPECT_NEAR(b.depth, 0.05, 1e-5);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; i++) {
        // the corners (±½, -½, -½) of box 1
        const double y = -0.2 - 0.5 * cos(theta) + 0.5 * sin(theta);
        EXPECT_NEAR(fabs(b.c[i].pos[0] - 0.3f), 0.5, 1e-5);
        EXPECT_NEAR(b.c[i].pos[1], y, 1e-5);
        EXPECT_NEAR(b.c[i].pos[2], 0.45, 1e-5);
        EXPECT_NEAR(b.c[i].depth, 0.05, 1e-5);
    }
}

TEST(BoxBox, EdgeContactOfCrossedBoxes)
{
    BoxPair b;
    dRFromAxisAndAngle(b.R1, 1, 0, 0, (dReal)(kPi / 4));
    dRFromAxisAndAngle(b.R2, 0, 1, 0, (dReal)(kPi / 4));
    setVec(b.p2, 0, 0, 1.364f);
    const int n = b.run(4);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(b.code, 8);
    EXPECT_NEAR(b.depth, sqrt(2.0) - 1.364, 1e-5);
    // the top edge of box 1 (along x at z = √2/2) crosses the bottom edge of box 2 (along y at
    // z = 1.364 - √2/2): the contact is midway, on the z axis
    EXPECT_VEC3_NEAR(b.c[0].pos, 0, 0, 0.682, 1e-5);
    EXPECT_NEAR(b.c[0].depth, b.depth, 0);
    EXPECT_VEC3_NEAR(b.normal, 0, 0, 1, 1e-5);
}

TEST(BoxBox, CornerIntoAFace)
{
    // box 2 turned so that one corner points straight down
    BoxPair b;
    // Rz has the body diagonal (1, 1, 1)/√3 as its third column, so its transpose turns that
    // diagonal to world z: the corner (-½, -½, -½) becomes the lowest point, √3/2 below the centre
    dMatrix3 Rz;
    dRFromZAxis(Rz, 1, 1, 1);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) b.R2[4 * i + j] = Rz[4 * j + i];
    const double halfDiagonal = sqrt(3.0) / 2;
    setVec(b.p2, 0.1f, -0.05f, (dReal)(0.5 + halfDiagonal - 0.05));
    const int n = b.run(8);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(b.code, 3);
    EXPECT_VEC3_NEAR(b.normal, 0, 0, 1, 0);
    EXPECT_NEAR(b.depth, 0.05, 1e-5);
    EXPECT_NEAR(b.c[0].depth, 0.05, 1e-5);
    EXPECT_VEC3_NEAR(b.c[0].pos, 0.1, -0.05, 0.45, 1e-5);
}

TEST(BoxBox, TouchingBoxesGiveContactsOfDepthZero)
{
    BoxPair b;
    setVec(b.p2, 0, 0, 1);
    const int n = b.run(4);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++) EXPECT_EQ(b.c[i].depth, 0);
    setVec(b.p2, 0, 0, 1.0001f);
    EXPECT_EQ(b.run(4), 0);
}

// An octagon of eight candidate points (box 2 turned 45° about z on top of a larger box 1), thinned
// to every smaller budget: the deepest first, each point at most once, all from the octagon.
TEST(BoxBox, ThinningKeepsDistinctPointsAndTheDeepestFirst)
{
    BoxPair b;
    setVec(b.s1, 1.2f, 1.2f, 1);
    dRFromAxisAndAngle(b.R2, 0, 0, 1, (dReal)(kPi / 4));
    // a slight tilt about x so that the depths differ
    dMatrix3 tilt, R;
    dRFromAxisAndAngle(tilt, 1, 0, 0, 0.02f);
    dMultiply0_333(R, tilt, b.R2);
    memcpy(b.R2, R, sizeof R);
    setVec(b.p2, 0, 0, 0.95f);
    dContactGeom all[8];
    const int nAll = dBoxBox(b.p1, b.R1, b.s1, b.p2, b.R2, b.s2, b.normal, &b.depth, &b.code, 8, all,
                             sizeof(dContactGeom));
    ASSERT_EQ(nAll, 8);
    int deepest = 0;
    for (int i = 1; i < nAll; i++)
        if (all[i].depth > all[deepest].depth) deepest = i;
    for (int budget = 1; budget < 8; budget++) {
        const int n = b.run(budget);
        ASSERT_EQ(n, budget);
        EXPECT_EQ(b.c[0].depth, all[deepest].depth) << "budget " << budget;
        std::set<int> chosen;
        for (int i = 0; i < n; i++) {
            int match = -1;
            for (int k = 0; k < nAll; k++)
                if (memcmp(b.c[i].pos, all[k].pos, 3 * sizeof(dReal)) == 0) match = k;
            ASSERT_GE(match, 0) << "a thinned point that was not a candidate";
            chosen.insert(match);
        }
        EXPECT_EQ((int)chosen.size(), n);
    }
}

// Decision: a budget of 0 with CONTACTS_UNIMPORTANT is served as a budget of 1, so the early stop
// keeps one point and the thinning (which must not run in that mode) is never reached.
TEST(BoxBox, BudgetZeroWithContactsUnimportantWritesOneContact)
{
    BoxPair b;
    setVec(b.p2, 0, 0, 0.9f);
    EXPECT_EQ(b.run(kUnimportant | 0), 1);
    EXPECT_EQ(b.code, 3);
    EXPECT_NEAR(b.depth, 0.1, 1e-6);
    EXPECT_NEAR(b.c[0].depth, 0.1, 1e-6);
    // and without the flag a budget of 0 also writes one
    EXPECT_EQ(b.run(0), 1);
    // with the flag and a budget, the point loop stops when the budget is full
    EXPECT_EQ(b.run(kUnimportant | 3), 3);
}

// Mended: with CONTACTS_UNIMPORTANT the axis search still runs over all fifteen axes. Stopping at
// the first overlapping axis would report boxes that only a later axis separates as touching (with
// contacts outside box 1), miss an edge-edge contact, and take the first axis's overlap for the depth.
TEST(BoxBox, ContactsUnimportantFindsTheSameAxisAndDepth)
{
    // apart, but not along box 1's first axis: box 2 turned 45° about z at (1, 1, 0) overlaps box 1
    // on x (1 < 0.5 + √½) and is separated on its own first axis (√2 > 0.5 + √½)
    {
        BoxPair b;
        dRFromAxisAndAngle(b.R2, 0, 0, 1, (dReal)(kPi / 4));
        setVec(b.p2, 1, 1, 0);
        EXPECT_EQ(dBoxTouchesBox(b.p1, b.R1, b.s1, b.p2, b.R2, b.s2), 0);
        EXPECT_EQ(b.run(4), 0);
        EXPECT_EQ(b.run(kUnimportant | 4), 0);
    }
    // crossed edges: the edge contact is found either way
    {
        BoxPair b;
        dRFromAxisAndAngle(b.R1, 1, 0, 0, (dReal)(kPi / 4));
        dRFromAxisAndAngle(b.R2, 0, 1, 0, (dReal)(kPi / 4));
        setVec(b.p2, 0, 0, 1.364f);
        ASSERT_EQ(b.run(kUnimportant | 4), 1);
        EXPECT_EQ(b.code, 8);
        EXPECT_NEAR(b.depth, sqrt(2.0) - 1.364, 1e-5);
    }
    // a face contact: the same normal, depth and first contact as without the flag
    {
        BoxPair b;
        dRFromAxisAndAngle(b.R2, 0, 0, 1, 0.5f);
        setVec(b.p2, 0.1f, 0.05f, 0.93f);
        const int n = b.run(8);
        ASSERT_GT(n, 1);
        const dContactGeom first = b.c[0];
        const int code = b.code;
        const dReal depth = b.depth;
        ASSERT_EQ(b.run(kUnimportant | 8), 8 < n ? 8 : n);
        EXPECT_EQ(b.code, code);
        EXPECT_EQ(b.depth, depth);
        EXPECT_EQ(memcmp(b.c[0].pos, first.pos, 3 * sizeof(dReal)), 0);
        EXPECT_EQ(b.run(kUnimportant | 1), 1);
    }
}

// Decision: points that enclose no area have no area centroid; the thinning then spreads around
// their mean and still returns distinct indices, starting with the one asked for.
TEST(CullPoints, CollinearAndRepeatedPointsGiveDistinctIndices)
{
    dReal line[16], same[16], pair[16];
    for (int i = 0; i < 8; i++) {
        line[2 * i] = 0.1f * i;
        line[2 * i + 1] = 0.2f * i - 0.3f;
        same[2 * i] = 0.25f;
        same[2 * i + 1] = -0.5f;
        pair[2 * i] = (i % 2) ? 1.0f : -1.0f; // two points, each repeated
        pair[2 * i + 1] = 0.5f;
    }
    dReal *sets[3] = {line, same, pair};
    for (dReal *p : sets) {
        for (int n = 3; n <= 8; n++) {
            for (int m = 1; m <= n; m++) {
                int iret[8];
                cullPoints(n, p, m, n - 1, iret);
                EXPECT_EQ(iret[0], n - 1);
                std::set<int> seen(iret, iret + m);
                EXPECT_EQ((int)seen.size(), m) << "n " << n << " m " << m;
                for (int i = 0; i < m; i++) {
                    EXPECT_GE(iret[i], 0);
                    EXPECT_LT(iret[i], n);
                }
            }
        }
    }
}

TEST(CullPoints, SpreadsARegularPolygonEvenly)
{
    // eight points on a circle around (2, 1); four chosen from point 1 are every other one
    dReal p[16];
    for (int i = 0; i < 8; i++) {
        p[2 * i] = (dReal)(2 + cos(2 * kPi * i / 8));
        p[2 * i + 1] = (dReal)(1 + sin(2 * kPi * i / 8));
    }
    int iret[4];
    cullPoints(8, p, 4, 1, iret);
    EXPECT_EQ(iret[0], 1);
    EXPECT_EQ(iret[1], 3);
    EXPECT_EQ(iret[2], 5);
    EXPECT_EQ(iret[3], 7);
}

// The box with each side made 2·margin smaller: two boxes that still overlap so shrunk overlap by
// more than rounding, so a collider that misses them has missed a real contact.
DBox shrunk(DBox box, double margin)
{
    for (int j = 0; j < 3; j++) {
        box.side[j] -= 2 * margin;
    }
    return box;
}

// Random pairs: a pair without contacts does not overlap (the double-precision oracle, up to a
// margin for rounding), every contact lies in both boxes up to its depth, the depths are the
// reported depth at most, and moving box 2 along the normal by that depth (and a little) separates
// the boxes.
TEST(BoxBox, RandomPairsKeepTheContactInvariants)
{
    Random rnd(23);
    int hits = 0, edges = 0, misses = 0;
    for (int i = 0; i < 2000; i++) {
        BoxPair b;
        rnd.vector(b.p1, -0.5f, 0.5f);
        rnd.vector(b.p2, -0.5f, 0.5f);
        rnd.vector(b.s1, 0.3f, 1.5f);
        rnd.vector(b.s2, 0.3f, 1.5f);
        rnd.rotation(b.R1);
        rnd.rotation(b.R2);
        const int budget = 1 + i % 8;
        const int n = b.run(budget);
        const DBox a = korvtest::toDBox(b.p1, b.R1, b.s1), c = korvtest::toDBox(b.p2, b.R2, b.s2);
        if (n == 0) {
            misses++;
            EXPECT_FALSE(korvtest::boxesOverlap(shrunk(a, 1e-4), shrunk(c, 1e-4))) << "case " << i << " missed";
            continue;
        }
        hits++;
        edges += b.code > 6;
        ASSERT_LE(n, budget);
        EXPECT_NEAR(dCalcVectorLength3(b.normal), 1, 1e-5);
        EXPECT_GE(b.depth, 0);
        const double tol = 1e-4 + 1e-3 * b.depth;
        for (int k = 0; k < n; k++) {
            EXPECT_GE(b.c[k].depth, -1e-6);
            EXPECT_LE(b.c[k].depth, b.depth * 1.05 + 1e-5) << "case " << i;
            EXPECT_TRUE(isfinite(b.c[k].pos[0]) && isfinite(b.c[k].pos[1]) && isfinite(b.c[k].pos[2]));
            EXPECT_LE(korvtest::pointBoxDistance(a, toD(b.c[k].pos)), b.depth + tol) << "case " << i;
            EXPECT_LE(korvtest::pointBoxDistance(c, toD(b.c[k].pos)), b.depth + tol) << "case " << i;
        }
        dVector3 moved;
        for (int k = 0; k < 3; k++) moved[k] = b.p2[k] + (b.depth + 1e-3f) * b.normal[k];
        EXPECT_FALSE(korvtest::boxesOverlap(a, shrunk(korvtest::toDBox(moved, b.R2, b.s2), 1e-4))) << "case " << i;
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 100);
    EXPECT_GT(edges, 20);
}

} // namespace
