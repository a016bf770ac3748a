// Transmission joint: its interface and checks, the geometry of its first step, the row with and
// without backlash, steps on degenerate geometry that write no row, its row in the shared row
// table, and gears on hinges in parallel, intersecting and chain modes.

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

dxJointTransmission *tr(dJointID j)
{
    return (dxJointTransmission *)j;
}

// ---- An independent measure of the mismatch delta ----

struct Vec {
    double x[3];
    double operator[](int i) const { return x[i]; }
};

Vec vec(double a, double b, double c)
{
    return Vec{{a, b, c}};
}
Vec operator-(const Vec &a, const Vec &b)
{
    return vec(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
Vec operator+(const Vec &a, const Vec &b)
{
    return vec(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
}
Vec operator*(double s, const Vec &a)
{
    return vec(s * a[0], s * a[1], s * a[2]);
}
double dot(const Vec &a, const Vec &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec &a, const Vec &b)
{
    return vec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
double length(const Vec &a)
{
    return sqrt(dot(a, a));
}

struct Gears {
    Vec a[2], n[2];
};

Gears gearFrames(dJointID j)
{
    Gears g;
    for (int i = 0; i < 2; i++) {
        dBodyID b = i == 0 ? korvtest::JointBody1(j) : korvtest::JointBody2(j);
        korvtest::BodyPoint(b, tr(j)->anchors[i], g.a[i].x);
        korvtest::BodyDirection(b, tr(j)->axes[i], g.n[i].x);
    }
    return g;
}

// Contact points of the first chain run or of spur gears, as the modes define them.
void contactPoints(dJointID j, const Gears &g, Vec c[2])
{
    if (tr(j)->mode == dTransmissionParallelAxes) {
        const double ratio = tr(j)->ratio;
        c[0] = c[1] = g.a[0] + (ratio / (1 + ratio)) * (g.a[1] - g.a[0]);
        return;
    }
    const Vec d0 = g.a[0] - g.a[1];
    const double m = length(d0);
    const Vec d = (1 / m) * d0;
    const double cosphi = (tr(j)->radii[1] - tr(j)->radii[0]) / m, sinphi = sqrt(1 - cosphi * cosphi);
    for (int i = 0; i < 2; i++) {
        const Vec z = cross(d, g.n[i]);
        c[i] = g.a[i] + tr(j)->radii[i] * (cosphi * d + sinphi * z);
    }
}

// The mismatch of the rolled distances, from the contact directions in each gear's reference
// frame (the gear's phase falls as it turns forward).
double mismatch(dJointID j)
{
    const Gears g = gearFrames(j);
    Vec c[2];
    contactPoints(j, g, c);
    double rolled[2];
    for (int i = 0; i < 2; i++) {
        dBodyID b = i == 0 ? korvtest::JointBody1(j) : korvtest::JointBody2(j);
        const Vec r = c[i] - g.a[i];
        const dReal *R = dBodyGetRotation(b);
        Vec s;
        for (int k = 0; k < 3; k++) {
            s.x[k] = R[k] * r[0] + R[4 + k] * r[1] + R[8 + k] * r[2];
        }
        const dReal *ref = tr(j)->reference[i];
        const double phase = atan2(ref[4] * s[0] + ref[5] * s[1] + ref[6] * s[2], ref[0] * s[0] + ref[1] * s[1] + ref[2] * s[2]);
        rolled[i] = length(r) * phase;
    }
    return tr(j)->mode == dTransmissionChainDrive ? rolled[0] - rolled[1] : rolled[0] + rolled[1];
}

// Spur gears and a chain drive between two bodies at random poses: the row is the derivative of
// the mismatch and removes the fraction erp of it. (For the chain that holds for the rotations
// only: moving a sprocket along its run pulls on the chain, which the row resists, while the
// phases barely change; the chain case is checked on its rotations below.)
korvtest::JointRowCase transmissionCase(const char *name, int mode)
{
    korvtest::JointRowCase c;
    c.name = name;
    c.attachments = {korvtest::Attachment::TwoBodies};
    c.make = [mode](dWorldID w, dBodyID A, dBodyID B, korvtest::Attachment, korvtest::CaseRandom &random) {
        dJointID j = dJointCreateTransmission(w, NULL);
        dJointAttach(j, A, B);
        dJointSetTransmissionMode(j, mode);
        dReal n[3], e[3];
        random.direction(n);
        random.direction(e);
        const Vec nv = vec(n[0], n[1], n[2]);
        Vec d = cross(nv, vec(e[0], e[1], e[2]));
        d = ((dReal)random.uniform(2, 3) / length(d)) * d;
        // Each gear's centre at its body's position, so that the row's levers are the radii.
        const dReal *p = dBodyGetPosition(A);
        dBodySetPosition(B, p[0] + (dReal)d[0], p[1] + (dReal)d[1], p[2] + (dReal)d[2]);
        dJointSetTransmissionAxis(j, n[0], n[1], n[2]);
        dJointSetTransmissionAnchor1(j, p[0], p[1], p[2]);
        dJointSetTransmissionAnchor2(j, p[0] + (dReal)d[0], p[1] + (dReal)d[1], p[2] + (dReal)d[2]);
        if (mode == dTransmissionParallelAxes) {
            dJointSetTransmissionRatio(j, (dReal)random.uniform(0.5, 2));
        } else {
            dJointSetTransmissionRadius1(j, (dReal)random.uniform(0.5, 1));
            dJointSetTransmissionRadius2(j, (dReal)random.uniform(0.3, 1));
        }
        dJointSetTransmissionParam(j, dParamERP, REAL(0.4));
        // The first step retakes the reference frames, where the mismatch is 0.
        dxJoint::Info1 info;
        j->getInfo1(&info);
        return j;
    };
    c.errors = [](dJointID j, dReal) {
        return std::vector<korvtest::RowError>{{mismatch(j), dJointGetTransmissionParam(j, dParamERP)}};
    };
    return c;
}

const int transmission_rows_registered =
    korvtest::RegisterJointRowCase(transmissionCase("TransmissionSpur", dTransmissionParallelAxes));

// ---- Interface ----

class Transmission : public korvtest::WorldFixture {
protected:
    dJointID gears(dBodyID A, dBodyID B)
    {
        dJointID j = dJointCreateTransmission(world, NULL);
        dJointAttach(j, A, B);
        return j;
    }
};

// The chain row's angular parts are the derivative of the mismatch under rotations of either
// sprocket about its centre, at random poses, in both row layouts.
TEST_F(Transmission, ChainRowTurnsWithTheMismatch)
{
    const korvtest::JointRowCase chain = transmissionCase("TransmissionChain", dTransmissionChainDrive);
    for (int trial = 0; trial < 4; trial++) {
        korvtest::CaseRandom random(50 + trial);
        dReal pa[3], pb[3], ax[3];
        const dReal origin[3] = {0, 0, 0};
        random.pointNear(origin, 1.5, pa);
        random.pointNear(origin, 1.5, pb);
        random.direction(ax);
        dBodyID A = body(BodySpec().at(pa[0], pa[1], pa[2]).rotated(ax[0], ax[1], ax[2], REAL(0.9)));
        dBodyID B = body(BodySpec().at(pb[0], pb[1], pb[2]).rotated(ax[1], ax[2], ax[0], REAL(-2.1)));
        dJointID j = chain.make(world, A, B, korvtest::Attachment::TwoBodies, random);
        const std::vector<korvtest::JacobianRow> numeric =
            korvtest::FiniteDifferenceJacobian(A, B, [&]() { return std::vector<double>{mismatch(j)}; });
        for (korvtest::RowLayout layout : {korvtest::RowLayout::Exact, korvtest::RowLayout::Iterative}) {
            const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2), layout);
            ASSERT_EQ(rows.m, 1);
            for (int col : {3, 4, 5, 9, 10, 11}) {
                EXPECT_NEAR(rows.J[0][col], numeric[0][col], 2e-4) << "trial " << trial << " column " << col;
            }
        }
        dJointDestroy(j);
    }
}

// Bevel gears with their axes pointing away from the apex and towards it, at 90° and at 10°: the
// row is the rate of the mismatch the joint itself measures, so that its error reduction removes
// that mismatch whichever way the axes point. Turning either gear by a small angle about its axis
// changes the measured mismatch by the row's angular part along that axis times the angle.
TEST_F(Transmission, BevelRowIsTheRateOfItsMismatch)
{
    for (double theta : {90.0, 10.0}) {
        for (double towards : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << "theta " << theta << " orientation " << towards);
            const double th = theta * 3.141592653589793 / 180;
            const double n2[3] = {sin(th), 0, cos(th)};
            const double r1 = theta > 45 ? 2 : 0.1, h2 = r1 * n2[0] + n2[2];
            dBodyID A = body(BodySpec().at(0, 0, 1));
            dBodyID B = body(BodySpec().at((dReal)(h2 * n2[0]), 0, (dReal)(h2 * n2[2])));
            dJointID j = gears(A, B);
            dJointSetTransmissionMode(j, dTransmissionIntersectingAxes);
            dJointSetTransmissionAxis1(j, 0, 0, (dReal)towards);
            dJointSetTransmissionAxis2(j, (dReal)(towards * n2[0]), 0, (dReal)(towards * n2[2]));
            dJointSetTransmissionAnchor1(j, 0, 0, 1);
            dJointSetTransmissionAnchor2(j, dBodyGetPosition(B)[0], 0, dBodyGetPosition(B)[2]);
            const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
            ASSERT_EQ(rows.m, 1);
            const double delta0 = tr(j)->delta;
            const dReal eps = REAL(1e-3);
            for (int gear = 0; gear < 2; gear++) {
                dBodyID b = gear == 0 ? A : B;
                dVector3 n;
                gear == 0 ? dJointGetTransmissionAxis1(j, n) : dJointGetTransmissionAxis2(j, n);
                const dReal origin[3] = {dBodyGetPosition(b)[0], dBodyGetPosition(b)[1], dBodyGetPosition(b)[2]};
                korvtest::RotateBodyAbout(b, origin, n, eps);
                korvtest::CaptureRows(j, 50, REAL(0.2));
                const double rate = (tr(j)->delta - delta0) / eps;
                const double *Ja = &rows.J[0][gear == 0 ? 3 : 9];
                EXPECT_NEAR(rate * sin(th), Ja[0] * n[0] + Ja[1] * n[1] + Ja[2] * n[2], 2e-3 * fabs(rate) + 1e-3) << gear;
                EXPECT_GT(fabs(rate), 0.05) << gear;
                korvtest::RotateBodyAbout(b, origin, n, -eps);
                korvtest::CaptureRows(j, 50, REAL(0.2));
            }
            dJointDestroy(j);
            dBodyDestroy(A);
            dBodyDestroy(B);
        }
    }
}

// Defaults; contact points and angles read as zeros until the first step, which puts both contact
// points midway between the bodies and measures both radii as half their distance.
TEST_F(Transmission, DefaultsAndTheFirstStep)
{
    dWorldSetERP(world, REAL(0.3));
    dWorldSetCFM(world, REAL(0.002));
    dBodyID A = body(BodySpec().at(1, 0, 0));
    dBodyID B = body(BodySpec().at(1, 4, 0));
    dJointID j = gears(A, B);
    EXPECT_EQ(dJointGetType(j), dJointTypeTransmission);
    EXPECT_EQ(dJointGetTransmissionMode(j), dTransmissionParallelAxes);
    EXPECT_EQ(dJointGetTransmissionRatio(j), 1);
    EXPECT_EQ(dJointGetTransmissionRadius1(j), 0);
    EXPECT_EQ(dJointGetTransmissionBacklash(j), 0);
    EXPECT_EQ(dJointGetTransmissionParam(j, dParamERP), REAL(0.3));
    EXPECT_EQ(dJointGetTransmissionParam(j, dParamCFM), REAL(0.002));
    EXPECT_EQ(dJointGetTransmissionParam(j, dParamLoStop), 0);
    dVector3 p = {7, 7, 7, 7};
    dJointGetTransmissionContactPoint1(j, p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(dJointGetTransmissionAngle1(j), 0);
    EXPECT_EQ(dJointGetTransmissionAngle2(j), 0);

    dJointSetTransmissionAxis(j, 0, 0, 1);
    const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(rows.max_m, 1);
    ASSERT_EQ(rows.m, 1);
    EXPECT_EQ(rows.nub, 1);
    EXPECT_EQ(rows.cfm[0], REAL(0.002));
    for (int i = 0; i < 2; i++) {
        i == 0 ? dJointGetTransmissionContactPoint1(j, p) : dJointGetTransmissionContactPoint2(j, p);
        EXPECT_NEAR(p[0], 1, 1e-6);
        EXPECT_NEAR(p[1], 2, 1e-6);
    }
    EXPECT_NEAR(dJointGetTransmissionRadius1(j), 2, 1e-6);
    EXPECT_NEAR(dJointGetTransmissionRadius2(j), 2, 1e-6);
}

// Ratio 2 with centres 3 apart: contact 2 from gear 1; the retake measures radii 2 and 1.
// The axis and anchors read back in the world.
TEST_F(Transmission, RatioPlacesTheContactPoint)
{
    dBodyID A = body(BodySpec().rotated(1, 0, 0, REAL(0.7)));
    dBodyID B = body(BodySpec().at(3, 0, 0).rotated(0, 1, 0, REAL(-0.4)));
    dJointID j = gears(A, B);
    dJointSetTransmissionAxis(j, 0, 0, 2);
    dJointSetTransmissionRatio(j, 2);
    dJointSetTransmissionAnchor2(j, 3, 0, 0);
    korvtest::CaptureRows(j, 50, REAL(0.2));
    dVector3 p;
    dJointGetTransmissionContactPoint1(j, p);
    EXPECT_NEAR(p[0], 2, 1e-6);
    EXPECT_NEAR(dJointGetTransmissionRadius1(j), 2, 1e-6);
    EXPECT_NEAR(dJointGetTransmissionRadius2(j), 1, 1e-6);
    EXPECT_NEAR(dJointGetTransmissionRatio(j), 2, 1e-6);
    dJointGetTransmissionAxis(j, p);
    EXPECT_NEAR(p[2], 1, 1e-6);
    dJointGetTransmissionAxis2(j, p);
    EXPECT_NEAR(p[2], 1, 1e-6);
    dJointGetTransmissionAnchor2(j, p);
    EXPECT_NEAR(p[0], 3, 1e-6);

    // Without bodies the getters leave their result alone.
    dJointID loose = dJointCreateTransmission(world, NULL);
    dVector3 untouched = {5, 6, 7, 0};
    dJointGetTransmissionAxis1(loose, untouched);
    dJointGetTransmissionAnchor1(loose, untouched);
    EXPECT_EQ(untouched[0], 5);
    EXPECT_EQ(untouched[2], 7);
}

// Backlash 0.1 between gears of radius 1.5: inside the play the row has its direction but may
// apply no force (bounds 0 to 0); at delta = 0.15 it pushes back with c = −erp·fps·0.05 and
// bounds −∞ to 0, and at −0.15 the other way.
TEST_F(Transmission, BacklashRows)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(3, 0, 0));
    dJointID j = gears(A, B);
    dJointSetTransmissionAxis(j, 0, 0, 1);
    dJointSetTransmissionAnchor2(j, 3, 0, 0);
    dJointSetTransmissionBacklash(j, REAL(0.1));
    dJointSetTransmissionParam(j, dParamERP, REAL(0.5));
    const dReal fps = 50;
    JointRows rows = korvtest::CaptureRows(j, fps, REAL(0.2));
    ASSERT_EQ(rows.m, 1);
    EXPECT_EQ(rows.nub, 0);
    EXPECT_EQ(rows.lo[0], 0);
    EXPECT_EQ(rows.hi[0], 0);
    EXPECT_EQ(rows.c[0], 0);
    EXPECT_NEAR(rows.J[0][1], -1, 1e-6); // the contact direction d × n = x × z = −y

    // Turning gear 1 back by 0.1 rad rolls delta = 1.5·0.1 = 0.15.
    const struct {
        dReal angle;
        double c, lo, hi;
    } cases[] = {{REAL(-0.1), -fps * 0.5 * 0.05, -dInfinity, 0}, {REAL(0.1), fps * 0.5 * 0.05, 0, dInfinity}};
    for (const auto &k : cases) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, k.angle);
        dBodySetRotation(A, R);
        rows = korvtest::CaptureRows(j, fps, REAL(0.2));
        EXPECT_NEAR(tr(j)->delta, -1.5 * k.angle, 1e-5);
        EXPECT_NEAR(rows.c[0], k.c, 1e-4);
        EXPECT_EQ(rows.lo[0], k.lo);
        EXPECT_EQ(rows.hi[0], k.hi);
    }
}

