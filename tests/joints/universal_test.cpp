// Universal joint: its rows in the shared row table (with both angle stops active), its angles
// against known poses and its rates against finite differences, the offset setters in every
// attachment, parallel axes, the reversed getters and torques, parameter groups and checks, and a
// Cardan shaft against its closed-form output rate with both steppers.

#include <math.h>
#include <functional>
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

// A unit direction across the unit u, picked at random.
void randomPerpendicular(korvtest::CaseRandom &random, const dReal u[3], dReal v[3])
{
    dReal r[3];
    random.direction(r);
    dVector3 c;
    dCalcVectorCross3(c, u, r);
    dSafeNormalize3(c);
    dCopyVector3(v, c);
}


// Three ball rows (anchor separation), the cosine between the axes, and both angle stops: angle 1
// held at a low stop and angle 2 at a high stop, 0.3 away from where the bodies were turned.
const int universal_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Universal";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreateUniversal(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dReal anchor[3], u[3], v[3];
        random.pointNear(dBodyGetPosition(A), 1, anchor);
        random.direction(u);
        randomPerpendicular(random, u, v);
        dJointSetUniversalAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetUniversalAxis1(j, u[0], u[1], u[2]);
        dJointSetUniversalAxis2(j, v[0], v[1], v[2]);
        // Turn the bodies about their own axes through the anchor: the constraints keep holding.
        dxJointUniversal *uj = (dxJointUniversal *)j;
        dVector3 ax1, ax2;
        uj->getAxes(ax1, ax2);
        korvtest::RotateBodyAbout(uj->node[0].body, anchor, ax1, (dReal)random.uniform(-2, 2));
        korvtest::RotateBodyAbout(uj->node[0].body, anchor, ax2, (dReal)random.uniform(-1, 1));
        if (uj->node[1].body != NULL) {
            uj->getAxes(ax1, ax2);
            korvtest::RotateBodyAbout(uj->node[1].body, anchor, ax2, (dReal)random.uniform(-1, 1));
        }
        dReal angle1, angle2;
        uj->getAngles(&angle1, &angle2);
        // Parameter groups and stops belong to the internal angles, also on a reversed joint.
        dJointSetUniversalParam(j, dParamLoStop1, angle1 + REAL(0.3));
        dJointSetUniversalParam(j, dParamStopERP1, REAL(0.45));
        dJointSetUniversalParam(j, dParamHiStop2, angle2 - REAL(0.3));
        dJointSetUniversalParam(j, dParamStopERP2, REAL(0.6));
        return j;
    };
    c.errors = [](dJointID j, dReal worldERP) {
        dxJointUniversal *uj = (dxJointUniversal *)j;
        double x1[3], x2[3], ax1[3], ax2[3];
        korvtest::BodyPoint(uj->node[0].body, uj->anchor1, x1);
        korvtest::SecondBodyPoint(uj->node[1].body, uj->anchor2, x2);
        korvtest::BodyDirection(uj->node[0].body, uj->axis1, ax1);
        korvtest::SecondBodyDirection(uj->node[1].body, uj->axis2, ax2);
        dReal angle1, angle2;
        uj->getAngles(&angle1, &angle2);
        return std::vector<RowError>{{x1[0] - x2[0], worldERP},
                                     {x1[1] - x2[1], worldERP},
                                     {x1[2] - x2[2], worldERP},
                                     {ax1[0] * ax2[0] + ax1[1] * ax2[1] + ax1[2] * ax2[2], worldERP},
                                     {angle1 - uj->limot1.lostop, uj->limot1.stop_erp},
                                     {angle2 - uj->limot2.histop, uj->limot2.stop_erp}};
    };
    return c;
}());

class UniversalJoint : public korvtest::WorldFixture {
protected:
    // Bodies at general poses, tied at `anchor` with axis 1 along x and axis 2 along y.
    dJointID make(dBodyID A, dBodyID B, bool reversed = false)
    {
        dJointID j = dJointCreateUniversal(world, NULL);
        if (reversed) {
            dJointAttach(j, NULL, A);
        } else {
            dJointAttach(j, A, B);
        }
        dJointSetUniversalAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetUniversalAxis1(j, 1, 0, 0);
        dJointSetUniversalAxis2(j, 0, 1, 0);
        return j;
    }
    dBodyID bodyA() { return body(BodySpec().at(REAL(0.2), REAL(-0.4), REAL(1.0)).rotated(1, 2, 3, REAL(0.7))); }
    dBodyID bodyB() { return body(BodySpec().at(REAL(1.1), REAL(0.3), REAL(0.5)).rotated(-2, 1, 1, REAL(1.3))); }

