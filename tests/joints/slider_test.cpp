// Slider joint: its rows in the shared row table, its position against known displacements and
// its rate against finite differences in both attachment orders, the stop state, the axis delta,
// forces, checks, and with both steppers motion under a constant force, stops that hold and
// bounce, and a motor that reaches its target under its force limit.

#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_row_cases.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::Attachment;
using korvtest::BodySpec;
using korvtest::JointRows;

// ---- The row table ----

// Rows 0..2: the rotation by which body 1 has turned away from the recorded relative rotation.
// Rows 3, 4: body 1's centre off the
// line through its reference point along a = R1·axis1, across a (−p·e and −q·e with e the
// reference point minus p1). Row 5 (a stop left active): the position as the stop test sees it
// minus that stop. Rows 3 to 5 share their lever arm between the bodies, which the rotation rows
// make turn together.
std::vector<korvtest::RowError> sliderErrors(dJointID jid, dReal worldERP)
{
    dxJointSlider *j = (dxJointSlider *)jid;
    dBodyID b1 = korvtest::JointBody1(j), b2 = korvtest::JointBody2(j);

    double rot[3];
    korvtest::OrientationError(b1, b2, j->qrel, rot);

    double e[3];
    if (b2 != NULL) {
        double ref[3];
        korvtest::BodyPoint(b2, j->offset, ref);
        for (int i = 0; i < 3; i++) e[i] = ref[i] - dBodyGetPosition(b1)[i];
    } else {
        for (int i = 0; i < 3; i++) e[i] = j->offset[i] - dBodyGetPosition(b1)[i];
    }
    double a[3];
    korvtest::BodyDirection(b1, j->axis1, a);
    dVector3 ax = {(dReal)a[0], (dReal)a[1], (dReal)a[2], 0}, p, q;
    dPlaneSpace(ax, p, q);

    std::vector<korvtest::RowError> errors;
    for (int i = 0; i < 3; i++) {
        errors.push_back({rot[i], worldERP});
    }
    korvtest::RowError across_p = {-(e[0] * p[0] + e[1] * p[1] + e[2] * p[2]), worldERP, true};
    korvtest::RowError across_q = {-(e[0] * q[0] + e[1] * q[1] + e[2] * q[2]), worldERP, true};
    errors.push_back(across_p);
    errors.push_back(across_q);
    const double stop = j->limot.limit == 1 ? j->limot.lostop : j->limot.histop;
    korvtest::RowError along = {dJointGetSliderPosition(j) - stop, j->limot.stop_erp, true};
    errors.push_back(along);
    return errors;
}

// A slider along a random axis, body 1 then slid along it by a random distance, and one of its
// stops set 0.1 inside that position so that its row is written.
dJointID makeSlider(dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random)
{
    dJointID j = dJointCreateSlider(w, NULL);
    korvtest::AttachAs(j, A, B, attachment);
    dReal axis[3];
    // Away from where dPlaneSpace changes its basis (|z| = √½), which the differences would
    // straddle.
    do {
        random.direction(axis);
    } while (fabs(fabs(axis[2]) - 0.7071) < 0.05);
    dJointSetSliderAxis(j, axis[0], axis[1], axis[2]);
    const double s = random.uniform(-1.5, 1.5);
    const dReal d[3] = {(dReal)(s * axis[0]), (dReal)(s * axis[1]), (dReal)(s * axis[2])};
    korvtest::TranslateBody(A, d);
    const dReal pos = dJointGetSliderPosition(j);
    dJointSetSliderParam(j, dParamStopERP, REAL(0.6));
    if (random.uniform(0, 1) < 0.5) {
        dJointSetSliderParam(j, dParamLoStop, pos + REAL(0.1));
    } else {
        dJointSetSliderParam(j, dParamHiStop, pos - REAL(0.1));
    }
    return j;
}

const int slider_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Slider";
    c.make = makeSlider;
    c.errors = sliderErrors;
    return c;
}());

// ---- Getters, setters and row counts ----

class SliderJoint : public korvtest::WorldFixture {};

