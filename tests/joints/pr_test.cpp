// Prismatic-rotoide joint: its rows in the shared row table (both stops active, the reversed rows
// included), its position and angle against known poses, the position rate as the time derivative
// of the position, reversal, parameter groups, the reference rotation, a prismatic axis along the
// rotoide axis, and checks.

#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_frames.h"
#include "support/joint_row_cases.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::Attachment;
using korvtest::BodySpec;
using korvtest::RowError;

// World points of body 1's reference point and body 2's anchor (or the stored world point).
void prPoints(dxJointPR *j, double a1[3], double a2[3])
{
    korvtest::BodyPoint(j->node[0].body, j->offset, a1);
    korvtest::SecondBodyPoint(j->node[1].body, j->anchor2, a2);
}

void cross(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Rows 0 and 1: the rotoide axes apart, −(ax1 × ax2) along axP and q = ax1 × axP (its derivative
// at parallel axes is the relative rotation across ax1). Rows 2 and 3: a1 − a2 along ax1 and q,
// the two directions across axP. Row 4: the reported position at a high stop (its lever arms are
// split between the bodies, so only their common turning is compared). Row 5: the angle at a high
// stop. The bodies are turned and slid along the joint's free motions first.
const int pr_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "PrismaticRotoide";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreatePR(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dReal anchor[3], u[3], r[3], v[3];
        random.pointNear(dBodyGetPosition(A), 1, anchor);
        random.direction(u);
        random.direction(r);
        dCalcVectorCross3(v, u, r);
        dSafeNormalize3(v);
        dJointSetPRAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetPRAxis1(j, u[0], u[1], u[2]);
        dJointSetPRAxis2(j, v[0], v[1], v[2]);
        // Turned well away from the reference: the angle, a rotation's size with a sign, is not
        // smooth across directions off its axis near 0.
        dBodyID moving = attachment == Attachment::TwoBodies ? B : A;
        const double turn = random.uniform(0.4, 2);
        korvtest::RotateBodyAbout(moving, anchor, v, (dReal)(random.uniform(-1, 1) < 0 ? -turn : turn));
        dVector3 axp;
        dJointGetPRAxis1(j, axp);
        const dReal s = (dReal)random.uniform(-0.8, 0.8);
        const dReal d[3] = {s * axp[0], s * axp[1], s * axp[2]};
        korvtest::TranslateBody(moving, d);
        dxJointPR *pj = (dxJointPR *)j;
        dJointSetPRParam(j, dParamHiStop1, dJointGetPRPosition(j) - REAL(0.3));
        dJointSetPRParam(j, dParamStopERP1, REAL(0.55));
        dJointSetPRParam(j, dParamHiStop2, getHingeAngle(pj->node[0].body, pj->node[1].body, pj->axisR1, pj->qrel) - REAL(0.3));
        dJointSetPRParam(j, dParamStopERP2, REAL(0.4));
        return j;
    };
    c.errors = [](dJointID j, dReal worldERP) {
        dxJointPR *pj = (dxJointPR *)j;
        double a1[3], a2[3], d[3], ax1[3], ax2[3], axp[3], q[3], b[3];
        prPoints(pj, a1, a2);
        for (int i = 0; i < 3; i++) {
            d[i] = a1[i] - a2[i];
        }
        korvtest::BodyDirection(pj->node[0].body, pj->axisR1, ax1);
        korvtest::BodyDirection(pj->node[0].body, pj->axisP1, axp);
        korvtest::SecondBodyDirection(pj->node[1].body, pj->axisR2, ax2);
        cross(ax1, axp, q);
        cross(ax1, ax2, b);
        const double angle = getHingeAngle(pj->node[0].body, pj->node[1].body, pj->axisR1, pj->qrel);
        return std::vector<RowError>{{-dot(b, axp), worldERP},
                                     {-dot(b, q), worldERP},
                                     {dot(ax1, d), worldERP},
                                     {dot(q, d), worldERP},
                                     {dJointGetPRPosition(j) - pj->limotP.histop, pj->limotP.stop_erp, true},
                                     {angle - pj->limotR.histop, pj->limotR.stop_erp}};
    };
    return c;
}());

