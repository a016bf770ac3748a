// The exact order in which the hash and quadtree spaces hand their pairs to the near callback, on
// moving random scenes, as a hash of the whole sequence recorded once and kept here: the same in
// all four builds, and unchanged by any rework of how the spaces lay out their work. Every search
// is also checked against the all-pairs oracle.

#include <stdint.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "support/library_fixture.h"
#include "support/random.h"
#include "support/space_oracle.h"
#include "pair_order_hash.h"

using korvtest::GeomPair;
using korvtest::Random;

namespace {

using Sequence = spacestest::PairOrderHash;

// One tree or hash configuration under test. The space comes from a factory, so each test run
// starts with a fresh, empty one.
struct SequenceKind {
    const char *name;
    std::function<dSpaceID()> make;
    uint64_t recorded;  // the hash of the sequence
    size_t length;      // and its number of pairs
};

// Boxes, spheres and capsules without rotation (their bounds are the same bits in every build):
// mostly small, some large, some beyond the hash space's coarsest level (8 m at levels -1..3,
// 1,024 m at the default levels), a few zero-sized, disabled or with their own category bits,
// some on shared bodies, and a plane.
class SequenceScene {
public:
    // Takes over the space and destroys it in the destructor. Everything random comes from one
    // seeded stream, so adding, removing or reordering a single draw shifts all later ones and
    // makes the recorded hashes stale.
    explicit SequenceScene(dSpaceID s) : m_rng(20261227u), m_space(s)
    {
        m_world = dWorldCreate();
        for (int i = 0; i < 5; i++) {
            m_bodies.push_back(dBodyCreate(m_world));
            // z and y are drawn in their own declaration, before x: C++ leaves the evaluation
            // order of function arguments open, so three draws inside one call could give
            // different scenes in different builds.
            const dReal z = m_rng.uniformClosed(-10, 10), y = m_rng.uniformClosed(-10, 10);
            dBodySetPosition(m_bodies.back(), m_rng.uniformClosed(-10, 10), y, z);
        }
        for (int i = 0; i < 420; i++) {
            addGeom(m_space);
        }
        // Goes into the space but not into m_members, so step() neither toggles nor destroys it.
        name(dCreatePlane(m_space, 0, 0, 1, -28));
        m_probeSpace = dSimpleSpaceCreate(NULL);
        for (int i = 0; i < 25; i++) {
            addGeom(m_probeSpace);
        }
        // The probes belong to no space, and one of them is disabled so that searches against a
        // disabled geom are covered too.
        for (int i = 0; i < 4; i++) {
            m_probes.push_back(name(dCreateBox(NULL, 3, 2, 4)));
            const dReal z = m_rng.uniformClosed(-20, 20), y = m_rng.uniformClosed(-20, 20);
            dGeomSetPosition(m_probes.back(), m_rng.uniformClosed(-20, 20), y, z);
        }
        dGeomDisable(m_probes[1]);
    }

    ~SequenceScene()
    {
        // With no space to own them, the probes must be destroyed by hand. The two spaces take
        // their members with them, and the world goes last, once no geom is attached to its
        // bodies.
        for (dGeomID g : m_probes) {
            dGeomDestroy(g);
        }
        dSpaceDestroy(m_probeSpace);
        dSpaceDestroy(m_space);
        dWorldDestroy(m_world);
    }

    // One frame's searches: the space alone, against each probe both ways, against a smaller
    // space both ways.
    void searchAll(Sequence &seq, const std::string &where)
    {
        // The oracle's set is an argument, so it is computed before the search runs.
        search(seq, [&] { dSpaceCollide(m_space, &seq, &Sequence::callback); },
               korvtest::OracleSpacePairs(m_space), false, where + " collide");
        for (dGeomID p : m_probes) {
            const std::set<GeomPair> expected = korvtest::OracleMemberPairs(m_space, p);
            search(seq, [&] { dSpaceCollide2((dGeomID)m_space, p, &seq, &Sequence::callback); }, expected, true,
                   where + " collide2 space-probe");
            search(seq, [&] { dSpaceCollide2(p, (dGeomID)m_space, &seq, &Sequence::callback); }, flipped(expected),
                   true, where + " collide2 probe-space");
        }
        // The two spaces share no geom, so the union over the smaller space's members is the full
        // expected set, with no pair arising from two members.
        std::set<GeomPair> expected;
        for (int k = 0; k < dSpaceGetNumGeoms(m_probeSpace); k++) {
            const std::set<GeomPair> part = korvtest::OracleMemberPairs(m_space, dSpaceGetGeom(m_probeSpace, k));
            expected.insert(part.begin(), part.end());
        }
        search(seq, [&] { dSpaceCollide2((dGeomID)m_space, (dGeomID)m_probeSpace, &seq, &Sequence::callback); },
               expected, true, where + " collide2 space-space");
        search(seq, [&] { dSpaceCollide2((dGeomID)m_probeSpace, (dGeomID)m_space, &seq, &Sequence::callback); },
               flipped(expected), true, where + " collide2 space-space swapped");
    }

