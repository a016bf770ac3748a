// Hinge joint: its rows in the shared row table, its angle against known turns and its rate
// against finite differences in both attachment orders, the axis offset, the row count and stop
// state, torques, checks, and with both steppers a pendulum's period, stops that hold and bounce,
// and a motor that reaches its target under its torque limit.

#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_row_cases.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/vector_checks.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::Attachment;
using korvtest::BodySpec;
using korvtest::JointRows;

const double kPi = 3.141592653589793;

// ---- The row table ----

// The world axis of a body-frame vector, against the world when there is no body.
void worldAxis(dBodyID b, const dReal v[3], double out[3])
{
    if (b != NULL) {
        korvtest::BodyDirection(b, v, out);
    } else {
        for (int i = 0; i < 3; i++) {
            out[i] = v[i];
        }
    }
}

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const dReal b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Rows 0..2: body 1's anchor minus body 2's. Rows 3, 4: the misalignment b = a1 × a2 of the axes
// across a1, −p·b and −q·b. Row 5 (a stop the case leaves active): the angle the stop test sees,
// which is the host's angle negated on a reversed joint, minus the stop it rests on.
std::vector<korvtest::RowError> hingeErrors(dJointID jid, dReal worldERP)
{
    dxJointHinge *j = (dxJointHinge *)jid;
    dBodyID b1 = korvtest::JointBody1(j), b2 = korvtest::JointBody2(j);
    double x1[3], x2[3];
    korvtest::BodyPoint(b1, j->anchor1, x1);
    if (b2 != NULL) {
        korvtest::BodyPoint(b2, j->anchor2, x2);
    } else {
        for (int i = 0; i < 3; i++) x2[i] = j->anchor2[i];
    }
    double a1[3], a2[3], b[3];
    worldAxis(b1, j->axis1, a1);
    worldAxis(b2, j->axis2, a2);
    cross(a1, a2, b);
    dVector3 ax1 = {(dReal)a1[0], (dReal)a1[1], (dReal)a1[2], 0}, p, q;
    dPlaneSpace(ax1, p, q);

    std::vector<korvtest::RowError> e;
    for (int i = 0; i < 3; i++) {
        e.push_back({x1[i] - x2[i], worldERP});
    }
    e.push_back({-dot(b, p), worldERP});
    e.push_back({-dot(b, q), worldERP});
    const double sign = (j->flags & dJOINT_REVERSE) ? -1 : 1;
    const double angle = sign * dJointGetHingeAngle(j);
    const double stop = j->limot.limit == 1 ? j->limot.lostop : j->limot.histop;
    e.push_back({angle - stop, j->limot.stop_erp});
    return e;
}

// A hinge at a random anchor and axis, body 1 then turned about the hinge line by a random angle,
// and one of its stops set 0.1 inside that angle so that its row is written.
dJointID makeHinge(dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random)
{
    dJointID j = dJointCreateHinge(w, NULL);
    korvtest::AttachAs(j, A, B, attachment);
    dReal anchor[3], axis[3];
    random.pointNear(dBodyGetPosition(A), 1, anchor);
    // Away from where dPlaneSpace changes its basis (|z| = √½), which the differences would
    // straddle.
    do {
        random.direction(axis);
    } while (fabs(fabs(axis[2]) - 0.7071) < 0.05);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    // Away from 0, where the angle's magnitude |v| of the quaternion has its kink.
    const dReal turn = (dReal)(random.uniform(0.4, 2) * (random.uniform(0, 1) < 0.5 ? -1 : 1));
    korvtest::RotateBodyAbout(A, anchor, axis, turn);
    // The angle the stop test sees grows with body 1's turn.
    dJointSetHingeParam(j, dParamStopERP, REAL(0.6));
    if (random.uniform(0, 1) < 0.5) {
        dJointSetHingeParam(j, dParamLoStop, turn + REAL(0.1));
        dJointSetHingeParam(j, dParamHiStop, turn + REAL(1.1));
    } else {
        dJointSetHingeParam(j, dParamHiStop, turn - REAL(0.1));
        dJointSetHingeParam(j, dParamLoStop, turn - REAL(1.1));
    }
    return j;
}

