// Prismatic-universal joint: its rows in the shared row table at slid poses (where the lever arm of
// its linear rows matters), its position and angles against known poses and their rates against
// finite differences, the anchor-offset setters (the bodies stay put bit for bit), reversal,
// parameter groups, parallel universal axes, its position stop under the addLimot lock, checks,
// and a tumbling free pair that keeps its momentum with both steppers.

#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/addlimot_lock.h"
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

// World points of the two anchors, in double: the sliding anchor on body 1 and the universal
// centre on body 2 (or the stored world point).
void puAnchors(dxJointPU *j, double a1[3], double a2[3])
{
    korvtest::BodyPoint(j->node[0].body, j->anchor1, a1);
    korvtest::SecondBodyPoint(j->node[1].body, j->anchor2, a2);
}

// Row 0 holds the universal axes perpendicular, rows 1 and 2 remove the part of a1 − a2 across the
// prismatic axis (along the dPlaneSpace pair the joint uses), row 3 is the position held at a high
// stop. The joint is set up slid by 0.2 to 0.8 along its axis, so that body 1's own anchor and the
// point the rows hold are apart.
const int pu_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "PrismaticUniversal";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreatePU(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dReal anchor[3], u[3], r[3], v[3], axp[3];
        random.pointNear(dBodyGetPosition(A), 1, anchor);
        random.direction(u);
        random.direction(r);
        dCalcVectorCross3(v, u, r);
        dSafeNormalize3(v);
        korvtest::DirectionAwayFromPlaneSpaceSwitch(random, axp);
        dJointSetPUAxis1(j, u[0], u[1], u[2]);
        dJointSetPUAxis2(j, v[0], v[1], v[2]);
        dJointSetPUAxis3(j, axp[0], axp[1], axp[2]);
        const dReal s = (dReal)random.uniform(0.2, 0.8);
        dJointSetPUAnchorOffset(j, anchor[0], anchor[1], anchor[2], s * axp[0], s * axp[1], s * axp[2]);
        dJointSetPUParam(j, dParamHiStop3, dJointGetPUPosition(j) - REAL(0.3));
        dJointSetPUParam(j, dParamStopERP3, REAL(0.55));
        return j;
    };
    c.errors = [](dJointID j, dReal worldERP) {
        dxJointPU *pj = (dxJointPU *)j;
        double a1[3], a2[3], ax1[3], ax2[3];
        puAnchors(pj, a1, a2);
        korvtest::BodyDirection(pj->node[0].body, pj->axis1, ax1);
        korvtest::SecondBodyDirection(pj->node[1].body, pj->axis2, ax2);
        dVector3 axP, p, q;
        dJointGetPUAxis3(j, axP);
        dPlaneSpace(axP, p, q);
        double gp = 0, gq = 0, cosine = 0;
        for (int i = 0; i < 3; i++) {
            gp += p[i] * (a1[i] - a2[i]);
            gq += q[i] * (a1[i] - a2[i]);
            cosine += ax1[i] * ax2[i];
        }
        return std::vector<RowError>{{cosine, worldERP},
                                     {gp, worldERP},
                                     {gq, worldERP},
                                     {dJointGetPUPosition(j) - pj->limotP.histop, pj->limotP.stop_erp}};
    };
    return c;
}());

class PUJoint : public korvtest::WorldFixture {
protected:
    dBodyID bodyA() { return body(BodySpec().at(REAL(0.2), REAL(-0.4), REAL(1.0)).rotated(1, 2, 3, REAL(0.7))); }
    dBodyID bodyB() { return body(BodySpec().at(REAL(1.1), REAL(0.3), REAL(0.5)).rotated(-2, 1, 1, REAL(1.3))); }
    // Prismatic axis along world x, universal axes along y and z.
    dJointID make(dBodyID b1, dBodyID b2)
    {
        dJointID j = dJointCreatePU(world, NULL);
        dJointAttach(j, b1, b2);
        dJointSetPUAxis1(j, 0, 1, 0);
        dJointSetPUAxis2(j, 0, 0, 1);
        dJointSetPUAxis3(j, 1, 0, 0);
        return j;
    }
    const dReal anchor[3] = {REAL(0.5), 0, REAL(0.8)};
};

