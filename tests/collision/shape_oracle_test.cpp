// The round-shape colliders against the double-precision distance oracle over random poses:
// whether they touch, how deep, along which normal and where, for sphere-box, capsule-sphere,
// capsule-capsule and capsule-box (the segment outside the box).
#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "support/distance_oracle.h"
#include "shape_fixtures.h"

using namespace shapetest;
using korvtest::DBox;
using korvtest::DVec3;
using korvtest::toD;

namespace {

// The distance from a point inside the box to the nearest face.
double nearestFaceDistance(const DBox &b, const DVec3 &p)
{
    double m = HUGE_VAL;
    const DVec3 d = p - b.c;
    for (int j = 0; j < 3; j++) {
        const double q = b.R[0][j] * d[0] + b.R[1][j] * d[1] + b.R[2][j] * d[2];
        m = fmin(m, 0.5 * b.side[j] - fabs(q));
    }
    return m;
}

struct ShapeOracle : WithLibrary {
    Random rnd{31};
    dContactGeom c[8];

    void randomPose(dGeomID g, float spread)
    {
        dMatrix3 R;
        rnd.rotation(R);
        dGeomSetRotation(g, R);
        dVector3 p;
        rnd.vector(p, -spread, spread);
        dGeomSetPosition(g, p[0], p[1], p[2]);
    }
    // the segment of a capsule in world coordinates
    static void segment(dGeomID cap, DVec3 &a, DVec3 &b)
    {
        dReal r, len;
        dGeomCapsuleGetParams(cap, &r, &len);
        const dReal *p = dGeomGetPosition(cap), *R = dGeomGetRotation(cap);
        const DVec3 axis{{R[2], R[6], R[10]}};
        a = toD(p) + (0.5 * len) * axis;
        b = toD(p) - (0.5 * len) * axis;
    }
    // A contact between two round parts whose surfaces are `dist` apart along the unit direction
    // `n` (from the second towards the first): depth, normal and the midpoint of the overlap.
    void expectRoundContact(double rsum, double dist, const DVec3 &n, const DVec3 &mid, int i)
    {
        EXPECT_NEAR(c[0].depth, rsum - dist, 2e-5) << "case " << i;
        EXPECT_LT(korvtest::norm(toD(c[0].normal) - n), 2e-3) << "case " << i;
        EXPECT_LT(korvtest::norm(toD(c[0].pos) - mid), 2e-4) << "case " << i;
    }
};

TEST_F(ShapeOracle, SphereBox)
{
    dGeomID box = dCreateBox(NULL, 1, 2, 3);
    dGeomID ball = dCreateSphere(NULL, 0.6f);
    int touching = 0, inside = 0;
    for (int i = 0; i < 3000; i++) {
        dVector3 side;
        rnd.vector(side, 0.2f, 2);
        dGeomBoxSetLengths(box, side[0], side[1], side[2]);
        randomPose(box, 0.2f);
        dVector3 p;
        rnd.vector(p, -1.8f, 1.8f);
        dGeomSetPosition(ball, p[0], p[1], p[2]);
        const DBox b = korvtest::toDBox(dGeomGetPosition(box), dGeomGetRotation(box), side);
        const DVec3 centre = toD(p), nearest = korvtest::closestPointInBox(b, centre);
        const double dist = korvtest::norm(centre - nearest);
        const double faceDistance = nearestFaceDistance(b, centre); // >= 0 inside
        if (fabs(dist - 0.6) < 1e-4 || fabs(faceDistance) < 1e-4) continue; // too close to call
        const int n = dCollide(ball, box, 1, c, sizeof(dContactGeom));
        ASSERT_EQ(n, dist <= 0.6 ? 1 : 0) << "case " << i << " distance " << dist;
        if (!n) continue;
        touching++;
        if (faceDistance < 0) {
            // outside: from the nearest box point towards the centre
            const DVec3 dir = (1 / dist) * (centre - nearest);
            EXPECT_NEAR(c[0].depth, 0.6 - dist, 2e-5) << "case " << i;
            EXPECT_LT(korvtest::norm(toD(c[0].normal) - dir), 2e-3) << "case " << i;
            EXPECT_LT(korvtest::norm(toD(c[0].pos) - nearest), 2e-5) << "case " << i;
        } else {
            // inside: the nearest face's distance plus the radius
            inside++;
            EXPECT_NEAR(c[0].depth, 0.6 + faceDistance, 2e-5) << "case " << i;
            EXPECT_LT(korvtest::norm(toD(c[0].pos) - centre), 1e-6) << "case " << i;
        }
    }
    EXPECT_GT(touching, 500);
    EXPECT_GT(inside, 50);
    dGeomDestroy(box);
    dGeomDestroy(ball);
}

TEST_F(ShapeOracle, CapsuleSphereAndCapsuleCapsule)
{
    dGeomID a = dCreateCapsule(NULL, 0.4f, 1.5f);
    dGeomID b = dCreateCapsule(NULL, 0.3f, 1);
    dGeomID ball = dCreateSphere(NULL, 0.5f);
    int touching = 0;
    for (int i = 0; i < 3000; i++) {
        randomPose(a, 0.3f);
        randomPose(b, 1.2f);
        if (i % 7 == 0) {
            // parallel axes, the case with contacts along the overlap
            dGeomSetRotation(b, dGeomGetRotation(a));
        }
        DVec3 a1, a2, b1, b2;
        segment(a, a1, a2);
        segment(b, b1, b2);
        double s, t;
        const double dist = korvtest::segmentSegmentDistance(a1, a2, b1, b2, &s, &t);
        if (fabs(dist - 0.7) > 1e-4 && dist > 1e-4) {
            const int n = dCollide(a, b, 2, c, sizeof(dContactGeom));
            ASSERT_EQ(n > 0, dist <= 0.7) << "case " << i << " distance " << dist;
            for (int k = 0; k < n; k++) {
                // each contact (one, or both ends of a parallel overlap) is 0.7 - dist deep
                EXPECT_NEAR(c[k].depth, 0.7 - dist, 2e-5) << "case " << i;
            }
            if (n == 1) {
                const DVec3 pa = a1 + s * (a2 - a1), pb = b1 + t * (b2 - b1);
                const DVec3 dir = (1 / dist) * (pa - pb);
                expectRoundContact(0.7, dist, dir, pa + (0.5 * (0.3 - 0.4 - dist)) * dir, i);
            }
            touching += n > 0;
        }

        // the sphere against capsule a
        dVector3 p;
        rnd.vector(p, -1.5f, 1.5f);
        dGeomSetPosition(ball, p[0], p[1], p[2]);
        double u;
        const double d2 = korvtest::segmentSegmentDistance(a1, a2, toD(p), toD(p), &u, NULL);
        if (fabs(d2 - 0.9) < 1e-4 || d2 < 1e-4) continue;
        const int n = dCollide(a, ball, 1, c, sizeof(dContactGeom));
        ASSERT_EQ(n, d2 <= 0.9 ? 1 : 0) << "case " << i;
        if (n) {
            const DVec3 q = a1 + u * (a2 - a1), dir = (1 / d2) * (q - toD(p));
            expectRoundContact(0.9, d2, dir, q + (0.5 * (0.5 - 0.4 - d2)) * dir, i);
        }
    }
    EXPECT_GT(touching, 300);
    dGeomDestroy(a);
    dGeomDestroy(b);
    dGeomDestroy(ball);
}

// While the segment stays outside the box, the capsule meets it like a sphere meets a point: the
// depth is the radius minus the segment's distance from the box.
TEST_F(ShapeOracle, CapsuleBoxWithTheSegmentOutside)
{
    dGeomID cap = dCreateCapsule(NULL, 0.5f, 1.2f);
    dGeomID box = dCreateBox(NULL, 1, 1, 1);
    int touching = 0;
    for (int i = 0; i < 3000; i++) {
        dVector3 side;
        rnd.vector(side, 0.3f, 1.5f);
        dGeomBoxSetLengths(box, side[0], side[1], side[2]);
        randomPose(box, 0.1f);
        randomPose(cap, 1.6f);
        DVec3 p1, p2;
        segment(cap, p1, p2);
        const DBox b = korvtest::toDBox(dGeomGetPosition(box), dGeomGetRotation(box), side);
        double t;
        const double dist = korvtest::segmentBoxDistance(b, p1, p2, &t);
        if (dist < 1e-3 || fabs(dist - 0.5) < 1e-4) continue;
        const int n = dCollide(cap, box, 8, c, sizeof(dContactGeom));
        ASSERT_EQ(n, dist <= 0.5 ? 1 : 0) << "case " << i << " distance " << dist;
        if (!n) continue;
        touching++;
        EXPECT_NEAR(c[0].depth, 0.5 - dist, 5e-5) << "case " << i;
        // the point lies midway between the box point nearest to the segment (half the depth on
        // along the normal, which points from the box towards the capsule) and the capsule's
        // surface (half the depth back), which lies a radius from the segment
        const DVec3 onBox = toD(c[0].pos) + (0.5 * c[0].depth) * toD(c[0].normal);
        EXPECT_LT(korvtest::pointBoxDistance(b, onBox), 1e-4) << "case " << i;
        const DVec3 onSegment = toD(c[0].pos) + (0.5 - 0.5 * c[0].depth) * toD(c[0].normal);
        double u;
        EXPECT_NEAR(korvtest::segmentSegmentDistance(p1, p2, onSegment, onSegment, &u, NULL), 0, 2e-4)
            << "case " << i;
    }
    EXPECT_GT(touching, 300);
    dGeomDestroy(cap);
    dGeomDestroy(box);
}

} // namespace