// Geometry the setters accept but that gives no row: the step counts none and goes on.
TEST_F(Transmission, DegenerateGeometryWritesNoRow)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(2, 0, 0));
    dBodyID C = body(BodySpec().at(0, 0, 0));
    struct Scene {
        dBodyID b2;
        int mode;
        dReal radius;
        bool break_phase;
        dReal axis_x; // 1: the gear axes along the centre line
    } scenes[] = {
        {C, dTransmissionParallelAxes, 0, false, 0},    // coincident centres
        {C, dTransmissionChainDrive, 1, false, 0},      // coincident centres
        {B, dTransmissionChainDrive, 0, false, 0},      // a radius that is not positive
        {B, dTransmissionChainDrive, -1, false, 0},     // a radius that is not positive
        {B, dTransmissionIntersectingAxes, 0, false, 0}, // parallel axes
        {B, dTransmissionParallelAxes, 0, true, 0},     // a phase that cannot be tracked
        {B, dTransmissionParallelAxes, 0, false, 1},    // no contact direction
        {B, dTransmissionChainDrive, 1, false, 1},      // no direction along the chain
    };
    for (const Scene &s : scenes) {
        SCOPED_TRACE(testing::Message() << "mode " << s.mode << " radius " << s.radius << " axis x " << s.axis_x);
        // Each scene from rest at the start poses.
        for (dBodyID b : {A, B, C}) {
            const dQuaternion identity = {1, 0, 0, 0};
            dBodySetQuaternion(b, identity);
            dBodySetLinearVel(b, 0, 0, 0);
            dBodySetAngularVel(b, 0, 0, 0);
        }
        dBodySetPosition(A, 0, 0, 0);
        dBodySetPosition(B, 2, 0, 0);
        dBodySetPosition(C, 0, 0, 0);
        dJointID j = gears(A, s.b2);
        dJointSetTransmissionAxis(j, s.axis_x, 0, 1 - s.axis_x);
        dJointSetTransmissionAnchor2(j, dBodyGetPosition(s.b2)[0], 0, 0);
        dJointSetTransmissionMode(j, s.mode);
        if (s.mode == dTransmissionChainDrive) {
            dJointSetTransmissionRadius1(j, s.radius);
            dJointSetTransmissionRadius2(j, 1);
        }
        if (s.mode == dTransmissionIntersectingAxes) {
            dJointSetTransmissionAxis1(j, 0, 0, 1);
            dJointSetTransmissionAxis2(j, 0, 0, -1);
        }
        if (s.break_phase) {
            korvtest::CaptureRows(j, 50, REAL(0.2));
            tr(j)->phase[0] = (dReal)NAN;
        }
        EXPECT_EQ(korvtest::CaptureRows(j, 50, REAL(0.2)).m, 0);
        dBodySetAngularVel(A, 0, 0, 1);
        for (const korvtest::Stepper &step : korvtest::kSteppers) {
            ASSERT_EQ(step(world, REAL(0.01)), 1);
        }
        EXPECT_TRUE(korvtest::BodyStateIsFinite(A) && korvtest::BodyStateIsFinite(s.b2));
        dJointDestroy(j);
    }
}

