// Whole steps of a world: free motion, rotation, damping, the speed limit, auto-disabling and
// the step's failures.

#include <float.h>
#include <string.h>
#include <korv/mass.h>
#include "fixtures.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/steppers.h"

namespace steptest {
namespace {

class WorldStep : public korvtest::LibraryFixture {
protected:
    void SetUp() override
    {
        korvtest::LibraryFixture::SetUp();
        w = dWorldCreate();
    }
    void TearDown() override
    {
        dWorldDestroy(w);
        korvtest::LibraryFixture::TearDown();
    }
    void steps(int n, dReal h)
    {
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(dWorldStep(w, h), 1);
        }
    }
    dWorldID w;
};

// Both steppers, for the tests that hold for either.
class EitherStepper : public WorldStep, public ::testing::WithParamInterface<korvtest::Stepper> {};

INSTANTIATE_TEST_SUITE_P(Steppers, EitherStepper, ::testing::ValuesIn(korvtest::kSteppers), korvtest::StepperTestName);

TEST_F(WorldStep, TorqueTurnsTheBody)
{
    dBodyID b = dBodyCreate(w);
    dMass m;
    dMassSetBoxTotal(&m, 2, 1, 2, 3);
    dBodySetMass(b, &m);
    const dReal h = REAL(0.01), tau = 5;
    dBodyAddTorque(b, 0, 0, tau);
    steps(1, h);
    // ω = τ·h / I_zz, taken over the same step by the orientation (ω was 0, so no gyroscopic term).
    const double wz = (double)tau * h / m.I[10];
    EXPECT_NEAR(dBodyGetAngularVel(b)[2], wz, 1e-6);
    EXPECT_NEAR(angleAbout(dBodyGetQuaternion(b), 2), 2 * atan(wz * h / 2), 1e-7);
    EXPECT_EQ(dBodyGetTorque(b)[2], 0.0f);
}

// A body spinning about a principal axis at a constant rate: a finite rotation turns it by ω·h
// per step exactly, the infinitesimal update q += h·½ω⊗q followed by normalisation by
// 2·atan(ω·h/2).
struct RotationCase {
    const char *name;
    int finite;
    dReal axis[3];
    dReal omega[3];
    int about;           // axis the rotation goes about
    bool exactPerStep;   // turned by ω·h per step, else by 2·atan(ω·h/2)
};

void PrintTo(const RotationCase &c, std::ostream *os)
{
    *os << c.name;
}

class RotationModes : public WorldStep, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationModes, TurnPerStep)
{
    const RotationCase &c = GetParam();
    dBodyID b = dBodyCreate(w);
    dBodySetFiniteRotationMode(b, c.finite);
    dBodySetFiniteRotationAxis(b, c.axis[0], c.axis[1], c.axis[2]);
    dBodySetAngularVel(b, c.omega[0], c.omega[1], c.omega[2]);
    const dReal h = REAL(0.01);
    const int n = 50;
    steps(n, h);
    const double omega = length3(c.omega);
    const double perStep = c.exactPerStep ? omega * h : 2 * atan(omega * h / 2);
    EXPECT_NEAR(angleAbout(dBodyGetQuaternion(b), c.about), n * perStep, 2e-6);
    // R follows q.
    dMatrix3 R;
    dRfromQ(R, dBodyGetQuaternion(b));
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(R[4 * i + k], dBodyGetRotation(b)[4 * i + k]);
        }
    }
}

// The last two cases spin off the finite axis: that part is integrated like an infinitesimal
// rotation over the whole step, so the body turns by about ω·h per step, not half of it.
INSTANTIATE_TEST_SUITE_P(
    Modes, RotationModes,
    ::testing::Values(RotationCase{"Infinitesimal", 0, {0, 0, 0}, {0, 0, 2}, 2, false},
                      RotationCase{"Finite", 1, {0, 0, 0}, {0, 0, 2}, 2, true},
                      RotationCase{"FiniteAboutItsAxis", 1, {0, 0, 1}, {0, 0, 2}, 2, true},
                      RotationCase{"OffTheFiniteAxis", 1, {0, 0, 1}, {2, 0, 0}, 0, false},
                      RotationCase{"OffAnotherFiniteAxis", 1, {0, 1, 0}, {0, 0, 3}, 2, false}),
    [](const ::testing::TestParamInfo<RotationCase> &info) { return std::string(info.param.name); });

