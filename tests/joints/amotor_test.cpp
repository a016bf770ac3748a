// Angular motor: its interface and checks, the Euler angles it measures against a known rotation,
// the Euler rows in the shared row table, motors reaching their velocities, stops holding, and a
// sweep through gimbal lock.

#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_row_cases.h"
#include "support/reports.h"
#include "support/stepped_world.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::BodySpec;
using korvtest::JointRows;

// ---- An independent measure of the Euler angles ----

typedef double Mat3[3][3];

void bodyRotation(dBodyID b, Mat3 R)
{
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            R[i][k] = b != NULL ? dBodyGetRotation(b)[4 * i + k] : (i == k ? 1.0 : 0.0);
        }
    }
}

// The Euler frame of a body: columns axis 0, axis 2 × axis 0, axis 2, for body-frame axes e0 and
// e2 that were perpendicular when they were set.
void eulerFrame(const Mat3 R, const double e0[3], const double e2[3], Mat3 F)
{
    double w0[3], w2[3];
    for (int i = 0; i < 3; i++) {
        w0[i] = R[i][0] * e0[0] + R[i][1] * e0[1] + R[i][2] * e0[2];
        w2[i] = R[i][0] * e2[0] + R[i][1] * e2[1] + R[i][2] * e2[2];
    }
    const double w1[3] = {w2[1] * w0[2] - w2[2] * w0[1], w2[2] * w0[0] - w2[0] * w0[2], w2[0] * w0[1] - w2[1] * w0[0]};
    for (int i = 0; i < 3; i++) {
        F[i][0] = w0[i];
        F[i][1] = w1[i];
        F[i][2] = w2[i];
    }
}

// The joint's angles are minus the x-y-z Euler angles of M = F1ᵀ·F2, the rotation from body 1's
// Euler frame to body 2's: M = Rx(α)·Ry(β)·Rz(γ) has M02 = sin β, M12 = −sin α·cos β,
// M22 = cos α·cos β, M01 = −cos β·sin γ and M00 = cos β·cos γ.
void eulerAnglesOf(const Mat3 F1, const Mat3 F2, double angles[3])
{
    Mat3 M;
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            M[i][k] = F1[0][i] * F2[0][k] + F1[1][i] * F2[1][k] + F1[2][i] * F2[2][k];
        }
    }
    angles[0] = -atan2(-M[1][2], M[2][2]);
    angles[1] = -asin(fmax(-1.0, fmin(1.0, M[0][2])));
    angles[2] = -atan2(-M[0][1], M[0][0]);
}

// Body 1's Euler frame is made of axis 0 and axis 2 as body 1 carries it (reference1), body 2's of
// axis 0 as body 2 carries it (reference2) and axis 2; both frames coincide where the axes were set.
void measuredAngles(dJointID j, double angles[3])
{
    dxJointAMotor *joint = (dxJointAMotor *)j;
    double e0[3], e2[3], r1[3], r2[3];
    for (int i = 0; i < 3; i++) {
        e0[i] = joint->axis[0][i];
        e2[i] = joint->axis[2][i];
        r1[i] = joint->reference1[i];
        r2[i] = joint->reference2[i];
    }
    Mat3 R1, R2, F1, F2;
    bodyRotation(korvtest::JointBody1(j), R1);
    bodyRotation(korvtest::JointBody2(j), R2);
    eulerFrame(R1, e0, r1, F1);
    eulerFrame(R2, r2, e2, F2);
    eulerAnglesOf(F1, F2, angles);
}

