/* Vector, matrix, rotation and quaternion helpers; dense factorisations and solvers; random
   numbers and matrix test utilities. */
#ifndef KORV_KORVMATH_H
#define KORV_KORVMATH_H

#include <korv/common.h>

/* ---- Vector and matrix helpers; rotations and quaternions ---- */

/* Small fixed-size helpers on dReal arrays. Every sum of products is evaluated left to right with
   each product rounded before it is added, a·b being ((a0·b0 + a1·b1) + a2·b2); with contraction
   off and SSE arithmetic in every build, the four builds then agree bit for bit. Every helper reads
   all of its operands before it writes, so a result may share storage with an operand (callers do
   write dMultiply0_331(v, R, v)).

   Naming: the result comes first; a dCalc helper returns a scalar. Digits after the name of a dot
   or cross product are the strides of its operands in order (1 contiguous, 3 every third element,
   4 a column of a dMatrix3). In dMultiplyN_pqr the N selects A·B (0), Aᵀ·B (1) or A·Bᵀ (2), and
   p, q, r are the dimensions of a p×q by q×r product, 1 standing for a vector and 3 for a
   dMatrix3. */

static inline dReal _dCalcVectorDot3(const dReal *a, const dReal *b, unsigned step_a, unsigned step_b)
{
    return a[0] * b[0] + a[step_a] * b[step_b] + a[2 * step_a] * b[2 * step_b];
}

static inline dReal dCalcVectorDot3(const dReal *a, const dReal *b) { return _dCalcVectorDot3(a, b, 1, 1); }
static inline dReal dCalcVectorDot3_13(const dReal *a, const dReal *b) { return _dCalcVectorDot3(a, b, 1, 3); }
static inline dReal dCalcVectorDot3_14(const dReal *a, const dReal *b) { return _dCalcVectorDot3(a, b, 1, 4); }
static inline dReal dCalcVectorDot3_41(const dReal *a, const dReal *b) { return _dCalcVectorDot3(a, b, 4, 1); }
static inline dReal dCalcVectorDot3_44(const dReal *a, const dReal *b) { return _dCalcVectorDot3(a, b, 4, 4); }

/* res = a × b */
static inline void _dCalcVectorCross3(dReal *res, const dReal *a, const dReal *b, unsigned step_res,
                                      unsigned step_a, unsigned step_b)
{
    const dReal res_0 = a[step_a] * b[2 * step_b] - a[2 * step_a] * b[step_b];
    const dReal res_1 = a[2 * step_a] * b[0] - a[0] * b[2 * step_b];
    const dReal res_2 = a[0] * b[step_b] - a[step_a] * b[0];
    res[0] = res_0;
    res[step_res] = res_1;
    res[2 * step_res] = res_2;
}

static inline void dCalcVectorCross3(dReal *res, const dReal *a, const dReal *b) { _dCalcVectorCross3(res, a, b, 1, 1, 1); }
static inline void dCalcVectorCross3_114(dReal *res, const dReal *a, const dReal *b) { _dCalcVectorCross3(res, a, b, 1, 1, 4); }

/* res += a × b */
static inline void dAddVectorCross3(dReal *res, const dReal *a, const dReal *b)
{
    dReal tmp[3];
    dCalcVectorCross3(tmp, a, b);
    res[0] += tmp[0];
    res[1] += tmp[1];
    res[2] += tmp[2];
}

