// The limit-and-motor of one degree of freedom: its parameters, its stop test and the one row it
// writes as a motor, as a stop, as a locked coordinate and with bounce, for an angular and a linear
// axis, between two bodies and against the world.

#include <math.h>
#include <string>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/addlimot_lock.h"
#include "support/joint_oracle.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "util.h"
#include "joints/joint.h"

namespace {

using korvtest::BodySpec;
using korvtest::JointRows;
using korvtest::RowLayout;

// A joint made of one limit-motor row along a fixed world axis. The test sets the coordinate the
// stop test sees; getInfo1 counts the row exactly when addLimot will write it.
struct LimotJoint : public dxJoint {
    dxJointLimitMotor limot;
    dVector3 axis = {1, 0, 0, 0};
    int rotational = 1;
    bool test_stops = true;
    bool track_position = false; // the coordinate is body 1's position along the axis
    dReal coordinate = 0;
    int rows_written = -1;

    explicit LimotJoint(dxWorld *w) : dxJoint(w) { limot.init(w); }
    void getSureMaxInfo(SureMaxInfo *info) override { info->max_m = 1; }
    void getInfo1(Info1 *info) override
    {
        if (track_position) {
            coordinate = dCalcVectorDot3(node[0].body->posr.pos, axis);
        }
        if (test_stops) {
            limot.testRotationalLimit(coordinate);
        }
        info->m = (limot.fmax > 0 || limot.limit != 0) ? 1 : 0;
        info->nub = 0;
    }
    void getInfo2(dReal fps, dReal, const Info2Descr *info) override
    {
        rows_written = limot.addLimot(this, fps, info, 0, axis, rotational);
    }
    int type() const override { return dJointTypeHinge; }
    size_t size() const override { return sizeof(*this); }
};

class LimitMotor : public korvtest::WorldFixture {
protected:
    LimotJoint *joint(dBodyID b1, dBodyID b2)
    {
        LimotJoint *j = createJoint<LimotJoint>(world, NULL);
        dJointAttach(j, b1, b2);
        return j;
    }
};

TEST_F(LimitMotor, InitTakesTheWorldsErpAndCfmOfThatMoment)
{
    dWorldSetERP(world, REAL(0.35));
    dWorldSetCFM(world, REAL(0.0625));
    dxJointLimitMotor lm;
    lm.init(world);
    dWorldSetERP(world, REAL(0.5));
    EXPECT_EQ(lm.vel, 0);
    EXPECT_EQ(lm.fmax, 0);
    EXPECT_EQ(lm.lostop, -dInfinity);
    EXPECT_EQ(lm.histop, dInfinity);
    EXPECT_EQ(lm.fudge_factor, 1);
    EXPECT_EQ(lm.normal_cfm, REAL(0.0625));
    EXPECT_EQ(lm.stop_erp, REAL(0.35));
    EXPECT_EQ(lm.stop_cfm, REAL(0.0625));
    EXPECT_EQ(lm.bounce, 0);
    EXPECT_EQ(lm.limit, 0);
    EXPECT_EQ(lm.limit_err, 0);
}

TEST_F(LimitMotor, ParametersAcceptOnlyTheirRanges)
{
    dxJointLimitMotor lm;
    lm.init(world);
    struct Case {
        int num;
        dReal value;
        dReal expected; // what get(num) answers afterwards
    } cases[] = {
        {dParamLoStop, -2, -2},         {dParamHiStop, 3, 3},       {dParamVel, REAL(-1.5), REAL(-1.5)},
        {dParamFMax, 4, 4},             {dParamFMax, -1, 4},        {dParamFMax, 0, 0},
        {dParamFudgeFactor, REAL(0.5), REAL(0.5)}, {dParamFudgeFactor, REAL(1.5), REAL(0.5)},
        {dParamFudgeFactor, REAL(-0.1), REAL(0.5)}, {dParamFudgeFactor, 0, 0}, {dParamFudgeFactor, 1, 1},
        {dParamBounce, REAL(0.25), REAL(0.25)}, {dParamCFM, REAL(0.01), REAL(0.01)},
        {dParamStopERP, REAL(0.8), REAL(0.8)}, {dParamStopCFM, REAL(0.02), REAL(0.02)},
        // No field behind these: ignored, read as 0.
        {dParamLoVel, 7, 0}, {dParamHiVel, 7, 0}, {dParamSuspensionERP, 7, 0}, {dParamERP, 7, 0},
        {dParamLoStop2, 7, 0}, {-1, 7, 0},
    };
    for (const Case &c : cases) {
        lm.set(c.num, c.value);
        EXPECT_EQ(lm.get(c.num), c.expected) << "parameter " << c.num << " set to " << c.value;
    }
    // A low stop above the high stop is stored as given.
    lm.set(dParamLoStop, 5);
    EXPECT_EQ(lm.get(dParamLoStop), 5);
    EXPECT_EQ(lm.get(dParamHiStop), 3);
}

TEST_F(LimitMotor, StopTest)
{
    dxJointLimitMotor lm;
    lm.init(world);
    lm.lostop = -1;
    lm.histop = 2;
    struct Case {
        dReal angle;
        int result, limit;
        dReal limit_err;
    } cases[] = {
        {REAL(-1.5), 1, 1, REAL(-0.5)}, {-1, 1, 1, 0}, {REAL(2.25), 1, 2, REAL(0.25)}, {2, 1, 2, 0},
        // Between the stops the last error stays.
        {REAL(0.5), 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lm.testRotationalLimit(c.angle), c.result) << c.angle;
        EXPECT_EQ(lm.limit, c.limit) << c.angle;
        EXPECT_EQ(lm.limit_err, c.limit_err) << c.angle;
    }
    lm.testRotationalLimit(3);
    lm.testRotationalLimit(0);
    EXPECT_EQ(lm.limit_err, 1);
    // Equal stops at the coordinate report the low stop.
    lm.lostop = lm.histop = REAL(0.75);
    EXPECT_EQ(lm.testRotationalLimit(REAL(0.75)), 1);
    EXPECT_EQ(lm.limit, 1);
}

// The untouched record writes nothing.
TEST_F(LimitMotor, DefaultRecordWritesNoRow)
{
    dBodyID A = body();
    LimotJoint *j = joint(A, NULL);
    const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2));
    EXPECT_EQ(rows.m, 0);
    // Called for a row anyway, it declines and leaves the row as preset.
    j->test_stops = false;
    dReal J[16] = {}, c = 0, cfm = REAL(1e-5), lo = -dInfinity, hi = dInfinity;
    int findex = -1;
    dxJoint::Info2Descr info = {J, J + 4, J + 8, J + 12, 8, &c, &cfm, &lo, &hi, &findex};
    EXPECT_EQ(j->limot.addLimot(j, 100, &info, 0, j->axis, 1), 0);
    for (dReal x : J) EXPECT_EQ(x, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(cfm, REAL(1e-5));
}