class TransmissionDeathTest : public Transmission {};

TEST_F(TransmissionDeathTest, ChecksAndModeRefusals)
{
    dBodyID A = body();
    dJointID j = gears(A, body(BodySpec().at(2, 0, 0)));
    dJointID ball = dJointCreateBall(world, NULL);
    dVector3 r;
    EXPECT_KORV_DEBUG(dJointGetTransmissionRatio(NULL), 2, "bad joint argument in dJointGetTransmissionRatio()");
    EXPECT_KORV_DEBUG(dJointSetTransmissionBacklash(ball, 1), 2, "bad joint argument in dJointSetTransmissionBacklash()");
    EXPECT_KORV_DEBUG(dJointGetTransmissionContactPoint2(j, NULL), 2,
                      "bad result argument in dJointGetTransmissionContactPoint2()");
    EXPECT_KORV_DEBUG(dJointSetTransmissionMode(j, 3), 2, "invalid joint mode in dJointSetTransmissionMode()");
    EXPECT_KORV_DEBUG(dJointSetTransmissionRatio(j, 0), 2, "ratio must be positive in dJointSetTransmissionRatio()");
    EXPECT_KORV_DEBUG(dJointSetTransmissionRadius1(j, 1), 2,
                      "can't set wheel radius explicitly in current mode in dJointSetTransmissionRadius1()");
    EXPECT_KORV_DEBUG(dJointSetTransmissionAxis2(j, 0, 0, 1), 2,
                      "can't set individual axes in current mode in dJointSetTransmissionAxis2()");
    EXPECT_KORV_DEBUG(
        {
            dJointSetTransmissionMode(j, dTransmissionChainDrive);
            dJointSetTransmissionAxis(j, 0, 0, 1); // accepted in chain mode
            dJointGetTransmissionAxis(j, r);
        },
        2, "axes must be queried individualy in current mode in dJointGetTransmissionAxis()");
    EXPECT_KORV_DEBUG(
        {
            dJointSetTransmissionMode(j, dTransmissionChainDrive);
            dJointSetTransmissionRatio(j, 2);
        },
        2, "can't set ratio explicitly in current mode in dJointSetTransmissionRatio()");
    EXPECT_KORV_DEBUG(
        {
            dJointSetTransmissionMode(j, dTransmissionIntersectingAxes);
            dJointSetTransmissionAxis(j, 0, 0, 1);
        },
        2, "axes must be set individualy in current mode in dJointSetTransmissionAxis()");
    EXPECT_KORV_DEBUG(dJointAttach(j, A, NULL), 2, "joint can not be attached to just one body in dJointAttach()");
}

