// Ball joint: its rows against a finite-difference Jacobian of the anchor separation, its
// right-hand side, its own ERP and CFM, its anchors in both attachment orders, and its checks.

#include <math.h>
#include <string>
#include <tuple>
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

using korvtest::BodySpec;
using korvtest::JointRows;
using korvtest::RowLayout;

class BallJoint : public korvtest::WorldFixture {};

// World positions of the two anchors of the rows, in double: body 1's anchor and body 2's (or the
// stored world point).
void anchorPositions(dxJointBall *j, double x1[3], double x2[3])
{
    dxBody *b1 = j->node[0].body;
    dxBody *b2 = j->node[1].body;
    for (int i = 0; i < 3; i++) {
        x1[i] = b1->posr.pos[i];
        x2[i] = b2 != NULL ? b2->posr.pos[i] : j->anchor2[i];
        for (int k = 0; k < 3; k++) {
            x1[i] += (double)b1->posr.R[4 * i + k] * j->anchor1[k];
            if (b2 != NULL) {
                x2[i] += (double)b2->posr.R[4 * i + k] * j->anchor2[k];
            }
        }
    }
}

// The ball joint in the shared row table: three rows, the anchor separation, at the joint's own ERP.
const int ball_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Ball";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, korvtest::Attachment attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreateBall(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dReal anchor[3];
        random.pointNear(dBodyGetPosition(A), 1, anchor);
        dJointSetBallAnchor(j, anchor[0], anchor[1], anchor[2]);
        dJointSetBallParam(j, dParamERP, REAL(0.45));
        return j;
    };
    c.errors = [](dJointID j, dReal) {
        double x1[3], x2[3];
        anchorPositions((dxJointBall *)j, x1, x2);
        const double erp = dJointGetBallParam(j, dParamERP);
        return std::vector<korvtest::RowError>{{x1[0] - x2[0], erp}, {x1[1] - x2[1], erp}, {x1[2] - x2[2], erp}};
    };
    return c;
}());

// The position error the rows remove: body 1's anchor minus body 2's.
korvtest::PositionError separation(dxJointBall *j)
{
    return [j]() {
        double x1[3], x2[3];
        anchorPositions(j, x1, x2);
        return std::vector<double>{x1[0] - x2[0], x1[1] - x2[1], x1[2] - x2[2]};
    };
}

// Rotated bodies whose anchors have drifted apart, tied to each other, to the world, and to the
// world in reverse; each in both stepper layouts. The rows are the derivative of the anchor
// separation and ask for the fraction erp of it per step, at the joint's own ERP and CFM.
TEST_F(BallJoint, RowsAreTheDerivativeOfTheAnchorSeparation)
{
    enum Attachment { TwoBodies, ToWorld, Reversed };
    for (Attachment attachment : {TwoBodies, ToWorld, Reversed}) {
        for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
            dBodyID A = body(BodySpec().at(REAL(0.3), REAL(-0.2), REAL(1.1)).rotated(1, 2, 3, REAL(0.7)));
            dBodyID B = body(BodySpec().at(REAL(1.4), REAL(0.5), REAL(0.6)).rotated(-2, 1, REAL(0.5), REAL(1.9)));
            dxJointBall *j = (dxJointBall *)dJointCreateBall(world, NULL);
            switch (attachment) {
            case TwoBodies:
                dJointAttach(j, A, B);
                break;
            case ToWorld:
                dJointAttach(j, A, NULL);
                break;
            case Reversed:
                dJointAttach(j, NULL, A);
                break;
            }
            dJointSetBallAnchor(j, REAL(0.9), REAL(0.1), REAL(0.4));
            dJointSetBallParam(j, dParamERP, REAL(0.3));
            dJointSetBallParam(j, dParamCFM, REAL(0.025));
            // Let the anchors drift apart.
            const dReal *p = dBodyGetPosition(A);
            dBodySetPosition(A, p[0] + REAL(0.05), p[1] - REAL(0.12), p[2] + REAL(0.07));
            dQuaternion q;
            dQFromAxisAndAngle(q, 0, 1, 1, REAL(0.8));
            dBodySetQuaternion(A, q);

            const dReal fps = 50;
            // The world ERP handed in is not the joint's: the rows must ignore it.
            const JointRows rows = korvtest::CaptureRows(j, fps, REAL(0.9), layout);
            SCOPED_TRACE(testing::Message() << "attachment " << attachment << " layout " << (int)layout);
            EXPECT_EQ(rows.max_m, 3);
            ASSERT_EQ(rows.m, 3);
            EXPECT_EQ(rows.nub, 3);
            EXPECT_TRUE(rows.stayedInside);

            const std::vector<double> g = separation(j)();
            ASSERT_GT(fabs(g[0]) + fabs(g[1]) + fabs(g[2]), 0.05);
            korvtest::ExpectJacobianNear(rows, 0,
                                         korvtest::FiniteDifferenceJacobian(j->node[0].body, j->node[1].body, separation(j)),
                                         2e-4);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(rows.c[i], -fps * 0.3 * g[i], 1e-4 * fabs(fps * 0.3 * g[i]) + 1e-5) << i;
                EXPECT_EQ(rows.cfm[i], REAL(0.025));
                EXPECT_EQ(rows.lo[i], -dInfinity);
                EXPECT_EQ(rows.hi[i], dInfinity);
                EXPECT_EQ(rows.findex[i], -1);
            }
            dJointDestroy(j);
            dBodyDestroy(A);
            dBodyDestroy(B);
        }
    }
}