const int hinge_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Hinge";
    c.make = makeHinge;
    c.errors = hingeErrors;
    c.fd_step = 3e-3;
    return c;
}());

// ---- Getters, setters and row counts ----

class HingeJoint : public korvtest::WorldFixture {};

TEST_F(HingeJoint, NewHingeHasOpenStopsAndFiveRows)
{
    dJointID j = dJointCreateHinge(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeHinge);
    EXPECT_EQ(dJointGetHingeParam(j, dParamLoStop), -dInfinity);
    EXPECT_EQ(dJointGetHingeParam(j, dParamHiStop), dInfinity);
    EXPECT_EQ(dJointGetHingeAngle(j), 0);
    EXPECT_EQ(dJointGetHingeAngleRate(j), 0);
    dBodyID A = body(BodySpec().at(1, 2, 3));
    dJointAttach(j, A, NULL);
    JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.max_m, 6);
    EXPECT_EQ(rows.m, 5);
    EXPECT_EQ(rows.nub, 5);

    // A powered motor adds its row: velocity target, bounds ±fmax, the motor's CFM.
    dJointSetHingeParam(j, dParamFMax, 10);
    dJointSetHingeParam(j, dParamVel, 1);
    dJointSetHingeParam(j, dParamCFM, REAL(0.01));
    rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    ASSERT_EQ(rows.m, 6);
    EXPECT_EQ(rows.nub, 5);
    EXPECT_EQ(rows.c[5], 1);
    EXPECT_EQ(rows.lo[5], -10);
    EXPECT_EQ(rows.hi[5], 10);
    EXPECT_EQ(rows.cfm[5], REAL(0.01));

    // Other groups do not reach the joint.
    dJointSetHingeParam(j, dParamLoStop2, -1);
    dJointSetHingeParam(j, dParamFMax3, 5);
    EXPECT_EQ(dJointGetHingeParam(j, dParamLoStop), -dInfinity);
    EXPECT_EQ(dJointGetHingeParam(j, dParamFMax), 10);
    EXPECT_EQ(dJointGetHingeParam(j, dParamLoStop2), 0);
}

