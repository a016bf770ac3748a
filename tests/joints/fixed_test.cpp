// Fixed joint: its rows in the shared row table, its own ERP and CFM on the position rows, the
// recorded pose, checks, and with both steppers a glued pair that moves as one rigid body and a
// body held in place against the world.

#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_row_cases.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::Attachment;
using korvtest::BodySpec;
using korvtest::JointRows;

// ---- The row table ----

// Rows 0..2: body 1's centre off its recorded place, p1 − (p2 + R1·offset) or p1 − offset against
// the world, at the joint's own ERP. Rows 3..5: the turn away from the recorded relative rotation,
// at the world's ERP.
std::vector<korvtest::RowError> fixedErrors(dJointID jid, dReal worldERP)
{
    dxJointFixed *j = (dxJointFixed *)jid;
    dBodyID b1 = korvtest::JointBody1(j), b2 = korvtest::JointBody2(j);
    const dReal *p1 = dBodyGetPosition(b1);
    double place[3];
    if (b2 != NULL) {
        korvtest::BodyDirection(b1, j->offset, place);
        for (int i = 0; i < 3; i++) place[i] += dBodyGetPosition(b2)[i];
    } else {
        for (int i = 0; i < 3; i++) place[i] = j->offset[i];
    }
    double rot[3];
    korvtest::OrientationError(b1, b2, j->qrel, rot);
    std::vector<korvtest::RowError> errors;
    for (int i = 0; i < 3; i++) {
        errors.push_back({p1[i] - place[i], j->erp});
    }
    for (int i = 0; i < 3; i++) {
        errors.push_back({rot[i], worldERP});
    }
    return errors;
}

const int fixed_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Fixed";
    c.make = [](dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &) {
        dJointID j = dJointCreateFixed(w, NULL);
        korvtest::AttachAs(j, A, B, attachment);
        dJointSetFixed(j);
        dJointSetFixedParam(j, dParamERP, REAL(0.55));
        dJointSetFixedParam(j, dParamCFM, REAL(0.02));
        return j;
    };
    c.errors = fixedErrors;
    return c;
}());

// ---- Parameters and the recorded pose ----

class FixedJoint : public korvtest::WorldFixture {};

TEST_F(FixedJoint, OwnErpAndCfmOnThePositionRowsOnly)
{
    dWorldSetERP(world, REAL(0.4));
    dWorldSetCFM(world, REAL(0.003));
    dJointID j = dJointCreateFixed(world, NULL);
    dWorldSetERP(world, REAL(0.25));
    EXPECT_EQ(dJointGetFixedParam(j, dParamERP), REAL(0.4));
    EXPECT_EQ(dJointGetFixedParam(j, dParamCFM), REAL(0.003));
    for (int parameter : {dParamLoStop, dParamCFM2, dParamERP3, dParamFMax}) {
        dJointSetFixedParam(j, parameter, 5);
        EXPECT_EQ(dJointGetFixedParam(j, parameter), 0) << parameter;
    }
    dJointSetFixedParam(j, dParamCFM, REAL(0.02));
    dJointSetFixedParam(j, dParamERP, REAL(0.6));
    EXPECT_EQ(dJointGetFixedParam(j, dParamCFM), REAL(0.02));

    dBodyID A = body(BodySpec().at(1, 0, 0).rotated(0, 1, 0, REAL(0.3)));
    dBodyID B = body(BodySpec().at(0, 0, 0));
    dJointAttach(j, A, B);
    dJointSetFixed(j);
    // At the recorded pose nothing is asked of the rows; moved off it, the position rows correct
    // at the joint's ERP and the rotation rows at the world's.
    JointRows rows = korvtest::CaptureRows(j, 100, dWorldGetERP(world));
    EXPECT_EQ(rows.max_m, 6);
    ASSERT_EQ(rows.m, 6);
    EXPECT_EQ(rows.nub, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(rows.c[i], 0, 1e-5) << i;
        EXPECT_EQ(rows.cfm[i], i < 3 ? REAL(0.02) : dWorldGetCFM(world)) << i;
    }
    dBodySetPosition(A, 1, REAL(0.1), 0);
    rows = korvtest::CaptureRows(j, 100, dWorldGetERP(world));
    EXPECT_NEAR(rows.c[1], -100 * 0.6 * 0.1, 1e-4);
}

TEST_F(FixedJoint, RecordsThePoseOnlyWhenAsked)
{
    dxJointFixed *j = (dxJointFixed *)dJointCreateFixed(world, NULL);
    dJointSetFixed(j);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(j->qrel[i], 0);
        EXPECT_EQ(j->offset[i], 0);
    }
    // Attaching records nothing: without dJointSetFixed the rows pull body 1 onto the world's
    // origin.
    dBodyID A = body(BodySpec().at(1, 2, 3));
    dJointAttach(j, A, NULL);
    EXPECT_EQ(j->offset[0], 0);
    JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_NEAR(rows.c[2], -100 * dJointGetFixedParam(j, dParamERP) * 3, 1e-3);
    // Against the world the position rows have no angular part.
    dJointSetFixed(j);
    rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(rows.c[i], 0, 1e-6);
        for (int k = 3; k < 12; k++) {
            EXPECT_EQ(rows.J[i][k], 0) << i << " " << k;
        }
    }
}

