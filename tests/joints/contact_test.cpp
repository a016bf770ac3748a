// Contact joint rows from hand-made contact records: which rows exist for each mode and set of
// coefficients, their Jacobian against finite differences of the contact point's separation, their
// right-hand sides with the world's surface layer and correcting-velocity cap, softness, surface
// motion, slip, bounce, the friction approximations and a reversed attachment.

#include <float.h>
#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/steppers.h"
#include "support/vector_checks.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

using korvtest::BodySpec;
using korvtest::JacobianRow;
using korvtest::JointRows;
using korvtest::RowLayout;

const dReal kPos[3] = {REAL(0.1), REAL(0.05), REAL(0.02)};
const dReal kNormal[3] = {0, REAL(0.6), REAL(0.8)};

dContact makeContact(int mode, dReal depth = REAL(0.1))
{
    dContact c = {};
    c.surface.mode = mode;
    for (int k = 0; k < 3; k++) {
        c.geom.pos[k] = kPos[k];
        c.geom.normal[k] = kNormal[k];
    }
    c.geom.depth = depth;
    return c;
}

class ContactJoint : public korvtest::WorldFixture {
protected:
    void SetUp() override
    {
        korvtest::WorldFixture::SetUp();
        A = body(BodySpec().at(0, REAL(0.3), REAL(0.6)).rotated(1, 0, 1, REAL(0.3)));
        B = body(BodySpec().at(REAL(0.2), REAL(-0.1), REAL(-0.5)).rotated(0, 1, 1, REAL(-0.8)));
    }

    dxJointContact *contact(const dContact &c, dBodyID b1, dBodyID b2)
    {
        dxJointContact *j = (dxJointContact *)dJointCreateContact(world, NULL, &c);
        dJointAttach(j, b1, b2);
        return j;
    }

    dBodyID A = NULL, B = NULL;
};

// Row kinds: normal, friction along t1 and t2, rolling about t1, t2 and n.
enum Kind { N, T1, T2, R1, R2, RN };

struct RowSpec {
    Kind kind;
    dReal bound; // hi (lo = -hi) of a friction or rolling row
    int findex;
};

struct CountCase {
    const char *what;
    int mode;
    dReal mu, mu2, rho, rho2, rhoN;
    int nub, max_m;
    std::vector<RowSpec> rows;
};

