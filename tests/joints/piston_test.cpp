// Piston joint: its rows in the shared row table (both stops active, the reversed rows included),
// position and angle against known poses and their rates against finite differences, the anchor
// offset (the bodies stay put bit for bit) and axis-delta setters, the unattached warnings,
// reversal, parameter groups, checks, and the piston force as an action and its reaction on a
// free pair with both steppers.

#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_frames.h"
#include "support/joint_row_cases.h"
#include "support/plane_space_direction.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::Attachment;
using korvtest::BodySpec;
using korvtest::RowError;

void pistonAnchors(dxJointPiston *j, double a1[3], double a2[3])
{
    korvtest::BodyPoint(j->node[0].body, j->anchor1, a1);
    korvtest::SecondBodyPoint(j->node[1].body, j->anchor2, a2);
}

// Rows 0 and 1: the two copies of the axis apart, −(ax1 × ax2) along p and q (the dPlaneSpace pair
// across ax1 the joint uses). Rows 2 and 3: a1 − a2 along p and q. Row 4: the reported position at
// a high stop (lever arms split between the bodies: only their common turning is compared). Row 5:
// the angle at a high stop. The bodies are turned about and slid along the axis first.
const int piston_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Piston";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreatePiston(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dReal anchor[3], u[3];
        random.pointNear(dBodyGetPosition(A), 1, anchor);
        korvtest::DirectionAwayFromPlaneSpaceSwitch(random, u);
        dJointSetPistonAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetPistonAxis(j, u[0], u[1], u[2]);
        // Turned well away from the reference (the angle is not smooth off its axis near 0).
        dBodyID moving = attachment == Attachment::TwoBodies ? B : A;
        const double turn = random.uniform(0.4, 2);
        korvtest::RotateBodyAbout(moving, anchor, u, (dReal)(random.uniform(-1, 1) < 0 ? -turn : turn));
        const dReal s = (dReal)random.uniform(-0.8, 0.8);
        const dReal d[3] = {s * u[0], s * u[1], s * u[2]};
        korvtest::TranslateBody(moving, d);
        dxJointPiston *pj = (dxJointPiston *)j;
        dJointSetPistonParam(j, dParamHiStop, dJointGetPistonPosition(j) - REAL(0.3));
        dJointSetPistonParam(j, dParamStopERP, REAL(0.55));
        dJointSetPistonParam(j, dParamHiStop2, getHingeAngle(pj->node[0].body, pj->node[1].body, pj->axis1, pj->qrel) - REAL(0.3));
        dJointSetPistonParam(j, dParamStopERP2, REAL(0.4));
        return j;
    };
    c.errors = [](dJointID j, dReal worldERP) {
        dxJointPiston *pj = (dxJointPiston *)j;
        double a1[3], a2[3], ax1[3], ax2[3];
        pistonAnchors(pj, a1, a2);
        korvtest::BodyDirection(pj->node[0].body, pj->axis1, ax1);
        korvtest::SecondBodyDirection(pj->node[1].body, pj->axis2, ax2);
        const double b[3] = {ax1[1] * ax2[2] - ax1[2] * ax2[1], ax1[2] * ax2[0] - ax1[0] * ax2[2],
                             ax1[0] * ax2[1] - ax1[1] * ax2[0]};
        dVector3 axf, p, q;
        dJointGetPistonAxis(j, axf);
        dPlaneSpace(axf, p, q);
        double bp = 0, bq = 0, dp = 0, dq = 0;
        for (int i = 0; i < 3; i++) {
            bp += b[i] * p[i];
            bq += b[i] * q[i];
            dp += (a1[i] - a2[i]) * p[i];
            dq += (a1[i] - a2[i]) * q[i];
        }
        const double angle = getHingeAngle(pj->node[0].body, pj->node[1].body, pj->axis1, pj->qrel);
        return std::vector<RowError>{{-bp, worldERP},
                                     {-bq, worldERP},
                                     {dp, worldERP},
                                     {dq, worldERP},
                                     {dJointGetPistonPosition(j) - pj->limotP.histop, pj->limotP.stop_erp, true},
                                     {angle - pj->limotR.histop, pj->limotR.stop_erp}};
    };
    return c;
}());

