// The shared parts of every joint type: construction, the frame functions that keep anchors and
// axes in body frames, the hinge angle, and the row builders setBall2 and setFixedOrientation
// (setBall is the ball joint's, tested there) against finite differences.

#include <math.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/reports.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joint.h"

namespace {

using korvtest::BodySpec;
using korvtest::JointRows;
using korvtest::RowLayout;

// A joint whose three rows come from one of the shared builders.
struct BuilderJoint : public dxJoint {
    enum Builder { Ball2, FixedOrientation } builder = Ball2;
    dVector3 anchor1 = {0, 0, 0, 0};
    dVector3 anchor2 = {0, 0, 0, 0};
    dVector3 axis = {0, 0, 1, 0};
    dQuaternion qrel = {1, 0, 0, 0};
    dReal erp = REAL(0.2), erp1 = REAL(0.6);
    int start_row = 0;

    explicit BuilderJoint(dxWorld *w) : dxJoint(w) {}
    void getSureMaxInfo(SureMaxInfo *info) override { info->max_m = 6; }
    void getInfo1(Info1 *info) override { info->m = info->nub = (duint8)(start_row + 3); }
    void getInfo2(dReal fps, dReal, const Info2Descr *info) override
    {
        if (builder == Ball2) {
            setBall2(this, fps, erp, info, anchor1, anchor2, axis, erp1);
        } else {
            setFixedOrientation(this, fps, erp, info, qrel, start_row);
        }
    }
    int type() const override { return dJointTypeFixed; }
    size_t size() const override { return sizeof(*this); }

