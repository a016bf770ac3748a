// Rotations and quaternions: closed forms, round trips between the representations, a second
// construction for each builder, the warnings of dRFrom2Axes and the argument checks.
#include <math.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "numerics/fixtures.h"
#include "support/reports.h"

using korvtest::BitsOf;
using numtest::elem;
using korvtest::Random;

namespace {

// A stores rows of four, and only its 3×3 part is compared; the fourth column needs
// expectFourthColumnZero.
void expectMatrixNear(const dReal *A, const double B[3][3], double tol)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(elem(A, i, j), B[i][j], tol) << "(" << i << ", " << j << ")";
        }
    }
}

// Elements 3, 7 and 11 pad each row of three to four. The check proves that the builder wrote them
// only if the matrix held something else before, so the callers prefill it.
void expectFourthColumnZero(const dReal *R)
{
    EXPECT_SAME_FLOAT(R[3], 0.0f);
    EXPECT_SAME_FLOAT(R[7], 0.0f);
    EXPECT_SAME_FLOAT(R[11], 0.0f);
}

// The tests fill with 7 because no element of a rotation or unit quaternion can leave [-1, 1]: an
// element that was skipped shows up as 7.
void fill(dReal *m, int n, dReal v)
{
    for (int i = 0; i < n; i++) {
        m[i] = v;
    }
}

// Rodrigues: R = cos θ·I + sin θ·[k]× + (1 - cos θ)·k·kᵀ for the unit axis k.
void rodrigues(double R[3][3], double ax, double ay, double az, double angle)
{
    // The axis may have any length but zero, which would divide by zero in the next line.
    // Everything stays in double, so the reference adds no error of its own at the tolerances used
    // here.
    const double l = sqrt(ax * ax + ay * ay + az * az);
    const double k[3] = {ax / l, ay / l, az / l};
    const double c = cos(angle), s = sin(angle);
    // K·v = k × v for every v. For k = (0, 0, 1) the nonzero elements are K[0][1] = -1 and K[1][0]
    // = 1.
    const double K[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // A quarter turn about z has c = 0 and s = 1: R[0][1] = -1, R[1][0] = 1 and R[2][2] =
            // 0 + 0 + 1 = 1, so x turns into y.
            R[i][j] = (i == j ? c : 0.0) + s * K[i][j] + (1 - c) * k[i] * k[j];
        }
    }
}

TEST(Rotation, IdentitiesWriteEveryElement)
{
    dMatrix3 R;
    fill(R, 12, 7);
    dRSetIdentity(R);
    for (int i = 0; i < 12; i++) {
        // With rows of four, the diagonal element i sits at 4·i + i, which gives 0, 5 and 10.
        EXPECT_SAME_FLOAT(R[i], (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f);
    }
    dQuaternion q;
    fill(q, 4, 7);
    dQSetIdentity(q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1] + q[2] + q[3], 0.0f);

    fill(R, 12, 7);
    dRFromEulerAngles(R, 0, 0, 0);
    for (int i = 0; i < 12; i++) {
        // EXPECT_EQ takes -0 as equal to 0, so a zero that gets its sign from a product with sin 0
        // passes here.
        EXPECT_EQ(R[i], (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f);
    }
}

TEST(Rotation, AxisAndAngleAgreesWithRodrigues)
{
    // The axis need not be of unit length; a zero axis gives the identity for any angle.
    dQuaternion q;
    // Had the angle been used, q[0] would be cos 0.65, about 0.80; the exact 1 shows that it is
    // dropped along with the axis.
    dQFromAxisAndAngle(q, 0, 0, 0, 1.3f);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1] + q[2] + q[3], 0.0f);
    dQFromAxisAndAngle(q, 0, 0, 2, (dReal)numtest::kPi);
    // In single precision π/2 is rounded and its cosine is a tiny nonzero number, so the expected
    // value is computed by the same expression instead of being written as 0.
    EXPECT_EQ(q[0], cosf((dReal)numtest::kPi * 0.5f));
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    // sin(π/2) times the unit axis: the length 2 has been divided out, otherwise this would be 2.
    EXPECT_EQ(q[3], 1.0f);

    // The axes have lengths from 0.1 to above 3, and the angles include negative ones. The angle
    // 6.0 lies past a half turn, where the half-angle cosine cos 3 is negative; the matrix must
    // not depend on that sign.
    const struct {
        double ax, ay, az, angle;
    } cases[] = {{1, 0, 0, 0.5}, {0, 3, 0, -2.0}, {0, 0, 0.1, 3.0}, {1, 2, 3, 1.0}, {-1, 0.5, 2, -0.3},
                 {0.2, -0.7, 0.1, 6.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << " " << c.ay << " " << c.az << " " << c.angle);
        dMatrix3 R;
        fill(R, 12, 7);
        // The builder gets arguments rounded to single precision while the reference uses the
        // double values, so the tolerance below also covers the rounding of the input.
        dRFromAxisAndAngle(R, (dReal)c.ax, (dReal)c.ay, (dReal)c.az, (dReal)c.angle);
        double ref[3][3];
        rodrigues(ref, c.ax, c.ay, c.az, c.angle);
        expectMatrixNear(R, ref, 2e-6);
        expectFourthColumnZero(R);
        EXPECT_LT(numtest::orthonormalityError(R), 2e-6);
    }
}