// Without torques the angular momentum L = R·I·Rᵀ·ω of a body with three different moments of
// inertia is constant while ω wanders; the implicit gyroscopic term keeps it. Without that term
// the stepper keeps ω instead, and L, which turns with the body, drifts.
TEST_F(WorldStep, GyroscopicTermKeepsAngularMomentum)
{
    dMass m;
    dMassSetBoxTotal(&m, 1, 1, 2, 3);
    dBodyID gyro = dBodyCreate(w), plain = dBodyCreate(w);
    for (dBodyID b : {gyro, plain}) {
        dBodySetMass(b, &m);
        dBodySetAngularVel(b, 1, REAL(0.5), REAL(0.2));
    }
    dBodySetGyroscopicMode(plain, 0);

    auto momentum = [&](dBodyID b, double L[3]) {
        const dReal *R = dBodyGetRotation(b), *omega = dBodyGetAngularVel(b);
        double body_w[3], body_L[3];
        for (int i = 0; i < 3; i++) {
            body_w[i] = R[i] * omega[0] + R[4 + i] * omega[1] + R[8 + i] * omega[2];
        }
        for (int i = 0; i < 3; i++) {
            body_L[i] = m.I[4 * i] * body_w[0] + m.I[4 * i + 1] * body_w[1] + m.I[4 * i + 2] * body_w[2];
        }
        for (int i = 0; i < 3; i++) {
            L[i] = R[4 * i] * body_L[0] + R[4 * i + 1] * body_L[1] + R[4 * i + 2] * body_L[2];
        }
    };
    double L0[3];
    momentum(gyro, L0);
    const double L0len = sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
    double worstGyro = 0, worstPlain = 0;
    for (int i = 0; i < 200; i++) {
        steps(1, REAL(0.005));
        double Lg[3], Lp[3];
        momentum(gyro, Lg);
        momentum(plain, Lp);
        double dg = 0, dp = 0;
        for (int k = 0; k < 3; k++) {
            dg += (Lg[k] - L0[k]) * (Lg[k] - L0[k]);
            dp += (Lp[k] - L0[k]) * (Lp[k] - L0[k]);
        }
        worstGyro = std::max(worstGyro, sqrt(dg) / L0len);
        worstPlain = std::max(worstPlain, sqrt(dp) / L0len);
    }
    EXPECT_LT(worstGyro, 0.02);
    EXPECT_GT(worstPlain, 0.1);
    EXPECT_EQ(dBodyGetAngularVel(plain)[0], 1.0f);
    EXPECT_EQ(dBodyGetAngularVel(plain)[1], 0.5f);
}

// Damping acts after the pose update, on the velocity the next step starts from, and only on a
// squared speed strictly above the squared threshold.
struct DampingCase {
    const char *name;
    dReal scale;
    dReal threshold;
    dReal speed;
    bool damped;
};

void PrintTo(const DampingCase &c, std::ostream *os)
{
    *os << c.name;
}

class Damping : public WorldStep, public ::testing::WithParamInterface<DampingCase> {};

TEST_P(Damping, LinearAndAngular)
{
    const DampingCase &c = GetParam();
    dBodyID b = dBodyCreate(w);
    dBodySetDamping(b, c.scale, c.scale);
    dBodySetLinearDampingThreshold(b, c.threshold);
    dBodySetAngularDampingThreshold(b, c.threshold);
    dBodySetLinearVel(b, c.speed, 0, 0);
    dBodySetAngularVel(b, 0, 0, c.speed);
    const dReal h = REAL(0.01);
    steps(1, h);
    const dReal k = c.damped ? 1 - c.scale : 1;
    EXPECT_EQ(dBodyGetPosition(b)[0], h * c.speed);
    EXPECT_EQ(dBodyGetLinearVel(b)[0], c.speed * k);
    EXPECT_EQ(dBodyGetAngularVel(b)[2], c.speed * k);
    steps(1, h);
    EXPECT_EQ(dBodyGetPosition(b)[0], h * c.speed + h * (c.speed * k));
}

INSTANTIATE_TEST_SUITE_P(Cases, Damping,
                         ::testing::Values(DampingCase{"AboveThreshold", REAL(0.25), 0, 1, true},
                                           DampingCase{"AtThreshold", REAL(0.25), REAL(0.5), REAL(0.5), false},
                                           DampingCase{"BelowThreshold", REAL(0.25), 2, 1, false},
                                           DampingCase{"ScaleZero", 0, 0, 1, false}),
                         [](const ::testing::TestParamInfo<DampingCase> &info) { return std::string(info.param.name); });

