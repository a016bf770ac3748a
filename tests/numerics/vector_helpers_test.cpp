// Vector and matrix helpers: the evaluation order of the sums, the products against a double
// reference, results that share storage with an operand, and the exported normalisation, plane
// space and orthogonalisation functions.
#include <math.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "collision_util.h"
#include "korvmath.h"
#include "numerics/fixtures.h"
#include "support/reports.h"

using korvtest::BitsOf;
using numtest::elem;
using korvtest::Random;

namespace {

// (1 + 1e8) - 1e8 is 0 in single precision, while any other grouping gives 1: a sum that comes out
// 0 was evaluated left to right.
const dReal kOrderA[3] = {1, 1e8f, -1e8f};

// Neighbouring floats near 1e8 are 8 apart, so 1 + 1e8 rounds back to 1e8 and the 1 is lost.
TEST(VectorHelpers, SumsOfProductsAddLeftToRight)
{
    // Twelve ones serve as a vector, as a full matrix with rows of four, and as an operand read
    // with stride 4.
    const dReal ones[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(dCalcVectorDot3(kOrderA, ones), 0.0f);
    EXPECT_EQ(dCalcVectorLengthSquare3(ones), 3.0f);

    // The strided forms read (1, 1e8, -1e8) with the stride they name.
    dReal strided[9] = {};
    // Stride 4 puts the last value at index 8, the end of the array.
    for (int step : {3, 4}) {
        // Zeros between the values expose a wrong stride: reading the stride-4 data with stride 3
        // gives 1 + 0 + 0 = 1 and not 0. Values left from the stride-3 pass would blur that.
        memset(strided, 0, sizeof strided);
        for (int k = 0; k < 3; k++) {
            strided[k * step] = kOrderA[k];
        }
        // The two digits are the strides of the first and the second operand, so 13 walks the
        // second one in steps of three and 44 walks both in steps of four.
        if (step == 3) {
            EXPECT_EQ(dCalcVectorDot3_13(ones, strided), 0.0f);
        } else {
            EXPECT_EQ(dCalcVectorDot3_14(ones, strided), 0.0f);
            EXPECT_EQ(dCalcVectorDot3_41(strided, ones), 0.0f);
            EXPECT_EQ(dCalcVectorDot3_44(strided, ones), 0.0f);
        }
    }

    // Rows (for A·b) and columns (for Aᵀ·b) holding the same triple.
    dMatrix3 rows, cols;
    // rows repeats the triple along each row and cols repeats it down each column, so every sum
    // formed below meets 1, 1e8, -1e8 in that order.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            rows[4 * i + j] = kOrderA[j];
            cols[4 * j + i] = kOrderA[j];
        }
    }
    dReal r[3];
    dMultiply0_331(r, rows, ones);
    // Each element is 0 when added left to right and 1 otherwise, so the elements cannot cancel
    // and one total checks all three.
    EXPECT_EQ(r[0] + r[1] + r[2], 0.0f);
    dMultiply1_331(r, cols, ones);
    EXPECT_EQ(r[0] + r[1] + r[2], 0.0f);
    dMultiply0_133(r, ones, cols);
    EXPECT_EQ(r[0] + r[1] + r[2], 0.0f);
    dMatrix3 P;
    dMultiply0_333(P, rows, ones);
    // One element from each row is enough: the other operand is all ones, so the elements of a row
    // come from the same sum.
    EXPECT_EQ(P[0] + P[5] + P[10], 0.0f);
    dMultiply1_333(P, cols, ones);
    EXPECT_EQ(P[0] + P[5] + P[10], 0.0f);
    dMultiply2_333(P, rows, ones);
    EXPECT_EQ(P[0] + P[5] + P[10], 0.0f);

    // The plane distance adds the offset last: ((1 + 1e8) - 1e8) + 0.5.
    const dVector4 plane = {1, 1e8f, -1e8f, 0.5f};
    const dVector3 p = {1, 1, 1};
    // If the offset went in first, 0.5 + 1 + 1e8 would round to 1e8 and the result would be 0.
    EXPECT_EQ(dPointPlaneDistance(p, plane), 0.5f);
}