    // Moves, body moves, resizes (to zero too), removal and re-adding, new and destroyed geoms,
    // enable toggles and new collide bits.
    void step()
    {
        // Geoms attached to a body are not in m_free; they move through their body in the next
        // loop, including those in the probe space.
        for (dGeomID g : m_free) {
            if (m_rng.chance(40)) {
                const dReal *p = dGeomGetPosition(g);
                const dReal z = p[2] + m_rng.uniformClosed(-1.5, 1.5), y = p[1] + m_rng.uniformClosed(-1.5, 1.5);
                dGeomSetPosition(g, p[0] + m_rng.uniformClosed(-1.5, 1.5), y, z);
            }
        }
        for (dBodyID b : m_bodies) {
            const dReal *p = dBodyGetPosition(b);
            const dReal y = p[1] + m_rng.uniformClosed(-1, 1);
            dBodySetPosition(b, p[0] + m_rng.uniformClosed(-1, 1), y, p[2]);
        }
        // One draw per member picks its fate: 0-2 re-add, 3-5 toggle, 6 new collide bits, 7 resize
        // if it is a box. A sphere that draws 7 is left alone, as is everything from 8 up. Walking
        // m_members rather than the space keeps the draws independent of how the space orders its
        // geoms.
        for (size_t i = 0; i < m_members.size(); i++) {
            dGeomID g = m_members[i];
            const int r = (int)(m_rng.next() % 100);
            if (r < 3) {
                dSpaceRemove(m_space, g);
                dSpaceAdd(m_space, g);
            } else if (r < 6) {
                dGeomIsEnabled(g) ? dGeomDisable(g) : dGeomEnable(g);
            } else if (r < 7) {
                dGeomSetCollideBits(g, m_rng.chance(50) ? ~0ul : 2ul);
            } else if (r < 8 && dGeomGetClass(g) == dBoxClass) {
                // A side of 0 gives a flat box of 0 x 1 x 1, not a point.
                const dReal side = m_rng.chance(20) ? 0 : m_rng.uniformClosed(REAL(0.2), 3);
                dGeomBoxSetLengths(g, side, side + 1, 1);
            }
        }
        // Each victim is replaced at once, so the member count stays at 420. The handle must leave
        // both lists before the geom is destroyed, or the next step would use a dead one; a victim
        // on a body is simply not found in m_free.
        for (int k = 0; k < 4; k++) {
            const size_t victim = m_rng.next() % m_members.size();
            dGeomID g = m_members[victim];
            m_members.erase(m_members.begin() + victim);
            for (size_t j = 0; j < m_free.size(); j++) {
                if (m_free[j] == g) {
                    m_free.erase(m_free.begin() + j);
                    break;
                }
            }
            dGeomDestroy(g);
            addGeom(m_space);
        }
    }

private:
    static std::set<GeomPair> flipped(const std::set<GeomPair> &pairs)
    {
        std::set<GeomPair> out;
        for (const GeomPair &p : pairs) {
            out.insert(GeomPair(p.second, p.first));
        }
        return out;
    }

    // Runs one search and compares its pairs with the oracle's. The pair list is emptied first,
    // while the hash and length run on across searches. With ordered set, the order within each
    // pair counts as well; repeats are not checked then, since the comparison is between sets, but
    // they would still change the sequence.
    void search(Sequence &seq, const std::function<void()> &run, const std::set<GeomPair> &expected, bool ordered,
                const std::string &where)
    {
        seq.pairs.pairs.clear();
        run();
        seq.endSearch();
        if (!ordered) {
            EXPECT_FALSE(seq.pairs.hasRepeats()) << where;
        }
        EXPECT_EQ(ordered ? seq.pairs.ordered() : seq.pairs.unordered(), expected) << where;
    }

    dGeomID name(dGeomID g)
    {
        // Numbers geoms from 1 in creation order, an identity that is the same in every run,
        // unlike an address.
        dGeomSetData(g, (void *)(uintptr_t)++m_names);
        return g;
    }