TEST_F(WorldStep, WorldDampingReachesOnlyBodiesMadeAfterIt)
{
    dBodyID before = dBodyCreate(w);
    dWorldSetLinearDamping(w, REAL(0.5));
    dWorldSetLinearDampingThreshold(w, 0);
    dBodyID after = dBodyCreate(w);
    for (dBodyID b : {before, after}) {
        dBodySetLinearVel(b, 1, 0, 0);
    }
    steps(1, REAL(0.01));
    EXPECT_EQ(dBodyGetLinearVel(before)[0], 1.0f);
    EXPECT_EQ(dBodyGetLinearVel(after)[0], 0.5f);
}

// The limit scales ω before the orientation update: a body spinning at twice the limit turns by
// limit·h in a finite rotation step, and keeps spinning at the limit.
TEST_F(WorldStep, MaximumAngularSpeedCapsTheTurn)
{
    dBodyID b = dBodyCreate(w);
    dBodySetFiniteRotationMode(b, 1);
    dBodySetMaxAngularSpeed(b, 1);
    dBodySetAngularVel(b, 0, 0, 2);
    const dReal h = REAL(0.01);
    steps(1, h);
    EXPECT_NEAR(length3(dBodyGetAngularVel(b)), 1.0, 1e-7);
    EXPECT_NEAR(angleAbout(dBodyGetQuaternion(b), 2), 1.0 * h, 1e-7);
}

TEST_F(WorldStep, MovedCallbackSeesEveryIntegratedBody)
{
    static std::vector<dBodyID> moved;
    moved.clear();
    dBodyID a = dBodyCreate(w), b = dBodyCreate(w), asleep = dBodyCreate(w);
    for (dBodyID x : {a, b, asleep}) {
        dBodySetMovedCallback(x, [](dBodyID body) { moved.push_back(body); });
    }
    dBodyDisable(asleep);
    dBodySetLinearVel(asleep, 1, 0, 0);
    steps(2, REAL(0.01));
    EXPECT_EQ(std::count(moved.begin(), moved.end(), a), 2);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), b), 2);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), asleep), 0);
    // A disabled body is not integrated.
    EXPECT_EQ(dBodyGetPosition(asleep)[0], 0.0f);
}

// ---- Auto-disabling ----

// A body at rest hanging on the world by a joint at its own centre. The pass samples each step's
// starting velocities; a body idle for long enough is disabled before it is stepped.
struct AutoDisableCase {
    const char *name;
    unsigned samples;
    int idleSteps;
    dReal idleTime;
    dReal h;
    int disabledInStep;
};

void PrintTo(const AutoDisableCase &c, std::ostream *os)
{
    *os << c.name;
}

class AutoDisable : public WorldStep, public ::testing::WithParamInterface<AutoDisableCase> {};

TEST_P(AutoDisable, RestingJointedBodyFallsAsleep)
{
    const AutoDisableCase &c = GetParam();
    dWorldSetAutoDisableFlag(w, 1);
    dWorldSetAutoDisableAverageSamplesCount(w, c.samples);
    dWorldSetAutoDisableSteps(w, c.idleSteps);
    dWorldSetAutoDisableTime(w, c.idleTime);
    dBodyID b = dBodyCreate(w);
    dJointID j = ballJoint(w, b, NULL);
    dJointSetBallAnchor(j, 0, 0, 0);
    dBodyID free = dBodyCreate(w);
    for (int step = 1; step <= c.disabledInStep; step++) {
        ASSERT_TRUE(dBodyIsEnabled(b)) << "before step " << step;
        ASSERT_EQ(dWorldStep(w, c.h), 1);
    }
    EXPECT_FALSE(dBodyIsEnabled(b));
    EXPECT_EQ(length3(dBodyGetLinearVel(b)), 0.0);
    EXPECT_EQ(length3(dBodyGetAngularVel(b)), 0.0);
    // Without a joint a body is never sampled, however still it is.
    steps(3 * c.disabledInStep, c.h);
    EXPECT_TRUE(dBodyIsEnabled(free));
}

// With more than one sample the ring must fill before the body can be idle: the first
// samples - 1 steps reload the countdowns.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoDisable,
    ::testing::Values(AutoDisableCase{"TenSteps", 1, 10, 0, REAL(0.01), 10},
                      AutoDisableCase{"AtOnce", 1, 0, 0, REAL(0.01), 1},
                      AutoDisableCase{"RingOfThree", 3, 10, 0, REAL(0.01), 12},
                      AutoDisableCase{"ByTime", 1, 0, 1, REAL(0.25), 4},
                      AutoDisableCase{"StepsAndTime", 1, 6, 1, REAL(0.25), 6}),
    [](const ::testing::TestParamInfo<AutoDisableCase> &info) { return std::string(info.param.name); });

