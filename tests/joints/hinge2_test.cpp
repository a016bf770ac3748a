// Hinge-2 joint: its rows in the shared row table, a fresh attachment, parameter groups and row
// counts, the two angles against known turns and their rates against finite differences, torques,
// parallel axes that the step survives, checks, and with both steppers a four-wheel car on
// host-made ground contacts whose static sag follows its suspension ERP and CFM and whose wheels
// turn at their motors' target.

#include <math.h>
#include <string>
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

using korvtest::Attachment;
using korvtest::BodySpec;
using korvtest::JointRows;

// ---- The row table ----

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Rows 0..2: the anchor separation x1 − x2 along ax1 (the suspension, at its own ERP) and along
// p and q of dPlaneSpace(ax1). Row 3: the change of the angle θ between the axes since they were
// set, −sin(θ − θ0) = −(s·c0 − c·s0) with s = |ax1 × ax2| and c = ax1·ax2. Row 4 (a stop the case
// leaves active): angle 1 minus the stop.
std::vector<korvtest::RowError> hinge2Errors(dJointID jid, dReal worldERP)
{
    dxJointHinge2 *j = (dxJointHinge2 *)jid;
    dBodyID b1 = korvtest::JointBody1(j), b2 = korvtest::JointBody2(j);
    double x1[3], x2[3], d[3], a1[3], a2[3];
    korvtest::BodyPoint(b1, j->anchor1, x1);
    korvtest::BodyPoint(b2, j->anchor2, x2);
    korvtest::BodyDirection(b1, j->axis1, a1);
    korvtest::BodyDirection(b2, j->axis2, a2);
    for (int i = 0; i < 3; i++) d[i] = x1[i] - x2[i];
    dVector3 ax = {(dReal)a1[0], (dReal)a1[1], (dReal)a1[2], 0}, p, q;
    dPlaneSpace(ax, p, q);
    const double pd[3] = {p[0], p[1], p[2]}, qd[3] = {q[0], q[1], q[2]};
    const double cr[3] = {a1[1] * a2[2] - a1[2] * a2[1], a1[2] * a2[0] - a1[0] * a2[2], a1[0] * a2[1] - a1[1] * a2[0]};
    const double s = sqrt(dot3(cr, cr)), c = dot3(a1, a2);
    const double stop = j->limot1.limit == 1 ? j->limot1.lostop : j->limot1.histop;
    return {{dot3(a1, d), j->susp_erp},
            {dot3(pd, d), worldERP},
            {dot3(qd, d), worldERP},
            {-(s * j->c0 - c * j->s0), worldERP},
            {dJointGetHinge2Angle1(j) - stop, j->limot1.stop_erp}};
}

// A random anchor and axes, body 2 then steered about axis 1 and
// spun about axis 2, and one stop of angle 1 set 0.1 inside the steering angle.
dJointID makeHinge2(dWorldID w, dBodyID A, dBodyID B, Attachment attachment, korvtest::CaseRandom &random)
{
    dJointID j = dJointCreateHinge2(w, NULL);
    korvtest::AttachAs(j, A, B, attachment);
    dReal anchor[3], axis1[3], axis2[3];
    random.pointNear(dBodyGetPosition(B), 1, anchor);
    do {
        random.direction(axis1);
    } while (fabs(fabs(axis1[2]) - 0.7071) < 0.05);
    // Axis 2 across axis 1, as on a wheel: only then is the steering row about axis 1 the
    // derivative of angle 1 (with the axes at an angle θ the row also sees cos θ of the free spin
    // about axis 2, which angle 1 does not).
    double k;
    do {
        random.direction(axis2);
        k = axis1[0] * axis2[0] + axis1[1] * axis2[1] + axis1[2] * axis2[2];
    } while (fabs(k) > 0.9);
    for (int i = 0; i < 3; i++) axis2[i] -= (dReal)(k * axis1[i]);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axis1(j, axis1[0], axis1[1], axis1[2]);
    dJointSetHinge2Axis2(j, axis2[0], axis2[1], axis2[2]);
    dJointSetHinge2Param(j, dParamSuspensionERP, REAL(0.7));

    dVector3 spin;
    dJointGetHinge2Axis2(j, spin);
    korvtest::RotateBodyAbout(B, anchor, spin, (dReal)random.uniform(-3, 3));
    korvtest::RotateBodyAbout(B, anchor, axis1, (dReal)random.uniform(-2, 2));
    const dReal angle = dJointGetHinge2Angle1(j);
    dJointSetHinge2Param(j, dParamStopERP, REAL(0.6));
    if (random.uniform(0, 1) < 0.5) {
        dJointSetHinge2Param(j, dParamLoStop, angle + REAL(0.1));
    } else {
        dJointSetHinge2Param(j, dParamHiStop, angle - REAL(0.1));
    }
    return j;
}

