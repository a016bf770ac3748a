// The iterative stepper: free motion bit for bit as the exact stepper, convergence towards the
// exact solution, the over-relaxation factor and the sweep count, the random reordering, bounce.
#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/world_fixture.h"
#include "steppers/scenes.h"
#include "objects.h"

using namespace steppertest;

namespace {

class IterativeStepper : public korvtest::WorldFixture {};

// Bodies of every kind of motion in two worlds, one stepped by each stepper: without joints both
// apply gravity, forces, torques and the gyroscopic term the same way and integrate with the same
// body integration, so the states agree bit for bit.
TEST_F(IterativeStepper, FreeBodiesMoveBitForBitAsWithTheExactStepper)
{
    dWorldID worlds[2] = {world, dWorldCreate()};
    std::vector<dBodyID> bodies[2];
    for (int w = 0; w < 2; ++w) {
        dWorldSetGravity(worlds[w], REAL(0.3), REAL(-0.2), REAL(-9.81));
        for (int i = 0; i < 6; ++i) {
            dBodyID b = MakeBox(worlds[w], REAL(0.5) + (dReal)i, 1 + REAL(0.1) * (dReal)i, 2, REAL(0.5), (dReal)i, 0, 0);
            dQuaternion q;
            dQFromAxisAndAngle(q, 1, (dReal)i, 2, REAL(0.3) * (dReal)i);
            dBodySetQuaternion(b, q);
            dBodySetLinearVel(b, (dReal)i, 1, -2);
            dBodySetAngularVel(b, 3, REAL(-0.5) * (dReal)i, 2);
            bodies[w].push_back(b);
        }
        dBodySetGyroscopicMode(bodies[w][0], 1);
        dBodySetGyroscopicMode(bodies[w][1], 1);
        dBodySetGravityMode(bodies[w][2], 0);
        dBodySetFiniteRotationMode(bodies[w][3], 1);
        dBodySetKinematic(bodies[w][4]);
        dBodySetLinearDamping(bodies[w][5], REAL(0.01));
    }
    for (int s = 0; s < 50; ++s) {
        for (int w = 0; w < 2; ++w) {
            dBodyAddForce(bodies[w][1], 1, 2, 3);
            dBodyAddRelTorque(bodies[w][2], REAL(0.5), 0, -1);
            dBodyAddForceAtRelPos(bodies[w][5], 0, 1, 0, REAL(0.2), 0, 0);
        }
        ASSERT_EQ(dWorldStep(worlds[0], REAL(0.01)), 1);
        ASSERT_EQ(dWorldQuickStep(worlds[1], REAL(0.01)), 1);
    }
    ExpectIdentical(Snapshot(bodies[0]), Snapshot(bodies[1]));
    dWorldDestroy(worlds[1]);
}

// One step of a ten-link chain released from the horizontal: the iterative solution approaches
// the exact one as the sweeps grow.
TEST_F(IterativeStepper, BallChainConvergesToTheExactSolution)
{
    const dReal pivot[3] = {0, 0, 0};
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dWorldSetQuickStepW(world, 1);
    Chain chain = MakeBallChain(world, 10, pivot, REAL(0.2));
    for (size_t i = 0; i < chain.bodies.size(); ++i) {
        dBodySetLinearVel(chain.bodies[i], 0, REAL(0.1) * (dReal)i, 0);
    }
    const std::vector<BodyState> start = Snapshot(chain.bodies);
    auto restore = [&]() {
        for (size_t i = 0; i < chain.bodies.size(); ++i) {
            const BodyState &s = start[i];
            dBodySetPosition(chain.bodies[i], s.pos[0], s.pos[1], s.pos[2]);
            dBodySetQuaternion(chain.bodies[i], s.q);
            dBodySetLinearVel(chain.bodies[i], s.lvel[0], s.lvel[1], s.lvel[2]);
            dBodySetAngularVel(chain.bodies[i], s.avel[0], s.avel[1], s.avel[2]);
        }
    };

    ASSERT_EQ(dWorldStep(world, REAL(0.01)), 1);
    const std::vector<BodyState> exact = Snapshot(chain.bodies);
    // The exact step changed the velocities by far more than the tolerances below.
    ASSERT_GT(MaxVelocityDifference(start, exact), 0.05);

    // Up to float resolution the error shrinks with every doubling of the sweeps.
    const int sweeps[] = {1, 2, 4, 8, 16, 32};
    double previous = INFINITY;
    for (int n : sweeps) {
        restore();
        dRandSetSeed(1);
        dWorldSetQuickStepNumIterations(world, n);
        ASSERT_EQ(dWorldQuickStep(world, REAL(0.01)), 1);
        const double error = MaxVelocityDifference(exact, Snapshot(chain.bodies));
        EXPECT_LT(error, 0.5 * previous) << n << " sweeps";
        previous = error;
    }
    EXPECT_LT(previous, 1e-5);
    restore();
    dWorldSetQuickStepNumIterations(world, 200);
    ASSERT_EQ(dWorldQuickStep(world, REAL(0.01)), 1);
    EXPECT_LT(MaxVelocityDifference(exact, Snapshot(chain.bodies)), 1e-6);
}

// A body at the anchor of a ball joint to the world: its three rows are independent (J·M⁻¹·Jᵀ is
// diagonal), so each sweep takes the velocity error down by the factor 1 − w exactly, and after n
// sweeps the body keeps (1 − w)ⁿ of the velocity it had. No sweep at all, as for a count of 0 or
// a negative count, leaves the velocity as it was. Every 8th sweep starting with the first
// reshuffles the three rows, which draws two numbers from the random sequence.
struct SweepCase {
    const char *name;
    int iterations;
    dReal w;
    int draws;
};
void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; } // in test lists and failures

