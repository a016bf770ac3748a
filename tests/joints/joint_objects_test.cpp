// Joints as objects: creation in and out of groups, attachment (also to one body and reversed),
// enabling, host data and feedback, emptying groups, connectivity queries, and what body and world
// destruction do to joints.

#include <stdlib.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "support/memory.h"
#include "support/reports.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::BodySpec;

// A joint that logs its destruction, so the order in which a group destroys its joints shows.
struct LoggingJoint : public dxJoint {
    static std::vector<int> *log;
    static int next_id;
    int id;

    explicit LoggingJoint(dxWorld *w) : dxJoint(w), id(next_id++) {}
    ~LoggingJoint() override
    {
        if (log != NULL) {
            log->push_back(id);
        }
    }
    void getInfo1(Info1 *info) override { info->m = info->nub = 0; }
    void getInfo2(dReal, dReal, const Info2Descr *) override {}
    void getSureMaxInfo(SureMaxInfo *info) override { info->max_m = 0; }
    int type() const override { return dJointTypeNull; }
    size_t size() const override { return sizeof(*this); }
};
std::vector<int> *LoggingJoint::log = NULL;
int LoggingJoint::next_id = 0;

// A joint that must be tied to two bodies or to none, and counts re-expressions of its geometry.
struct TwoBodyJoint : public dxJoint {
    int relative_values_calls = 0;
    explicit TwoBodyJoint(dxWorld *w) : dxJoint(w) { flags |= dJOINT_TWOBODIES; }
    void getInfo1(Info1 *info) override { info->m = info->nub = 0; }
    void getInfo2(dReal, dReal, const Info2Descr *) override {}
    void getSureMaxInfo(SureMaxInfo *info) override { info->max_m = 0; }
    int type() const override { return dJointTypeHinge2; }
    size_t size() const override { return sizeof(*this); }
    void setRelativeValues() override { relative_values_calls++; }
};

dContact zeroContact()
{
    dContact c = {};
    c.geom.normal[2] = 1;
    return c;
}

class JointObjects : public korvtest::WorldFixture {};

// The initialised library without a world: these tests make and count their own.
class JointOwnership : public korvtest::LibraryFixture {};

TEST_F(JointObjects, CreationCountsJointsWithAndWithoutGroupAndGivesAFreshJoint)
{
    dJointGroupID group = dJointGroupCreate(0);
    const dContact c = zeroContact();
    dJointID heap = dJointCreateBall(world, NULL);
    dJointID grouped = dJointCreateBall(world, group);
    dJointID contact = dJointCreateContact(world, group, &c);
    EXPECT_EQ(world->nj, 3);

    for (dJointID j : {heap, grouped, contact}) {
        EXPECT_EQ(dJointGetNumBodies(j), 0);
        EXPECT_EQ(dJointGetBody(j, 0), nullptr);
        EXPECT_EQ(dJointGetBody(j, 1), nullptr);
        EXPECT_EQ(dJointIsEnabled(j), 1);
        EXPECT_EQ(dJointGetFeedback(j), nullptr);
        EXPECT_EQ(dJointGetData(j), nullptr);
        EXPECT_EQ(j->world, world);
    }
    EXPECT_EQ(dJointGetType(heap), dJointTypeBall);
    EXPECT_EQ(dJointGetType(contact), dJointTypeContact);
    EXPECT_EQ(heap->flags & dJOINT_INGROUP, 0u);
    EXPECT_EQ(grouped->flags & dJOINT_INGROUP, (unsigned)dJOINT_INGROUP);
    EXPECT_EQ(group->getJointCount(), 2u);
    // The contact record is copied whole.
    EXPECT_EQ(((dxJointContact *)contact)->contact.geom.normal[2], 1);

    // A grouped joint is its group's: destroying it alone changes nothing.
    dJointDestroy(grouped);
    EXPECT_EQ(world->nj, 3);
    EXPECT_EQ(dJointGetType(grouped), dJointTypeBall);

    dJointGroupEmpty(group);
    EXPECT_EQ(world->nj, 1);
    EXPECT_EQ(group->getJointCount(), 0u);
    dJointDestroy(heap);
    EXPECT_EQ(world->nj, 0);
    EXPECT_EQ(world->firstjoint, nullptr);
    dJointGroupDestroy(group);
}