const int hinge2_rows_registered = korvtest::RegisterJointRowCase([] {
    korvtest::JointRowCase c;
    c.name = "Hinge2";
    c.attachments = {Attachment::TwoBodies};
    c.make = makeHinge2;
    c.errors = hinge2Errors;
    c.fd_step = 3e-3;
    return c;
}());

// ---- Attachment, parameters, rows ----

class Hinge2Joint : public korvtest::WorldFixture {};

// Unattached, nothing is stored and angle 2 reads 0; attached without any set call, the anchor is
// body 1's centre, axis 1 body 1's x and axis 2 body 2's y, and both angles read 0.
TEST_F(Hinge2Joint, FreshJointAttachedWithoutSetCalls)
{
    dJointID j = dJointCreateHinge2(world, NULL);
    EXPECT_EQ(dJointGetType(j), dJointTypeHinge2);
    EXPECT_EQ(dJointGetHinge2Angle2(j), 0);
    EXPECT_EQ(dJointGetHinge2Angle1Rate(j), 0);
    EXPECT_EQ(dJointGetHinge2Angle2Rate(j), 0);
    dJointSetHinge2Axis1(j, 0, 0, 1);
    dVector3 untouched = {7, 7, 7, 7};
    dJointGetHinge2Axis1(j, untouched);
    dJointGetHinge2Axis2(j, untouched);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(untouched[2], 7);

    dBodyID A = body(BodySpec().at(1, 2, 3).rotated(0, 0, 1, REAL(0.5)));
    dBodyID B = body(BodySpec().at(1, 3, 3).rotated(1, 0, 0, REAL(0.3)));
    dJointAttach(j, A, B);
    dVector3 v;
    dJointGetHinge2Anchor(j, v);
    EXPECT_VEC3_NEAR_TO(v, dBodyGetPosition(A), 1e-5);
    dJointGetHinge2Anchor2(j, v);
    EXPECT_VEC3_NEAR_TO(v, dBodyGetPosition(A), 1e-5);
    const dReal *R1 = dBodyGetRotation(A), *R2 = dBodyGetRotation(B);
    const dReal x1[3] = {R1[0], R1[4], R1[8]}, y2[3] = {R2[1], R2[5], R2[9]};
    dJointGetHinge2Axis1(j, v);
    EXPECT_VEC3_NEAR_TO(v, x1, 1e-5);
    dJointGetHinge2Axis2(j, v);
    EXPECT_VEC3_NEAR_TO(v, y2, 1e-5);
    EXPECT_NEAR(dJointGetHinge2Angle1(j), 0, 1e-6);
    EXPECT_NEAR(dJointGetHinge2Angle2(j), 0, 1e-6);
}