// Jacobian of the row for both kinds of axis: an angular row is ±ax1 in the angular parts; a
// linear row is ±ax1 in the linear parts and, between two bodies, c × ax1 in both angular parts
// with c half the separation of the centres.
TEST_F(LimitMotor, RowJacobian)
{
    dBodyID A = body(BodySpec().at(1, 2, 3));
    dBodyID B = body(BodySpec().at(-1, 4, 0));
    const dReal ax[3] = {0, REAL(0.6), REAL(0.8)};
    for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
        for (int rotational : {1, 0}) {
            for (dBodyID second : {B, (dBodyID)NULL}) {
                LimotJoint *j = joint(A, second);
                j->rotational = rotational;
                dCopyVector3(j->axis, ax);
                j->limot.set(dParamFMax, 2);
                const JointRows rows = korvtest::CaptureRows(j, 100, REAL(0.2), layout);
                ASSERT_EQ(rows.m, 1);
                EXPECT_TRUE(rows.stayedInside);
                EXPECT_EQ(j->rows_written, 1);
                korvtest::JacobianRow expected;
                expected.fill(0);
                const int lin1 = 0, ang1 = 3, lin2 = 6, ang2 = 9;
                for (int k = 0; k < 3; k++) {
                    expected[(rotational ? ang1 : lin1) + k] = ax[k];
                    if (second != NULL) {
                        expected[(rotational ? ang2 : lin2) + k] = -ax[k];
                    }
                }
                if (!rotational && second != NULL) {
                    // c = (-1, 1, -1.5); c × ax = (1·0.8 + 1.5·0.6, -(-1)·0.8, -1·0.6) = (1.7, 0.8, -0.6)
                    const double ltd[3] = {1.7, 0.8, -0.6};
                    for (int k = 0; k < 3; k++) {
                        expected[ang1 + k] = ltd[k];
                        expected[ang2 + k] = ltd[k];
                    }
                }
                for (int col = 0; col < 12; col++) {
                    EXPECT_NEAR(rows.J[0][col], expected[col], 1e-6)
                        << "column " << col << " rotational " << rotational << " two bodies " << (second != NULL);
                }
                dJointDestroy(j);
            }
        }
    }
}