const SweepCase kSweepCases[] = {
    {"Negative", -5, REAL(0.5), 0}, {"Zero", 0, REAL(0.5), 0},        {"One", 1, REAL(0.5), 2},
    {"OneFull", 1, 1, 2},           {"OneOver", 1, REAL(1.3), 2},     {"Eight", 8, REAL(0.5), 2},
    {"Nine", 9, REAL(0.5), 4},      {"Seventeen", 17, REAL(0.5), 6},  {"NineOver", 9, REAL(1.3), 4},
};

class SweepSettings : public korvtest::WorldFixture, public ::testing::WithParamInterface<SweepCase> {};

static int DrawsBetween(unsigned long from, unsigned long to)
{
    const unsigned long saved = dRandGetSeed();
    dRandSetSeed(from);
    int n = 0;
    while (dRandGetSeed() != to && n < 1000) {
        dRand();
        ++n;
    }
    dRandSetSeed(saved);
    return n;
}

TEST_P(SweepSettings, TakeEffect)
{
    const SweepCase &c = GetParam();
    dWorldSetCFM(world, 0);
    dBodyID b = MakeSphere(world, 2, REAL(0.5), 1, 2, 3);
    dJointID j = dJointCreateBall(world, NULL);
    dJointAttach(j, b, NULL);
    dJointSetBallAnchor(j, 1, 2, 3);
    const dReal v0[3] = {1, -2, 3};
    dBodySetLinearVel(b, v0[0], v0[1], v0[2]);

    dWorldSetQuickStepNumIterations(world, c.iterations);
    dWorldSetQuickStepW(world, c.w);
    EXPECT_EQ(dWorldGetQuickStepNumIterations(world), c.iterations);

    dRandSetSeed(12345);
    ASSERT_EQ(dWorldQuickStep(world, REAL(0.01)), 1);
    EXPECT_EQ(DrawsBetween(12345, dRandGetSeed()), c.draws);

    const double factor = pow(1.0 - c.w, c.iterations > 0 ? c.iterations : 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(dBodyGetLinearVel(b)[k], v0[k] * factor, 2e-5) << "axis " << k;
        EXPECT_NEAR(dBodyGetAngularVel(b)[k], 0, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SweepSettings, ::testing::ValuesIn(kSweepCases),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

// Without sweeps no joint applies a force, but feedback records are still written, with zeros.
TEST_F(IterativeStepper, WithoutSweepsFeedbackIsZero)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dWorldSetQuickStepNumIterations(world, 0);
    const dReal pivot[3] = {0, 0, 0};
    korvtest::Pendulum p = korvtest::MakeBallPendulum(world, pivot, 1, REAL(0.3));
    dJointFeedback fb;
    for (dReal *v : {fb.f1, fb.t1, fb.f2, fb.t2}) {
        v[0] = v[1] = v[2] = 7;
    }
    dJointSetFeedback(p.joint, &fb);
    ASSERT_EQ(dWorldQuickStep(world, REAL(0.01)), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fb.f1[k], 0);
        EXPECT_EQ(fb.t1[k], 0);
        EXPECT_EQ(fb.f2[k], 7);
        EXPECT_EQ(fb.t2[k], 7);
    }
    EXPECT_FLOAT_EQ(dBodyGetLinearVel(p.body)[2], REAL(-9.81) * REAL(0.01));
}

// A scene with friction rows (the tail of the order) and rows without (the head).
static std::vector<dBodyID> MakeContactPile(dWorldID w, dJointGroupID group)
{
    std::vector<dBodyID> boxes;
    for (int i = 0; i < 3; ++i) {
        dBodyID box = MakeBox(w, 1 + (dReal)i, 1, 1, 1, REAL(0.05) * (dReal)i, 0, REAL(0.5) + (dReal)i);
        dBodySetAngularVel(box, REAL(0.1), REAL(-0.2) * (dReal)i, REAL(0.3));
        dBodySetLinearVel(box, REAL(0.2), 0, 0);
        AddBoxBottomContacts(w, group, box, boxes.empty() ? NULL : boxes.back(), REAL(0.5), REAL(0.5), REAL(0.5),
                             Surface(dContactApprox1, REAL(0.6)));
        boxes.push_back(box);
    }
    return boxes;
}

TEST_F(IterativeStepper, OneThreadIsReproducibleForAGivenRandomState)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    std::vector<BodyState> results[3];
    const unsigned long seeds[3] = {77, 77, 78};
    for (int run = 0; run < 3; ++run) {
        dWorldID w = dWorldCreate();
        dWorldSetGravity(w, 0, 0, REAL(-9.81));
        dWorldSetQuickStepNumIterations(w, 9);
        dJointGroupID group = dJointGroupCreate(0);
        std::vector<dBodyID> boxes = MakeContactPile(w, group);
        dRandSetSeed(seeds[run]);
        ASSERT_EQ(dWorldQuickStep(w, REAL(0.01)), 1);
        results[run] = Snapshot(boxes);
        dJointGroupDestroy(group);
        dWorldDestroy(w);
    }
    ExpectIdentical(results[0], results[1]);
    // The order of the sweeps does matter after 9 sweeps: another random state gives another
    // result.
    EXPECT_GT(MaxVelocityDifference(results[0], results[2]), 0);
}