    void addGeom(dSpaceID home)
    {
        const int r = (int)(m_rng.next() % 100);
        // Out of 100 draws, 80 are small, 12 medium, 5 large and 3 huge. A size of 9 to 60 exceeds
        // the 8 m level but fits under 1,024 m; from 1,100 up it exceeds both. Just the chosen
        // branch draws a number.
        const dReal size = r < 80 ? m_rng.uniformClosed(REAL(0.1), REAL(1.5))
                                  : r < 92 ? m_rng.uniformClosed(2, 8) : r < 97 ? m_rng.uniformClosed(9, 60) : m_rng.uniformClosed(1100, 3000);
        dGeomID g;
        switch (m_rng.next() % 3) {
        case 0: {
            const dReal lz = m_rng.uniformClosed(REAL(0.2), 2) * size, ly = m_rng.uniformClosed(REAL(0.2), 2) * size;
            g = dCreateBox(home, size, ly, lz);
            break;
        }
        case 1:
            // Half the size as radius makes the diameter equal to the size, so the size classes
            // hold for spheres too.
            g = dCreateSphere(home, m_rng.chance(4) ? 0 : size / 2);
            break;
        default:
            g = dCreateCapsule(home, size / 3, size);
            break;
        }
        name(g);
        if (m_rng.chance(8)) {
            dGeomSetBody(g, m_bodies[m_rng.next() % m_bodies.size()]);
        } else {
            const dReal z = m_rng.uniformClosed(-30, 30), y = m_rng.uniformClosed(-30, 30);
            dGeomSetPosition(g, m_rng.uniformClosed(-30, 30), y, z);
            // Members of the probe space are left out of both lists, so step() does not move them
            // directly, resize them or destroy them.
            if (home == m_space) {
                m_free.push_back(g);
            }
        }
        if (m_rng.chance(5)) {
            dGeomDisable(g);
        }
        if (m_rng.chance(10)) {
            dGeomSetCategoryBits(g, 1ul << (m_rng.next() % 3));
            dGeomSetCollideBits(g, 1ul << (m_rng.next() % 3));
        }
        if (home == m_space) {
            m_members.push_back(g);
        }
    }

    Random m_rng;
    dWorldID m_world;
    std::vector<dBodyID> m_bodies;
    dSpaceID m_space, m_probeSpace;
    // m_members holds the geoms of m_space except the plane, m_free those among them without a
    // body, and m_probes the geoms outside any space.
    std::vector<dGeomID> m_members, m_free, m_probes;
    uint32_t m_names = 0;
};

const dVector3 kCentre = {0, 0, 0, 0};
// Covers x from -18 to 32 and y from -29 to 21, while geoms are placed within ±30, so some lie
// outside the tree's rectangle.
const dVector3 kOffCentre = {7, -4, 0, 0};
const dVector3 kExtents = {25, 25, 25, 0};

const std::vector<SequenceKind> &kinds()
{
    // All four lengths agree because the scene's draws do not depend on the space: the pairs are
    // the same and just their order differs.
    static const std::vector<SequenceKind> all = {
        {"HashDefaultLevels", [] { return dHashSpaceCreate(NULL); }, 0xf9d25186e2119f7full, 33312},
        {"HashLevelsMinus1To3",
         [] {
             dSpaceID s = dHashSpaceCreate(NULL);
             dHashSpaceSetLevels(s, -1, 3);
             return s;
         },
         0x15d791d7259656cfull, 33312},
        {"QuadTreeDepth5", [] { return dQuadTreeSpaceCreate(NULL, kCentre, kExtents, 5); }, 0x966c1b1cbbb52e4bull, 33312},
        {"QuadTreeDepth3OffCentre", [] { return dQuadTreeSpaceCreate(NULL, kOffCentre, kExtents, 3); }, 0xd2f62497f6cec593ull, 33312},
    };
    return all;
}

class PairSequence : public korvtest::LibraryFixture, public ::testing::WithParamInterface<SequenceKind> {};

TEST_P(PairSequence, IsTheRecordedOne)
{
    // Declared outside the inner block so that the result outlives the scene, which is torn down
    // before the final checks.
    Sequence seq;
    {
        SequenceScene scene(GetParam().make());
        // Each frame makes 11 searches: one alone, eight against the probes and two against the
        // smaller space. The step after the sixth frame is not searched.
        for (int frame = 0; frame < 6; frame++) {
            scene.searchAll(seq, std::string(GetParam().name) + " frame " + std::to_string(frame));
            scene.step();
        }
    }
    // Guards against a scene that yields too few pairs to say much about order. On a mismatch, the
    // next check prints the new hash and length in the form the table in kinds() uses.
    EXPECT_GT(seq.length, 5000u);
    EXPECT_EQ(seq.hash, GetParam().recorded) << std::hex << "0x" << seq.hash << "ull, " << std::dec << seq.length;
    EXPECT_EQ(seq.length, GetParam().length);
}

// The kind's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(HashAndQuadTree, PairSequence, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<SequenceKind> &info) { return std::string(info.param.name); });

} // namespace
