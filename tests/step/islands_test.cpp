// Island building and the island processor, seen through a stepper of the tests' own.

#include <map>
#include <random>
#include <set>
#include "fixtures.h"
#include "support/reports.h"

namespace steptest {

IslandRecorder &recorder()
{
    static IslandRecorder instance;
    return instance;
}

namespace {

class Islands : public korvtest::LibraryFixture {};

// The island processor's view of the result as sets, for comparison with a brute force.
typedef std::pair<std::set<dxBody *>, std::set<dxJoint *>> IslandSets;

std::set<IslandSets> recordedSets()
{
    std::set<IslandSets> sets;
    for (const Island &island : recorder().islands) {
        IslandSets s(std::set<dxBody *>(island.bodies.begin(), island.bodies.end()),
                     std::set<dxJoint *>(island.joints.begin(), island.joints.end()));
        EXPECT_EQ(s.first.size(), island.bodies.size()) << "a body appears twice in one island";
        EXPECT_EQ(s.second.size(), island.joints.size()) << "a joint appears twice in one island";
        sets.insert(s);
    }
    return sets;
}

// Connected components by repeated relaxation of labels, independent of the traversal the
// library uses. A joint connects only when it is enabled and one of its bodies can move; the
// world (a missing body) connects nothing. A component is an island when one of its bodies was
// awake; its disabled bodies are then woken.
struct BruteForce {
    std::set<IslandSets> islands;
    std::set<dxBody *> woken;
    std::set<dxBody *> sleeping;
};

BruteForce bruteForceIslands(const std::vector<dxBody *> &bodies, const std::vector<dxJoint *> &joints)
{
    std::map<dxBody *, size_t> label;
    for (size_t i = 0; i < bodies.size(); i++) {
        label[bodies[i]] = i;
    }
    auto connects = [](dxJoint *j) {
        dxBody *b1 = j->node[0].body, *b2 = j->node[1].body;
        bool movable = (b1 != NULL && b1->invMass > 0) || (b2 != NULL && b2->invMass > 0);
        return (j->flags & dJOINT_DISABLED) == 0 && movable;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (dxJoint *j : joints) {
            dxBody *b1 = j->node[0].body, *b2 = j->node[1].body;
            if (b1 != NULL && b2 != NULL && connects(j)) {
                size_t m = std::min(label[b1], label[b2]);
                if (label[b1] != m || label[b2] != m) {
                    label[b1] = label[b2] = m;
                    changed = true;
                }
            }
        }
    }
    std::map<size_t, IslandSets> components;
    std::map<size_t, bool> awake;
    for (dxBody *b : bodies) {
        components[label[b]].first.insert(b);
        awake[label[b]] = awake[label[b]] || (b->flags & dxBodyDisabled) == 0;
    }
    for (dxJoint *j : joints) {
        dxBody *b1 = j->node[0].body;
        if (b1 != NULL && connects(j)) {
            components[label[b1]].second.insert(j);
        }
    }
    BruteForce result;
    for (auto &c : components) {
        if (awake[c.first]) {
            result.islands.insert(c.second);
            for (dxBody *b : c.second.first) {
                if (b->flags & dxBodyDisabled) {
                    result.woken.insert(b);
                }
            }
        } else {
            result.sleeping.insert(c.second.first.begin(), c.second.first.end());
        }
    }
    return result;
}

TEST_F(Islands, RandomJointGraphsMatchConnectedComponents)
{
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 200; trial++) {
        dWorldID w = dWorldCreate();
        const int nb = (int)(random() % 25);
        const int nj = nb == 0 ? 0 : (int)(random() % (2 * nb + 1));
        std::vector<dxBody *> bodies;
        for (int i = 0; i < nb; i++) {
            dBodyID b = dBodyCreate(w);
            switch (random() % 8) {
            case 0:
                dBodyDisable(b);
                break;
            case 1:
                dBodySetKinematic(b);
                break;
            default:
                break;
            }
            bodies.push_back(b);
        }
        std::vector<dxJoint *> joints;
        for (int i = 0; i < nj; i++) {
            dBodyID b1 = bodies[random() % nb];
            // A quarter of the joints tie a body to the world; a few stay unattached.
            dBodyID b2 = random() % 4 == 0 ? NULL : bodies[random() % nb];
            dJointID j = dJointCreateBall(w, NULL);
            if (random() % 16 != 0 && b1 != b2) {
                dJointAttach(j, b1, b2);
            }
            if (random() % 5 == 0) {
                dJointDisable(j);
            }
            joints.push_back(j);
        }

        BruteForce expected = bruteForceIslands(bodies, joints);
        ASSERT_TRUE(recordIslands(w));
        EXPECT_EQ(recordedSets(), expected.islands) << "trial " << trial;

        // Every island starts with the earliest awake body of the body list in it, and the islands
        // come in the order of those bodies.
        std::set<dxBody *> seen;
        size_t next = 0;
        for (dxBody *b = w->firstbody; b != NULL; b = (dxBody *)b->next) {
            if (seen.count(b) || expected.woken.count(b) || expected.sleeping.count(b)) {
                continue;
            }
            ASSERT_LT(next, recorder().islands.size());
            const Island &island = recorder().islands[next++];
            EXPECT_EQ(island.bodies.front(), b);
            seen.insert(island.bodies.begin(), island.bodies.end());
        }
        EXPECT_EQ(next, recorder().islands.size());

        for (dxBody *b : expected.woken) {
            EXPECT_EQ(b->flags & dxBodyDisabled, 0u) << "a disabled body reached through an enabled joint wakes";
        }
        for (dxBody *b : expected.sleeping) {
            EXPECT_NE(b->flags & dxBodyDisabled, 0u);
            EXPECT_EQ(b->tag, -1);
        }
        dWorldDestroy(w);
    }
}

TEST_F(Islands, DisabledJointsAndTheWorldDoNotConnect)
{
    dWorldID w = dWorldCreate();
    dBodyID a = dBodyCreate(w), b = dBodyCreate(w), c = dBodyCreate(w);
    dJointID ab = ballJoint(w, a, b);
    dJointDisable(ab);
    // b and c both hang on the world, through the missing second body.
    dJointID bw = ballJoint(w, b, NULL);
    dJointID cw = ballJoint(w, c, NULL);

    ASSERT_TRUE(recordIslands(w));
    std::set<IslandSets> expected = {
        IslandSets({a}, {}),
        IslandSets({b}, {bw}),
        IslandSets({c}, {cw}),
    };
    EXPECT_EQ(recordedSets(), expected);
    EXPECT_EQ(ab->tag, -1);

    // Enabled again, the joint joins a and b.
    dJointEnable(ab);
    ASSERT_TRUE(recordIslands(w));
    expected = {IslandSets({a, b}, {ab, bw}), IslandSets({c}, {cw})};
    EXPECT_EQ(recordedSets(), expected);
    dWorldDestroy(w);
}

TEST_F(Islands, JointBetweenImmovableBodiesConnectsNothing)
{
    dWorldID w = dWorldCreate();
    dBodyID a = dBodyCreate(w), b = dBodyCreate(w);
    dBodySetKinematic(a);
    dBodySetKinematic(b);
    dJointID ab = ballJoint(w, a, b);
    ASSERT_TRUE(recordIslands(w));
    EXPECT_EQ(recorder().islands.size(), 2u);
    for (const Island &island : recorder().islands) {
        EXPECT_EQ(island.bodies.size(), 1u);
        EXPECT_TRUE(island.joints.empty());
    }
    EXPECT_EQ(ab->tag, -1);
    dWorldDestroy(w);
}

// From its first body K the traversal pushes the bodies of K's joints in list order and pops them
// last in, first out.
TEST_F(Islands, BodiesFollowTheirFirstBodyInPopOrder)
{
    dWorldID w = dWorldCreate();
    dBodyID l = dBodyCreate(w), m = dBodyCreate(w), k = dBodyCreate(w);
    ASSERT_EQ(w->firstbody, k);
    ballJoint(w, k, l);
    ballJoint(w, k, m);
    dxJointNode *first = k->firstjoint, *second = first->next;
    ASSERT_NE(second, (dxJointNode *)NULL);

    ASSERT_TRUE(recordIslands(w));
    ASSERT_EQ(recorder().islands.size(), 1u);
    const Island &island = recorder().islands[0];
    EXPECT_EQ(island.bodies, (std::vector<dxBody *>{k, second->body, first->body}));
    EXPECT_EQ(island.joints, (std::vector<dxJoint *>{first->joint, second->joint}));
    dWorldDestroy(w);
}

TEST_F(Islands, DisabledBodyWakesThroughAnEnabledJointOnly)
{
    dWorldID w = dWorldCreate();
    dBodyID awake = dBodyCreate(w), woken = dBodyCreate(w), asleep = dBodyCreate(w);
    dBodyDisable(woken);
    dBodyDisable(asleep);
    ballJoint(w, awake, woken);
    dJointDisable(ballJoint(w, woken, asleep));

    ASSERT_TRUE(recordIslands(w));
    ASSERT_EQ(recorder().islands.size(), 1u);
    EXPECT_EQ(recorder().islands[0].bodies.size(), 2u);
    EXPECT_TRUE(dBodyIsEnabled(woken));
    EXPECT_FALSE(dBodyIsEnabled(asleep));
    EXPECT_EQ(asleep->tag, -1);
    dWorldDestroy(w);
}

// The stepper arenas are sized for the largest island and reused by every island of a worker;
// with a policy of factor 1 and no minimum there is no slack at all, so an island that took more
// than its estimate would run its arena out.
TEST_F(Islands, StepperArenaHoldsTheLargestIslandExactly)
{
    dWorldID w = dWorldCreate();
    dWorldStepReserveInfo policy = {sizeof(dWorldStepReserveInfo), 1.0f, 0};
    ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(w, &policy), 1);
    std::vector<dBodyID> chain;
    for (int i = 0; i < 6; i++) {
        chain.push_back(dBodyCreate(w));
        if (i > 0) {
            ballJoint(w, chain[i - 1], chain[i]);
        }
    }
    dBodyCreate(w);
    dBodyCreate(w);