// Row counts, order, directions, bounds and friction indices for each kind of record.
TEST_F(ContactJoint, RowsForEachModeAndCoefficients)
{
    const dReal inf = dInfinity;
    const CountCase cases[] = {
        {"frictionless", 0, 0, 0, 0, 0, 0, 0, 3, {{N, 0, -1}}},
        {"negative mu counts as 0", 0, -1, 0, 0, 0, 0, 0, 3, {{N, 0, -1}}},
        {"one mu for both directions", 0, REAL(0.4), 0, 0, 0, 0, 0, 3, {{N, 0, -1}, {T1, REAL(0.4), -1}, {T2, REAL(0.4), -1}}},
        {"unbounded friction", 0, inf, 0, 0, 0, 0, 2, 3, {{N, 0, -1}, {T1, inf, -1}, {T2, inf, -1}}},
        {"mu2 alone", dContactMu2, 0, REAL(0.5), 0, 0, 0, 0, 3, {{N, 0, -1}, {T2, REAL(0.5), -1}}},
        {"mu alone with mu2 mode", dContactMu2, REAL(0.3), -2, 0, 0, 0, 0, 3, {{N, 0, -1}, {T1, REAL(0.3), -1}}},
        {"mu and mu2", dContactMu2, REAL(0.3), inf, 0, 0, 0, 1, 3, {{N, 0, -1}, {T1, REAL(0.3), -1}, {T2, inf, -1}}},
        {"rolling on all axes", dContactRolling, 0, 0, REAL(0.1), 0, 0, 0, 6,
         {{N, 0, -1}, {R1, REAL(0.1), -1}, {R2, REAL(0.1), -1}, {RN, REAL(0.1), -1}}},
        {"unbounded rolling", dContactRolling, REAL(0.2), 0, inf, 0, 0, 3, 6,
         {{N, 0, -1}, {T1, REAL(0.2), -1}, {T2, REAL(0.2), -1}, {R1, inf, -1}, {R2, inf, -1}, {RN, inf, -1}}},
        {"negative rolling counts as 0", dContactRolling, 0, 0, REAL(-0.1), 0, 0, 0, 6, {{N, 0, -1}}},
        {"rolling about t2 only", dContactRolling | dContactAxisDep, 0, 0, 0, REAL(0.1), 0, 0, 6, {{N, 0, -1}, {R2, REAL(0.1), -1}}},
        {"spinning only", dContactRolling | dContactAxisDep, 0, 0, -1, -1, REAL(0.05), 0, 6, {{N, 0, -1}, {RN, REAL(0.05), -1}}},
        {"pyramid everywhere", dContactMu2 | dContactRolling | dContactApprox1, REAL(0.3), REAL(0.4), REAL(0.1), REAL(0.2),
         REAL(0.3), 0, 6,
         {{N, 0, -1}, {T1, REAL(0.3), 0}, {T2, REAL(0.4), 0}, {R1, REAL(0.1), 0}, {R2, REAL(0.2), 0}, {RN, REAL(0.3), 0}}},
        {"pyramid on the first direction", dContactApprox1_1, REAL(0.7), 0, 0, 0, 0, 0, 3,
         {{N, 0, -1}, {T1, REAL(0.7), 0}, {T2, REAL(0.7), -1}}},
        {"pyramid on the second direction and spin", dContactApprox1_2 | dContactApprox1_N | dContactRolling | dContactAxisDep,
         0, REAL(0.6), REAL(0.1), 0, REAL(0.2), 0, 6, {{N, 0, -1}, {T2, REAL(0.6), 0}, {R1, REAL(0.1), -1}, {RN, REAL(0.2), 0}}},
        // The pyramid scales the bound by the normal force; an unbounded coefficient is held at the
        // largest finite value so that a zero normal force bounds the row at 0, not NaN.
        {"unbounded pyramid", dContactApprox1, inf, 0, 0, 0, 0, 2, 3, {{N, 0, -1}, {T1, FLT_MAX, 0}, {T2, FLT_MAX, 0}}},
    };

    for (const CountCase &c : cases) {
        for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
            dContact record = makeContact(c.mode);
            record.surface.mu = c.mu;
            record.surface.mu2 = c.mu2;
            record.surface.rho = c.rho;
            record.surface.rho2 = c.rho2;
            record.surface.rhoN = c.rhoN;
            dxJointContact *j = contact(record, A, B);
            const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2), layout);
            SCOPED_TRACE(c.what);
            EXPECT_EQ(rows.max_m, c.max_m);
            ASSERT_EQ(rows.m, (int)c.rows.size());
            EXPECT_EQ(rows.nub, c.nub);
            EXPECT_EQ(j->the_m, rows.m);
            EXPECT_TRUE(rows.stayedInside);

            dVector3 n = {kNormal[0], kNormal[1], kNormal[2], 0}, t1, t2;
            dPlaneSpace(n, t1, t2);
            dVector3 c1, c2;
            dSubtractVectors3(c1, kPos, dBodyGetPosition(A));
            dSubtractVectors3(c2, kPos, dBodyGetPosition(B));

            for (size_t r = 0; r < c.rows.size(); r++) {
                const RowSpec &spec = c.rows[r];
                const std::string where = "row " + std::to_string(r);
                const dReal *dir = spec.kind == N || spec.kind == RN ? n : (spec.kind == T1 || spec.kind == R1) ? t1 : t2;
                dReal lin[3] = {0, 0, 0}, ang1[3] = {0, 0, 0}, ang2[3] = {0, 0, 0}, neg[3];
                if (spec.kind <= T2) {
                    dCopyVector3(lin, dir);
                    dCalcVectorCross3(ang1, c1, dir);
                    dCalcVectorCross3(ang2, c2, dir);
                    dNegateVector3(ang2);
                } else {
                    dCopyVector3(ang1, dir);
                    dCopyNegatedVector3(ang2, dir);
                }
                dCopyNegatedVector3(neg, lin);
                dReal J[12];
                for (int k = 0; k < 12; k++) {
                    J[k] = (dReal)rows.J[r][k];
                }
                EXPECT_VEC3_NEAR_TO(J + 0, lin, 1e-6) << where + " J1l";
                EXPECT_VEC3_NEAR_TO(J + 3, ang1, 1e-6) << where + " J1a";
                EXPECT_VEC3_NEAR_TO(J + 6, neg, 1e-6) << where + " J2l";
                EXPECT_VEC3_NEAR_TO(J + 9, ang2, 1e-6) << where + " J2a";
                if (spec.kind == N) {
                    EXPECT_EQ(rows.lo[r], 0);
                    EXPECT_EQ(rows.hi[r], dInfinity);
                } else {
                    EXPECT_EQ(rows.lo[r], -spec.bound) << where;
                    EXPECT_EQ(rows.hi[r], spec.bound) << where;
                    EXPECT_EQ(rows.c[r], 0) << where;
                    if (spec.findex == 0) {
                        // What the solvers make of the bound at a zero and at a real normal force.
                        EXPECT_EQ(rows.hi[r] * REAL(0.0), 0) << where;
                        EXPECT_GT(rows.hi[r] * REAL(2.0), 0) << where;
                    }
                }
                EXPECT_EQ(rows.findex[r], spec.findex) << where;
                EXPECT_EQ(rows.cfm[r], dWorldGetCFM(world)) << where;
            }
            // Negative coefficients are stored as 0 in the joint's copy.
            const dSurfaceParameters &s = j->contact.surface;
            EXPECT_GE(s.mu, 0);
            if (c.mode & dContactMu2) {
                EXPECT_GE(s.mu2, 0);
            }
            if (c.mode & dContactRolling) {
                EXPECT_GE(s.rho, 0);
                if (c.mode & dContactAxisDep) {
                    EXPECT_GE(s.rho2, 0);
                    EXPECT_GE(s.rhoN, 0);
                }
            }
            dJointDestroy(j);
        }
    }
}

