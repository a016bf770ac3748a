// The four space kinds against the all-pairs oracle: moving random scenes of about a thousand geoms
// (mixed sizes, rotated geoms, spaces nested one and two deep, removal and re-adding, disabled and
// zero-sized geoms, category and collide bits, geoms on moving bodies and with offsets, planes,
// transforms, a user class with a finer test, boxes whose finer test refuses partners they
// overlap, and two boxes that only touch), both dSpaceCollide and every form of dSpaceCollide2
// (a space with itself included), for each kind and its settings.

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/space_oracle.h"
#include "spaces_fixtures.h"

using namespace spacestest;
using korvtest::GeomPair;
using korvtest::PairRecorder;

namespace {

std::set<GeomPair> flipped(const std::set<GeomPair> &pairs)
{
    std::set<GeomPair> out;
    for (const GeomPair &p : pairs) {
        out.insert(GeomPair(p.second, p.first));
    }
    return out;
}

// A scene in a space of the kind under test, with a nested space of the same kind holding a further
// one and a nested simple space, plus outside probes: single geoms and a small simple space.
struct KindScene {
    const SpaceKind &kind;
    Random rng;
    dWorldID world;
    std::vector<dBodyID> bodies;
    dSpaceID top, nestedSame, deeper, nestedSimple, outside;
    std::vector<dGeomID> movable;   // placeable geoms without body, in some space of the scene
    std::vector<dGeomID> members;   // every plain geom of top and the nested spaces
    std::vector<dGeomID> probes;    // geoms in no space
    std::vector<GeomPair> refusals; // (box, partner) pairs whose boxes overlap, refused by the first
    dGeomID touching[2];            // two boxes of top whose faces just touch

    KindScene(const SpaceKind &k, uint32_t seed, int count) : kind(k), rng(seed)
    {
        world = dWorldCreate();
        for (int i = 0; i < 6; i++) {
            bodies.push_back(dBodyCreate(world));
            dBodySetPosition(bodies.back(), rng.uniformClosed(-15, 15), rng.uniformClosed(-15, 15), rng.uniformClosed(-15, 15));
        }
        top = kind.make(NULL);
        nestedSame = kind.make(top);
        deeper = kind.make(nestedSame);
        nestedSimple = dSimpleSpaceCreate(top);
        outside = dSimpleSpaceCreate(NULL);
        for (int i = 0; i < count; i++) {
            const int r = (int)(rng.next() % 100);
            dSpaceID home = r < 3 ? deeper : (r < 8 ? nestedSame : (r < 12 ? nestedSimple : top));
            members.push_back(addGeom(home, i));
        }
        addRefusingPairs(top, 8);
        addRefusingPairs(deeper, 4);
        // Faces at x = 21.5 exactly: the boxes [19.5, 21.5] and [21.5, 23.5] on x meet there.
        for (int k = 0; k < 2; k++) {
            touching[k] = dCreateBox(top, 2, 2, 2);
            dGeomSetPosition(touching[k], REAL(20.5) + 2 * k, 3, 3);
        }
        // Planes: unbounded on every axis but one, or on all.
        members.push_back(dCreatePlane(top, 0, 0, 1, -18));
        members.push_back(dCreatePlane(top, 1, 0, 0, -19));
        members.push_back(dCreatePlane(top, -1, 0, 0, -19));
        members.push_back(dCreatePlane(top, 0, 1, 1, -25));
        for (int i = 0; i < 30; i++) {
            addGeom(outside, 10000 + i);
        }
        for (int i = 0; i < 12; i++) {
            dGeomID p = randomShape(NULL, i);
            dGeomSetPosition(p, rng.uniformClosed(-20, 20), rng.uniformClosed(-20, 20), rng.uniformClosed(-20, 20));
            if (i == 3) {
                dGeomDisable(p);
            }
            probes.push_back(p);
        }
        probes.push_back(dCreatePlane(NULL, 0, 1, 0, -10));
    }

    ~KindScene()
    {
        for (dGeomID p : probes) {
            dGeomDestroy(p);
        }
        dSpaceDestroy(outside);
        dSpaceDestroy(top);
        dWorldDestroy(world);
    }