// Each product against the double reference, written into a result with a sentinel fourth
// column, and again with the result sharing storage with an operand.
TEST(VectorHelpers, MatrixProductsMatchReferenceAlsoInPlace)
{
    Random in(11);
    for (int trial = 0; trial < 20; trial++) {
        dMatrix3 A, B;
        in.matrix(A);
        in.matrix(B);
        dVector3 b;
        in.vector(b);
        const double tol = 1e-5;

        // The digit tells which operand is transposed: 0 neither, 1 the first, 2 the second. The
        // flags pass the same choice to refMul, so one loop can check all three functions.
        struct Case {
            const char *name;
            void (*fn)(dReal *, const dReal *, const dReal *);
            bool transA, transB;
        } cases[] = {{"0_333", dMultiply0_333, false, false},
                     {"1_333", dMultiply1_333, true, false},
                     {"2_333", dMultiply2_333, false, true}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            double ref[3][3];
            numtest::refMul(ref, A, c.transA, B, c.transB);
            dMatrix3 res;
            // Any value that the products would not put in the fourth column will do; it must
            // still be there afterwards.
            for (int i = 0; i < 12; i++) {
                res[i] = -5;
            }
            c.fn(res, A, B);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(res[4 * i + 3], -5.0f) << "fourth column written";
                for (int j = 0; j < 3; j++) {
                    EXPECT_NEAR(res[4 * i + j], ref[i][j], tol);
                }
            }
            // The result replaces A in the first call and B in the second. Each product element
            // needs a whole row or column of the inputs, so storing early would corrupt later
            // elements; equal bits show that this does not happen.
            dMatrix3 alias;
            memcpy(alias, A, sizeof alias);
            c.fn(alias, alias, B);
            dMatrix3 alias2;
            memcpy(alias2, B, sizeof alias2);
            c.fn(alias2, A, alias2);
            for (int i = 0; i < 12; i++) {
                // The fourth column is left out because alias and alias2 still hold there what
                // they copied from A and B, not the sentinel of res.
                if (i % 4 != 3) {
                    EXPECT_EQ(BitsOf(alias[i]), BitsOf(res[i])) << "res = A, element " << i;
                    EXPECT_EQ(BitsOf(alias2[i]), BitsOf(res[i])) << "res = B, element " << i;
                }
            }
        }

        // Matrix–vector forms.
        double Ab[3], Atb[3];
        // Ab goes along the rows of A and Atb down its columns, which is the product with the
        // transpose.
        for (int i = 0; i < 3; i++) {
            Ab[i] = elem(A, i, 0) * b[0] + elem(A, i, 1) * b[1] + elem(A, i, 2) * b[2];
            Atb[i] = elem(A, 0, i) * b[0] + elem(A, 1, i) * b[1] + elem(A, 2, i) * b[2];
        }
        dVector3 r, v, rl;
        dMultiply0_331(r, A, b);
        memcpy(v, b, sizeof v);
        dMultiply0_331(v, A, v);
        // This form takes its result last, unlike the dMultiply functions.
        dMultiplyMat3Vec3(A, b, rl);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r[i], Ab[i], tol);
            EXPECT_EQ(BitsOf(v[i]), BitsOf(r[i]));
            EXPECT_EQ(BitsOf(rl[i]), BitsOf(r[i]));
        }
        dMultiply1_331(r, A, b);
        memcpy(v, b, sizeof v);
        dMultiply1_331(v, A, v);
        dVector3 r133;
        dMultiply0_133(r133, b, A); // bᵀ·A = (Aᵀ·b)ᵀ, the same sums
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r[i], Atb[i], tol);
            EXPECT_EQ(BitsOf(v[i]), BitsOf(r[i]));
            EXPECT_EQ(BitsOf(r133[i]), BitsOf(r[i]));
        }
        // Nonzero start values tell adding from overwriting.
        dVector3 acc = {0.25f, -0.5f, 1.0f};
        dMultiplyAdd0_331(acc, A, b);
        memcpy(v, b, sizeof v);
        // v is factor and addend at once: all of A·v must be formed from the old v before the
        // first element is updated.
        dMultiplyAdd0_331(v, A, v); // v = b + A·b
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(acc[i], (i == 0 ? 0.25 : i == 1 ? -0.5 : 1.0) + Ab[i], tol);
            EXPECT_NEAR(v[i], b[i] + Ab[i], tol);
        }
    }
}