TEST_F(PUJoint, FreshJointSitsAtBodyTwoWithBodyFrames)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = dJointCreatePU(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypePU);
    EXPECT_EQ(dJointGetPUPosition(j), 0);
    EXPECT_EQ(dJointGetPUPositionRate(j), 0);
    dVector3 r = {7, 7, 7, 7};
    dJointGetPUAxis3(j, r);
    EXPECT_EQ(r[0], 7);

    dJointAttach(j, A, B);
    dVector3 a, ax1, ax2, axp;
    dJointGetPUAnchor(j, a);
    dJointGetPUAxis1(j, ax1);
    dJointGetPUAxis2(j, ax2);
    dJointGetPUAxisP(j, axp);
    const dReal *RA = dBodyGetRotation(A), *RB = dBodyGetRotation(B);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(a[i], dBodyGetPosition(B)[i], 1e-6);
        EXPECT_NEAR(ax1[i], RA[4 * i + 1], 1e-6); // body 1's y axis
        EXPECT_NEAR(ax2[i], RB[4 * i + 2], 1e-6); // body 2's z axis
        EXPECT_NEAR(axp[i], RA[4 * i + 0], 1e-6); // body 1's x axis
    }
    EXPECT_NEAR(dJointGetPUPosition(j), 0, 1e-6);
}

// The anchor-offset setters place body 1's anchor d away without moving any body: its pose stays
// what it was, bit for bit. Offset reads +d along the axis in either attachment order, Delta −d.
TEST_F(PUJoint, AnchorOffsetSettersLeaveTheBodiesAlone)
{
    enum Kind { TwoBodies, ToWorld, Reversed };
    for (Kind kind : {TwoBodies, ToWorld, Reversed}) {
        for (bool delta : {false, true}) {
            dBodyID A = bodyA(), B = bodyB();
            dJointID j = dJointCreatePU(world, NULL);
            if (kind == Reversed) {
                dJointAttach(j, NULL, A);
            } else {
                dJointAttach(j, A, kind == TwoBodies ? B : NULL);
            }
            dJointSetPUAxis3(j, 1, 0, 0);
            const dxPosR before_posr = A->posr;
            dQuaternion before_q;
            dCopyVector4(before_q, A->q);
            if (delta) {
                dJointSetPUAnchorDelta(j, anchor[0], anchor[1], anchor[2], REAL(0.5), 0, 0);
            } else {
                dJointSetPUAnchorOffset(j, anchor[0], anchor[1], anchor[2], REAL(0.5), 0, 0);
            }
            SCOPED_TRACE(testing::Message() << "kind " << kind << (delta ? " delta" : " offset"));
            EXPECT_EQ(memcmp(&before_posr, &A->posr, sizeof(before_posr)), 0);
            EXPECT_EQ(memcmp(before_q, A->q, sizeof(before_q)), 0);
            const double expected = delta ? (kind == Reversed ? 0.5 : -0.5) : 0.5;
            EXPECT_NEAR(dJointGetPUPosition(j), expected, 1e-6);
            dVector3 a;
            dJointGetPUAnchor(j, a);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(a[i], anchor[i], 1e-6);
            }
            dJointDestroy(j);
        }
    }
}