    // Mixed shapes from tiny to large, a few zero-sized.
    dGeomID randomShape(dSpaceID home, int i)
    {
        const dReal size = rng.chance(5) ? rng.uniformClosed(4, 12) : rng.uniformClosed(REAL(0.05), REAL(1.5));
        switch (i % 6) {
        case 0:
            return dCreateSphere(home, rng.chance(3) ? 0 : size);
        case 1:
            return dCreateBox(home, size, rng.uniformClosed(REAL(0.1), 2) * size, rng.uniformClosed(REAL(0.1), 2) * size);
        case 2:
            return dCreateCapsule(home, size / 2, size);
        case 3:
            return CreateBall(home, size);
        case 4: {
            dGeomID tr = dCreateGeomTransform(home);
            dGeomID box = dCreateBox(NULL, size, size / 2, size / 3);
            dGeomSetPosition(box, rng.uniformClosed(-1, 1), rng.uniformClosed(-1, 1), rng.uniformClosed(-1, 1));
            dMatrix3 R;
            dRFromAxisAndAngle(R, 1, rng.uniformClosed(-1, 1), rng.uniformClosed(-1, 1), rng.uniformClosed(-3, 3));
            dGeomSetRotation(box, R);
            dGeomTransformSetGeom(tr, box);
            dGeomTransformSetCleanup(tr, 1);
            return tr;
        }
        default:
            return dCreateCylinder(home, size / 2, size);
        }
    }

    // Pairs of boxes of the refusing class, the second placed within reach of the first (a few of
    // the first on a moving body), the first refusing the second and a random member; some rotated.
    void addRefusingPairs(dSpaceID home, int count)
    {
        for (int i = 0; i < count; i++) {
            dGeomID a = CreateRefusingBox(home, rng.uniformClosed(REAL(0.3), 2), rng.uniformClosed(REAL(0.3), 2), rng.uniformClosed(REAL(0.3), 2));
            dGeomID b = CreateRefusingBox(home, rng.uniformClosed(REAL(0.3), 2), rng.uniformClosed(REAL(0.3), 2), rng.uniformClosed(REAL(0.3), 2));
            const dReal reach = home == top ? 20 : 6, shift = home == deeper ? 10 : 0;
            dVector3 p = {shift + rng.uniformClosed(-reach, reach), -shift + rng.uniformClosed(-reach, reach),
                          shift + rng.uniformClosed(-reach, reach), 0};
            if (i % 4 == 1) {
                dBodyID body = bodies[rng.next() % bodies.size()];
                dGeomSetBody(a, body);
                const dReal *q = dBodyGetPosition(body);
                for (int k = 0; k < 3; k++) {
                    p[k] = q[k];
                }
            } else {
                dGeomSetPosition(a, p[0], p[1], p[2]);
            }
            dGeomSetPosition(b, p[0] + rng.uniformClosed(REAL(-0.2), REAL(0.2)), p[1], p[2] + rng.uniformClosed(REAL(-0.2), REAL(0.2)));
            if (rng.chance(50)) {
                dMatrix3 R;
                dRFromAxisAndAngle(R, rng.uniformClosed(-1, 1), rng.uniformClosed(-1, 1), 1, rng.uniformClosed(-3, 3));
                dGeomSetRotation(b, R);
            }
            RefusePartner(a, b);
            RefusePartner(a, members[rng.next() % members.size()]);
            refusals.push_back(GeomPair(a, b));
        }
    }

    dGeomID addGeom(dSpaceID home, int i)
    {
        dGeomID g = randomShape(home, i);
        if (rng.chance(10)) {
            dGeomSetBody(g, bodies[rng.next() % bodies.size()]);
            if (rng.chance(50)) {
                dGeomSetOffsetPosition(g, rng.uniformClosed(-2, 2), rng.uniformClosed(-2, 2), rng.uniformClosed(-2, 2));
            }
        } else {
            // A few outside the quadtree's rectangle; the nested spaces' members closer together,
            // those two deep off to one side, so that the bounds of the space holding them are
            // theirs on that side.
            const dReal reach = home == nestedSame || home == deeper ? 6 : (rng.chance(5) ? 40 : 20);
            const dReal shift = home == deeper ? 10 : 0;
            dGeomSetPosition(g, shift + rng.uniformClosed(-reach, reach), -shift + rng.uniformClosed(-reach, reach),
                             shift + rng.uniformClosed(-reach, reach));
            if (rng.chance(20)) {
                dMatrix3 R;
                dRFromAxisAndAngle(R, rng.uniformClosed(-1, 1), rng.uniformClosed(-1, 1), 1, rng.uniformClosed(-3, 3));
                dGeomSetRotation(g, R);
            }
            movable.push_back(g);
        }
        if (rng.chance(4)) {
            dGeomDisable(g);
        }
        if (rng.chance(10)) {
            dGeomSetCategoryBits(g, 1ul << (rng.next() % 3));
            dGeomSetCollideBits(g, 1ul << (rng.next() % 3));
        }
        return g;
    }