// Anchors that coincide give a zero right-hand side.
TEST_F(BallJoint, CoincidingAnchorsAskForNoCorrection)
{
    dBodyID A = body(BodySpec().at(1, 2, 3).rotated(1, 1, 0, REAL(0.4)));
    dBodyID B = body(BodySpec().at(-1, 0, 2).rotated(0, 0, 1, REAL(2.5)));
    dJointID j = dJointCreateBall(world, NULL);
    dJointAttach(j, A, B);
    dJointSetBallAnchor(j, 0, 1, 2);
    const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(rows.c[i], 0, 2e-4);
    }
}

TEST_F(BallJoint, ErpAndCfmAreTakenFromTheWorldAtCreation)
{
    dWorldSetERP(world, REAL(0.4));
    dWorldSetCFM(world, REAL(0.003));
    dJointID j = dJointCreateBall(world, NULL);
    dWorldSetERP(world, REAL(0.7));
    dWorldSetCFM(world, REAL(0.009));
    EXPECT_EQ(dJointGetBallParam(j, dParamERP), REAL(0.4));
    EXPECT_EQ(dJointGetBallParam(j, dParamCFM), REAL(0.003));

    // Only the first group's CFM and ERP exist.
    for (int parameter : {dParamCFM2, dParamERP3, dParamLoStop, dParamFMax, dParamSuspensionERP}) {
        dJointSetBallParam(j, parameter, 5);
        EXPECT_EQ(dJointGetBallParam(j, parameter), 0) << parameter;
    }
    EXPECT_EQ(dJointGetBallParam(j, dParamERP), REAL(0.4));
    EXPECT_EQ(dJointGetBallParam(j, dParamCFM), REAL(0.003));
    dJointSetBallParam(j, dParamERP1, REAL(0.5));
    dJointSetBallParam(j, dParamCFM, REAL(0.01));
    EXPECT_EQ(dJointGetBallParam(j, dParamERP), REAL(0.5));
    EXPECT_EQ(dJointGetBallParam(j, dParamCFM1), REAL(0.01));
}

TEST_F(BallJoint, AnchorsInBothAttachmentOrders)
{
    dBodyID A = body(BodySpec().at(1, 0, 0).rotated(0, 0, 1, REAL(0.5)));
    dBodyID B = body(BodySpec().at(0, 2, 0).rotated(1, 0, 0, REAL(-1.2)));
    dJointID j = dJointCreateBall(world, NULL);
    dVector3 a1, a2;

    // Attaching a new joint puts its anchor at body 1's centre.
    dJointAttach(j, A, B);
    dJointGetBallAnchor(j, a1);
    dJointGetBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 1, 0, 0, 1e-5);
    EXPECT_VEC3_NEAR(a2, 1, 0, 0, 1e-5);

    dJointSetBallAnchor(j, 3, -1, 2);
    dJointGetBallAnchor(j, a1);
    dJointGetBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 3, -1, 2, 1e-5);
    EXPECT_VEC3_NEAR(a2, 3, -1, 2, 1e-5);

    // Moving a body carries its anchor along.
    dBodySetPosition(B, 0, 2, 1);
    dJointGetBallAnchor(j, a1);
    dJointGetBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 3, -1, 2, 1e-5);
    EXPECT_VEC3_NEAR(a2, 3, -1, 3, 1e-5);

    // Re-attaching keeps body 1's anchor and moves body 2's onto it.
    dJointAttach(j, A, B);
    dJointGetBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a2, 3, -1, 2, 1e-5);

    // Tied as (null, B): the host's first anchor is the fixed world point, the second is on B.
    dJointAttach(j, NULL, B);
    dJointSetBallAnchor(j, 5, 6, 7);
    dBodySetPosition(B, 0, 2, 0);
    dJointGetBallAnchor(j, a1);
    dJointGetBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a1, 5, 6, 7, 1e-5);
    EXPECT_VEC3_NEAR(a2, 5, 6, 6, 1e-5);

    // The second anchor is stored as given: a world point without body 2, a body-2 point with it.
    dJointAttach(j, A, NULL);
    dJointSetBallAnchor2(j, 8, 9, 10);
    dJointGetBallAnchor2(j, a2);
    EXPECT_VEC3_NEAR(a2, 8, 9, 10, 0);
    dJointAttach(j, A, B);
    dJointSetBallAnchor2(j, 0, 0, 1);
    dJointGetBallAnchor2(j, a2);
    const dReal *R = dBodyGetRotation(B);
    EXPECT_VEC3_NEAR(a2, R[2], 2 + R[6], R[10], 1e-5);
}

