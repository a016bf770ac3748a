// Heightfields: data from a callback and from byte, short, float and double samples, wrapped and
// not; bounds; the collider on flat fields (the plane collider's contacts for every primitive), on
// slopes (the slope's normal and depth), on peaks (the vertex pass), with rays (the sampled
// height), and the other geom left as it was. Also the inputs that must not fail: huge boxes,
// negative scales, data never built or missing, boxes at the grid's far edge.
#include <math.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "heightfield.h"
#include "support/contact_checks.h"
#include "support/global_new.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/hull_fixtures.h"
#include "shape_fixtures.h"

using namespace shapetest;

namespace {

// Raw heights of a 9 × 7 grid: a gentle double slope with a bump, all of them whole numbers so
// that every sample type holds them exactly.
const int kW = 9, kD = 7;
double rawHeight(int x, int z) { return (double)((x * 3 + z * 2 + (x * z) % 5) % 17); }

dReal callbackHeight(void *user, int x, int z)
{
    EXPECT_EQ(user, (void *)&kW);
    return (dReal)rawHeight(x, z);
}

struct Heightfield : WithLibrary {
    dContactGeom c[16];

    template <class T>
    std::vector<T> samples()
    {
        std::vector<T> v(kW * kD);
        for (int z = 0; z < kD; z++) {
            for (int x = 0; x < kW; x++) {
                v[x + z * kW] = (T)rawHeight(x, z);
            }
        }
        return v;
    }