    // One frame's changes: moves, body moves, removal and re-adding, enable toggles, new bits.
    void step()
    {
        for (dGeomID g : movable) {
            if (rng.chance(25)) {
                const dReal *p = dGeomGetPosition(g);
                dGeomSetPosition(g, p[0] + rng.uniformClosed(-2, 2), p[1] + rng.uniformClosed(-2, 2), p[2] + rng.uniformClosed(-2, 2));
            }
        }
        for (dBodyID b : bodies) {
            const dReal *p = dBodyGetPosition(b);
            dBodySetPosition(b, p[0] + rng.uniformClosed(-1, 1), p[1] + rng.uniformClosed(-1, 1), p[2]);
        }
        for (dGeomID g : members) {
            const int r = (int)(rng.next() % 100);
            if (r < 2) {
                dSpaceID s = dGeomGetSpace(g);
                dSpaceRemove(s, g);
                dSpaceAdd(rng.chance(50) ? s : top, g);
            } else if (r < 5) {
                dGeomIsEnabled(g) ? dGeomDisable(g) : dGeomEnable(g);
            } else if (r < 6) {
                dGeomSetCollideBits(g, rng.chance(50) ? ~0ul : 2ul);
            }
        }
    }

    // Returns the reported pairs.
    std::set<GeomPair> expectSpaceMatchesOracle(dSpaceID s, const std::string &where, size_t atLeast)
    {
        PairRecorder rec;
        dSpaceCollide(s, &rec, &PairRecorder::callback);
        const std::set<GeomPair> expected = korvtest::OracleSpacePairs(s, kind.sapSortAxis);
        // The scene is dense enough to test something.
        EXPECT_GE(expected.size(), atLeast) << where;
        EXPECT_FALSE(rec.hasRepeats()) << where;
        EXPECT_EQ(rec.unordered(), expected) << where << ": " << rec.pairs.size() << " reported, "
                                             << expected.size() << " expected";
        // A space searched with itself as both arguments of dSpaceCollide2 is its own search.
        PairRecorder self;
        dSpaceCollide2((dGeomID)s, (dGeomID)s, &self, &PairRecorder::callback);
        EXPECT_FALSE(self.hasRepeats()) << where << " with itself";
        EXPECT_EQ(self.unordered(), expected) << where << " with itself";
        return rec.unordered();
    }

    // The refused pairs that would be reported but for the finer test (both enabled, in one
    // space, boxes meeting) are not; returns how many there were.
    int expectRefusalsHeld(const std::set<GeomPair> &topPairs, const std::set<GeomPair> &deeperPairs,
                           const std::string &where)
    {
        int held = 0;
        for (const GeomPair &r : refusals) {
            dSpaceID s = dGeomGetSpace(r.first);
            if (s != dGeomGetSpace(r.second) || !dGeomIsEnabled(r.first) || !dGeomIsEnabled(r.second) ||
                !boxesMeet(r.first, r.second)) {
                continue;
            }
            held++;
            const std::set<GeomPair> &reported = s == top ? topPairs : deeperPairs;
            EXPECT_EQ(reported.count(korvtest::Unordered(r.first, r.second)), 0u) << where << ": a refused pair";
        }
        return held;
    }

    static bool boxesMeet(dGeomID a, dGeomID b)
    {
        dReal p[6], q[6];
        dGeomGetAABB(a, p);
        dGeomGetAABB(b, q);
        for (int i = 0; i < 3; i++) {
            if (p[2 * i] > q[2 * i + 1] || q[2 * i] > p[2 * i + 1]) {
                return false;
            }
        }
        return true;
    }

