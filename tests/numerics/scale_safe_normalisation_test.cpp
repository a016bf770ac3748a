// Normalisation at the ends of the single-precision range: vectors whose squared length overflows
// or underflows still become unit vectors in the right direction, and vectors of ordinary size
// keep the bits of the plain formula (sum of squares, reciprocal root, products).

#include <float.h>
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/golden_bits.h"
#include "support/library_fixture.h"
#include "fixtures.h"

namespace {

// The formulas the library used before it learned to rescale; for ordinary inputs the results
// must not move by a bit.
void plainNormalize4(dReal *a)
{
    const dReal s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
    const dReal l = dRecipSqrt(s);
    for (int i = 0; i < 4; i++) {
        a[i] *= l;
    }
}

void plainPlane(dReal *p)
{
    const dReal l = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const dReal f = dRecipSqrt(l);
    for (int i = 0; i < 4; i++) {
        p[i] *= f;
    }
}

void plainAxisAngle(dReal *q, dReal ax, dReal ay, dReal az, dReal angle)
{
    const dReal l = ax * ax + ay * ay + az * az;
    angle *= REAL(0.5);
    q[0] = dCos(angle);
    const dReal s = dRecipSqrt(l) * dSin(angle);
    q[1] = ax * s;
    q[2] = ay * s;
    q[3] = az * s;
}

// The first n elements of v divided by the length of its first m ones, in double precision.
void oracle(const dReal *v, int m, int n, double *out)
{
    double scale = 0;
    for (int i = 0; i < m; i++) {
        scale = fmax(scale, fabs((double)v[i]));
    }
    double s = 0;
    for (int i = 0; i < m; i++) {
        const double x = v[i] / scale;
        s += x * x;
    }
    const double len = scale * sqrt(s);
    for (int i = 0; i < n; i++) {
        out[i] = v[i] / len;
    }
}

// Within a few units of the last place of the unit result (measured against 1, the length).
void expectNear(const dReal *got, const double *want, int n, const char *what)
{
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(got[i], want[i], 4 * FLT_EPSILON * fmax(1.0, fabs(want[i]))) << what << " element " << i;
    }
}

const float kDenormal = 1e-40f;        // below FLT_MIN
const float kSmallestDenormal = 1.4e-45f;

// Huge, tiny, denormal and mixed vectors. Each overflows, underflows or loses its precision in
// the plain sum of squares.
const dReal kExtreme4[][4] = {
    {REAL(1e20), 0, 0, 0},
    {0, 0, REAL(1e-25), 0},
    {REAL(3e38), REAL(-3e38), 0, 0},
    {REAL(1e19), REAL(1e19), REAL(1e19), REAL(1e19)},
    {kDenormal, 0, 0, 0},
    {kSmallestDenormal, -kSmallestDenormal, 0, kSmallestDenormal},
    {REAL(1e-20), REAL(2e-20), 0, REAL(-2e-20)},
    {REAL(1e-30), 0, REAL(3e-31), kDenormal},
    {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX},
    {FLT_MIN, 0, 0, -FLT_MIN},
};

TEST(ScaleSafeNormalisation, ExtremeFourVectorsBecomeUnitVectorsOfTheirDirection)
{
    for (const auto &in : kExtreme4) {
        double want[4];
        oracle(in, 4, 4, want);
        dReal a[4] = {in[0], in[1], in[2], in[3]};
        EXPECT_EQ(dSafeNormalize4(a), 1) << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
        expectNear(a, want, 4, "dSafeNormalize4");
        dReal b[4] = {in[0], in[1], in[2], in[3]};
        dNormalize4(b);
        expectNear(b, want, 4, "dNormalize4");
    }
}

// dSafeNormalize3 has always divided by the largest magnitude first; the table shows it holds
// at the same ends.
TEST(ScaleSafeNormalisation, ExtremeThreeVectorsBecomeUnitVectorsOfTheirDirection)
{
    for (const auto &in : kExtreme4) {
        double want[3];
        oracle(in, 3, 3, want);
        dReal a[4] = {in[0], in[1], in[2], 777};
        EXPECT_EQ(dSafeNormalize3(a), 1);
        expectNear(a, want, 3, "dSafeNormalize3");
        EXPECT_EQ(a[3], 777) << "the fourth element is not touched";
    }
}

