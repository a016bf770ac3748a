// What the exact and the iterative stepper share: free motion, contacts with and without friction,
// momentum, feedback and joints without rows.
#include <math.h>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "steppers/scenes.h"
#include "steppers/test_joints.h"
#include "objects.h"

using namespace steppertest;

namespace {

class BothSteppers : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {
protected:
    int step(dReal h) { return GetParam()(world, h); }
    void SetUp() override
    {
        korvtest::WorldFixture::SetUp();
        // Many sweeps, so that the iterative stepper is close to the exact solution.
        dWorldSetQuickStepNumIterations(world, 200);
    }
};

INSTANTIATE_TEST_SUITE_P(Steppers, BothSteppers, ::testing::ValuesIn(korvtest::kSteppers), korvtest::StepperTestName);

// Semi-implicit Euler: v_k = −g·h·k, z_k = −g·h²·k(k+1)/2, so after 100 steps of 0.01 s
// v = −9.81 and z = −9.81·10⁻⁴·5050 = −4.95405.
TEST_P(BothSteppers, FreeBodiesFollowTheIntegrator)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID falling = MakeSphere(world, 2, REAL(0.5), 0, 0, 0);
    dBodyID floating = MakeSphere(world, 2, REAL(0.5), 5, 0, 0);
    dBodySetGravityMode(floating, 0);
    dBodyID pushed = MakeSphere(world, 2, REAL(0.5), 10, 0, 0);
    dBodySetGravityMode(pushed, 0);
    // Thrown sideways: x = v·t exactly as long as v stays 1.
    dBodyID thrown = MakeSphere(world, 1, REAL(0.5), 0, 3, 0);
    dBodySetLinearVel(thrown, 1, 0, 0);

    dBodyAddForce(pushed, 4, 0, 0); // acts for the first step only
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(step(REAL(0.01)), 1);
        // The accumulators are cleared by every step.
        for (dBodyID b : {falling, floating, pushed, thrown}) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(dBodyGetForce(b)[k], 0);
                ASSERT_EQ(dBodyGetTorque(b)[k], 0);
            }
        }
    }

    for (dBodyID b : {falling, thrown}) {
        EXPECT_NEAR(dBodyGetLinearVel(b)[2], -9.81, 2e-5);
        EXPECT_NEAR(dBodyGetPosition(b)[2], -4.95405, 2e-4);
    }
    EXPECT_EQ(dBodyGetLinearVel(thrown)[0], 1);
    EXPECT_NEAR(dBodyGetPosition(thrown)[0], 1.0, 2e-6);
    // Gravity along z touches only z.
    EXPECT_EQ(dBodyGetLinearVel(falling)[0], 0);
    EXPECT_EQ(dBodyGetLinearVel(falling)[1], 0);
    EXPECT_EQ(dBodyGetPosition(floating)[2], 0);
    EXPECT_EQ(dBodyGetLinearVel(floating)[2], 0);
    // One step of F/m = 2 m/s² for 0.01 s.
    EXPECT_NEAR(dBodyGetLinearVel(pushed)[0], 0.02, 1e-7);
    // x = 10 + 100·(0.02·0.01), added up at the magnitude of 10.
    EXPECT_NEAR(dBodyGetPosition(pushed)[0], 10.02, 1e-4);
}

// Internal forces are equal and opposite, so without gravity the total linear momentum of a
// jointed group stays what it was, however the group tumbles.
TEST_P(BothSteppers, JointForcesKeepLinearMomentum)
{
    const dReal pivot[3] = {0, 0, 0};
    Chain chain = MakeBallChain(world, 5, pivot, REAL(0.4), 1);
    // Free the chain from the world: its first joint is attached to the first body only.
    dJointAttach(chain.joints[0], NULL, NULL);
    const dReal masses[5] = {1, 2, REAL(0.5), 3, REAL(1.5)};
    for (size_t i = 0; i < chain.bodies.size(); ++i) {
        dMass m;
        dMassSetSphereTotal(&m, masses[i], REAL(0.05));
        dBodySetMass(chain.bodies[i], &m);
        dBodySetLinearVel(chain.bodies[i], (dReal)i, (dReal)(2 - (int)i) * REAL(0.7), REAL(0.3) * (dReal)(i % 2));
        dBodySetAngularVel(chain.bodies[i], REAL(0.5), (dReal)i, -1);
    }

    double p0[3] = {0, 0, 0};
    for (size_t i = 0; i < chain.bodies.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            p0[k] += masses[i] * dBodyGetLinearVel(chain.bodies[i])[k];
        }
    }

    const std::vector<BodyState> start = Snapshot(chain.bodies);
    for (int s = 0; s < 200; ++s) {
        ASSERT_EQ(step(REAL(0.01)), 1);
        double p[3] = {0, 0, 0};
        for (size_t i = 0; i < chain.bodies.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                p[k] += masses[i] * dBodyGetLinearVel(chain.bodies[i])[k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(p[k], p0[k], 2e-4 * (1 + fabs(p0[k]))) << "step " << s << " axis " << k;
        }
    }
    // The joints did pull the links about.
    EXPECT_GT(MaxVelocityDifference(start, Snapshot(chain.bodies)), 0.5);
}