// Euler mode with all three angles held between equal stops at their current values: the rows
// are the derivatives of the angles (exactly so where the middle angle is 0), and they remove
// the fraction stop_erp of each angle's error.
const int amotor_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "AMotorEuler";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, korvtest::Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreateAMotor(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dJointSetAMotorMode(j, dAMotorEuler);
        dReal e0[3], e2[3];
        random.direction(e0);
        random.direction(e2);
        // Make axis 2 perpendicular to axis 0.
        const dReal d = e0[0] * e2[0] + e0[1] * e2[1] + e0[2] * e2[2];
        for (int i = 0; i < 3; i++) {
            e2[i] -= d * e0[i];
        }
        // The host names frames in its own attachment order: reversed, its body is its body 2.
        const bool reversed = attachment == korvtest::Attachment::Reversed;
        dJointSetAMotorAxis(j, 0, reversed ? 2 : 1, e0[0], e0[1], e0[2]);
        dJointSetAMotorAxis(j, 2, reversed ? 1 : 2, e2[0], e2[1], e2[2]);
        for (int group = 0; group < 3; group++) {
            dJointSetAMotorParam(j, dParamLoStop + group * dParamGroup, 0);
            dJointSetAMotorParam(j, dParamHiStop + group * dParamGroup, 0);
            dJointSetAMotorParam(j, dParamStopERP + group * dParamGroup, REAL(0.2) + REAL(0.1) * group);
        }
        return j;
    };
    c.errors = [](dJointID j, dReal) {
        double angles[3];
        measuredAngles(j, angles);
        std::vector<korvtest::RowError> errors;
        for (int i = 0; i < 3; i++) {
            errors.push_back({angles[i], dJointGetAMotorParam(j, dParamStopERP + i * dParamGroup)});
        }
        return errors;
    };
    return c;
}());

// ---- Interface ----

class AMotor : public korvtest::WorldFixture {
protected:
    dJointID motor(dBodyID b1, dBodyID b2)
    {
        dJointID j = dJointCreateAMotor(world, NULL);
        dJointAttach(j, b1, b2);
        return j;
    }
};

TEST_F(AMotor, NewJointHasNoAxesAndNoRows)
{
    dBodyID A = body(BodySpec().spinning(1, 2, 3));
    dJointID j = motor(A, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeAMotor);
    EXPECT_EQ(dJointGetAMotorNumAxes(j), 0);
    EXPECT_EQ(dJointGetAMotorMode(j), dAMotorUser);
    const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.max_m, 0);
    EXPECT_EQ(rows.m, 0);
    dJointAddAMotorTorques(j, 1, 2, 3);
    EXPECT_EQ(dBodyGetTorque(A)[0], 0);
    EXPECT_EQ(dBodyGetTorque(A)[2], 0);
}

TEST_F(AMotor, ParametersReachTheAxisOfTheirGroup)
{
    dJointID j = motor(body(), NULL);
    dJointSetAMotorParam(j, dParamFMax3, 7);
    EXPECT_EQ(((dxJointAMotor *)j)->limot[2].fmax, 7);
    dJointSetAMotorParam(j, 0x305, 9); // beyond the last group: still axis 2
    EXPECT_EQ(dJointGetAMotorParam(j, dParamFMax3), 9);
    dJointSetAMotorParam(j, dParamVel2, REAL(1.5));
    EXPECT_EQ(((dxJointAMotor *)j)->limot[1].vel, REAL(1.5));
    dJointSetAMotorParam(j, -256 + dParamLoStop, REAL(-0.7)); // negative: axis 0
    EXPECT_EQ(dJointGetAMotorParam(j, dParamLoStop1), REAL(-0.7));
    dJointSetAMotorParam(j, dParamFMax, -1); // refused by the unit
    EXPECT_EQ(dJointGetAMotorParam(j, dParamFMax), 0);
    EXPECT_EQ(dJointGetAMotorParam(j, dParamSuspensionERP), 0);
}