    // A ray straight down onto grid-frame point (gx, gz) of a non-placeable field of width 8 and
    // depth 6 (so its local frame is the grid frame shifted by (4, 0, 3)): the hit height.
    bool heightByRay(dGeomID hf, double gx, double gz, double &h)
    {
        dGeomID ray = dCreateRay(NULL, 100);
        dGeomRaySet(ray, (dReal)(gx - 4), 50, (dReal)(gz - 3), 0, -1, 0);
        const int n = dCollide(ray, hf, 1, c, sizeof c[0]);
        dGeomDestroy(ray);
        if (n == 0) {
            return false;
        }
        h = c[0].pos[1];
        EXPECT_NEAR(c[0].depth, 50 - h, 1e-4);
        EXPECT_NEAR(c[0].pos[0], gx - 4, 1e-5);
        EXPECT_NEAR(c[0].pos[2], gz - 3, 1e-5);
        return true;
    }
};

// The height of grid-frame point (x, z) by the two triangles of its cell, split along the
// diagonal from (i+1, k) to (i, k+1); raw heights scaled and offset.
double interpolated(double x, double z, double scale, double offset)
{
    const int i = (int)floor(x), k = (int)floor(z);
    const double fx = x - i, fz = z - k;
    auto H = [&](int a, int b) { return rawHeight(a, b) * scale + offset; };
    if (fx + fz <= 1) {
        return H(i, k) + fx * (H(i + 1, k) - H(i, k)) + fz * (H(i, k + 1) - H(i, k));
    }
    return H(i + 1, k + 1) + (1 - fz) * (H(i + 1, k) - H(i + 1, k + 1)) + (1 - fx) * (H(i, k + 1) - H(i + 1, k + 1));
}

// Every sample source gives the same heights: rays hit at the sampled height at the samples and
// at the interpolated height inside cells.
TEST_F(Heightfield, EverySampleSourceGivesTheSameHeightsToRays)
{
    const std::vector<unsigned char> bytes = samples<unsigned char>();
    const std::vector<short> shorts = samples<short>();
    const std::vector<float> floats = samples<float>();
    const std::vector<double> doubles = samples<double>();
    const dReal scale = 0.25f, offset = -1;
    for (int source = 0; source < 5; source++) {
        for (int copy = 0; copy < 2; copy++) {
            dHeightfieldDataID d = dGeomHeightfieldDataCreate();
            switch (source) {
            case 0:
                dGeomHeightfieldDataBuildCallback(d, (void *)&kW, &callbackHeight, 8, 6, kW, kD, scale, offset, 0, 0);
                break;
            case 1:
                dGeomHeightfieldDataBuildByte(d, bytes.data(), copy, 8, 6, kW, kD, scale, offset, 0, 0);
                break;
            case 2:
                dGeomHeightfieldDataBuildShort(d, shorts.data(), copy, 8, 6, kW, kD, scale, offset, 0, 0);
                break;
            case 3:
                dGeomHeightfieldDataBuildSingle(d, floats.data(), copy, 8, 6, kW, kD, scale, offset, 0, 0);
                break;
            default:
                dGeomHeightfieldDataBuildDouble(d, doubles.data(), copy, 8, 6, kW, kD, scale, offset, 0, 0);
                break;
            }
            dGeomID hf = dCreateHeightfield(NULL, d, 0);
            EXPECT_EQ(dGeomHeightfieldGetHeightfieldData(hf), d);
            const double points[][2] = {{2, 3}, {5, 1}, {0.3, 0.4}, {3.7, 2.6}, {6.5, 4.5}, {1.25, 5.5}};
            for (const auto &p : points) {
                double h = 0;
                ASSERT_TRUE(heightByRay(hf, p[0], p[1], h)) << source << " " << p[0] << " " << p[1];
                EXPECT_NEAR(h, interpolated(p[0], p[1], scale, offset), 1e-4) << source << " " << p[0] << " " << p[1];
            }
            dGeomDestroy(hf);
            dGeomHeightfieldDataDestroy(d);
        }
    }
}

// Wrapped, the grid repeats with a period of samples − 1 along both axes; clamped, the edge
// samples continue outwards but only over the grid.
TEST_F(Heightfield, WrappedFieldsRepeatAndClampedOnesEnd)
{
    const std::vector<float> floats = samples<float>();
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(d, floats.data(), 0, 8, 6, kW, kD, 1, 0, 0, 1);
    dGeomID hf = dCreateHeightfield(NULL, d, 0);
    double a = 0, b = 0;
    ASSERT_TRUE(heightByRay(hf, 2.5, 1.5, a));
    ASSERT_TRUE(heightByRay(hf, 2.5 + 8, 1.5 - 6, b));
    EXPECT_NEAR(a, b, 1e-4);
    dReal aabb[6];
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[0], -dInfinity);
    EXPECT_EQ(aabb[5], dInfinity);
    // the same data not wrapped: beside the grid nothing
    dGeomHeightfieldDataBuildSingle(d, floats.data(), 0, 8, 6, kW, kD, 1, 0, 0, 0);
    dGeomID clamped = dCreateHeightfield(NULL, d, 0);
    EXPECT_FALSE(heightByRay(clamped, 2.5 + 8, 1.5, b));
    dGeomGetAABB(clamped, aabb);
    const dReal want[6] = {-4, 4, 0, 16, -3, 3};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(aabb[i], want[i]) << i;
    }
    dGeomDestroy(hf);
    dGeomDestroy(clamped);
    dGeomHeightfieldDataDestroy(d);
}

