// The ray geom: its options, bounds and frame (dGeomRaySet turns the frame by the shortest arc and
// moves a body it sits on), and its colliders against the sphere, box, capsule, cylinder, plane and
// convex hull compared with the double-precision ray oracle over random rays.
#include <math.h>
#include <string.h>
#include <functional>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "support/distance_oracle.h"
#include "support/ray_oracle.h"
#include "support/reports.h"
#include "support/hull_fixtures.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DVec3;
using korvtest::LineSpan;
using korvtest::RayHit;
using korvtest::toD;

namespace {

struct RayGeom : WithLibrary {};

double columnDot(const dReal *R, int a, int b)
{
    return (double)R[a] * R[b] + (double)R[4 + a] * R[4 + b] + (double)R[8 + a] * R[8 + b];
}

void expectRotation(const dReal *R)
{
    for (int a = 0; a < 3; a++) {
        for (int b = 0; b < 3; b++) {
            EXPECT_NEAR(columnDot(R, a, b), a == b ? 1.0 : 0.0, 1e-5) << a << " " << b;
        }
    }
    EXPECT_NEAR(dCalcMatrix3Det(R), 1.0, 1e-5);
}

TEST_F(RayGeom, OptionsAreIndependentFlagsAndDoNotMoveTheRay)
{
    dGeomID ray = dCreateRay(NULL, 2);
    EXPECT_EQ(dGeomGetClass(ray), dRayClass);
    EXPECT_EQ(dGeomRayGetFirstContact(ray), 0);
    EXPECT_EQ(dGeomRayGetBackfaceCull(ray), 0);
    EXPECT_EQ(dGeomRayGetClosestHit(ray), 0);
    dGeomRaySetClosestHit(ray, 5);
    dGeomRaySetParams(ray, 1, 0);
    int first = -1, cull = -1;
    dGeomRayGetParams(ray, &first, &cull);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(cull, 0);
    EXPECT_EQ(dGeomRayGetClosestHit(ray), 1);
    dGeomRaySetParams(ray, 0, 7);
    EXPECT_EQ(dGeomRayGetFirstContact(ray), 0);
    EXPECT_EQ(dGeomRayGetBackfaceCull(ray), 1);
    dGeomRaySetBackfaceCull(ray, 0);
    dGeomRaySetFirstContact(ray, 1);
    dGeomRaySetClosestHit(ray, 0);
    EXPECT_EQ(dGeomRayGetBackfaceCull(ray), 0);
    EXPECT_EQ(dGeomRayGetFirstContact(ray), 1);
    EXPECT_EQ(dGeomRayGetClosestHit(ray), 0);
    // the options share the flag word with the geom flags and leave them alone
    dSpaceID space = dSimpleSpaceCreate(NULL);
    dSpaceAdd(space, ray);
    dSpaceClean(space);
    const int before = ((dxGeom *)ray)->gflags & ~(RAY_FIRSTCONTACT | RAY_BACKFACECULL | RAY_CLOSEST_HIT);
    dGeomRaySetFirstContact(ray, 0);
    EXPECT_EQ(((dxGeom *)ray)->gflags & ~(RAY_FIRSTCONTACT | RAY_BACKFACECULL | RAY_CLOSEST_HIT), before);
    EXPECT_EQ(before & GEOM_DIRTY, 0);
    dSpaceDestroy(space);
}

TEST_F(RayGeom, LengthAndBoundsFollowTheSegment)
{
    dGeomID ray = dCreateRay(NULL, 2);
    EXPECT_EQ(dGeomRayGetLength(ray), 2);
    dGeomRaySet(ray, 1, 2, 3, 0, 3, -4);
    dReal aabb[6];
    dGeomGetAABB(ray, aabb);
    const dReal want[6] = {1, 1, 2, 3.2f, 1.4f, 3};
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(aabb[i], want[i], 1e-6) << i;
    }
    // a negative length is kept; the box reaches backwards and no collider reports a hit
    dGeomRaySetLength(ray, -2);
    EXPECT_EQ(dGeomRayGetLength(ray), -2);
    dGeomGetAABB(ray, aabb);
    EXPECT_NEAR(aabb[2], 2 - 1.2f, 1e-6);
    EXPECT_NEAR(aabb[3], 2, 1e-6);
    EXPECT_NEAR(aabb[4], 3, 1e-6);
    EXPECT_NEAR(aabb[5], 3 + 1.6f, 1e-6);
    dGeomRaySet(ray, 0, 0, 5, 0, 0, -1);
    dGeomID shapes[] = {dCreateSphere(NULL, 1), dCreateBox(NULL, 1, 1, 1), dCreateCapsule(NULL, 0.5f, 1),
                        dCreateCylinder(NULL, 1, 1), dCreatePlane(NULL, 0, 0, 1, 0)};
    dContactGeom c;
    for (dGeomID s : shapes) {
        EXPECT_EQ(dCollide(ray, s, 1, &c, sizeof c), 0) << dGeomGetClass(s);
        dGeomRaySetLength(ray, 10);
        EXPECT_EQ(dCollide(ray, s, 1, &c, sizeof c), 1) << dGeomGetClass(s);
        dGeomRaySetLength(ray, -2);
        dGeomDestroy(s);
    }
    dGeomDestroy(ray);
}