// ---- Gears on hinges ----

class TransmissionScene : public korvtest::SteppedWorld {
protected:
    // A gear: a sphere on a hinge to the world through its centre along `axis`. Gears that turn
    // radians per step need the exact rotation of finite rotation mode: the default update turns
    // a body by 2·atan(½·ω·h), which falls ever further behind ω·h and never reaches π.
    struct Gear {
        dBodyID body;
        dJointID hinge;
    };
    Gear gear(dReal x, dReal y, dReal z, const dReal axis[3])
    {
        Gear g;
        g.body = body(BodySpec().at(x, y, z));
        dBodySetFiniteRotationMode(g.body, 1);
        g.hinge = dJointCreateHinge(world, NULL);
        dJointAttach(g.hinge, g.body, NULL);
        dJointSetHingeAnchor(g.hinge, x, y, z);
        dJointSetHingeAxis(g.hinge, axis[0], axis[1], axis[2]);
        return g;
    }
    void drive(const Gear &g, dReal vel)
    {
        dJointSetHingeParam(g.hinge, dParamVel, vel);
        dJointSetHingeParam(g.hinge, dParamFMax, 1e5);
    }
    static double spin(const Gear &g, const dReal axis[3])
    {
        const dReal *w = dBodyGetAngularVel(g.body);
        return w[0] * axis[0] + w[1] * axis[1] + w[2] * axis[2];
    }
    static double delta(dJointID j)
    {
        const double rolled0 = dJointGetTransmissionRadius1(j) * dJointGetTransmissionAngle1(j);
        const double rolled1 = dJointGetTransmissionRadius2(j) * dJointGetTransmissionAngle2(j);
        return dJointGetTransmissionMode(j) == dTransmissionChainDrive ? rolled0 - rolled1 : rolled0 + rolled1;
    }
};