TEST_F(SliderJoint, PositionFollowsKnownDisplacementsAndRateIsItsDerivative)
{
    for (Attachment attachment : {Attachment::TwoBodies, Attachment::ToWorld, Attachment::Reversed}) {
        SCOPED_TRACE(korvtest::AttachmentName(attachment));
        dBodyID A = body(BodySpec().at(REAL(0.2), 1, -1).rotated(1, -2, 1, REAL(2.2)));
        dBodyID B = body(BodySpec().at(1, REAL(-0.5), 0).rotated(3, 1, 1, REAL(-0.9)));
        dJointID j = dJointCreateSlider(world, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        EXPECT_NEAR(dJointGetSliderPosition(j), 0, 1e-6);
        EXPECT_EQ(dJointGetSliderPositionRate(j), 0);
        dJointSetSliderAxis(j, 0, 3, 4);
        dVector3 axis;
        dJointGetSliderAxis(j, axis);
        EXPECT_NEAR(axis[1], 0.6, 1e-6);
        EXPECT_NEAR(axis[2], 0.8, 1e-6);
        const double sign = attachment == Attachment::Reversed ? -1 : 1;

        // Body 1 slid by 0.7 along the axis; then both moved and turned together.
        const dReal d[3] = {0, REAL(0.42), REAL(0.56)};
        korvtest::TranslateBody(A, d);
        EXPECT_NEAR(dJointGetSliderPosition(j), sign * 0.7, 1e-5);
        if (attachment == Attachment::TwoBodies) {
            const dReal pivot[3] = {3, 0, 1}, turn_axis[3] = {0, 1, 0}, shift[3] = {1, 2, 3};
            for (dBodyID b : {A, B}) {
                korvtest::RotateBodyAbout(b, pivot, turn_axis, REAL(1.1));
                korvtest::TranslateBody(b, shift);
            }
            EXPECT_NEAR(dJointGetSliderPosition(j), 0.7, 2e-5);
            dJointGetSliderAxis(j, axis);
            EXPECT_NEAR(axis[0], 0.8 * sin(1.1), 1e-5);
        }

        // Rate against central differences along the bodies' velocities.
        dBodySetLinearVel(A, REAL(0.7), REAL(-1.1), REAL(1.9));
        dBodySetLinearVel(B, REAL(-0.4), REAL(0.6), REAL(0.2));
        const double h = 1e-3;
        auto positionAfter = [&](double t) {
            for (dBodyID b : {A, B}) {
                const dReal *v = dBodyGetLinearVel(b);
                const dReal dv[3] = {(dReal)(v[0] * t), (dReal)(v[1] * t), (dReal)(v[2] * t)};
                korvtest::TranslateBody(b, dv);
            }
            const double pos = dJointGetSliderPosition(j);
            for (dBodyID b : {A, B}) {
                const dReal *v = dBodyGetLinearVel(b);
                const dReal dv[3] = {(dReal)(-v[0] * t), (dReal)(-v[1] * t), (dReal)(-v[2] * t)};
                korvtest::TranslateBody(b, dv);
            }
            return pos;
        };
        const double numeric = (positionAfter(h) - positionAfter(-h)) / (2 * h);
        EXPECT_NEAR(dJointGetSliderPositionRate(j), numeric, 2e-3);
        EXPECT_GT(fabs(numeric), 0.1);
        dJointDestroy(j);
        dBodyDestroy(A);
        dBodyDestroy(B);
    }
}

TEST_F(SliderJoint, StopStateAndRowCounts)
{
    dBodyID A = body(BodySpec().at(0, 0, 0));
    dBodyID B = body(BodySpec().at(0, 0, 2).rotated(0, 0, 1, REAL(0.4)));
    dxJointSlider *j = (dxJointSlider *)dJointCreateSlider(world, NULL);
    dJointAttach(j, A, B);
    dJointSetSliderAxis(j, 1, 0, 0);
    JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.max_m, 6);
    EXPECT_EQ(rows.m, 5);
    EXPECT_EQ(rows.nub, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(rows.c[i], 0, 1e-5);
    }

    dBodySetPosition(A, REAL(1.5), 0, 0);
    dJointSetSliderParam(j, dParamLoStop, -1);
    dJointSetSliderParam(j, dParamHiStop, 1);
    rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    ASSERT_EQ(rows.m, 6);
    EXPECT_EQ(j->limot.limit, 2);
    EXPECT_NEAR(j->limot.limit_err, 0.5, 1e-6);
    // The stop row between two bodies turns both alike about their midpoint.
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(rows.J[5][3 + k], rows.J[5][9 + k]);
    }

    // One finite stop is enough for the test; none, and it is skipped.
    dJointSetSliderParam(j, dParamLoStop, -dInfinity);
    rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.m, 6);
    dJointSetSliderParam(j, dParamHiStop, dInfinity);
    rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.m, 5);
    EXPECT_EQ(j->limot.limit, 0);
    EXPECT_TRUE(rows.stayedInside);

    // Only the first group reaches the limit-motor.
    dJointSetSliderParam(j, dParamVel2, 3);
    EXPECT_EQ(dJointGetSliderParam(j, dParamVel2), 0);
    EXPECT_EQ(dJointGetSliderParam(j, dParamVel), 0);
    dJointSetSliderParam(j, dParamVel, 3);
    EXPECT_EQ(dJointGetSliderParam(j, dParamVel), 3);
}

