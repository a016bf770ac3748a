// Plane-2D joint: its rows, the plane row in the shared row table, its motors, a body drawn back
// to the plane, and a body kept in its plane and upright under random forces.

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

// Row 0 removes body 1's height above the plane z = 0 at the world's ERP.
const int plane2d_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Plane2D";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, korvtest::Attachment attachment, korvtest::CaseRandom &) {
        dJointID j = dJointCreatePlane2D(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        const dReal *p = dBodyGetPosition(A);
        dBodySetPosition(A, p[0], p[1], 0);
        return j;
    };
    c.errors = [](dJointID j, dReal worldERP) {
        return std::vector<korvtest::RowError>{{dBodyGetPosition(korvtest::JointBody1(j))[2], worldERP}};
    };
    return c;
}());

class Plane2D : public korvtest::WorldFixture {};

// Three rows on body 1 alone, even with a body 2; the motors follow from row 3 on in the order
// x, y, angle.
TEST_F(Plane2D, RowsAndMotorRows)
{
    dBodyID A = body(BodySpec().at(1, 2, REAL(0.5)));
    dBodyID B = body(BodySpec().at(0, 0, 3));
    dJointID j = dJointCreatePlane2D(world, NULL);
    dJointAttach(j, A, B);
    JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.max_m, 6);
    ASSERT_EQ(rows.m, 3);
    EXPECT_EQ(rows.nub, 3);
    const double expected[3][6] = {{0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}};
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 6; k++) {
            EXPECT_EQ(rows.J[r][k], expected[r][k]) << r << " " << k;
            EXPECT_EQ(rows.J[r][6 + k], 0) << r << " " << k;
        }
    }
    EXPECT_NEAR(rows.c[0], -0.5 * 50 * 0.2, 1e-5);
    EXPECT_EQ(rows.c[1], 0);
    EXPECT_EQ(rows.c[2], 0);

    dJointSetPlane2DYParam(j, dParamFMax, 2);
    dJointSetPlane2DYParam(j, dParamVel, REAL(0.5));
    dJointSetPlane2DAngleParam(j, dParamFMax, 3);
    dJointSetPlane2DAngleParam(j, dParamVel, -1);
    // A group-2 number is no parameter of one unit: nothing is stored.
    dJointSetPlane2DXParam(j, dParamFMax2, 9);
    dJointSetPlane2DXParam(j, dParamVel2, 9);
    rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    ASSERT_EQ(rows.m, 5);
    EXPECT_EQ(rows.nub, 3);
    dxJointPlane2D *p = (dxJointPlane2D *)j;
    EXPECT_EQ(p->row_motor_x, 0);
    EXPECT_EQ(p->row_motor_y, 3);
    EXPECT_EQ(p->row_motor_angle, 4);
    EXPECT_EQ(p->motor_x.fmax, 0);
    EXPECT_EQ(p->motor_x.vel, 0);
    EXPECT_EQ(rows.J[3][1], 1);
    EXPECT_EQ(rows.J[3][7], -1);
    EXPECT_EQ(rows.c[3], REAL(0.5));
    EXPECT_EQ(rows.hi[3], 2);
    EXPECT_EQ(rows.J[4][5], 1);
    EXPECT_EQ(rows.J[4][11], -1);
    EXPECT_EQ(rows.c[4], -1);
    EXPECT_EQ(rows.lo[4], -3);
}

class Plane2DDeathTest : public Plane2D {};

TEST_F(Plane2DDeathTest, Checks)
{
    dJointID ball = dJointCreateBall(world, NULL);
    EXPECT_KORV_DEBUG(dJointSetPlane2DXParam(NULL, dParamVel, 1), 2, "bad joint argument in dJointSetPlane2DXParam()");
    EXPECT_KORV_DEBUG(dJointSetPlane2DYParam(NULL, dParamVel, 1), 2, "bad joint argument in dJointSetPlane2DYParam()");
    EXPECT_KORV_DEBUG(dJointSetPlane2DAngleParam(ball, dParamVel, 1), 2,
                      "joint type is not Plane2D in dJointSetPlane2DAngleParam()");
}

class Plane2DScene : public korvtest::SteppedWorld {};

// Without motors a body above the plane is drawn back to it, losing the fraction ERP of its
// height per step.
TEST_P(Plane2DScene, DrawsABodyBackToThePlane)
{
    dBodyID A = body(BodySpec().at(0, 0, REAL(0.5)));
    dJointID j = dJointCreatePlane2D(world, NULL);
    dJointAttach(j, A, NULL);
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    EXPECT_NEAR(dBodyGetPosition(A)[2], 0.5 * pow(0.8, 10), 2e-3);
}

// Random forces and torques, also along z and about x and y, under gravity: the body stays in the
// plane and upright while it moves and turns in it.
TEST_P(Plane2DScene, KeepsABodyInItsPlaneAndUprightUnderRandomForces)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID A = body(BodySpec().rotated(0, 0, 1, REAL(0.3)));
    dJointID j = dJointCreatePlane2D(world, NULL);
    dJointAttach(j, A, NULL);
    korvtest::CaseRandom random(7);
    double worst_height = 0, worst_tilt = 0;
    for (int i = 0; i < 500; i++) {
        dBodyAddForce(A, (dReal)random.uniform(-5, 5), (dReal)random.uniform(-5, 5), (dReal)random.uniform(-5, 5));
        dBodyAddTorque(A, (dReal)random.uniform(-1, 1), (dReal)random.uniform(-1, 1), (dReal)random.uniform(-1, 1));
        ASSERT_TRUE(step(REAL(0.01)));
        worst_height = fmax(worst_height, fabs(dBodyGetPosition(A)[2]));
        worst_tilt = fmax(worst_tilt, 1 - dBodyGetRotation(A)[10]);
    }
    EXPECT_LT(worst_height, 2e-3);
    EXPECT_LT(worst_tilt, 1e-5);
    // It did move in the plane.
    const dReal *p = dBodyGetPosition(A);
    EXPECT_GT(fabs(p[0]) + fabs(p[1]), 0.1);
}

// The x and angle motors drive the body's velocity along x and its spin about z.
TEST_P(Plane2DScene, MotorsDriveTheBodyInThePlane)
{
    dBodyID A = body();
    dJointID j = dJointCreatePlane2D(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetPlane2DXParam(j, dParamVel, REAL(1.5));
    dJointSetPlane2DXParam(j, dParamFMax, 100);
    dJointSetPlane2DAngleParam(j, dParamVel, -2);
    dJointSetPlane2DAngleParam(j, dParamFMax, 100);
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(step(REAL(0.01)));
    }
    EXPECT_NEAR(dBodyGetLinearVel(A)[0], 1.5, 2e-3);
    EXPECT_NEAR(dBodyGetLinearVel(A)[1], 0, 1e-6);
    EXPECT_NEAR(dBodyGetAngularVel(A)[2], -2, 2e-3);
}

KORV_INSTANTIATE_FOR_BOTH_STEPPERS(Plane2DScene);

} // namespace