// A motor between the stops: target velocity, force bounds ±fmax, the motor's CFM. At a stop the
// row is the stop: error correction at stop_erp, stop_cfm, one-sided bounds.
TEST_F(LimitMotor, MotorAndStopRows)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(0, 1, 0));
    LimotJoint *j = joint(A, B);
    dxJointLimitMotor &lm = j->limot;
    lm.set(dParamCFM, REAL(0.125));
    lm.set(dParamStopERP, REAL(0.5));
    lm.set(dParamStopCFM, REAL(0.0625));
    lm.set(dParamLoStop, -1);
    lm.set(dParamHiStop, 1);
    const dReal fps = 50;

    struct Case {
        const char *what;
        dReal fmax, vel, coordinate;
        dReal c, cfm, lo, hi;
    } cases[] = {
        {"motor", 3, REAL(-0.5), 0, REAL(-0.5), REAL(0.125), -3, 3},
        {"low stop", 0, 0, REAL(-1.25), REAL(0.5) * 50 * REAL(0.25), REAL(0.0625), 0, dInfinity},
        {"high stop", 0, 0, REAL(1.5), -REAL(0.5) * 50 * REAL(0.5), REAL(0.0625), -dInfinity, 0},
    };
    for (const Case &c : cases) {
        lm.set(dParamFMax, c.fmax);
        lm.set(dParamVel, c.vel);
        j->coordinate = c.coordinate;
        const JointRows rows = korvtest::CaptureRows(j, fps, REAL(0.2));
        ASSERT_EQ(rows.m, 1) << c.what;
        EXPECT_EQ(rows.nub, 0) << c.what;
        EXPECT_NEAR(rows.c[0], c.c, 1e-6) << c.what;
        EXPECT_EQ(rows.cfm[0], c.cfm) << c.what;
        EXPECT_EQ(rows.lo[0], c.lo) << c.what;
        EXPECT_EQ(rows.hi[0], c.hi) << c.what;
        EXPECT_EQ(rows.findex[0], -1) << c.what;
    }

    // Equal stops lock the coordinate: unbounded both ways, the stop's softness, no motor.
    lm.set(dParamLoStop, REAL(0.25));
    lm.set(dParamHiStop, REAL(0.25));
    lm.set(dParamFMax, 10);
    lm.set(dParamVel, 2);
    lm.set(dParamBounce, REAL(0.5));
    dBodySetAngularVel(A, 3, 0, 0);
    j->coordinate = REAL(0.3);
    const JointRows rows = korvtest::CaptureRows(j, fps, REAL(0.2));
    ASSERT_EQ(rows.m, 1);
    EXPECT_EQ(rows.lo[0], -dInfinity);
    EXPECT_EQ(rows.hi[0], dInfinity);
    EXPECT_EQ(rows.cfm[0], REAL(0.0625));
    EXPECT_NEAR(rows.c[0], -REAL(0.5) * 50 * REAL(0.05), 1e-5); // no bounce either
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(dBodyGetForce(A)[k], 0);
        EXPECT_EQ(dBodyGetTorque(A)[k], 0);
        EXPECT_EQ(dBodyGetTorque(B)[k], 0);
    }
}

// Restitution at a stop reverses the fraction `bounce` of the approach velocity along the axis
// when that asks for more than the error correction; moving away from the stop does not bounce.
TEST_F(LimitMotor, BounceAtTheStops)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(0, 0, 1));
    struct Case {
        const char *what;
        int rotational;
        dReal coordinate;
        dReal v1, v2; // velocities of the bodies along the axis
        dReal c;
    } cases[] = {
        // c without bounce: −(0.2·50)·limit_err = −10·(−0.01) = 0.1 at the low stop
        {"low, approaching", 1, REAL(-1.01), REAL(-1.5), REAL(0.5), 1},
        {"low, approaching slowly", 1, REAL(-1.01), REAL(-0.1), 0, REAL(0.1)},
        {"low, leaving", 1, REAL(-1.01), 2, 0, REAL(0.1)},
        {"high, approaching, linear", 0, REAL(1.02), REAL(1.0), REAL(-1.0), -1},
        {"high, leaving", 0, REAL(1.02), -1, 0, REAL(-0.2)},
    };
    for (const Case &c : cases) {
        LimotJoint *j = joint(A, B);
        j->rotational = c.rotational;
        j->limot.set(dParamLoStop, -1);
        j->limot.set(dParamHiStop, 1);
        j->limot.set(dParamStopERP, REAL(0.2));
        j->limot.set(dParamBounce, REAL(0.5));
        j->coordinate = c.coordinate;
        // The axis is x; the velocity that counts is linear or angular by the row's kind.
        if (c.rotational) {
            dBodySetLinearVel(A, 9, 0, 0);
            dBodySetAngularVel(A, c.v1, 5, 0);
            dBodySetAngularVel(B, c.v2, 0, 7);
        } else {
            dBodySetAngularVel(A, 9, 0, 0);
            dBodySetLinearVel(A, c.v1, 5, 0);
            dBodySetLinearVel(B, c.v2, 0, 7);
        }
        const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
        ASSERT_EQ(rows.m, 1);
        EXPECT_NEAR(rows.c[0], c.c, 1e-5) << c.what;
        dJointDestroy(j);
    }
}