// A box resting on four friction contacts stays where it is, and the contacts carry its weight.
TEST_P(BothSteppers, BoxOnFourFrictionContactsStaysAtRest)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID box = MakeBox(world, 2, 1, 1, 1, 0, 0, REAL(0.5));
    dJointGroupID contacts = dJointGroupCreate(0);
    const dSurfaceParameters surface = Surface(dContactApprox1, 1);

    std::vector<dJointFeedback> feedback(4);
    for (int s = 0; s < 200; ++s) {
        std::vector<dJointID> joints =
            AddBoxBottomContacts(world, contacts, box, NULL, REAL(0.5), REAL(0.5), REAL(0.5), surface);
        for (int i = 0; i < 4; ++i) {
            dJointSetFeedback(joints[i], &feedback[i]);
        }
        ASSERT_EQ(step(REAL(0.01)), 1);
        dJointGroupEmpty(contacts);
    }

    const dReal *p = dBodyGetPosition(box);
    EXPECT_NEAR(p[0], 0, 1e-5);
    EXPECT_NEAR(p[1], 0, 1e-5);
    EXPECT_NEAR(p[2], 0.5, 1e-4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(dBodyGetLinearVel(box)[k], 0, 1e-4);
        EXPECT_NEAR(dBodyGetAngularVel(box)[k], 0, 1e-4);
    }
    // The contacts carry the weight and add up to no sideways force and no torque about the
    // centre (the friction forces of the contacts may still balance each other out).
    double force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
    for (const dJointFeedback &f : feedback) {
        for (int k = 0; k < 3; ++k) {
            force[k] += f.f1[k];
            torque[k] += f.t1[k];
        }
    }
    // A force of m·Δv/h: the 1e-5 m/s that the velocities may still wobble by is 2e-3 N.
    EXPECT_NEAR(force[2], 2 * 9.81, 1e-2);
    for (int k = 0; k < 3; ++k) {
        if (k != 2) {
            EXPECT_NEAR(force[k], 0, 1e-2);
        }
        EXPECT_NEAR(torque[k], 0, 1e-2);
    }
    dJointGroupDestroy(contacts);
}

// Resting on its contacts, the box comes to rest within the auto-disable thresholds and falls
// asleep; asleep it is no longer stepped, so it stays exactly where it went to sleep.
TEST_P(BothSteppers, BoxOnFourContactsFallsAsleep)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dWorldSetAutoDisableFlag(world, 1);
    dWorldSetAutoDisableSteps(world, 10);
    dBodyID box = MakeBox(world, 2, 1, 1, 1, 0, 0, REAL(0.5));
    ASSERT_TRUE(dBodyGetAutoDisableFlag(box));
    dJointGroupID contacts = dJointGroupCreate(0);
    const dSurfaceParameters surface = Surface(dContactApprox1, 1);

    int asleepAt = -1;
    dVector3 asleepPosition = {0, 0, 0, 0};
    for (int s = 0; s < 300; ++s) {
        AddBoxBottomContacts(world, contacts, box, NULL, REAL(0.5), REAL(0.5), REAL(0.5), surface);
        ASSERT_EQ(step(REAL(0.01)), 1);
        dJointGroupEmpty(contacts);
        if (asleepAt < 0 && !dBodyIsEnabled(box)) {
            asleepAt = s;
            dCopyVector3(asleepPosition, dBodyGetPosition(box));
        }
    }
    // It starts at rest, so it sleeps after exactly the ten idle steps (step index 9).
    ASSERT_EQ(asleepAt, 9);
    EXPECT_FALSE(dBodyIsEnabled(box));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dBodyGetPosition(box)[k], asleepPosition[k]);
    }
    EXPECT_NEAR(dBodyGetPosition(box)[2], 0.5, 1e-3);
    dJointGroupDestroy(contacts);
}