// The normal and friction rows are the derivatives of the separation, along n, t1 and t2, of the
// two material points that meet at the contact point (or of body 1's point from the fixed contact
// point when the other side is the world).
TEST_F(ContactJoint, LinearRowsAreTheDerivativeOfTheSeparationAtTheContact)
{
    enum Attachment { TwoBodies, ToWorld, Reversed };
    for (Attachment attachment : {TwoBodies, ToWorld, Reversed}) {
        for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
            dContact record = makeContact(dContactFDir1);
            record.surface.mu = 1;
            // Any unit tangent will do as the first direction.
            record.fdir1[0] = 1;
            dxJointContact *j = contact(record, attachment == Reversed ? NULL : A,
                                        attachment == TwoBodies ? B : (attachment == Reversed ? A : NULL));
            const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2), layout);
            ASSERT_EQ(rows.m, 3);

            const double sign = attachment == Reversed ? -1 : 1;
            const double n[3] = {sign * kNormal[0], sign * kNormal[1], sign * kNormal[2]};
            const double t1[3] = {1, 0, 0};
            const double t2[3] = {n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2], n[0] * t1[1] - n[1] * t1[0]};
            const double *dirs[3] = {n, t1, t2};

            // Material points of the bodies at the contact, in their own frames.
            dBodyID b1 = j->node[0].body, b2 = j->node[1].body;
            dVector3 m1, m2;
            dBodyGetPosRelPoint(b1, kPos[0], kPos[1], kPos[2], m1);
            if (b2 != NULL) {
                dBodyGetPosRelPoint(b2, kPos[0], kPos[1], kPos[2], m2);
            }
            auto separation = [&]() {
                double x1[3], x2[3];
                for (int i = 0; i < 3; i++) {
                    x1[i] = b1->posr.pos[i];
                    x2[i] = b2 != NULL ? b2->posr.pos[i] : kPos[i];
                    for (int k = 0; k < 3; k++) {
                        x1[i] += (double)b1->posr.R[4 * i + k] * m1[k];
                        if (b2 != NULL) {
                            x2[i] += (double)b2->posr.R[4 * i + k] * m2[k];
                        }
                    }
                }
                std::vector<double> g(3);
                for (int r = 0; r < 3; r++) {
                    g[r] = 0;
                    for (int i = 0; i < 3; i++) {
                        g[r] += dirs[r][i] * (x1[i] - x2[i]);
                    }
                }
                return g;
            };
            SCOPED_TRACE(testing::Message() << "attachment " << attachment << " layout " << (int)layout);
            korvtest::ExpectJacobianNear(rows, 0, korvtest::FiniteDifferenceJacobian(b1, b2, separation), 2e-4);
            dJointDestroy(j);
        }
    }
}