    // Records the relative rotation of the current pose as the reference.
    void recordReference()
    {
        dxBody *b1 = node[0].body;
        dxBody *b2 = node[1].body;
        if (b2 != NULL) {
            dQMultiply1(qrel, b1->q, b2->q);
        } else {
            qrel[0] = b1->q[0];
            qrel[1] = -b1->q[1];
            qrel[2] = -b1->q[2];
            qrel[3] = -b1->q[3];
        }
    }
};

class JointBase : public korvtest::WorldFixture {
protected:
    BuilderJoint *joint(dBodyID b1, dBodyID b2)
    {
        BuilderJoint *j = createJoint<BuilderJoint>(world, NULL);
        dJointAttach(j, b1, b2);
        return j;
    }
};

TEST_F(JointBase, ConstructionLinksANeutralJointIntoItsWorld)
{
    BuilderJoint *a = createJoint<BuilderJoint>(world, NULL);
    BuilderJoint *b = createJoint<BuilderJoint>(world, NULL);
    EXPECT_EQ(world->nj, 2);
    EXPECT_EQ(world->firstjoint, b);
    EXPECT_EQ(b->next, a);
    for (BuilderJoint *j : {a, b}) {
        EXPECT_EQ(j->flags, 0u);
        EXPECT_EQ(j->node[0].joint, j);
        EXPECT_EQ(j->node[1].joint, j);
        EXPECT_EQ(j->feedback, nullptr);
        for (dReal l : j->lambda) EXPECT_EQ(l, 0);
    }
    dWorldCheck(world);
}

// Anchors and axes stored through the frame functions read back as the world values they were
// made from, for bodies in any pose; without body 2 the second value is a world value.
TEST_F(JointBase, FramesRoundTrip)
{
    dBodyID A = body(BodySpec().at(1, -2, REAL(0.5)).rotated(1, 2, -1, REAL(1.3)));
    dBodyID B = body(BodySpec().at(-3, 1, 2).rotated(REAL(0.2), -1, REAL(0.4), REAL(-2.2)));
    for (dBodyID second : {B, (dBodyID)NULL}) {
        BuilderJoint *j = joint(A, second);
        dVector3 a1, a2, x1, x2, r;
        setAnchors(j, REAL(0.7), REAL(-0.4), REAL(2.5), a1, a2);
        EXPECT_EQ(a1[3], 0);
        EXPECT_EQ(a2[3], 0);
        getAnchor(j, r, a1);
        EXPECT_NEAR(r[0], 0.7, 1e-5);
        EXPECT_NEAR(r[1], -0.4, 1e-5);
        EXPECT_NEAR(r[2], 2.5, 1e-5);
        getAnchor2(j, r, a2);
        EXPECT_NEAR(r[0], 0.7, 1e-5);
        EXPECT_NEAR(r[1], -0.4, 1e-5);
        EXPECT_NEAR(r[2], 2.5, 1e-5);
        if (second == NULL) {
            EXPECT_EQ(a2[0], REAL(0.7)); // stored as the world point itself
        }

        // Axes are stored as unit vectors in both frames, also as a world axis without body 2.
        setAxes(j, 0, 3, 4, x1, x2);
        EXPECT_NEAR(dCalcVectorLength3(x1), 1, 1e-6);
        EXPECT_NEAR(dCalcVectorLength3(x2), 1, 1e-6);
        EXPECT_EQ(x1[3], 0);
        EXPECT_EQ(x2[3], 0);
        getAxis(j, r, x1);
        EXPECT_NEAR(r[0], 0, 1e-6);
        EXPECT_NEAR(r[1], 0.6, 1e-6);
        EXPECT_NEAR(r[2], 0.8, 1e-6);
        getAxis2(j, r, x2);
        EXPECT_NEAR(r[0], 0, 1e-6);
        EXPECT_NEAR(r[1], 0.6, 1e-6);
        EXPECT_NEAR(r[2], 0.8, 1e-6);
        // Either target may be skipped.
        dVector3 only = {9, 9, 9, 9};
        setAxes(j, 1, 0, 0, NULL, only);
        EXPECT_EQ(only[3], 0);
        dJointDestroy(j);
    }
}

// Without bodies the frame functions change nothing but the fourth elements of anchors; getters
// without their body leave the result alone, except that a missing body 2 means a world value.
TEST_F(JointBase, FramesWithoutBodies)
{
    BuilderJoint *j = joint(NULL, NULL);
    dVector3 a1 = {1, 2, 3, 7}, a2 = {4, 5, 6, 8}, x1 = {1, 2, 3, 7}, x2 = {4, 5, 6, 8};
    setAnchors(j, 9, 9, 9, a1, a2);
    const dReal expect_a1[4] = {1, 2, 3, 0}, expect_a2[4] = {4, 5, 6, 0};
    EXPECT_EQ(memcmp(a1, expect_a1, sizeof a1), 0);
    EXPECT_EQ(memcmp(a2, expect_a2, sizeof a2), 0);
    setAxes(j, 0, 0, 1, x1, x2);
    const dReal expect_x1[4] = {1, 2, 3, 7}, expect_x2[4] = {4, 5, 6, 8};
    EXPECT_EQ(memcmp(x1, expect_x1, sizeof x1), 0);
    EXPECT_EQ(memcmp(x2, expect_x2, sizeof x2), 0);

    dVector3 r = {-1, -1, -1, -1};
    getAnchor(j, r, a1);
    getAxis(j, r, x1);
    EXPECT_EQ(r[0], -1);
    getAnchor2(j, r, a2);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[3], -1);
    getAxis2(j, r, x2);
    EXPECT_EQ(r[2], 6);
    EXPECT_EQ(r[3], -1);
}

// The angle of a rotation about the axis against the reference, with its sign convention and its
// range [−π, π).
TEST_F(JointBase, HingeAngleFromRelativeQuaternion)
{
    dVector3 axis = {0, 0, 1, 0};
    struct Case {
        dReal rotation, angle;
    } cases[] = {{0, 0}, {REAL(0.5), REAL(-0.5)}, {REAL(-0.5), REAL(0.5)}, {3, -3}, {REAL(3.5), REAL(2.783185)},
                 {REAL(-3.5), REAL(-2.783185)}};
    for (const Case &c : cases) {
        dQuaternion q;
        dQFromAxisAndAngle(q, 0, 0, 1, c.rotation);
        EXPECT_NEAR(getHingeAngleFromRelativeQuat(q, axis), c.angle, 2e-6) << c.rotation;
    }
    dQuaternion identity = {1, 0, 0, 0};
    const dReal zero = getHingeAngleFromRelativeQuat(identity, axis);
    EXPECT_EQ(zero, 0);
    EXPECT_TRUE(signbit(zero));

    // Against bodies: the relative rotation since the reference, with and without body 2.
    dBodyID A = body(BodySpec().rotated(1, 1, 0, REAL(0.3)));
    dBodyID B = body(BodySpec().rotated(0, 1, 0, REAL(-0.6)));
    BuilderJoint *j = joint(A, B);
    j->recordReference();
    EXPECT_NEAR(getHingeAngle(A, B, axis, j->qrel), 0, 1e-6);
    // Turning body 2 by 0.4 about the world axis that is the hinge axis in body 1's frame.
    dVector3 world_axis;
    dBodyVectorToWorld(A, 0, 0, 1, world_axis);
    dQuaternion turn, q;
    dQFromAxisAndAngle(turn, world_axis[0], world_axis[1], world_axis[2], REAL(0.4));
    dQMultiply0(q, turn, dBodyGetQuaternion(B));
    dBodySetQuaternion(B, q);
    EXPECT_NEAR(getHingeAngle(A, B, axis, j->qrel), -0.4, 1e-5);

    dJointAttach(j, A, NULL);
    j->recordReference();
    dQMultiply0(q, turn, dBodyGetQuaternion(A));
    dBodySetQuaternion(A, q);
    EXPECT_NEAR(getHingeAngle(A, NULL, axis, j->qrel), 0.4, 1e-5);
}

