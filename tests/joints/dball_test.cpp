// Double ball and double hinge joints: their rows in the shared row table, anchors in every
// attachment order, the target distance, the fallback direction of coincident anchors, the double
// hinge's axis rows, their checks, a double-ball pendulum against its closed form and a double
// hinge keeping distance and axis under random forces.

#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_row_cases.h"
#include "support/reports.h"
#include "support/stepped_world.h"
#include "support/vector_checks.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::BodySpec;
using korvtest::JointRows;

// World positions of the two anchors, in double, from the joint's stored anchors.
void anchorPositions(dJointID j, double x1[3], double x2[3])
{
    dxJointDBall *joint = (dxJointDBall *)j;
    korvtest::BodyPoint(korvtest::JointBody1(j), joint->anchor1, x1);
    if (korvtest::JointBody2(j) != NULL) {
        korvtest::BodyPoint(korvtest::JointBody2(j), joint->anchor2, x2);
    } else {
        for (int i = 0; i < 3; i++) {
            x2[i] = joint->anchor2[i];
        }
    }
}

double anchorDistance(dJointID j)
{
    double x1[3], x2[3];
    anchorPositions(j, x1, x2);
    return sqrt((x1[0] - x2[0]) * (x1[0] - x2[0]) + (x1[1] - x2[1]) * (x1[1] - x2[1]) + (x1[2] - x2[2]) * (x1[2] - x2[2]));
}

// Anchors near each body; the distance between them becomes the target.
void setRandomAnchors(dJointID j, dBodyID A, dBodyID B, korvtest::CaseRandom &random)
{
    dReal p1[3], p2[3];
    random.pointNear(dBodyGetPosition(A), 0.5, p1);
    random.pointNear(dBodyGetPosition(B), 0.5, p2);
    dJointSetDBallAnchor1(j, p1[0], p1[1], p1[2]);
    dJointSetDBallAnchor2(j, p2[0], p2[1], p2[2]);
}

korvtest::RowError distanceError(dJointID j)
{
    return {anchorDistance(j) - dJointGetDBallDistance(j), dJointGetDBallParam(j, dParamERP)};
}

const int dball_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "DBall";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, korvtest::Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreateDBall(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        setRandomAnchors(j, A, B, random);
        dJointSetDBallParam(j, dParamERP, REAL(0.35));
        return j;
    };
    c.errors = [](dJointID j, dReal) { return std::vector<korvtest::RowError>{distanceError(j)}; };
    return c;
}());

// Rows 0 to 2 of the double hinge: the distance and the two rows that keep the axes parallel,
// whose errors are the parts of −(ga1 × ga2) along the basis the joint builds on ga1. Row 3 puts
// the force along the axis at the bodies' midpoint rather than at the anchor, so it is not the
// derivative of its error; it is tested on its own below.
const int dhinge_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "DHingeDistanceAndAxis";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, korvtest::Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreateDHinge(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        setRandomAnchors(j, A, B, random);
        // The basis of rows 1 and 2 switches branch where |axis z| = 1/√2: keep the axis clear of
        // that, so that the finite differences see one basis.
        dReal axis[3];
        do {
            random.direction(axis);
        } while (fabs(fabs(axis[2]) - 0.7071) < 0.05);
        dJointSetDHingeAxis(j, axis[0], axis[1], axis[2]);
        dJointSetDHingeParam(j, dParamERP, REAL(0.4));
        return j;
    };
    c.errors = [](dJointID j, dReal) {
        dxJointDHinge *joint = (dxJointDHinge *)j;
        double ga1[3], ga2[3];
        korvtest::BodyDirection(korvtest::JointBody1(j), joint->axis1, ga1);
        if (korvtest::JointBody2(j) != NULL) {
            korvtest::BodyDirection(korvtest::JointBody2(j), joint->axis2, ga2);
        } else {
            for (int i = 0; i < 3; i++) {
                ga2[i] = joint->axis2[i];
            }
        }
        dVector3 ga1f = {(dReal)ga1[0], (dReal)ga1[1], (dReal)ga1[2], 0}, p, q;
        dPlaneSpace(ga1f, p, q);
        const double u[3] = {ga1[1] * ga2[2] - ga1[2] * ga2[1], ga1[2] * ga2[0] - ga1[0] * ga2[2],
                             ga1[0] * ga2[1] - ga1[1] * ga2[0]};
        const double erp = dJointGetDHingeParam(j, dParamERP);
        return std::vector<korvtest::RowError>{distanceError(j),
                                               {-(u[0] * p[0] + u[1] * p[1] + u[2] * p[2]), erp},
                                               {-(u[0] * q[0] + u[1] * q[1] + u[2] * q[2]), erp}};
    };
    return c;
}());