// Without memory there is no joint (nor group), and the world is left as it was; a group whose
// storage cannot grow refuses the joint and keeps the ones it has.
TEST_F(JointObjects, CreationWithoutMemoryGivesNoJoint)
{
    const dContact c = zeroContact();
    dJointGroupID group = dJointGroupCreate(0);
    {
        korvtest::CountingAllocator memory;
        memory.failAfter(0);
        EXPECT_EQ(dJointCreateBall(world, NULL), nullptr);
        EXPECT_EQ(dJointCreateContact(world, NULL, &c), nullptr);
        EXPECT_EQ(dJointGroupCreate(0), nullptr);
        EXPECT_EQ(dJointCreateBall(world, group), nullptr) << "an empty group has no storage yet";
    }
    EXPECT_EQ(world->nj, 0);
    EXPECT_EQ(world->firstjoint, nullptr);
    EXPECT_EQ(group->getJointCount(), 0u);

    std::vector<dJointID> kept;
    {
        korvtest::CountingAllocator memory;
        memory.failAfter(1); // one arena, then nothing
        for (dJointID j; (j = dJointCreateContact(world, group, &c)) != nullptr;) {
            kept.push_back(j);
            ASSERT_LT(kept.size(), 100000u);
        }
        EXPECT_EQ(memory.allocations(), 1u);
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(world->nj, (int)kept.size());
    EXPECT_EQ(group->getJointCount(), kept.size());
    std::vector<dJointID> walked;
    for (dxJoint *j = group->beginEnum(); j != NULL; j = group->continueEnum(j->size())) {
        walked.push_back(j);
    }
    EXPECT_EQ(walked, kept);
    dJointGroupDestroy(group);
    EXPECT_EQ(world->nj, 0);
}

// The on-stack list holds 1024 joints, a larger group needs an allocated list, and without that
// list the group is emptied in creation order; refilling reuses the group.
TEST_F(JointObjects, GroupsAreEmptiedInReverseOrderOfCreation)
{
    struct Case {
        int joints;
        bool list_allocation_fails;
    } cases[] = {{1, false}, {1024, false}, {1025, false}, {1025, true}, {3000, false}};

    dJointGroupID group = dJointGroupCreate(0);
    for (const Case &c : cases) {
        std::vector<int> log;
        LoggingJoint::log = &log;
        LoggingJoint::next_id = 0;
        for (int i = 0; i < c.joints; i++) {
            ASSERT_NE(group->alloc<LoggingJoint>(world), nullptr);
        }
        EXPECT_EQ(world->nj, c.joints);
        {
            korvtest::CountingAllocator memory;
            if (c.list_allocation_fails) {
                memory.failAfter(0);
            }
            dJointGroupEmpty(group);
            // The list, when there was one on the heap, went back with its size.
            EXPECT_EQ(memory.liveBlocks(), 0u);
            EXPECT_EQ(memory.sizeMismatches(), 0u);
            EXPECT_EQ(memory.allocations(), c.joints > 1024 && !c.list_allocation_fails ? 1u : 0u) << c.joints;
        }
        LoggingJoint::log = NULL;

        ASSERT_EQ(log.size(), (size_t)c.joints);
        std::vector<int> expected(c.joints);
        for (int i = 0; i < c.joints; i++) {
            expected[i] = c.list_allocation_fails ? i : c.joints - 1 - i;
        }
        EXPECT_EQ(log, expected) << c.joints << " joints";
        EXPECT_EQ(world->nj, 0);
        EXPECT_EQ(group->getJointCount(), 0u);
    }
    dJointGroupDestroy(group);
}

// Attaching to (A, B), (A, null), (null, B) and (null, null): which node holds which body, the
// reverse flag, and what the host reads back.
TEST_F(JointObjects, AttachmentKeepsTheHostsOrderOfBodies)
{
    dBodyID A = body();
    dBodyID B = body();
    dJointID j = dJointCreateBall(world, NULL);

    struct Case {
        dBodyID b1, b2;
        dBodyID node0, node1;
        bool reverse;
        int num_bodies;
    } cases[] = {
        {A, B, A, B, false, 2},
        {A, NULL, A, NULL, false, 1},
        {NULL, B, B, NULL, true, 1},
        {B, A, B, A, false, 2},
        {NULL, NULL, NULL, NULL, true, 0},
    };
    for (const Case &c : cases) {
        dJointAttach(j, c.b1, c.b2);
        EXPECT_EQ(j->node[0].body, c.node0);
        EXPECT_EQ(j->node[1].body, c.node1);
        EXPECT_EQ((j->flags & dJOINT_REVERSE) != 0, c.reverse);
        EXPECT_EQ(dJointGetNumBodies(j), c.num_bodies);
        EXPECT_EQ(dJointGetBody(j, 0), c.b1);
        EXPECT_EQ(dJointGetBody(j, 1), c.b2);
        EXPECT_EQ(dJointGetBody(j, 2), nullptr);
        EXPECT_EQ(dJointGetBody(j, -1), nullptr);
        // Each attached body lists the joint exactly once, whatever was attached before.
        EXPECT_EQ(dBodyGetNumJoints(A), (c.b1 == A || c.b2 == A) ? 1 : 0);
        EXPECT_EQ(dBodyGetNumJoints(B), (c.b1 == B || c.b2 == B) ? 1 : 0);
        dWorldCheck(world);
    }
}

// A body's list names, for each joint, the node that holds the other body.
TEST_F(JointObjects, BodyListsHoldTheNodeOfTheOtherBody)
{
    dBodyID A = body();
    dBodyID B = body();
    dJointID j = dJointCreateBall(world, NULL);
    dJointAttach(j, A, B);
    ASSERT_EQ(A->firstjoint, &j->node[1]);
    ASSERT_EQ(B->firstjoint, &j->node[0]);
    EXPECT_EQ(A->firstjoint->body, B);
    EXPECT_EQ(B->firstjoint->body, A);
    EXPECT_EQ(A->firstjoint->joint, j);

    dJointAttach(j, NULL, B);
    ASSERT_EQ(B->firstjoint, &j->node[1]);
    EXPECT_EQ(B->firstjoint->body, nullptr);
    EXPECT_EQ(A->firstjoint, nullptr);
}

// Attachment runs the type's re-expression whenever a body is attached, never on detaching; a
// two-body type accepts two bodies or none.
TEST_F(JointObjects, AttachmentReexpressesGeometryOnlyWithBodies)
{
    dBodyID A = body();
    dBodyID B = body();
    TwoBodyJoint *j = createJoint<TwoBodyJoint>(world, NULL);
    dJointAttach(j, A, B);
    EXPECT_EQ(j->relative_values_calls, 1);
    dJointAttach(j, NULL, NULL);
    EXPECT_EQ(j->relative_values_calls, 1);
    EXPECT_EQ(dJointGetNumBodies(j), 0);
    dJointAttach(j, B, A);
    EXPECT_EQ(j->relative_values_calls, 2);
    dJointDestroy(j);
}

TEST_F(JointObjects, EnableDataFeedback)
{
    dBodyID A = body();
    dBodyID B = body();
    dJointID j = dJointCreateBall(world, NULL);
    dJointAttach(j, A, B);

    dJointDisable(j);
    EXPECT_EQ(dJointIsEnabled(j), 0);
    EXPECT_FALSE(j->isEnabled());
    dJointEnable(j);
    EXPECT_EQ(dJointIsEnabled(j), 1);
    EXPECT_TRUE(j->isEnabled());

    // Between two immovable bodies the joint is still enabled for the host, but islands leave it
    // out; one movable body is enough to take part.
    dBodySetKinematic(A);
    dBodySetKinematic(B);
    EXPECT_EQ(dJointIsEnabled(j), 1);
    EXPECT_FALSE(j->isEnabled());
    dBodySetDynamic(B);
    EXPECT_TRUE(j->isEnabled());
    dJointAttach(j, A, NULL);
    EXPECT_FALSE(j->isEnabled());

    int token;
    dJointSetData(j, &token);
    EXPECT_EQ(dJointGetData(j), &token);
    dJointFeedback feedback;
    dJointSetFeedback(j, &feedback);
    EXPECT_EQ(dJointGetFeedback(j), &feedback);
    dJointSetFeedback(j, NULL);
    EXPECT_EQ(dJointGetFeedback(j), nullptr);
}

// Connectivity through the joint lists: a null body is the world; disabled joints count; the
// list query returns matches in list order (most recently attached first).
TEST_F(JointObjects, ConnectivityQueries)
{
    dBodyID A = body();
    dBodyID B = body();
    dBodyID C = body();
    const dContact c = zeroContact();
    dJointID contactAB = dJointCreateContact(world, NULL, &c);
    dJointAttach(contactAB, A, B);

    EXPECT_EQ(dAreConnected(A, B), 1);
    EXPECT_EQ(dAreConnected(B, A), 1);
    EXPECT_EQ(dAreConnected(A, C), 0);
    EXPECT_EQ(dAreConnected(A, NULL), 0);
    EXPECT_EQ(dAreConnectedExcluding(A, B, dJointTypeContact), 0);
    EXPECT_EQ(dAreConnectedExcluding(A, B, dJointTypeBall), 1);

    dJointID ballAB = dJointCreateBall(world, NULL);
    dJointAttach(ballAB, B, A);
    dJointDisable(ballAB);
    EXPECT_EQ(dAreConnectedExcluding(A, B, dJointTypeContact), 1);

    dJointID worldB = dJointCreateBall(world, NULL);
    dJointAttach(worldB, NULL, B);
    EXPECT_EQ(dAreConnected(B, NULL), 1);
    EXPECT_EQ(dAreConnected(A, NULL), 0);
    EXPECT_EQ(dConnectingJoint(NULL, B), worldB);
    EXPECT_EQ(dConnectingJoint(B, NULL), worldB);
    EXPECT_EQ(dConnectingJoint(NULL, A), nullptr);
    EXPECT_EQ(dConnectingJoint(A, C), nullptr);
    EXPECT_EQ(dConnectingJoint(A, B), ballAB); // the most recent first

    dJointID list[3] = {NULL, NULL, NULL};
    EXPECT_EQ(dConnectingJointList(A, B, list), 2);
    EXPECT_EQ(list[0], ballAB);
    EXPECT_EQ(list[1], contactAB);
    EXPECT_EQ(dConnectingJointList(NULL, B, list), 1);
    EXPECT_EQ(list[0], worldB);
    EXPECT_EQ(dConnectingJointList(C, A, list), 0);
}

// Destroying a body detaches each of its joints from both bodies; the joints stay in the world,
// enabled, and can be attached again.
TEST_F(JointObjects, DestroyingABodyDetachesItsJoints)
{
    dBodyID A = body();
    dBodyID B = body();
    dBodyID C = body();
    dJointID ab = dJointCreateBall(world, NULL);
    dJointID ca = dJointCreateBall(world, NULL);
    dJointID bc = dJointCreateBall(world, NULL);
    dJointID a_world = dJointCreateBall(world, NULL);
    dJointAttach(ab, A, B);
    dJointAttach(ca, C, A);
    dJointAttach(bc, B, C);
    dJointAttach(a_world, NULL, A);
    ASSERT_EQ(dBodyGetNumJoints(A), 3);
    ASSERT_EQ(dBodyGetNumJoints(B), 2);

    dBodyDestroy(A);
    dWorldCheck(world);
    for (dJointID j : {ab, ca, a_world}) {
        EXPECT_EQ(dJointGetNumBodies(j), 0);
        EXPECT_EQ(j->node[0].next, nullptr);
        EXPECT_EQ(j->node[1].next, nullptr);
        EXPECT_EQ(dJointIsEnabled(j), 1);
    }
    EXPECT_EQ(dJointGetNumBodies(bc), 2);
    EXPECT_EQ(dBodyGetNumJoints(B), 1);
    EXPECT_EQ(dBodyGetNumJoints(C), 1);
    EXPECT_EQ(dBodyGetJoint(B, 0), bc);
    EXPECT_EQ(world->nj, 4);

    dJointAttach(ab, B, C);
    EXPECT_EQ(dBodyGetNumJoints(C), 2);
    dWorldCheck(world);
}

// A world owns its heap joints and only detaches grouped ones, with one warning each; the group
// can be emptied and destroyed afterwards, and every block goes back with its size.
TEST_F(JointOwnership, DestroyingAWorldWarnsOncePerGroupedJointAndFreesTheRest)
{
    {
        korvtest::CountingAllocator memory;
        dJointGroupID group = dJointGroupCreate(0);
        dWorldID w = dWorldCreate();
        dBodyID A = korvtest::CreateBody(w, BodySpec());
        dBodyID B = korvtest::CreateBody(w, BodySpec().at(1, 0, 0));
        const dContact c = zeroContact();
        dJointID grouped[3] = {dJointCreateContact(w, group, &c), dJointCreateBall(w, group),
                               dJointCreateContact(w, group, &c)};
        dJointID heap1 = dJointCreateBall(w, NULL);
        dJointID heap2 = dJointCreateBall(w, NULL);
        dJointAttach(grouped[0], A, B);
        dJointAttach(grouped[1], NULL, B);
        dJointAttach(heap1, A, B);
        (void)heap2;

        {
            korvtest::MessageRecorder messages;
            dWorldDestroy(w);
            ASSERT_EQ(messages.count(), 3u);
            for (const korvtest::Report &r : messages.reports()) {
                EXPECT_EQ(r.num, 0);
                EXPECT_EQ(r.text, "warning: destroying world containing grouped joints");
            }
        }
        for (dJointID j : grouped) {
            EXPECT_EQ(j->world, nullptr);
            EXPECT_EQ(j->node[0].body, nullptr);
            EXPECT_EQ(j->node[1].body, nullptr);
            EXPECT_EQ(j->node[0].next, nullptr);
            EXPECT_EQ(j->node[1].next, nullptr);
        }
        // Only the group's own arena is left.
        EXPECT_EQ(memory.liveBlocks(), 2u);
        dJointGroupEmpty(group);
        EXPECT_EQ(group->getJointCount(), 0u);
        dJointGroupDestroy(group);
        EXPECT_EQ(memory.liveBlocks(), 0u);
        EXPECT_EQ(memory.sizeMismatches(), 0u);
    }
}

// Random creation, attachment, re-attachment and destruction of bodies, joints and grouped
// joints keeps the world consistent and gives every block back.
TEST_F(JointOwnership, RandomLifecyclesKeepTheWorldConsistentAndMemoryBalanced)
{
    {
        korvtest::CountingAllocator memory;
        dWorldID w = dWorldCreate();
        dJointGroupID group = dJointGroupCreate(0);
        std::vector<dBodyID> bodies;
        std::vector<dJointID> heap_joints;
        srand(7);
        const dContact c = zeroContact();
        for (int round = 0; round < 600; round++) {
            const int action = rand() % 7;
            if (action == 0 && bodies.size() < 30) {
                bodies.push_back(korvtest::CreateBody(w, BodySpec().at((dReal)round, 0, 0)));
            } else if (action == 1 && heap_joints.size() < 40) {
                heap_joints.push_back(dJointCreateBall(w, NULL));
            } else if (action == 2) {
                dJointCreateContact(w, group, &c);
            } else if (action == 3 && !heap_joints.empty()) {
                dJointID j = heap_joints[rand() % heap_joints.size()];
                dBodyID b1 = bodies.empty() || rand() % 4 == 0 ? NULL : bodies[rand() % bodies.size()];
                dBodyID b2 = bodies.empty() || rand() % 4 == 0 ? NULL : bodies[rand() % bodies.size()];
                if (b1 == NULL || b1 != b2) {
                    dJointAttach(j, b1, b2);
                }
            } else if (action == 4 && !bodies.empty()) {
                const size_t k = rand() % bodies.size();
                dBodyDestroy(bodies[k]);
                bodies.erase(bodies.begin() + k);
            } else if (action == 5 && !heap_joints.empty()) {
                const size_t k = rand() % heap_joints.size();
                dJointDestroy(heap_joints[k]);
                heap_joints.erase(heap_joints.begin() + k);
            } else if (action == 6 && rand() % 8 == 0) {
                dJointGroupEmpty(group);
            }
            dWorldCheck(w);
            ASSERT_EQ(w->nj, (int)(heap_joints.size() + group->getJointCount()));
        }
        {
            korvtest::MessageRecorder messages;
            dWorldDestroy(w);
            EXPECT_EQ(messages.count(), group->getJointCount());
        }
        dJointGroupDestroy(group);
        EXPECT_EQ(memory.liveBlocks(), 0u);
        EXPECT_EQ(memory.sizeMismatches(), 0u);
    }
}

// The consistency check finds broken joint nodes, each with its own text.
TEST(JointObjectsDeathTest, ConsistencyCheckFindsBrokenJointNodes)
{
    struct Corruption {
        const char *text;
        void (*apply)(dxWorld *w, dxBody *A, dxBody *B, dxJoint *j);
    } corruptions[] = {
        {"joint not in joint list of attached body", [](dxWorld *, dxBody *A, dxBody *, dxJoint *) { A->firstjoint = NULL; }},
        {"bad body pointer in joint node of body list (1)",
         [](dxWorld *, dxBody *, dxBody *, dxJoint *j) { j->node[1].body = j->node[0].body; }},
        {"bad joint node pointer in body", [](dxWorld *w, dxBody *, dxBody *, dxJoint *j) {
             // Out of the world's list, still in the bodies' lists.
             removeObjectFromList(j);
             w->nj--;
         }},
        {"non-distinct body pointers in joint", [](dxWorld *, dxBody *A, dxBody *B, dxJoint *j) {
             // Both nodes name A, and only A's list holds the joint.
             j->node[1].body = A;
             B->firstjoint = NULL;
         }},
    };
    for (const Corruption &c : corruptions) {
        EXPECT_KORV_DEBUG(
            {
                dWorldID w = dWorldCreate();
                dBodyID A = dBodyCreate(w);
                dBodyID B = dBodyCreate(w);
                dJointID j = dJointCreateBall(w, NULL);
                dJointAttach(j, A, B);
                dWorldCheck(w);
                c.apply(w, A, B, j);
                dWorldCheck(w);
            },
            0, c.text);
    }
}

TEST(JointObjectsDeathTest, ArgumentChecksReportTheirTexts)
{
    EXPECT_KORV_DEBUG(dJointCreateBall(NULL, NULL), 2, "Bad argument(s) in dJointCreateBall()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointCreateContact(w, NULL, NULL);
        },
        2, "Bad argument(s) in dJointCreateContact()");
    EXPECT_KORV_DEBUG(dJointAttach(NULL, NULL, NULL), 2, "bad joint argument in dJointAttach()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dBodyID A = dBodyCreate(w);
            dJointAttach(dJointCreateBall(w, NULL), A, A);
        },
        2, "can't have body1==body2 in dJointAttach()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dWorldID other = dWorldCreate();
            dJointAttach(dJointCreateBall(w, NULL), NULL, dBodyCreate(other));
        },
        2, "joint and bodies must be in same world in dJointAttach()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointAttach(createJoint<TwoBodyJoint>(w, NULL), NULL, dBodyCreate(w));
        },
        2, "joint can not be attached to just one body in dJointAttach()");
    EXPECT_KORV_DEBUG(dJointGetNumBodies(NULL), 2, "bad joint argument in dJointGetNumBodies()");
    EXPECT_KORV_DEBUG(dJointGetBody(NULL, 0), 2, "Bad argument(s) in dJointGetBody()");
    EXPECT_KORV_DEBUG(dJointGroupEmpty(NULL), 2, "Bad argument(s) in dJointGroupEmpty()");
    EXPECT_KORV_DEBUG(dConnectingJoint(NULL, NULL), 2, "Bad argument(s) in dConnectingJoint()");
    EXPECT_KORV_DEBUG(dAreConnected(NULL, NULL), 2, "Bad argument(s) in dAreConnected()");
}

// A group whose count disagrees with its storage is a broken invariant of the group.
TEST(JointObjectsDeathTest, GroupCountMismatchIsAnInternalCheck)
{
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointGroupID group = dJointGroupCreate(0);
            dJointCreateBall(w, group);
            group->m_num++;
            dJointGroupEmpty(group);
        },
        1, "assertion \"num_exported == num_joints\" failed in dJointGroupEmpty() [korv/src/korv:");
}

} // namespace