TEST_F(Hinge2Joint, ParameterGroupsAndRowCounts)
{
    dWorldSetERP(world, REAL(0.3));
    dWorldSetCFM(world, REAL(0.002));
    dxJointHinge2 *j = (dxJointHinge2 *)dJointCreateHinge2(world, NULL);
    EXPECT_EQ(dJointGetHinge2Param(j, dParamSuspensionERP), REAL(0.3));
    EXPECT_EQ(dJointGetHinge2Param(j, dParamSuspensionCFM), REAL(0.002));
    dJointSetHinge2Param(j, dParamSuspensionCFM, REAL(0.01));
    dJointSetHinge2Param(j, dParamSuspensionERP2, REAL(0.9));
    EXPECT_EQ(dJointGetHinge2Param(j, dParamSuspensionERP2), 0);
    EXPECT_EQ(dJointGetHinge2Param(j, dParamSuspensionERP), REAL(0.3));
    dJointSetHinge2Param(j, dParamVel2, 4);
    dJointSetHinge2Param(j, dParamLoStop2, REAL(-0.1));
    dJointSetHinge2Param(j, dParamHiStop2, REAL(0.1));
    dJointSetHinge2Param(j, dParamVel3, 5);
    EXPECT_EQ(dJointGetHinge2Param(j, dParamVel2), 4);
    EXPECT_EQ(dJointGetHinge2Param(j, dParamVel), 0);
    EXPECT_EQ(dJointGetHinge2Param(j, dParamVel3), 0);
    EXPECT_EQ(j->limot2.lostop, REAL(-0.1));

    dBodyID A = body(BodySpec().at(0, 0, 1));
    dBodyID B = body(BodySpec().at(0, 1, 0));
    dJointAttach(j, A, B);
    dJointSetHinge2Axis1(j, 0, 0, 1);
    dJointSetHinge2Axis2(j, 0, 1, 0);
    // Body 2 spun far past its own stops: they are never tested.
    const dReal anchor[3] = {0, 0, 1}, y[3] = {0, 1, 0};
    korvtest::RotateBodyAbout(B, anchor, y, 1);
    JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.3));
    EXPECT_EQ(rows.max_m, 6);
    EXPECT_EQ(rows.m, 4);
    EXPECT_EQ(rows.nub, 4);
    EXPECT_EQ(rows.cfm[0], REAL(0.01));
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(rows.cfm[i], REAL(0.002)) << i;
    }

    // Axis 1 at a stop and the axis-2 motor powered: six rows, the steering stop first. (A
    // powered motor resting on a stop pushes the bodies under the world's step lock, which only a
    // step provides.)
    dJointSetHinge2Param(j, dParamFMax2, 2);
    dJointSetHinge2Param(j, dParamHiStop, REAL(-0.2));
    dJointSetHinge2Param(j, dParamLoStop, REAL(-0.5));
    rows = korvtest::CaptureRows(j, 100, REAL(0.3));
    ASSERT_EQ(rows.m, 6);
    EXPECT_EQ(rows.nub, 4);
    EXPECT_EQ(j->limot1.limit, 2);
    EXPECT_EQ(rows.hi[4], 0);
    EXPECT_EQ(rows.c[5], 4);
    EXPECT_EQ(rows.lo[5], -2);
    EXPECT_TRUE(rows.stayedInside);
}