class DBall : public korvtest::WorldFixture {};

TEST_F(DBall, AnchorsAndDistanceInEveryAttachment)
{
    dBodyID A = body(BodySpec().at(1, 0, 0).rotated(0, 0, 1, REAL(0.5)));
    dBodyID B = body(BodySpec().at(0, 2, 0).rotated(1, 0, 0, REAL(-1.2)));
    dJointID j = dJointCreateDBall(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeDBall);
    dVector3 a1, a2;

    // Anchors stored before attachment are taken as body-frame offsets once the bodies come.
    dJointSetDBallAnchor1(j, 0, 0, 1);
    dJointSetDBallAnchor2(j, 1, 0, 0);
    EXPECT_NEAR(dJointGetDBallDistance(j), sqrt(2.0), 1e-6);
    dJointAttach(j, A, B);
    dJointGetDBallAnchor1(j, a1);
    dJointGetDBallAnchor2(j, a2);
    const dReal *R2 = dBodyGetRotation(B);
    EXPECT_VEC3_NEAR(a1, 1, 0, 1, 1e-5);
    EXPECT_VEC3_NEAR(a2, R2[0], 2 + R2[4], R2[8], 1e-5);
    EXPECT_NEAR(dJointGetDBallDistance(j), anchorDistance(j), 1e-6);

    // Setting an anchor retakes the distance; setting the distance replaces it until then.
    dJointSetDBallAnchor1(j, 3, -1, 2);
    dJointSetDBallAnchor2(j, 3, -1, 5);
    dJointGetDBallAnchor1(j, a1);
    dJointGetDBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 3, -1, 2, 1e-5);
    EXPECT_VEC3_NEAR(a2, 3, -1, 5, 1e-5);
    EXPECT_NEAR(dJointGetDBallDistance(j), 3, 1e-5);
    dJointSetDBallDistance(j, 0);
    EXPECT_EQ(dJointGetDBallDistance(j), 0);
    dJointSetDBallAnchor2(j, 3, -1, 4);
    EXPECT_NEAR(dJointGetDBallDistance(j), 2, 1e-5);

    // Tied as (null, B): the host's first anchor is a fixed world point, its second is on B.
    dJointAttach(j, NULL, B);
    dJointSetDBallAnchor1(j, 5, 6, 7);
    dJointSetDBallAnchor2(j, 0, 2, 1);
    dJointGetDBallAnchor1(j, a1);
    dJointGetDBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 5, 6, 7, 0);
    EXPECT_VEC3_NEAR(a2, 0, 2, 1, 1e-5);
    EXPECT_EQ(((dxJointDBall *)j)->anchor2[0], 5);
    EXPECT_NEAR(dJointGetDBallDistance(j), sqrt(25.0 + 16 + 36), 1e-5);

    // Only the CFM and ERP of the first group exist.
    dJointSetDBallParam(j, dParamERP, REAL(0.6));
    dJointSetDBallParam(j, dParamCFM, REAL(0.01));
    dJointSetDBallParam(j, dParamStopERP, 5);
    EXPECT_EQ(dJointGetDBallParam(j, dParamERP), REAL(0.6));
    EXPECT_EQ(dJointGetDBallParam(j, dParamCFM), REAL(0.01));
    EXPECT_EQ(dJointGetDBallParam(j, dParamStopERP), 0);
}