    const dReal anchor[3] = {REAL(0.5), 0, REAL(0.8)};
};

TEST_F(UniversalJoint, FreshJointTakesBodyOnesCentreAndBodyFrames)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = dJointCreateUniversal(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeUniversal);
    // Unattached: no angles, no rates, the caller's array untouched.
    dReal a1 = 5, a2 = 5;
    dJointGetUniversalAngles(j, &a1, &a2);
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(a2, 0);
    EXPECT_EQ(dJointGetUniversalAngle1Rate(j), 0);
    EXPECT_EQ(dJointGetUniversalAngle2Rate(j), 0);
    dVector3 r = {7, 7, 7, 7};
    dJointGetUniversalAxis1(j, r);
    EXPECT_EQ(r[0], 7);

    dJointAttach(j, A, B);
    dVector3 anchorW, ax1, ax2;
    dJointGetUniversalAnchor(j, anchorW);
    dJointGetUniversalAxis1(j, ax1);
    dJointGetUniversalAxis2(j, ax2);
    const dReal *RA = dBodyGetRotation(A), *RB = dBodyGetRotation(B);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(anchorW[i], dBodyGetPosition(A)[i], 1e-6);
        EXPECT_NEAR(ax1[i], RA[4 * i + 0], 1e-6); // body 1's x axis
        EXPECT_NEAR(ax2[i], RB[4 * i + 1], 1e-6); // body 2's y axis
    }
    EXPECT_NEAR(dJointGetUniversalAngle1(j), 0, 1e-6);
    EXPECT_NEAR(dJointGetUniversalAngle2(j), 0, 1e-6);
}

// After a set both anchors are the set point; a reversed joint swaps them, so its first anchor is
// the stored world point and its second the point on the body.
TEST_F(UniversalJoint, AnchorsMeetAndSwapWhenReversed)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dJointID rev = make(A, NULL, true);
    const dReal slide[3] = {REAL(0.1), REAL(-0.2), REAL(0.3)};
    dVector3 a1, a2, r1, r2;
    dJointGetUniversalAnchor(j, a1);
    dJointGetUniversalAnchor2(j, a2);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(a1[i], anchor[i], 1e-6);
        EXPECT_NEAR(a2[i], anchor[i], 1e-6);
    }
    korvtest::TranslateBody(A, slide);
    dJointGetUniversalAnchor(rev, r1);
    dJointGetUniversalAnchor2(rev, r2);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(r1[i], anchor[i], 1e-6);
        EXPECT_NEAR(r2[i], anchor[i] + slide[i], 1e-6);
    }
}

// Body 1 turned by +a about axis 1 reads angle 1 = +a, about axis 2 angle 2 = +a; body 2 turned
// the same way reads −a. getAngles agrees with the single getters.
TEST_F(UniversalJoint, AnglesFollowTurnsAboutEachAxis)
{
    struct Turn {
        int turned_body; // 0: body 1, 1: body 2
        int axis;        // 0: axis 1 (x), 1: axis 2 (y)
        dReal angle;
    } turns[] = {{0, 0, REAL(0.3)}, {0, 1, REAL(0.2)}, {1, 0, REAL(-0.7)}, {1, 1, REAL(2.5)}, {0, 0, REAL(-3.0)}};
    for (const Turn &t : turns) {
        dBodyID A = bodyA(), B = bodyB();
        dJointID j = make(A, B);
        dBodyID turned = t.turned_body == 0 ? A : B;
        dVector3 axis;
        if (t.axis == 0) {
            dJointGetUniversalAxis1(j, axis);
        } else {
            dJointGetUniversalAxis2(j, axis);
        }
        korvtest::RotateBodyAbout(turned, anchor, axis, t.angle);
        const double sign = t.turned_body == 0 ? 1 : -1;
        const double expected1 = t.axis == 0 ? sign * t.angle : 0;
        const double expected2 = t.axis == 1 ? sign * t.angle : 0;
        SCOPED_TRACE(testing::Message() << "body " << t.turned_body << " axis " << t.axis << " angle " << t.angle);
        EXPECT_NEAR(dJointGetUniversalAngle1(j), expected1, 2e-5);
        EXPECT_NEAR(dJointGetUniversalAngle2(j), expected2, 2e-5);
        dReal a1, a2;
        dJointGetUniversalAngles(j, &a1, &a2);
        EXPECT_NEAR(a1, expected1, 2e-5);
        EXPECT_NEAR(a2, expected2, 2e-5);
        dJointDestroy(j);
    }
}

