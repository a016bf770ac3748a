// Rays nearly parallel to the axis of a capsule or a cylinder. Such a ray meets the infinite side
// wall only far away, beyond the ray's length or beyond the shape's ends, so the hit (or, from
// inside, the exit) lies on an end: the colliders must try the end whatever the wall gave. Checked
// against the double-precision ray oracle over a table of closed forms and a random sweep of
// starting points inside and outside, tilts from a millionth of a radian up, both senses.
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "support/distance_oracle.h"
#include "support/ray_oracle.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DVec3;
using korvtest::LineSpan;
using korvtest::RayHit;
using korvtest::toD;

namespace {

struct AxialRay : WithLibrary {
    dContactGeom c;

    // The world point and direction of a point and direction given in the shape's frame.
    static void toWorld(dGeomID shape, const double local[3], const double localDir[3], dReal *o, dReal *d)
    {
        const dReal *R = dGeomGetRotation(shape);
        const dReal *p = dGeomGetPosition(shape);
        for (int i = 0; i < 3; i++) {
            o[i] = (dReal)(p[i] + R[4 * i] * local[0] + R[4 * i + 1] * local[1] + R[4 * i + 2] * local[2]);
            d[i] = (dReal)(R[4 * i] * localDir[0] + R[4 * i + 1] * localDir[1] + R[4 * i + 2] * localDir[2]);
        }
    }

    static LineSpan span(dGeomID shape, const DVec3 &o, const DVec3 &d)
    {
        const dReal *R = dGeomGetRotation(shape);
        const DVec3 axis{{R[2], R[6], R[10]}}, p = toD(dGeomGetPosition(shape));
        dReal radius, length;
        if (dGeomGetClass(shape) == dCapsuleClass) {
            dGeomCapsuleGetParams(shape, &radius, &length);
            return korvtest::capsuleSpan(o, d, p - 0.5 * length * axis, p + 0.5 * length * axis, radius);
        }
        dGeomCylinderGetParams(shape, &radius, &length);
        return korvtest::cylinderSpan(o, d, p, axis, radius, length);
    }