// The normal row's right-hand side: the fraction erp (the world's or the surface's) of the depth
// beyond the surface layer per step, plus the surface's normal motion, capped at the world's
// largest correcting velocity; its CFM is the world's or the surface's.
TEST_F(ContactJoint, NormalRowRightHandSide)
{
    struct Case {
        const char *what;
        int mode;
        dReal depth, min_depth, max_vel, soft_erp, soft_cfm, motionN;
        dReal c, cfm;
    } cases[] = {
        // fps 50, world ERP 0.2: k = 10
        {"plain", 0, REAL(0.1), 0, dInfinity, 0, 0, 0, 1, REAL(1e-5)},
        {"surface layer", 0, REAL(0.1), REAL(0.04), dInfinity, 0, 0, 0, REAL(0.6), REAL(1e-5)},
        {"inside the surface layer", 0, REAL(0.03), REAL(0.04), dInfinity, 0, 0, 0, 0, REAL(1e-5)},
        {"inside the layer with normal motion", dContactMotionN, REAL(0.03), REAL(0.04), dInfinity, 0, 0, REAL(0.25),
         REAL(0.25), REAL(1e-5)},
        {"capped", 0, REAL(0.1), 0, REAL(0.5), 0, 0, 0, REAL(0.5), REAL(1e-5)},
        {"cap includes the motion", dContactMotionN, REAL(0.01), 0, REAL(0.5), 0, 0, REAL(0.45), REAL(0.5), REAL(1e-5)},
        {"soft ERP", dContactSoftERP, REAL(0.1), 0, dInfinity, REAL(0.5), 0, 0, REAL(2.5), REAL(1e-5)},
        {"soft CFM", dContactSoftCFM, REAL(0.1), 0, dInfinity, 0, REAL(0.3), 0, 1, REAL(0.3)},
        {"soft ERP without its bit", 0, REAL(0.1), 0, dInfinity, REAL(0.5), REAL(0.3), 9, 1, REAL(1e-5)},
    };
    for (const Case &c : cases) {
        dWorldSetContactSurfaceLayer(world, c.min_depth);
        dWorldSetContactMaxCorrectingVel(world, c.max_vel);
        dContact record = makeContact(c.mode, c.depth);
        record.surface.soft_erp = c.soft_erp;
        record.surface.soft_cfm = c.soft_cfm;
        record.surface.motionN = c.motionN;
        dxJointContact *j = contact(record, A, B);
        const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
        ASSERT_EQ(rows.m, 1) << c.what;
        EXPECT_NEAR(rows.c[0], c.c, 1e-6) << c.what;
        EXPECT_EQ(rows.cfm[0], c.cfm) << c.what;
        dJointDestroy(j);
    }
}

// Surface motion sets the friction rows' targets, slip their CFM.
TEST_F(ContactJoint, FrictionRowMotionAndSlip)
{
    dContact record = makeContact(dContactMotion1 | dContactMotion2 | dContactSlip1 | dContactSlip2);
    record.surface.mu = 1;
    record.surface.motion1 = REAL(0.5);
    record.surface.motion2 = REAL(-0.25);
    record.surface.slip1 = REAL(0.01);
    record.surface.slip2 = REAL(0.02);
    record.surface.motionN = 7; // without its bit
    const JointRows rows = korvtest::CaptureRows(contact(record, A, B), 50, REAL(0.2));
    ASSERT_EQ(rows.m, 3);
    EXPECT_NEAR(rows.c[0], 1, 1e-6);
    EXPECT_EQ(rows.c[1], REAL(0.5));
    EXPECT_EQ(rows.c[2], REAL(-0.25));
    EXPECT_EQ(rows.cfm[0], REAL(1e-5));
    EXPECT_EQ(rows.cfm[1], REAL(0.01));
    EXPECT_EQ(rows.cfm[2], REAL(0.02));

    // Only the bits switch the fields on.
    record.surface.mode = 0;
    const JointRows plain = korvtest::CaptureRows(contact(record, A, B), 50, REAL(0.2));
    EXPECT_EQ(plain.c[1], 0);
    EXPECT_EQ(plain.c[2], 0);
    EXPECT_EQ(plain.cfm[1], REAL(1e-5));
    EXPECT_EQ(plain.cfm[2], REAL(1e-5));
}

