// Bodies: defaults copied from the world, pose and velocity in both frames, forces and torques,
// mass, per-body settings, and what happens to the geoms of a body.
#include <float.h>
#include <math.h>
#include <gtest/gtest.h>
#include <korv/objects.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include "objects.h"
#include "collision_kernel.h"
#include "support/library_fixture.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/vector_checks.h"
#include "fixtures.h"

using worldtest::expectMat3Near;
using worldtest::PointGeom;

namespace {

struct Body : korvtest::LibraryFixture {
    dWorldID w = NULL;
    dBodyID b = NULL;
    void SetUp() override
    {
        korvtest::LibraryFixture::SetUp();
        w = dWorldCreate();
        b = dBodyCreate(w);
    }
    void TearDown() override
    {
        dWorldDestroy(w);
        korvtest::LibraryFixture::TearDown();
    }

    // A general pose: rotation about a skew axis, away from the origin.
    void setGeneralPose()
    {
        dQuaternion q;
        dQFromAxisAndAngle(q, 1, -2, 0.5f, 0.9f);
        dBodySetQuaternion(b, q);
        dBodySetPosition(b, 1, 2, 3);
    }
};

// R p in double, from the body's own matrix.
void rotate(const dReal *R, const double p[3], double out[3])
{
    for (int i = 0; i < 3; i++) {
        out[i] = R[4 * i] * p[0] + R[4 * i + 1] * p[1] + R[4 * i + 2] * p[2];
    }
}

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

TEST_F(Body, NewBodyHasTheDefaults)
{
    EXPECT_EQ(dBodyGetWorld(b), w);
    EXPECT_EQ(dBodyGetData(b), nullptr);
    dMass m;
    dBodyGetMass(b, &m);
    EXPECT_EQ(m.mass, 1);
    const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(m.I[i], identity[i]);
        EXPECT_EQ(b->invI[i], identity[i]);
        EXPECT_EQ(dBodyGetRotation(b)[i], identity[i]);
    }
    EXPECT_EQ(b->invMass, 1);
    EXPECT_VEC3_NEAR(dBodyGetPosition(b), 0, 0, 0, 0);
    const dReal *q = dBodyGetQuaternion(b);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 0);
    EXPECT_VEC3_NEAR(dBodyGetLinearVel(b), 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(dBodyGetAngularVel(b), 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(dBodyGetForce(b), 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(dBodyGetTorque(b), 0, 0, 0, 0);
    dVector3 axis;
    dBodyGetFiniteRotationAxis(b, axis);
    EXPECT_VEC3_NEAR(axis, 0, 0, 0, 0);
    EXPECT_EQ(dBodyGetGyroscopicMode(b), 256);
    EXPECT_EQ(b->flags, (unsigned)dxBodyGyroscopic);
    EXPECT_EQ(dBodyIsEnabled(b), 1);
    EXPECT_EQ(dBodyGetGravityMode(b), 1);
    EXPECT_EQ(dBodyIsKinematic(b), 0);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b), 0);
    EXPECT_EQ(dBodyGetNumJoints(b), 0);
    EXPECT_EQ(dBodyGetFirstGeom(b), nullptr);
    EXPECT_EQ(b->moved_callback, nullptr);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(b), 1);
    EXPECT_NE(b->average_lvel_buffer, nullptr);
    EXPECT_NE(b->average_avel_buffer, nullptr);
    EXPECT_EQ(b->average_counter, 0u);
    EXPECT_EQ(b->average_ready, 0);
    EXPECT_EQ(b->adis_stepsleft, 10);
    EXPECT_EQ(b->adis_timeleft, 0);
    EXPECT_TRUE(isinf(dBodyGetMaxAngularSpeed(b)));
}