TEST_F(Heightfield, BoundsFollowScaleOffsetAndThickness)
{
    // samples 0 .. 10, scale 2, offset 1, thickness 3: bounds -2 and 21
    std::vector<unsigned char> bytes(4, 0);
    bytes[3] = 10;
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildByte(d, bytes.data(), 1, 2, 2, 2, 2, 2, 1, 3, 0);
    dGeomID hf = dCreateHeightfield(NULL, d, 0);
    dReal aabb[6];
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[2], -2);
    EXPECT_EQ(aabb[3], 21);
    // byte samples are unsigned, short ones signed
    bytes[3] = 255;
    dGeomHeightfieldDataBuildByte(d, bytes.data(), 1, 2, 2, 2, 2, 1, 0, 0, 0);
    dGeomMoved(hf);
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[3], 255);
    const short s[4] = {0, 0, 0, -1};
    dGeomHeightfieldDataBuildShort(d, s, 0, 2, 2, 2, 2, 1, 0, 0, 0);
    dGeomMoved(hf);
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[2], -1);
    // a negative scale orders the bounds
    dGeomHeightfieldDataBuildByte(d, bytes.data(), 1, 2, 2, 2, 2, -1, 0, 0, 0);
    dGeomMoved(hf);
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[2], -255);
    EXPECT_EQ(aabb[3], 0);
    dGeomHeightfieldDataSetBounds(d, 0, 4);
    dGeomMoved(hf);
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[2], -4);
    EXPECT_EQ(aabb[3], 0);
    // a callback field is unbounded in height until bounds are set
    dGeomHeightfieldDataBuildCallback(d, (void *)&kW, &callbackHeight, 8, 6, kW, kD, 1, 0, 0, 0);
    dGeomMoved(hf);
    dGeomGetAABB(hf, aabb);
    EXPECT_EQ(aabb[2], -dInfinity);
    EXPECT_EQ(aabb[3], dInfinity);
    // placeable and turned 45° about y: the box reaches (hw + hd)·√0.5 along x and z, and no NaN
    // comes from the infinite heights
    dGeomID placed = dCreateHeightfield(NULL, d, 1);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, (dReal)(kPi / 4));
    dGeomSetRotation(placed, R);
    dGeomSetPosition(placed, 1, 2, 3);
    dGeomGetAABB(placed, aabb);
    EXPECT_NEAR(aabb[0], 1 - 7 * sqrt(0.5), 1e-5);
    EXPECT_NEAR(aabb[1], 1 + 7 * sqrt(0.5), 1e-5);
    EXPECT_NEAR(aabb[4], 3 - 7 * sqrt(0.5), 1e-5);
    EXPECT_EQ(aabb[2], -dInfinity);
    EXPECT_EQ(aabb[3], dInfinity);
    dGeomDestroy(placed);
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(d);
}

// On a flat field every primitive gets exactly its plane collider's contacts (normals up), on a
// field that wraps or not.
TEST_F(Heightfield, FlatFieldsGiveThePlaneCollidersContacts)
{
    const std::vector<float> flat(kW * kD, 2.0f);
    const hulltest::Hull cube = hulltest::unitCubeHull();
    for (int wrap = 0; wrap < 2; wrap++) {
        dHeightfieldDataID d = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(d, flat.data(), 0, 8, 6, kW, kD, 0.5f, 0, 0, wrap);
        dGeomID hf = dCreateHeightfield(NULL, d, 0);
        dGeomID plane = dCreatePlane(NULL, 0, 1, 0, 1);
        dGeomID shapes[] = {dCreateSphere(NULL, 0.5f), dCreateBox(NULL, 0.6f, 0.8f, 1), dCreateCapsule(NULL, 0.3f, 1),
                            dCreateCylinder(NULL, 0.4f, 1), cube.create()};
        for (dGeomID g : shapes) {
            dMatrix3 R;
            dRFromAxisAndAngle(R, 1, 0.3f, 0.2f, 0.4f);
            dGeomSetRotation(g, R);
            dGeomSetPosition(g, 0.3f, 1.2f, -0.4f);
            dContactGeom p[16];
            const int np = dCollide(g, plane, 16, p, sizeof p[0]);
            const int nh = dCollide(g, hf, 16, c, sizeof c[0]);
            ASSERT_GT(np, 0) << dGeomGetClass(g);
            ASSERT_EQ(nh, np) << dGeomGetClass(g);
            for (int i = 0; i < np; i++) {
                EXPECT_VEC3_NEAR(c[i].pos, p[i].pos[0], p[i].pos[1], p[i].pos[2], 1e-5);
                EXPECT_VEC3_NEAR(c[i].normal, 0, 1, 0, 0);
                EXPECT_NEAR(c[i].depth, p[i].depth, 1e-5);
                EXPECT_EQ(c[i].g1, g);
                EXPECT_EQ(c[i].g2, hf);
            }
            // the caller's limit holds
            EXPECT_EQ(dCollide(g, hf, 1, c, sizeof c[0]), 1);
            dGeomDestroy(g);
        }
        dGeomDestroy(plane);
        dGeomDestroy(hf);
        dGeomHeightfieldDataDestroy(d);
    }
}

