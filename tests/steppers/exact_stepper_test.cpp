// The exact stepper: a hard-swinging chain that keeps its anchors together, complementarity of
// contact forces, the order of joints handed to the solver, the arena estimates and the checks on
// joints' row counts. (The pendulum period of both steppers is with the ball joint tests.)
#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "steppers/scenes.h"
#include "steppers/test_joints.h"
#include "objects.h"
#include "quickstep.h"
#include "step.h"

using namespace steppertest;

namespace {

class ExactStepper : public korvtest::WorldFixture {};

// A chain of ten 0.2 m links released at 1 rad below the horizontal swings hard (its end whips
// round at several metres per second). Rows hold velocities, so the anchors drift apart by the
// curvature of the motion within a step; the error correction pulls them back, and over 1000 steps
// of 0.01 s no joint opens by more than 1.5 % of a link.
TEST_F(ExactStepper, TenLinkBallChainKeepsItsAnchorsTogether)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    const dReal pivot[3] = {0, 0, 0};
    const dReal spacing = REAL(0.2);
    Chain chain = MakeBallChain(world, 10, pivot, spacing, 1, 1);

    double maxGap = 0, fastest = 0;
    for (int s = 0; s < 1000; ++s) {
        ASSERT_EQ(dWorldStep(world, REAL(0.01)), 1);
        for (dJointID j : chain.joints) {
            maxGap = std::max(maxGap, BallJointGap(j));
        }
        const dReal *v = dBodyGetLinearVel(chain.bodies.back());
        fastest = std::max(fastest, sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]));
    }
    EXPECT_LT(maxGap, 0.015 * spacing);
    EXPECT_GT(fastest, 3.0);
    for (dBodyID b : chain.bodies) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(isfinite(dBodyGetLinearVel(b)[k]));
        }
    }
}

// The solved contact forces and the velocities after the step satisfy the complementarity of the
// LCP, checked from outside: a frictionless contact row (depth 0, so c = 0) solves
// (J·M⁻¹·Jᵀ + cfm/h)·λ = −J·(v/h + M⁻¹·f) + w with w ≥ 0, λ ≥ 0 and λ·w = 0, and the new velocity
// v' = v + h·M⁻¹·(f + Jᵀ·λ) turns this into J·v' = −cfm·λ + h·w. So a pushing contact (λ > 0)
// closes at exactly cfm·λ and a contact without force does not close at all. Two boxes on each
// other, three or four contacts under each, with the contacts between the boxes tying two bodies.
class ContactComplementarity : public korvtest::WorldFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ContactComplementarity, HoldsForEveryContactRow)
{
    const int perBox = GetParam();
    const double cfm = 1e-5, h = 0.01;
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dJointGroupID group = dJointGroupCreate(0);
    dBodyID lower = MakeBox(world, 1, 1, 1, 1, 0, 0, REAL(0.5));
    dBodyID upper = MakeBox(world, 2, 1, 1, 1, REAL(0.1), 0, REAL(1.5));
    dBodySetLinearVel(lower, 0, REAL(0.1), REAL(-0.1));
    dBodySetLinearVel(upper, REAL(0.1), 0, REAL(-0.2));
    dBodySetAngularVel(upper, REAL(0.3), REAL(-0.2), REAL(0.1));

    struct Row {
        dBodyID b1, b2;
        dReal pos[3];
        dJointFeedback fb;
    };
    std::vector<Row> rows;
    static const double spots[4][2] = {{-0.4, -0.4}, {0.4, -0.3}, {0, 0.45}, {0.4, 0.4}};
    const dReal up[3] = {0, 0, 1};
    for (dBodyID b : {lower, upper}) {
        const dReal *p = dBodyGetPosition(b);
        for (int k = 0; k < perBox; ++k) {
            Row r;
            r.b1 = b;
            r.b2 = b == upper ? lower : NULL;
            r.pos[0] = p[0] + (dReal)spots[k][0];
            r.pos[1] = p[1] + (dReal)spots[k][1];
            r.pos[2] = p[2] - REAL(0.5);
            rows.push_back(r);
        }
    }
    for (Row &r : rows) {
        dJointSetFeedback(AddContact(world, group, r.b1, r.b2, r.pos, up, 0, Surface(0, 0)), &r.fb);
    }
    const BodyState before[2] = {Snapshot(lower), Snapshot(upper)};
    ASSERT_EQ(dWorldStep(world, (dReal)h), 1);