TEST(ScaleSafeNormalisation, ZeroNaNAndInfiniteFourVectorsCountAsZero)
{
    const dReal cases[][4] = {
        {0, 0, 0, 0},
        {REAL(-0.0), 0, 0, 0},
        {NAN, 0, 0, 0},
        {1, NAN, 0, 0},
        {dInfinity, 0, 0, 0},
        {1, 0, -dInfinity, 0},
    };
    for (const auto &in : cases) {
        dReal a[4] = {in[0], in[1], in[2], in[3]};
        EXPECT_EQ(dSafeNormalize4(a), 0) << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(a[1], 0);
        EXPECT_EQ(a[2], 0);
        EXPECT_EQ(a[3], 0);
    }
}

// Magnitudes from 1e-9 to 1e9 with mixed signs and exponents: the bits of the plain formula.
TEST(ScaleSafeNormalisation, OrdinaryFourVectorsKeepThePlainFormulasBits)
{
    korvtest::Random in(20240611u);
    for (int n = 0; n < 20000; n++) {
        dReal v[4];
        for (int i = 0; i < 4; i++) {
            v[i] = in.uniform(-1, 1) * powf(10.0f, (float)(int)in.uniform(-9, 10));
        }
        dReal got[4] = {v[0], v[1], v[2], v[3]}, want[4] = {v[0], v[1], v[2], v[3]};
        ASSERT_EQ(dSafeNormalize4(got), 1);
        plainNormalize4(want);
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(korvtest::BitsOf(got[i]), korvtest::BitsOf(want[i]))
                << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " element " << i;
        }
    }
}

class ScaleSafeGeoms : public korvtest::LibraryFixture {};

TEST_F(ScaleSafeGeoms, PlanesWithExtremeNormalsKeepTheirPlace)
{
    struct Case {
        dReal p[4];
    };
    const Case cases[] = {
        {{0, 0, REAL(1e20), 0}},
        {{0, 0, REAL(1e-25), 0}},
        {{0, 0, REAL(1e-25), REAL(2e-25)}},
        {{REAL(3e38), REAL(3e38), 0, REAL(3e38)}},
        {{kDenormal, 0, -kDenormal, kDenormal}},
        {{0, REAL(-1e-20), 0, REAL(1e-20)}},
    };
    for (const Case &c : cases) {
        double want[4];
        oracle(c.p, 3, 4, want);
        dGeomID created = dCreatePlane(NULL, c.p[0], c.p[1], c.p[2], c.p[3]);
        dVector4 got;
        dGeomPlaneGetParams(created, got);
        expectNear(got, want, 4, "dCreatePlane");

        dGeomID set = dCreatePlane(NULL, 0, 0, 1, 0);
        dGeomPlaneSetParams(set, c.p[0], c.p[1], c.p[2], c.p[3]);
        dGeomPlaneGetParams(set, got);
        expectNear(got, want, 4, "dGeomPlaneSetParams");
        dGeomDestroy(created);
        dGeomDestroy(set);
    }

    // A zero normal still describes no plane.
    dGeomID none = dCreatePlane(NULL, 0, 0, 0, 5);
    dVector4 got;
    dGeomPlaneGetParams(none, got);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 0);
    EXPECT_EQ(got[3], 0);
    dGeomDestroy(none);
}

TEST_F(ScaleSafeGeoms, OrdinaryPlanesKeepThePlainFormulasBits)
{
    korvtest::Random in(77u);
    dGeomID g = dCreatePlane(NULL, 0, 0, 1, 0);
    for (int n = 0; n < 5000; n++) {
        dReal p[4];
        for (int i = 0; i < 4; i++) {
            p[i] = in.uniform(-1, 1) * powf(10.0f, (float)(int)in.uniform(-9, 10));
        }
        dGeomPlaneSetParams(g, p[0], p[1], p[2], p[3]);
        dVector4 got;
        dGeomPlaneGetParams(g, got);
        plainPlane(p);
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(korvtest::BitsOf(got[i]), korvtest::BitsOf(p[i])) << "element " << i;
        }
    }
    dGeomDestroy(g);
}