// A geom whose top reaches less than FLT_EPSILON above the lowest sample counts as wholly below
// the zone: that contact has depth 0, not the small negative overlap (found by the collider
// fuzzer with a mesh; a sphere takes the same path).
TEST_F(Heightfield, ATopWithinRoundingOfTheLowestSampleTouchesWithDepthZero)
{
    const std::vector<float> flat(kW * kD, 0.0f);
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(d, flat.data(), 0, 8, 6, kW, kD, 1, 0, 0, 0);
    dGeomID hf = dCreateHeightfield(NULL, d, 0);
    dGeomID sphere = dCreateSphere(NULL, 1);
    dGeomSetPosition(sphere, 0.5f, -1 + 5.9604645e-8f, 0.5f); // top 2^-24 above the samples
    ASSERT_EQ(dCollide(sphere, hf, 4, c, sizeof c[0]), 1);
    EXPECT_EQ(c[0].depth, 0);
    EXPECT_VEC3_NEAR(c[0].normal, 0, 1, 0, 0);
    dGeomDestroy(sphere);
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(d);
}

// A flat zone's plane ends at the grid's edges on a field that does not wrap: a box half over the
// edge keeps only the contacts over the grid.
TEST_F(Heightfield, FlatZoneContactsStayOnTheGrid)
{
    const std::vector<float> flat(kW * kD, 0.0f);
    for (int wrap = 0; wrap < 2; wrap++) {
        dHeightfieldDataID d = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(d, flat.data(), 0, 8, 6, kW, kD, 1, 0, 0, wrap);
        dGeomID hf = dCreateHeightfield(NULL, d, 0);
        dGeomID box = dCreateBox(NULL, 1, 1, 1);
        dGeomSetPosition(box, 4, 0.45f, 0);  // the grid ends at x = 4
        const int n = dCollide(box, hf, 16, c, sizeof c[0]);
        EXPECT_EQ(n, wrap ? 4 : 2);
        for (int i = 0; i < n; i++) {
            if (!wrap) {
                EXPECT_LE(c[i].pos[0], 4);
            }
            EXPECT_NEAR(c[i].depth, 0.05, 1e-6);
        }
        dGeomDestroy(box);
        dGeomDestroy(hf);
        dGeomHeightfieldDataDestroy(d);
    }
}

// A sphere on a slope h = 0.5·x (turned placeable, moved and rotated): the slope's normal, the
// depth r − distance of the centre from the slope, the point under the centre along the normal.
TEST_F(Heightfield, SphereOnASlopeGetsTheSlopesNormalAndDepth)
{
    std::vector<double> slope(kW * kD);
    for (int z = 0; z < kD; z++) {
        for (int x = 0; x < kW; x++) {
            slope[x + z * kW] = 0.5 * x;
        }
    }
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildDouble(d, slope.data(), 1, 8, 6, kW, kD, 1, 0, 0, 0);
    for (int placeable = 0; placeable < 2; placeable++) {
        dGeomID hf = dCreateHeightfield(NULL, d, placeable);
        dMatrix3 R;
        dRSetIdentity(R);
        dVector3 P = {0, 0, 0, 0};
        if (placeable) {
            dRFromAxisAndAngle(R, 0.3f, 1, 0.5f, 0.7f);
            dGeomSetRotation(hf, R);
            P[0] = 1;
            P[1] = -2;
            P[2] = 0.5f;
            dGeomSetPosition(hf, P[0], P[1], P[2]);
        }
        // the surface in the local frame: y = 0.5·(x + 4), normal (-0.5, 1, 0)/|.|
        const double len = sqrt(1.25);
        const double nl[3] = {-0.5 / len, 1 / len, 0};
        // the centre 0.3·len above the slope vertically, so 0.3 from it along the normal
        const double local[3] = {0.7, 0.5 * (0.7 + 4) + 0.3 * len, -0.2};
        const double gap = (local[1] - 0.5 * (local[0] + 4)) * nl[1];
        const dReal r = 0.5f;
        dVector3 w;
        for (int i = 0; i < 3; i++) {
            w[i] = (dReal)(P[i] + R[i * 4] * local[0] + R[i * 4 + 1] * local[1] + R[i * 4 + 2] * local[2]);
        }
        dGeomID sphere = dCreateSphere(NULL, r);
        dGeomSetPosition(sphere, w[0], w[1], w[2]);
        const int n = dCollide(sphere, hf, 8, c, sizeof c[0]);
        ASSERT_EQ(n, 1) << placeable;
        EXPECT_NEAR(c[0].depth, r - gap, 1e-5);
        dVector3 nw;
        for (int i = 0; i < 3; i++) {
            nw[i] = (dReal)(R[i * 4] * nl[0] + R[i * 4 + 1] * nl[1] + R[i * 4 + 2] * nl[2]);
        }
        EXPECT_VEC3_NEAR(c[0].normal, nw[0], nw[1], nw[2], 1e-5);
        EXPECT_VEC3_NEAR(c[0].pos, w[0] - r * nw[0], w[1] - r * nw[1], w[2] - r * nw[2], 1e-5);
        dGeomDestroy(sphere);
        dGeomDestroy(hf);
    }
    dGeomHeightfieldDataDestroy(d);
}

