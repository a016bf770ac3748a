// Every registered joint row case: each listed row against a finite-difference derivative of the
// joint's position error at random poses, and its right-hand side against that error, in the row
// layouts of both steppers and in every attachment the case allows.

#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/joint_oracle.h"
#include "support/joint_row_cases.h"
#include "support/world_fixture.h"

namespace {

using korvtest::Attachment;
using korvtest::JointRowCase;
using korvtest::JointRows;
using korvtest::RowError;
using korvtest::RowLayout;

// Two bodies at random poses are joined by the case's make function, and the rows captured from
// the joint are compared twice with the errors the case computes. The first comparison uses the
// pose make leaves: errorValues feeds the finite differences, and keepCommonRotation reduces both
// Jacobians to what can be compared. The second follows displace, so errors and rows are both
// taken again from the new pose. Trials share the world and a running seed; joint and bodies are
// destroyed after each.
const int kTrials = 4;

class JointRowTable : public korvtest::WorldFixture, public ::testing::WithParamInterface<JointRowCase> {};

// Entry i belongs to row first_row + i. The finite differences call this again for the bodies'
// poses of the moment, so nothing may be cached here.
std::vector<double> errorValues(const JointRowCase &c, dJointID j, dReal erp)
{
    std::vector<double> g;
    for (const RowError &e : c.errors(j, erp)) {
        g.push_back(e.g);
    }
    return g;
}

// A small rigid displacement of a body, off the joint's constraints.
void displace(dBodyID b, korvtest::CaseRandom &random, double size)
{
    dReal d[3], axis[3];
    for (int i = 0; i < 3; i++) {
        // The bound holds per component, so the shift can be up to √3 times size: 0.01 allows
        // about 0.017.
        d[i] = (dReal)random.uniform(-size, size);
    }
    random.direction(axis);
    korvtest::RotateBodyAbout(b, dBodyGetPosition(b), axis, (dReal)random.uniform(-size, size));
    korvtest::TranslateBody(b, d);
}

// For rows whose bodies can only turn together, the angular parts that can be told apart: their
// sum with body 2, none without.
void keepCommonRotation(const std::vector<RowError> &errors, int first_row, bool two_bodies, JointRows &rows,
                        std::vector<korvtest::JacobianRow> &numeric)
{
    for (size_t i = 0; i < errors.size(); i++) {
        if (!errors[i].together_only) {
            continue;
        }
        // The captured rows start at first_row, the numeric ones at 0. Both get the same change,
        // or the comparison would fail on the split between the bodies.
        korvtest::JacobianRow *both[2] = {&rows.J[first_row + i], &numeric[i]};
        for (korvtest::JacobianRow *row : both) {
            // Columns 3 to 5 turn body 1, 9 to 11 body 2. Angular parts (1, 0, 0) and (-1, 0, 0)
            // therefore reduce to zero.
            for (int k = 0; k < 3; k++) {
                (*row)[3 + k] = two_bodies ? (*row)[3 + k] + (*row)[9 + k] : 0;
                (*row)[9 + k] = 0;
            }
        }
    }
}

TEST_P(JointRowTable, RowsAreTheDerivativeOfThePositionErrorAndCorrectIt)
{
    const JointRowCase &c = GetParam();
    const dReal fps = 50, erp = REAL(0.3);
    // Counts on across attachments and layouts, so no two trials of a case share a seed: two
    // attachments give 1000 to 1015.
    int trial_seed = 0;
    for (Attachment attachment : c.attachments) {
        for (RowLayout layout : {RowLayout::Exact, RowLayout::Iterative}) {
            for (int trial = 0; trial < kTrials; trial++) {
                SCOPED_TRACE(testing::Message() << c.name << " attached " << korvtest::AttachmentName(attachment)
                                                << (layout == RowLayout::Exact ? " exact" : " iterative")
                                                << " layout, trial " << trial);
                korvtest::CaseRandom random(1000 + trial_seed++);
                dReal pa[3], pb[3], axa[3], axb[3];
                const dReal origin[3] = {0, 0, 0};
                random.pointNear(origin, 1.5, pa);
                random.pointNear(origin, 1.5, pb);
                random.direction(axa);
                random.direction(axb);
                // The order of the draws fixes the poses; an extra draw before this point changes
                // the rest of the trial.
                dBodyID A = body(korvtest::BodySpec()
                                     .at(pa[0], pa[1], pa[2])
                                     .rotated(axa[0], axa[1], axa[2], (dReal)random.uniform(-3, 3)));
                dBodyID B = body(korvtest::BodySpec()
                                     .at(pb[0], pb[1], pb[2])
                                     .rotated(axb[0], axb[1], axb[2], (dReal)random.uniform(-3, 3)));
                dJointID j = c.make(world, A, B, attachment, random);
                ASSERT_TRUE(j != NULL);

                // Where the constraints hold: the Jacobian.
                const std::vector<RowError> at_rest = c.errors(j, erp);
                JointRows rows = korvtest::CaptureRows(j, fps, erp, layout);
                // Fatal because the code below indexes up to this row. Further rows after the
                // listed ones are allowed and not compared.
                ASSERT_GE(rows.m, c.first_row + (int)at_rest.size());
                EXPECT_LE(rows.m, rows.max_m);
                EXPECT_TRUE(rows.stayedInside);
                // The bodies are asked of the joint, since make receives the attachment and body 2
                // can be NULL.
                std::vector<korvtest::JacobianRow> numeric =
                    korvtest::FiniteDifferenceJacobian(korvtest::JointBody1(j), korvtest::JointBody2(j),
                                                       [&]() { return errorValues(c, j, erp); }, c.fd_step);
                keepCommonRotation(at_rest, c.first_row, korvtest::JointBody2(j) != NULL, rows, numeric);
                korvtest::ExpectJacobianNear(rows, c.first_row, numeric, c.jacobian_tol);

                // Off them: the right-hand side removes the fraction erp of the error per step.
                displace(korvtest::JointBody1(j), random, c.displacement);
                if (korvtest::JointBody2(j) != NULL) {
                    displace(korvtest::JointBody2(j), random, c.displacement);
                }
                const std::vector<RowError> off = c.errors(j, erp);
                const JointRows moved = korvtest::CaptureRows(j, fps, erp, layout);
                ASSERT_GE(moved.m, c.first_row + (int)off.size());
                for (size_t i = 0; i < off.size(); i++) {
                    // Uses the row's own erp. With erp 0.3 and g 0.01 this is -50·0.3·0.01 =
                    // -0.15, with a tolerance of 3e-4 + 2e-4; the constant part still leaves room
                    // when g is 0.
                    const double expected = -fps * off[i].erp * off[i].g;
                    EXPECT_NEAR(moved.c[c.first_row + i], expected, 2e-3 * fabs(expected) + 2e-4)
                        << "row " << c.first_row + i;
                }

                dJointDestroy(j);
                dBodyDestroy(A);
                dBodyDestroy(B);
            }
        }
    }
}

// GoogleTest needs these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Registered, JointRowTable, ::testing::ValuesIn(korvtest::JointRowCases()),
                         [](const ::testing::TestParamInfo<JointRowCase> &info) { return info.param.name; });

} // namespace