// The two-point row: linear parts ±ax1, angular parts the lever arms crossed with the force
// direction; its bounce velocity is the row applied to the bodies' velocities.
TEST_F(LimitMotor, TwoPointRow)
{
    dBodyID A = body();
    dBodyID B = body(BodySpec().at(2, 0, 0));
    LimotJoint *j = joint(A, B);
    const dReal ax1[3] = {1, 0, 0};
    const dReal pt1[3] = {0, 1, 0};
    const dReal pt2[3] = {0, 0, 2};

    dReal J[16 * 1] = {}, c = 0, cfm = 0, lo = -dInfinity, hi = dInfinity;
    int findex = -1;
    dxJoint::Info2Descr info = {J, J + 4, J + 8, J + 12, 8, &c, &cfm, &lo, &hi, &findex};
    dxJointLimitMotor &lm = j->limot;
    lm.set(dParamFMax, 4);
    lm.set(dParamVel, REAL(0.75));
    EXPECT_EQ(lm.addTwoPointLimot(j, 50, &info, 0, ax1, pt1, pt2), 1);
    const dReal expected[16] = {1, 0, 0, 0, /* pt1 × ax1 */ 0, 0, -1, 0, -1, 0, 0, 0, /* pt2 × -ax1 */ 0, -2, 0, 0};
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(J[k], expected[k]) << k;
    }
    EXPECT_EQ(c, REAL(0.75));
    EXPECT_EQ(lo, -4);
    EXPECT_EQ(hi, 4);

    // At the low stop, approaching at v = J·velocities = 1·1 + (-1)·0.5 + (-1)·0 + (-2)·1 = -1.5.
    lm.set(dParamFMax, 0);
    lm.set(dParamLoStop, 0);
    lm.set(dParamBounce, REAL(0.5));
    lm.limit = 1;
    lm.limit_err = REAL(-0.001);
    dBodySetLinearVel(A, 1, 0, 0);
    dBodySetAngularVel(A, 0, 0, REAL(0.5));
    dBodySetAngularVel(B, 0, 1, 0);
    dReal J2[16] = {};
    c = 123;
    info.J1l = J2;
    info.J1a = J2 + 4;
    info.J2l = J2 + 8;
    info.J2a = J2 + 12;
    EXPECT_EQ(lm.addTwoPointLimot(j, 50, &info, 0, ax1, pt1, pt2), 1);
    EXPECT_NEAR(c, 0.75, 1e-6);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, dInfinity);
}

// A motor resting on a stop cannot be part of the stop's row: it pushes the bodies directly,
// towards its target velocity, scaled by the fudge factor when it pushes away from the stop, and
// under the world's addLimot lock. The pushes are an action and its reaction: no net force and no
// net torque about any point.
class LimitMotorAtAStop : public LimitMotor {
protected:
    void SetUp() override
    {
        LimitMotor::SetUp();
        ASSERT_TRUE(threading.install(world));
    }
    void TearDown() override
    {
        dWorldDestroy(world);
        world = NULL;
        threading.release();
        LimitMotor::TearDown();
    }