// Every per-body setting starts as the world's default at creation, and the two "defaults"
// calls take them again later.
TEST_F(Body, SettingsAreCopiedFromTheWorld)
{
    dWorldSetAutoDisableFlag(w, 1);
    dWorldSetAutoDisableLinearThreshold(w, 0.5f);
    dWorldSetAutoDisableAngularThreshold(w, 0.25f);
    dWorldSetAutoDisableSteps(w, 7);
    dWorldSetAutoDisableTime(w, 1.5f);
    dWorldSetAutoDisableAverageSamplesCount(w, 4);
    dWorldSetDamping(w, 0.1f, 0.2f);
    dWorldSetLinearDampingThreshold(w, 0.3f);
    dWorldSetAngularDampingThreshold(w, 0.4f);
    dWorldSetMaxAngularSpeed(w, 9);

    dBodyID c = dBodyCreate(w);
    EXPECT_EQ(dBodyGetAutoDisableFlag(c), 1);
    EXPECT_EQ(dBodyGetAutoDisableLinearThreshold(c), 0.5f);
    EXPECT_EQ(dBodyGetAutoDisableAngularThreshold(c), 0.25f);
    EXPECT_EQ(dBodyGetAutoDisableSteps(c), 7);
    EXPECT_EQ(dBodyGetAutoDisableTime(c), 1.5f);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(c), 4);
    EXPECT_EQ(c->adis_stepsleft, 7);
    EXPECT_EQ(c->adis_timeleft, 1.5f);
    EXPECT_EQ(dBodyGetLinearDamping(c), 0.1f);
    EXPECT_EQ(dBodyGetAngularDamping(c), 0.2f);
    EXPECT_FLOAT_EQ(dBodyGetLinearDampingThreshold(c), 0.3f);
    EXPECT_FLOAT_EQ(dBodyGetAngularDampingThreshold(c), 0.4f);
    EXPECT_EQ(dBodyGetMaxAngularSpeed(c), 9);
    EXPECT_EQ(c->flags, (unsigned)(dxBodyAutoDisable | dxBodyLinearDamping | dxBodyAngularDamping |
                                   dxBodyMaxAngularSpeed | dxBodyGyroscopic));

    // The older body keeps its own copies until it asks for the defaults.
    EXPECT_EQ(dBodyGetAutoDisableFlag(b), 0);
    EXPECT_EQ(dBodyGetLinearDamping(b), 0);
    dBodySetAutoDisableDefaults(b);
    EXPECT_EQ(dBodyGetAutoDisableFlag(b), 1);
    EXPECT_EQ(dBodyGetAutoDisableSteps(b), 7);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(b), 4);
    EXPECT_NE(b->average_lvel_buffer, nullptr);
    dBodySetDampingDefaults(b);
    EXPECT_EQ(dBodyGetAngularDamping(b), 0.2f);
    EXPECT_TRUE((b->flags & dxBodyLinearDamping) && (b->flags & dxBodyAngularDamping));
    EXPECT_FALSE(b->flags & dxBodyMaxAngularSpeed);

    // With the world's damping switched off, the defaults clear the body's damping flags.
    dWorldSetDamping(w, 0, 0);
    dBodySetDampingDefaults(b);
    EXPECT_FALSE(b->flags & (dxBodyLinearDamping | dxBodyAngularDamping));
}

TEST_F(Body, ThresholdsAreStoredSquared)
{
    struct {
        void (*set)(dBodyID, dReal);
        dReal (*get)(dBodyID);
        const dReal *stored;
    } cases[] = {
        {dBodySetAutoDisableLinearThreshold, dBodyGetAutoDisableLinearThreshold, &b->adis.linear_average_threshold},
        {dBodySetAutoDisableAngularThreshold, dBodyGetAutoDisableAngularThreshold, &b->adis.angular_average_threshold},
        {dBodySetLinearDampingThreshold, dBodyGetLinearDampingThreshold, &b->dampingp.linear_threshold},
        {dBodySetAngularDampingThreshold, dBodyGetAngularDampingThreshold, &b->dampingp.angular_threshold},
    };
    for (auto &c : cases) {
        c.set(b, -3);
        EXPECT_EQ(*c.stored, 9);
        EXPECT_EQ(c.get(b), 3);
    }
}