// The rates are the derivatives of the angles at general velocities (the bodies' relative motion
// the joint allows, plus anything else: the rates are plain projections).
TEST_F(UniversalJoint, RatesAreTheDerivativesOfTheAngles)
{
    for (bool to_world : {false, true}) {
        dBodyID A = bodyA(), B = bodyB();
        dJointID j = dJointCreateUniversal(world, NULL);
        dJointAttach(j, A, to_world ? NULL : B);
        dJointSetUniversalAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetUniversalAxis1(j, REAL(0.6), REAL(0.8), 0);
        dJointSetUniversalAxis2(j, REAL(-0.8), REAL(0.6), 0);
        dVector3 ax1, ax2;
        dJointGetUniversalAxis1(j, ax1);
        dJointGetUniversalAxis2(j, ax2);
        korvtest::RotateBodyAbout(A, anchor, ax1, REAL(0.4));
        korvtest::RotateBodyAbout(B, anchor, ax2, REAL(-0.5));
        dJointGetUniversalAxis1(j, ax1);
        dJointGetUniversalAxis2(j, ax2);
        // Turning about the joint's own axes only, so that the axes stay perpendicular.
        dBodySetAngularVel(A, REAL(1.3) * ax1[0] + REAL(0.4) * ax2[0], REAL(1.3) * ax1[1] + REAL(0.4) * ax2[1],
                           REAL(1.3) * ax1[2] + REAL(0.4) * ax2[2]);
        dBodySetAngularVel(B, REAL(-0.6) * ax2[0], REAL(-0.6) * ax2[1], REAL(-0.6) * ax2[2]);
        dBodyID b2 = to_world ? NULL : B;
        const double rate1 = korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetUniversalAngle1(j); });
        const double rate2 = korvtest::FiniteDifferenceRate(A, b2, [&]() { return (double)dJointGetUniversalAngle2(j); });
        SCOPED_TRACE(to_world ? "to the world" : "two bodies");
        EXPECT_NEAR(dJointGetUniversalAngle1Rate(j), rate1, 2e-3);
        EXPECT_NEAR(dJointGetUniversalAngle2Rate(j), rate2, 2e-3);
        EXPECT_NEAR(rate1, 1.3, 2e-3);
        EXPECT_NEAR(rate2, to_world ? 0.4 : 1.0, 2e-3);
        dJointDestroy(j);
    }
}

// The offset setters make both angles read the offsets at once, from any pose; against the world
// angle 2 cannot be offset and reads 0. A reversed joint shows the host its internal angle 2 as
// angle 1 (which then reads 0) and the negated internal angle 1 as angle 2, which reads offset2;
// both setters build the frame from the stored axes, so neither warns.
TEST_F(UniversalJoint, OffsetSettersMakeTheAnglesReadTheOffsets)
{
    const dReal offset1 = REAL(0.2), offset2 = REAL(-0.1);
    enum Kind { TwoBodies, ToWorld, Reversed };
    for (Kind kind : {TwoBodies, ToWorld, Reversed}) {
        for (int which = 1; which <= 2; which++) {
            dBodyID A = bodyA(), B = bodyB();
            dJointID j = make(A, B, kind == Reversed);
            if (kind == ToWorld) {
                dJointAttach(j, A, NULL);
            }
            korvtest::MessageRecorder warnings;
            if (which == 1) {
                dJointSetUniversalAxis1Offset(j, 0, REAL(0.6), REAL(0.8), offset1, offset2);
            } else {
                dJointSetUniversalAxis2Offset(j, 0, REAL(0.6), REAL(0.8), offset1, offset2);
            }
            SCOPED_TRACE(testing::Message() << "kind " << kind << " setter " << which);
            EXPECT_EQ(warnings.count(), 0u);
            dVector3 axis;
            if (which == 1) {
                dJointGetUniversalAxis1(j, axis);
            } else {
                dJointGetUniversalAxis2(j, axis);
            }
            EXPECT_NEAR(axis[1], 0.6, 1e-6);
            EXPECT_NEAR(axis[2], 0.8, 1e-6);
            const double expected1 = kind == Reversed ? 0 : offset1;
            const double expected2 = kind == TwoBodies ? offset2 : kind == Reversed ? offset2 : 0;
            EXPECT_NEAR(dJointGetUniversalAngle1(j), expected1, 2e-5);
            EXPECT_NEAR(dJointGetUniversalAngle2(j), expected2, 2e-5);
            dReal a1, a2;
            dJointGetUniversalAngles(j, &a1, &a2);
            EXPECT_NEAR(a1, expected1, 2e-5);
            EXPECT_NEAR(a2, expected2, 2e-5);
            dJointDestroy(j);
        }
    }
}