// Bounce: with an approach faster than bounce_vel the bodies are to leave at bounce times the
// approach speed (relative to the surface's normal motion), beyond the correcting-velocity cap
// if need be; slower approaches and a negative bounce_vel do not bounce.
TEST_F(ContactJoint, BounceReversesTheApproach)
{
    struct Case {
        const char *what;
        int mode;
        dReal approach;  // speed of A's contact point towards B along the normal
        dReal bounce_vel;
        dReal motionN, max_vel;
        dReal c;
    } cases[] = {
        {"bounces", dContactBounce, 2, REAL(0.1), 0, dInfinity, 1},
        {"too slow", dContactBounce, REAL(0.05), REAL(0.1), 0, dInfinity, REAL(0.2)},
        {"never with a negative threshold", dContactBounce, 2, -1, 0, dInfinity, REAL(0.2)},
        {"beyond the cap", dContactBounce, 2, REAL(0.1), 0, REAL(0.1), 1},
        {"relative to the surface motion", dContactBounce | dContactMotionN, 2, REAL(0.1), REAL(0.5), dInfinity,
         REAL(0.5) * REAL(2.5) + REAL(0.5)},
        {"without its bit", 0, 2, REAL(0.1), 0, dInfinity, REAL(0.2)},
    };
    for (const Case &c : cases) {
        dWorldSetContactMaxCorrectingVel(world, c.max_vel);
        dContact record = makeContact(c.mode, REAL(0.02)); // k·depth = 0.2
        record.surface.bounce = REAL(0.5);
        record.surface.bounce_vel = c.bounce_vel;
        record.surface.motionN = c.motionN;
        // A spins and B moves so that A's contact point approaches B's at the given speed along n:
        // A's point moves with ω × c1; B moves with the rest.
        dBodySetLinearVel(A, 0, 0, 0);
        dBodySetAngularVel(A, REAL(0.7), REAL(-0.4), REAL(0.9));
        dVector3 pointvel, c1;
        dSubtractVectors3(c1, kPos, dBodyGetPosition(A));
        dCalcVectorCross3(pointvel, dBodyGetAngularVel(A), c1);
        const dReal along = dCalcVectorDot3(pointvel, kNormal);
        // B's velocity along n: v2 with v1·n − v2·n = −approach.
        const dReal v2 = along + c.approach;
        dBodySetLinearVel(B, v2 * kNormal[0], v2 * kNormal[1], v2 * kNormal[2]);
        dBodySetAngularVel(B, 0, 0, 0);

        const JointRows rows = korvtest::CaptureRows(contact(record, A, B), 50, REAL(0.2));
        EXPECT_NEAR(rows.c[0], c.c, 2e-6) << c.what;
    }
}

// Attached as (null, B) the body is body 1 and must move against the normal; the friction
// directions come from the reversed normal, and a given first direction is used as it is.
TEST_F(ContactJoint, ReversedAttachmentReversesTheNormal)
{
    dContact record = makeContact(0);
    record.surface.mu = 1;
    const JointRows rows = korvtest::CaptureRows(contact(record, NULL, B), 50, REAL(0.2));
    ASSERT_EQ(rows.m, 3);
    dVector3 n = {-kNormal[0], -kNormal[1], -kNormal[2], 0}, t1, t2;
    dPlaneSpace(n, t1, t2);
    dReal J[3][3];
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 3; k++) {
            J[r][k] = (dReal)rows.J[r][k];
        }
    }
    EXPECT_VEC3_NEAR_TO(J[0], n, 0) << "normal";
    EXPECT_VEC3_NEAR_TO(J[1], t1, 0) << "t1";
    EXPECT_VEC3_NEAR_TO(J[2], t2, 0) << "t2";
    for (int r = 0; r < 3; r++) {
        for (int k = 6; k < 12; k++) {
            EXPECT_EQ(rows.J[r][k], 0);
        }
    }

    // A first direction of any length is taken unchanged; the second is n × fdir1.
    record.surface.mode = dContactFDir1;
    record.fdir1[0] = 2;
    record.fdir1[1] = 0;
    record.fdir1[2] = 0;
    const JointRows given = korvtest::CaptureRows(contact(record, NULL, B), 50, REAL(0.2));
    EXPECT_EQ(given.J[1][0], 2);
    EXPECT_EQ(given.J[1][1], 0);
    EXPECT_EQ(given.J[1][2], 0);
    dReal expected_t2[3];
    dCalcVectorCross3(expected_t2, n, record.fdir1);
    EXPECT_EQ(given.J[2][0], expected_t2[0]);
    EXPECT_EQ(given.J[2][1], expected_t2[1]);
    EXPECT_EQ(given.J[2][2], expected_t2[2]);
}