TEST(VectorHelpers, CrossProductsAndCrossMatrices)
{
    Random in(5);
    for (int trial = 0; trial < 20; trial++) {
        dVector3 a, b;
        in.vector(a);
        in.vector(b);
        const double ref[3] = {(double)a[1] * b[2] - (double)a[2] * b[1], (double)a[2] * b[0] - (double)a[0] * b[2],
                               (double)a[0] * b[1] - (double)a[1] * b[0]};
        dVector3 c;
        dCalcVectorCross3(c, a, b);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(c[i], ref[i], 1e-5);
        }
        // b as the second column of a matrix
        dMatrix3 M;
        // The rest of M stays random, so reading a wrong column or stride gives a wrong product.
        in.matrix(M);
        M[1] = b[0];
        M[5] = b[1];
        M[9] = b[2];
        dVector3 c114, cm;
        // The digits are the strides of the result, a and b. M + 1 points at the head of column 1,
        // and steps of four reach M[1], M[5] and M[9].
        dCalcVectorCross3_114(c114, a, M + 1);
        // Takes the column number instead of a pointer, and its result last.
        dVector3CrossMat3Col(M, 1, a, cm);
        // in place: res = a and res = b
        dVector3 ia, ib;
        // Each element of a cross product uses the other two elements of both operands, so writing
        // over a or b works only if the inputs are read first.
        memcpy(ia, a, sizeof ia);
        dCalcVectorCross3(ia, ia, b);
        memcpy(ib, b, sizeof ib);
        dCalcVectorCross3(ib, a, ib);
        // Starts at (1, 2, 3), which is the (i + 1) in the check below.
        dVector3 acc = {1, 2, 3};
        dAddVectorCross3(acc, a, b);
        dVector3 self;
        memcpy(self, a, sizeof self);
        dAddVectorCross3(self, self, b); // a + a × b
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(BitsOf(c114[i]), BitsOf(c[i]));
            EXPECT_EQ(BitsOf(cm[i]), BitsOf(c[i]));
            EXPECT_EQ(BitsOf(ia[i]), BitsOf(c[i]));
            EXPECT_EQ(BitsOf(ib[i]), BitsOf(c[i]));
            EXPECT_NEAR(acc[i], (i + 1) + ref[i], 1e-5);
            EXPECT_NEAR(self[i], a[i] + ref[i], 1e-5);
        }

        // [a]×·b = a × b and -[a]×·b = b × a, with rows 4 and 8 apart; the diagonal is untouched.
        for (unsigned skip : {4u, 8u}) {
            // Room for three rows of eight; the highest element used is 2·8 + 2 = 18.
            dReal plus[24], minus[24];
            for (int i = 0; i < 24; i++) {
                plus[i] = minus[i] = 99;
            }
            dSetCrossMatrixPlus(plus, a, skip);
            dSetCrossMatrixMinus(minus, a, skip);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(plus[i * skip + i], 99.0f);
                EXPECT_EQ(minus[i * skip + i], 99.0f);
                double sp = 0, sm = 0;
                for (int j = 0; j < 3; j++) {
                    // A cross matrix has a zero diagonal, but these functions leave it to the
                    // caller. Here it still holds 99 and must stay out of the sum.
                    if (j != i) {
                        sp += (double)plus[i * skip + j] * b[j];
                        sm += (double)minus[i * skip + j] * b[j];
                    }
                }
                EXPECT_NEAR(sp, ref[i], 1e-5);
                EXPECT_NEAR(sm, -ref[i], 1e-5);
            }
        }
    }
}