// A box on a slope (the slope is the tilted gravity, the contacts stay flat), with the friction
// direction along the slope. With the friction pyramid (dContactApprox1) each contact's friction is
// at most mu times its normal force, so a sliding box accelerates at g·(sin θ − mu·cos θ); without
// it, mu is a force bound of each of the four contacts: g·sin θ − 4·mu/m. A box whose friction
// can hold it does not move.
struct SlopeCase {
    const char *name;
    int mode;
    dReal mu;
    double expected; // acceleration along the slope
};
void PrintTo(const SlopeCase &c, std::ostream *os) { *os << c.name; } // in test lists and failures

class FrictionOnASlope : public korvtest::WorldFixture,
                         public ::testing::WithParamInterface<std::tuple<korvtest::Stepper, SlopeCase>> {};

const double kTheta = 0.3, kG = 9.81, kMass = 2;
const SlopeCase kSlopeCases[] = {
    {"PyramidSliding", dContactApprox1, REAL(0.2), kG * (sin(kTheta) - 0.2 * cos(kTheta))},
    {"PyramidHolding", dContactApprox1, REAL(0.5), 0},
    {"ForceBoundSliding", dContactApprox0, REAL(0.5), kG * sin(kTheta) - 4 * 0.5 / kMass},
    {"ForceBoundHolding", dContactApprox0, 2, 0},
};

TEST_P(FrictionOnASlope, AcceleratesAsCoulombFrictionPredicts)
{
    const korvtest::Stepper stepFn = std::get<0>(GetParam());
    const SlopeCase &c = std::get<1>(GetParam());
    dWorldSetQuickStepNumIterations(world, 200);
    dWorldSetGravity(world, (dReal)(kG * sin(kTheta)), 0, (dReal)(-kG * cos(kTheta)));
    dBodyID box = MakeBox(world, (dReal)kMass, 1, 1, 1, 0, 0, REAL(0.5));
    dJointGroupID contacts = dJointGroupCreate(0);
    const dSurfaceParameters surface = Surface(c.mode | dContactFDir1, c.mu);
    const dReal fdir[3] = {1, 0, 0};

    const dReal h = REAL(0.01);
    const int steps = 100;
    // One step to settle the contacts, then measure.
    double v0 = 0;
    for (int s = 0; s <= steps; ++s) {
        if (s == 1) {
            v0 = dBodyGetLinearVel(box)[0];
        }
        AddBoxBottomContacts(world, contacts, box, NULL, REAL(0.5), REAL(0.5), REAL(0.5), surface, fdir);
        ASSERT_EQ(stepFn(world, h), 1);
        dJointGroupEmpty(contacts);
    }
    const double a = (dBodyGetLinearVel(box)[0] - v0) / (steps * (double)h);
    EXPECT_NEAR(a, c.expected, 0.002) << c.name;
    EXPECT_NEAR(dBodyGetLinearVel(box)[2], 0, 1e-3);
    EXPECT_NEAR(dBodyGetLinearVel(box)[1], 0, 1e-4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(dBodyGetAngularVel(box)[k], 0, 1e-2);
    }
    dJointGroupDestroy(contacts);
}