/* res = A·b: each element is a row of A dotted with b. */
static inline void dMultiplyHelper0_331(dReal *res, const dReal *A, const dReal *b)
{
    const dReal res_0 = dCalcVectorDot3(A, b);
    const dReal res_1 = dCalcVectorDot3(A + 4, b);
    const dReal res_2 = dCalcVectorDot3(A + 8, b);
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

/* res = Aᵀ·b: each element is a column of A dotted with b. */
static inline void dMultiplyHelper1_331(dReal *res, const dReal *A, const dReal *b)
{
    const dReal res_0 = dCalcVectorDot3_41(A, b);
    const dReal res_1 = dCalcVectorDot3_41(A + 1, b);
    const dReal res_2 = dCalcVectorDot3_41(A + 2, b);
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

/* res = aᵀ·B, the same sums as Bᵀ·a. */
static inline void dMultiplyHelper0_133(dReal *res, const dReal *a, const dReal *B)
{
    dMultiplyHelper1_331(res, B, a);
}

/* res_i = (column i of A)·(column 0 of B) */
static inline void dMultiplyHelper1_133(dReal *res, const dReal *A, const dReal *B)
{
    const dReal res_0 = dCalcVectorDot3_44(A, B);
    const dReal res_1 = dCalcVectorDot3_44(A + 1, B);
    const dReal res_2 = dCalcVectorDot3_44(A + 2, B);
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

static inline void dMultiply0_331(dReal *res, const dReal *A, const dReal *b) { dMultiplyHelper0_331(res, A, b); }
static inline void dMultiply1_331(dReal *res, const dReal *A, const dReal *b) { dMultiplyHelper1_331(res, A, b); }
static inline void dMultiply0_133(dReal *res, const dReal *a, const dReal *B) { dMultiplyHelper0_133(res, a, B); }

/* res += A·b */
static inline void dMultiplyAdd0_331(dReal *res, const dReal *A, const dReal *b)
{
    dReal tmp[3];
    dMultiplyHelper0_331(tmp, A, b);
    res[0] += tmp[0];
    res[1] += tmp[1];
    res[2] += tmp[2];
}

/* The 3×3 products build the whole result in a temporary and copy it out, so res may be A or B.
   The fourth column of res is not written. */
static inline void _dCopyRows3(dReal *res, const dReal *tmp)
{
    res[0] = tmp[0]; res[1] = tmp[1]; res[2] = tmp[2];
    res[4] = tmp[4]; res[5] = tmp[5]; res[6] = tmp[6];
    res[8] = tmp[8]; res[9] = tmp[9]; res[10] = tmp[10];
}

/* res = A·B: row i of res is (row i of A)ᵀ·B. */
static inline void dMultiply0_333(dReal *res, const dReal *A, const dReal *B)
{
    dReal tmp[12];
    dMultiplyHelper0_133(tmp + 0, A + 0, B);
    dMultiplyHelper0_133(tmp + 4, A + 4, B);
    dMultiplyHelper0_133(tmp + 8, A + 8, B);
    _dCopyRows3(res, tmp);
}

/* res = Aᵀ·B: element (i, j) is (column j of B)·(column i of A). */
static inline void dMultiply1_333(dReal *res, const dReal *A, const dReal *B)
{
    dReal tmp[12];
    dMultiplyHelper1_133(tmp + 0, B, A + 0);
    dMultiplyHelper1_133(tmp + 4, B, A + 1);
    dMultiplyHelper1_133(tmp + 8, B, A + 2);
    _dCopyRows3(res, tmp);
}

/* res = A·Bᵀ: element (i, j) is (row j of B)·(row i of A). */
static inline void dMultiply2_333(dReal *res, const dReal *A, const dReal *B)
{
    dReal tmp[12];
    dMultiplyHelper0_331(tmp + 0, B, A + 0);
    dMultiplyHelper0_331(tmp + 4, B, A + 4);
    dMultiplyHelper0_331(tmp + 8, B, A + 8);
    _dCopyRows3(res, tmp);
}

static inline void dAddVectors3(dReal *res, const dReal *a, const dReal *b)
{
    const dReal res_0 = a[0] + b[0], res_1 = a[1] + b[1], res_2 = a[2] + b[2];
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

static inline void dSubtractVectors3(dReal *res, const dReal *a, const dReal *b)
{
    const dReal res_0 = a[0] - b[0], res_1 = a[1] - b[1], res_2 = a[2] - b[2];
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

/* res = a·a_scale + b·b_scale */
static inline void dAddScaledVectors3(dReal *res, const dReal *a, const dReal *b, dReal a_scale, dReal b_scale)
{
    const dReal res_0 = a[0] * a_scale + b[0] * b_scale;
    const dReal res_1 = a[1] * a_scale + b[1] * b_scale;
    const dReal res_2 = a[2] * a_scale + b[2] * b_scale;
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

static inline void dScaleVector3(dReal *res, dReal s)
{
    res[0] *= s;
    res[1] *= s;
    res[2] *= s;
}

static inline void dCopyScaledVector3(dReal *res, const dReal *a, dReal s)
{
    const dReal res_0 = a[0] * s, res_1 = a[1] * s, res_2 = a[2] * s;
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

/* Negation flips the sign bit: 0 becomes -0. */
static inline void dNegateVector3(dReal *res)
{
    res[0] = -res[0];
    res[1] = -res[1];
    res[2] = -res[2];
}

static inline void dCopyNegatedVector3(dReal *res, const dReal *a)
{
    const dReal res_0 = -a[0], res_1 = -a[1], res_2 = -a[2];
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

static inline void dCopyVector3(dReal *res, const dReal *a)
{
    const dReal res_0 = a[0], res_1 = a[1], res_2 = a[2];
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

static inline void dCopyVector4(dReal *res, const dReal *a)
{
    const dReal res_0 = a[0], res_1 = a[1], res_2 = a[2], res_3 = a[3];
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
    res[3] = res_3;
}

/* The three rows of a dMatrix3 without the fourth column. */
static inline void dCopyMatrix4x3(dReal *res, const dReal *a)
{
    dCopyVector3(res + 0, a + 0);
    dCopyVector3(res + 4, a + 4);
    dCopyVector3(res + 8, a + 8);
}

/* All twelve values of a dMatrix3. */
static inline void dCopyMatrix4x4(dReal *res, const dReal *a)
{
    dCopyVector4(res + 0, a + 0);
    dCopyVector4(res + 4, a + 4);
    dCopyVector4(res + 8, a + 8);
}

/* res = column n of a */
static inline void dGetMatrixColumn3(dReal *res, const dReal *a, unsigned n)
{
    const dReal res_0 = a[n + 0], res_1 = a[n + 4], res_2 = a[n + 8];
    res[0] = res_0;
    res[1] = res_1;
    res[2] = res_2;
}

static inline dReal dCalcVectorLength3(const dReal *a) { return dSqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
static inline dReal dCalcVectorLengthSquare3(const dReal *a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }

static inline dReal dCalcPointsDistance3(const dReal *a, const dReal *b)
{
    dReal tmp[3];
    dSubtractVectors3(tmp, a, b);
    return dCalcVectorLength3(tmp);
}

/* The off-diagonal elements of the cross-product matrix [a]×, for which [a]×·v = a × v, in rows
   `skip` apart; the diagonal is left as it is. */
static inline void dSetCrossMatrixPlus(dReal *res, const dReal *a, unsigned skip)
{
    const dReal a_0 = a[0], a_1 = a[1], a_2 = a[2];
    res[1] = -a_2;
    res[2] = +a_1;
    res[skip + 0] = +a_2;
    res[skip + 2] = -a_0;
    res[2 * skip + 0] = -a_1;
    res[2 * skip + 1] = +a_0;
}

/* The same for -[a]×. */
static inline void dSetCrossMatrixMinus(dReal *res, const dReal *a, unsigned skip)
{
    const dReal a_0 = a[0], a_1 = a[1], a_2 = a[2];
    res[1] = +a_2;
    res[2] = -a_1;
    res[skip + 0] = -a_2;
    res[skip + 2] = +a_0;
    res[2 * skip + 0] = +a_1;
    res[2 * skip + 1] = -a_0;
}

/* Determinant by expansion along the first row. */
static inline dReal dCalcMatrix3Det(const dReal *m)
{
    return (m[10] * m[5] - m[6] * m[9]) * m[0] - (m[10] * m[4] - m[6] * m[8]) * m[1] +
           (m[9] * m[4] - m[5] * m[8]) * m[2];
}

/* dst = adj(m)·r, each cofactor formed first and then scaled: with r = 1/det(m), the inverse. The
   fourth column of dst is not written; all nine values are read before any is written, so dst
   may be m. */
static inline void dScaledAdjugate3(dReal *dst, const dReal *m, dReal r)
{
    const dReal d0 = (m[5] * m[10] - m[9] * m[6]) * r;
    const dReal d1 = (m[2] * m[9] - m[10] * m[1]) * r;
    const dReal d2 = (m[6] * m[1] - m[2] * m[5]) * r;
    const dReal d4 = (m[8] * m[6] - m[10] * m[4]) * r;
    const dReal d5 = (m[10] * m[0] - m[2] * m[8]) * r;
    const dReal d6 = (m[2] * m[4] - m[6] * m[0]) * r;
    const dReal d8 = (m[9] * m[4] - m[5] * m[8]) * r;
    const dReal d9 = (m[1] * m[8] - m[9] * m[0]) * r;
    const dReal d10 = (m[5] * m[0] - m[4] * m[1]) * r;
    dst[0] = d0; dst[1] = d1; dst[2] = d2;
    dst[4] = d4; dst[5] = d5; dst[6] = d6;
    dst[8] = d8; dst[9] = d9; dst[10] = d10;
}

/* dst = m⁻¹ as the adjugate over the determinant; returns the determinant. A determinant of
   exactly 0 returns 0 and leaves dst as it was; nearly singular matrices are not caught. The
   fourth column of dst is not written; dst may be m. */
static inline dReal dInvertMatrix3(dReal *dst, const dReal *m)
{
    const dReal det = dCalcMatrix3Det(m);
    if (det == 0) {
        return 0;
    }
    dScaledAdjugate3(dst, m, dRecip(det));
    return det;
}

KORV_EXTERN_C_BEGIN

/* Normalises a in place and returns 1; a zero vector becomes (1, 0, 0) and returns 0. The fourth
   element is neither read nor written. */
KORV_API int dSafeNormalize3(dVector3 a);
/* The same for four elements; a zero vector becomes (1, 0, 0, 0) and returns 0. */
KORV_API int dSafeNormalize4(dVector4 a);
/* As the safe forms, but a zero vector is a failed internal check. */
KORV_API void dNormalize3(dVector3 a);
KORV_API void dNormalize4(dVector4 a);
/* For a unit normal n, two unit vectors p and q with n, p, q mutually orthogonal and q = n × p. */
KORV_API void dPlaneSpace(const dVector3 n, dVector3 p, dVector3 q);
/* Makes the rows of m orthonormal in place (Gram-Schmidt; the third row is rebuilt as the cross
   product of the first two) and zeroes the fourth column. */
KORV_API void dOrthogonalizeR(dMatrix3 m);

/* Rotation matrices: the columns are the images of the unit axes. Every function that writes a
   whole matrix also zeroes its fourth column. Quaternions are (w, x, y, z). */
KORV_API void dRSetIdentity(dMatrix3 R);
KORV_API void dRFromAxisAndAngle(dMatrix3 R, dReal ax, dReal ay, dReal az, dReal angle);
KORV_API void dRFromEulerAngles(dMatrix3 R, dReal phi, dReal theta, dReal psi);
/* First column along a, second along the part of b orthogonal to a, third their cross product. A
   zero a, or b parallel to a, warns and leaves R as it was. */
KORV_API void dRFrom2Axes(dMatrix3 R, dReal ax, dReal ay, dReal az, dReal bx, dReal by, dReal bz);
/* Third column along a (which must not be zero), the first two from dPlaneSpace. */
KORV_API void dRFromZAxis(dMatrix3 R, dReal ax, dReal ay, dReal az);

KORV_API void dQSetIdentity(dQuaternion q);
/* The axis need not be of unit length; a zero axis gives the identity. */
KORV_API void dQFromAxisAndAngle(dQuaternion q, dReal ax, dReal ay, dReal az, dReal angle);
/* qa = qb·qc, qb̄·qc, qb·qc̄, qb̄·qc̄ (the bar is the conjugate); qa may be qb or qc. */
KORV_API void dQMultiply0(dQuaternion qa, const dQuaternion qb, const dQuaternion qc);
KORV_API void dQMultiply1(dQuaternion qa, const dQuaternion qb, const dQuaternion qc);
KORV_API void dQMultiply2(dQuaternion qa, const dQuaternion qb, const dQuaternion qc);
KORV_API void dQMultiply3(dQuaternion qa, const dQuaternion qb, const dQuaternion qc);
/* q is used as given, without normalisation. */
KORV_API void dRfromQ(dMatrix3 R, const dQuaternion q);
KORV_API void dQfromR(dQuaternion q, const dMatrix3 R);
/* The rate dq = ½·(0, w)·q of a quaternion q turning with angular velocity w. */
KORV_API void dDQfromW(dReal dq[4], const dVector3 w, const dQuaternion q);

KORV_EXTERN_C_END

/* ---- Dense matrices: products, factorisations and solvers ---- */

/* Dense matrices are stored by rows. Unless a function takes the row stride (nskip) as an
   argument, a matrix of n columns has the stride dPAD(n): n below 2, otherwise n rounded up to a
   multiple of four. Stride elements behind the last column are not written (dInvertPDMatrix
   zeroes those of its result).

   Every sum takes its terms one at a time in a fixed order, each product rounded first, so the
   results are exact descriptions of single-precision arithmetic and agree bit for bit between
   builds. The LDLᵀ factorisation A = L·D·Lᵀ keeps the unit lower triangle L in the strictly lower
   triangle of A and d[i] = 1/D_ii; it does not pivot and does not detect zero or tiny pivots (the
   results then become non-finite). The Cholesky factor A = L·Lᵀ sits in the lower triangle with
   its diagonal; the upper triangle keeps what it held. */

/* a_i = 0 and a_i = value for i < n, in index order. */
static inline void _dSetZero(dReal *a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        a[i] = 0;
    }
}

static inline void _dSetValue(dReal *a, size_t n, dReal value)
{
    for (size_t i = 0; i < n; ++i) {
        a[i] = value;
    }
}

#ifdef __cplusplus
static inline void _dSetValue(int *a, size_t n, int value)
{
    for (size_t i = 0; i < n; ++i) {
        a[i] = value;
    }
}
#endif

KORV_EXTERN_C_BEGIN

KORV_API void dSetZero(dReal *a, int n);
KORV_API void dSetValue(dReal *a, int n, dReal value);
/* Σ a_i·b_i; 0 for n <= 0. */
KORV_API dReal dDot(const dReal *a, const dReal *b, int n);
/* A (p×r) = B·C with B p×q and C q×r; = Bᵀ·C with B q×p; = B·Cᵀ with B p×q and C r×q. */
KORV_API void dMultiply0(dReal *A, const dReal *B, const dReal *C, int p, int q, int r);
KORV_API void dMultiply1(dReal *A, const dReal *B, const dReal *C, int p, int q, int r);
KORV_API void dMultiply2(dReal *A, const dReal *B, const dReal *C, int p, int q, int r);
/* Factorises A = L·Lᵀ in place; 0 when A is not positive definite (A is then partly
   overwritten). */
KORV_API int dFactorCholesky(dReal *A, int n);
/* b becomes x with L·Lᵀ·x = b. */
KORV_API void dSolveCholesky(const dReal *L, dReal *b, int n);
/* Ainv = A⁻¹ and 1, or 0 with Ainv untouched when A is not positive definite. */
KORV_API int dInvertPDMatrix(const dReal *A, dReal *Ainv, int n);
/* 1 when A is positive definite; A is not changed. */
KORV_API int dIsPositiveDefinite(const dReal *A, int n);
/* Factorises the lower triangle of A (row stride nskip) as L·D·Lᵀ in place, d = 1/diag(D). */
KORV_API void dFactorLDLT(dReal *A, dReal *d, int n, int nskip);
/* b becomes x with L·x = b, or Lᵀ·x = b, L unit lower triangular. */
KORV_API void dSolveL1(const dReal *L, dReal *b, int n, int nskip);
KORV_API void dSolveL1T(const dReal *L, dReal *b, int n, int nskip);
/* a_i = d_i·a_i */
KORV_API void dVectorScale(dReal *a, const dReal *d, int n);
/* b becomes x with L·D·Lᵀ·x = b. */
KORV_API void dSolveLDLT(const dReal *L, const dReal *d, dReal *b, int n, int nskip);
/* Given the factors of A, rewrites rows and columns 1 … n-1 of them into those of A with a added
   to its row 0 and its column 0 (the corner receiving a_0 once); column 0 and d[0] keep their
   old values. */
KORV_API void dLDLTAddTL(dReal *L, dReal *d, const dReal *a, int n, int nskip);
/* L and d factorise the n2×n2 matrix M(i, j) = A(p_i, p_j) (A symmetric n1×n1 behind row
   pointers, lower triangle read); afterwards they factorise M without row and column r. */
KORV_API void dLDLTRemove(dReal **A, const int *p, dReal *L, dReal *d, int n1, int n2, int r, int nskip);
/* Removes row and column r of the n×n matrix A in place. */
KORV_API void dRemoveRowCol(dReal *A, int n, int nskip, int r);

KORV_EXTERN_C_END

/* ---- Random numbers and matrix test utilities ---- */

#include <stdio.h>

KORV_EXTERN_C_BEGIN

/* One process-wide 32-bit linear congruential sequence, s' = s·1664525 + 1013904223; several
   threads may draw from it at once, each draw taking a distinct step. */
KORV_API unsigned long dRand(void);
KORV_API unsigned long dRandGetSeed(void);
/* Keeps the low 32 bits; not to be called while other threads draw. */
KORV_API void dRandSetSeed(unsigned long s);
/* 0 … n-1 for n > 0. */
KORV_API int dRandInt(int n);
/* [0, 1], both ends included. */
KORV_API dReal dRandReal(void);
/* 1 when the generator produces its reference sequence; the state is kept. */
KORV_API int dTestRand(void);

/* Matrices with the row stride dPAD(columns). */
KORV_API void dPrintMatrix(const dReal *A, int n, int m, const char *fmt, FILE *f);
/* Elements uniform in [-range, range], drawn in element order. */
KORV_API void dMakeRandomVector(dReal *A, int n, dReal range);
KORV_API void dMakeRandomMatrix(dReal *A, int n, int m, dReal range);
KORV_API void dClearUpperTriangle(dReal *A, int n);
/* The largest |A(i, j) - B(i, j)|, 0 when there are no elements. */
KORV_API dReal dMaxDifference(const dReal *A, const dReal *B, int n, int m);
KORV_API dReal dMaxDifferenceLowerTriangle(const dReal *A, const dReal *B, int n);

KORV_EXTERN_C_END

/* ---- LCP self-check ---- */

KORV_EXTERN_C_BEGIN

/* Solves 1000 random boxed LCPs of 100 rows with the step solver, checks each solution and prints
   a line per problem on standard output; 1 when all passed, 0 when its memory cannot be had. A
   failed problem stops the process. */
KORV_API int dTestSolveLCP(void);

KORV_EXTERN_C_END

#endif