// The inputs are small numbers that binary floats hold exactly, so most results can be compared
// without a tolerance. Signed zeros need EXPECT_SAME_FLOAT, since 0 == -0 would let a wrong sign
// pass.
TEST(VectorHelpers, ElementwiseArithmeticAndCopies)
{
    const dVector3 a = {1.5f, -2.0f, 0.0f};
    const dVector3 b = {0.25f, 4.0f, -3.0f};
    dVector3 r;
    dAddVectors3(r, a, b);
    EXPECT_EQ(r[0], 1.75f);
    EXPECT_EQ(r[1], 2.0f);
    EXPECT_EQ(r[2], -3.0f);
    dSubtractVectors3(r, a, b);
    EXPECT_EQ(r[0], 1.25f);
    EXPECT_EQ(r[1], -6.0f);
    EXPECT_EQ(r[2], 3.0f);
    // Element by element: 2·1.5 - 4·0.25 = 2, 2·(-2) - 4·4 = -20 and 2·0 - 4·(-3) = 12.
    dAddScaledVectors3(r, a, b, 2.0f, -4.0f);
    EXPECT_EQ(r[0], 2.0f);
    EXPECT_EQ(r[1], -20.0f);
    EXPECT_EQ(r[2], 12.0f);
    dCopyScaledVector3(r, a, -2.0f);
    EXPECT_EQ(r[0], -3.0f);
    EXPECT_EQ(r[1], 4.0f);
    // 0 times a negative factor is -0.
    EXPECT_SAME_FLOAT(r[2], -0.0f);
    dScaleVector3(r, 0.5f);
    EXPECT_EQ(r[1], 2.0f);

    // Negation flips the sign bit: 0 becomes -0.
    dCopyNegatedVector3(r, a);
    EXPECT_EQ(r[0], -1.5f);
    EXPECT_SAME_FLOAT(r[2], -0.0f);
    // A second negation must restore the original, including the sign of the zero.
    dNegateVector3(r);
    EXPECT_EQ(r[0], 1.5f);
    EXPECT_SAME_FLOAT(r[2], 0.0f);
    dVector3 inv = {0.0f, 1.0f, -2.0f};
    // Despite its name, this changes the sign of each element in place; it takes no reciprocals,
    // as 1.0 and -2.0 becoming -1.0 and 2.0 shows.
    dVector3Inv(inv);
    EXPECT_SAME_FLOAT(inv[0], -0.0f);
    EXPECT_EQ(inv[2], 2.0f);

    // In place, the result sharing storage with an operand.
    dVector3 s = {1, 2, 3};
    // Both operands and the result are the same array: 2·s + 3·s = 5·s, so 1 gives 5 and 3 gives
    // 15.
    dAddScaledVectors3(s, s, s, 2.0f, 3.0f);
    EXPECT_EQ(s[0], 5.0f);
    EXPECT_EQ(s[2], 15.0f);

    // The squares of p add up to 1 + 4 + 9 = 14, the difference of the points is (3, 4, 0) with
    // length 5, and the dot product is 4 + 12 + 9 = 25.
    const dVector3 p = {1, 2, 3}, q = {4, 6, 3};
    EXPECT_EQ(dCalcVectorLength3(p), sqrtf(14.0f));
    EXPECT_EQ(dCalcPointsDistance3(p, q), 5.0f);
    EXPECT_EQ(dVector3Length(p), sqrtf(14.0f));
    EXPECT_EQ(dVector3LengthSquare(p), 14.0f);
    EXPECT_EQ(dVector3Dot(p, q), 25.0f);

    // Copies: the 4x3 forms leave the fourth column, the 4x4 forms take it.
    dMatrix3 m;
    // The rows hold 1 to 4, 5 to 8 and 9 to 12. All values differ, so an element copied from the
    // wrong place is noticed.
    for (int i = 0; i < 12; i++) {
        m[i] = (dReal)(i + 1);
    }
    dMatrix3 c3, c4, cu;
    for (int i = 0; i < 12; i++) {
        c3[i] = c4[i] = cu[i] = -1;
    }
    dCopyMatrix4x3(c3, m);
    dCopyMatrix4x4(c4, m);
    // The source comes first here, while the dCopyMatrix functions take the destination first.
    dMatrix3Copy(m, cu);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(c3[i], i % 4 == 3 ? -1.0f : m[i]) << i;
        EXPECT_EQ(cu[i], i % 4 == 3 ? -1.0f : m[i]) << i;
        EXPECT_EQ(c4[i], m[i]) << i;
    }
    dVector4 v4 = {-1, -1, -1, -1};
    // m + 4 is the second row, 5, 6, 7, 8. The four-element copy brings the 8 along; the
    // three-element copy further down must leave the -1 in place.
    dCopyVector4(v4, m + 4);
    EXPECT_EQ(v4[3], 8.0f);
    dVector4 v3 = {-1, -1, -1, -1};
    dCopyVector3(v3, m + 4);
    EXPECT_EQ(v3[2], 7.0f);
    EXPECT_EQ(v3[3], -1.0f);
    dVector3 col = {0, 0, 0, -1};
    // Column 2 is read at 2, 6 and 10, which hold 3, 7 and 11.
    dGetMatrixColumn3(col, m, 2);
    EXPECT_EQ(col[0], 3.0f);
    EXPECT_EQ(col[1], 7.0f);
    EXPECT_EQ(col[2], 11.0f);
    EXPECT_EQ(col[3], -1.0f);
    dVector3 col2;
    dMat3GetCol(m, 1, col2);
    EXPECT_EQ(col2[2], 10.0f);

    // These helpers name the result last, except for the scaling, which works in place. Swapped
    // arguments would compile, since the operands and results are plain arrays of the same type.
    dVector3 ra, rs, rc;
    dVector3Add(p, q, ra);
    dVector3Subtract(p, q, rs);
    dVector3Copy(q, rc);
    dVector3Scale(rc, 2.0f);
    EXPECT_EQ(ra[1], 8.0f);
    EXPECT_EQ(rs[0], -3.0f);
    EXPECT_EQ(rc[1], 12.0f);
    dVector3 cr;
    dVector3Cross(p, q, cr);
    dVector3 cr2;
    dCalcVectorCross3(cr2, p, q);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(cr[i], cr2[i]);
    }

    dVector4 plane;
    const dVector3 n = {0, 0, 1};
    // The offset is stored with the sign it was given and is added to the dot product: the point
    // has n·p = -3, and -3 + 2 = -1. A positive offset therefore moves the plane against its
    // normal.
    dConstructPlane(n, 2.0f, plane);
    EXPECT_EQ(plane[2], 1.0f);
    EXPECT_EQ(plane[3], 2.0f);
    const dVector3 pt = {5, 7, -3};
    EXPECT_EQ(dPointPlaneDistance(pt, plane), -1.0f);
}