// The quaternion and the matrix always describe one rotation: after each setter, rotating by R
// equals rotating by q (q v q*).
TEST_F(Body, RotationAndQuaternionAgree)
{
    const dReal v[3] = {0.3f, -1.2f, 2.0f};
    auto expectSameRotation = [&]() {
        const dReal *R = dBodyGetRotation(b);
        const dReal *q = dBodyGetQuaternion(b);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-6);
        dQuaternion qv = {0, v[0], v[1], v[2]}, t, qc = {q[0], -q[1], -q[2], -q[3]}, r;
        dQMultiply0(t, q, qv);
        dQMultiply0(r, t, qc);
        dVector3 Rv;
        dMultiply0_331(Rv, R, v);
        EXPECT_VEC3_NEAR(Rv, r[1], r[2], r[3], 2e-6);
        // Orthonormal rows.
        dMatrix3 RRt;
        dMultiply2_333(RRt, R, R);
        const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        expectMat3Near(RRt, identity, 2e-6);
    };

    dQuaternion q;
    dQFromAxisAndAngle(q, 1, 2, 3, 2.5f);
    dBodySetQuaternion(b, q);
    expectSameRotation();
    dQuaternion copy;
    dBodyCopyQuaternion(b, copy);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(copy[i], q[i]);
    }

    // An unnormalised quaternion is normalised first.
    const dQuaternion twice = {2, 0, 0, 0};
    dBodySetQuaternion(b, twice);
    EXPECT_EQ(dBodyGetQuaternion(b)[0], 1);
    const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    expectMat3Near(dBodyGetRotation(b), identity, 0);

    // A matrix that is not quite orthonormal: R is orthonormalised, and q describes that R.
    dMatrix3 R;
    dRFromAxisAndAngle(R, -1, 0.5f, 2, 1.1f);
    R[0] *= 1.01f;
    R[1] += 0.02f;
    R[6] -= 0.03f;
    R[3] = R[7] = R[11] = 5;
    dBodySetRotation(b, R);
    expectSameRotation();
    EXPECT_EQ(dBodyGetRotation(b)[3], 0);
    EXPECT_EQ(dBodyGetRotation(b)[7], 0);
    EXPECT_EQ(dBodyGetRotation(b)[11], 0);
    dMatrix3 fromQ;
    dRfromQ(fromQ, dBodyGetQuaternion(b));
    expectMat3Near(fromQ, dBodyGetRotation(b), 2e-6);

    // A rotation by more than a half turn, where the quaternion's scalar part is small.
    dRFromAxisAndAngle(R, 0, 1, 1, 3.1f);
    dBodySetRotation(b, R);
    expectSameRotation();
    dMatrix3 copied;
    for (int i = 0; i < 12; i++) {
        copied[i] = -7;
    }
    dBodyCopyRotation(b, copied);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(copied[i], dBodyGetRotation(b)[i]);
    }
}

TEST_F(Body, FrameConversionsAreMutualInverses)
{
    setGeneralPose();
    const double p[3] = {0.5, -1, 2};
    double Rp[3];
    rotate(dBodyGetRotation(b), p, Rp);

    dVector3 world, back, v;
    dBodyGetRelPointPos(b, (dReal)p[0], (dReal)p[1], (dReal)p[2], world);
    EXPECT_VEC3_NEAR(world, 1 + Rp[0], 2 + Rp[1], 3 + Rp[2], 1e-6);
    dBodyGetPosRelPoint(b, world[0], world[1], world[2], back);
    EXPECT_VEC3_NEAR(back, p[0], p[1], p[2], 2e-6);

    dBodyVectorToWorld(b, (dReal)p[0], (dReal)p[1], (dReal)p[2], v);
    EXPECT_VEC3_NEAR(v, Rp[0], Rp[1], Rp[2], 1e-6);
    dBodyVectorFromWorld(b, v[0], v[1], v[2], back);
    EXPECT_VEC3_NEAR(back, p[0], p[1], p[2], 2e-6);

    dVector3 pos;
    dBodyCopyPosition(b, pos);
    EXPECT_VEC3_NEAR(pos, 1, 2, 3, 0);
}

// Point velocities against a finite difference of the moving point: over a short time h the body
// moves by v h and turns by |w| h about w.
TEST_F(Body, PointVelocitiesMatchTheMotionOfThePoint)
{
    setGeneralPose();
    const dReal lv[3] = {0.5f, -0.25f, 1}, av[3] = {0.3f, 0.8f, -0.6f};
    dBodySetLinearVel(b, lv[0], lv[1], lv[2]);
    dBodySetAngularVel(b, av[0], av[1], av[2]);
    EXPECT_VEC3_NEAR(dBodyGetLinearVel(b), lv[0], lv[1], lv[2], 0);
    EXPECT_VEC3_NEAR(dBodyGetAngularVel(b), av[0], av[1], av[2], 0);

    const double prel[3] = {1, 2, -1};
    double r[3];
    rotate(dBodyGetRotation(b), prel, r);
    const double h = 1e-4, wlen = sqrt(0.09 + 0.64 + 0.36);
    // Rodrigues' rotation of r about the unit axis n by the angle |w| h, in double.
    const double n[3] = {av[0] / wlen, av[1] / wlen, av[2] / wlen}, angle = wlen * h;
    double nxr[3];
    cross(n, r, nxr);
    const double ndr = n[0] * r[0] + n[1] * r[1] + n[2] * r[2];
    double moved[3];
    for (int i = 0; i < 3; i++) {
        moved[i] = r[i] * cos(angle) + nxr[i] * sin(angle) + n[i] * ndr * (1 - cos(angle)) + lv[i] * h;
    }
    double fd[3];
    for (int i = 0; i < 3; i++) {
        fd[i] = (moved[i] - r[i]) / h;
    }

    dVector3 vrel, vworld;
    dBodyGetRelPointVel(b, (dReal)prel[0], (dReal)prel[1], (dReal)prel[2], vrel);
    EXPECT_VEC3_NEAR(vrel, fd[0], fd[1], fd[2], 2e-4);
    dBodyGetPointVel(b, (dReal)(1 + r[0]), (dReal)(2 + r[1]), (dReal)(3 + r[2]), vworld);
    EXPECT_VEC3_NEAR(vworld, vrel[0], vrel[1], vrel[2], 2e-6);
}