TEST(BallJointDeathTest, ChecksComeInTheirOrder)
{
    EXPECT_KORV_DEBUG(dJointSetBallAnchor(NULL, 0, 0, 0), 2, "bad joint argument in dJointSetBallAnchor()");
    EXPECT_KORV_DEBUG(dJointGetBallParam(NULL, dParamCFM), 2, "bad joint argument in dJointGetBallParam()");
    // A null result is reported before the joint's type.
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dContact c = {};
            dJointGetBallAnchor(dJointCreateContact(w, NULL, &c), NULL);
        },
        2, "bad result argument in dJointGetBallAnchor()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dContact c = {};
            dVector3 result;
            dJointGetBallAnchor2(dJointCreateContact(w, NULL, &c), result);
        },
        2, "joint type is not Ball in dJointGetBallAnchor2()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dContact c = {};
            dJointSetBallParam(dJointCreateContact(w, NULL, &c), dParamCFM, 0);
        },
        2, "joint type is not Ball in dJointSetBallParam()");
}

// A sphere of radius r and mass m on a ball joint at distance L from its centre is a physical
// pendulum: T = 2π·√((I + m·L²)/(m·g·L)) with I = (2/5)·m·r², and for an amplitude θ₀ the period
// grows by the factor 1 + θ₀²/16 to second order. The joint keeps its anchors together and the
// swing in its plane. Cases: a fine step for one period, and a smaller swing at a coarse step
// for several periods.
struct PendulumCase {
    const char *name;
    double theta0; // amplitude
    double h;      // step
    dReal pivot[3];
    int steps;
    double gapTolerance;   // largest anchor gap over the run
    double planeTolerance; // largest distance from the swing plane at the end
};
void PrintTo(const PendulumCase &c, std::ostream *os) { *os << c.name; } // in test lists and failures

const PendulumCase kPendulumCases[] = {
    {"FineStep", 0.1, 0.001, {REAL(0.5), REAL(-0.25), 2}, 2500, 1e-3, 1e-4},
    {"CoarseStep", 0.05, 0.01, {0, 0, 0}, 1000, 1e-4, 1e-6},
};

class BallPendulum : public korvtest::WorldFixture,
                     public ::testing::WithParamInterface<std::tuple<korvtest::Stepper, PendulumCase>> {};

TEST_P(BallPendulum, SwingsWithThePeriodOfAPhysicalPendulum)
{
    const korvtest::Stepper stepper = std::get<0>(GetParam());
    const PendulumCase &c = std::get<1>(GetParam());
    const double L = 1, r = 0.1, g = 9.81;
    dWorldSetGravity(world, 0, 0, (dReal)-g);
    korvtest::Pendulum p = korvtest::MakeBallPendulum(world, c.pivot, (dReal)L, (dReal)c.theta0);

    // Times at which x crosses the pivot, linearly interpolated within the step.
    std::vector<double> crossings;
    double previous_x = dBodyGetPosition(p.body)[0] - c.pivot[0];
    double worst_gap = 0;
    for (int i = 1; i <= c.steps; i++) {
        ASSERT_EQ(stepper(world, (dReal)c.h), 1);
        const double x = dBodyGetPosition(p.body)[0] - c.pivot[0];
        if ((previous_x > 0) != (x > 0)) {
            crossings.push_back(c.h * (i - 1 + previous_x / (previous_x - x)));
        }
        previous_x = x;
        dVector3 a1, a2;
        dJointGetBallAnchor(p.joint, a1);
        dJointGetBallAnchor2(p.joint, a2);
        worst_gap = fmax(worst_gap, sqrt((double)(a1[0] - a2[0]) * (a1[0] - a2[0]) +
                                         (double)(a1[1] - a2[1]) * (a1[1] - a2[1]) +
                                         (double)(a1[2] - a2[2]) * (a1[2] - a2[2])));
    }
    ASSERT_GE(crossings.size(), 2u);
    // Successive crossings are half a period apart.
    const double period = 2 * (crossings.back() - crossings.front()) / (double)(crossings.size() - 1);
    const double I = 0.4 * r * r; // per unit mass
    const double expected = 2 * 3.14159265358979323846 * sqrt((I + L * L) / (g * L)) * (1 + c.theta0 * c.theta0 / 16);
    EXPECT_NEAR(period, expected, 0.002 * expected);
    EXPECT_LT(worst_gap, c.gapTolerance);
    EXPECT_NEAR(dBodyGetPosition(p.body)[1], c.pivot[1], c.planeTolerance);
}

INSTANTIATE_TEST_SUITE_P(Steppers, BallPendulum,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSteppers), ::testing::ValuesIn(kPendulumCases)),
                         [](const ::testing::TestParamInfo<std::tuple<korvtest::Stepper, PendulumCase>> &info) {
                             return korvtest::StepperName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