TEST(VectorHelpers, DeterminantAndInverse)
{
    const dMatrix3 diag = {2, 0, 0, 9, 0, 3, 0, 9, 0, 0, 4, 9};
    // 2·3·4 = 24; the nines in the fourth column must not enter.
    EXPECT_EQ(dCalcMatrix3Det(diag), 24.0f);
    EXPECT_EQ(dMatrix3Det(diag), 24.0f);

    Random in(7);
    for (int trial = 0; trial < 30; trial++) {
        dMatrix3 m;
        in.matrix(m);
        const double det = numtest::refDet(m);
        EXPECT_NEAR(dCalcMatrix3Det(m), det, 1e-4);
        // The elements of the inverse grow like 1/det, and rounding errors with them, so nearly
        // singular matrices could not meet the tolerance of 1e-4 below.
        if (fabs(det) < 0.1) {
            continue;
        }
        dMatrix3 inv, inv2;
        // The sentinel shows that a successful inversion leaves the fourth column alone.
        for (int i = 0; i < 12; i++) {
            inv[i] = inv2[i] = 55;
        }
        // The return value is the determinant, which lets a caller detect a singular matrix
        // without a second computation. Note the argument order: destination first here, last in
        // dMatrix3Inv.
        EXPECT_EQ(dInvertMatrix3(inv, m), dCalcMatrix3Det(m));
        dMatrix3Inv(m, inv2);
        double P[3][3];
        numtest::refMul(P, m, false, inv, false);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(inv[4 * i + 3], 55.0f);
            EXPECT_EQ(inv2[4 * i + 3], 55.0f);
            for (int j = 0; j < 3; j++) {
                EXPECT_NEAR(P[i][j], i == j ? 1.0 : 0.0, 1e-4);
                EXPECT_EQ(BitsOf(inv2[4 * i + j]), BitsOf(inv[4 * i + j]));
            }
        }
        // in place
        dMatrix3 self;
        // Every element of an inverse depends on several elements of the source and on the
        // determinant, so both forms must finish reading before they overwrite it.
        memcpy(self, m, sizeof self);
        dInvertMatrix3(self, self);
        dMatrix3 self2;
        memcpy(self2, m, sizeof self2);
        dMatrix3Inv(self2, self2);
        for (int i = 0; i < 12; i++) {
            if (i % 4 != 3) {
                EXPECT_EQ(BitsOf(self[i]), BitsOf(inv[i]));
                EXPECT_EQ(BitsOf(self2[i]), BitsOf(inv[i]));
            }
        }
    }

    // A singular matrix: result 0 and dst untouched.
    const dMatrix3 singular = {1, 2, 3, 0, 2, 4, 6, 0, 0, 1, 1, 0};
    dMatrix3 dst;
    for (int i = 0; i < 12; i++) {
        dst[i] = 42;
    }
    // The second row is twice the first. Expanding along the first row gives 1·(-2) - 2·2 + 3·2 =
    // 0 without rounding, so the exact comparison holds.
    EXPECT_EQ(dInvertMatrix3(dst, singular), 0.0f);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(dst[i], 42.0f);
    }

    // The result-last inverse falls back to the identity below |det| 0.0005, fourth column zeroed.
    const dMatrix3 small = {0.1f, 0, 0, 5, 0, 0.1f, 0, 5, 0, 0, 0.04f, 5};   // det 0.0004
    const dMatrix3 larger = {0.1f, 0, 0, 5, 0, 0.1f, 0, 5, 0, 0, 0.06f, 5};  // det 0.0006
    // dst still holds 42 everywhere, so the zeros in the fourth column below were written by the
    // fallback. An ordinary inversion leaves that column as it is; code that keeps data there must
    // expect both outcomes.
    dMatrix3Inv(small, dst);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(dst[i], (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f) << i;
    }
    dMatrix3Inv(larger, dst);
    // A determinant of 0.0006 is above the threshold, and the diagonal is inverted as usual: 1/0.1
    // = 10 and 1/0.06, about 16.7.
    EXPECT_NEAR(dst[0], 10.0, 1e-4);
    EXPECT_NEAR(dst[10], 1 / 0.06, 1e-3);
    // A nearly singular matrix whose determinant is not below the threshold is not caught: the
    // inverse is returned with large elements.
    const dMatrix3 nearly = {1, 1, 0, 0, 1, 1.001f, 0, 0, 0, 0, 1, 0};
    dMatrix3Inv(nearly, dst);
    // The determinant is 1.001 - 1, about 0.001, so the first element is near 1001. The bound is
    // loose because the subtraction magnifies the rounding of 1.001.
    EXPECT_GT(fabsf(dst[0]), 500.0f);
}