// setBall2: the anchor rows in the basis (axis, q1, q2); the derivative of the separation along
// those directions, with erp1 on the axis row.
TEST_F(JointBase, Ball2RowsAreTheDerivativeOfTheSeparationInTheirBasis)
{
    dBodyID A = body(BodySpec().at(REAL(0.2), 1, -1).rotated(1, 0, 2, REAL(0.9)));
    dBodyID B = body(BodySpec().at(1, REAL(1.5), 0).rotated(0, 2, 1, REAL(-0.4)));
    for (dBodyID second : {B, (dBodyID)NULL}) {
        for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
            BuilderJoint *j = joint(A, second);
            setAnchors(j, REAL(0.5), REAL(1.2), REAL(-0.3), j->anchor1, j->anchor2);
            j->anchor1[0] += REAL(0.1); // drift apart
            j->anchor1[2] -= REAL(0.2);
            j->axis[0] = REAL(0.48);
            j->axis[1] = REAL(0.6);
            j->axis[2] = REAL(0.64);
            dVector3 q1, q2;
            dPlaneSpace(j->axis, q1, q2);
            const dReal *dirs[3] = {j->axis, q1, q2};
            auto separation = [&]() {
                double x1[3], x2[3];
                for (int i = 0; i < 3; i++) {
                    x1[i] = A->posr.pos[i];
                    x2[i] = second != NULL ? second->posr.pos[i] : j->anchor2[i];
                    for (int k = 0; k < 3; k++) {
                        x1[i] += (double)A->posr.R[4 * i + k] * j->anchor1[k];
                        if (second != NULL) {
                            x2[i] += (double)second->posr.R[4 * i + k] * j->anchor2[k];
                        }
                    }
                }
                std::vector<double> g(3, 0.0);
                for (int r = 0; r < 3; r++) {
                    for (int i = 0; i < 3; i++) {
                        g[r] += dirs[r][i] * (x1[i] - x2[i]);
                    }
                }
                return g;
            };
            const JointRows rows = korvtest::CaptureRows(j, 40, REAL(0.2), layout);
            ASSERT_EQ(rows.m, 3);
            EXPECT_TRUE(rows.stayedInside);
            korvtest::ExpectJacobianNear(rows, 0, korvtest::FiniteDifferenceJacobian(A, second, separation), 2e-4);
            const std::vector<double> g = separation();
            EXPECT_NEAR(rows.c[0], -40 * 0.6 * g[0], 1e-4);
            EXPECT_NEAR(rows.c[1], -40 * 0.2 * g[1], 1e-4);
            EXPECT_NEAR(rows.c[2], -40 * 0.2 * g[2], 1e-4);
            dJointDestroy(j);
        }
    }
}