    ASSERT_TRUE(recordIslands(w));
    ASSERT_EQ(recorder().islands.size(), 3u);
    EXPECT_EQ(recorder().estimates.size(), 3u);
    size_t largest = 0;
    for (const auto &e : recorder().estimates) {
        largest = std::max(largest, IslandRecorder::requirement(e.first, e.second));
    }
    EXPECT_EQ(largest, IslandRecorder::requirement(6, 5));

    dxWorldProcessContext *context = w->wmem->GetWorldProcessingContext();
    dxWorldProcessMemArena *arena = context->GetStepperArenasList();
    ASSERT_NE(arena, (dxWorldProcessMemArena *)NULL);
    EXPECT_EQ(arena->GetNextMemArena(), (dxWorldProcessMemArena *)NULL) << "one worker, one arena";
    EXPECT_EQ(arena->GetMemorySize(), largest + (sizeof(void *) == 8 ? 96u : 64u));
    // The islands arena holds the counts, the body and joint arrays and the traversal stack.
    const size_t p = sizeof(void *);
    auto r16 = [](size_t n) { return (n + 15) & ~(size_t)15; };
    EXPECT_EQ(context->GetIslandsMemArena()->GetMemorySize(), r16(8 * 8) + r16(p * 8) + r16(p * 5) + r16(p * 5));
    dWorldDestroy(w);
}