// Body 1 slid by s along the axis reads s; the rates are the derivatives of the position and the
// angles at velocities the joint allows.
TEST_F(PUJoint, PositionAndRatesAgainstKnownMotion)
{
    for (bool to_world : {false, true}) {
        dBodyID A = bodyA(), B = bodyB();
        dJointID j = make(A, to_world ? NULL : B);
        dJointSetPUAnchor(j, anchor[0], anchor[1], anchor[2]);
        const dReal slide[3] = {REAL(0.35), 0, 0};
        korvtest::TranslateBody(A, slide);
        SCOPED_TRACE(to_world ? "to the world" : "two bodies");
        EXPECT_NEAR(dJointGetPUPosition(j), 0.35, 1e-6);
        // Turn body 1 about the universal centre: the position stays, the angles move.
        dVector3 c, ax1, ax2;
        dJointGetPUAnchor(j, c);
        dJointGetPUAxis1(j, ax1);
        korvtest::RotateBodyAbout(A, c, ax1, REAL(0.4));
        dJointGetPUAxis1(j, ax1);
        dJointGetPUAxis2(j, ax2);
        EXPECT_NEAR(dJointGetPUPosition(j), 0.35, 1e-5);
        EXPECT_NEAR(dJointGetPUAngle1(j), 0.4, 1e-5);
        EXPECT_NEAR(dJointGetPUAngle2(j), 0, 1e-5);

        // Body 1 slides at 0.7 and turns about both universal axes through the centre c; body 2
        // drifts and spins about its axis 2 through c.
        dVector3 axp, w1, r, v1;
        dJointGetPUAxis3(j, axp);
        dAddScaledVectors3(w1, ax1, ax2, REAL(1.1), REAL(-0.6));
        dSubtractVectors3(r, dBodyGetPosition(A), c);
        dCalcVectorCross3(v1, w1, r);
        dAddScaledVectors3(v1, v1, axp, 1, REAL(0.7));
        dBodySetAngularVel(A, w1[0], w1[1], w1[2]);
        dBodySetLinearVel(A, v1[0], v1[1], v1[2]);
        if (!to_world) {
            dVector3 v2;
            dSubtractVectors3(r, dBodyGetPosition(B), c);
            dCalcVectorCross3(v2, ax2, r);
            dScaleVector3(v2, REAL(0.5));
            dBodySetAngularVel(B, REAL(0.5) * ax2[0], REAL(0.5) * ax2[1], REAL(0.5) * ax2[2]);
            // A common drift of both bodies changes nothing.
            dBodySetLinearVel(B, v2[0] + REAL(0.3), v2[1], v2[2] - REAL(0.2));
            const dReal *v = dBodyGetLinearVel(A);
            dBodySetLinearVel(A, v[0] + REAL(0.3), v[1], v[2] - REAL(0.2));
        }
        dBodyID b2 = to_world ? NULL : B;
        const double position_rate = korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetPUPosition(j); });
        const double rate1 = korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetPUAngle1(j); });
        const double rate2 = korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetPUAngle2(j); });
        EXPECT_NEAR(position_rate, 0.7, 2e-3);
        EXPECT_NEAR(dJointGetPUPositionRate(j), position_rate, 2e-3);
        EXPECT_NEAR(dJointGetPUAngle1Rate(j), rate1, 2e-3);
        EXPECT_NEAR(dJointGetPUAngle2Rate(j), rate2, 2e-3);
        dJointDestroy(j);
    }
}

// Reversed: the angles swap without changing sign, the position and its rate are negated, the
// prismatic axis and the anchor are not swapped.
TEST_F(PUJoint, ReversedJointSwapsTheAnglesWithoutNegating)
{
    dBodyID A = bodyA();
    dJointID fwd = make(A, NULL);
    dJointID rev = dJointCreatePU(world, NULL);
    dJointAttach(rev, NULL, A);
    dJointSetPUAxis2(rev, 0, 1, 0); // the internal axis 1
    dJointSetPUAxis1(rev, 0, 0, 1);
    dJointSetPUAxis3(rev, 1, 0, 0);
    dJointSetPUAnchor(fwd, anchor[0], anchor[1], anchor[2]);
    dJointSetPUAnchor(rev, anchor[0], anchor[1], anchor[2]);
    const dReal y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, slide[3] = {REAL(0.25), 0, 0};
    korvtest::RotateBodyAbout(A, anchor, y, REAL(0.3));
    korvtest::RotateBodyAbout(A, anchor, z, REAL(-0.2));
    korvtest::TranslateBody(A, slide);
    EXPECT_NEAR(dJointGetPUAngle1(rev), dJointGetPUAngle2(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPUAngle2(rev), dJointGetPUAngle1(fwd), 1e-6);
    dReal a1, a2;
    dJointGetPUAngles(rev, &a1, &a2);
    EXPECT_NEAR(a1, dJointGetPUAngle2(fwd), 1e-6);
    EXPECT_NEAR(a2, dJointGetPUAngle1(fwd), 1e-6);
    EXPECT_NEAR(dJointGetPUPosition(rev), -dJointGetPUPosition(fwd), 1e-6);
    dBodySetLinearVel(A, 1, 0, 0);
    EXPECT_NEAR(dJointGetPUPositionRate(rev), -dJointGetPUPositionRate(fwd), 1e-6);
    dVector3 pf, pr;
    dJointGetPUAxis3(fwd, pf);
    dJointGetPUAxis3(rev, pr);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(pf[k], pr[k], 1e-6);
    }
}