// Steering body 2 by +a about axis 1 makes angle 1 read −a (body 1 turned by −a relative to it);
// spinning it by +b about axis 2 makes angle 2 read +b. The angle-1 rate is the derivative of
// angle 1; the angle-2 rate is (ω1 − ω2)·axis 2, the negated derivative of angle 2.
TEST_F(Hinge2Joint, AnglesFollowKnownTurnsAndRatesTheirDerivatives)
{
    dBodyID A = body(BodySpec().at(0, 0, 1).rotated(1, 2, 3, REAL(0.6)));
    dBodyID B = body(BodySpec().at(1, 0, 1).rotated(-1, 0, 1, REAL(1.4)));
    dJointID j = dJointCreateHinge2(world, NULL);
    dJointAttach(j, A, B);
    const dReal anchor[3] = {1, 0, 1}, axis1[3] = {0, 0, 1}, axis2[3] = {0, 1, 0};
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axis1(j, axis1[0], axis1[1], axis1[2]);
    dJointSetHinge2Axis2(j, axis2[0], axis2[1], axis2[2]);
    EXPECT_NEAR(dJointGetHinge2Angle1(j), 0, 1e-6);
    EXPECT_NEAR(dJointGetHinge2Angle2(j), 0, 1e-6);

    korvtest::RotateBodyAbout(B, anchor, axis2, REAL(0.9));
    EXPECT_NEAR(dJointGetHinge2Angle2(j), 0.9, 1e-5);
    EXPECT_NEAR(dJointGetHinge2Angle1(j), 0, 1e-5);
    korvtest::RotateBodyAbout(B, anchor, axis1, REAL(0.4));
    EXPECT_NEAR(dJointGetHinge2Angle1(j), -0.4, 1e-5);
    EXPECT_NEAR(dJointGetHinge2Angle2(j), 0.9, 1e-5);
    // Body 1 steered instead, with body 2 carried along: the angle grows with body 1's turn.
    korvtest::RotateBodyAbout(A, anchor, axis1, REAL(0.7));
    korvtest::RotateBodyAbout(B, anchor, axis1, REAL(0.7));
    EXPECT_NEAR(dJointGetHinge2Angle1(j), -0.4, 1e-5);
    korvtest::RotateBodyAbout(A, anchor, axis1, REAL(0.3));
    EXPECT_NEAR(dJointGetHinge2Angle1(j), -0.1, 1e-5);

    dBodySetAngularVel(A, REAL(0.3), REAL(-0.5), REAL(0.8));
    dBodySetAngularVel(B, REAL(-0.6), REAL(1.2), REAL(-0.2));
    const double h = 1e-3;
    auto anglesAfter = [&](double t, double out[2]) {
        dQuaternion saved[2];
        dBodyID bodies[2] = {A, B};
        for (int k = 0; k < 2; k++) {
            for (int i = 0; i < 4; i++) saved[k][i] = dBodyGetQuaternion(bodies[k])[i];
            const dReal *w = dBodyGetAngularVel(bodies[k]);
            const double n = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            const dReal u[3] = {(dReal)(w[0] / n), (dReal)(w[1] / n), (dReal)(w[2] / n)};
            korvtest::RotateBodyAbout(bodies[k], dBodyGetPosition(bodies[k]), u, (dReal)(n * t));
        }
        out[0] = dJointGetHinge2Angle1(j);
        out[1] = dJointGetHinge2Angle2(j);
        for (int k = 0; k < 2; k++) dBodySetQuaternion(bodies[k], saved[k]);
    };
    double plus[2], minus[2];
    anglesAfter(h, plus);
    anglesAfter(-h, minus);
    const double rate1 = (plus[0] - minus[0]) / (2 * h), rate2 = (plus[1] - minus[1]) / (2 * h);
    EXPECT_NEAR(dJointGetHinge2Angle1Rate(j), rate1, 2e-3);
    EXPECT_NEAR(dJointGetHinge2Angle2Rate(j), -rate2, 2e-3);
    EXPECT_GT(fabs(rate1), 0.1);
    EXPECT_GT(fabs(rate2), 0.1);
}

TEST_F(Hinge2Joint, TorquesActAboutBothAxes)
{
    dBodyID A = body(BodySpec().at(0, 0, 1));
    dBodyID B = body(BodySpec().at(1, 0, 1).rotated(1, 0, 0, REAL(0.2)));
    dJointID j = dJointCreateHinge2(world, NULL);
    dJointAddHinge2Torques(j, 1, 1);
    dJointAttach(j, A, B);
    dJointSetHinge2Axis1(j, 0, 0, 1);
    dJointSetHinge2Axis2(j, 0, 1, 0);
    dJointAddHinge2Torques(j, 2, 3);
    const dReal expected[3] = {0, 3, 2}, negated[3] = {0, -3, -2};
    EXPECT_VEC3_NEAR_TO(dBodyGetTorque(A), expected, 1e-5);
    EXPECT_VEC3_NEAR_TO(dBodyGetTorque(B), negated, 1e-5);
}