TEST_F(Islands, EmptyWorldStepsWithoutIslands)
{
    dWorldID w = dWorldCreate();
    ASSERT_TRUE(recordIslands(w));
    EXPECT_TRUE(recorder().islands.empty());
    // The single worker took its arena, found nothing and gave it back.
    EXPECT_NE(w->wmem->GetWorldProcessingContext()->GetStepperArenasList(), (dxWorldProcessMemArena *)NULL);
    EXPECT_EQ(dWorldStep(w, REAL(0.01)), 1);
    dWorldDestroy(w);
}

TEST_F(Islands, SelfThreadedStepperGetsOneThread)
{
    dWorldID w = dWorldCreate();
    dBodyCreate(w);
    dWorldSetStepIslandsProcessingMaxThreadCount(w, 0);
    ASSERT_TRUE(recordIslands(w));
    ASSERT_EQ(recorder().islands.size(), 1u);
    EXPECT_EQ(recorder().islands[0].allowedThreads, 1u);
    dWorldDestroy(w);
}

TEST_F(Islands, BrokenTagsAreReported)
{
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    // A stepper that leaves a body of its island unmarked cannot be told apart from an island
    // builder that missed it; the estimate hook runs inside island building, before the checks.
    static dxBody *victim;
    victim = b;
    auto untagging = [](dxBody *const *, unsigned, dxJoint *const *, unsigned) -> size_t {
        victim->tag = 0;
        return 0;
    };
    dxWorldProcessIslandsInfo info;
    EXPECT_KORV_DEBUG(dxReallocateWorldProcessContext(w, info, REAL(0.01), untagging), 0,
                      "enabled body not tagged");
    dWorldDestroy(w);
}

} // namespace
} // namespace steptest