// Rotation vector (axis times angle, world frame) of the rotation R_a·R_bᵀ, in double.
void rotationVector(const dReal *Ra, const dReal *Rb, double v[3])
{
    double M[3][3];
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            M[i][k] = 0;
            for (int l = 0; l < 3; l++) {
                M[i][k] += (double)Ra[4 * i + l] * Rb[4 * k + l];
            }
        }
    }
    const double c = (M[0][0] + M[1][1] + M[2][2] - 1) / 2;
    const double angle = acos(c > 1 ? 1 : (c < -1 ? -1 : c));
    const double s = sin(angle);
    const double scale = s > 1e-9 ? angle / (2 * s) : 0.5;
    v[0] = (M[2][1] - M[1][2]) * scale;
    v[1] = (M[0][2] - M[2][0]) * scale;
    v[2] = (M[1][0] - M[0][1]) * scale;
}

// setFixedOrientation: with the relative rotation recorded, a small turn δ of body 1 away from it
// gives rows Ω1 − Ω2 = −fps·erp·δ; a full turn of the error quaternion (w = −1) asks for nothing;
// the rows can start at any row.
TEST_F(JointBase, FixedOrientationRowsTurnBody1Back)
{
    dBodyID A = body(BodySpec().rotated(1, 2, 3, REAL(0.8)));
    dBodyID B = body(BodySpec().rotated(-1, 0, 2, REAL(1.7)));
    for (dBodyID second : {B, (dBodyID)NULL}) {
        for (int start_row : {0, 3}) {
            for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
                BuilderJoint *j = joint(A, second);
                j->builder = BuilderJoint::FixedOrientation;
                j->start_row = start_row;
                j->erp = REAL(0.25);
                j->recordReference();
                dMatrix3 R1_ref, R2_ref;
                memcpy(R1_ref, A->posr.R, sizeof R1_ref);
                if (second != NULL) {
                    memcpy(R2_ref, second->posr.R, sizeof R2_ref);
                }

                // Turn body 1 by 0.01 about a world axis.
                dQuaternion turn, q0, q;
                memcpy(q0, dBodyGetQuaternion(A), sizeof q0);
                dQFromAxisAndAngle(turn, REAL(0.3), REAL(-0.5), REAL(0.8), REAL(0.01));
                dQMultiply0(q, turn, q0);
                dBodySetQuaternion(A, q);

                const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2), layout);
                ASSERT_EQ(rows.m, start_row + 3);
                EXPECT_TRUE(rows.stayedInside);
                for (int r = 0; r < 3; r++) {
                    for (int col = 0; col < 12; col++) {
                        double expected = 0;
                        if (col == 3 + r) expected = 1;
                        if (col == 9 + r && second != NULL) expected = -1;
                        EXPECT_EQ(rows.J[start_row + r][col], expected) << r << " " << col;
                    }
                }
                // δ: body 1's rotation away from where the reference puts it relative to body 2.
                double delta[3];
                rotationVector(A->posr.R, R1_ref, delta);
                for (int r = 0; r < 3; r++) {
                    EXPECT_NEAR(rows.c[start_row + r], -50 * 0.25 * delta[r], 2e-4) << r;
                }
                for (int r = 0; r < start_row; r++) {
                    EXPECT_EQ(rows.c[r], 0);
                }
                dBodySetQuaternion(A, q0);
                dJointDestroy(j);
            }
        }
    }

    // qerr = (−1, 0, 0, 0): the same orientation, one full turn of the quaternion away.
    BuilderJoint *j = joint(A, NULL);
    j->builder = BuilderJoint::FixedOrientation;
    const dReal *q1 = dBodyGetQuaternion(A);
    j->qrel[0] = -q1[0];
    j->qrel[1] = q1[1];
    j->qrel[2] = q1[2];
    j->qrel[3] = q1[3];
    const JointRows rows = korvtest::CaptureRows(j, 50, REAL(0.2));
    for (int r = 0; r < 3; r++) {
        EXPECT_NEAR(rows.c[r], 0, 1e-6);
    }
}

TEST(JointBaseDeathTest, InternalChecks)
{
    EXPECT_KORV_DEBUG(
        {
            BuilderJoint j(NULL);
        },
        1, "assertion \"w\" failed in dxJoint() [korv/src/joints/joint:");
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            BuilderJoint *j = createJoint<BuilderJoint>(w, NULL);
            dJointAttach(j, dBodyCreate(w), NULL);
            dVector3 x1;
            setAxes(j, 0, 0, 0, x1, NULL);
        },
        1, "assertion \"bNormalizationResult\" failed in _dNormalize3()");
}

} // namespace