    void expectCollide2MatchesOracle(const std::string &where)
    {
        std::vector<dGeomID> singles = probes;
        // Members of the space itself too: each meets the others, itself included.
        for (int k = 0; k < 40 && singles.size() < probes.size() + 5; k++) {
            dGeomID m = members[rng.next() % members.size()];
            if (dGeomGetSpace(m) == top) {
                singles.push_back(m);
            }
        }
        for (dGeomID g : singles) {
            PairRecorder geomFirst, spaceFirst;
            dSpaceCollide2(g, (dGeomID)top, &geomFirst, &PairRecorder::callback);
            dSpaceCollide2((dGeomID)top, g, &spaceFirst, &PairRecorder::callback);
            const std::set<GeomPair> expected = korvtest::OracleMemberPairs(top, g);
            EXPECT_EQ(spaceFirst.ordered(), expected) << where;
            EXPECT_EQ(geomFirst.ordered(), flipped(expected)) << where;
            EXPECT_EQ(spaceFirst.pairs.size(), expected.size()) << where;
        }
        // Space against a smaller space: each member of the smaller one is a single geom.
        std::set<GeomPair> expected;
        for (int k = 0; k < dSpaceGetNumGeoms(outside); k++) {
            const std::set<GeomPair> part = korvtest::OracleMemberPairs(top, dSpaceGetGeom(outside, k));
            expected.insert(part.begin(), part.end());
        }
        PairRecorder topFirst, outsideFirst;
        dSpaceCollide2((dGeomID)top, (dGeomID)outside, &topFirst, &PairRecorder::callback);
        dSpaceCollide2((dGeomID)outside, (dGeomID)top, &outsideFirst, &PairRecorder::callback);
        EXPECT_EQ(topFirst.ordered(), expected) << where;
        EXPECT_EQ(outsideFirst.ordered(), flipped(expected)) << where;
    }
};

} // namespace

namespace spacestest {
void PrintTo(const SpaceKind &kind, std::ostream *os) { *os << kind.name; }
} // namespace spacestest