// A single peak (one sample raised, its neighbours flat) under shapes wider than 1.5 cells: the
// vertex pass finds the peak poking in. Boxes measure it with their point depth, cylinders and
// hulls with a probe from the peak down the triangle's normal to where it leaves them.
TEST_F(Heightfield, PeaksPokeIntoWideShapes)
{
    std::vector<float> peak(kW * kD, 0.0f);
    peak[4 + 3 * kW] = 1;  // at the grid's centre, local (0, 1, 0)
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(d, peak.data(), 0, 8, 6, kW, kD, 1, 0, 0, 0);
    dGeomID hf = dCreateHeightfield(NULL, d, 0);
    const hulltest::Hull slab = hulltest::boxHull(3, 1, 3);
    dGeomID shapes[] = {dCreateBox(NULL, 3, 1, 3), dCreateCylinder(NULL, 1.5f, 1), slab.create()};
    dMatrix3 upright;
    dRFromAxisAndAngle(upright, 1, 0, 0, (dReal)(kPi / 2));  // the cylinder's axis along y
    dGeomSetRotation(shapes[1], upright);
    for (dGeomID g : shapes) {
        dGeomSetPosition(g, 0, 0.8f + 0.5f, 0);  // bottom at 0.8: the peak pokes 0.2 in
        const int n = dCollide(g, hf, 16, c, sizeof c[0]);
        bool found = false;
        for (int i = 0; i < n; i++) {
            if (fabs(c[i].pos[0]) < 1e-5 && fabs(c[i].pos[1] - 1) < 1e-5 && fabs(c[i].pos[2]) < 1e-5) {
                found = true;
                // straight down the box measures 0.2; down the peak face's normal (1, 1, 1)/√3
                // the probe leaves the bottom after 0.2·√3
                const double want = dGeomGetClass(g) == dBoxClass ? 0.2 : 0.2 * sqrt(3.0);
                EXPECT_NEAR(c[i].depth, want, 1e-5) << dGeomGetClass(g);
                EXPECT_GT(c[i].normal[1], 0.5);  // from the terrain towards the shape
            }
        }
        EXPECT_TRUE(found) << "class " << dGeomGetClass(g) << ", " << n << " contacts";
        dGeomDestroy(g);
    }
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(d);
}

// The other geom's pose, box and flags are back bit for bit after the call, also for a geom on a
// body whose pose record it shares.
TEST_F(Heightfield, TheOtherGeomComesBackUnchanged)
{
    const std::vector<float> floats = samples<float>();
    dHeightfieldDataID d = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(d, floats.data(), 0, 8, 6, kW, kD, 0.2f, 0, 0, 0);
    dGeomID hf = dCreateHeightfield(NULL, d, 1);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0.2f, 0, 0.3f);
    dGeomSetRotation(hf, R);
    dGeomSetPosition(hf, 0.5f, -0.2f, 0.1f);
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    dSpaceID space = dSimpleSpaceCreate(NULL);
    dGeomID g = dCreateBox(space, 2.5f, 1, 2);
    dGeomSetBody(g, body);
    dBodySetPosition(body, 0.3f, 1.2f, -0.4f);
    dReal before[6], after[6];
    dGeomGetAABB(g, before);
    dxPosR posr;
    memcpy(&posr, ((dxGeom *)g)->final_posr, sizeof posr);
    const int flags = ((dxGeom *)g)->gflags;
    EXPECT_GT(dCollide(hf, g, 16, c, sizeof c[0]), 0);
    memcpy(after, ((dxGeom *)g)->aabb, sizeof after);
    EXPECT_EQ(memcmp(before, after, sizeof after), 0);
    EXPECT_EQ(memcmp(&posr, ((dxGeom *)g)->final_posr, sizeof posr), 0);
    EXPECT_EQ(memcmp(&posr, &((dxBody *)body)->posr, sizeof posr), 0);
    EXPECT_EQ(((dxGeom *)g)->gflags, flags);
    dSpaceDestroy(space);
    dWorldDestroy(world);
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(d);
}