TEST_F(PUJoint, ParameterGroupsReachTheirUnits)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dxJointPU *pu = (dxJointPU *)j;
    dJointSetPUParam(j, dParamLoStop3, -2);
    EXPECT_EQ(pu->limotP.lostop, -2);
    EXPECT_EQ(dJointGetPUParam(j, dParamLoStop3), -2);
    dJointSetPUParam(j, dParamGroup3 + dParamGroup + dParamLoStop, 5);
    EXPECT_EQ(dJointGetPUParam(j, dParamGroup3 + dParamGroup + dParamLoStop), 0);
    dJointSetPUParam(j, dParamFMax2, 4);
    EXPECT_EQ(pu->limot2.fmax, 4);
    dJointSetPUParam(j, dParamFMax2, 0);
    // Three rows with everything off; one more per active unit.
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 3);
    dJointSetPUParam(j, dParamFMax1, 1);
    dJointSetPUParam(j, dParamFMax2, 1);
    dJointSetPUParam(j, dParamFMax3, 1);
    const korvtest::JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.m, 6);
    EXPECT_EQ(rows.nub, 3);
}

// With the universal axes parallel the perpendicular row takes a fallback direction: the steppers
// run and stay finite.
TEST_F(PUJoint, ParallelUniversalAxesStepWithoutAborting)
{
    for (const korvtest::Stepper &step : korvtest::kSteppers) {
        dBodyID A = body(BodySpec().at(0, 0, 1)), B = body(BodySpec().at(1, 0, 1));
        dJointID j = make(A, B);
        dJointSetPUAnchor(j, REAL(0.5), 0, 1);
        dJointSetPUAxis2(j, 0, 1, 0);
        dVector3 ax1, ax2;
        dJointGetPUAxis1(j, ax1);
        dJointGetPUAxis2(j, ax2);
        ASSERT_EQ(dCalcVectorDot3(ax1, ax2), 1);
        for (int i = 0; i < 20; i++) {
            ASSERT_EQ(step(world, REAL(0.01)), 1);
        }
        for (dBodyID b : {A, B}) {
            for (int k = 0; k < 3; k++) {
                EXPECT_TRUE(std::isfinite(dBodyGetPosition(b)[k]));
                EXPECT_TRUE(std::isfinite(dBodyGetAngularVel(b)[k]));
            }
        }
        dJointDestroy(j);
        dBodyDestroy(A);
        dBodyDestroy(B);
    }
}

// A motor resting on the position stop pushes both bodies at the two points of its row, under the
// world's addLimot lock, as an action and its reaction.
TEST_F(PUJoint, PositionStopMotorPushesUnderTheLock)
{
    korvtest::LockCountingThreading threading;
    ASSERT_TRUE(threading.install(world));
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dJointSetPUAnchorOffset(j, anchor[0], anchor[1], anchor[2], REAL(0.4), 0, 0);
    dJointSetPUParam(j, dParamHiStop3, REAL(0.2));
    dJointSetPUParam(j, dParamVel3, 1);
    dJointSetPUParam(j, dParamFMax3, 3);
    threading.reset();
    const korvtest::JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.m, 4);
    EXPECT_EQ(rows.hi[3], 0);
    EXPECT_EQ(korvtest::LockCountingThreading::addLimotLocks(), 1);
    EXPECT_EQ(korvtest::LockCountingThreading::addLimotUnlocks(), 1);
    // Pushed towards the motor's velocity: body 1 along +x, body 2 the other way.
    EXPECT_NEAR(dBodyGetForce(A)[0], 3, 1e-5);
    EXPECT_NEAR(dBodyGetForce(B)[0], -3, 1e-5);
    double torque[3] = {0, 0, 0};
    for (dBodyID b : {A, B}) {
        const dReal *f = dBodyGetForce(b), *t = dBodyGetTorque(b), *p = dBodyGetPosition(b);
        torque[0] += t[0] + (double)p[1] * f[2] - (double)p[2] * f[1];
        torque[1] += t[1] + (double)p[2] * f[0] - (double)p[0] * f[2];
        torque[2] += t[2] + (double)p[0] * f[1] - (double)p[1] * f[0];
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(torque[k], 0, 1e-5);
    }
    dWorldDestroy(world);
    world = NULL;
    threading.release();
}