TEST(FixedJointDeathTest, ChecksComeInTheirOrder)
{
    EXPECT_KORV_DEBUG(dJointSetFixed(NULL), 2, "bad joint argument in dJointSetFixed()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointGetFixedParam(dJointCreateNull(w, NULL), dParamCFM);
        },
        2, "joint type is not Fixed in dJointGetFixedParam()");
}

// ---- Physics with both steppers ----

class FixedPhysics : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {};

// Two spheres (m 1, I 0.1 each) glued 2 apart along x, pushed sideways at one of them by F: the
// pair's centre accelerates at F/(m1 + m2) and the pair turns about its centre as one body of
// inertia I_z = 2·0.1 + 2·1·1² = 2.2 under the torque r × F, while the two keep their distance
// and relative rotation.
TEST_P(FixedPhysics, GluedPairMovesAsOneRigidBody)
{
    dBodyID A = body(BodySpec().at(-1, 0, 0).rotated(1, 1, 0, REAL(0.4)));
    dBodyID B = body(BodySpec().at(1, 0, 0).rotated(0, 0, 1, REAL(-1.3)));
    dJointID j = dJointCreateFixed(world, NULL);
    dJointAttach(j, A, B);
    dJointSetFixed(j);
    dQuaternion q_rel0;
    dQMultiply1(q_rel0, dBodyGetQuaternion(A), dBodyGetQuaternion(B));

    const double F = 1, h = 0.005;
    const int n = 60;
    double worst_distance = 0;
    for (int i = 1; i <= n; i++) {
        // The force stays at A's centre and along y; the arm turns with the pair.
        dBodyAddForce(A, 0, (dReal)F, 0);
        ASSERT_EQ(GetParam()(world, (dReal)h), 1);
        const dReal *pa = dBodyGetPosition(A), *pb = dBodyGetPosition(B);
        const double d = sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                              (pa[2] - pb[2]) * (pa[2] - pb[2]));
        worst_distance = fmax(worst_distance, fabs(d - 2));
    }
    const double t = n * h;
    const dReal *va = dBodyGetLinearVel(A), *vb = dBodyGetLinearVel(B);
    // Linear momentum: exactly the impulse.
    EXPECT_NEAR(va[1] + vb[1], F * t, 1e-4);
    EXPECT_NEAR(va[0] + vb[0], 0, 1e-4);
    // Turning: τ_z = −F·cos θ with θ = ω·t/2 ≈ 0.02, so ω_z ≈ −F·t/2.2 within 0.1 %.
    const double omega = -F * t / 2.2;
    EXPECT_NEAR(dBodyGetAngularVel(A)[2], omega, 0.01 * fabs(omega));
    EXPECT_NEAR(dBodyGetAngularVel(B)[2], omega, 0.01 * fabs(omega));
    // One body: the velocities of the centres differ by ω × (pb − pa).
    const dReal *pa = dBodyGetPosition(A), *pb = dBodyGetPosition(B);
    EXPECT_NEAR(vb[1] - va[1], omega * (pb[0] - pa[0]), 1e-3 * fabs(omega) + 1e-5);
    EXPECT_LT(worst_distance, 1e-4);
    dQuaternion q_rel;
    dQMultiply1(q_rel, dBodyGetQuaternion(A), dBodyGetQuaternion(B));
    EXPECT_GT(fabs(q_rel[0] * q_rel0[0] + q_rel[1] * q_rel0[1] + q_rel[2] * q_rel0[2] + q_rel[3] * q_rel0[3]),
              1 - 1e-6);
}

// A spinning body fixed to the world under gravity stays where and how it was recorded.
TEST_P(FixedPhysics, HoldsABodyAgainstTheWorld)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dBodyID A = body(BodySpec().at(1, 2, 3).rotated(1, 2, 3, REAL(0.8)).spinning(1, 0, 0));
    dQuaternion q0;
    for (int i = 0; i < 4; i++) q0[i] = dBodyGetQuaternion(A)[i];
    dJointID j = dJointCreateFixed(world, NULL);
    dJointAttach(j, A, NULL);
    dJointSetFixed(j);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
    }
    const dReal *p = dBodyGetPosition(A), *q = dBodyGetQuaternion(A);
    EXPECT_NEAR(p[0], 1, 1e-3);
    EXPECT_NEAR(p[1], 2, 1e-3);
    EXPECT_NEAR(p[2], 3, 1e-3);
    EXPECT_GT(fabs(q[0] * q0[0] + q[1] * q0[1] + q[2] * q0[2] + q[3] * q0[3]), 1 - 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Steppers, FixedPhysics, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