// Inputs that must neither fail nor misbehave: a box reaching ±1e30 (cells clamped to the grid,
// or to one period on a wrapped field), data never built, no data at all, and boxes whose edge
// lies exactly on the grid's far edge.
TEST_F(Heightfield, ExtremeAndMissingInputs)
{
    const std::vector<float> floats = samples<float>();
    for (int wrap = 0; wrap < 2; wrap++) {
        dHeightfieldDataID d = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(d, floats.data(), 0, 8, 6, kW, kD, 0.1f, 0, 0, wrap);
        dGeomID hf = dCreateHeightfield(NULL, d, 0);
        dGeomID huge = dCreateBox(NULL, 2e30f, 1, 2e30f);
        const int n = dCollide(huge, hf, 16, c, sizeof c[0]);
        EXPECT_GE(n, 1); // the box takes in the whole field
        korvtest::ExpectContactsWellFormed(std::vector<dContactGeom>(c, c + (n > 0 ? n : 0)), huge, hf);
        EXPECT_LE(n, 16);
        const dxHeightfield *h = (const dxHeightfield *)hf;
        EXPECT_LE(h->tempHeightBufferSizeX, (size_t)kW + 4);
        EXPECT_LE(h->tempHeightBufferSizeZ, (size_t)kD + 4);
        dGeomDestroy(huge);
        dGeomDestroy(hf);
        dGeomHeightfieldDataDestroy(d);
    }
    // never built, and no data: an empty box, nothing collides
    dHeightfieldDataID empty = dGeomHeightfieldDataCreate();
    dGeomID sphere = dCreateSphere(NULL, 1);
    dGeomID unbuilt = dCreateHeightfield(NULL, empty, 0), none = dCreateHeightfield(NULL, NULL, 1);
    dGeomSetPosition(none, 1, 2, 3);
    for (dGeomID hf : {unbuilt, none}) {
        EXPECT_EQ(dCollide(sphere, hf, 16, c, sizeof c[0]), 0);
        dReal aabb[6];
        dGeomGetAABB(hf, aabb);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(aabb[2 * i], aabb[2 * i + 1]);
        }
    }
    dGeomHeightfieldSetHeightfieldData(none, empty);
    EXPECT_EQ(dGeomHeightfieldGetHeightfieldData(none), empty);
    dGeomDestroy(unbuilt);
    dGeomDestroy(none);
    dGeomHeightfieldDataDestroy(empty);
    // a sphere whose box starts exactly at the far edge, for grids whose spacing rounds
    for (int samples = 3; samples < 40; samples++) {
        std::vector<float> zero(samples * samples, 0.0f);
        dHeightfieldDataID d = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(d, zero.data(), 0, 1, 1, samples, samples, 1, 0, 0, 0);
        dGeomID hf = dCreateHeightfield(NULL, d, 0);
        dGeomSphereSetRadius(sphere, 0.25f);
        dGeomSetPosition(sphere, 0.75f, 0, 0.75f);  // grid-frame box from 1 to 1.5 on x and z
        EXPECT_EQ(dCollide(sphere, hf, 16, c, sizeof c[0]), 0) << samples;
        dGeomDestroy(hf);
        dGeomHeightfieldDataDestroy(d);
    }
    dGeomDestroy(sphere);
}

// The scratch records the collider hands to the other geom's colliders are contact records of
// this build (52 bytes in the 32-bit builds), passed with their own size as the stride.
TEST_F(Heightfield, ScratchContactsAreContactRecordsOfThisBuild)
{
    EXPECT_EQ(sizeof(((dxHeightfieldData *)0)->m_contacts), 10 * sizeof(dContactGeom));
    EXPECT_EQ(sizeof(dContactGeom), sizeof(void *) == 4 ? 52u : 64u);
}