TEST(Rotation, QuaternionClosedFormsOfHalfTurns)
{
    // The first row is the identity, the others are half turns about x, y and z. A half turn about
    // x is (cos 90°, sin 90°, 0, 0) = (0, 1, 0, 0). Its trace is 1 - 1 - 1 = -1, so the axis has
    // to be found from the largest diagonal element. The positive sign is pinned too, although -q
    // is the same rotation.
    const struct {
        dReal diag[3];
        dReal q[4];
    } cases[] = {
        {{1, 1, 1}, {1, 0, 0, 0}},
        {{1, -1, -1}, {0, 1, 0, 0}},
        {{-1, 1, -1}, {0, 0, 1, 0}},
        {{-1, -1, 1}, {0, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        dMatrix3 R = {c.diag[0], 0, 0, 0, 0, c.diag[1], 0, 0, 0, 0, c.diag[2], 0};
        dQuaternion q;
        dQfromR(q, R);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(q[i], c.q[i]) << i;
        }
    }
}

// Matrix → quaternion → matrix, and quaternion → matrix → quaternion, for unit quaternions that
// reach every branch of dQfromR: the trace branch and the largest diagonal element x, y or z.
TEST(Rotation, QuaternionAndMatrixRoundTrips)
{
    Random in(17);
    // Counts how often each case is reached: 0 for a trace of at least zero, then 1, 2 and 3 for
    // x, y and z as the largest diagonal element. The counts are checked after the loop, so a
    // different random sequence cannot quietly drop a case.
    int branch[4] = {};
    for (int trial = 0; trial < 400; trial++) {
        dQuaternion q;
        in.unitQuaternion(q);
        // The trace is 4·q0² - 1 for a unit quaternion, so it is negative when |q0| < 0.5.
        // Starting from q0 = 0.5, scaling gives 0.05 and renormalising about 0.058, a trace near
        // -0.99. Without this step the three diagonal cases would be reached less often.
        if (trial % 2) {
            q[0] *= 0.1f; // mostly negative traces
            dSafeNormalize4(q);
        }
        dMatrix3 R;
        dRfromQ(R, q);
        const double tr = (double)R[0] + R[5] + R[10];
        if (tr >= 0) {
            branch[0]++;
        } else {
            // Ties go to the earlier axis: y must exceed x but may equal z, and z must exceed
            // both. The diagonal (-0.8, 0.3, -0.5) has trace -1 and counts in branch[2], the y
            // case.
            branch[1 + (R[5] > R[0] && R[5] >= R[10] ? 1 : (R[10] > R[0] && R[10] > R[5]) ? 2 : 0)]++;
        }
        EXPECT_LT(numtest::orthonormalityError(R), 3e-6);

        dQuaternion back;
        dQfromR(back, R);
        // q or -q: the same rotation
        const double sign = ((double)back[0] * q[0] + (double)back[1] * q[1] + (double)back[2] * q[2] +
                             (double)back[3] * q[3]) < 0 ? -1 : 1;
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(sign * back[i], q[i], 3e-6) << "trial " << trial << " element " << i;
        }
        // From q0 = 0.5 upwards the trace 4·q0² - 1 is at least 0. That branch returns a
        // non-negative real part, so a positive q0 must come back without a change of sign.
        if (q[0] >= 0.5f) {
            EXPECT_EQ(sign, 1) << "the trace branch keeps the sign";
        }

        // No sign correction is needed here: each matrix element is made of products of two
        // quaternion elements, so q and -q give the same matrix.
        dMatrix3 R2;
        dRfromQ(R2, back);
        for (int i = 0; i < 12; i++) {
            EXPECT_NEAR(R2[i], R[i], 4e-6) << "trial " << trial << " element " << i;
        }
    }
    // Ten of the 400 trials is a low bar, there to catch a branch that is hardly tested at all.
    for (int b = 0; b < 4; b++) {
        EXPECT_GT(branch[b], 10) << "branch " << b;
    }
}