TEST_F(AMotor, ModesAxesAndAngles)
{
    dBodyID A = body(BodySpec().rotated(0, 0, 1, REAL(0.5)));
    dBodyID B = body(BodySpec().rotated(1, 0, 0, REAL(-0.3)));
    dJointID j = motor(A, B);
    dVector3 a;

    // User mode: each axis in the frame it names, read back in the world.
    dJointSetAMotorNumAxes(j, 3);
    dJointSetAMotorAxis(j, 0, 0, 0, 0, 2);
    dJointSetAMotorAxis(j, 1, 1, 1, 0, 0);
    dJointSetAMotorAxis(j, 2, 2, 0, 3, 0);
    for (int anum = 0; anum < 3; anum++) {
        dJointGetAMotorAxis(j, anum, a);
        const double expected[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(a[i], expected[anum][i], 1e-6) << anum;
        }
        EXPECT_EQ(dJointGetAMotorAxisRel(j, anum), anum);
    }
    // Stored in the frame it names: turning body 1 turns axis 1 with it.
    dJointGetAMotorAxis(j, 1, a);
    EXPECT_NEAR(a[0], 1, 1e-6);
    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 0, 1, REAL(0.5) + REAL(3.14159265) / 2);
    dBodySetQuaternion(A, q);
    dJointGetAMotorAxis(j, 1, a);
    EXPECT_NEAR(a[1], 1, 1e-6);

    dJointSetAMotorAngle(j, 1, REAL(0.25));
    EXPECT_EQ(dJointGetAMotorAngle(j, 1), REAL(0.25));

    // Euler mode: always three axes, angles only measured.
    dJointSetAMotorMode(j, dAMotorEuler);
    EXPECT_EQ(dJointGetAMotorMode(j), dAMotorEuler);
    dJointSetAMotorNumAxes(j, 2);
    EXPECT_EQ(dJointGetAMotorNumAxes(j), 3);
    dJointSetAMotorAngle(j, 1, REAL(0.75));
    EXPECT_EQ(dJointGetAMotorAngle(j, 1), REAL(0.25));

    // Any mode value is stored and acts as user mode.
    dJointSetAMotorMode(j, 7);
    EXPECT_EQ(dJointGetAMotorMode(j), 7);
    dJointSetAMotorNumAxes(j, 1);
    EXPECT_EQ(dJointGetAMotorNumAxes(j), 1);
}

// Attached to a second body only, the host's body 2 is held as body 1: an axis named rel 2 is
// stored against body 1 and read back as rel 2.
TEST_F(AMotor, ReversedJointSwapsTheFramesItNames)
{
    dBodyID B = body(BodySpec().rotated(0, 1, 0, REAL(0.8)));
    dJointID j = motor(NULL, B);
    dJointSetAMotorNumAxes(j, 2);
    dJointSetAMotorAxis(j, 0, 2, 1, 0, 0);
    dJointSetAMotorAxis(j, 1, 0, 0, 1, 0);
    EXPECT_EQ(((dxJointAMotor *)j)->rel[0], 1);
    EXPECT_EQ(dJointGetAMotorAxisRel(j, 0), 2);
    EXPECT_EQ(dJointGetAMotorAxisRel(j, 1), 0);
    dVector3 a;
    dJointGetAMotorAxis(j, 0, a);
    EXPECT_NEAR(a[0], 1, 1e-6);
    // The rate is not negated for a reversed joint.
    dBodySetAngularVel(B, 2, 0, 0);
    EXPECT_NEAR(dJointGetAMotorAngleRate(j, 0), 2, 1e-6);
}

TEST_F(AMotor, AngleRateAndTorquesActBetweenTheBodies)
{
    dBodyID A = body(BodySpec().spinning(1, 2, 3));
    dBodyID B = body(BodySpec().spinning(REAL(0.5), 0, -1));
    dJointID j = motor(A, B);
    dJointSetAMotorNumAxes(j, 2);
    dJointSetAMotorAxis(j, 0, 1, 1, 0, 0);
    dJointSetAMotorAxis(j, 1, 2, 0, 0, 1);
    EXPECT_NEAR(dJointGetAMotorAngleRate(j, 0), 0.5, 1e-6);
    EXPECT_NEAR(dJointGetAMotorAngleRate(j, 1), 4, 1e-6);
    EXPECT_EQ(dJointGetAMotorAngleRate(dJointCreateAMotor(world, NULL), 0), 0);

    // Two axes in use: the third torque is ignored.
    dJointAddAMotorTorques(j, 2, 3, 100);
    const dReal *t1 = dBodyGetTorque(A);
    const dReal *t2 = dBodyGetTorque(B);
    EXPECT_NEAR(t1[0], 2, 1e-6);
    EXPECT_NEAR(t1[1], 0, 1e-6);
    EXPECT_NEAR(t1[2], 3, 1e-6);
    EXPECT_NEAR(t2[0], -2, 1e-6);
    EXPECT_NEAR(t2[2], -3, 1e-6);
}