// Anchors at one point: the row runs along the relative velocity of the anchor points, and along
// x when they move alike.
TEST_F(DBall, CoincidentAnchorsTakeTheirDirectionFromTheMotion)
{
    dBodyID A = body(BodySpec().at(0, 0, 0).moving(0, 1, 0));
    dBodyID B = body(BodySpec().at(2, 0, 0).moving(0, 1, 0));
    dJointID j = dJointCreateDBall(world, NULL);
    dJointAttach(j, A, B);
    dJointSetDBallAnchor1(j, 1, 0, 0);
    dJointSetDBallAnchor2(j, 1, 0, 0);
    EXPECT_EQ(dJointGetDBallDistance(j), 0);
    JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    ASSERT_EQ(rows.m, 1);
    EXPECT_NEAR(rows.J[0][0], 1, 1e-6);
    EXPECT_NEAR(rows.J[0][6], -1, 1e-6);

    dBodySetLinearVel(B, 0, 1, 3);
    rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_NEAR(rows.J[0][2], -1, 1e-6);
    EXPECT_NEAR(rows.J[0][8], 1, 1e-6);
    EXPECT_EQ(rows.c[0], 0);
}

class DHinge : public korvtest::WorldFixture {};

// Axes parallel and anchors 1 apart perpendicular to them: rows 1 to 3 ask for nothing. Row 3
// runs along the axis with the midpoint lever arm in both angular parts (none with one body), and
// its right-hand side removes the anchors' separation along the axis. The joint's ERP serves all
// four rows.
TEST_F(DHinge, AxisRows)
{
    dBodyID A = body(BodySpec().at(0, 0, 0).rotated(1, 2, 3, REAL(0.4)));
    dBodyID B = body(BodySpec().at(1, 2, 0).rotated(-1, 0, 2, REAL(1.3)));
    dJointID j = dJointCreateDHinge(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeDHinge);
    dJointAttach(j, A, B);
    dJointSetDHingeAnchor1(j, 0, 0, 0);
    dJointSetDHingeAnchor2(j, 1, 0, 0);
    dJointSetDHingeAxis(j, 0, 0, 2);
    dVector3 axis, a1, a2;
    dJointGetDHingeAxis(j, axis);
    EXPECT_VEC3_NEAR(axis, 0, 0, 1, 1e-6);
    dJointGetDHingeAnchor1(j, a1);
    dJointGetDHingeAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 0, 0, 0, 1e-5);
    EXPECT_VEC3_NEAR(a2, 1, 0, 0, 1e-5);
    EXPECT_NEAR(dJointGetDHingeDistance(j), 1, 1e-6);

    JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.max_m, 4);
    ASSERT_EQ(rows.m, 4);
    EXPECT_EQ(rows.nub, 4);
    for (int r = 1; r < 4; r++) {
        EXPECT_NEAR(rows.c[r], 0, 1e-5) << r;
    }
    // h × z with h = ½·(1, 2, 0): (1, −½, 0).
    EXPECT_NEAR(rows.J[3][2], 1, 1e-6);
    EXPECT_NEAR(rows.J[3][8], -1, 1e-6);
    EXPECT_NEAR(rows.J[3][3], 1, 1e-6);
    EXPECT_NEAR(rows.J[3][4], -0.5, 1e-6);
    EXPECT_NEAR(rows.J[3][9], 1, 1e-6);
    EXPECT_NEAR(rows.J[3][10], -0.5, 1e-6);

    // Lift body 2 by 0.1 along the axis: row 3 asks for the fraction erp of it back.
    dJointSetDHingeParam(j, dParamERP, REAL(0.5));
    EXPECT_EQ(dJointGetDHingeParam(j, dParamERP), REAL(0.5));
    dBodySetPosition(B, 1, 2, REAL(0.1));
    rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_NEAR(rows.c[3], 50 * 0.5 * 0.1, 1e-4);
    EXPECT_NEAR(rows.c[0], -50 * 0.5 * (sqrt(1.01) - 1), 1e-3);

    // One body: the same row against the fixed world anchor, without an angular part.
    dJointAttach(j, A, NULL);
    dJointSetDHingeAnchor2(j, 1, 0, REAL(0.1));
    dJointSetDHingeAxis(j, 0, 0, 1);
    rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_NEAR(rows.c[3], 50 * 0.5 * 0.1, 1e-4);
    for (int k = 3; k < 12; k++) {
        if (k != 2) {
            EXPECT_EQ(rows.J[3][k], 0) << k;
        }
    }
}