// Stops: the stop state follows the angle and is cleared as soon as the test is skipped.
TEST_F(HingeJoint, StopTestAndItsSkipping)
{
    dBodyID A = body(BodySpec().at(0, 0, 1).rotated(1, 1, 0, REAL(0.3)));
    dxJointHinge *j = (dxJointHinge *)dJointCreateHinge(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetHingeAnchor(j, 0, 0, 1);
    dJointSetHingeAxis(j, 0, 0, 1);
    const dReal centre[3] = {0, 0, 1}, z[3] = {0, 0, 1};
    korvtest::RotateBodyAbout(A, centre, z, REAL(0.7));
    EXPECT_NEAR(dJointGetHingeAngle(j), 0.7, 1e-5);

    dJointSetHingeParam(j, dParamLoStop, REAL(-0.5));
    dJointSetHingeParam(j, dParamHiStop, REAL(0.5));
    JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    ASSERT_EQ(rows.m, 6);
    EXPECT_EQ(j->limot.limit, 2);
    EXPECT_NEAR(j->limot.limit_err, 0.2, 1e-5);
    EXPECT_EQ(rows.lo[5], -dInfinity);
    EXPECT_EQ(rows.hi[5], 0);

    struct Stops {
        dReal lo, hi;
        int m;
    };
    // Both beyond ±π: skipped; low stop 4 is not below −π, so tested (the angle is below it);
    // crossed: skipped.
    for (const Stops &s : {Stops{-4, 4, 5}, Stops{4, 5, 6}, Stops{1, -1, 5}, Stops{-dInfinity, dInfinity, 5}}) {
        dJointSetHingeParam(j, dParamLoStop, s.lo);
        dJointSetHingeParam(j, dParamHiStop, s.hi);
        rows = korvtest::CaptureRows(j, 100, REAL(0.2));
        EXPECT_EQ(rows.m, s.m) << s.lo << " " << s.hi;
        EXPECT_TRUE(rows.stayedInside);
        if (s.m == 5) {
            EXPECT_EQ(j->limot.limit, 0);
        }
    }
}

TEST_F(HingeJoint, AnchorsAndAxisInBothAttachmentOrders)
{
    dBodyID A = body(BodySpec().at(1, 0, 0).rotated(0, 0, 1, REAL(0.5)));
    dBodyID B = body(BodySpec().at(0, 2, 0).rotated(1, 0, 0, REAL(-1.2)));
    dJointID j = dJointCreateHinge(world, NULL);
    dVector3 a1, a2, axis;

    // Attaching a new joint puts its anchor at body 1's centre and its axis along body 1's x.
    dJointAttach(j, A, B);
    dJointGetHingeAnchor(j, a1);
    dJointGetHingeAnchor2(j, a2);
    const dReal centreA[3] = {1, 0, 0};
    EXPECT_VEC3_NEAR_TO(a1, centreA, 1e-5);
    EXPECT_VEC3_NEAR_TO(a2, centreA, 1e-5);
    dJointGetHingeAxis(j, axis);
    const dReal *R = dBodyGetRotation(A);
    const dReal xA[3] = {R[0], R[4], R[8]};
    EXPECT_VEC3_NEAR_TO(axis, xA, 1e-5);

    const dReal P[3] = {3, -1, 2};
    dJointSetHingeAnchor(j, P[0], P[1], P[2]);
    dJointSetHingeAxis(j, 0, 0, 5);
    dJointGetHingeAnchor(j, a1);
    dJointGetHingeAnchor2(j, a2);
    EXPECT_VEC3_NEAR_TO(a1, P, 1e-5);
    EXPECT_VEC3_NEAR_TO(a2, P, 1e-5);
    dJointGetHingeAxis(j, axis);
    const dReal z[3] = {0, 0, 1};
    EXPECT_VEC3_NEAR_TO(axis, z, 1e-5);

    // Tied as (null, B): the host's first anchor is the fixed world point, the second is on B.
    dJointAttach(j, NULL, B);
    dJointSetHingeAnchor(j, 5, 6, 7);
    dBodySetPosition(B, 0, 2, 1);
    dJointGetHingeAnchor(j, a1);
    dJointGetHingeAnchor2(j, a2);
    const dReal fixedPoint[3] = {5, 6, 7}, onB[3] = {5, 6, 8};
    EXPECT_VEC3_NEAR_TO(a1, fixedPoint, 1e-5);
    EXPECT_VEC3_NEAR_TO(a2, onB, 1e-5);

    // The delta form puts the world's anchor off body 1's by (dx, dy, dz).
    dJointAttach(j, A, NULL);
    dJointSetHingeAnchorDelta(j, 1, 1, 1, REAL(0.5), 0, -1);
    dJointGetHingeAnchor(j, a1);
    dJointGetHingeAnchor2(j, a2);
    const dReal one[3] = {1, 1, 1}, moved[3] = {REAL(1.5), 1, 0};
    EXPECT_VEC3_NEAR_TO(a1, one, 1e-5);
    EXPECT_VEC3_NEAR_TO(a2, moved, 1e-5);
    dJointAttach(j, A, B);
    dJointSetHingeAnchorDelta(j, 1, 1, 1, REAL(0.5), 0, -1);
    dJointGetHingeAnchor2(j, a2);
    EXPECT_VEC3_NEAR_TO(a2, one, 1e-5);

    // Unattached: the axis getter leaves the caller's values alone and the angle reads 0.
    dJointAttach(j, NULL, NULL);
    dVector3 untouched = {9, 9, 9, 9};
    dJointGetHingeAxis(j, untouched);
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(dJointGetHingeAngle(j), 0);
}

// The angle reads the turn of body 1 about the axis relative to body 2 (negated when reversed),
// whatever the bodies' poses; its rate is the derivative of the angle.
TEST_F(HingeJoint, AngleFollowsKnownTurnsAndRateIsItsDerivative)
{
    for (Attachment attachment : {Attachment::TwoBodies, Attachment::ToWorld, Attachment::Reversed}) {
        SCOPED_TRACE(korvtest::AttachmentName(attachment));
        dBodyID A = body(BodySpec().at(REAL(0.2), 1, -1).rotated(1, -2, 1, REAL(2.2)));
        dBodyID B = body(BodySpec().at(1, REAL(-0.5), 0).rotated(3, 1, 1, REAL(-0.9)));
        dJointID j = dJointCreateHinge(world, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        const dReal anchor[3] = {REAL(0.5), REAL(0.5), 0};
        dReal axis[3] = {1, 2, 2};
        for (dReal &x : axis) x /= 3;
        dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
        const double sign = attachment == Attachment::Reversed ? -1 : 1;

        double total = 0;
        for (double turn : {0.4, 1.3, 1.0, -2.5}) {
            korvtest::RotateBodyAbout(A, anchor, axis, (dReal)turn);
            total += turn;
            double expected = fmod(total + kPi, 2 * kPi);
            expected = (expected < 0 ? expected + 2 * kPi : expected) - kPi;
            EXPECT_NEAR(dJointGetHingeAngle(j), sign * expected, 2e-5) << total;
        }
        // Turning body 2 with body 1 changes nothing.
        if (attachment == Attachment::TwoBodies) {
            const dReal other[3] = {0, 1, 0};
            const double before = dJointGetHingeAngle(j);
            korvtest::RotateBodyAbout(A, anchor, other, REAL(0.8));
            korvtest::RotateBodyAbout(B, anchor, other, REAL(0.8));
            EXPECT_NEAR(dJointGetHingeAngle(j), before, 2e-5);
            // ... turning it alone about the axis changes the angle the other way.
            korvtest::RotateBodyAbout(A, anchor, other, REAL(-0.8));
            korvtest::RotateBodyAbout(B, anchor, other, REAL(-0.8));
            korvtest::RotateBodyAbout(B, anchor, axis, REAL(0.3));
            EXPECT_NEAR(dJointGetHingeAngle(j), before - 0.3, 2e-5);
        }

        // Rate against central differences of the angle along the bodies' spins.
        dBodySetAngularVel(A, REAL(0.7), REAL(-1.1), REAL(1.9));
        dBodySetAngularVel(B, REAL(-0.4), REAL(0.6), REAL(0.2));
        const double h = 1e-3;
        auto angleAfter = [&](double t) {
            dQuaternion saved_a, saved_b;
            for (int i = 0; i < 4; i++) {
                saved_a[i] = dBodyGetQuaternion(A)[i];
                saved_b[i] = dBodyGetQuaternion(B)[i];
            }
            for (dBodyID b : {A, B}) {
                const dReal *w = dBodyGetAngularVel(b);
                const double n = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                const dReal u[3] = {(dReal)(w[0] / n), (dReal)(w[1] / n), (dReal)(w[2] / n)};
                korvtest::RotateBodyAbout(b, dBodyGetPosition(b), u, (dReal)(n * t));
            }
            const double angle = dJointGetHingeAngle(j);
            dBodySetQuaternion(A, saved_a);
            dBodySetQuaternion(B, saved_b);
            return angle;
        };
        const double numeric = (angleAfter(h) - angleAfter(-h)) / (2 * h);
        EXPECT_NEAR(dJointGetHingeAngleRate(j), numeric, 2e-2 * fabs(numeric) + 1e-3);
        EXPECT_GT(fabs(numeric), 0.1);

        dJointDestroy(j);
        dBodyDestroy(A);
        dBodyDestroy(B);
    }
}

// The offset setter makes the angle read the given value at once, whatever the pose, also on a
// reversed joint; from there the angle follows the turns as before.
TEST_F(HingeJoint, AxisOffsetMakesTheAngleReadTheOffset)
{
    for (Attachment attachment : {Attachment::TwoBodies, Attachment::ToWorld, Attachment::Reversed}) {
        SCOPED_TRACE(korvtest::AttachmentName(attachment));
        dBodyID A = body(BodySpec().at(1, 1, 0).rotated(1, 0, 2, REAL(1.7)));
        dBodyID B = body(BodySpec().at(0, 0, 1).rotated(0, 1, 1, REAL(-0.6)));
        dJointID j = dJointCreateHinge(world, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dJointSetHingeAnchor(j, 0, 1, 0);
        dJointSetHingeAxisOffset(j, 0, 0, 2, REAL(0.6));
        EXPECT_NEAR(dJointGetHingeAngle(j), 0.6, 1e-5);
        dVector3 axis;
        dJointGetHingeAxis(j, axis);
        EXPECT_NEAR(axis[2], 1, 1e-6);

        const dReal anchor[3] = {0, 1, 0}, z[3] = {0, 0, 1};
        korvtest::RotateBodyAbout(A, anchor, z, REAL(0.25));
        const double sign = attachment == Attachment::Reversed ? -1 : 1;
        EXPECT_NEAR(dJointGetHingeAngle(j), 0.6 + sign * 0.25, 1e-5);
        dJointDestroy(j);
    }
}

TEST_F(HingeJoint, TorqueActsAboutTheAxisOnBothBodies)
{
    dBodyID A = body(BodySpec().at(0, 0, 0).rotated(1, 1, 1, REAL(0.4)));
    dBodyID B = body(BodySpec().at(1, 0, 0));
    dJointID j = dJointCreateHinge(world, NULL);
    dJointAttach(j, A, B);
    dJointSetHingeAxis(j, 0, 1, 0);
    dJointAddHingeTorque(j, 3);
    EXPECT_NEAR(dBodyGetTorque(A)[1], 3, 1e-5);
    EXPECT_NEAR(dBodyGetTorque(B)[1], -3, 1e-5);
    EXPECT_NEAR(dBodyGetTorque(A)[0], 0, 1e-5);

    // Reversed: B is the host's second body and receives the second body's torque.
    dJointAttach(j, NULL, B);
    dJointSetHingeAxis(j, 0, 1, 0);
    dJointAddHingeTorque(j, 2);
    EXPECT_NEAR(dBodyGetTorque(B)[1], -5, 1e-5);
    EXPECT_NEAR(dBodyGetTorque(A)[1], 3, 1e-5);
}

TEST(HingeJointDeathTest, ChecksComeInTheirOrder)
{
    EXPECT_KORV_DEBUG(dJointSetHingeAnchor(NULL, 0, 0, 0), 2, "bad joint argument in dJointSetHingeAnchor()");
    EXPECT_KORV_DEBUG(dJointGetHingeAngle(NULL), 2, "Bad argument(s) in dJointGetHingeAngle()");
    EXPECT_KORV_DEBUG(dJointAddHingeTorque(NULL, 1), 2, "Bad argument(s) in dJointAddHingeTorque()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointGetHingeAnchor2(dJointCreateBall(w, NULL), NULL);
        },
        2, "bad result argument in dJointGetHingeAnchor2()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointSetHingeParam(dJointCreateBall(w, NULL), dParamVel, 0);
        },
        2, "joint type is not Hinge in dJointSetHingeParam()");
}

// ---- Physics with both steppers ----

class HingePhysics : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

// A sphere of radius 0.1 on a hinge 1 below a fixed pivot swings in the plane across the axis with
// the period 2π·√((I + m·L²)/(m·g·L)), stretched by 1 + θ₀²/16 for the amplitude θ₀; the hinge
// angle is the swing measured about the axis.
TEST_P(HingePhysics, PendulumSwingsWithThePeriodOfAPhysicalPendulum)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    const dReal pivot[3] = {REAL(0.5), REAL(-0.25), 2};
    const double theta0 = 0.2, L = 1, r = 0.1, g = 9.81;
    dBodyID bob = body(BodySpec()
                           .at(pivot[0] + (dReal)(L * sin(theta0)), pivot[1], pivot[2] - (dReal)(L * cos(theta0)))
                           .weighing(1, (dReal)r));
    dJointID j = dJointCreateHinge(world, NULL);
    dJointAttach(j, bob, NULL);
    dJointSetHingeAnchor(j, pivot[0], pivot[1], pivot[2]);
    dJointSetHingeAxis(j, 0, 1, 0);

    const double h = 0.001;
    double crossings[2];
    int found = 0;
    double previous_x = dBodyGetPosition(bob)[0] - pivot[0];
    double worst_angle = 0, worst_off_plane = 0;
    for (int i = 1; i <= 2500 && found < 2; i++) {
        ASSERT_EQ(GetParam()(world, (dReal)h), 1);
        const dReal *pos = dBodyGetPosition(bob);
        const double x = pos[0] - pivot[0];
        // Turning about +y carries the bob towards −x: the angle is the swing back from θ₀.
        const double swing = atan2(x, pivot[2] - pos[2]);
        worst_angle = fmax(worst_angle, fabs(dJointGetHingeAngle(j) + (swing - theta0)));
        worst_off_plane = fmax(worst_off_plane, fabs(pos[1] - pivot[1]));
        if ((previous_x > 0) != (x > 0)) {
            crossings[found++] = h * (i - 1 + previous_x / (previous_x - x));
        }
        previous_x = x;
    }
    ASSERT_EQ(found, 2);
    const double I = 0.4 * r * r;
    const double expected = 2 * kPi * sqrt((I + L * L) / (g * L)) * (1 + theta0 * theta0 / 16);
    EXPECT_NEAR(2 * (crossings[1] - crossings[0]), expected, 0.003 * expected);
    EXPECT_LT(worst_angle, 2e-3);
    EXPECT_LT(worst_off_plane, 1e-4);
}