// Forces and torques accumulate in the frames the functions name: world forces as given, body
// forces rotated by R, and a force at a point adds the lever arm's torque about the body origin.
TEST_F(Body, ForcesAndTorquesAccumulateInTheirFrames)
{
    setGeneralPose();
    const dReal *R = dBodyGetRotation(b);
    const double f[3] = {1, -2, 0.5}, p[3] = {0.25, 3, -1};
    double Rf[3], Rp[3];
    rotate(R, f, Rf);
    rotate(R, p, Rp);
    const double pw[3] = {p[0] - 1, p[1] - 2, p[2] - 3}; // world point p relative to the body origin

    struct Case {
        const char *name;
        void (*add)(dBodyID, dReal, dReal, dReal, dReal, dReal, dReal);
        const double *force;
        const double *lever; // null: no torque
    } cases[] = {
        {"AddForceAtPos", dBodyAddForceAtPos, f, pw},
        {"AddForceAtRelPos", dBodyAddForceAtRelPos, f, Rp},
        {"AddRelForceAtPos", dBodyAddRelForceAtPos, Rf, pw},
        {"AddRelForceAtRelPos", dBodyAddRelForceAtRelPos, Rf, Rp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dBodySetForce(b, 10, 20, 30);
        dBodySetTorque(b, -1, -2, -3);
        c.add(b, (dReal)f[0], (dReal)f[1], (dReal)f[2], (dReal)p[0], (dReal)p[1], (dReal)p[2]);
        double t[3];
        cross(c.lever, c.force, t);
        EXPECT_VEC3_NEAR(dBodyGetForce(b), 10 + c.force[0], 20 + c.force[1], 30 + c.force[2], 2e-5);
        EXPECT_VEC3_NEAR(dBodyGetTorque(b), -1 + t[0], -2 + t[1], -3 + t[2], 2e-5);
    }

    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
    dBodyAddForce(b, (dReal)f[0], (dReal)f[1], (dReal)f[2]);
    dBodyAddRelForce(b, (dReal)f[0], (dReal)f[1], (dReal)f[2]);
    dBodyAddTorque(b, (dReal)p[0], (dReal)p[1], (dReal)p[2]);
    dBodyAddRelTorque(b, (dReal)p[0], (dReal)p[1], (dReal)p[2]);
    EXPECT_VEC3_NEAR(dBodyGetForce(b), f[0] + Rf[0], f[1] + Rf[1], f[2] + Rf[2], 2e-6);
    EXPECT_VEC3_NEAR(dBodyGetTorque(b), p[0] + Rp[0], p[1] + Rp[1], p[2] + Rp[2], 2e-6);

    // At the origin with no rotation: a force along z at (1, 0, 0) turns about -y.
    dBodyID c = dBodyCreate(w);
    dBodyAddForceAtPos(c, 0, 0, 1, 1, 0, 0);
    EXPECT_VEC3_NEAR(dBodyGetForce(c), 0, 0, 1, 0);
    EXPECT_VEC3_NEAR(dBodyGetTorque(c), 0, -1, 0, 0);
}

TEST_F(Body, MassSetsTheInverses)
{
    dMass m;
    dMassSetBoxTotal(&m, 3, 1, 2, 3);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 1, 0, 0.6f);
    dMassRotate(&m, R); // products of inertia, centre still at the origin
    dBodySetMass(b, &m);
    dMass got;
    dBodyGetMass(b, &got);
    EXPECT_EQ(memcmp(&got, &m, sizeof(dMass)), 0);
    EXPECT_FLOAT_EQ(b->invMass, 1.0f / 3);
    dMatrix3 product;
    dMultiply0_333(product, m.I, b->invI);
    const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    expectMat3Near(product, identity, 1e-5);

    dBodySetKinematic(b);
    EXPECT_EQ(dBodyIsKinematic(b), 1);
    EXPECT_EQ(b->invMass, 0);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(b->invI[i], 0);
    }
    dBodyGetMass(b, &got);
    EXPECT_EQ(got.mass, 3);
    dBodySetDynamic(b);
    EXPECT_EQ(dBodyIsKinematic(b), 0);
    EXPECT_FLOAT_EQ(b->invMass, 1.0f / 3);

    // A centre within single-precision epsilon of the origin is accepted unchanged.
    m.c[0] = 1e-8f;
    dBodySetMass(b, &m);
    dBodyGetMass(b, &got);
    EXPECT_EQ(got.c[0], 1e-8f);
}