// Spur gears of ratio 2 keep ω2 = −2·ω1 at 1 and at 200 rad/s (2 rad, and 4 rad for gear 2, in one
// step of 0.01 s): the phases follow the gears however far a step turns them, so the gears never
// slip a tooth.
TEST_P(TransmissionScene, SpurGearsHoldTheirRatioAtAnySpeed)
{
    const dReal z[3] = {0, 0, 1};
    for (dReal speed : {REAL(1.0), REAL(200.0)}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        Gear g1 = gear(0, 0, 0, z);
        Gear g2 = gear(3, 0, 0, z);
        dJointID j = dJointCreateTransmission(world, NULL);
        dJointAttach(j, g1.body, g2.body);
        dJointSetTransmissionAxis(j, 0, 0, 1);
        dJointSetTransmissionAnchor2(j, 3, 0, 0);
        dJointSetTransmissionRatio(j, 2);
        drive(g1, speed);
        double worst_delta = 0;
        for (int i = 0; i < 100; i++) {
            ASSERT_TRUE(step(REAL(0.01)));
            worst_delta = fmax(worst_delta, fabs(delta(j)));
        }
        EXPECT_NEAR(spin(g1, z), speed, 0.01 * speed);
        EXPECT_NEAR(spin(g2, z), -2 * spin(g1, z), 0.01 * 2 * speed);
        EXPECT_LT(worst_delta, 0.05);
        // The phase holds gear 1's unwrapped angle (negated, as measured at the start of the last
        // step): the hinge angle is the same modulo 2π, one step further on.
        const double unwrapped = -dJointGetTransmissionAngle1(j) + spin(g1, z) * 0.01;
        const double turns = round((unwrapped - dJointGetHingeAngle(g1.hinge)) / (2 * 3.141592653589793));
        EXPECT_NEAR(unwrapped, dJointGetHingeAngle(g1.hinge) + 2 * 3.141592653589793 * turns, 0.01);
        EXPECT_GT(unwrapped, 0.9 * speed);
        for (dJointID k : {j, g1.hinge, g2.hinge}) {
            dJointDestroy(k);
        }
        dBodyDestroy(g1.body);
        dBodyDestroy(g2.body);
    }
}