// Against the world, the delta moves the reference point away from body 1's centre.
TEST_F(SliderJoint, AxisDeltaOffsetsTheReferencePoint)
{
    dBodyID A = body(BodySpec().at(2, 3, 4).rotated(1, 1, 0, REAL(0.3)));
    dJointID j = dJointCreateSlider(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetSliderAxisDelta(j, 1, 0, 0, 1, 0, 0);
    EXPECT_NEAR(dJointGetSliderPosition(j), -1, 1e-6);
    // Between two bodies the delta has no effect.
    dBodyID B = body(BodySpec().at(0, 0, 0));
    dJointAttach(j, A, B);
    dJointSetSliderAxisDelta(j, 1, 0, 0, 1, 0, 0);
    EXPECT_NEAR(dJointGetSliderPosition(j), 0, 1e-6);
}

TEST_F(SliderJoint, ForceIsEqualAndOppositeWithTheSameTurningOnBoth)
{
    dBodyID A = body(BodySpec().at(0, 0, 0));
    dBodyID B = body(BodySpec().at(0, 2, 0));
    dJointID j = dJointCreateSlider(world, NULL);
    dJointAttach(j, A, B);
    dJointSetSliderAxis(j, 1, 0, 0);
    dJointAddSliderForce(j, 4);
    EXPECT_NEAR(dBodyGetForce(A)[0], 4, 1e-6);
    EXPECT_NEAR(dBodyGetForce(B)[0], -4, 1e-6);
    // ½·(p2 − p1) × f = ½·(0, 2, 0) × (4, 0, 0) = (0, 0, −4) on each.
    EXPECT_NEAR(dBodyGetTorque(A)[2], -4, 1e-6);
    EXPECT_NEAR(dBodyGetTorque(B)[2], -4, 1e-6);

    // Reversed: body B is body 1 and takes the negated force.
    dJointAttach(j, NULL, B);
    dJointSetSliderAxis(j, 1, 0, 0);
    dJointAddSliderForce(j, 1);
    EXPECT_NEAR(dBodyGetForce(B)[0], -5, 1e-6);
}

TEST(SliderJointDeathTest, ChecksComeInTheirOrder)
{
    EXPECT_KORV_DEBUG(dJointGetSliderPosition(NULL), 2, "bad joint argument in dJointGetSliderPosition()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointGetSliderAxis(dJointCreateHinge(w, NULL), NULL);
        },
        2, "bad result argument in dJointGetSliderAxis()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointAddSliderForce(dJointCreateHinge(w, NULL), 1);
        },
        2, "joint type is not Slider in dJointAddSliderForce()");
}

// ---- Physics with both steppers ----

class SliderPhysics : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