namespace {

class SpaceKinds : public SpacesTest, public ::testing::WithParamInterface<SpaceKind> {
protected:
    void SetUp() override
    {
        SpacesTest::SetUp();
        RegisterRefusingClass();
    }
};

TEST_P(SpaceKinds, ReportExactlyTheOraclePairsOnMovingScenes)
{
    KindScene scene(GetParam(), 20261226u, 1000);
    for (int frame = 0; frame < 4; frame++) {
        const std::string where = std::string(GetParam().name) + " frame " + std::to_string(frame);
        const std::set<GeomPair> topPairs = scene.expectSpaceMatchesOracle(scene.top, where, 1000);
        scene.expectSpaceMatchesOracle(scene.nestedSame, where + " nested", 20);
        const std::set<GeomPair> deeperPairs = scene.expectSpaceMatchesOracle(scene.deeper, where + " two deep", 5);
        EXPECT_TRUE(topPairs.count(korvtest::Unordered(scene.touching[0], scene.touching[1])))
            << where << ": the touching boxes";
        EXPECT_GE(scene.expectRefusalsHeld(topPairs, deeperPairs, where), 4) << where;
        scene.expectCollide2MatchesOracle(where);
        scene.step();
    }
}

// The same space searched twice without changes reports the same pairs; the second search of the
// sweep-and-prune space starts from the order the first one left.
TEST_P(SpaceKinds, AnUnchangedSceneReportsTheSamePairsAgain)
{
    KindScene scene(GetParam(), 7u, 300);
    PairRecorder first, second;
    dSpaceCollide(scene.top, &first, &PairRecorder::callback);
    dSpaceCollide(scene.top, &second, &PairRecorder::callback);
    EXPECT_EQ(first.unordered(), second.unordered());
    EXPECT_EQ(first.unordered(), korvtest::OracleSpacePairs(scene.top, GetParam().sapSortAxis));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SpaceKinds, ::testing::ValuesIn(AllSpaceKinds()),
                         [](const ::testing::TestParamInfo<SpaceKind> &info) { return std::string(info.param.name); });

// Boxes given by their bounds alone, at the places where the kinds' arithmetic is under strain.
struct BoundsScene {
    dSpaceID space;
    std::vector<dGeomID> geoms;
    explicit BoundsScene(dSpaceID s) : space(s) {}
    ~BoundsScene() { dSpaceDestroy(space); }
    void add(double x0, double x1, double y0, double y1, double z0, double z1)
    {
        geoms.push_back(CreateBoundsGeom(space, x0, x1, y0, y1, z0, z1));
    }
};

// Cell indices far beyond the int range, levels at the ends of the int range, and coarser levels
// whose cell sides leave the float range: the pairs stay those of the oracle.
TEST_F(SpacesTest, HashSpaceCellArithmeticHoldsAtExtremeCoordinatesAndLevels)
{
    const int levels[][2] = {{-3, 10}, {-40, 40}, {-2000, 2000}, {INT_MIN, INT_MAX}, {200, 300}, {-300, -200}};
    for (const auto &lv : levels) {
        BoundsScene scene(dHashSpaceCreate(NULL));
        dHashSpaceSetLevels(scene.space, lv[0], lv[1]);
        Random rng(99);
        for (int i = 0; i < 60; i++) {
            const double scale = (i % 3 == 0) ? 1e30 : (i % 3 == 1 ? 1e-30 : 1.0);
            const double x = rng.uniformClosed(-1, 1) * scale, y = rng.uniformClosed(-1, 1) * scale;
            const double w = rng.uniformClosed(0, 1) * scale * (i % 5 == 0 ? 1.0 : 1e-3);
            scene.add(x, x + w, y, y + w, -w, w);
        }
        // Chains of overlapping boxes at each scale: each box meets the next.
        for (double scale : {1e30, 1e-30, 1e3, -1e36}) {
            for (int k = 0; k < 15; k++) {
                const double x = scale * (1 + 0.01 * k);
                scene.add(x, x + fabs(scale) * 0.015, 5 * fabs(scale), 5.01 * fabs(scale), 0, 0.01 * fabs(scale));
            }
        }
        // Points (level 0, cell index = coordinate) far beyond the int range, with a box around
        // them that lives at a coarser level: its cells clamp as the points' do.
        for (double x : {1e12, -1e12, 3e15, 1e30, -1e30}) {
            scene.add(x, x, 2, 2, 0, 0);
            scene.add(x, x, 2, 2, 0, 0);
            scene.add(x - fabs(x) * 1e-5, x + fabs(x) * 1e-5, 1, 3, -1, 1);
        }
        scene.add(3e38, 3.4028235e38, -1, 1, -1, 1);
        scene.add(-3.4028235e38, 3.4028235e38, -1, 1, -1, 1);
        scene.add(-INFINITY, INFINITY, 0, 0, 0, 0);
        PairRecorder rec;
        dSpaceCollide(scene.space, &rec, &PairRecorder::callback);
        const std::set<GeomPair> expected = korvtest::OracleSpacePairs(scene.space);
        EXPECT_GE(expected.size(), 51u + 4 * 14 + 5 * 3);
        EXPECT_EQ(rec.unordered(), expected) << lv[0] << " " << lv[1];
        EXPECT_FALSE(rec.hasRepeats());
    }
}

// Minima all negative, all equal, reaching the largest float, and boxes whose maximum on the
// sorting axis is exactly FLT_MAX (which the end marker cannot stop), with the sort repeated on an
// unchanged and then on a reversed order.
TEST_F(SpacesTest, SweepAndPruneSortAndSweepHoldOnHardMinima)
{
    const float big = 3.4028235e38f;
    struct Layout {
        const char *name;
        std::function<void(BoundsScene &, int)> add;
    };
    const Layout layouts[] = {
        {"negative", [](BoundsScene &s, int i) { s.add(-100 - i, -99.5 - i * 0.9, 0, 1, 0, 1); }},
        {"equal", [](BoundsScene &s, int i) { s.add(2, 3, i, i + 1.5, 0, 1); }},
        {"mixed signs", [](BoundsScene &s, int i) { s.add((i % 2 ? -1 : 1) * i * 0.7, (i % 2 ? -1 : 1) * i * 0.7 + 2, 0, 1, 0, 1); }},
        {"to FLT_MAX", [big](BoundsScene &s, int i) {
             if (i % 4 == 0) {
                 s.add(big, big, 0, 1, 0, 1);
             } else if (i % 4 == 1) {
                 s.add(i, big, 0, 1, 0, 1);
             } else {
                 s.add(-big, i, 0, 1, 0, 1);
             }
         }},
    };
    for (const Layout &layout : layouts) {
        BoundsScene scene(dSweepAndPruneSpaceCreate(NULL, kAxesXYZ));
        for (int i = 0; i < 40; i++) {
            layout.add(scene, i);
        }
        for (int pass = 0; pass < 3; pass++) {
            PairRecorder rec;
            dSpaceCollide(scene.space, &rec, &PairRecorder::callback);
            const std::set<GeomPair> expected = korvtest::OracleSpacePairs(scene.space, 0);
            EXPECT_GE(expected.size(), 20u) << layout.name;
            EXPECT_EQ(rec.unordered(), expected) << layout.name << " pass " << pass;
            EXPECT_FALSE(rec.hasRepeats()) << layout.name;
            if (pass == 1) {
                // Reverse the minima: the kept order is now wrong and must be given up.
                for (dGeomID g : scene.geoms) {
                    double *b = BoundsOf(g);
                    const double x0 = b[0], x1 = b[1];
                    SetBounds(g, x1 < big ? -x1 : -big, x0 > -big ? -x0 : big, b[2], b[3], b[4], b[5]);
                }
            }
        }
    }
}

// Three boxes along x, [0, 1], [0.5, 2] and [3, 4]: one pair, the first with the second; boxes
// touching at x = 1 pair; with axisorder 0 every field names x, so boxes apart in y and z pair.
TEST_F(SpacesTest, SweepAndPrunePairsBySortingAndPruningAxes)
{
    {
        BoundsScene scene(dSweepAndPruneSpaceCreate(NULL, kAxesXYZ));
        scene.add(0, 1, 0, 1, 0, 1);
        scene.add(0.5, 2, 0, 1, 0, 1);
        scene.add(3, 4, 0, 1, 0, 1);
        scene.add(4, 5, 0, 1, 0, 1);
        PairRecorder rec;
        dSpaceCollide(scene.space, &rec, &PairRecorder::callback);
        ASSERT_EQ(rec.pairs.size(), 2u);
        EXPECT_EQ(rec.pairs[0], GeomPair(scene.geoms[0], scene.geoms[1]));
        EXPECT_EQ(rec.pairs[1], GeomPair(scene.geoms[2], scene.geoms[3]));
    }
    {
        BoundsScene scene(dSweepAndPruneSpaceCreate(NULL, 0));
        scene.add(0, 1, 0, 1, 0, 1);
        scene.add(0.5, 2, 10, 11, -20, -19);
        PairRecorder rec;
        dSpaceCollide(scene.space, &rec, &PairRecorder::callback);
        EXPECT_EQ(rec.pairs.size(), 1u);
    }
}

// A geom unbounded on the sorting axis pairs with both of two far-apart spheres without any box
// comparison (here its box is apart from both in z); two unbounded geoms pair once.
TEST_F(SpacesTest, SweepAndPrunePairsUnboundedGeomsWithEveryOther)
{
    BoundsScene scene(dSweepAndPruneSpaceCreate(NULL, kAxesXYZ));
    scene.add(-INFINITY, INFINITY, -1, 1, 100, 101);
    scene.add(0, 1, 0, 1, 0, 1);
    scene.add(50, 51, 0, 1, 0, 1);
    scene.add(-INFINITY, INFINITY, 5, 6, 200, 201);
    PairRecorder rec;
    dSpaceCollide(scene.space, &rec, &PairRecorder::callback);
    const std::vector<dGeomID> &g = scene.geoms;
    const std::set<GeomPair> expected = {korvtest::Unordered(g[0], g[1]), korvtest::Unordered(g[0], g[2]),
                                         korvtest::Unordered(g[3], g[1]), korvtest::Unordered(g[3], g[2]),
                                         korvtest::Unordered(g[0], g[3])};
    EXPECT_EQ(rec.unordered(), expected);
    EXPECT_EQ(rec.pairs.size(), expected.size());
    EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(scene.space, 0));
}

} // namespace