// v' = q·(0, v)·q̄ with the quaternion products equals R(q)·v.
TEST(Rotation, MatrixOfAQuaternionRotatesAsTheQuaternion)
{
    Random in(23);
    for (int trial = 0; trial < 50; trial++) {
        dQuaternion q;
        in.unitQuaternion(q);
        dVector3 v;
        in.vector(v);
        const dQuaternion pv = {0, v[0], v[1], v[2]};
        dQuaternion t, rotated;
        // The vector enters as a quaternion with real part 0. This call forms q·(0, v); the next
        // one conjugates its second operand and so supplies the q̄ on the right.
        dQMultiply0(t, q, pv);
        dQMultiply2(rotated, t, q);
        dMatrix3 R;
        dRfromQ(R, q);
        dVector3 Rv;
        dMultiply0_331(Rv, R, v);
        // Turning a pure vector by q leaves the real part at zero, up to rounding.
        EXPECT_NEAR(rotated[0], 0, 1e-5);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(rotated[i + 1], Rv[i], 1e-5);
        }
    }
}

TEST(Rotation, QuaternionProducts)
{
    Random in(29);
    for (int trial = 0; trial < 50; trial++) {
        dQuaternion b, c;
        in.unitQuaternion(b);
        in.unitQuaternion(c);
        // The products do not require unit length, so every third trial uses |b| = 1.5. The
        // comparison with matrices further down leaves these trials out, because a quaternion
        // stands for a plain rotation matrix only at unit length.
        if (trial % 3 == 0) {
            for (int i = 0; i < 4; i++) {
                b[i] *= 1.5f; // not of unit length
            }
        }
        const dQuaternion bc = {b[0], -b[1], -b[2], -b[3]};
        const dQuaternion cc = {c[0], -c[1], -c[2], -c[3]};

        // The conjugated forms are the plain product of conjugates, to the last bit.
        dQuaternion p0, p1, p2, p3, r1, r2, r3;
        // The digit says what is conjugated: 0 nothing, 1 the first operand, 2 the second, 3 both.
        // The references r1 to r3 reach the same values through form 0 and explicit conjugates.
        dQMultiply0(p0, b, c);
        dQMultiply1(p1, b, c);
        dQMultiply2(p2, b, c);
        dQMultiply3(p3, b, c);
        dQMultiply0(r1, bc, c);
        dQMultiply0(r2, b, cc);
        dQMultiply0(r3, bc, cc);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(p1[i], r1[i]) << i;
            EXPECT_FLOAT_EQ(p2[i], r2[i]) << i;
            EXPECT_FLOAT_EQ(p3[i], r3[i]) << i;
        }

        // The product composes rotations: R(b·c) = R(b)·R(c) for unit b and c.
        if (trial % 3 != 0) {
            dMatrix3 Rb, Rc, Rbc;
            dRfromQ(Rb, b);
            dRfromQ(Rc, c);
            dRfromQ(Rbc, p0);
            double ref[3][3];
            // The two false flags mean that neither matrix is transposed.
            numtest::refMul(ref, Rb, false, Rc, false);
            expectMatrixNear(Rbc, ref, 3e-6);
        }

        // The result may be one of the operands.
        dQuaternion ab, ac;
        // Work on copies, since b and c are still needed as clean operands. The four forms are
        // split between the two positions: 0 and 1 overwrite their first operand, 2 and 3 their
        // second. A form that stored an element before reading all its inputs would differ from
        // the separate result.
        memcpy(ab, b, sizeof ab);
        memcpy(ac, c, sizeof ac);
        dQMultiply0(ab, ab, c);
        dQMultiply3(ac, b, ac);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(BitsOf(ab[i]), BitsOf(p0[i]));
            EXPECT_EQ(BitsOf(ac[i]), BitsOf(p3[i]));
        }
        dQuaternion self1, self2, p1s, p2s;
        memcpy(self1, b, sizeof self1);
        memcpy(self2, c, sizeof self2);
        dQMultiply1(self1, self1, c);
        dQMultiply2(self2, b, self2);
        dQMultiply1(p1s, b, c);
        dQMultiply2(p2s, b, c);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(BitsOf(self1[i]), BitsOf(p1s[i]));
            EXPECT_EQ(BitsOf(self2[i]), BitsOf(p2s[i]));
        }

        // q·1 = q and q̄·q = (|q|², 0, 0, 0)
        const dQuaternion id = {1, 0, 0, 0};
        dQuaternion qi, qq;
        dQMultiply0(qi, b, id);
        // The vector part consists of pairs such as b0·b1 - b1·b0, which cancel exactly, hence the
        // exact zeros below. The real part is rounded and gets a tolerance; it is near 2.25 in the
        // scaled trials.
        dQMultiply1(qq, b, b);
        const double n2 = (double)b[0] * b[0] + (double)b[1] * b[1] + (double)b[2] * b[2] + (double)b[3] * b[3];
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(qi[i], b[i]);
        }
        EXPECT_NEAR(qq[0], n2, 1e-6);
        EXPECT_EQ(qq[1], 0.0f);
        EXPECT_EQ(qq[2], 0.0f);
        EXPECT_EQ(qq[3], 0.0f);
    }
}