TEST(VectorHelpers, QuaternionHelpersOfTheColliders)
{
    Random in(3);
    for (int trial = 0; trial < 20; trial++) {
        dQuaternion q;
        in.unitQuaternion(q);
        dVector3 v;
        in.vector(v);
        // Rotating by the quaternion agrees with its matrix.
        dMatrix3 R;
        dRfromQ(R, q);
        dVector3 viaR, viaQ;
        dMultiply0_331(viaR, R, v);
        // Takes the result last; the same vector goes through the matrix above, so the two paths
        // must agree on the direction of the turn.
        dQuatTransform(q, v, viaQ);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(viaQ[i], viaR[i], 1e-5);
        }
        // q⁻¹·q is the identity, also for a quaternion that is not of unit length.
        dQuaternion s = {2 * q[0], 2 * q[1], 2 * q[2], 2 * q[3]};
        dQuaternion sinv, prod;
        // The inverse of 2·q is q̄/2. Returning the bare conjugate would make prod[0] equal to 4,
        // which a unit quaternion could not reveal.
        dQuatInv(s, sinv);
        dQMultiply0(prod, sinv, s);
        EXPECT_NEAR(prod[0], 1, 1e-5);
        EXPECT_NEAR(prod[1], 0, 1e-5);
        EXPECT_NEAR(prod[2], 0, 1e-5);
        EXPECT_NEAR(prod[3], 0, 1e-5);
        // The squared length must be taken from the old elements before any of them changes.
        dQuatInv(s, s); // in place
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(BitsOf(s[i]), BitsOf(sinv[i]));
        }
    }
    const dQuaternion zero = {0, 0, 0, 0};
    dQuaternion zinv = {5, 5, 5, 5};
    // A zero quaternion has no inverse; the identity takes its place. The fives show that all four
    // elements are written.
    dQuatInv(zero, zinv);
    EXPECT_EQ(zinv[0], 1.0f);
    EXPECT_EQ(zinv[1], 0.0f);
    EXPECT_EQ(zinv[2], 0.0f);
    EXPECT_EQ(zinv[3], 0.0f);
}