TEST_F(WorldStep, RingIndexBeyondTheRingStops)
{
    dWorldSetAutoDisableFlag(w, 1);
    dBodyID b = dBodyCreate(w);
    ballJoint(w, b, NULL);
    b->average_counter = b->adis.average_samples;
    EXPECT_KORV_DEBUG(dWorldStep(w, REAL(0.01)), 2, "buffer overflow in dInternalHandleAutoDisabling()");
}

TEST_F(WorldStep, MotionKeepsABodyAwakeAndAJointWakesIt)
{
    dWorldSetAutoDisableFlag(w, 1);
    dWorldSetAutoDisableSteps(w, 2);
    dBodyID still = dBodyCreate(w), moving = dBodyCreate(w);
    ballJoint(w, still, NULL);
    dJointID j = ballJoint(w, moving, NULL);
    dBodySetAngularVel(moving, 0, 0, 1);
    steps(3, REAL(0.01));
    EXPECT_FALSE(dBodyIsEnabled(still));
    EXPECT_TRUE(dBodyIsEnabled(moving)) << "spinning at 1 rad/s, above the 0.01 threshold";

    // Joined to the spinning body, the sleeping one is woken and stepped in the same step.
    dJointAttach(j, moving, still);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_TRUE(dBodyIsEnabled(still));
}

// ---- Failures ----

TEST_F(WorldStep, BadArgumentsStop)
{
    EXPECT_KORV_DEBUG(dWorldStep(NULL, REAL(0.01)), 2, "bad world argument in dWorldStep()");
    EXPECT_KORV_DEBUG(dWorldStep(w, 0), 2, "stepsize must be > 0 in dWorldStep()");
    EXPECT_KORV_DEBUG(dWorldStep(w, dNaN), 2, "stepsize must be > 0 in dWorldStep()");
    EXPECT_KORV_DEBUG(dWorldQuickStep(NULL, REAL(0.01)), 2, "bad world argument in dWorldQuickStep()");
    EXPECT_KORV_DEBUG(dWorldQuickStep(w, REAL(-1.0)), 2, "stepsize must be > 0 in dWorldQuickStep()");
}

// Every allocation of a step may fail in turn; each such step returns 0 without moving anything,
// and the next step with enough memory runs as if nothing had happened. The hooks balance to zero
// once the world and the library (whose threading keeps its job records) are gone.
TEST_P(EitherStepper, StepWithoutMemoryReturnsZeroAndLosesNothing)
{
    dWorldDestroy(w);
    dCloseKORV();
    {
        korvtest::CountingAllocator allocator;
        ASSERT_EQ(dInitKORV2(0), 1);
        w = dWorldCreate();
        dWorldSetGravity(w, 0, 0, -10);
        dBodyID a = dBodyCreate(w), b = dBodyCreate(w);
        ballJoint(w, a, b);
        dBodyAddForce(a, 1, 0, 0);

        int failures = 0;
        for (long allowed = 0;; allowed++) {
            allocator.failAfter(allowed);
            int ok = GetParam().step(w, REAL(0.01));
            allocator.failAfter(-1);
            if (ok) {
                break;
            }
            failures++;
            EXPECT_EQ(dBodyGetPosition(a)[2], 0.0f);
            EXPECT_EQ(dBodyGetLinearVel(a)[2], 0.0f);
            EXPECT_EQ(dBodyGetForce(a)[0], 1.0f) << "accumulated forces stay for the next step";
            ASSERT_LT(allowed, 100);
        }
        // What a failed step obtained stays for the next one, so the retries walk through the
        // working memory and context, the synchronisation objects, the two arenas and the
        // threading implementation's job records.
        EXPECT_GE(failures, 5);
        EXPECT_LT(dBodyGetLinearVel(a)[2], 0.0f);
        EXPECT_EQ(dBodyGetForce(a)[0], 0.0f);
        ASSERT_EQ(GetParam().step(w, REAL(0.01)), 1);

        dWorldDestroy(w);
        dCloseKORV();
        EXPECT_EQ(allocator.liveBlocks(), 0u);
        EXPECT_EQ(allocator.sizeMismatches(), 0u);
    }
    ASSERT_EQ(dInitKORV2(0), 1);
    w = dWorldCreate();
}

} // namespace
} // namespace steptest