// Setting the two axes exactly parallel warns (no cross frame exists) and keeps the previous
// references; a step on such a pose runs with either stepper, stays finite, and the perpendicular
// row turns the axes apart. Bodies at the identity rotation keep the stored axes exact.
TEST_F(UniversalJoint, ParallelAxesKeepTheReferencesAndStepWithoutAborting)
{
    for (const korvtest::Stepper &step : korvtest::kSteppers) {
        dBodyID A = body(BodySpec().at(0, 0, 1)), B = body(BodySpec().at(1, 0, 1));
        dJointID j = make(A, B);
        const dxJointUniversal saved = *(dxJointUniversal *)j;
        {
            korvtest::MessageRecorder warnings;
            dJointSetUniversalAxis2(j, 1, 0, 0);
            EXPECT_EQ(warnings.countContaining("zero length vector"), 2u);
        }
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(((dxJointUniversal *)j)->qrel1[i], saved.qrel1[i]);
            EXPECT_EQ(((dxJointUniversal *)j)->qrel2[i], saved.qrel2[i]);
        }
        dVector3 ax1, ax2;
        dJointGetUniversalAxis1(j, ax1);
        dJointGetUniversalAxis2(j, ax2);
        ASSERT_EQ(dCalcVectorDot3(ax1, ax2), 1);
        EXPECT_TRUE(std::isfinite(dJointGetUniversalAngle1(j)));
        EXPECT_TRUE(std::isfinite(dJointGetUniversalAngle2(j)));
        dJointSetUniversalParam(j, dParamHiStop, REAL(0.5));
        dJointSetUniversalParam(j, dParamLoStop2, REAL(-0.5));
        for (int i = 0; i < 20; i++) {
            ASSERT_EQ(step(world, REAL(0.01)), 1);
        }
        for (dBodyID b : {A, B}) {
            for (int k = 0; k < 3; k++) {
                EXPECT_TRUE(std::isfinite(dBodyGetPosition(b)[k]));
                EXPECT_TRUE(std::isfinite(dBodyGetAngularVel(b)[k]));
            }
        }
        dJointGetUniversalAxis1(j, ax1);
        dJointGetUniversalAxis2(j, ax2);
        EXPECT_LT(fabs(dCalcVectorDot3(ax1, ax2)), 0.999);
        dJointDestroy(j);
        dBodyDestroy(A);
        dBodyDestroy(B);
    }
}