class PistonJoint : public korvtest::WorldFixture {
protected:
    dBodyID bodyA() { return body(BodySpec().at(REAL(0.2), REAL(-0.4), REAL(1.0)).rotated(1, 2, 3, REAL(0.7))); }
    dBodyID bodyB() { return body(BodySpec().at(REAL(1.1), REAL(0.3), REAL(0.5)).rotated(-2, 1, 1, REAL(1.3))); }
    // Axis along world x through `anchor`.
    dJointID make(dBodyID b1, dBodyID b2, bool reversed = false)
    {
        dJointID j = dJointCreatePiston(world, NULL);
        if (reversed) {
            dJointAttach(j, NULL, b1);
        } else {
            dJointAttach(j, b1, b2);
        }
        dJointSetPistonAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetPistonAxis(j, 1, 0, 0);
        return j;
    }
    const dReal anchor[3] = {REAL(0.5), 0, REAL(0.8)};
};

// Unattached, the position warns on every call and reads 0; the other measurements read 0
// silently, the axis getter leaves the caller's array alone and the axis delta changes nothing.
TEST_F(PistonJoint, UnattachedJointReadsZero)
{
    dJointID j = dJointCreatePiston(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypePiston);
    korvtest::MessageRecorder warnings;
    EXPECT_EQ(dJointGetPistonPosition(j), 0);
    EXPECT_EQ(dJointGetPistonPosition(j), 0);
    ASSERT_EQ(warnings.count(), 2u);
    EXPECT_EQ(warnings.reports()[0].num, 2);
    EXPECT_NE(warnings.reports()[0].text.find("The function always return 0 since no body are attached in "
                                               "dJointGetPistonPosition() [korv/src/joints/piston:"),
              std::string::npos)
        << warnings.reports()[0].text;
    warnings.clear();
    EXPECT_EQ(dJointGetPistonPositionRate(j), 0);
    EXPECT_EQ(dJointGetPistonAngle(j), 0);
    EXPECT_EQ(dJointGetPistonAngleRate(j), 0);
    EXPECT_EQ(warnings.count(), 0u);
    dVector3 r = {7, 7, 7, 7};
    dJointGetPistonAxis(j, r);
    EXPECT_EQ(r[0], 7);
    const dxJointPiston before = *(dxJointPiston *)j;
    dJointSetPistonAxisDelta(j, 0, 1, 0, 1, 2, 3);
    EXPECT_EQ(memcmp(before.axis1, ((dxJointPiston *)j)->axis1, sizeof(before.axis1)), 0);
    EXPECT_EQ(memcmp(before.anchor1, ((dxJointPiston *)j)->anchor1, sizeof(before.anchor1)), 0);
}

// A fresh joint on body 1 alone sits at body 1's centre with body 1's x axis; attached to a second
// body only, its anchor is the world origin.
TEST_F(PistonJoint, FreshJointTakesBodyOnesCentreAndXAxis)
{
    dBodyID A = bodyA();
    dJointID j = dJointCreatePiston(world, NULL);
    dJointAttach(j, A, NULL);
    dVector3 a, ax;
    dJointGetPistonAnchor(j, a);
    dJointGetPistonAxis(j, ax);
    const dReal *RA = dBodyGetRotation(A);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(a[i], dBodyGetPosition(A)[i], 1e-6);
        EXPECT_NEAR(ax[i], RA[4 * i], 1e-6);
    }
    dJointID r = dJointCreatePiston(world, NULL);
    dJointAttach(r, NULL, A);
    dJointGetPistonAnchor(r, a);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a[i], 0);
    }
}

// Body 1 slid by s along the axis and turned about it by a: position s, angle a; the rates match
// finite differences (the position rate exactly while the bodies do not turn, and the angle rate
// while they turn about the axis).
TEST_F(PistonJoint, PositionAngleAndRatesAgainstKnownMotion)
{
    for (bool to_world : {false, true}) {
        dBodyID A = bodyA(), B = bodyB();
        dJointID j = make(A, to_world ? NULL : B);
        const dReal slide[3] = {REAL(0.45), 0, 0}, x[3] = {1, 0, 0};
        korvtest::TranslateBody(A, slide);
        korvtest::RotateBodyAbout(A, dBodyGetPosition(A), x, REAL(0.7));
        SCOPED_TRACE(to_world ? "to the world" : "two bodies");
        EXPECT_NEAR(dJointGetPistonPosition(j), 0.45, 1e-6);
        EXPECT_NEAR(dJointGetPistonAngle(j), 0.7, 1e-5);
        dBodyID b2 = to_world ? NULL : B;
        dBodySetLinearVel(A, REAL(0.6), REAL(0.2), REAL(-0.1));
        dBodySetLinearVel(B, REAL(-0.3), REAL(0.4), REAL(0.2));
        EXPECT_NEAR(dJointGetPistonPositionRate(j),
                    korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetPistonPosition(j); }), 1e-3);
        EXPECT_NEAR(dJointGetPistonPositionRate(j), to_world ? 0.6 : 0.9, 1e-6);
        dBodySetAngularVel(A, REAL(1.2), 0, 0);
        dBodySetAngularVel(B, REAL(-0.5), 0, 0);
        const double fd = korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetPistonAngle(j); });
        EXPECT_NEAR(dJointGetPistonAngleRate(j), fd, 2e-3);
        EXPECT_NEAR(fd, to_world ? 1.2 : 1.7, 2e-3);
        dJointDestroy(j);
    }
}