    // Net force and net torque about the origin of what the bodies received.
    static void netPush(dBodyID A, dBodyID B, double force[3], double torque[3])
    {
        dBodyID bodies[2] = {A, B};
        for (int k = 0; k < 3; k++) {
            force[k] = torque[k] = 0;
        }
        for (dBodyID b : bodies) {
            const dReal *f = dBodyGetForce(b), *t = dBodyGetTorque(b), *p = dBodyGetPosition(b);
            for (int k = 0; k < 3; k++) {
                force[k] += f[k];
                torque[k] += t[k];
            }
            torque[0] += (double)p[1] * f[2] - (double)p[2] * f[1];
            torque[1] += (double)p[2] * f[0] - (double)p[0] * f[2];
            torque[2] += (double)p[0] * f[1] - (double)p[1] * f[0];
        }
    }

    korvtest::LockCountingThreading threading;
};

TEST_F(LimitMotorAtAStop, PushesTheBodiesUnderTheLock)
{
    struct Case {
        const char *what;
        int rotational;
        dReal vel, coordinate;
        dReal fm; // signed motor force: body 1 gets -fm along the axis
    } cases[] = {
        // fmax 2, fudge 0.5, stops [0, 1]
        {"low stop, pushing away", 1, 1, REAL(-0.1), -1},
        {"low stop, pushing into it", 1, -1, REAL(-0.1), 2},
        {"high stop, at rest", 1, 0, REAL(1.2), -2},
        {"high stop, pushing away", 0, -1, REAL(1.2), 1},
        {"high stop, pushing into it", 0, 1, REAL(1.2), -2},
    };
    const dReal ax[3] = {REAL(0.36), REAL(0.48), REAL(0.8)};
    for (const Case &c : cases) {
        dBodyID A = body(BodySpec().at(1, 2, 3));
        dBodyID B = body(BodySpec().at(-1, REAL(0.5), 2));
        LimotJoint *j = joint(A, B);
        j->rotational = c.rotational;
        dCopyVector3(j->axis, ax);
        j->limot.set(dParamFMax, 2);
        j->limot.set(dParamFudgeFactor, REAL(0.5));
        j->limot.set(dParamVel, c.vel);
        j->limot.set(dParamLoStop, 0);
        j->limot.set(dParamHiStop, 1);
        j->coordinate = c.coordinate;
        threading.reset();
        const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rows.m, 1);
        // The row is the stop's.
        EXPECT_EQ(rows.cfm[0], j->limot.stop_cfm);
        EXPECT_EQ(c.coordinate < 0 ? rows.lo[0] : rows.hi[0], 0);
        EXPECT_EQ(korvtest::LockCountingThreading::addLimotLocks(), 1);
        EXPECT_EQ(korvtest::LockCountingThreading::addLimotUnlocks(), 1);
        EXPECT_EQ(korvtest::LockCountingThreading::locks(0) + korvtest::LockCountingThreading::locks(2), 0);

        const dReal *push1 = c.rotational ? dBodyGetTorque(A) : dBodyGetForce(A);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(push1[k], -c.fm * ax[k], 1e-6) << k;
        }
        double force[3], torque[3];
        netPush(A, B, force, torque);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(force[k], 0, 1e-6);
            EXPECT_NEAR(torque[k], 0, 1e-5);
        }
        dJointDestroy(j);
        dBodyDestroy(A);
        dBodyDestroy(B);
    }
}

// Against the world only body 1 is pushed; the two-point row pushes at its points, and takes the
// same lock.
TEST_F(LimitMotorAtAStop, OneBodyAndTwoPointPushes)
{
    dBodyID A = body(BodySpec().at(1, 2, 3));
    LimotJoint *j = joint(A, NULL);
    j->rotational = 0;
    j->limot.set(dParamFMax, 3);
    j->limot.set(dParamHiStop, 0);
    j->coordinate = 1;
    korvtest::CaptureRows(j, 50, REAL(0.2));
    EXPECT_EQ(dBodyGetForce(A)[0], 3);
    EXPECT_EQ(dBodyGetTorque(A)[0], 0);
    EXPECT_EQ(dBodyGetTorque(A)[1], 0);
    EXPECT_EQ(dBodyGetTorque(A)[2], 0);
    dJointDestroy(j);

    dBodyID B = body(BodySpec().at(1, 2, 1));
    dBodySetForce(A, 0, 0, 0);
    j = joint(A, B);
    j->limot.set(dParamFMax, 3);
    j->limot.set(dParamVel, 1);
    j->limot.set(dParamHiStop, 0);
    j->limot.limit = 2;
    j->limot.limit_err = REAL(0.5);
    // The two points coincide in the world: (1, 2, 2).
    const dReal ax1[3] = {0, 1, 0}, pt1[3] = {0, 0, -1}, pt2[3] = {0, 0, 1};
    dReal J[16] = {}, c = 0, cfm = 0, lo = 0, hi = 0;
    int findex = -1;
    dxJoint::Info2Descr info = {J, J + 4, J + 8, J + 12, 8, &c, &cfm, &lo, &hi, &findex};
    EXPECT_EQ(j->limot.addTwoPointLimot(j, 50, &info, 0, ax1, pt1, pt2), 1);
    EXPECT_EQ(korvtest::LockCountingThreading::addLimotLocks(), 2);
    EXPECT_EQ(korvtest::LockCountingThreading::addLimotUnlocks(), 2);
    // fm = -3 (vel > 0): body 1 is pushed along +ax1 at pt1, body 2 the other way at pt2.
    EXPECT_EQ(dBodyGetForce(A)[1], 3);
    EXPECT_EQ(dBodyGetForce(B)[1], -3);
    double force[3], torque[3];
    netPush(A, B, force, torque);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(force[k], 0, 1e-6);
        EXPECT_NEAR(torque[k], 0, 1e-5);
    }
    EXPECT_NEAR(dBodyGetTorque(A)[0], 3, 1e-6); // (0, 0, -1) × (0, 3, 0)
}