// Reversed: the host's axis 1 is the internal axis 2 and its angle 2 the negated internal angle 1;
// the rates are not negated; torques are swapped and negated.
TEST_F(UniversalJoint, ReversedJointSwapsAxesAndNegatesAngleTwo)
{
    dBodyID A = bodyA();
    dJointID fwd = dJointCreateUniversal(world, NULL);
    dJointAttach(fwd, A, NULL);
    dJointSetUniversalAnchor(fwd, anchor[0], anchor[1], anchor[2]);
    dJointSetUniversalAxis1(fwd, 1, 0, 0);
    dJointSetUniversalAxis2(fwd, 0, 1, 0);
    dJointID rev = dJointCreateUniversal(world, NULL);
    dJointAttach(rev, NULL, A);
    dJointSetUniversalAnchor(rev, anchor[0], anchor[1], anchor[2]);
    dJointSetUniversalAxis2(rev, 1, 0, 0); // stored as the internal axis 1
    dJointSetUniversalAxis1(rev, 0, 1, 0);

    dVector3 f1, r2;
    dJointGetUniversalAxis1(fwd, f1);
    dJointGetUniversalAxis2(rev, r2);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(f1[k], r2[k], 1e-6);
    }
    const dReal x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    korvtest::RotateBodyAbout(A, anchor, x, REAL(0.3));
    korvtest::RotateBodyAbout(A, anchor, y, REAL(-0.2));
    EXPECT_NEAR(dJointGetUniversalAngle1(rev), dJointGetUniversalAngle2(fwd), 1e-6);
    EXPECT_NEAR(dJointGetUniversalAngle2(rev), -dJointGetUniversalAngle1(fwd), 1e-6);
    dReal a1, a2;
    dJointGetUniversalAngles(rev, &a1, &a2);
    EXPECT_NEAR(a1, dJointGetUniversalAngle1(rev), 1e-6);
    EXPECT_NEAR(a2, dJointGetUniversalAngle2(rev), 1e-6);

    dVector3 x1, y1;
    dJointGetUniversalAxis1(fwd, x1);
    dJointGetUniversalAxis2(fwd, y1);
    dBodySetAngularVel(A, REAL(0.5) * x1[0] + 2 * y1[0], REAL(0.5) * x1[1] + 2 * y1[1], REAL(0.5) * x1[2] + 2 * y1[2]);
    EXPECT_NEAR(dJointGetUniversalAngle1Rate(rev), dJointGetUniversalAngle2Rate(fwd), 1e-6);
    EXPECT_NEAR(dJointGetUniversalAngle2Rate(rev), dJointGetUniversalAngle1Rate(fwd), 1e-6);
    // The angle-2 rate of the reversed joint runs against the change of its angle 2.
    const double fd = korvtest::FiniteDifferenceRate(A, NULL, [&]() { return (double)dJointGetUniversalAngle2(rev); });
    EXPECT_NEAR(dJointGetUniversalAngle2Rate(rev), -fd, 2e-3);

    // (t1, t2) on the reversed joint is (−t2, −t1) about the internal axes 1 and 2.
    dJointAddUniversalTorques(rev, 3, 5);
    const dReal *t = dBodyGetTorque(A);
    dVector3 i1, i2;
    dJointGetUniversalAxis2(rev, i1);
    dJointGetUniversalAxis1(rev, i2);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(t[k], -5 * i1[k] - 3 * i2[k], 1e-5);
    }
}

// Torques between two bodies are equal and opposite, about the two world axes.
TEST_F(UniversalJoint, TorquesAreEqualAndOpposite)
{
    dBodyID A = bodyA(), B = bodyB();
    dJointID j = make(A, B);
    dJointAddUniversalTorques(j, 2, -3);
    dVector3 ax1, ax2;
    dJointGetUniversalAxis1(j, ax1);
    dJointGetUniversalAxis2(j, ax2);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(dBodyGetTorque(A)[k], 2 * ax1[k] - 3 * ax2[k], 1e-6);
        EXPECT_NEAR(dBodyGetTorque(B)[k], -(2 * ax1[k] - 3 * ax2[k]), 1e-6);
    }
}

TEST_F(UniversalJoint, ParameterGroupsReachTheirUnits)
{
    dJointID j = dJointCreateUniversal(world, NULL);
    dxJointUniversal *u = (dxJointUniversal *)j;
    dJointSetUniversalParam(j, dParamFMax2, 7);
    EXPECT_EQ(u->limot2.fmax, 7);
    EXPECT_EQ(u->limot1.fmax, 0);
    EXPECT_EQ(dJointGetUniversalParam(j, dParamFMax2), 7);
    dJointSetUniversalParam(j, dParamVel, 3);
    EXPECT_EQ(u->limot1.vel, 3);
    dJointSetUniversalParam(j, dParamFMax3, 9);
    EXPECT_EQ(dJointGetUniversalParam(j, dParamFMax3), 0);
    EXPECT_EQ(u->limot1.fmax, 0);
    EXPECT_EQ(u->limot2.fmax, 7);
    // With all stops at ±∞ and no motor: four rows; each active unit adds one.
    dBodyID A = bodyA(), B = bodyB();
    dJointAttach(j, A, B);
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 5);
    dJointSetUniversalParam(j, dParamFMax2, 0);
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 4);
    dJointSetUniversalParam(j, dParamLoStop, -4);
    dJointSetUniversalParam(j, dParamHiStop, 4); // both beyond ±π: not tested
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 4);
    dJointSetUniversalParam(j, dParamLoStop, 0);
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 5);
    EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).nub, 4);
}