// Rows in user mode: nothing at the default stops without a motor; a motor row per powered axis;
// equal stops at the host's angle lock the axis with an unbounded row.
TEST_F(AMotor, UserModeRows)
{
    dBodyID A = body();
    dJointID j = motor(A, NULL);
    dJointSetAMotorNumAxes(j, 3);
    for (int anum = 0; anum < 3; anum++) {
        dJointSetAMotorAxis(j, anum, 0, anum == 0, anum == 1, anum == 2);
        dJointSetAMotorAngle(j, anum, REAL(1e6));
    }
    EXPECT_EQ(korvtest::CaptureRows(j, 100, REAL(0.2)).m, 0);

    dJointSetAMotorParam(j, dParamFMax2, 4);
    dJointSetAMotorParam(j, dParamVel2, REAL(-1.5));
    JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    ASSERT_EQ(rows.m, 1);
    EXPECT_EQ(rows.nub, 0);
    EXPECT_EQ(rows.J[0][4], 1);
    EXPECT_EQ(rows.c[0], REAL(-1.5));
    EXPECT_EQ(rows.lo[0], -4);
    EXPECT_EQ(rows.hi[0], 4);

    dJointSetAMotorAngle(j, 0, 0);
    dJointSetAMotorParam(j, dParamLoStop, 0);
    dJointSetAMotorParam(j, dParamHiStop, 0);
    rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    ASSERT_EQ(rows.m, 2);
    EXPECT_EQ(((dxJointAMotor *)j)->limot[0].limit, 1);
    EXPECT_EQ(rows.J[0][3], 1);
    EXPECT_EQ(rows.lo[0], -dInfinity);
    EXPECT_EQ(rows.hi[0], dInfinity);
    EXPECT_EQ(rows.J[1][4], 1);
}

// Euler mode with the end axes parallel (gimbal lock), and Euler mode selected before any axis
// is set: the middle axis falls back to a fixed direction, so rows, angles and axes stay finite,
// and steps of either stepper go on, also with the motors resting on stops.
TEST_F(AMotor, DegenerateEulerAxesStayFinite)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(0, 0, 1));
    for (int set_axes = 0; set_axes < 2; set_axes++) {
        dJointID j = motor(A, B);
        dJointSetAMotorMode(j, dAMotorEuler);
        if (set_axes) {
            dJointSetAMotorAxis(j, 0, 1, 0, 0, 1);
            dJointSetAMotorAxis(j, 2, 2, 0, 0, 1);
        }
        for (int group = 0; group < 3; group++) {
            dJointSetAMotorParam(j, dParamFMax + group * dParamGroup, 1);
            dJointSetAMotorParam(j, dParamLoStop + group * dParamGroup, -10);
            dJointSetAMotorParam(j, dParamHiStop + group * dParamGroup, 10);
        }
        const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
        EXPECT_EQ(rows.m, 3);
        for (int r = 0; r < rows.m; r++) {
            for (int k = 0; k < 12; k++) {
                EXPECT_TRUE(isfinite(rows.J[r][k])) << set_axes << " row " << r;
            }
            EXPECT_TRUE(isfinite(rows.c[r]));
        }
        dVector3 a;
        for (int anum = 0; anum < 3; anum++) {
            EXPECT_TRUE(isfinite(dJointGetAMotorAngle(j, anum)));
            dJointGetAMotorAxis(j, anum, a);
            EXPECT_TRUE(isfinite(a[0]) && isfinite(a[1]) && isfinite(a[2]));
        }
        // Stops the locked middle angle (−π/2) lies beyond.
        for (int group = 0; group < 3; group++) {
            dJointSetAMotorParam(j, dParamLoStop + group * dParamGroup, -1);
            dJointSetAMotorParam(j, dParamHiStop + group * dParamGroup, 1);
        }
        for (const korvtest::Stepper &step : korvtest::kSteppers) {
            ASSERT_EQ(step(world, REAL(0.01)), 1);
            EXPECT_TRUE(korvtest::BodyStateIsFinite(A) && korvtest::BodyStateIsFinite(B)) << step.name;
            // Back to the exact lock for the next stepper.
            dBodySetQuaternion(A, dBodyGetQuaternion(B));
            dBodySetAngularVel(A, 0, 0, 0);
            dBodySetAngularVel(B, 0, 0, 0);
        }
        dJointDestroy(j);
    }
}

class AMotorDeathTest : public AMotor {};