// The anchor offset places body 1's anchor d away without moving a body (bit for bit), so the
// position reads d along the axis in either attachment order; the axis delta stores p1 − p2 − d.
TEST_F(PistonJoint, AnchorOffsetLeavesTheBodiesAloneAndAxisDeltaStoresTheDifference)
{
    enum Kind { TwoBodies, ToWorld, Reversed };
    for (Kind kind : {TwoBodies, ToWorld, Reversed}) {
        dBodyID A = bodyA(), B = bodyB();
        dJointID j = make(A, kind == TwoBodies ? B : NULL, kind == Reversed);
        const dxPosR before_posr = A->posr;
        dQuaternion before_q;
        dCopyVector4(before_q, A->q);
        dJointSetPistonAnchorOffset(j, anchor[0], anchor[1], anchor[2], REAL(0.5), 0, 0);
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        EXPECT_EQ(memcmp(&before_posr, &A->posr, sizeof(before_posr)), 0);
        EXPECT_EQ(memcmp(before_q, A->q, sizeof(before_q)), 0);
        EXPECT_NEAR(dJointGetPistonPosition(j), 0.5, 1e-6);
        dVector3 a2;
        dJointGetPistonAnchor2(j, a2);
        if (kind == Reversed) {
            dJointGetPistonAnchor(j, a2);
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(a2[i], anchor[i], 1e-6);
        }
        dJointDestroy(j);
    }
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dJointSetPistonAxisDelta(j, 0, 0, 2, 1, 2, 3);
    dVector3 ax;
    dJointGetPistonAxis(j, ax);
    EXPECT_NEAR(ax[2], 1, 1e-6);
    const dReal *p1 = dBodyGetPosition(A), *p2 = dBodyGetPosition(B);
    dVector3 expected = {p1[0] - p2[0] - 1, p1[1] - p2[1] - 2, p1[2] - p2[2] - 3, 0}, stored;
    dMultiply0_331(stored, dBodyGetRotation(A), ((dxJointPiston *)j)->anchor1);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(stored[i], expected[i], 1e-5);
    }
}