class PRJoint : public korvtest::WorldFixture {
protected:
    dBodyID bodyA() { return body(BodySpec().at(REAL(0.2), REAL(-0.4), REAL(1.0)).rotated(1, 2, 3, REAL(0.7))); }
    dBodyID bodyB() { return body(BodySpec().at(REAL(1.1), REAL(0.3), REAL(0.5)).rotated(-2, 1, 1, REAL(1.3))); }
    // Prismatic axis along world y, rotoide axis along x, anchor at `anchor`.
    dJointID make(dBodyID b1, dBodyID b2, bool reversed = false)
    {
        dJointID j = dJointCreatePR(world, NULL);
        if (reversed) {
            dJointAttach(j, NULL, b1);
        } else {
            dJointAttach(j, b1, b2);
        }
        dJointSetPRAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetPRAxis1(j, 0, 1, 0);
        dJointSetPRAxis2(j, 1, 0, 0);
        return j;
    }
    const dReal anchor[3] = {REAL(0.5), 0, REAL(0.8)};
};

TEST_F(PRJoint, FreshJointSitsAtBodyTwoWithBodyOnesAxes)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = dJointCreatePR(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypePR);
    EXPECT_EQ(dJointGetPRPosition(j), 0);
    EXPECT_EQ(dJointGetPRPositionRate(j), 0);
    EXPECT_EQ(dJointGetPRAngle(j), 0);
    EXPECT_EQ(dJointGetPRAngleRate(j), 0);
    dJointAttach(j, A, B);
    dVector3 a, axp, axr;
    dJointGetPRAnchor(j, a);
    dJointGetPRAxis1(j, axp);
    dJointGetPRAxis2(j, axr);
    const dReal *RA = dBodyGetRotation(A);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(a[i], dBodyGetPosition(B)[i], 1e-6);
        EXPECT_NEAR(axp[i], RA[4 * i + 1], 1e-6);
        EXPECT_NEAR(axr[i], RA[4 * i + 0], 1e-6);
    }
    EXPECT_NEAR(dJointGetPRPosition(j), 0, 1e-6);
    EXPECT_NEAR(dJointGetPRAngle(j), 0, 1e-6);
}

// The position is body 1's reference point minus body 2's anchor along the axis: body 2 moved by
// +0.3 along it reads −0.3. Body 2 turned about the rotoide axis through the anchor reads the
// negated angle (the angle grows when body 1 turns positively against body 2).
TEST_F(PRJoint, PositionAndAngleOfKnownPoses)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    const dReal up[3] = {0, REAL(0.3), 0}, x[3] = {1, 0, 0};
    korvtest::TranslateBody(B, up);
    EXPECT_NEAR(dJointGetPRPosition(j), -0.3, 1e-6);
    dVector3 a;
    dJointGetPRAnchor(j, a);
    korvtest::RotateBodyAbout(B, a, x, REAL(0.6));
    EXPECT_NEAR(dJointGetPRAngle(j), -0.6, 1e-5);
    EXPECT_NEAR(dJointGetPRPosition(j), -0.3, 1e-6);
    // Setting the anchor again keeps the reference rotation.
    const dxJointPR saved = *(dxJointPR *)j;
    dJointSetPRAnchor(j, 0, 0, 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(((dxJointPR *)j)->qrel[i], saved.qrel[i]);
    }
    EXPECT_NEAR(dJointGetPRAngle(j), -0.6, 1e-5);
    EXPECT_NEAR(dJointGetPRPosition(j), 0, 1e-6);
}