TEST_F(AMotorDeathTest, ChecksComeInTheirOrder)
{
    dJointID j = motor(body(), NULL);
    dJointID reversed = motor(NULL, body());
    dJointSetAMotorNumAxes(reversed, 1);
    dJointSetAMotorAxis(reversed, 0, 0, 1, 0, 0);
    dJointID ball = dJointCreateBall(world, NULL);
    dVector3 result;
    EXPECT_KORV_DEBUG(dJointSetAMotorNumAxes(NULL, 1), 2, "Bad argument(s) in dJointSetAMotorNumAxes()");
    EXPECT_KORV_DEBUG(dJointSetAMotorNumAxes(j, 4), 2, "Bad argument(s) in dJointSetAMotorNumAxes()");
    EXPECT_KORV_DEBUG(dJointSetAMotorAxis(j, 0, 3, 1, 0, 0), 2, "Bad argument(s) in dJointSetAMotorAxis()");
    EXPECT_KORV_DEBUG(dJointGetAMotorAngle(j, 3), 2, "Bad argument(s) in dJointGetAMotorAngle()");
    EXPECT_KORV_DEBUG(dJointGetAMotorAxis(j, 0, NULL), 2, "bad result argument in dJointGetAMotorAxis()");
    EXPECT_KORV_DEBUG(dJointGetAMotorAxis(ball, 0, result), 2, "joint type is not AMotor in dJointGetAMotorAxis()");
    EXPECT_KORV_DEBUG(dJointSetAMotorParam(ball, dParamVel, 1), 2, "joint type is not AMotor in dJointSetAMotorParam()");
    EXPECT_KORV_DEBUG(dJointAddAMotorTorques(reversed, 1, 0, 0), 2,
                      "dJointAddAMotorTorques not yet implemented for reverse AMotor joints in dJointAddAMotorTorques()");
}

// ---- Stepped scenes ----

class AMotorScene : public korvtest::SteppedWorld {};

// The Euler angles of a known relative rotation Rx(0.2)·Ry(0.3)·Rz(0.4) read back as
// (−0.2, −0.3, −0.4), between two bodies and for one body against the world.
TEST_P(AMotorScene, EulerAnglesOfAKnownRotation)
{
    dQuaternion base, qx, qy, qz, t, n;
    dQFromAxisAndAngle(base, 1, -2, REAL(0.5), REAL(1.1));
    dQFromAxisAndAngle(qx, 1, 0, 0, REAL(0.2));
    dQFromAxisAndAngle(qy, 0, 1, 0, REAL(0.3));
    dQFromAxisAndAngle(qz, 0, 0, 1, REAL(0.4));
    dQMultiply0(t, qx, qy);
    dQMultiply0(n, t, qz);
    dMatrix3 R;
    dRfromQ(R, base);
    const dReal x[3] = {R[0], R[4], R[8]}, z[3] = {R[2], R[6], R[10]};

    for (int two_bodies = 0; two_bodies < 2; two_bodies++) {
        dBodyID A = body(BodySpec().at(0, 0, 0));
        dBodySetQuaternion(A, base);
        dBodyID B = two_bodies ? body(BodySpec().at(1, 0, 0)) : NULL;
        if (B != NULL) {
            dBodySetQuaternion(B, base);
        }
        dJointID j = dJointCreateAMotor(world, NULL);
        dJointAttach(j, A, B);
        dJointSetAMotorMode(j, dAMotorEuler);
        dJointSetAMotorAxis(j, 0, 1, x[0], x[1], x[2]);
        dJointSetAMotorAxis(j, 2, 2, z[0], z[1], z[2]);
        dQuaternion q;
        if (B != NULL) {
            dQMultiply0(q, base, n); // body 2 turned by N against body 1
            dBodySetQuaternion(B, q);
        } else {
            dQMultiply2(q, base, n); // body 1 turned by Nᵀ against the world
            dBodySetQuaternion(A, q);
        }
        ASSERT_TRUE(step(REAL(0.01)));
        EXPECT_NEAR(dJointGetAMotorAngle(j, 0), -0.2, 2e-5) << two_bodies;
        EXPECT_NEAR(dJointGetAMotorAngle(j, 1), -0.3, 2e-5) << two_bodies;
        EXPECT_NEAR(dJointGetAMotorAngle(j, 2), -0.4, 2e-5) << two_bodies;
        dJointDestroy(j);
        dBodyDestroy(A);
        if (B != NULL) {
            dBodyDestroy(B);
        }
    }
}

