// Shared pieces of the collision tests: test geoms that stand in for shapes (a box-bounded geom
// that counts its bounds computations and can refuse partners in its finer test, and a ball with
// a collider of its own), and a fixture that initialises the library around each test.
#ifndef KORV_TESTS_COLLISION_FIXTURES_H
#define KORV_TESTS_COLLISION_FIXTURES_H

#include <math.h>
#include <set>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "collision_kernel.h"
#include "support/library_fixture.h"
#include "support/vector_checks.h"

namespace collisiontest {

// Class numbers of the test geoms: user classes, which the start-up table leaves empty.
const int kTestBoxClass = dFirstUserClass;
const int kTestBallClass = dFirstUserClass + 1;

// A box of half-extents h, bounded by the box of its rotated extents.
struct TestBox : public dxGeom {
    dReal h[3];
    int aabbComputations = 0;
    std::set<dxGeom *> refused;  // partners its finer test turns down

    TestBox(dSpaceID space, dReal hx, dReal hy, dReal hz, int cls = kTestBoxClass) : dxGeom(space, 1)
    {
        type = cls;
        h[0] = hx;
        h[1] = hy;
        h[2] = hz;
    }
    // Bound along axis i: Σj |R_ij| h_j about the centre.
    void computeAABB() override
    {
        aabbComputations++;
        const dReal *R = final_posr->R, *p = final_posr->pos;
        for (int i = 0; i < 3; i++) {
            const dReal e = fabsf(R[4 * i]) * h[0] + fabsf(R[4 * i + 1]) * h[1] + fabsf(R[4 * i + 2]) * h[2];
            aabb[2 * i] = p[i] - e;
            aabb[2 * i + 1] = p[i] + e;
        }
    }
    int AABBTest(dxGeom *o, dReal[6]) override { return refused.count(o) ? 0 : 1; }
};

// A geom without a pose, bounded by a fixed box.
struct TestSlab : public dxGeom {
    explicit TestSlab(dSpaceID space, int cls = kTestBoxClass) : dxGeom(space, 0) { type = cls; }
    void computeAABB() override
    {
        for (int i = 0; i < 6; i++) {
            aabb[i] = (i & 1) ? 1 : -1;
        }
    }
};

// A ball, collided with another ball by TestBallCollider (installed as an override).
struct TestBall : public dxGeom {
    dReal radius;
    TestBall(dSpaceID space, dReal r) : dxGeom(space, 1), radius(r) { type = kTestBallClass; }
    void computeAABB() override
    {
        for (int i = 0; i < 3; i++) {
            aabb[2 * i] = final_posr->pos[i] - radius;
            aabb[2 * i + 1] = final_posr->pos[i] + radius;
        }
    }
};
int TestBallCollider(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip);

// The library initialised around each test.
class Collision : public korvtest::LibraryFixture {};

} // namespace collisiontest

#endif