TEST(Normalisation, SafeFormsAndTheirFallbacks)
{
    // result is the expected return value: 1 when the vector was normalised, 0 when it was zero
    // and (1, 0, 0) was put in its place.
    struct Case {
        dReal in[3];
        int result;
        double out[3];
    } cases[] = {
        {{0, 0, 0}, 0, {1, 0, 0}},
        {{0, -3, 0}, 1, {0, -1, 0}},
        {{1e-30f, 0, 0}, 1, {1, 0, 0}},               // would underflow without the prescaling
        {{3e38f, -3e38f, 0}, 1, {numtest::kSqrtHalf, -numtest::kSqrtHalf, 0}}, // would overflow
        {{2, 2, 1}, 1, {2.0 / 3, 2.0 / 3, 1.0 / 3}},
        {{0, 0, -1e-40f}, 1, {0, 0, -1}},             // a denormal
        {{-4, 0, 3}, 1, {-0.8, 0, 0.6}},
    };
    for (const Case &c : cases) {
        dVector3 a = {c.in[0], c.in[1], c.in[2], 123.0f};
        EXPECT_EQ(dSafeNormalize3(a), c.result) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(a[i], c.out[i], 1e-6) << i;
        }
        EXPECT_EQ(a[3], 123.0f) << "the fourth element is not touched";
    }
    // The fallback is exact.
    dVector3 z = {0, -0.0f, 0, 0};
    // Minus zero counts as zero, and the fallback replaces it with plain 0 instead of leaving the
    // sign behind.
    dSafeNormalize3(z);
    EXPECT_SAME_FLOAT(z[0], 1.0f);
    EXPECT_SAME_FLOAT(z[1], 0.0f);

    dVector4 z4 = {0, 0, 0, 0};
    EXPECT_EQ(dSafeNormalize4(z4), 0);
    EXPECT_EQ(z4[0], 1.0f);
    EXPECT_EQ(z4[1] + z4[2] + z4[3], 0.0f);
    // The squares add up to 1 + 4 + 4 + 16 = 25, so the length is 5 and the ends become 0.2 and
    // 0.8.
    dVector4 a4 = {1, 2, 2, 4};
    EXPECT_EQ(dSafeNormalize4(a4), 1);
    EXPECT_NEAR(a4[0], 0.2, 1e-7);
    EXPECT_NEAR(a4[3], 0.8, 1e-7);

    dVector3 n3 = {0, 5, 0};
    // Unlike the safe forms, these two require a vector that can be normalised; the zero vector is
    // covered by the next test.
    dNormalize3(n3);
    EXPECT_EQ(n3[1], 1.0f);
    dVector4 n4 = {0, 0, 0, -2};
    dNormalize4(n4);
    EXPECT_EQ(n4[3], -1.0f);

    // Random vectors come out of unit length in the same direction.
    Random in(9);
    for (int trial = 0; trial < 50; trial++) {
        dVector3 v;
        in.vector(v, -100, 100);
        // Normalising works in place, so v is kept for comparing directions.
        dVector3 u = {v[0], v[1], v[2]};
        dSafeNormalize3(u);
        EXPECT_NEAR(dCalcVectorLength3(u), 1, 1e-6);
        dVector3 c;
        // A cross product near zero shows that u and v lie on one line, and the positive dot
        // product that u was not reversed. The tolerance is wider than for the length because |v|
        // can reach about 173.
        dCalcVectorCross3(c, u, v);
        EXPECT_NEAR(dCalcVectorLength3(c), 0, 1e-4);
        EXPECT_GT(dCalcVectorDot3(u, v), 0);
    }
}

// Zero is outside the domain of dNormalize3: it stops with an assertion, where dSafeNormalize3
// would return 0 and a default direction.
void normalizeZero3()
{
    dVector3 z = {0, 0, 0};
    dNormalize3(z);
}
void normalizeZero4()
{
    dVector4 z = {0, 0, 0, 0};
    dNormalize4(z);
}
// n and p are valid, so the missing q is what the argument check must catch.
void planeSpaceWithoutQ()
{
    dVector3 n = {0, 0, 1};
    dVector3 p;
    dPlaneSpace(n, p, NULL);
}

TEST(Normalisation, ZeroVectorsAndNullArgumentsStop)
{
    // The assertions name the underscored functions that do the work, and the text ends before the
    // source position so that edits there do not matter. A failed normalisation has number 1, a
    // bad argument number 2.
    EXPECT_KORV_DEBUG(normalizeZero3(), 1,
                      "assertion \"bNormalizationResult\" failed in _dNormalize3() [korv/src/korvmath:");
    EXPECT_KORV_DEBUG(normalizeZero4(), 1,
                      "assertion \"bNormalizationResult\" failed in _dNormalize4() [korv/src/korvmath:");
    EXPECT_KORV_DEBUG(dSafeNormalize3(NULL), 2, "Bad argument(s) in _dSafeNormalize3()");
    EXPECT_KORV_DEBUG(dSafeNormalize4(NULL), 2, "Bad argument(s) in _dSafeNormalize4()");
    EXPECT_KORV_DEBUG(planeSpaceWithoutQ(), 2, "Bad argument(s) in dPlaneSpace()");
}