// A chain from a sprocket of radius 2 to one of radius 1 turns the second the same way at twice
// the speed; each contact point sits on its pitch circle and the chain run between them is
// tangent to both, on either run as the drive reverses.
TEST_P(TransmissionScene, ChainDriveDoublesTheSpeedWithContactsOnThePitchCircles)
{
    const dReal z[3] = {0, 0, 1};
    Gear g1 = gear(0, 0, 0, z);
    Gear g2 = gear(5, 0, 0, z);
    dJointID j = dJointCreateTransmission(world, NULL);
    dJointAttach(j, g1.body, g2.body);
    dJointSetTransmissionMode(j, dTransmissionChainDrive);
    dJointSetTransmissionAxis(j, 0, 0, 1);
    dJointSetTransmissionAnchor2(j, 5, 0, 0);
    dJointSetTransmissionRadius1(j, 2);
    dJointSetTransmissionRadius2(j, 1);
    double seen_y[2] = {0, 0};
    for (dReal speed : {REAL(1.0), REAL(-1.0)}) {
        drive(g1, speed);
        for (int i = 0; i < 100; i++) {
            ASSERT_TRUE(step(REAL(0.01)));
            dVector3 c1, c2;
            dJointGetTransmissionContactPoint1(j, c1);
            dJointGetTransmissionContactPoint2(j, c2);
            ASSERT_NEAR(sqrt(c1[0] * c1[0] + c1[1] * c1[1] + c1[2] * c1[2]), 2, 1e-4) << i;
            ASSERT_NEAR(sqrt((c2[0] - 5) * (c2[0] - 5) + c2[1] * c2[1] + c2[2] * c2[2]), 1, 1e-4) << i;
            // The run c1 − c2 is perpendicular to both radii.
            const double run[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
            ASSERT_NEAR(run[0] * c1[0] + run[1] * c1[1] + run[2] * c1[2], 0, 1e-3) << i;
            ASSERT_NEAR(run[0] * (c2[0] - 5) + run[1] * c2[1] + run[2] * c2[2], 0, 1e-3) << i;
            seen_y[c1[1] > 0] += 1;
        }
        EXPECT_NEAR(spin(g1, z), speed, 1e-3);
        EXPECT_NEAR(spin(g2, z), 2 * speed, 0.02);
    }
    // Both runs carried the drive, one in each direction.
    EXPECT_GT(seen_y[0], 0);
    EXPECT_GT(seen_y[1], 0);
}

// Backlash 0.1 between gears of radius 1.5: gear 2 stays still until gear 1 has turned
// 0.1/1.5 rad, then follows. At CFM 0: the zero-force row inside the play is regular.
TEST_P(TransmissionScene, BacklashLeavesGearTwoStillUntilThePlayIsTakenUp)
{
    dWorldSetCFM(world, 0);
    const dReal z[3] = {0, 0, 1};
    Gear g1 = gear(0, 0, 0, z);
    Gear g2 = gear(3, 0, 0, z);
    dJointID j = dJointCreateTransmission(world, NULL);
    dJointAttach(j, g1.body, g2.body);
    dJointSetTransmissionAxis(j, 0, 0, 1);
    dJointSetTransmissionAnchor2(j, 3, 0, 0);
    dJointSetTransmissionBacklash(j, REAL(0.1));
    const dReal speed = REAL(0.5), h = REAL(0.01);
    drive(g1, speed);
    double turned_when_moved = -1;
    for (int i = 0; i < 40 && turned_when_moved < 0; i++) {
        ASSERT_TRUE(step(h));
        if (fabs(spin(g2, z)) > 1e-3) {
            turned_when_moved = dJointGetHingeAngle(g1.hinge);
        } else {
            EXPECT_EQ(dBodyGetAngularVel(g2.body)[2], 0) << i;
        }
    }
    // The row engages in the step after the one whose start finds the play taken up.
    EXPECT_GE(turned_when_moved, 0.1 / 1.5);
    EXPECT_LE(turned_when_moved, 0.1 / 1.5 + 2 * speed * h + 1e-4);
    // Struck, gear 2 then turns the other way at least as fast as gear 1 drives it.
    for (int i = 0; i < 50; i++) {
        ASSERT_TRUE(step(h));
        ASSERT_LT(spin(g2, z), -0.98 * speed) << i;
    }
}

// Bevel gears: ratio 2 at right angles, and axes only 10° apart, with the axes pointing away from
// the apex and towards it, with the apex at the world origin and away from it. The speeds keep the
// ratio of the contact point's distances from the axes, and the mismatch stays small.
TEST_P(TransmissionScene, BevelGearsKeepTheirRatio)
{
    struct Bevel {
        double theta, radius1; // angle between the axes; gear 1's pitch radius at height 1
        double towards;        // +1: axes point away from the apex, −1: towards it
        double shift[3];       // where the apex is
    } bevels[] = {{10, 0.1, 1, {0, 0, 0}},  {10, 0.1, -1, {0, 0, 0}},       {90, 2, 1, {0, 0, 0}},
                  {90, 2, -1, {0, 0, 0}}, {10, 0.1, 1, {0.3, 2, -0.5}}, {10, 0.1, -1, {-1, -3, 0.2}}};
    for (const Bevel &bv : bevels) {
        SCOPED_TRACE(testing::Message() << "theta " << bv.theta << " orientation " << bv.towards << " apex "
                                        << bv.shift[0] << " " << bv.shift[1] << " " << bv.shift[2]);
        const dReal sx = (dReal)bv.shift[0], sy = (dReal)bv.shift[1], sz = (dReal)bv.shift[2];
        // Apex at the origin, gear 1 on the z axis at height 1; its pitch circle meets the contact
        // line at O = (radius1, 0, 1); gear 2's axis is n2 = (sin θ, 0, cos θ) and its centre the
        // foot of O on that axis.
        const double th = bv.theta * 3.141592653589793 / 180;
        const double n2[3] = {sin(th), 0, cos(th)};
        const double O[3] = {bv.radius1, 0, 1};
        const double h2 = O[0] * n2[0] + O[2] * n2[2];
        const double a2[3] = {h2 * n2[0], 0, h2 * n2[2]};
        const dReal axis1[3] = {0, 0, (dReal)bv.towards};
        const dReal axis2[3] = {(dReal)(bv.towards * n2[0]), 0, (dReal)(bv.towards * n2[2])};
        Gear g1 = gear(sx, sy, 1 + sz, axis1);
        Gear g2 = gear((dReal)a2[0] + sx, sy, (dReal)a2[2] + sz, axis2);
        dJointID j = dJointCreateTransmission(world, NULL);
        dJointAttach(j, g1.body, g2.body);
        dJointSetTransmissionMode(j, dTransmissionIntersectingAxes);
        dJointSetTransmissionAxis1(j, axis1[0], axis1[1], axis1[2]);
        dJointSetTransmissionAxis2(j, axis2[0], axis2[1], axis2[2]);
        dJointSetTransmissionAnchor1(j, sx, sy, 1 + sz);
        dJointSetTransmissionAnchor2(j, (dReal)a2[0] + sx, sy, (dReal)a2[2] + sz);
        drive(g1, 1);
        double worst_delta = 0, mean_spin2 = 0;
        for (int i = 0; i < 300; i++) {
            ASSERT_TRUE(step(REAL(0.01)));
            worst_delta = fmax(worst_delta, fabs(delta(j)));
            if (i >= 200) {
                mean_spin2 += spin(g2, axis2) / 100;
            }
        }
        // The contact point moves alike on both gears: ω1·r1 = −ω2·r2 about axes that point the
        // same way from the apex (the sign of a turn about gear 2's axis as the host set it). At
        // 10° the error reduction, scaled by 1/sin θ, turns single-precision noise in the
        // mismatch into a jitter of gear 2's speed about that value; its mean over a second holds
        // the ratio.
        const double r2 = sqrt((O[0] - a2[0]) * (O[0] - a2[0]) + (O[2] - a2[2]) * (O[2] - a2[2]));
        EXPECT_NEAR(dJointGetTransmissionRadius1(j), bv.radius1, 1e-4);
        EXPECT_NEAR(dJointGetTransmissionRadius2(j), r2, 1e-4);
        EXPECT_NEAR(mean_spin2, -spin(g1, axis1) * bv.radius1 / r2, 0.01 * bv.radius1 / r2);
        EXPECT_NEAR(spin(g2, axis2), mean_spin2, 0.05 * bv.radius1 / r2);
        EXPECT_LT(worst_delta, 0.01);
        EXPECT_TRUE(korvtest::BodyStateIsFinite(g1.body) && korvtest::BodyStateIsFinite(g2.body));
        for (dJointID k : {j, g1.hinge, g2.hinge}) {
            dJointDestroy(k);
        }
        dBodyDestroy(g1.body);
        dBodyDestroy(g2.body);
    }
}

KORV_INSTANTIATE_FOR_BOTH_STEPPERS(TransmissionScene);

} // namespace