// Before its axis is set a double hinge has only its distance row.
TEST_F(DHinge, StepsBeforeItsAxisIsSetWithItsDistanceRowOnly)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(1, 0, 0));
    dJointID j = dJointCreateDHinge(world, NULL);
    dJointAttach(j, A, B);
    const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    ASSERT_EQ(rows.m, 1);
    EXPECT_EQ(rows.nub, 1);
    EXPECT_NEAR(rows.J[0][0], -1, 1e-6);
    for (const korvtest::Stepper &step : korvtest::kSteppers) {
        dBodySetLinearVel(B, 0, 1, 0);
        ASSERT_EQ(step(world, REAL(0.01)), 1);
        EXPECT_TRUE(korvtest::BodyStateIsFinite(A) && korvtest::BodyStateIsFinite(B));
    }
}

class DBallDeathTest : public korvtest::WorldFixture {};

TEST_F(DBallDeathTest, ChecksComeInTheirOrder)
{
    dJointID dball = dJointCreateDBall(world, NULL);
    dJointID dhinge = dJointCreateDHinge(world, NULL);
    dJointID hinge = dJointCreateHinge(world, NULL);
    dVector3 result;
    EXPECT_KORV_DEBUG(dJointGetDBallDistance(NULL), 2, "bad joint argument in dJointGetDBallDistance()");
    EXPECT_KORV_DEBUG(dJointGetDBallAnchor2(dball, NULL), 2, "bad result argument in dJointGetDBallAnchor2()");
    EXPECT_KORV_DEBUG(dJointSetDBallParam(hinge, dParamERP, 1), 2, "bad joint argument in dJointSetDBallParam()");
    EXPECT_KORV_DEBUG(dJointSetDBallDistance(dball, REAL(-0.1)), 2,
                      "target distance must be non-negative in dJointSetDBallDistance()");
    EXPECT_KORV_DEBUG(dJointSetDBallDistance(dhinge, (dReal)NAN), 2,
                      "target distance must be non-negative in dJointSetDBallDistance()");
    // The double hinge's forwarding functions report under the double ball's names.
    EXPECT_KORV_DEBUG(dJointSetDHingeAnchor1(hinge, 0, 0, 0), 2, "bad joint argument in dJointSetDBallAnchor1()");
    EXPECT_KORV_DEBUG(dJointGetDHingeAxis(dball, result), 2, "bad joint argument in dJointGetDHingeAxis()");
    EXPECT_KORV_DEBUG(dJointGetDHingeAxis(dhinge, NULL), 2, "bad result argument in dJointGetDHingeAxis()");
    // The axis needs body 1.
    EXPECT_KORV_DEBUG(dJointSetDHingeAxis(dhinge, 0, 0, 1), 2, "Bad argument(s) in dBodyVectorFromWorld()");
    EXPECT_KORV_DEBUG(dJointGetDHingeAxis(dhinge, result), 2, "Bad argument(s) in dBodyVectorToWorld()");
}

class DBallScene : public korvtest::SteppedWorld {};