// An arm held out level by gravity rests on a stop at the angle it was set to hold.
TEST_P(HingePhysics, StopHoldsAnArmAgainstGravity)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID arm = body(BodySpec().at(1, 0, 1));
    dJointID j = dJointCreateHinge(world, NULL);
    dJointAttach(j, arm, NULL);
    dJointSetHingeAnchor(j, 0, 0, 1);
    dJointSetHingeAxis(j, 0, 1, 0);
    // Gravity turns the arm about +y (towards −z at +x): the angle grows. A high stop at 0.3.
    dJointSetHingeParam(j, dParamHiStop, REAL(0.3));
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
    }
    EXPECT_NEAR(dJointGetHingeAngle(j), 0.3, 0.01);
    EXPECT_NEAR(dJointGetHingeAngleRate(j), 0, 0.01);
    const dReal *pos = dBodyGetPosition(arm);
    EXPECT_NEAR(pos[0], cos(0.3), 0.01);
    EXPECT_NEAR(pos[2], 1 - sin(0.3), 0.01);
}

// A free wheel spinning into a stop comes back with the set fraction of its speed; without bounce
// it stays at the stop. A reversed joint's stop acts on the angle before its negation.
TEST_P(HingePhysics, StopBouncesAsSet)
{
    struct Case {
        Attachment attachment;
        dReal bounce;
    };
    for (const Case &k : {Case{Attachment::ToWorld, REAL(0.5)}, Case{Attachment::ToWorld, 0},
                          Case{Attachment::Reversed, REAL(0.5)}}) {
        SCOPED_TRACE(testing::Message() << korvtest::AttachmentName(k.attachment) << " bounce " << k.bounce);
        dBodyID wheel = body(BodySpec().at(0, 0, 0).spinning(0, 0, 2));
        dJointID j = dJointCreateHinge(world, NULL);
        korvtest::AttachAs(j, wheel, NULL, k.attachment);
        dJointSetHingeAxis(j, 0, 0, 1);
        const double sign = k.attachment == Attachment::Reversed ? -1 : 1;
        // The angle the stop sees grows at 2 rad/s.
        dJointSetHingeParam(j, dParamHiStop, REAL(0.3));
        dJointSetHingeParam(j, dParamBounce, k.bounce);
        dJointSetHingeParam(j, dParamStopERP, 0);
        double turned_back_at = -1;
        for (int i = 0; i < 40; i++) {
            ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
            if (turned_back_at < 0 && dBodyGetAngularVel(wheel)[2] < 1) {
                turned_back_at = sign * dJointGetHingeAngle(j);
            }
        }
        EXPECT_NEAR(turned_back_at, 0.3, 0.025);
        EXPECT_NEAR(dBodyGetAngularVel(wheel)[2], -2 * k.bounce, 0.01);
        EXPECT_NEAR(dJointGetHingeAngleRate(j), -sign * 2 * k.bounce, 0.01);
        dJointDestroy(j);
        dBodyDestroy(wheel);
    }
}