// The position rate is the time derivative of the position. Body 1 turning about its centre moves
// its reference point along the axis at 1 m/s while its centre stands still: the rate reads 1.
// Then at general velocities the rates match finite differences.
TEST_F(PRJoint, PositionRateIsTheTimeDerivativeOfThePosition)
{
    dBodyID A = body(BodySpec().at(0, 0, 0)), B = bodyB();
    dJointID j = dJointCreatePR(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetPRAnchor(j, 1, 0, 0); // the reference point 1 m from body 1's centre along x
    dJointSetPRAxis1(j, 0, 1, 0);
    dJointSetPRAxis2(j, 1, 0, 0);
    dBodySetAngularVel(A, 0, 0, 1); // the point moves along +y at 1 m/s
    EXPECT_NEAR(dJointGetPRPositionRate(j), 1, 1e-6);
    EXPECT_NEAR(korvtest::FiniteDifferenceRate(A, NULL, [&]() { return (double)dJointGetPRPosition(j); }), 1, 1e-3);
    dJointDestroy(j);

    for (bool to_world : {false, true}) {
        dBodyID C = bodyA();
        j = make(C, to_world ? NULL : B);
        const dReal slide[3] = {0, REAL(0.4), 0};
        korvtest::TranslateBody(C, slide);
        dBodySetLinearVel(C, REAL(0.3), REAL(-0.5), REAL(0.2));
        dBodySetAngularVel(C, REAL(0.7), REAL(0.4), REAL(-1.1));
        dBodySetLinearVel(B, REAL(-0.2), REAL(0.6), REAL(0.1));
        dBodySetAngularVel(B, REAL(0.9), REAL(-0.3), REAL(0.5));
        dBodyID b2 = to_world ? NULL : B;
        SCOPED_TRACE(to_world ? "to the world" : "two bodies");
        EXPECT_NEAR(dJointGetPRPositionRate(j),
                    korvtest::FiniteDifferenceRate(C, b2, [&]() { return (double)dJointGetPRPosition(j); }), 2e-3);
        // The angle rate is the relative turning about the rotoide axis; it is the angle's
        // derivative while the joint's angular rows hold, so here only the rotoide turning is set.
        dVector3 axr;
        dJointGetPRAxis2(j, axr);
        dBodySetAngularVel(C, REAL(0.8) * axr[0], REAL(0.8) * axr[1], REAL(0.8) * axr[2]);
        dBodySetAngularVel(B, REAL(-0.3) * axr[0], REAL(-0.3) * axr[1], REAL(-0.3) * axr[2]);
        const double fd = korvtest::FiniteDifferenceRate(C, b2, [&]() { return (double)dJointGetPRAngle(j); });
        EXPECT_NEAR(dJointGetPRAngleRate(j), fd, 2e-3);
        EXPECT_NEAR(fd, to_world ? 0.8 : 1.1, 2e-3);
        dJointDestroy(j);
    }
}

// Reversed: position, rates, angle and torque change sign; the anchor is not swapped; the stop
// test of the angle sees the angle before the negation.
TEST_F(PRJoint, ReversedJointNegatesWhatTheHostReads)
{
    dBodyID A = bodyA();
    dJointID fwd = make(A, NULL);
    dJointID rev = make(A, NULL, true);
    const dReal slide[3] = {0, REAL(0.2), 0}, x[3] = {1, 0, 0};
    korvtest::TranslateBody(A, slide);
    dVector3 c;
    dJointGetPRAnchor(fwd, c);
    korvtest::RotateBodyAbout(A, c, x, REAL(0.3));
    dBodySetLinearVel(A, REAL(0.1), REAL(0.7), 0);
    dBodySetAngularVel(A, REAL(0.5), 0, 0);
    EXPECT_NEAR(dJointGetPRPosition(rev), -dJointGetPRPosition(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPRPositionRate(rev), -dJointGetPRPositionRate(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPRAngle(rev), -dJointGetPRAngle(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPRAngleRate(rev), -dJointGetPRAngleRate(fwd), 1e-6);
    dVector3 af, ar;
    dJointGetPRAnchor(fwd, af);
    dJointGetPRAnchor(rev, ar);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(af[k], ar[k]);
    }
    dJointAddPRTorque(rev, 2);
    EXPECT_NEAR(dBodyGetTorque(A)[0], -2, 1e-6);
    dJointAddPRTorque(fwd, 2);
    EXPECT_NEAR(dBodyGetTorque(A)[0], 0, 1e-6);

    // The angle reads +0.3 internally (−0.3 reversed): a high stop at 0.2 is met.
    ASSERT_NEAR(dJointGetPRAngle(rev), -0.3, 1e-5);
    dJointSetPRParam(rev, dParamHiStop2, REAL(0.2));
    EXPECT_EQ(korvtest::CaptureRows(rev, 50, REAL(0.2)).m, 5);
    EXPECT_EQ(((dxJointPR *)rev)->limotR.limit, 2);
}

TEST_F(PRJoint, TorqueIsEqualAndOppositeAboutTheRotoideAxis)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dJointAddPRTorque(j, REAL(1.5));
    EXPECT_NEAR(dBodyGetTorque(A)[0], 1.5, 1e-6);
    EXPECT_NEAR(dBodyGetTorque(B)[0], -1.5, 1e-6);
    EXPECT_NEAR(dBodyGetTorque(A)[1], 0, 1e-6);
}

TEST_F(PRJoint, ParameterGroupsReachTheirUnits)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dxJointPR *pr = (dxJointPR *)j;
    dJointSetPRParam(j, dParamLoStop2, REAL(-0.5));
    EXPECT_EQ(pr->limotR.lostop, REAL(-0.5));
    EXPECT_EQ(pr->limotP.lostop, -dInfinity);
    dJointSetPRParam(j, dParamLoStop3, 1);
    EXPECT_EQ(pr->limotP.lostop, -dInfinity);
    EXPECT_EQ(dJointGetPRParam(j, dParamLoStop3), 0);
    dJointSetPRParam(j, dParamLoStop2, -dInfinity);
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 4);
    dJointSetPRParam(j, dParamFMax, 1);
    dJointSetPRParam(j, dParamFMax2, 1);
    const korvtest::JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.m, 6);
    EXPECT_EQ(rows.nub, 4);
}