// Axes that become parallel or opposite once the bodies have turned: the row across them takes
// some direction across axis 1 and the step goes on.
TEST_F(Hinge2Joint, ParallelOrOppositeAxesDoNotStopTheStep)
{
    for (dReal axis1_z : {REAL(1.0), REAL(-1.0)}) {
        for (const korvtest::Stepper &step : korvtest::kSteppers) {
            dBodyID A = body(BodySpec().at(0, 0, 1));
            dBodyID B = body(BodySpec().at(0, 1, 1));
            dJointID j = dJointCreateHinge2(world, NULL);
            dJointAttach(j, A, B);
            dJointSetHinge2Anchor(j, 0, 1, 1);
            dJointSetHinge2Axis1(j, 0, 0, axis1_z);
            dJointSetHinge2Axis2(j, 0, 1, 0);
            // A third of a turn about (1, 1, 1) carries body 2's y exactly onto z.
            const dQuaternion q = {REAL(0.5), REAL(0.5), REAL(0.5), REAL(0.5)};
            dBodySetQuaternion(B, q);
            dVector3 a1, a2, c;
            dJointGetHinge2Axis1(j, a1);
            dJointGetHinge2Axis2(j, a2);
            dCalcVectorCross3(c, a1, a2);
            ASSERT_EQ(c[0] * c[0] + c[1] * c[1] + c[2] * c[2], 0);
            const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
            EXPECT_EQ(rows.m, 4);
            const double n = rows.J[3][3] * rows.J[3][3] + rows.J[3][4] * rows.J[3][4] + rows.J[3][5] * rows.J[3][5];
            EXPECT_NEAR(n, 1, 1e-6);
            EXPECT_NEAR(rows.J[3][5], 0, 1e-6);
            ASSERT_EQ(step(world, REAL(0.01)), 1);
            const dReal *p = dBodyGetPosition(B);
            EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
            dJointDestroy(j);
            dBodyDestroy(A);
            dBodyDestroy(B);
        }
    }
}

TEST(Hinge2JointDeathTest, ChecksComeInTheirOrder)
{
    EXPECT_KORV_DEBUG(dJointGetHinge2Angle2Rate(NULL), 2, "bad joint argument in dJointGetHinge2Angle2Rate()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointGetHinge2Axis2(dJointCreateHinge(w, NULL), NULL);
        },
        2, "bad result argument in dJointGetHinge2Axis2()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointSetHinge2Param(dJointCreateSlider(w, NULL), dParamVel2, 1);
        },
        2, "joint type is not Hinge2 in dJointSetHinge2Param()");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointAttach(dJointCreateHinge2(w, NULL), dBodyCreate(w), NULL);
        },
        2, "joint can not be attached to just one body in dJointAttach()");
    // Opposite axes leave nothing across them for the reference directions: the setter reports it
    // (a step that meets such a pose carries on, see above).
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dJointID j = dJointCreateHinge2(w, NULL);
            dJointAttach(j, dBodyCreate(w), dBodyCreate(w));
            dJointSetHinge2Axis1(j, 0, 0, 1);
            dJointSetHinge2Axis2(j, 0, 0, -1);
        },
        1, "assertion \"bNormalizationResult\" failed in _dNormalize3()");
}

// ---- A car with both steppers ----

class Hinge2Car : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {
protected:
    static const int kWheels = 4;
    const dReal r = REAL(0.3);           // wheel radius
    const dReal chassis_mass = 10;       // carried by the four suspensions
    const dReal susp_erp = REAL(0.4), susp_cfm = REAL(0.01);

    dBodyID chassis = NULL;
    dBodyID wheel[kWheels] = {};
    dJointID hinge[kWheels] = {};
    dJointGroupID contacts = NULL;

    void build()
    {
        dWorldSetGravity(world, 0, 0, REAL(-9.81));
        contacts = dJointGroupCreate(0);
        chassis = body(BodySpec().at(0, 0, r + REAL(0.3)).weighing(chassis_mass, REAL(0.5)));
        const dReal corner[kWheels][2] = {{1, REAL(0.7)}, {1, REAL(-0.7)}, {-1, REAL(0.7)}, {-1, REAL(-0.7)}};
        for (int i = 0; i < kWheels; i++) {
            wheel[i] = body(BodySpec().at(corner[i][0], corner[i][1], r).weighing(REAL(0.5), r));
            hinge[i] = dJointCreateHinge2(world, NULL);
            dJointAttach(hinge[i], chassis, wheel[i]);
            dJointSetHinge2Anchor(hinge[i], corner[i][0], corner[i][1], r);
            dJointSetHinge2Axis1(hinge[i], 0, 0, 1);
            dJointSetHinge2Axis2(hinge[i], 0, 1, 0);
            dJointSetHinge2Param(hinge[i], dParamSuspensionERP, susp_erp);
            dJointSetHinge2Param(hinge[i], dParamSuspensionCFM, susp_cfm);
            // Steering locked straight ahead.
            dJointSetHinge2Param(hinge[i], dParamLoStop, 0);
            dJointSetHinge2Param(hinge[i], dParamHiStop, 0);
        }
    }

