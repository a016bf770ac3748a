// Null joint: no rows, connectivity only. Its bodies count as connected and share an island (a
// moving body keeps the other awake), while their motion is bit for bit what it is without the
// joint, with both steppers.

#include <string.h>
#include <string>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::BodySpec;

class NullJoint : public korvtest::WorldFixture {};

TEST_F(NullJoint, HasNoRowsButConnects)
{
    dBodyID A = body(BodySpec().at(0, 0, 0));
    dBodyID B = body(BodySpec().at(1, 0, 0));
    EXPECT_EQ(dAreConnected(A, B), 0);
    dJointID j = dJointCreateNull(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeNull);
    dJointAttach(j, A, B);
    EXPECT_EQ(dAreConnected(A, B), 1);
    EXPECT_EQ(dAreConnected(B, A), 1);
    EXPECT_EQ(dConnectingJoint(A, B), j);
    EXPECT_EQ(dAreConnectedExcluding(A, B, dJointTypeNull), 0);
    const korvtest::JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.max_m, 0);
    EXPECT_EQ(rows.m, 0);
    EXPECT_EQ(rows.nub, 0);
}

// Rows asked of a null joint anyway: a broken stepper.
void askNullJointForRows()
{
    dWorldID w = dWorldCreate();
    dxJoint *j = dJointCreateNull(w, NULL);
    dReal buffer[64] = {};
    int findex[6];
    dxJoint::Info2Descr info;
    info.J1l = info.J1a = info.J2l = info.J2a = buffer;
    info.rowskip = 8;
    info.c = info.cfm = info.lo = info.hi = buffer;
    info.findex = findex;
    j->getInfo2(100, REAL(0.2), &info);
}

TEST(NullJointDeathTest, RowsAreNeverAskedFor)
{
    EXPECT_KORV_DEBUG(askNullJointForRows(), 0, "this should never get called");
}

class NullPhysics : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

struct BodyState {
    dReal pos[3], q[4], lvel[3], avel[3];
};

BodyState stateOf(dBodyID b)
{
    BodyState s;
    memcpy(s.pos, dBodyGetPosition(b), sizeof s.pos);
    memcpy(s.q, dBodyGetQuaternion(b), sizeof s.q);
    memcpy(s.lvel, dBodyGetLinearVel(b), sizeof s.lvel);
    memcpy(s.avel, dBodyGetAngularVel(b), sizeof s.avel);
    return s;
}

// Two tumbling bodies under gravity, one of them swinging on a ball joint, stepped with and
// without a null joint between them from the same random state: every pose and velocity is
// bit for bit the same.
TEST_P(NullPhysics, ChangesNothingButConnectivity)
{
    BodyState results[2][2];
    for (int with_null = 0; with_null < 2; with_null++) {
        dWorldID w = dWorldCreate();
        dWorldSetGravity(w, 0, 0, REAL(-9.81));
        dBodyID A = korvtest::CreateBody(w, BodySpec().at(1, 0, 0).spinning(1, 2, 3).moving(0, 1, 0));
        dBodyID B = korvtest::CreateBody(w, BodySpec().at(0, 1, 2).rotated(1, 0, 0, 1).spinning(-1, 0, 2));
        dJointID ball = dJointCreateBall(w, NULL);
        dJointAttach(ball, B, NULL);
        dJointSetBallAnchor(ball, 0, 1, 3);
        if (with_null) {
            dJointAttach(dJointCreateNull(w, NULL), A, B);
        }
        dRandSetSeed(1234);
        for (int i = 0; i < 50; i++) {
            ASSERT_EQ(GetParam()(w, REAL(0.01)), 1);
        }
        results[with_null][0] = stateOf(A);
        results[with_null][1] = stateOf(B);
        dWorldDestroy(w);
    }
    for (int b = 0; b < 2; b++) {
        EXPECT_EQ(memcmp(&results[0][b], &results[1][b], sizeof(BodyState)), 0) << "body " << b;
    }
}

// A body resting on a ball joint falls asleep on its own; tied by a null joint to a moving body
// it shares that body's island and is woken at every step.
TEST_P(NullPhysics, MovingBodyKeepsItsPartnerAwake)
{
    for (int with_null = 0; with_null < 2; with_null++) {
        dWorldID w = dWorldCreate();
        dWorldSetAutoDisableFlag(w, 1);
        dWorldSetAutoDisableSteps(w, 5);
        dWorldSetAutoDisableTime(w, 0);
        dBodyID A = korvtest::CreateBody(w, BodySpec().at(0, 0, 0));
        dBodyID B = korvtest::CreateBody(w, BodySpec().at(5, 0, 0).moving(1, 0, 0));
        dJointID ball = dJointCreateBall(w, NULL);
        dJointAttach(ball, A, NULL);
        if (with_null) {
            dJointAttach(dJointCreateNull(w, NULL), A, B);
        }
        for (int i = 0; i < 20; i++) {
            ASSERT_EQ(GetParam()(w, REAL(0.01)), 1);
        }
        EXPECT_EQ(dBodyIsEnabled(A), with_null) << "with null joint " << with_null;
        EXPECT_EQ(dBodyIsEnabled(B), 1);
        dWorldDestroy(w);
    }
}

INSTANTIATE_TEST_SUITE_P(Steppers, NullPhysics, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