TEST(PlaneSpace, ClosedFormsAndOrthonormalFrames)
{
    // In each row q = n × p. For n = (0, 0, 1) and p = (0, -1, 0) that is (1, 0, 0). The normals
    // along z use the yz branch and those along x and y the xy branch.
    const struct {
        dReal n[3], p[3], q[3];
    } cases[] = {
        {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        // The nines in the fourth elements must survive, so callers may keep data there.
        dVector3 p = {9, 9, 9, 9}, q = {9, 9, 9, 9};
        dPlaneSpace(c.n, p, q);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(p[i], c.p[i]) << i;
            EXPECT_EQ(q[i], c.q[i]) << i;
        }
        EXPECT_EQ(p[3], 9.0f);
        EXPECT_EQ(q[3], 9.0f);
    }

    // The branch changes where |nz| passes 1/√2, which lies between two floats: below it p is
    // built in the xy plane, above it in the yz plane (for n = (s, 0, c): p = (0, 1, 0) against
    // (0, -1, 0)).
    const struct {
        float nz;
        float py;
    } branches[] = {{0.705f, 1}, {0.70710677f, 1}, {0.70710683f, -1}, {0.708f, -1}, {-0.708f, 1}};
    // For these normals p is (0, ±1, 0), and the sign tells which branch ran. In the yz branch it
    // is opposite to the sign of nz, so -0.708 expects 1 although its magnitude is above the
    // limit.
    for (const auto &b : branches) {
        const dVector3 n = {sqrtf(1 - b.nz * b.nz), 0, b.nz};
        dVector3 p, q;
        dPlaneSpace(n, p, q);
        EXPECT_NEAR(p[1], b.py, 1e-6) << b.nz;
    }

    // Random normals, among them some on both sides of |nz| = 1/√2 where the branch changes.
    Random in(21);
    for (int trial = 0; trial < 200; trial++) {
        dVector3 n;
        // The first twenty trials place nz between 1e-6 below 1/√2 and 0.9e-6 above it, and use
        // the trial number as an angle in radians to spread the normals around the z axis.
        if (trial < 20) {
            const double nz = numtest::kSqrtHalf + (trial - 10) * 1e-7;
            const double phi = trial;
            const double r = sqrt(1 - nz * nz);
            n[0] = (dReal)(r * cos(phi));
            n[1] = (dReal)(r * sin(phi));
            n[2] = (dReal)nz;
        } else {
            in.vector(n, -1, 1);
        }
        // dPlaneSpace is given a unit normal: the random vectors have arbitrary length, and the
        // constructed ones were rounded when converted to single precision.
        dSafeNormalize3(n);
        dVector3 p, q;
        dPlaneSpace(n, p, q);
        EXPECT_NEAR(dCalcVectorLength3(p), 1, 2e-6);
        EXPECT_NEAR(dCalcVectorLength3(q), 1, 2e-6);
        EXPECT_NEAR(dCalcVectorDot3(n, p), 0, 2e-6);
        EXPECT_NEAR(dCalcVectorDot3(n, q), 0, 2e-6);
        EXPECT_NEAR(dCalcVectorDot3(p, q), 0, 2e-6);
        dVector3 nxp;
        dCalcVectorCross3(nxp, n, p);
        for (int i = 0; i < 3; i++) {
            // Orthonormality alone would also accept -q; this fixes the handedness of the frame.
            EXPECT_NEAR(q[i], nxp[i], 2e-6);
        }
    }
}

TEST(Orthogonalize, RowsBecomeAnOrthonormalFrame)
{
    // The identity passes unchanged; only the fourth column is cleared.
    dMatrix3 I = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9};
    dOrthogonalizeR(I);
    for (int i = 0; i < 12; i++) {
        EXPECT_SAME_FLOAT(I[i], (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f);
    }

    // A rotation disturbed by noise: the rows become orthonormal, the first keeps its direction
    // and the second stays in the plane of the first two.
    Random in(31);
    for (int trial = 0; trial < 30; trial++) {
        dQuaternion q;
        in.unitQuaternion(q);
        dMatrix3 R;
        dRfromQ(R, q);
        for (int i = 0; i < 12; i++) {
            // The noise skews the rows and changes their lengths slightly, while the 3 put into
            // the fourth column must be cleared by the call, not carried through.
            R[i] += (i % 4 == 3) ? 3.0f : in.uniform(-0.05f, 0.05f);
        }
        dMatrix3 O;
        memcpy(O, R, sizeof O);
        dOrthogonalizeR(O);
        EXPECT_LT(numtest::orthonormalityError(O), 1e-5);
        EXPECT_EQ(O[3], 0.0f);
        EXPECT_EQ(O[7], 0.0f);
        EXPECT_EQ(O[11], 0.0f);
        dVector3 c;
        // O and R passed as vectors mean their first rows. The cross product near zero with a
        // positive dot product says that the first row was scaled but not turned.
        dCalcVectorCross3(c, O, R);
        EXPECT_LT(dCalcVectorLength3(c), 1e-5);
        EXPECT_GT(dCalcVectorDot3(O, R), 0);
        dVector3 n;
        // n is normal to the plane of the two disturbed rows. The new second row must be
        // perpendicular to it, and so lie in that plane; the last check makes sure it was not
        // flipped.
        dCalcVectorCross3(n, R, R + 4);
        EXPECT_NEAR(dCalcVectorDot3(n, O + 4), 0, 1e-5);
        EXPECT_GT(dCalcVectorDot3(O + 4, R + 4), 0);
    }
}

} // namespace