    auto normalSpeed = [&](dBodyID b, const dReal *at) {
        if (b == NULL) {
            return 0.0;
        }
        const dReal *p0 = before[b == upper].pos;
        const dReal *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
        const double rx = at[0] - p0[0], ry = at[1] - p0[1];
        return v[2] + w[0] * ry - w[1] * rx;
    };
    int pushing = 0;
    for (const Row &r : rows) {
        const double lambda = r.fb.f1[2];
        EXPECT_NEAR(r.fb.f1[0], 0, 1e-6);
        EXPECT_NEAR(r.fb.f1[1], 0, 1e-6);
        EXPECT_GE(lambda, 0);
        const double closing = normalSpeed(r.b1, r.pos) - normalSpeed(r.b2, r.pos);
        if (lambda > 1e-3) {
            ++pushing;
            EXPECT_NEAR(closing, -cfm * lambda, 2e-6 + 1e-3 * cfm * lambda);
        } else {
            EXPECT_GE(closing, -1e-6);
        }
    }
    EXPECT_GE(pushing, 3);
    dJointGroupDestroy(group);
}

INSTANTIATE_TEST_SUITE_P(ContactsPerBox, ContactComplementarity, ::testing::Values(3, 4));

// The joints go to the solver with the all-unbounded ones first, then the mixed ones, then those
// without unbounded rows; a joint without rows gets no index.
struct OrderCase {
    const char *name;
    // Row counts (m, nub) in the order the island meets the joints.
    std::vector<std::pair<int, int>> joints;
};
void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; } // in test lists and failures

const OrderCase kOrderCases[] = {
    {"NoneUnboundedMixed", {{2, 0}, {2, 2}, {3, 1}}},
    {"MixedFirst", {{3, 1}, {1, 0}, {2, 1}, {2, 2}, {1, 0}, {3, 3}}},
    {"Alternating", {{2, 2}, {1, 0}, {3, 1}, {2, 2}, {2, 0}, {4, 2}, {1, 1}, {2, 0}, {3, 2}}},
    {"WithoutRows", {{0, 0}, {2, 0}, {0, 0}, {1, 1}, {0, 0}, {2, 1}, {0, 0}}},
    {"OneGroupOnly", {{1, 1}, {2, 2}, {3, 3}}},
};

class JointOrder : public korvtest::WorldFixture, public ::testing::WithParamInterface<OrderCase> {};

static int GroupOf(const RowJoint *j)
{
    return j->nub == j->m ? 0 : (j->nub > 0 ? 1 : 2);
}

TEST_P(JointOrder, GroupsJointsByUnboundedRows)
{
    const OrderCase &c = GetParam();
    // All joints tie one body to the world: the island meets them in the order of the body's
    // joint list.
    dBodyID b = MakeSphere(world, 1, REAL(0.5), 0, 0, 0);
    for (size_t i = 0; i < c.joints.size(); ++i) {
        RowJoint::Make(world, b, NULL, 6, c.joints[i].first, c.joints[i].second);
    }
    std::vector<RowJoint *> arrival;
    for (dxJointNode *n = b->firstjoint; n != NULL; n = n->next) {
        arrival.push_back(static_cast<RowJoint *>(n->joint));
    }
    ASSERT_EQ(arrival.size(), c.joints.size());

    ASSERT_EQ(dWorldStep(world, REAL(0.01)), 1);

    std::vector<RowJoint *> byTag;
    for (RowJoint *j : arrival) {
        if (j->m == 0) {
            EXPECT_EQ(j->tag, -1);
        } else {
            ASSERT_GE(j->tag, 0);
            if ((size_t)j->tag >= byTag.size()) {
                byTag.resize(j->tag + 1, NULL);
            }
            EXPECT_EQ(byTag[j->tag], nullptr) << "tag " << j->tag << " given twice";
            byTag[j->tag] = j;
        }
    }
    for (size_t t = 0; t < byTag.size(); ++t) {
        ASSERT_NE(byTag[t], nullptr) << "tag " << t << " missing";
        if (t > 0) {
            EXPECT_LE(GroupOf(byTag[t - 1]), GroupOf(byTag[t])) << "tags " << t - 1 << ", " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JointOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.name); });

TEST_F(ExactStepper, JointsArrivingWithoutUnboundedUnboundedMixedEndAsUnboundedMixedWithout)
{
    dBodyID b = MakeSphere(world, 1, REAL(0.5), 0, 0, 0);
    RowJoint *joints[3];
    // The body's list holds the latest attachment first: attach M, L, K to meet K, L, M.
    joints[2] = RowJoint::Make(world, b, NULL, 6, 3, 1); // M
    joints[1] = RowJoint::Make(world, b, NULL, 6, 2, 2); // L
    joints[0] = RowJoint::Make(world, b, NULL, 6, 2, 0); // K
    ASSERT_EQ(b->firstjoint->joint, joints[0]);
    ASSERT_EQ(dWorldStep(world, REAL(0.01)), 1);
    EXPECT_EQ(joints[1]->tag, 0);
    EXPECT_EQ(joints[2]->tag, 1);
    EXPECT_EQ(joints[0]->tag, 2);
}