// Frictionless contacts (one row each, all in the head of the order): a pile of three boxes and a
// box hit at a corner, after one step. Many sweeps bring the iterative stepper to the exact one.
TEST_F(IterativeStepper, AgreesWithTheExactStepperOnFrictionlessContacts)
{
    std::vector<BodyState> results[2];
    for (int run = 0; run < 2; ++run) {
        dWorldID w = dWorldCreate();
        dWorldSetGravity(w, 0, 0, REAL(-9.81));
        dWorldSetQuickStepNumIterations(w, 3000);
        dWorldSetQuickStepW(w, 1);
        dJointGroupID group = dJointGroupCreate(0);
        std::vector<dBodyID> bodies;
        for (int i = 0; i < 3; ++i) {
            dBodyID box = MakeBox(w, 1 + (dReal)i, 1, 1, 1, REAL(0.1) * (dReal)i, 0, REAL(0.5) + (dReal)i);
            dBodySetLinearVel(box, REAL(0.3), 0, REAL(-0.5) * (dReal)i);
            dBodySetAngularVel(box, REAL(0.2) * (dReal)i, REAL(-0.1), 0);
            AddBoxBottomContacts(w, group, box, bodies.empty() ? NULL : bodies.back(), REAL(0.5), REAL(0.5), REAL(0.5),
                                 Surface(0, 0));
            bodies.push_back(box);
        }
        dBodyID hit = MakeBox(w, 2, 2, 1, 1, 5, 0, REAL(0.5));
        dBodySetLinearVel(hit, 0, 0, -1);
        const dReal corner[3] = {6, REAL(0.5), 0};
        const dReal up[3] = {0, 0, 1};
        AddContact(w, group, hit, NULL, corner, up, REAL(0.01), Surface(0, 0));
        bodies.push_back(hit);

        ASSERT_EQ((run == 0 ? dWorldStep : dWorldQuickStep)(w, REAL(0.01)), 1);
        results[run] = Snapshot(bodies);
        dJointGroupDestroy(group);
        dWorldDestroy(w);
    }
    EXPECT_LT(MaxVelocityDifference(results[0], results[1]), 1e-3);
    // The contacts did act: the hit box was stopped at its corner and turned.
    EXPECT_GT(fabs(results[0][3].avel[1]) + fabs(results[0][3].avel[0]), 0.1);
}

} // namespace