// R(φ, θ, ψ) is the transpose of Rz(ψ)·Ry(θ)·Rx(φ).
TEST(Rotation, EulerAnglesAreThreeAxisRotations)
{
    // The first three cases turn about one axis each, so a wrong sign or axis shows on its own;
    // the last two mix all three angles and reveal a wrong order.
    const struct {
        double phi, theta, psi;
    } cases[] = {{0.3, 0, 0}, {0, 0.4, 0}, {0, 0, -0.5}, {0.7, -1.1, 2.9}, {-3.0, 0.2, 1.4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.phi << " " << c.theta << " " << c.psi);
        double Rx[3][3], Ry[3][3], Rz[3][3];
        rodrigues(Rx, 1, 0, 0, c.phi);
        rodrigues(Ry, 0, 1, 0, c.theta);
        rodrigues(Rz, 0, 0, 1, c.psi);
        double ZY[3][3], ZYX[3][3], T[3][3];
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                ZY[i][j] = Rz[i][0] * Ry[0][j] + Rz[i][1] * Ry[1][j] + Rz[i][2] * Ry[2][j];
            }
        }
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                ZYX[i][j] = ZY[i][0] * Rx[0][j] + ZY[i][1] * Rx[1][j] + ZY[i][2] * Rx[2][j];
            }
        }
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                // The transpose reverses the sense of each turn. For φ = 0.3 alone, T[1][2] =
                // Rx[2][1] = +sin 0.3, about 0.296, where Rx itself has -0.296.
                T[i][j] = ZYX[j][i];
            }
        }
        dMatrix3 R;
        fill(R, 12, 7);
        dRFromEulerAngles(R, (dReal)c.phi, (dReal)c.theta, (dReal)c.psi);
        expectMatrixNear(R, T, 2e-6);
        expectFourthColumnZero(R);
    }
}