// The frame turns by the shortest arc: always a rotation, the roll about the old direction kept,
// an aligned frame left exactly as it was.
TEST_F(RayGeom, SetTurnsTheFrameByTheShortestArc)
{
    dGeomID ray = dCreateRay(NULL, 1);
    dGeomRaySet(ray, 0, 0, 0, 5, 0, 0);
    dVector3 start, dir;
    dGeomRayGet(ray, start, dir);
    EXPECT_VEC3_NEAR(dir, 1, 0, 0, 1e-7);
    const dReal *R = dGeomGetRotation(ray);
    expectRotation(R);
    // a quarter turn about y takes z to x; y is kept and x goes to -z
    EXPECT_NEAR(R[0], 0, 1e-6);
    EXPECT_NEAR(R[8], -1, 1e-6);
    EXPECT_NEAR(R[5], 1, 1e-6);

    Random rnd(7);
    for (int i = 0; i < 50; i++) {
        dMatrix3 R0;
        rnd.rotation(R0);
        dGeomSetRotation(ray, R0);
        dVector3 d;
        rnd.vector(d, -1, 1);
        dGeomRaySet(ray, 1, 2, 3, d[0], d[1], d[2]);
        const dReal *R1 = dGeomGetRotation(ray);
        expectRotation(R1);
        dSafeNormalize3(d);
        EXPECT_NEAR(R1[2], d[0], 1e-6);
        EXPECT_NEAR(R1[6], d[1], 1e-6);
        EXPECT_NEAR(R1[10], d[2], 1e-6);
        // the axis of the turn is old × new, so a vector perpendicular to both stays where it was
        const DVec3 a{{R0[2], R0[6], R0[10]}}, b{{d[0], d[1], d[2]}};
        DVec3 k{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
        if (korvtest::norm(k) < 1e-2) {
            continue;
        }
        k = (1 / korvtest::norm(k)) * k;
        // k in the old frame's coordinates equals k in the new frame's coordinates
        for (int col = 0; col < 2; col++) {
            const double before = k[0] * R0[col] + k[1] * R0[4 + col] + k[2] * R0[8 + col];
            const double after = k[0] * R1[col] + k[1] * R1[4 + col] + k[2] * R1[8 + col];
            EXPECT_NEAR(before, after, 2e-5) << i;
        }
    }
    // an aligned frame is unchanged bit for bit
    dMatrix3 R0;
    rnd.rotation(R0);
    dGeomSetRotation(ray, R0);
    dMatrix3 kept;
    memcpy(kept, dGeomGetRotation(ray), sizeof kept);
    dGeomRaySet(ray, 4, 5, 6, kept[2], kept[6], kept[10]);
    EXPECT_EQ(memcmp(kept, dGeomGetRotation(ray), sizeof kept), 0);
    EXPECT_VEC3_NEAR(dGeomGetPosition(ray), 4, 5, 6, 0);
    // the opposite direction: half a turn, still a rotation
    dGeomRaySet(ray, 0, 0, 0, -kept[2], -kept[6], -kept[10]);
    expectRotation(dGeomGetRotation(ray));
    dGeomRayGet(ray, start, dir);
    EXPECT_VEC3_NEAR(dir, -kept[2], -kept[6], -kept[10], 1e-6);
    dGeomDestroy(ray);
}

// On a body the ray's pose is the body's: setting the ray moves the body so that the ray ends up where it was asked to be.
TEST_F(RayGeom, SetOnABodyMovesTheBody)
{
    dWorldID world = dWorldCreate();
    {
        dBodyID body = dBodyCreate(world);
        dBodySetPosition(body, 1, 1, 1);
        dGeomID ray = dCreateRay(NULL, 1);
        dGeomSetBody(ray, body);
        dGeomRaySet(ray, 3, 4, 5, 0, 1, 0);
        dVector3 start, dir;
        dGeomRayGet(ray, start, dir);
        EXPECT_VEC3_NEAR(start, 3, 4, 5, 1e-5);
        EXPECT_VEC3_NEAR(dir, 0, 1, 0, 1e-6);
        expectRotation(dBodyGetRotation(body));
        // the body carries the ray along
        const dReal *bp = dBodyGetPosition(body);
        dBodySetPosition(body, bp[0] + 1, bp[1], bp[2]);
        dGeomRayGet(ray, start, dir);
        EXPECT_VEC3_NEAR(start, 4, 4, 5, 1e-5);
        dGeomDestroy(ray);
    }
    dWorldDestroy(world);
}

TEST_F(RayGeom, RefusesOtherGeoms)
{
    EXPECT_KORV_DEBUG(dGeomRaySetLength(dCreateSphere(NULL, 1), 1), 2, "argument not a ray in dGeomRaySetLength()");
    EXPECT_KORV_DEBUG(dGeomRayGetParams(NULL, NULL, NULL), 2, "argument not a ray in dGeomRayGetParams()");
}

// ---- The colliders against the oracle ----

struct RayOracle : WithLibrary {
    Random rnd{1234};
    dContactGeom c;

    void randomPose(dGeomID g)
    {
        dMatrix3 R;
        rnd.rotation(R);
        dGeomSetRotation(g, R);
        dVector3 p;
        rnd.vector(p, -0.5f, 0.5f);
        dGeomSetPosition(g, p[0], p[1], p[2]);
    }

    // Random rays, from anywhere in a cube of side 6 about the origin (some inside the shape)
    // towards a point near it, of random length, against the oracle's span; hits within 1e-5 of
    // the length scale, the same normal. Near-grazing rays and hits at the very end of the ray
    // are left out: there a float and a double answer may rightly differ.
    void compare(dGeomID shape, const std::function<LineSpan(const DVec3 &, const DVec3 &)> &span, int count)
    {
        dGeomID ray = dCreateRay(NULL, 1);
        const int settings[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        int hits = 0, inside = 0, compared = 0;
        for (int i = 0; i < count; i++) {
            dVector3 o, target;
            rnd.vector(o, -3, 3);
            rnd.vector(target, -1.2f, 1.2f);
            const dReal length = rnd.uniform(0.5f, 8);
            dGeomRaySet(ray, o[0], o[1], o[2], target[0] - o[0], target[1] - o[1], target[2] - o[2]);
            dGeomRaySetLength(ray, length);
            dVector3 start, dir;
            dGeomRayGet(ray, start, dir);
            const LineSpan s = span(toD(start), toD(dir));
            const RayHit want = korvtest::hitFromSpan(s, length);
            if (!s.empty && (s.tOut - s.tIn < 2e-3 || fabs(s.tIn - length) < 1e-3 || fabs(s.tOut - length) < 1e-3 ||
                             fabs(s.tIn) < 1e-4 || fabs(s.tOut) < 1e-4)) {
                continue;
            }
            compared++;
            for (const auto &set : settings) {
                dGeomRaySetFirstContact(ray, set[0]);
                dGeomRaySetBackfaceCull(ray, set[1]);
                dGeomRaySetClosestHit(ray, set[2]);
                const int n = dCollide(ray, shape, 3, &c, sizeof c);
                ASSERT_EQ(n, want.hit ? 1 : 0) << "ray " << i;
                if (!want.hit) {
                    continue;
                }
                EXPECT_NEAR(c.depth, want.t, 1e-5 * length + 1e-6) << "ray " << i;
                EXPECT_LT(korvtest::norm(toD(c.normal) - want.normal), 1e-4) << "ray " << i;
                const DVec3 p = toD(start) + want.t * toD(dir);
                EXPECT_LT(korvtest::norm(toD(c.pos) - p), 2e-5 * length + 1e-6) << "ray " << i;
                EXPECT_EQ(c.g1, ray);
                EXPECT_EQ(c.g2, shape);
                EXPECT_EQ(c.side1, -1);
                EXPECT_EQ(c.side2, -1);
            }
            hits += want.hit;
            inside += !s.empty && s.tIn < 0 && s.tOut > 0;
        }
        // the sample must hold hits, misses and rays from inside
        EXPECT_GT(hits, count / 10);
        EXPECT_LT(hits, compared);
        EXPECT_GT(inside, 0);
        dGeomDestroy(ray);
    }
};

TEST_F(RayOracle, Sphere)
{
    dGeomID g = dCreateSphere(NULL, 0.8f);
    randomPose(g);
    compare(g, [&](const DVec3 &o, const DVec3 &d) {
        return korvtest::sphereSpan(o, d, toD(dGeomGetPosition(g)), 0.8);
    }, 300);
    dGeomDestroy(g);
}

TEST_F(RayOracle, Box)
{
    dGeomID g = dCreateBox(NULL, 1.5f, 0.7f, 1.1f);
    randomPose(g);
    dVector3 side;
    dGeomBoxGetLengths(g, side);
    const korvtest::DBox box = korvtest::toDBox(dGeomGetPosition(g), dGeomGetRotation(g), side);
    compare(g, [&](const DVec3 &o, const DVec3 &d) { return korvtest::boxSpan(o, d, box); }, 300);
    dGeomDestroy(g);
}

TEST_F(RayOracle, Capsule)
{
    dGeomID g = dCreateCapsule(NULL, 0.5f, 1.4f);
    randomPose(g);
    const dReal *R = dGeomGetRotation(g);
    const DVec3 axis{{R[2], R[6], R[10]}}, p = toD(dGeomGetPosition(g));
    compare(g, [&](const DVec3 &o, const DVec3 &d) {
        return korvtest::capsuleSpan(o, d, p - 0.7 * axis, p + 0.7 * axis, 0.5);
    }, 300);
    dGeomDestroy(g);
}

TEST_F(RayOracle, Cylinder)
{
    dGeomID g = dCreateCylinder(NULL, 0.7f, 1.3f);
    randomPose(g);
    const dReal *R = dGeomGetRotation(g);
    const DVec3 axis{{R[2], R[6], R[10]}}, p = toD(dGeomGetPosition(g));
    compare(g, [&](const DVec3 &o, const DVec3 &d) {
        return korvtest::cylinderSpan(o, d, p, axis, 0.7, 1.3);
    }, 300);
    dGeomDestroy(g);
}

TEST_F(RayOracle, Plane)
{
    dGeomID g = dCreatePlane(NULL, 0.3f, -0.4f, 1, 0.2f);
    dVector4 n;
    dGeomPlaneGetParams(g, n);
    compare(g, [&](const DVec3 &o, const DVec3 &d) {
        return korvtest::halfSpaceSpan(o, d, DVec3{{n[0], n[1], n[2]}}, n[3]);
    }, 300);
    dGeomDestroy(g);
}

TEST_F(RayOracle, Convex)
{
    const hulltest::Hull hulls[] = {hulltest::octahedronHull(1.1f), hulltest::boxHull(1.2f, 0.8f, 1.5f)};
    for (const hulltest::Hull &h : hulls) {
        dGeomID g = h.create();
        randomPose(g);
        const std::vector<korvtest::DPlane> planes = hulltest::worldPlanes(h, g);
        compare(g, [&](const DVec3 &o, const DVec3 &d) { return korvtest::convexSpan(o, d, planes); }, 300);
        dGeomDestroy(g);
    }
}

// Closed forms and the special cases of each collider.
TEST_F(RayOracle, SpecialCases)
{
    dGeomID ray = dCreateRay(NULL, 10);
    // from the centre of a sphere: the exit at the radius, normal against the ray
    dGeomID sphere = dCreateSphere(NULL, 1);
    dGeomRaySet(ray, 0, 0, 0, 0, 1, 0);
    ASSERT_EQ(dCollide(ray, sphere, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 1, 1e-6);
    EXPECT_VEC3_NEAR(c.normal, 0, -1, 0, 1e-6);
    // a radius-0 sphere or capsule hit at its centre: the normal opposes the ray
    dGeomSphereSetRadius(sphere, 0);
    dGeomRaySet(ray, 0, -2, 0, 0, 1, 0);
    ASSERT_EQ(dCollide(ray, sphere, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 2, 1e-6);
    EXPECT_VEC3_NEAR(c.normal, 0, -1, 0, 0);
    dGeomID capsule = dCreateCapsule(NULL, 0, 2);
    dGeomRaySet(ray, -3, 0, 0.5f, 1, 0, 0);
    ASSERT_EQ(dCollide(ray, capsule, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 3, 1e-6);
    EXPECT_VEC3_NEAR(c.normal, -1, 0, 0, 0);
    // a ray along a capsule's axis from outside hits the end's hemisphere
    dGeomCapsuleSetParams(capsule, 0.5f, 2);
    dGeomRaySet(ray, 0, 0, 4, 0, 0, -1);
    ASSERT_EQ(dCollide(ray, capsule, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 2.5f, 1e-6);
    EXPECT_VEC3_NEAR(c.normal, 0, 0, 1, 1e-6);
    // a plane: parallel rays miss even in the plane; a ray from the plane hits at 0 with n
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 1);
    dGeomRaySet(ray, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(dCollide(ray, plane, 1, &c, sizeof c), 0);
    dGeomRaySet(ray, 0, 0, 1, 0, 0.6f, -0.8f);
    ASSERT_EQ(dCollide(ray, plane, 1, &c, sizeof c), 1);
    EXPECT_EQ(c.depth, 0);
    EXPECT_VEC3_NEAR(c.normal, 0, 0, 1, 0);
    // a cylinder: a hit at distance exactly 0 is not reported; from inside through a cap the
    // normal points against the axial motion
    dGeomID cyl = dCreateCylinder(NULL, 1, 2);
    dGeomRaySet(ray, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(dCollide(ray, cyl, 1, &c, sizeof c), 0);
    dGeomRaySet(ray, 0, 0, 0, 0, 0, 1);
    ASSERT_EQ(dCollide(ray, cyl, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 1, 1e-6);
    EXPECT_VEC3_NEAR(c.normal, 0, 0, -1, 0);
    // a box: parallel to a face outside its slab misses; from inside the exit face, normal inwards
    dGeomID box = dCreateBox(NULL, 2, 2, 2);
    dGeomRaySet(ray, -5, 1.5f, 0, 1, 0, 0);
    EXPECT_EQ(dCollide(ray, box, 1, &c, sizeof c), 0);
    dGeomRaySet(ray, 0, 0.5f, 0, 1, 0, 0);
    ASSERT_EQ(dCollide(ray, box, 1, &c, sizeof c), 1);
    EXPECT_NEAR(c.depth, 1, 1e-6);
    EXPECT_VEC3_NEAR(c.normal, -1, 0, 0, 0);
    dGeomDestroy(ray);
    dGeomDestroy(sphere);
    dGeomDestroy(capsule);
    dGeomDestroy(plane);
    dGeomDestroy(cyl);
    dGeomDestroy(box);
}

// A ray from far away against a thin cylinder's side: the entry point comes out of a quadratic
// with heavy cancellation, so its distance from the axis is not the radius; the side normal is
// still of unit length (found by the collider fuzzer: a ray 100 m long against a thin cylinder).
TEST_F(RayOracle, FarRayOnAThinCylinderSideHasAUnitNormal)
{
    dGeomID cyl = dCreateCylinder(NULL, 0.01f, 1);
    dGeomID ray = dCreateRay(NULL, 200);
    int hits = 0;
    for (int k = 0; k < 10; k++) {
        dGeomRaySet(ray, -100, 0.001f * k, 0.1f, 1, 0, 0);
        if (dCollide(ray, cyl, 1, &c, sizeof c) == 1) {
            hits++;
            const double len = sqrt((double)c.normal[0] * c.normal[0] + (double)c.normal[1] * c.normal[1] +
                                    (double)c.normal[2] * c.normal[2]);
            EXPECT_NEAR(len, 1, 1e-5) << "offset " << k;
            EXPECT_LT(c.normal[0], 0) << "offset " << k;
        }
    }
    EXPECT_GT(hits, 5);
    dGeomDestroy(ray);
    dGeomDestroy(cyl);
}

} // namespace