INSTANTIATE_TEST_SUITE_P(Steppers, FrictionOnASlope,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSteppers), ::testing::ValuesIn(kSlopeCases)),
                         [](const ::testing::TestParamInfo<std::tuple<korvtest::Stepper, SlopeCase>> &info) {
                             return korvtest::StepperName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A joint tied to the world writes f1 and t1 and leaves f2 and t2 alone; a joint that reports no
// rows this step applies nothing and leaves its whole record alone.
TEST_P(BothSteppers, FeedbackOfOneBodyJointsAndOfJointsWithoutRows)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID hanging = MakeSphere(world, 3, REAL(0.1), 0, 0, -1);
    dJointID ball = dJointCreateBall(world, NULL);
    dJointAttach(ball, hanging, NULL);
    dJointSetBallAnchor(ball, 0, 0, 0);

    dBodyID loose = MakeSphere(world, 1, REAL(0.1), 5, 0, 0);
    steppertest::RowJoint *silent = steppertest::RowJoint::Make(world, loose, NULL, 3, 0, 0);

    const dReal sentinel = REAL(1234.5);
    dJointFeedback fb, fbSilent;
    for (dReal *v : {fb.f1, fb.t1, fb.f2, fb.t2, fbSilent.f1, fbSilent.t1, fbSilent.f2, fbSilent.t2}) {
        v[0] = v[1] = v[2] = sentinel;
    }
    dJointSetFeedback(ball, &fb);
    dJointSetFeedback(silent, &fbSilent);

    ASSERT_EQ(step(REAL(0.01)), 1);

    // The joint holds the body's weight, less what its softness lets through: the vertical row
    // solves (1/m + cfm/h)·λ = g, so f1 = m·g/(1 + m·cfm/h) upwards. The anchor is straight above
    // the centre, so the force has no torque about it.
    const double cfm = 1e-5, h = 0.01, m = 3;
    EXPECT_NEAR(fb.f1[2], m * 9.81 / (1 + m * cfm / h), 1e-3);
    EXPECT_NEAR(fb.f1[0], 0, 1e-4);
    EXPECT_NEAR(fb.f1[1], 0, 1e-4);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(fb.t1[k], 0, 1e-3);
        EXPECT_EQ(fb.f2[k], sentinel);
        EXPECT_EQ(fb.t2[k], sentinel);
        EXPECT_EQ(fbSilent.f1[k], sentinel);
        EXPECT_EQ(fbSilent.t1[k], sentinel);
        EXPECT_EQ(fbSilent.f2[k], sentinel);
        EXPECT_EQ(fbSilent.t2[k], sentinel);
    }
    if (GetParam().isExact()) {
        EXPECT_EQ(silent->tag, -1);
    }
    EXPECT_EQ(dBodyGetLinearVel(loose)[2], REAL(-9.81) * REAL(0.01));
}

// An island whose joints all report no rows moves under gravity, gyroscopic torque and applied
// forces alone, exactly as bodies without joints do.
TEST_P(BothSteppers, IslandWithoutRowsMovesLikeFreeBodies)
{
    dWorldID reference = dWorldCreate();
    for (dWorldID w : {world, reference}) {
        dWorldSetGravity(w, REAL(0.5), 0, REAL(-9.81));
    }
    dBodyID a = MakeBox(world, 1, 1, 2, 3, 0, 0, 0);
    dBodyID b = MakeBox(world, 2, 3, 2, 1, 2, 0, 0);
    dBodyID ref_a = MakeBox(reference, 1, 1, 2, 3, 0, 0, 0);
    dBodyID ref_b = MakeBox(reference, 2, 3, 2, 1, 2, 0, 0);
    for (dBodyID x : {a, b, ref_a, ref_b}) {
        dBodySetAngularVel(x, 1, 2, 3);
        dBodySetGyroscopicMode(x, 1);
    }
    steppertest::RowJoint::Make(world, a, b, 2, 0, 0);
    steppertest::RowJoint::Make(world, b, NULL, 0, 0, 0);

    for (int s = 0; s < 20; ++s) {
        dBodyAddForce(a, 1, 0, 0);
        dBodyAddForce(ref_a, 1, 0, 0);
        dBodyAddTorque(b, 0, 0, 1);
        dBodyAddTorque(ref_b, 0, 0, 1);
        ASSERT_EQ(step(REAL(0.01)), 1);
        ASSERT_EQ(GetParam()(reference, REAL(0.01)), 1);
    }
    ExpectIdentical(Snapshot(std::vector<dBodyID>{a, b}), Snapshot(std::vector<dBodyID>{ref_a, ref_b}));
    // The gyroscopic term did act: the angular velocity of the unforced box changed.
    EXPECT_NE(dBodyGetAngularVel(a)[0], 1);
    dWorldDestroy(reference);
}

// A sphere dropped onto a bouncing contact leaves it with the fraction `bounce` of its approach
// speed, and then flies ballistically: semi-implicit Euler steps of h from the speed u climb
// u²/(2g) − u·h/2. Overall it climbs back to about bounce² of the height it fell. With the world's
// CFM at 0 the contact row is met exactly; with the default CFM the rebound is within 2 %.
struct BounceCase {
    const char *name;
    double g, r, z0; // gravity, radius, starting height
    bool exactRow;   // the world's CFM set to 0
    double approachTolerance;
    double reboundTolerance; // relative to the approach speed
};
void PrintTo(const BounceCase &c, std::ostream *os) { *os << c.name; } // in test lists and failures