// In a step, with either stepper: a solid sphere of radius 0.5 on the ground plane z = 0, with
// one contact joint per step made by hand from its height, as a collision callback would.
class ContactInAStep : public korvtest::WorldFixture, public ::testing::WithParamInterface<korvtest::Stepper> {
protected:
    void step(dBodyID ball, const dSurfaceParameters &surface, dReal h = REAL(0.001))
    {
        const dReal *p = dBodyGetPosition(ball);
        const dReal depth = REAL(0.5) - p[2];
        if (depth > 0) {
            dContact c = {};
            c.surface = surface;
            c.geom.pos[0] = p[0];
            c.geom.pos[1] = p[1];
            c.geom.normal[2] = 1;
            c.geom.depth = depth;
            dJointAttach(dJointCreateContact(world, group, &c), ball, NULL);
        }
        ASSERT_EQ(GetParam()(world, h), 1);
        dJointGroupEmpty(group);
    }

    void SetUp() override
    {
        korvtest::WorldFixture::SetUp();
        dWorldSetGravity(world, 0, 0, -10);
        group = dJointGroupCreate(0);
    }
    void TearDown() override
    {
        dJointGroupDestroy(group);
        korvtest::WorldFixture::TearDown();
    }

    dJointGroupID group = NULL;
};

// Sliding, friction (bounded by μ times the normal force) slows the sphere at μ·g and spins it up
// until it rolls, at 5/7 of its initial speed whatever μ is (I = 2/5·m·r²).
TEST_P(ContactInAStep, SlidingSphereStartsToRollAtFiveSeventhsOfItsSpeed)
{
    dBodyID ball = body(BodySpec().at(0, 0, REAL(0.5)).moving(2, 0, 0).weighing(1, REAL(0.5)));
    dSurfaceParameters surface = {};
    surface.mode = dContactApprox1;
    surface.mu = REAL(0.5);
    for (int i = 0; i < 80; i++) {
        step(ball, surface);
    }
    // Still sliding at t = 0.08 (rolling begins at t = v0/(3.5·μ·g) ≈ 0.114).
    EXPECT_NEAR(dBodyGetLinearVel(ball)[0], 2 - 0.5 * 10 * 0.08, 0.01);
    for (int i = 80; i < 500; i++) {
        step(ball, surface);
    }
    const dReal *v = dBodyGetLinearVel(ball), *w = dBodyGetAngularVel(ball);
    EXPECT_NEAR(v[0], 2.0 * 5 / 7, 0.01);
    EXPECT_NEAR(v[0] - REAL(0.5) * w[1], 0, 0.01); // the contact point is at rest
    EXPECT_NEAR(dBodyGetPosition(ball)[2], 0.5, 2e-3);
}

// Unbounded friction under the friction pyramid is bounded by ∞ times the normal force: with no
// normal force (a contact that is only touching) that is no friction at all, and no NaN.
TEST_P(ContactInAStep, UnboundedPyramidFrictionWithoutNormalForceHoldsNothing)
{
    dWorldSetGravity(world, 0, 0, 0);
    dBodyID ball = body(BodySpec().at(0, 0, REAL(0.5)).moving(1, 0, 0));
    for (int i = 0; i < 10; i++) {
        dContact c = {};
        c.surface.mode = dContactApprox1 | dContactRolling;
        c.surface.mu = dInfinity;
        c.surface.rho = dInfinity;
        c.geom.pos[0] = dBodyGetPosition(ball)[0];
        c.geom.normal[2] = 1;
        c.geom.depth = 0;
        dJointAttach(dJointCreateContact(world, group, &c), ball, NULL);
        ASSERT_EQ(GetParam()(world, REAL(0.01)), 1);
        dJointGroupEmpty(group);
    }
    const dReal *v = dBodyGetLinearVel(ball), *w = dBodyGetAngularVel(ball), *p = dBodyGetPosition(ball);
    EXPECT_NEAR(v[0], 1, 1e-6);
    EXPECT_NEAR(v[2], 0, 1e-6);
    EXPECT_NEAR(p[0], 0.1, 1e-5);
    for (int k = 0; k < 3; k++) {
        EXPECT_FALSE(isnan(w[k])) << k;
        EXPECT_NEAR(w[k], 0, 1e-6) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Steppers, ContactInAStep, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