TEST_F(Heightfield, ChecksOfTheInterface)
{
    EXPECT_KORV_DEBUG(dGeomHeightfieldSetHeightfieldData(dCreateSphere(NULL, 1), NULL), 2,
                      "argument not a heightfield in dGeomHeightfieldSetHeightfieldData()");
    EXPECT_KORV_DEBUG(dGeomHeightfieldDataBuildSingle(NULL, NULL, 0, 1, 1, 2, 2, 1, 0, 0, 0), 2,
                      "Argument not Heightfield data in dGeomHeightfieldDataBuildSingle()");
    static const float s[2] = {};
    EXPECT_KORV_DEBUG(dGeomHeightfieldDataBuildSingle(dGeomHeightfieldDataCreate(), s, 0, 1, 1, 1, 2, 1, 0, 0, 0),
        1, "assertion \"widthSamples >= 2\" failed in dGeomHeightfieldDataBuildSingle() [korv/src/heightfield:");
}

// dCollide hands the collider only the classes it has routines for; another class reaching the
// zone (a second heightfield, through a direct call) is an internal fault that the zone reports
// once the geom is known to be neither above nor below every sample.
TEST_F(Heightfield, ZoneReportsAClassWithoutRoutines)
{
    static const float level[4] = {};
    dHeightfieldDataID data = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(data, level, 0, 2, 2, 2, 2, 1, 0, 1, 0);
    dGeomID hf = dCreateHeightfield(NULL, data, 1);
    dGeomID other = dCreateHeightfield(NULL, data, 1);
    dGeomSetPosition(other, 0, REAL(0.5), 0);  // its box spans heights −0.5 to 0.5, across the samples
    EXPECT_KORV_DEBUG(dCollideHeightfield(hf, other, 1, c, sizeof c[0]), 1,
                      "assertion \"0\" failed in dCollideHeightfieldZone() [korv/src/heightfield:");
    dGeomDestroy(other);
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(data);
}

} // namespace

namespace {

// Rays, hulls, cylinders and heightfields collided through a space and destroyed: the library's
// hooks see every block given back after close, and so does the global new (heightfield scratch
// buffers and sample copies, hull edge lists).
TEST(HullTerrainMemory, EverythingIsGivenBackAfterClose)
{
    dClearPosrCache();
    korvtest::CountingAllocator counter;  // keeps its own records with the global new
    const long globalBefore = korvtest::GlobalNew::liveBlocks();
    {
        ASSERT_TRUE(dInitKORV2(0));
        const hulltest::Hull cube = hulltest::unitCubeHull();
        std::vector<double> heights(kW * kD);
        for (int i = 0; i < kW * kD; i++) {
            heights[i] = rawHeight(i % kW, i / kW) * 0.1;
        }
        dHeightfieldDataID d = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildDouble(d, heights.data(), 1, 8, 6, kW, kD, 1, 0, 0, 0);
        dSpaceID space = dSimpleSpaceCreate(NULL);
        dCreateHeightfield(space, d, 1);
        dGeomID shapes[] = {cube.create(space), dCreateCylinder(space, 0.9f, 0.5f), dCreateRay(space, 5),
                            dCreateBox(space, 2, 0.5f, 2)};
        dGeomRaySet(shapes[2], 0, 3, 0, 0, -1, 0);
        for (dGeomID g : shapes) {
            dGeomSetPosition(g, 0.5f, 0.6f, -0.3f);
        }
        dGeomRaySet(shapes[2], 0, 3, 0, 0, -1, 0);
        int contacts = 0;
        dSpaceCollide(space, &contacts, [](void *data, dGeomID a, dGeomID b) {
            dContactGeom c[8];
            *(int *)data += dCollide(a, b, 8, c, sizeof c[0]);
        });
        EXPECT_GT(contacts, 0);
        dSpaceDestroy(space);
        dGeomHeightfieldDataDestroy(d);
        dCloseKORV();
    }
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), globalBefore);
}

} // namespace