// Joints whose rows hold a body do hold it: the rows of the test joints stop the relative motion
// along their axes, and one row of a joint names its bounds.
TEST_F(ExactStepper, RowsOfEveryGroupActOnTheBodies)
{
    dWorldSetCFM(world, 0);
    dBodyID a = MakeSphere(world, 1, REAL(0.5), 0, 0, 0);
    dBodyID b = MakeSphere(world, 2, REAL(0.5), 1, 0, 0);
    dBodySetLinearVel(a, 1, 2, 3);
    dBodySetLinearVel(b, -1, 0, 0);
    RowJoint::Make(world, a, NULL, 6, 1, 0, 1000); // x of a: bounded, but by far enough
    RowJoint::Make(world, a, b, 6, 3, 3);          // a and b move together
    ASSERT_EQ(dWorldStep(world, REAL(0.01)), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(dBodyGetLinearVel(a)[k], dBodyGetLinearVel(b)[k], 1e-5);
    }
    EXPECT_NEAR(dBodyGetLinearVel(a)[0], 0, 1e-5);
    // Momentum along y and z is shared: (1·2 + 2·0)/3 and (1·3)/3.
    EXPECT_NEAR(dBodyGetLinearVel(a)[1], 2.0 / 3, 1e-5);
    EXPECT_NEAR(dBodyGetLinearVel(a)[2], 1.0, 1e-5);
}

// The step memory is sized by the estimate. With a reservation policy that adds nothing (factor
// 1, no minimum) the stepper must still fit; the first stage holds a record for twice as many
// joints as the island has together with its stage records, which matters for islands with many
// joints that can have no rows at all.
TEST_F(ExactStepper, EstimateCoversTheFirstStageWithoutReserve)
{
    dWorldStepReserveInfo policy;
    policy.struct_size = sizeof(policy);
    policy.reserve_factor = 1;
    policy.reserve_minimum = 0;
    ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(world, &policy), 1);

    dBodyID b = MakeSphere(world, 1, REAL(0.5), 0, 0, 0);
    for (int i = 0; i < 64; ++i) {
        RowJoint::Make(world, b, NULL, 0, 0, 0);
    }
    EXPECT_EQ(dWorldStep(world, REAL(0.01)), 1);
    EXPECT_EQ(dWorldQuickStep(world, REAL(0.01)), 1);
}

// Stepping an island directly in an arena of exactly the estimated size: a stepper that needs more
// stops at the arena's own check. Islands of every kind of joint mix, with and without feedback.
struct EstimateScene {
    const char *name;
    int balls;         // chain links
    int contactBoxes;  // boxes on four friction contacts each
    int silentJoints;  // joints that can report rows but report none
    bool feedback;
};
void PrintTo(const EstimateScene &c, std::ostream *os) { *os << c.name; } // in test lists and failures

const EstimateScene kEstimateScenes[] = {
    {"BodiesOnly", 0, 0, 0, false},
    {"Chain", 6, 0, 0, true},
    {"Contacts", 0, 3, 0, false},
    {"Mixed", 4, 2, 5, true},
    {"SilentOnly", 1, 0, 8, false},
};

class EstimateFits : public korvtest::WorldFixture,
                     public ::testing::WithParamInterface<std::tuple<korvtest::Stepper, EstimateScene>> {};