// In a step, with either stepper: a body free to slide along x, driven by the motor or stopped by
// the stop of a one-row joint to the world.
class LimitMotorInAStep : public LimitMotor, public ::testing::WithParamInterface<korvtest::Stepper> {
protected:
    LimotJoint *slider(dBodyID b)
    {
        LimotJoint *j = joint(b, NULL);
        j->rotational = 0;
        j->track_position = true;
        return j;
    }
    void run(int steps, dReal h = REAL(0.01), const dReal *force = NULL, dBodyID b = NULL)
    {
        for (int i = 0; i < steps; i++) {
            if (force != NULL) {
                dBodyAddForce(b, force[0], force[1], force[2]);
            }
            ASSERT_EQ(GetParam()(world, h), 1);
        }
    }
};

// The motor accelerates at fmax/m until it reaches its velocity, then holds it; motion across the
// axis is not its business.
TEST_P(LimitMotorInAStep, MotorReachesItsTargetVelocityUnderItsForceLimit)
{
    dBodyID b = body(BodySpec().weighing(2, REAL(0.5)).moving(0, REAL(0.3), 0));
    LimotJoint *j = slider(b);
    j->limot.set(dParamVel, REAL(1.5));
    j->limot.set(dParamFMax, 1);
    run(100);
    EXPECT_NEAR(dBodyGetLinearVel(b)[0], 0.5, 2e-3);
    run(300);
    EXPECT_NEAR(dBodyGetLinearVel(b)[0], 1.5, 2e-3);
    run(100);
    EXPECT_NEAR(dBodyGetLinearVel(b)[0], 1.5, 2e-3);
    EXPECT_NEAR(dBodyGetLinearVel(b)[1], 0.3, 1e-6);
    EXPECT_NEAR(dBodyGetLinearVel(b)[2], 0, 1e-6);
}

// A body driven into the low stop rests on it; the stop does not hold it back when the force
// turns round.
TEST_P(LimitMotorInAStep, StopHoldsOneWay)
{
    dBodyID b = body(BodySpec().at(REAL(0.2), 0, 0).moving(-1, 0, 0));
    LimotJoint *j = slider(b);
    j->limot.set(dParamLoStop, 0);
    const dReal push[3] = {-3, 0, 0};
    run(300, REAL(0.01), push, b);
    EXPECT_NEAR(dBodyGetPosition(b)[0], 0, 2e-3);
    EXPECT_NEAR(dBodyGetLinearVel(b)[0], 0, 1e-2);
    const dReal pull[3] = {3, 0, 0};
    run(100, REAL(0.01), pull, b);
    EXPECT_NEAR(dBodyGetLinearVel(b)[0], 3, 5e-2);
}

// With restitution the body leaves the stop at the fraction `bounce` of its approach speed.
TEST_P(LimitMotorInAStep, StopBounces)
{
    dBodyID b = body(BodySpec().at(REAL(0.05), 0, 0).moving(-2, 0, 0));
    LimotJoint *j = slider(b);
    j->limot.set(dParamLoStop, 0);
    j->limot.set(dParamBounce, REAL(0.5));
    run(15);
    EXPECT_NEAR(dBodyGetLinearVel(b)[0], 1, 1e-2);
    EXPECT_GT(dBodyGetPosition(b)[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Steppers, LimitMotorInAStep, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