// Gravity and a force F along a tilted axis a: body 1 moves along the axis by
// x = (m·g·a + F)·t²/(2m) and nowhere else, without turning.
TEST_P(SliderPhysics, ConstantForceGivesUniformAccelerationAlongTheAxis)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    const dReal a[3] = {(dReal)(1.0 / 3), (dReal)(2.0 / 3), (dReal)(-2.0 / 3)};
    const double m = 2, F = 3;
    dBodyID A = body(BodySpec().at(1, 1, 1).rotated(1, 0, 1, REAL(0.5)).weighing((dReal)m, REAL(0.5)));
    dJointID j = dJointCreateSlider(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetSliderAxis(j, a[0], a[1], a[2]);
    const double accel = (m * 9.81 * (2.0 / 3) + F) / m;
    const double h = 0.01;
    double worst_off_axis = 0;
    for (int i = 1; i <= 100; i++) {
        dJointAddSliderForce(j, (dReal)F);
        ASSERT_EQ(GetParam()(world, (dReal)h), 1);
        // x = a·t²/2 as the steppers sample it: velocity first, then position, so that after n
        // steps x_n = a·h²·n(n+1)/2 = a·t²/2 + a·h·t/2.
        const double expected = accel * h * h * i * (i + 1) / 2;
        EXPECT_NEAR(dJointGetSliderPosition(j), expected, 1e-3 * expected + 1e-4) << i;
        const dReal *p = dBodyGetPosition(A);
        const double x = dJointGetSliderPosition(j);
        double off = 0;
        for (int k = 0; k < 3; k++) {
            const double d = p[k] - (1 + x * a[k]);
            off += d * d;
        }
        worst_off_axis = fmax(worst_off_axis, sqrt(off));
    }
    EXPECT_NEAR(dJointGetSliderPositionRate(j), accel * 1.0, 1e-3 * accel);
    EXPECT_LT(worst_off_axis, 1e-4);
    const dReal *w = dBodyGetAngularVel(A);
    EXPECT_LT(fabs(w[0]) + fabs(w[1]) + fabs(w[2]), 1e-4);
}

// Two free bodies pushed apart along the slider, off each other's line: their separation grows at
// about F·(1/m1 + 1/m2), and their total linear and angular momentum stay zero (the slider's torques
// make the pair of forces act as if at the midpoint). The orbital momentum of two bodies drifting
// apart off-line is made up by the pair turning, both alike.
TEST_P(SliderPhysics, ForceBetweenTwoFreeBodiesKeepsMomentum)
{
    const double m1 = 1, m2 = 3, F = 2;
    dBodyID A = body(BodySpec().at(1, REAL(0.5), 0).rotated(0, 1, 0, REAL(0.7)).weighing((dReal)m1, REAL(0.5)));
    dBodyID B = body(BodySpec().at(-1, 0, 0).weighing((dReal)m2, REAL(0.5)));
    dJointID j = dJointCreateSlider(world, NULL);
    dJointAttach(j, A, B);
    dJointSetSliderAxis(j, 1, 0, 0);
    const double h = 0.01;
    for (int i = 0; i < 50; i++) {
        dJointAddSliderForce(j, (dReal)F);
        ASSERT_EQ(GetParam()(world, (dReal)h), 1);
    }
    const double rate = F * (1 / m1 + 1 / m2) * 0.5;
    EXPECT_NEAR(dJointGetSliderPositionRate(j), rate, 0.01 * rate);
    const dReal *v1 = dBodyGetLinearVel(A), *v2 = dBodyGetLinearVel(B);
    const dReal *p1 = dBodyGetPosition(A), *p2 = dBodyGetPosition(B);
    // L = Σ m·p × v + I·ω about the origin, I = 0.4·m·r² for the spheres.
    double L[3];
    for (int k = 0; k < 3; k++) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        L[k] = m1 * (p1[a] * v1[b] - p1[b] * v1[a]) + m2 * (p2[a] * v2[b] - p2[b] * v2[a]) +
               0.1 * m1 * dBodyGetAngularVel(A)[k] + 0.1 * m2 * dBodyGetAngularVel(B)[k];
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(m1 * v1[k] + m2 * v2[k], 0, 1e-4) << k;
        EXPECT_NEAR(L[k], 0, 1e-4) << k;
        EXPECT_NEAR(dBodyGetAngularVel(A)[k], dBodyGetAngularVel(B)[k], 1e-4) << k;
    }
    EXPECT_GT(fabs(dBodyGetAngularVel(A)[2]), 0.01);
}