TEST_P(EstimateFits, StepperStaysWithinItsEstimate)
{
    const bool quick = !std::get<0>(GetParam()).isExact();
    const EstimateScene &scene = std::get<1>(GetParam());
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dJointGroupID group = dJointGroupCreate(0);
    std::vector<dBodyID> bodies;
    std::vector<dJointID> joints;

    const dReal pivot[3] = {0, 0, 5};
    Chain chain = MakeBallChain(world, scene.balls, pivot, REAL(0.3));
    bodies.insert(bodies.end(), chain.bodies.begin(), chain.bodies.end());
    joints.insert(joints.end(), chain.joints.begin(), chain.joints.end());
    for (int i = 0; i < scene.contactBoxes; ++i) {
        dBodyID box = MakeBox(world, 1, 1, 1, 1, 3 * (dReal)i, 0, REAL(0.5));
        bodies.push_back(box);
        std::vector<dJointID> c = AddBoxBottomContacts(world, group, box, NULL, REAL(0.5), REAL(0.5), REAL(0.5),
                                                       Surface(dContactApprox1, 1));
        joints.insert(joints.end(), c.begin(), c.end());
    }
    if (bodies.empty()) {
        bodies.push_back(MakeSphere(world, 1, 1, 0, 0, 0));
        bodies.push_back(MakeSphere(world, 1, 1, 0, 3, 0));
    }
    for (int i = 0; i < scene.silentJoints; ++i) {
        joints.push_back(RowJoint::Make(world, bodies[i % bodies.size()], NULL, 6, 0, 0));
    }
    std::vector<dJointFeedback> fb(joints.size());
    if (scene.feedback) {
        for (size_t i = 0; i < joints.size(); ++i) {
            dJointSetFeedback(joints[i], &fb[i]);
        }
    }

    std::vector<dxBody *> bodyArray(bodies.begin(), bodies.end());
    std::vector<dxJoint *> jointArray(joints.begin(), joints.end());
    const size_t estimate = quick ? dxEstimateQuickStepMemoryRequirements(bodyArray.data(), (unsigned)bodyArray.size(),
                                                                         jointArray.data(), (unsigned)jointArray.size())
                                  : dxEstimateStepMemoryRequirements(bodyArray.data(), (unsigned)bodyArray.size(),
                                                                     jointArray.data(), (unsigned)jointArray.size());
    EXPECT_EQ(estimate % 16, 0u);

    const dxWorldProcessMemoryReserveInfo exact(1.0f, 0);
    dxWorldProcessMemArena *arena = dxAllocateTemporaryWorldProcessMemArena(estimate, NULL, &exact);
    ASSERT_NE(arena, nullptr);
    ASSERT_EQ(arena->GetMemorySize(), estimate);
    for (int s = 0; s < 3; ++s) {
        arena->ResetState();
        dxStepperProcessingCallContext context(world, REAL(0.01), 1, arena, bodyArray.data(), jointArray.data());
        context.AssignIslandSelection(bodyArray.data(), jointArray.data(), (unsigned)bodyArray.size(),
                                      (unsigned)jointArray.size());
        if (quick) {
            dxQuickStepIsland(&context);
        } else {
            dxStepIsland(&context);
        }
    }
    // The island was stepped: the bodies fell or were held.
    for (dBodyID b : bodies) {
        ASSERT_TRUE(isfinite(dBodyGetPosition(b)[2]));
    }
    dxFreeTemporaryWorldProcessMemArena(arena);
    dJointGroupDestroy(group);
}

INSTANTIATE_TEST_SUITE_P(Scenes, EstimateFits,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSteppers), ::testing::ValuesIn(kEstimateScenes)),
                         [](const ::testing::TestParamInfo<std::tuple<korvtest::Stepper, EstimateScene>> &info) {
                             return korvtest::StepperName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

TEST(StepperCallCounts, EstimatesGrowWithTheAllowedThreads)
{
    EXPECT_EQ(dxEstimateStepMaxCallCount(7, 1), 6u);
    EXPECT_EQ(dxEstimateStepMaxCallCount(0, 4), 12u);
    EXPECT_EQ(dxEstimateQuickStepMaxCallCount(7, 1), 11u);
    EXPECT_EQ(dxEstimateQuickStepMaxCallCount(0, 4), 20u);
}

// A joint may report at most six rows and no more unbounded rows than rows.
struct BadRowsCase {
    const char *name;
    int m, nub;
    bool quick;
    const char *where;
};
void PrintTo(const BadRowsCase &c, std::ostream *os) { *os << c.name; } // in test lists and failures

const BadRowsCase kBadRows[] = {
    {"ExactSevenRows", 7, 0, false, "dxStepIsland_Stage0_Joints() [korv/src/step:"},
    {"ExactMoreUnboundedThanRows", 2, 3, false, "dxStepIsland_Stage0_Joints() [korv/src/step:"},
    {"IterativeSevenRows", 7, 7, true, "dxQuickStepIsland_Stage0_Joints() [korv/src/quickstep:"},
};

class BadRowCountsDeathTest : public korvtest::WorldFixture, public ::testing::WithParamInterface<BadRowsCase> {};

TEST_P(BadRowCountsDeathTest, StopTheStep)
{
    const BadRowsCase &c = GetParam();
    dBodyID b = MakeSphere(world, 1, REAL(0.5), 0, 0, 0);
    RowJoint::Make(world, b, NULL, 6, c.m, c.nub);
    const std::string text =
        std::string("assertion \"jicurr->info.m <= 6 && jicurr->info.nub <= jicurr->info.m\" failed in ") + c.where;
    if (c.quick) {
        EXPECT_KORV_DEBUG(dWorldQuickStep(world, REAL(0.01)), 1, text);
    } else {
        EXPECT_KORV_DEBUG(dWorldStep(world, REAL(0.01)), 1, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRowCountsDeathTest, ::testing::ValuesIn(kBadRows),
                         [](const ::testing::TestParamInfo<BadRowsCase> &info) { return std::string(info.param.name); });

} // namespace
