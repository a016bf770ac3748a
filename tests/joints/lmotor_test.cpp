// Linear motor: its interface and checks, its motor rows, and bodies driven to their velocities
// under the force limit. Its rows are motor rows only (no position error), so it has no case in
// the shared row table.

#include <math.h>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/reports.h"
#include "support/stepped_world.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::BodySpec;
using korvtest::JointRows;

class LMotor : public korvtest::WorldFixture {};

TEST_F(LMotor, NewJointHasNoAxesAndNoRows)
{
    dJointID j = dJointCreateLMotor(world, NULL);
    dJointAttach(j, body(), NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeLMotor);
    EXPECT_EQ(dJointGetLMotorNumAxes(j), 0);
    const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.max_m, 0);
    EXPECT_EQ(rows.m, 0);
}

// With two axes and only axis 1 powered there is one row, along axis 1 as body 1 carries it: the
// motor row, with the lever-arm term of a linear row between two bodies in both angular parts.
// Stops are accepted and change nothing.
TEST_F(LMotor, OneRowPerPoweredAxis)
{
    dBodyID A = body(BodySpec().at(0, 0, 0).rotated(0, 0, 1, REAL(0.5)));
    dBodyID B = body(BodySpec().at(2, 0, 0));
    dJointID j = dJointCreateLMotor(world, NULL);
    dJointAttach(j, A, B);
    dJointSetLMotorNumAxes(j, 2);
    dJointSetLMotorAxis(j, 0, 0, 1, 0, 0);
    dJointSetLMotorAxis(j, 1, 1, 0, 0, 5);
    dJointSetLMotorParam(j, 0x105, 3); // dParamFMax2
    dJointSetLMotorParam(j, dParamVel2, REAL(-0.5));
    dJointSetLMotorParam(j, dParamLoStop, 1);
    dJointSetLMotorParam(j, dParamHiStop, 1);
    EXPECT_EQ(dJointGetLMotorParam(j, dParamFMax2), 3);
    EXPECT_EQ(dJointGetLMotorParam(j, dParamLoStop1), 1);

    const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.max_m, 2);
    ASSERT_EQ(rows.m, 1);
    EXPECT_EQ(rows.nub, 0);
    EXPECT_NEAR(rows.J[0][2], 1, 1e-6);
    EXPECT_NEAR(rows.J[0][8], -1, 1e-6);
    // ½·(p2 − p1) × z = (1, 0, 0) × (0, 0, 1) = (0, −1, 0), in both angular parts.
    EXPECT_NEAR(rows.J[0][4], -1, 1e-6);
    EXPECT_NEAR(rows.J[0][10], -1, 1e-6);
    EXPECT_EQ(rows.c[0], REAL(-0.5));
    EXPECT_EQ(rows.lo[0], -3);
    EXPECT_EQ(rows.hi[0], 3);
    EXPECT_EQ(((dxJointLMotor *)j)->limot[1].limit, 0);

    dJointSetLMotorParam(j, 0x305, 2); // beyond the last group: axis 2
    EXPECT_EQ(dJointGetLMotorParam(j, dParamFMax3), 2);
}

// The axis is stored in the frame it names and read back unchanged; without body 2, rel 2 names
// body 1.
TEST_F(LMotor, AxesStayInTheirFrames)
{
    dBodyID A = body(BodySpec().rotated(0, 0, 1, REAL(3.14159265) / 2));
    dJointID j = dJointCreateLMotor(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetLMotorNumAxes(j, 3);
    dJointSetLMotorAxis(j, 0, 2, 0, 2, 0);
    dJointSetLMotorAxis(j, 1, 0, 0, 2, 0);
    dVector3 a;
    dJointGetLMotorAxis(j, 0, a);
    EXPECT_EQ(((dxJointLMotor *)j)->rel[0], 1);
    EXPECT_NEAR(a[0], 1, 1e-6); // world y in the frame of a body turned a quarter about z
    EXPECT_NEAR(a[1], 0, 1e-6);
    dJointGetLMotorAxis(j, 1, a);
    EXPECT_NEAR(a[1], 1, 1e-6);
}

class LMotorDeathTest : public LMotor {};

TEST_F(LMotorDeathTest, ChecksComeInTheirOrder)
{
    dJointID j = dJointCreateLMotor(world, NULL);
    dJointID ball = dJointCreateBall(world, NULL);
    dVector3 a;
    EXPECT_KORV_DEBUG(dJointSetLMotorNumAxes(NULL, 1), 2, "Bad argument(s) in dJointSetLMotorNumAxes()");
    EXPECT_KORV_DEBUG(dJointSetLMotorNumAxes(j, -1), 2, "Bad argument(s) in dJointSetLMotorNumAxes()");
    EXPECT_KORV_DEBUG(dJointGetLMotorAxis(j, 3, a), 2, "Bad argument(s) in dJointGetLMotorAxis()");
    EXPECT_KORV_DEBUG(dJointGetLMotorAxis(j, 0, NULL), 2, "bad result argument in dJointGetLMotorAxis()");
    EXPECT_KORV_DEBUG(dJointSetLMotorAxis(ball, 0, 0, 1, 0, 0), 2, "joint type is not LMotor in dJointSetLMotorAxis()");
}

class LMotorScene : public korvtest::SteppedWorld {};

// A body of mass 2 driven to 3 m/s along x by a motor of at most 4 N: it accelerates at the limit,
// 2 m/s², then holds the target. Two bodies driven apart along body 1's axis reach the relative
// velocity, each taking half.
TEST_P(LMotorScene, DrivesToItsVelocityUnderItsForceLimit)
{
    dBodyID A = body(BodySpec().weighing(2, REAL(0.5)));
    dJointID j = dJointCreateLMotor(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetLMotorNumAxes(j, 1);
    dJointSetLMotorAxis(j, 0, 0, 1, 0, 0);
    dJointSetLMotorParam(j, dParamVel, 3);
    dJointSetLMotorParam(j, dParamFMax, 4);
    for (int i = 0; i < 50; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    EXPECT_NEAR(dBodyGetLinearVel(A)[0], 1, 1e-3);
    for (int i = 0; i < 150; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    EXPECT_NEAR(dBodyGetLinearVel(A)[0], 3, 1e-3);
    EXPECT_NEAR(dBodyGetLinearVel(A)[1], 0, 1e-6);

    dBodyID C = body(BodySpec().at(5, 0, 0).rotated(0, 0, 1, REAL(0.3)));
    dBodyID D = body(BodySpec().at(5, 1, 0).rotated(0, 0, 1, REAL(0.3)));
    dJointID k = dJointCreateLMotor(world, NULL);
    dJointAttach(k, C, D);
    dJointSetLMotorNumAxes(k, 1);
    dJointSetLMotorAxis(k, 0, 1, 0, 1, 0);
    dJointSetLMotorParam(k, dParamVel, -2);
    dJointSetLMotorParam(k, dParamFMax, 100);
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    const dReal *v1 = dBodyGetLinearVel(C);
    const dReal *v2 = dBodyGetLinearVel(D);
    EXPECT_NEAR(v1[1] - v2[1], -2, 2e-3);
    EXPECT_NEAR(v1[1], -1, 2e-3);
}

KORV_INSTANTIATE_FOR_BOTH_STEPPERS(LMotorScene);

} // namespace