// A prismatic axis along the rotoide axis leaves no direction q = ax1 × axP; the rows take the
// two directions across the common axis instead, so none is empty and the exact stepper (CFM 0)
// runs. The joint is then a slider and a hinge on one axis: body 2 keeps sliding and spinning
// along it and stays on it.
TEST_F(PRJoint, PrismaticAxisAlongTheRotoideAxisStillHolds)
{
    for (const korvtest::Stepper &step : korvtest::kSteppers) {
        dWorldSetGravity(world, 0, REAL(-0.5), 0);
        dWorldSetCFM(world, 0);
        dBodyID A = body(BodySpec().at(0, 0, 0).rotated(1, 1, 0, REAL(0.4)));
        dBodyID B = body(BodySpec().at(0, 0, 1));
        dJointID j = dJointCreatePR(world, NULL);
        dJointAttach(j, A, B);
        dJointSetPRAnchor(j, 0, 0, 1);
        dJointSetPRAxis1(j, 0, 0, 1);
        dJointSetPRAxis2(j, 0, 0, 1);
        const korvtest::JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
        for (int r : {1, 3}) {
            double norm = 0;
            for (int k = 0; k < 12; k++) {
                norm += rows.J[r][k] * rows.J[r][k];
            }
            EXPECT_GT(norm, 0.5) << "row " << r;
        }
        dBodySetLinearVel(B, 0, 0, REAL(0.5));
        dBodySetAngularVel(B, 0, 0, 2);
        dBodySetLinearVel(A, 0, 0, 0);
        for (int i = 0; i < 50; i++) {
            ASSERT_EQ(step(world, REAL(0.01)), 1);
        }
        dVector3 a, axp;
        dJointGetPRAnchor(j, a);
        dJointGetPRAxis1(j, axp);
        const dReal *pa = dBodyGetPosition(A);
        const dVector3 d = {a[0] - pa[0], a[1] - pa[1], a[2] - pa[2], 0};
        dVector3 across;
        dCalcVectorCross3(across, d, axp);
        EXPECT_LT(dCalcVectorLength3(across), 2e-3);
        EXPECT_GT(dJointGetPRAngleRate(j) * dJointGetPRAngleRate(j), 0.5);
        EXPECT_GT(fabs(dJointGetPRPositionRate(j)), 0.2);
        dJointDestroy(j);
        dBodyDestroy(A);
        dBodyDestroy(B);
    }
}

TEST_F(PRJoint, ChecksReportTheirTexts)
{
    dJointID ball = dJointCreateBall(world, NULL);
    dJointID j = dJointCreatePR(world, NULL);
    EXPECT_KORV_DEBUG(dJointGetPRAngle(NULL), 2, "Bad argument(s) in dJointGetPRAngle()");
    EXPECT_KORV_DEBUG(dJointGetPRAnchor(j, NULL), 2, "bad result argument in dJointGetPRAnchor()");
    EXPECT_KORV_DEBUG(dJointSetPRAxis2(ball, 1, 0, 0), 2, "joint type is not PR in dJointSetPRAxis2()");
}

} // namespace