// Reversed: the anchors swap, position, rates and angle are negated, and the force is applied
// with the opposite sign.
TEST_F(PistonJoint, ReversedJointNegatesAndSwaps)
{
    dBodyID A = bodyA();
    dJointID fwd = make(A, NULL);
    dJointID rev = make(A, NULL, true);
    const dReal slide[3] = {REAL(0.3), 0, 0}, x[3] = {1, 0, 0};
    korvtest::TranslateBody(A, slide);
    korvtest::RotateBodyAbout(A, dBodyGetPosition(A), x, REAL(0.5));
    dBodySetLinearVel(A, REAL(0.4), 0, 0);
    dBodySetAngularVel(A, REAL(0.9), 0, 0);
    EXPECT_NEAR(dJointGetPistonPosition(rev), -dJointGetPistonPosition(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPistonPositionRate(rev), -dJointGetPistonPositionRate(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPistonAngle(rev), -dJointGetPistonAngle(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPistonAngleRate(rev), -dJointGetPistonAngleRate(fwd), 1e-6);
    dVector3 f1, f2, r1, r2;
    dJointGetPistonAnchor(fwd, f1);
    dJointGetPistonAnchor2(fwd, f2);
    dJointGetPistonAnchor(rev, r1);
    dJointGetPistonAnchor2(rev, r2);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(f1[k], r2[k], 1e-6);
        EXPECT_NEAR(f2[k], r1[k], 1e-6);
    }
    dJointAddPistonForce(rev, 2);
    EXPECT_NEAR(dBodyGetForce(A)[0], -2, 1e-6);
    EXPECT_EQ(dBodyGetTorque(A)[1], 0);
}

TEST_F(PistonJoint, ParameterGroupsReachTheirUnits)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dxJointPiston *pj = (dxJointPiston *)j;
    dJointSetPistonParam(j, dParamHiStop2, REAL(0.4));
    EXPECT_EQ(pj->limotR.histop, REAL(0.4));
    EXPECT_EQ(pj->limotP.histop, dInfinity);
    dJointSetPistonParam(j, dParamHiStop3, 1);
    EXPECT_EQ(pj->limotP.histop, dInfinity);
    EXPECT_EQ(dJointGetPistonParam(j, dParamHiStop3), 0);
    dJointSetPistonParam(j, dParamHiStop2, dInfinity);
    // Stops out of order are never tested.
    dJointSetPistonParam(j, dParamLoStop, 1);
    dJointSetPistonParam(j, dParamHiStop, -1);
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 4);
    dJointSetPistonParam(j, dParamFMax, 1);
    dJointSetPistonParam(j, dParamFMax2, 1);
    const korvtest::JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.m, 6);
    EXPECT_EQ(rows.nub, 4);
}

TEST_F(PistonJoint, ChecksReportTheirTexts)
{
    dJointID ball = dJointCreateBall(world, NULL);
    dJointID j = dJointCreatePiston(world, NULL);
    EXPECT_KORV_DEBUG(dJointGetPistonAngleRate(NULL), 2, "Bad argument(s) in dJointGetPistonAngleRate()");
    EXPECT_KORV_DEBUG(dJointGetPistonAnchor2(j, NULL), 2, "bad result argument in dJointGetPistonAnchor2()");
    EXPECT_KORV_DEBUG(dJointAddPistonForce(ball, 1), 2, "joint type is not Piston in dJointAddPistonForce()");
}

// ---- In a step ----

class PistonInAStep : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

// A free pair at rest, pushed apart by the piston force every step: the pair separates along the
// axis while its total momentum and angular momentum (about the origin, spheres) stay zero. The
// anchors sit off both centres, so a force pair applied at two different points would turn it.
TEST_P(PistonInAStep, PistonForceKeepsTheMomentumOfAFreePair)
{
    dWorldSetGravity(world, 0, 0, 0);
    dWorldSetQuickStepNumIterations(world, 100);
    dBodyID A = body(BodySpec().at(0, REAL(0.3), 0).rotated(0, 0, 1, REAL(0.4)).weighing(2, REAL(0.4)));
    dBodyID B = body(BodySpec().at(REAL(1.2), REAL(-0.2), REAL(0.1)).weighing(1, REAL(0.3)));
    dJointID j = dJointCreatePiston(world, NULL);
    dJointAttach(j, A, B);
    dJointSetPistonAxis(j, 1, 0, 0);
    dJointSetPistonAnchorOffset(j, REAL(0.6), 0, 0, REAL(-0.2), 0, 0);
    const dReal start = dJointGetPistonPosition(j);
    for (int i = 0; i < 200; i++) {
        dJointAddPistonForce(j, REAL(-0.5));
        ASSERT_EQ(GetParam()(world, REAL(0.005)), 1);
    }
    EXPECT_LT(dJointGetPistonPosition(j), start - 0.05);
    double P[3] = {0, 0, 0}, L[3] = {0, 0, 0};
    for (dBodyID b : {A, B}) {
        dMass m;
        dBodyGetMass(b, &m);
        const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
        for (int k = 0; k < 3; k++) {
            P[k] += m.mass * v[k];
            L[k] += m.I[4 * k + k] * w[k];
        }
        L[0] += m.mass * ((double)p[1] * v[2] - (double)p[2] * v[1]);
        L[1] += m.mass * ((double)p[2] * v[0] - (double)p[0] * v[2]);
        L[2] += m.mass * ((double)p[0] * v[1] - (double)p[1] * v[0]);
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(P[k], 0, 1e-4) << k;
        EXPECT_NEAR(L[k], 0, 1e-4) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Steppers, PistonInAStep, ::testing::ValuesIn(korvtest::kSteppers), korvtest::StepperTestName);

} // namespace