TEST_F(Body, FiniteRotationModeAndAxis)
{
    dBodySetFiniteRotationAxis(b, 0, 0, 2);
    dVector3 axis;
    dBodyGetFiniteRotationAxis(b, axis);
    EXPECT_VEC3_NEAR(axis, 0, 0, 1, 0);
    EXPECT_EQ(b->flags & (dxBodyFlagFiniteRotation | dxBodyFlagFiniteRotationAxis), (unsigned)dxBodyFlagFiniteRotationAxis);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b), 0);
    dBodySetFiniteRotationMode(b, 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b), 1);
    EXPECT_EQ(b->flags & 3u, 3u);
    dBodySetFiniteRotationAxis(b, 0, 0, 0);
    EXPECT_EQ(b->flags & 3u, 1u);
    dBodySetFiniteRotationMode(b, 0);
    EXPECT_EQ(b->flags & 3u, 0u);
    dBodySetFiniteRotationMode(b, 1); // the zero axis: rotation mode without axis
    EXPECT_EQ(b->flags & 3u, 1u);
}

TEST_F(Body, EnablingAutoDisableAndSampleRings)
{
    dWorldSetAutoDisableSteps(w, 4);
    dWorldSetAutoDisableTime(w, 0.5f);
    dWorldSetAutoDisableAverageSamplesCount(w, 3);
    dBodySetAutoDisableSteps(b, 9);
    dBodySetAutoDisableTime(b, 2);
    dBodySetAutoDisableLinearThreshold(b, 0.7f);

    // Switching the flag on changes nothing else.
    dBodyDisable(b);
    dBodySetAutoDisableFlag(b, 1);
    EXPECT_EQ(dBodyGetAutoDisableFlag(b), 1);
    EXPECT_EQ(dBodyIsEnabled(b), 0);
    EXPECT_EQ(dBodyGetAutoDisableSteps(b), 9);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(b), 1);

    // Switching it off enables the body and takes the world's countdowns and sample count.
    b->average_counter = 2;
    b->average_ready = 1;
    dBodySetAutoDisableFlag(b, 0);
    EXPECT_EQ(dBodyGetAutoDisableFlag(b), 0);
    EXPECT_EQ(dBodyIsEnabled(b), 1);
    EXPECT_EQ(dBodyGetAutoDisableSteps(b), 4);
    EXPECT_EQ(dBodyGetAutoDisableTime(b), 0.5f);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(b), 3);
    EXPECT_EQ(b->average_counter, 0u);
    EXPECT_EQ(b->average_ready, 0);
    EXPECT_FLOAT_EQ(dBodyGetAutoDisableLinearThreshold(b), 0.7f);

    // Enabling restarts the countdowns from the body's own settings.
    b->adis_stepsleft = 0;
    b->adis_timeleft = 0;
    dBodySetAutoDisableSteps(b, 6);
    dBodyDisable(b);
    EXPECT_EQ(dBodyIsEnabled(b), 0);
    dBodyEnable(b);
    EXPECT_EQ(dBodyIsEnabled(b), 1);
    EXPECT_EQ(b->adis_stepsleft, 6);
    EXPECT_EQ(b->adis_timeleft, 0.5f);

    // The rings hold exactly the set number of samples; none for 0.
    dBodySetAutoDisableAverageSamplesCount(b, 5);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(b), 5);
    ASSERT_NE(b->average_lvel_buffer, nullptr);
    for (int i = 0; i < 5; i++) { // all five slots can be written
        b->average_lvel_buffer[i][0] = b->average_avel_buffer[i][3] = (dReal)i;
    }
    dBodySetAutoDisableAverageSamplesCount(b, 0);
    EXPECT_EQ(b->average_lvel_buffer, nullptr);
    EXPECT_EQ(b->average_avel_buffer, nullptr);

    // With the world's flag on, taking the defaults rebuilds the rings for the world's count.
    dWorldSetAutoDisableFlag(w, 1);
    dBodySetAutoDisableDefaults(b);
    EXPECT_EQ(dBodyGetAutoDisableAverageSamplesCount(b), 3);
    ASSERT_NE(b->average_lvel_buffer, nullptr);
    for (int i = 0; i < 3; i++) {
        b->average_lvel_buffer[i][0] = b->average_avel_buffer[i][3] = (dReal)i;
    }
}