    // Collides the ray with the shape and compares with the oracle; returns 1 for a hit that
    // left the shape through an end (the cases this file is about), else 0. Rays whose answer
    // a float and a double may rightly differ on (grazing, ending at the surface, starting on
    // it) are skipped, with -1.
    int compare(dGeomID ray, dGeomID shape, double scale, const char *what)
    {
        dVector3 start, dir;
        dGeomRayGet(ray, start, dir);
        const double length = dGeomRayGetLength(ray);
        const LineSpan s = span(shape, toD(start), toD(dir));
        if (!s.empty && (s.tOut - s.tIn < 2e-3 || fabs(s.tIn - length) < 1e-3 || fabs(s.tOut - length) < 1e-3 ||
                         fabs(s.tIn) < 1e-4 || fabs(s.tOut) < 1e-4)) {
            return -1;
        }
        const RayHit want = korvtest::hitFromSpan(s, length);
        const int n = dCollide(ray, shape, 1, &c, sizeof c);
        EXPECT_EQ(n, want.hit ? 1 : 0) << what;
        if (n != 1 || !want.hit) {
            return 0;
        }
        const double tol = 2e-5 * scale + 1e-6;
        EXPECT_NEAR(c.depth, want.t, tol) << what;
        EXPECT_LT(korvtest::norm(toD(c.normal) - want.normal), 1e-4) << what;
        EXPECT_LT(korvtest::norm(toD(c.pos) - (toD(start) + want.t * toD(dir))), 2 * tol) << what;
        const dReal *R = dGeomGetRotation(shape);
        const double along = fabs(R[2] * c.normal[0] + R[6] * c.normal[1] + R[10] * c.normal[2]);
        return along > 0.5 ? 1 : 0;
    }
};

// The closed forms: a capsule of radius 2 and length 8 and a cylinder of the same size, turned
// 45° about x, and rays from inside along the turned axis, which rounding leaves not exactly
// parallel to it. The exit is on the end, at the stated depth, with the normal against the axis.
TEST_F(AxialRay, ExitThroughTheEndOfATurnedShape)
{
    struct Case {
        int cls;
        double z, length, depth;
    };
    const Case cases[] = {
        {dCapsuleClass, 4.8, 2.4, 1.2},   // from inside the cap to its far point (z = 6)
        {dCapsuleClass, 3.0, 3.5, 3.0},   // from the cylindrical part through the cap
        {dCapsuleClass, -4.8, 2.4, 1.2},  // the other end, the ray along −axis
        {dCylinderClass, 3.5, 2.4, 0.5},  // from inside to the flat end z = 4
        {dCylinderClass, -3.0, 2.4, 1.0}, // the other end
    };
    dGeomID ray = dCreateRay(NULL, 1);
    for (const Case &k : cases) {
        dGeomID shape = k.cls == dCapsuleClass ? dCreateCapsule(NULL, 2, 8) : dCreateCylinder(NULL, 2, 8);
        posed(shape, 0, 0, 0, 1, 0, 0, (dReal)(kPi / 4));
        // the turned axis from the closed form, (0, −sin 45°, cos 45°), not from the rotation
        const double s = sin(kPi / 4), sense0 = k.z > 0 ? 1.0 : -1.0;
        const dReal d[3] = {0, (dReal)(-s * sense0), (dReal)(s * sense0)};
        const dReal o[3] = {0, (dReal)(-s * k.z), (dReal)(s * k.z)};
        dGeomRaySet(ray, o[0], o[1], o[2], d[0], d[1], d[2]);
        dGeomRaySetLength(ray, (dReal)k.length);
        const dReal *R = dGeomGetRotation(shape);
        const dReal sense = k.z > 0 ? -1 : 1;
        ASSERT_EQ(dCollide(ray, shape, 1, &c, sizeof c), 1) << k.cls << " " << k.z;
        EXPECT_NEAR(c.depth, k.depth, 1e-5) << k.cls << " " << k.z;
        EXPECT_VEC3_NEAR(c.normal, sense * R[2], sense * R[6], sense * R[10], 1e-5);
        EXPECT_EQ(compare(ray, shape, 10, "closed form"), 1);
        dGeomDestroy(shape);
    }
    dGeomDestroy(ray);
}

// A random sweep: shapes of random size and pose; origins inside the straight part, inside a
// hemispherical cap, beyond an end and beside the wall; directions within a small tilt of ±axis.
TEST_F(AxialRay, NearlyParallelRaysAgreeWithTheOracle)
{
    Random rnd(97);
    dGeomID ray = dCreateRay(NULL, 1);
    for (int cls : {(int)dCapsuleClass, (int)dCylinderClass}) {
        int throughEnd = 0, compared = 0;
        for (int shapeNo = 0; shapeNo < 12; shapeNo++) {
            const dReal radius = rnd.uniform(0.3f, 2), lz = rnd.uniform(0.5f, 8);
            dGeomID shape = cls == dCapsuleClass ? dCreateCapsule(NULL, radius, lz) : dCreateCylinder(NULL, radius, lz);
            dMatrix3 R;
            rnd.rotation(R);
            dGeomSetRotation(shape, R);
            dVector3 p;
            rnd.vector(p, -3, 3);
            dGeomSetPosition(shape, p[0], p[1], p[2]);
            const double scale = lz + 2 * radius + 12;
            for (int i = 0; i < 200; i++) {
                // the starting region: 0 straight part, 1 cap (or just inside a flat end), 2 beyond
                // an end near the axis, 3 beside the wall
                const int region = i % 4;
                const double end = rnd.uniform(0, 1) < 0.5 ? -1 : 1;
                const double ang = rnd.uniform(0, (float)(2 * kPi));
                double rho = rnd.uniform(0, 0.9f) * radius, z = rnd.uniform(-0.45f, 0.45f) * lz;
                if (region == 1) {
                    z = end * (0.5 * lz + rnd.uniform(0.05f, cls == dCapsuleClass ? 0.6f : -0.02f) * radius);
                    rho *= 0.5;
                } else if (region == 2) {
                    z = end * (0.5 * lz + radius + rnd.uniform(0.1f, 3));
                    rho *= 0.5;
                } else if (region == 3) {
                    rho = radius * rnd.uniform(1.05f, 1.5f);
                }
                const double local[3] = {rho * cos(ang), rho * sin(ang), z};
                // a tilt between 1e-6 and 1e-2 radians, either sense along the axis
                const double tilt = pow(10.0, rnd.uniform(-6, -2)), azimuth = rnd.uniform(0, (float)(2 * kPi));
                const double sense = rnd.uniform(0, 1) < 0.5 ? -1 : 1;
                const double localDir[3] = {tilt * cos(azimuth), tilt * sin(azimuth), sense};
                dVector3 o, d;
                toWorld(shape, local, localDir, o, d);
                dGeomRaySet(ray, o[0], o[1], o[2], d[0], d[1], d[2]);
                dGeomRaySetLength(ray, rnd.uniform(0.2f, 12));
                const int r = compare(ray, shape, scale, cls == dCapsuleClass ? "capsule" : "cylinder");
                if (::testing::Test::HasFailure()) {
                    FAIL() << "shape " << shapeNo << " ray " << i << " region " << region;
                }
                compared += r >= 0;
                throughEnd += r == 1;
            }
            dGeomDestroy(shape);
        }
        // the sweep must have held many hits on an end
        EXPECT_GT(compared, 2000) << cls;
        EXPECT_GT(throughEnd, 400) << cls;
    }
    dGeomDestroy(ray);
}

} // namespace