// A quaternion given at a huge or tiny scale is the same orientation, and the next step runs.
TEST_F(ScaleSafeGeoms, BodyQuaternionsAtExtremeScalesAreUnitAndStep)
{
    dWorldID w = dWorldCreate();
    for (const auto &in : kExtreme4) {
        dBodyID b = dBodyCreate(w);
        dBodySetAngularVel(b, REAL(0.5), REAL(-0.25), 1);
        dBodySetQuaternion(b, in);
        double want[4];
        oracle(in, 4, 4, want);
        expectNear(dBodyGetQuaternion(b), want, 4, "dBodySetQuaternion");
        ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
        const dReal *q = dBodyGetQuaternion(b);
        const double len = sqrt((double)q[0] * q[0] + (double)q[1] * q[1] + (double)q[2] * q[2] + (double)q[3] * q[3]);
        EXPECT_NEAR(len, 1.0, 1e-6);
        dBodyDestroy(b);
    }
    dWorldDestroy(w);
}

// The axis of a rotation need not be normalised, so its scale must not matter either.
TEST(ScaleSafeNormalisation, RotationAxesAtExtremeScales)
{
    const dReal axes[][3] = {
        {0, 0, REAL(1e20)},
        {0, REAL(1e-25), 0},
        {REAL(3e38), REAL(-3e38), 0},
        {kDenormal, 0, -kDenormal},
        {REAL(1e-20), REAL(2e-20), 0},
    };
    const dReal angle = REAL(1.2);
    for (const auto &axis : axes) {
        double unit[3];
        oracle(axis, 3, 3, unit);
        const double want[4] = {cos(0.6), sin(0.6) * unit[0], sin(0.6) * unit[1], sin(0.6) * unit[2]};
        dQuaternion q;
        dQFromAxisAndAngle(q, axis[0], axis[1], axis[2], angle);
        expectNear(q, want, 4, "dQFromAxisAndAngle");

        // Column 0 is the direction of a, column 1 that of b's part orthogonal to a.
        dMatrix3 R;
        dRSetIdentity(R);
        const dReal b[3] = {axis[1], axis[2], axis[0]};
        double bUnit[3];
        double bPerp[3];
        oracle(b, 3, 3, bUnit);
        const double k = bUnit[0] * unit[0] + bUnit[1] * unit[1] + bUnit[2] * unit[2];
        for (int i = 0; i < 3; i++) {
            bPerp[i] = bUnit[i] - k * unit[i];
        }
        const double bl = sqrt(bPerp[0] * bPerp[0] + bPerp[1] * bPerp[1] + bPerp[2] * bPerp[2]);
        dRFrom2Axes(R, axis[0], axis[1], axis[2], b[0], b[1], b[2]);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(R[4 * i + 0], unit[i], 4 * FLT_EPSILON) << "dRFrom2Axes column 0, row " << i;
            EXPECT_NEAR(R[4 * i + 1], bPerp[i] / bl, 8 * FLT_EPSILON) << "dRFrom2Axes column 1, row " << i;
        }
    }
}

TEST(ScaleSafeNormalisation, OrdinaryRotationAxesKeepThePlainFormulasBits)
{
    korvtest::Random in(5u);
    for (int n = 0; n < 20000; n++) {
        dReal a[3];
        for (int i = 0; i < 3; i++) {
            a[i] = in.uniform(-1, 1) * powf(10.0f, (float)(int)in.uniform(-9, 10));
        }
        const dReal angle = in.uniform(-7, 7);
        dQuaternion got, want;
        dQFromAxisAndAngle(got, a[0], a[1], a[2], angle);
        plainAxisAngle(want, a[0], a[1], a[2], angle);
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(korvtest::BitsOf(got[i]), korvtest::BitsOf(want[i])) << "element " << i;
        }
    }
}

} // namespace