TEST_F(PUJoint, ChecksReportTheirTexts)
{
    dJointID ball = dJointCreateBall(world, NULL);
    dJointID j = dJointCreatePU(world, NULL);
    EXPECT_KORV_DEBUG(dJointGetPUPosition(NULL), 2, "bad joint argument in dJointGetPUPosition()");
    EXPECT_KORV_DEBUG(dJointGetPUAngles(j, NULL, NULL), 2, "bad result argument in dJointGetPUAngles()");
    // The axis-P functions hand their arguments on, so the reports name axis 3.
    EXPECT_KORV_DEBUG(dJointSetPUAxisP(ball, 1, 0, 0), 2, "joint type is not PU in dJointSetPUAxis3()");
}

// ---- In a step ----

class PUInAStep : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

// Momentum and angular momentum about the origin of two spheres: Σ m·v and Σ m·p × v + I·ω (a
// sphere's inertia is the same in every frame).
void momenta(dBodyID A, dBodyID B, double P[3], double L[3])
{
    for (int k = 0; k < 3; k++) {
        P[k] = L[k] = 0;
    }
    for (dBodyID b : {A, B}) {
        dMass m;
        dBodyGetMass(b, &m);
        const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
        double Iw[3];
        for (int i = 0; i < 3; i++) {
            Iw[i] = 0;
            for (int k = 0; k < 3; k++) {
                Iw[i] += (double)m.I[4 * i + k] * w[k];
            }
        }
        P[0] += m.mass * v[0];
        P[1] += m.mass * v[1];
        P[2] += m.mass * v[2];
        L[0] += m.mass * ((double)p[1] * v[2] - (double)p[2] * v[1]) + Iw[0];
        L[1] += m.mass * ((double)p[2] * v[0] - (double)p[0] * v[2]) + Iw[1];
        L[2] += m.mass * ((double)p[0] * v[1] - (double)p[1] * v[0]) + Iw[2];
    }
}

// A free pair, slid half a metre apart along the prismatic axis, tumbles without gravity. Its rows
// are the derivative of the joint's error, so the constraint forces do no work against the motion
// and apply no net torque: the anchor stays on the axis and the angular momentum stays.
TEST_P(PUInAStep, TumblingFreePairKeepsItsMomentumAndStaysOnTheAxis)
{
    dWorldSetGravity(world, 0, 0, 0);
    dWorldSetQuickStepNumIterations(world, 100);
    dBodyID A = body(BodySpec().at(0, 0, 0).weighing(2, REAL(0.4)).spinning(REAL(1.5), REAL(-0.7), REAL(0.9)));
    dBodyID B = body(BodySpec().at(REAL(1.0), REAL(0.2), 0).weighing(1, REAL(0.3)).spinning(REAL(-0.4), 2, REAL(0.3)).moving(0, REAL(0.5), 0));
    dJointID j = dJointCreatePU(world, NULL);
    dJointAttach(j, A, B);
    dJointSetPUAxis1(j, 0, 1, 0);
    dJointSetPUAxis2(j, 0, 0, 1);
    dJointSetPUAxis3(j, 1, 0, 0);
    dJointSetPUAnchorOffset(j, REAL(0.5), 0, 0, REAL(-0.5), 0, 0);
    ASSERT_NEAR(dJointGetPUPosition(j), -0.5, 1e-6);
    double P0[3], L0[3];
    momenta(A, B, P0, L0);
    double worst_gap = 0;
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(GetParam()(world, REAL(0.005)), 1);
        dxJointPU *pj = (dxJointPU *)j;
        double a1[3], a2[3];
        puAnchors(pj, a1, a2);
        dVector3 axp;
        dJointGetPUAxis3(j, axp);
        double d[3], along = 0;
        for (int k = 0; k < 3; k++) {
            d[k] = a2[k] - a1[k];
            along += d[k] * axp[k];
        }
        double gap = 0;
        for (int k = 0; k < 3; k++) {
            gap += (d[k] - along * axp[k]) * (d[k] - along * axp[k]);
        }
        worst_gap = fmax(worst_gap, sqrt(gap));
    }
    double P[3], L[3];
    momenta(A, B, P, L);
    const double L0n = sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(P[k], P0[k], 1e-3) << k;
        EXPECT_NEAR(L[k], L0[k], 0.01 * L0n) << k;
    }
    EXPECT_LT(worst_gap, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Steppers, PUInAStep, ::testing::ValuesIn(korvtest::kSteppers), korvtest::StepperTestName);

} // namespace