// A motor with the torque limit F accelerates a wheel of inertia I at F/I until it turns at the
// target velocity, then holds it. A reversed joint's motor drives the angle before negation.
TEST_P(HingePhysics, MotorReachesItsTargetUnderItsTorqueLimit)
{
    for (Attachment attachment : {Attachment::TwoBodies, Attachment::Reversed}) {
        SCOPED_TRACE(korvtest::AttachmentName(attachment));
        // A wheel of I = 0.4·m·r² = 0.1 about its centre against a heavy frame.
        dBodyID wheel = body(BodySpec().at(0, 0, 0).weighing(1, REAL(0.5)));
        dBodyID frame = body(BodySpec().at(0, 0, 1).weighing(1e6, REAL(0.5)));
        dJointID j = dJointCreateHinge(world, NULL);
        if (attachment == Attachment::TwoBodies) {
            dJointAttach(j, wheel, frame);
        } else {
            dJointAttach(j, NULL, wheel);
        }
        dJointSetHingeAnchor(j, 0, 0, 0);
        dJointSetHingeAxis(j, 1, 0, 0);
        dJointSetHingeParam(j, dParamFMax, REAL(0.5));
        dJointSetHingeParam(j, dParamVel, 2);
        const double sign = attachment == Attachment::Reversed ? -1 : 1;
        const double h = 0.01;
        for (int i = 1; i <= 100; i++) {
            ASSERT_EQ(GetParam()(world, (dReal)h), 1);
            if (i == 20) {
                // Still accelerating at 0.5 / 0.1 = 5 rad/s²: 1 rad/s after 0.2 s.
                EXPECT_NEAR(dJointGetHingeAngleRate(j), sign * 1.0, 0.02);
                EXPECT_NEAR(dBodyGetAngularVel(wheel)[0], 1.0, 0.02);
            }
        }
        EXPECT_NEAR(dBodyGetAngularVel(wheel)[0], 2, 0.01);
        EXPECT_NEAR(dJointGetHingeAngleRate(j), sign * 2, 0.01);
        dJointDestroy(j);
        dBodyDestroy(wheel);
        dBodyDestroy(frame);
    }
}