// A sphere hung from a fixed point by a double ball joint at its centre keeps its distance and
// swings as a simple pendulum (its rotation is free): period 2π·√(L/g)·(1 + θ₀²/16).
TEST_P(DBallScene, PendulumKeepsItsDistanceAndPeriod)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    const double L = 1, theta0 = 0.1, g = 9.81, h = 0.001;
    const dReal pivot[3] = {REAL(0.5), REAL(-0.25), 2};
    dBodyID A = body(BodySpec().at(pivot[0] + (dReal)(L * sin(theta0)), pivot[1], pivot[2] - (dReal)(L * cos(theta0))));
    dJointID j = dJointCreateDBall(world, NULL);
    dJointAttach(j, A, NULL);
    const dReal *p = dBodyGetPosition(A);
    dJointSetDBallAnchor1(j, p[0], p[1], p[2]);
    dJointSetDBallAnchor2(j, pivot[0], pivot[1], pivot[2]);
    ASSERT_NEAR(dJointGetDBallDistance(j), L, 1e-5);

    double crossings[2];
    int found = 0;
    double previous_x = p[0] - pivot[0], worst_stretch = 0;
    for (int i = 1; i <= 2500 && found < 2; i++) {
        ASSERT_TRUE(step((dReal)h));
        const double x = dBodyGetPosition(A)[0] - pivot[0];
        worst_stretch = fmax(worst_stretch, fabs(anchorDistance(j) - L));
        if ((previous_x > 0) != (x > 0)) {
            crossings[found++] = h * (i - 1 + previous_x / (previous_x - x));
        }
        previous_x = x;
    }
    ASSERT_EQ(found, 2);
    const double expected = 2 * 3.141592653589793 * sqrt(L / g) * (1 + theta0 * theta0 / 16);
    EXPECT_NEAR(2 * (crossings[1] - crossings[0]), expected, 0.002 * expected);
    EXPECT_LT(worst_stretch, 1e-3);
}

// Two free bodies on a double hinge, pushed and twisted at random: the anchors keep their
// distance, the axes stay parallel and the anchors level along them.
TEST_P(DBallScene, DoubleHingeKeepsDistanceAndAxis)
{
    dBodyID A = body(BodySpec().at(0, 0, 1).rotated(1, 1, 0, REAL(0.3)));
    dBodyID B = body(BodySpec().at(REAL(1.5), 0, 1).rotated(0, 1, 1, REAL(-0.6)).spinning(0, 0, 2));
    dJointID j = dJointCreateDHinge(world, NULL);
    dJointAttach(j, A, B);
    dJointSetDHingeAnchor1(j, REAL(0.25), 0, 1);
    dJointSetDHingeAnchor2(j, REAL(1.25), 0, 1);
    dJointSetDHingeAxis(j, 0, 0, 1);
    korvtest::CaseRandom random(11);
    double worst_stretch = 0, worst_tilt = 0, worst_offset = 0;
    for (int i = 0; i < 500; i++) {
        for (dBodyID b : {A, B}) {
            dBodyAddForce(b, (dReal)random.uniform(-3, 3), (dReal)random.uniform(-3, 3), (dReal)random.uniform(-3, 3));
            dBodyAddTorque(b, (dReal)random.uniform(-0.3, 0.3), (dReal)random.uniform(-0.3, 0.3),
                           (dReal)random.uniform(-0.3, 0.3));
        }
        ASSERT_TRUE(step(REAL(0.01)));
        dxJointDHinge *joint = (dxJointDHinge *)j;
        double ga1[3], ga2[3], x1[3], x2[3];
        korvtest::BodyDirection(A, joint->axis1, ga1);
        korvtest::BodyDirection(B, joint->axis2, ga2);
        anchorPositions(j, x1, x2);
        worst_stretch = fmax(worst_stretch, fabs(anchorDistance(j) - 1));
        worst_tilt = fmax(worst_tilt, 1 - (ga1[0] * ga2[0] + ga1[1] * ga2[1] + ga1[2] * ga2[2]));
        worst_offset = fmax(worst_offset, fabs(ga1[0] * (x1[0] - x2[0]) + ga1[1] * (x1[1] - x2[1]) + ga1[2] * (x1[2] - x2[2])));
    }
    EXPECT_LT(worst_stretch, 2e-3);
    EXPECT_LT(worst_tilt, 1e-5);
    EXPECT_LT(worst_offset, 2e-3);
}

KORV_INSTANTIATE_FOR_BOTH_STEPPERS(DBallScene);

} // namespace