TEST_F(Body, FlagSettersFollowTheirValues)
{
    dBodySetGravityMode(b, 0);
    EXPECT_EQ(dBodyGetGravityMode(b), 0);
    EXPECT_TRUE(b->flags & dxBodyNoGravity);
    dBodySetGravityMode(b, 3);
    EXPECT_EQ(dBodyGetGravityMode(b), 1);

    dBodySetGyroscopicMode(b, 0);
    EXPECT_EQ(dBodyGetGyroscopicMode(b), 0);
    dBodySetGyroscopicMode(b, 2);
    EXPECT_EQ(dBodyGetGyroscopicMode(b), 256);

    dBodySetLinearDamping(b, dNaN);
    EXPECT_TRUE(b->flags & dxBodyLinearDamping);
    dBodySetDamping(b, 0, 0.5f);
    EXPECT_FALSE(b->flags & dxBodyLinearDamping);
    EXPECT_TRUE(b->flags & dxBodyAngularDamping);
    EXPECT_EQ(dBodyGetAngularDamping(b), 0.5f);
    dBodySetAngularDamping(b, 0);
    EXPECT_FALSE(b->flags & dxBodyAngularDamping);

    dBodySetMaxAngularSpeed(b, -1);
    EXPECT_TRUE(b->flags & dxBodyMaxAngularSpeed);
    EXPECT_EQ(dBodyGetMaxAngularSpeed(b), -1);
    dBodySetMaxAngularSpeed(b, dInfinity);
    EXPECT_FALSE(b->flags & dxBodyMaxAngularSpeed);
    dBodySetMaxAngularSpeed(b, FLT_MAX);
    EXPECT_TRUE(b->flags & dxBodyMaxAngularSpeed);

    int data;
    dBodySetData(b, &data);
    EXPECT_EQ(dBodyGetData(b), &data);
    void (*callback)(dBodyID) = [](dBodyID) {};
    dBodySetMovedCallback(b, callback);
    EXPECT_EQ(b->moved_callback, callback);
    dBodySetMovedCallback(b, NULL);
    EXPECT_EQ(b->moved_callback, nullptr);

    // No joint is attached: every index is out of range.
    EXPECT_EQ(dBodyGetJoint(b, -1), nullptr);
    EXPECT_EQ(dBodyGetJoint(b, 0), nullptr);
}

// The pose setters mark every geom of the body moved; velocity setters do not.
TEST_F(Body, PoseSettersMarkTheGeomsMoved)
{
    PointGeom *g1 = new PointGeom(), *g2 = new PointGeom();
    dGeomSetBody(g1, b);
    dGeomSetBody(g2, b);
    EXPECT_EQ(dBodyGetFirstGeom(b), g2);
    EXPECT_EQ(dBodyGetNextGeom(g2), g1);
    EXPECT_EQ(dBodyGetNextGeom(g1), nullptr);
    EXPECT_EQ(dGeomGetBodyNext(g2), g1);
    EXPECT_EQ(dGeomGetBodyNext(g1), nullptr);
    EXPECT_EQ(g1->final_posr, &b->posr);

    const int moved = GEOM_DIRTY | GEOM_AABB_BAD;
    auto clear = [&]() {
        g1->gflags &= ~moved;
        g2->gflags &= ~moved;
    };
    auto marked = [&]() { return (g1->gflags & moved) == moved && (g2->gflags & moved) == moved; };
    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 1, 0, 0.5f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 0.25f);

    clear();
    dBodySetPosition(b, 1, 2, 3);
    EXPECT_TRUE(marked());
    clear();
    dBodySetQuaternion(b, q);
    EXPECT_TRUE(marked());
    clear();
    dBodySetRotation(b, R);
    EXPECT_TRUE(marked());
    clear();
    dBodySetLinearVel(b, 1, 1, 1);
    dBodySetAngularVel(b, 1, 1, 1);
    dBodyAddForce(b, 1, 0, 0);
    EXPECT_EQ(g1->gflags & moved, 0);
    EXPECT_EQ(g2->gflags & moved, 0);
    // The geom shares the body's pose.
    EXPECT_EQ(dGeomGetPosition(g1), dBodyGetPosition(b));
    EXPECT_EQ(dGeomGetRotation(g2), dBodyGetRotation(b));

    delete g1;
    EXPECT_EQ(dBodyGetFirstGeom(b), g2);
    EXPECT_EQ(dBodyGetNextGeom(g2), nullptr);
    delete g2;
    EXPECT_EQ(dBodyGetFirstGeom(b), nullptr);
}