TEST(Rotation, TwoAxesBuildAFrame)
{
    dMatrix3 R;
    fill(R, 12, 7);
    // Removing the part of (1, 1, 0) along x leaves (0, 1, 0), so the frame is exactly the
    // identity although neither input has unit length.
    dRFrom2Axes(R, 2, 0, 0, 1, 1, 0);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(R[i], (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f) << i;
    }

    Random in(41);
    for (int trial = 0; trial < 50; trial++) {
        dVector3 a, b;
        in.vector(a);
        in.vector(b);
        dRFrom2Axes(R, a[0], a[1], a[2], b[0], b[1], b[2]);
        EXPECT_LT(numtest::orthonormalityError(R), 3e-6);
        // column 0 along a, column 1 in the plane of a and b on b's side, column 2 = col0 × col1
        dVector3 c0, c1, c2;
        dGetMatrixColumn3(c0, R, 0);
        dGetMatrixColumn3(c1, R, 1);
        dGetMatrixColumn3(c2, R, 2);
        const double la = dCalcVectorLength3(a);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(c0[i], a[i] / la, 2e-6);
        }
        // Column 2 perpendicular to b puts b in the plane of columns 0 and 1; the positive product
        // on the next line then chooses between the two possible directions of column 1.
        EXPECT_NEAR(dCalcVectorDot3(c2, b), 0, 1e-5);
        EXPECT_GT(dCalcVectorDot3(c1, b), 0);
        dVector3 x;
        dCalcVectorCross3(x, c0, c1);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(c2[i], x[i], 2e-6);
        }
        expectFourthColumnZero(R);
    }
}

// Degenerate axes are not fatal here: the call reports one message and returns with all twelve
// elements as they were.
TEST(Rotation, TwoAxesWarnAndKeepTheMatrixOnDegenerateInput)
{
    const struct {
        dReal a[3], b[3];
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}}, // zero a
        {{0, 2, 0}, {0, -5, 0}}, // b parallel to a (the residual cancels exactly)
        {{0, 0, 4}, {0, 0, 0}}, // zero b
    };
    for (const auto &c : cases) {
        // Built anew for each case, so the count below covers one call.
        korvtest::MessageRecorder messages;
        dMatrix3 R;
        fill(R, 12, 7);
        dRFrom2Axes(R, c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]);
        // ASSERT, not EXPECT: the lines below read the first report, which must exist.
        ASSERT_EQ(messages.count(), 1u);
        EXPECT_EQ(messages.reports()[0].num, 2);
        // rfind with start 0 tests for a prefix. The text stops at the colon, so the source
        // position that follows can change without breaking the test.
        EXPECT_EQ(messages.reports()[0].text.rfind("zero length vector in dRFrom2Axes() [korv/src/rotation:", 0), 0u)
            << messages.reports()[0].text;
        EXPECT_EQ(messages.reports()[0].text.back(), ']');
        for (int i = 0; i < 12; i++) {
            EXPECT_EQ(R[i], 7.0f) << i;
        }
    }
}

// Only the third column is determined by the input. The other two may lie at any angle about it,
// so they are checked for orthonormality and nothing more.
TEST(Rotation, ZAxisFrame)
{
    Random in(43);
    for (int trial = 0; trial < 50; trial++) {
        dVector3 a;
        in.vector(a, -3, 3);
        dMatrix3 R;
        fill(R, 12, 7);
        dRFromZAxis(R, a[0], a[1], a[2]);
        EXPECT_LT(numtest::orthonormalityError(R), 3e-6);
        const double la = dCalcVectorLength3(a);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(elem(R, i, 2), a[i] / la, 2e-6);
        }
        expectFourthColumnZero(R);
    }
}