TEST_F(UniversalJoint, ChecksReportTheirTexts)
{
    dJointID ball = dJointCreateBall(world, NULL);
    dJointID j = dJointCreateUniversal(world, NULL);
    EXPECT_KORV_DEBUG(dJointSetUniversalAnchor(NULL, 0, 0, 0), 2, "bad joint argument in dJointSetUniversalAnchor()");
    EXPECT_KORV_DEBUG(dJointGetUniversalAxis1(j, NULL), 2, "bad result argument in dJointGetUniversalAxis1()");
    EXPECT_KORV_DEBUG(dJointGetUniversalAngle2(ball), 2, "joint type is not Universal in dJointGetUniversalAngle2()");
    EXPECT_KORV_DEBUG(dJointAddUniversalTorques(NULL, 1, 1), 2, "Bad argument(s) in dJointAddUniversalTorques()");
}

// ---- In a step ----

class UniversalInAStep : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

// A Cardan shaft: the input shaft turns at a constant rate about z, the output shaft about an axis
// at β = 30° to it, the two tied by a universal joint at the point where the axes meet. The input
// yoke carries axis 1 (across the input shaft), the output yoke axis 2 (across the output shaft).
// With θ the angle of axis 1 from the normal of the plane of the shafts, axis 2 stays across both
// the output shaft and axis 1, which works out to tan ψ = cos β·tan θ for the output angle ψ, so
//     ω_out / ω_in = cos β / (1 − sin²β·sin²θ).
// Each shaft turns on a piston joint to the world whose sliding is locked by equal stops; the input
// is driven by that joint's angle motor.
TEST_P(UniversalInAStep, CardanShaftOutputRateFollowsTheClosedForm)
{
    const double pi = 3.141592653589793;
    const double beta = pi / 6;
    const dReal w_in = 2;
    dWorldSetGravity(world, 0, 0, 0);
    dWorldSetQuickStepNumIterations(world, 100);
    const dReal s1[3] = {0, 0, 1};
    const dReal s2[3] = {0, (dReal)sin(beta), (dReal)cos(beta)};
    dBodyID in = body(BodySpec().at(0, 0, -1).weighing(1, REAL(0.3)));
    dBodyID out = body(BodySpec().at(s2[0], s2[1], s2[2]).weighing(1, REAL(0.3)));
    const dBodyID shafts[2] = {in, out};
    const dReal *axes[2] = {s1, s2};
    for (int i = 0; i < 2; i++) {
        dJointID bearing = dJointCreatePiston(world, NULL);
        dJointAttach(bearing, shafts[i], NULL);
        const dReal *p = dBodyGetPosition(shafts[i]);
        dJointSetPistonAnchor(bearing, p[0], p[1], p[2]);
        dJointSetPistonAxis(bearing, axes[i][0], axes[i][1], axes[i][2]);
        dJointSetPistonParam(bearing, dParamLoStop, 0);
        dJointSetPistonParam(bearing, dParamHiStop, 0);
        if (i == 0) {
            dJointSetPistonParam(bearing, dParamVel2, w_in);
            dJointSetPistonParam(bearing, dParamFMax2, 1000);
        }
    }
    dJointID cardan = dJointCreateUniversal(world, NULL);
    dJointAttach(cardan, in, out);
    dJointSetUniversalAnchor(cardan, 0, 0, 0);
    dJointSetUniversalAxis1(cardan, 1, 0, 0);
    // Across the output shaft and axis 1: s2 × x.
    dJointSetUniversalAxis2(cardan, 0, s2[2], -s2[1]);
    dBodySetAngularVel(in, 0, 0, w_in);
    dBodySetAngularVel(out, 0, (dReal)(w_in * cos(beta) * s2[1]), (dReal)(w_in * cos(beta) * s2[2]));

    const dReal h = REAL(0.002);
    double worst = 0;
    int checked = 0;
    for (int i = 0; i < 1600; i++) {
        ASSERT_EQ(GetParam()(world, h), 1);
        dVector3 a1;
        dJointGetUniversalAxis1(cardan, a1);
        const double theta = atan2(a1[1], a1[0]);
        const double win = dCalcVectorDot3(dBodyGetAngularVel(in), s1);
        const double wout = dCalcVectorDot3(dBodyGetAngularVel(out), s2);
        const double sb = sin(beta), st = sin(theta);
        const double expected = cos(beta) / (1 - sb * sb * st * st);
        worst = fmax(worst, fabs(wout / win - expected) / expected);
        checked++;
    }
    // More than a full turn of the input was covered.
    dVector3 a1;
    dJointGetUniversalAxis1(cardan, a1);
    EXPECT_GT(checked * h * w_in, 2 * pi);
    EXPECT_LT(worst, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Steppers, UniversalInAStep, ::testing::ValuesIn(korvtest::kSteppers), korvtest::StepperTestName);

} // namespace