    // The host's collision side: one contact per wheel with the ground plane z = 0, made when the
    // wheel is within 1 mm of it.
    void step(dReal h)
    {
        for (int i = 0; i < kWheels; i++) {
            const dReal *p = dBodyGetPosition(wheel[i]);
            const dReal depth = r - p[2];
            if (depth < REAL(-0.001)) {
                continue;
            }
            dContact c = {};
            c.surface.mu = dInfinity;
            c.geom.pos[0] = p[0];
            c.geom.pos[1] = p[1];
            c.geom.pos[2] = 0;
            c.geom.normal[2] = 1;
            c.geom.depth = depth;
            dJointAttach(dJointCreateContact(world, contacts, &c), wheel[i], NULL);
        }
        ASSERT_EQ(GetParam()(world, h), 1);
        dJointGroupEmpty(contacts);
    }

    void TearDown() override
    {
        if (contacts != NULL) {
            dJointGroupDestroy(contacts);
        }
        korvtest::WorldFixture::TearDown();
    }
};

// At rest, the suspension row holds a quarter of the chassis weight W/4 with the softness of a
// spring: with J·v = ERP·e/h − CFM·λ, a steady λ leaves the error e = h·CFM·λ/ERP.
TEST_P(Hinge2Car, StaticSagFollowsTheSuspensionErpAndCfm)
{
    build();
    const dReal h = REAL(0.01);
    for (int i = 0; i < 300; i++) {
        step(h);
    }
    const double expected = (chassis_mass * 9.81 / 4) * h * susp_cfm / susp_erp;
    for (int i = 0; i < kWheels; i++) {
        dVector3 a1, a2, axis;
        dJointGetHinge2Anchor(hinge[i], a1);
        dJointGetHinge2Anchor2(hinge[i], a2);
        dJointGetHinge2Axis1(hinge[i], axis);
        const double sag = (a2[0] - a1[0]) * axis[0] + (a2[1] - a1[1]) * axis[1] + (a2[2] - a1[2]) * axis[2];
        EXPECT_NEAR(sag, expected, 0.05 * expected) << "wheel " << i;
    }
    EXPECT_LT(fabs(dBodyGetLinearVel(chassis)[2]), 1e-3);
}

// Driven by the axis-2 motors, the wheels turn at the target relative to the chassis once the car
// has picked up speed, and the car rolls straight along x.
TEST_P(Hinge2Car, WheelsTurnAtTheMotorTarget)
{
    build();
    const dReal target = -4;
    for (int i = 0; i < kWheels; i++) {
        dJointSetHinge2Param(hinge[i], dParamVel2, target);
        dJointSetHinge2Param(hinge[i], dParamFMax2, 20);
    }
    for (int i = 0; i < 300; i++) {
        step(REAL(0.01));
    }
    for (int i = 0; i < kWheels; i++) {
        EXPECT_NEAR(dJointGetHinge2Angle2Rate(hinge[i]), target, 0.01 * fabs(target)) << "wheel " << i;
    }
    // (ω_chassis − ω_wheel)·y = target: the wheels spin at −target about y, and a wheel rolling
    // without slip moves its centre at v = −ω × (−r·z) = (−target)·r along x.
    const dReal *v = dBodyGetLinearVel(chassis);
    EXPECT_NEAR(v[0], -target * r, 0.02 * fabs(target * r));
    EXPECT_LT(fabs(v[1]), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Steppers, Hinge2Car, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