// A body sliding into the high stop at 1 m/s comes back with the set fraction of its speed, or
// stays there without bounce; under gravity along the axis it rests on the low stop. A reversed
// joint's stops act on the position it reports.
TEST_P(SliderPhysics, StopsHoldAndBounceAsSet)
{
    struct Case {
        Attachment attachment;
        dReal bounce;
    };
    for (const Case &k : {Case{Attachment::ToWorld, REAL(0.5)}, Case{Attachment::ToWorld, 0},
                          Case{Attachment::Reversed, REAL(0.5)}}) {
        SCOPED_TRACE(testing::Message() << korvtest::AttachmentName(k.attachment) << " bounce " << k.bounce);
        const double sign = k.attachment == Attachment::Reversed ? -1 : 1;
        dBodyID A = body(BodySpec().at(0, 0, 0).moving((dReal)sign, 0, 0));
        dJointID j = dJointCreateSlider(world, NULL);
        korvtest::AttachAs(j, A, NULL, k.attachment);
        dJointSetSliderAxis(j, 1, 0, 0);
        // The reported position grows at 1 m/s either way.
        dJointSetSliderParam(j, dParamHiStop, REAL(0.3));
        dJointSetSliderParam(j, dParamBounce, k.bounce);
        dJointSetSliderParam(j, dParamStopERP, 0);
        double turned_back_at = -1;
        for (int i = 0; i < 60; i++) {
            ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
            if (turned_back_at < 0 && dJointGetSliderPositionRate(j) < 0.5) {
                turned_back_at = dJointGetSliderPosition(j);
            }
        }
        EXPECT_NEAR(turned_back_at, 0.3, 0.015);
        EXPECT_NEAR(dJointGetSliderPositionRate(j), -k.bounce, 0.005);
        dJointDestroy(j);
        dBodyDestroy(A);
    }

    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID A = body(BodySpec().at(0, 0, 0));
    dJointID j = dJointCreateSlider(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetSliderAxis(j, 0, 0, 1);
    dJointSetSliderParam(j, dParamLoStop, REAL(-0.2));
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
    }
    EXPECT_NEAR(dJointGetSliderPosition(j), -0.2, 2e-3);
    EXPECT_NEAR(dJointGetSliderPositionRate(j), 0, 1e-3);
}

// A motor of force limit F accelerates a body of mass m at F/m until it moves at the target
// velocity, then holds it.
TEST_P(SliderPhysics, MotorReachesItsTargetUnderItsForceLimit)
{
    for (Attachment attachment : {Attachment::ToWorld, Attachment::Reversed}) {
        SCOPED_TRACE(korvtest::AttachmentName(attachment));
        dBodyID A = body(BodySpec().at(0, 0, 0).weighing(2, REAL(0.5)));
        dJointID j = dJointCreateSlider(world, NULL);
        korvtest::AttachAs(j, A, NULL, attachment);
        dJointSetSliderAxis(j, 0, 1, 0);
        dJointSetSliderParam(j, dParamFMax, 1);
        dJointSetSliderParam(j, dParamVel, REAL(1.5));
        const double sign = attachment == Attachment::Reversed ? -1 : 1;
        for (int i = 1; i <= 400; i++) {
            ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
            if (i == 100) {
                // 0.5 m/s² for 1 s.
                EXPECT_NEAR(dJointGetSliderPositionRate(j), 0.5, 0.005);
            }
        }
        EXPECT_NEAR(dJointGetSliderPositionRate(j), 1.5, 0.005);
        EXPECT_NEAR(dBodyGetLinearVel(A)[1], sign * 1.5, 0.005);
        dJointDestroy(j);
        dBodyDestroy(A);
    }
}

INSTANTIATE_TEST_SUITE_P(Steppers, SliderPhysics, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