// The rate against a finite difference: over a short time h the world-frame angular velocity w
// turns q into exp(½·w·h)·q, the rotation by |w|·h about w applied after q.
TEST(Rotation, QuaternionRateMatchesAFiniteDifference)
{
    Random in(47);
    for (int trial = 0; trial < 30; trial++) {
        dQuaternion q;
        in.unitQuaternion(q);
        dVector3 w;
        in.vector(w, -3, 3);
        dReal dq[4];
        dDQfromW(dq, w, q);

        // With |w| at most 3·√3 the centred difference is off by about 3e-6, below the tolerance
        // of 1e-5. The quotient needs double: rounding errors near 6e-8 in single precision,
        // divided by 2e-3, would already reach 3e-5.
        const double h = 1e-3;
        const double lw = sqrt((double)w[0] * w[0] + (double)w[1] * w[1] + (double)w[2] * w[2]);
        // Dividing by |w| here makes w·s equal to the unit axis times the sine of the half angle.
        // A zero w would divide by zero.
        const double s = sin(0.5 * lw * h) / lw;
        const double step[4] = {cos(0.5 * lw * h), w[0] * s, w[1] * s, w[2] * s};
        // Hamilton product step·q in double, centred difference in time
        auto turned = [&](double sgn, double out[4]) {
            // sgn = -1 negates the vector part and keeps the cosine, which is the turn by the same
            // angle backwards in time.
            const double s0 = step[0], s1 = sgn * step[1], s2 = sgn * step[2], s3 = sgn * step[3];
            out[0] = s0 * q[0] - s1 * q[1] - s2 * q[2] - s3 * q[3];
            out[1] = s0 * q[1] + s1 * q[0] + s2 * q[3] - s3 * q[2];
            out[2] = s0 * q[2] + s2 * q[0] + s3 * q[1] - s1 * q[3];
            out[3] = s0 * q[3] + s3 * q[0] + s1 * q[2] - s2 * q[1];
        };
        double fwd[4], back[4];
        turned(1, fwd);
        turned(-1, back);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(dq[i], (fwd[i] - back[i]) / (2 * h), 1e-5) << i;
        }

        // The rate may be written over q.
        dQuaternion self;
        // w is multiplied by the old q, so all four elements must be read before the first is
        // replaced; the bits must match the separate result.
        memcpy(self, q, sizeof self);
        dDQfromW(self, w, self);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(BitsOf(self[i]), BitsOf(dq[i]));
        }
    }
}

// The functions below set up the operands for one bad call each, so that EXPECT_KORV_DEBUG can be
// given a single expression.
void identityOfNull() { dRSetIdentity(NULL); }
void productWithNull()
{
    // Destination and first operand are valid, which leaves the NULL as the sole reason for the
    // report.
    dQuaternion q = {1, 0, 0, 0};
    dQMultiply2(q, q, NULL);
}
void matrixFromNullQuaternion()
{
    dMatrix3 R;
    dRfromQ(R, NULL);
}
// A zero axis passes the pointer checks and fails later, when it is normalised.
void zeroZAxis()
{
    dMatrix3 R;
    dRFromZAxis(R, 0, 0, 0);
}

TEST(Rotation, NullArgumentsAndZeroAxisStop)
{
    // Rejected arguments are reported with number 2, a failed assertion with number 1. The zero
    // axis gives the second kind, and its message names the normalisation function, not
    // dRFromZAxis.
    EXPECT_KORV_DEBUG(identityOfNull(), 2, "Bad argument(s) in dRSetIdentity()");
    EXPECT_KORV_DEBUG(productWithNull(), 2, "Bad argument(s) in dQMultiply2()");
    EXPECT_KORV_DEBUG(matrixFromNullQuaternion(), 2, "Bad argument(s) in dRfromQ()");
    EXPECT_KORV_DEBUG(zeroZAxis(), 1, "assertion \"bNormalizationResult\" failed in _dNormalize3() [korv/src/korvmath:");
}

} // namespace