const BounceCase kBounceCases[] = {
    {"ExactRow", 9.81, 0.1, 1, true, 0.01, 1e-4 / 4.2},
    {"DefaultCFM", 10, 0.5, 1.5, false, 0.072, 0.02},
};

class Bounce : public korvtest::WorldFixture,
               public ::testing::WithParamInterface<std::tuple<korvtest::Stepper, BounceCase>> {};

TEST_P(Bounce, ReachesTheRestitutionHeight)
{
    const korvtest::Stepper stepper = std::get<0>(GetParam());
    const BounceCase &c = std::get<1>(GetParam());
    const double g = c.g, r = c.r, z0 = c.z0, e = 0.5, h = 0.001;
    dWorldSetGravity(world, 0, 0, (dReal)-g);
    if (c.exactRow) {
        dWorldSetCFM(world, 0);
    }
    dBodyID ball = MakeSphere(world, 1, (dReal)r, 0, 0, (dReal)z0);
    dJointGroupID contacts = dJointGroupCreate(0);
    dSurfaceParameters surface = Surface(dContactBounce, 0);
    surface.bounce = (dReal)e;
    surface.bounce_vel = REAL(0.1);

    double approach = 0, rebound = 0, zAtRebound = 0, peak = 0;
    for (int s = 0; s < 2000; ++s) {
        const dReal *p = dBodyGetPosition(ball);
        const double vBefore = dBodyGetLinearVel(ball)[2];
        if (p[2] < r) {
            const dReal at[3] = {p[0], p[1], 0};
            const dReal up[3] = {0, 0, 1};
            AddContact(world, contacts, ball, NULL, at, up, (dReal)(r - p[2]), surface);
        }
        ASSERT_EQ(stepper(world, (dReal)h), 1);
        dJointGroupEmpty(contacts);
        const double v = dBodyGetLinearVel(ball)[2];
        if (rebound == 0 && v > 0) {
            approach = -vBefore;
            rebound = v;
            zAtRebound = dBodyGetPosition(ball)[2];
        }
        if (rebound != 0) {
            peak = fmax(peak, dBodyGetPosition(ball)[2]);
            if (v < 0) {
                break;
            }
        }
    }
    ASSERT_GT(rebound, 0);
    EXPECT_NEAR(approach, sqrt(2 * g * (z0 - r)), c.approachTolerance);
    EXPECT_NEAR(rebound, e * approach, c.reboundTolerance * approach);
    EXPECT_NEAR(peak, zAtRebound + rebound * rebound / (2 * g) - rebound * h / 2, 2 * g * h * h);
    if (c.exactRow) {
        // A soft row lets the sphere sink into the ground before it turns, so only the exact row
        // rebounds from the height at which the contact began.
        EXPECT_NEAR(peak - r, e * e * (z0 - r), 0.03 * e * e * (z0 - r));
    }
    dJointGroupDestroy(contacts);
}

INSTANTIATE_TEST_SUITE_P(Steppers, Bounce,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSteppers), ::testing::ValuesIn(kBounceCases)),
                         [](const ::testing::TestParamInfo<std::tuple<korvtest::Stepper, BounceCase>> &info) {
                             return korvtest::StepperName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// A kinematic body (no inverse mass) goes on at its own velocity whatever it is jointed to; the
// dynamic body at the other end follows it.
TEST_P(BothSteppers, KinematicBodiesAreNotMovedByJoints)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID carrier = MakeSphere(world, 1, REAL(0.2), 0, 0, 0);
    dBodySetKinematic(carrier);
    dBodySetLinearVel(carrier, 1, 0, 0);
    dBodyID load = MakeSphere(world, 5, REAL(0.2), 0, 0, -1);
    dJointID j = dJointCreateBall(world, NULL);
    dJointAttach(j, carrier, load);
    dJointSetBallAnchor(j, 0, 0, 0);
    for (int s = 0; s < 100; ++s) {
        ASSERT_EQ(step(REAL(0.01)), 1);
    }
    EXPECT_EQ(dBodyGetLinearVel(carrier)[0], 1);
    EXPECT_EQ(dBodyGetLinearVel(carrier)[2], 0);
    EXPECT_NEAR(dBodyGetPosition(carrier)[0], 1, 1e-5);
    EXPECT_LT(BallJointGap(j), 1e-3);
    EXPECT_GT(dBodyGetPosition(load)[0], 0.5);
}

} // namespace