// Motors bring the relative angular velocity to their targets: three world axes in user mode for
// a body against the world, and an Euler middle axis between two bodies (each spun by the other).
TEST_P(AMotorScene, MotorsReachTheirVelocities)
{
    dBodyID A = body(BodySpec().rotated(1, 1, 0, REAL(0.4)));
    dJointID j = dJointCreateAMotor(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetAMotorNumAxes(j, 3);
    const dReal vel[3] = {REAL(0.5), -1, 2};
    for (int anum = 0; anum < 3; anum++) {
        dJointSetAMotorAxis(j, anum, 0, anum == 0, anum == 1, anum == 2);
        dJointSetAMotorParam(j, dParamVel + anum * dParamGroup, vel[anum]);
        dJointSetAMotorParam(j, dParamFMax + anum * dParamGroup, 50);
    }
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(dBodyGetAngularVel(A)[k], vel[k], 2e-3) << k;
    }

    dBodyID C = body(BodySpec().at(3, 0, 0));
    dBodyID D = body(BodySpec().at(4, 0, 0));
    dJointID e = dJointCreateAMotor(world, NULL);
    dJointAttach(e, C, D);
    dJointSetAMotorMode(e, dAMotorEuler);
    dJointSetAMotorAxis(e, 0, 1, 1, 0, 0);
    dJointSetAMotorAxis(e, 2, 2, 0, 0, 1);
    dJointSetAMotorParam(e, dParamVel2, REAL(0.8));
    dJointSetAMotorParam(e, dParamFMax2, 50);
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    EXPECT_NEAR(dJointGetAMotorAngleRate(e, 1), 0.8, 2e-3);
    // Equal and opposite: the bodies share the relative rate.
    EXPECT_NEAR(dBodyGetAngularVel(C)[1], 0.4, 2e-3);
    EXPECT_NEAR(dBodyGetAngularVel(D)[1], -0.4, 2e-3);
}

// A torque about body 1's x axis turns it until Euler angle 0 reaches its high stop, where the
// stop holds it.
TEST_P(AMotorScene, StopsHoldAgainstATorque)
{
    dBodyID A = body();
    dJointID j = dJointCreateAMotor(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetAMotorMode(j, dAMotorEuler);
    dJointSetAMotorAxis(j, 0, 1, 1, 0, 0);
    dJointSetAMotorAxis(j, 2, 2, 0, 0, 1);
    dJointSetAMotorParam(j, dParamLoStop, REAL(-0.3));
    dJointSetAMotorParam(j, dParamHiStop, REAL(0.3));
    double highest = -1;
    for (int i = 0; i < 300; i++) {
        dBodyAddTorque(A, REAL(0.2), 0, 0);
        ASSERT_TRUE(step(REAL(0.01)));
        highest = fmax(highest, dJointGetAMotorAngle(j, 0));
    }
    EXPECT_NEAR(dJointGetAMotorAngle(j, 0), 0.3, 0.01);
    EXPECT_LT(highest, 0.32);
    EXPECT_NEAR(dBodyGetAngularVel(A)[0], 0, 0.01);
}

// A body spun about world y passes its x axis (Euler axis 0) through world z (axis 2): gimbal
// lock. The sweep runs without a failed check or a NaN, with all three motors powered.
TEST_P(AMotorScene, SweepThroughGimbalLock)
{
    dBodyID A = body(BodySpec().spinning(0, -2, 0));
    dJointID j = dJointCreateAMotor(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetAMotorMode(j, dAMotorEuler);
    dJointSetAMotorAxis(j, 0, 1, 1, 0, 0);
    dJointSetAMotorAxis(j, 2, 2, 0, 0, 1);
    for (int group = 0; group < 3; group++) {
        dJointSetAMotorParam(j, dParamFMax + group * dParamGroup, REAL(0.01));
    }
    double closest = 1;
    for (int i = 0; i < 160; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
        ASSERT_TRUE(korvtest::BodyStateIsFinite(A)) << "step " << i;
        for (int anum = 0; anum < 3; anum++) {
            ASSERT_TRUE(isfinite(dJointGetAMotorAngle(j, anum))) << "step " << i;
        }
        // How close body x came to world z.
        closest = fmin(closest, 1 - fabs(dBodyGetRotation(A)[8]));
    }
    EXPECT_LT(closest, 1e-3);
}

KORV_INSTANTIATE_FOR_BOTH_STEPPERS(AMotorScene);

} // namespace