// A geom on no body and in no space: only its own flags change, and an offset-free geom keeps a
// valid pose.
TEST(BodyGeoms, MovedMarksAFreeGeom)
{
    PointGeom g;
    EXPECT_EQ(g.gflags, GEOM_DIRTY | GEOM_AABB_BAD | GEOM_ENABLED | GEOM_PLACEABLE);
    g.gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    dGeomMoved(&g);
    EXPECT_EQ(g.gflags, GEOM_DIRTY | GEOM_AABB_BAD | GEOM_ENABLED | GEOM_PLACEABLE);
    EXPECT_VEC3_NEAR(dGeomGetPosition(&g), 0, 0, 0, 0);
    g.recomputeAABB();
    EXPECT_FALSE(g.gflags & GEOM_AABB_BAD);
}

// A moved geom makes every enclosing space dirty; each space is told only about the member that
// became dirty in it, and only the first time.
TEST(BodyGeoms, MovedWalksUpTheEnclosingSpaces)
{
    worldtest::RecordingSpace outer, inner;
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    PointGeom *g = new PointGeom();
    dGeomSetBody(g, b);
    inner.parent_space = &outer;
    g->parent_space = &inner;
    const int moved = GEOM_DIRTY | GEOM_AABB_BAD;
    for (dxGeom *x : {(dxGeom *)g, (dxGeom *)&inner, (dxGeom *)&outer}) {
        x->gflags &= ~moved;
    }

    dBodySetPosition(b, 1, 0, 0);
    for (dxGeom *x : {(dxGeom *)g, (dxGeom *)&inner, (dxGeom *)&outer}) {
        EXPECT_EQ(x->gflags & moved, moved);
    }
    ASSERT_EQ(inner.told.size(), 1u);
    EXPECT_EQ(inner.told[0], g);
    ASSERT_EQ(outer.told.size(), 1u);
    EXPECT_EQ(outer.told[0], &inner);

    // The spaces are still dirty: only the inner one hears of the member again.
    g->gflags &= ~moved;
    dBodySetQuaternion(b, dBodyGetQuaternion(b));
    EXPECT_EQ(inner.told.size(), 2u);
    EXPECT_EQ(outer.told.size(), 1u);
    // An already dirty geom tells nobody.
    dBodySetPosition(b, 2, 0, 0);
    EXPECT_EQ(inner.told.size(), 2u);

    g->parent_space = NULL;
    inner.parent_space = NULL;
    delete g;
    dWorldDestroy(w);
}

TEST(BodyGeomsDeathTest, MovingIntoALockedSpaceStops)
{
    EXPECT_KORV_DEBUG(
        {
            worldtest::RecordingSpace *outer = new worldtest::RecordingSpace();
            worldtest::RecordingSpace *inner = new worldtest::RecordingSpace();
            dBodyID b = dBodyCreate(dWorldCreate());
            PointGeom *g = new PointGeom();
            dGeomSetBody(g, b);
            inner->parent_space = outer;
            g->parent_space = inner;
            g->gflags &= ~GEOM_DIRTY;
            inner->gflags &= ~GEOM_DIRTY;
            outer->lock_count = 1;
            dBodySetPosition(b, 1, 0, 0);
        },
        2, "invalid operation for locked space in dGeomMoved()");
}

// A geom with an offset has its own world pose, recomputed from the body's when it is read.
TEST_F(Body, GeomWithOffsetFollowsTheBodyLazily)
{
    PointGeom *g = new PointGeom();
    dGeomSetBody(g, b);
    // An offset as the offset functions make it: an own world record and the offset record.
    g->final_posr = dAllocPosr();
    g->offset_posr = dAllocPosr();
    const dReal offset[3] = {1, 0, 0};
    for (int i = 0; i < 3; i++) {
        g->offset_posr->pos[i] = offset[i];
    }
    dRFromAxisAndAngle(g->offset_posr->R, 0, 0, 1, 0.5f);
    g->gflags |= GEOM_POSR_BAD;

    setGeneralPose();
    EXPECT_TRUE(g->gflags & GEOM_POSR_BAD);
    const dReal *R = dBodyGetRotation(b);
    const dReal *pos = dGeomGetPosition(g);
    EXPECT_FALSE(g->gflags & GEOM_POSR_BAD);
    EXPECT_VEC3_NEAR(pos, 1 + R[0], 2 + R[4], 3 + R[8], 1e-6);
    dMatrix3 expected;
    dMultiply0_333(expected, R, g->offset_posr->R);
    expectMat3Near(dGeomGetRotation(g), expected, 1e-6);

    // Detaching keeps the world pose and drops the offset.
    dBodySetPosition(b, -1, -1, -1);
    dGeomSetBody(g, NULL);
    EXPECT_EQ(g->body, nullptr);
    EXPECT_EQ(g->offset_posr, nullptr);
    EXPECT_EQ(dBodyGetFirstGeom(b), nullptr);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), -1 + R[0], -1 + R[4], -1 + R[8], 1e-6);
    delete g;
}