// A powered motor resting on a stop becomes a torque pushed straight onto the bodies while the row
// holds the stop: pushing into the stop it moves nothing; pushing away it starts the wheel at the
// fudge factor's share of its torque, and once off the stop at its full torque.
TEST_P(HingePhysics, MotorOnAStopPushesTheBodiesDirectly)
{
    for (dReal vel : {REAL(1.0), REAL(-1.0)}) {
        SCOPED_TRACE(testing::Message() << "vel " << vel);
        // I = 0.4·m·r² = 0.1.
        dBodyID wheel = body(BodySpec().at(0, 0, 0).weighing(1, REAL(0.5)));
        dJointID j = dJointCreateHinge(world, NULL);
        dJointAttach(j, wheel, NULL);
        dJointSetHingeAxis(j, 0, 0, 1);
        dJointSetHingeParam(j, dParamHiStop, 0);
        dJointSetHingeParam(j, dParamFMax, REAL(0.5));
        dJointSetHingeParam(j, dParamFudgeFactor, REAL(0.5));
        dJointSetHingeParam(j, dParamVel, vel);
        const double h = 0.01;
        ASSERT_EQ(GetParam()(world, (dReal)h), 1);
        if (vel > 0) {
            EXPECT_NEAR(dJointGetHingeAngleRate(j), 0, 1e-4);
            ASSERT_EQ(GetParam()(world, (dReal)h), 1);
            EXPECT_NEAR(dJointGetHingeAngleRate(j), 0, 1e-4);
        } else {
            // ½·0.5 / 0.1 = 2.5 rad/s² for the first step, then 5 rad/s².
            EXPECT_NEAR(dJointGetHingeAngleRate(j), -2.5 * h, 1e-4);
            ASSERT_EQ(GetParam()(world, (dReal)h), 1);
            EXPECT_NEAR(dJointGetHingeAngleRate(j), -7.5 * h, 1e-4);
        }
        dJointDestroy(j);
        dBodyDestroy(wheel);
    }
}

INSTANTIATE_TEST_SUITE_P(Steppers, HingePhysics, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