// Destroying a body leaves its geoms where the body was, on no body; they hold their own records,
// so every record comes back when the geoms and the library go.
TEST(BodyGeoms, DestroyingABodyDetachesItsGeoms)
{
    dClearPosrCache(); // a record cached before the counting starts would not be known to it
    korvtest::CountingAllocator memory;
    ASSERT_NE(dInitKORV2(0), 0);
    dWorldID w = dWorldCreate();
    dBodyID keep = dBodyCreate(w);
    dBodyID c = dBodyCreate(w);
    dQuaternion q;
    dQFromAxisAndAngle(q, 1, 1, 1, 1);
    dBodySetQuaternion(c, q);
    dBodySetPosition(c, 4, 5, 6);
    dMatrix3 R;
    dBodyCopyRotation(c, R);
    PointGeom *g1 = new PointGeom(), *g2 = new PointGeom();
    dGeomSetBody(g1, c);
    dGeomSetBody(g2, c);
    // Attaching again to the same body only marks the geom moved.
    g1->gflags &= ~GEOM_DIRTY;
    dGeomSetBody(g1, c);
    EXPECT_TRUE(g1->gflags & GEOM_DIRTY);
    EXPECT_EQ(dBodyGetNextGeom(dBodyGetFirstGeom(c)), g1);

    dBodyDestroy(c);
    dWorldCheck(w);
    EXPECT_EQ(w->firstbody, keep);
    for (PointGeom *g : {g1, g2}) {
        EXPECT_EQ(g->body, nullptr);
        EXPECT_EQ(g->body_next, nullptr);
        EXPECT_NE(g->final_posr, nullptr);
        EXPECT_VEC3_NEAR(dGeomGetPosition(g), 4, 5, 6, 0);
        expectMat3Near(dGeomGetRotation(g), R, 0);
    }
    // Detaching a geom that is on no body does nothing.
    dxPosR *own = g1->final_posr;
    dGeomSetBody(g1, NULL);
    EXPECT_EQ(g1->final_posr, own);
    delete g1;
    delete g2;
    dWorldDestroy(w);
    EXPECT_GT(memory.liveBlocks(), 0u); // the default threading and the cached pose record
    dCloseKORV();
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

TEST(BodyDeathTest, ChecksReportTheirTexts)
{
    EXPECT_KORV_DEBUG(dBodyCreate(NULL), 2, "Bad argument(s) in dBodyCreate()");
    EXPECT_KORV_DEBUG(dBodySetPosition(NULL, 0, 0, 0), 2, "Bad argument(s) in dBodySetPosition()");
    EXPECT_KORV_DEBUG(
        {
            dBodyID b = dBodyCreate(dWorldCreate());
            dBodySetRotation(b, NULL);
        },
        2, "Bad argument(s) in dBodySetRotation()");
    EXPECT_KORV_DEBUG(dBodyGetNextGeom(NULL), 2, "Bad argument(s) in dBodyGetNextGeom()");
}

TEST(BodyDeathTest, SetMassRejectsInconsistentRecords)
{
    EXPECT_KORV_DEBUG(
        {
            dBodyID b = dBodyCreate(dWorldCreate());
            dMass m;
            dMassSetSphereTotal(&m, 1, 1);
            m.c[0] = 1e-6f;
            dBodySetMass(b, &m);
        },
        2, "The centre of mass must be at the origin. in dBodySetMass()");
    EXPECT_KORV_DEBUG(
        {
            dBodyID b = dBodyCreate(dWorldCreate());
            dMass m; // zero mass: the check warns, then the internal check stops
            dBodySetMass(b, &m);
        },
        1, "assertion \"dMassCheck(mass)\" failed in dBodySetMass() [korv/src/body:");
}

TEST(GeomDeathTest, GeomServicesCheckTheirArguments)
{
    EXPECT_KORV_DEBUG(dGeomMoved(NULL), 2, "Bad argument(s) in dGeomMoved()");
    EXPECT_KORV_DEBUG(dGeomGetPosition(new PointGeom(0)), 2, "geom must be placeable in dGeomGetPosition()");
    EXPECT_KORV_DEBUG(dGeomSetBody(new PointGeom(0), dBodyCreate(dWorldCreate())), 2,
                      "geom must be placeable in dGeomSetBody()");
}
