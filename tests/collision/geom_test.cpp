// The geom base: construction, poses on and off bodies (with and without an offset), attachment,
// the point and vector transforms, the flag and bit accessors, low-level control, the pose-record
// cache and memory balance.

#include <string.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/vector_checks.h"
#include "fixtures.h"

using namespace collisiontest;

namespace {

void expectMat3Near(const dReal *actual, const dReal *expected, double tol)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(actual[4 * i + j], expected[4 * i + j], tol) << "element (" << i << ", " << j << ")";
        }
    }
}

// Gives a geom on a body the offset (opos, oR) by hand, as the offset functions will.
void giveOffset(dxGeom *g, const dReal opos[3], const dMatrix3 oR)
{
    g->final_posr = dAllocPosr();
    g->offset_posr = dAllocPosr();
    for (int i = 0; i < 3; i++) {
        g->offset_posr->pos[i] = opos[i];
    }
    memcpy(g->offset_posr->R, oR, sizeof(dMatrix3));
    g->gflags |= GEOM_POSR_BAD;
}

const dReal kHalfPi = REAL(1.5707963267948966);

} // namespace

typedef Collision Geom;

TEST_F(Geom, NewGeomsStartEnabledDirtyAtTheOriginWithAllBits)
{
    TestBox *g = new TestBox(NULL, 1, 1, 1);
    TestSlab *s = new TestSlab(NULL);
    EXPECT_EQ(g->gflags, 29);
    EXPECT_EQ(s->gflags, 21);
    EXPECT_EQ(s->final_posr, nullptr);
    EXPECT_EQ(dGeomGetCategoryBits(g), ~0UL);
    EXPECT_EQ(dGeomGetCollideBits(g), ~0UL);
    EXPECT_EQ(dGeomGetBody(g), nullptr);
    EXPECT_EQ(dGeomGetSpace(g), nullptr);
    EXPECT_EQ(dGeomGetData(g), nullptr);
    EXPECT_EQ(dGeomGetClass(g), kTestBoxClass);
    EXPECT_EQ(dGeomIsSpace(g), 0);
    EXPECT_EQ(dGeomIsEnabled(g), 1);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(g->aabb[i], 0);
    }
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 0, 0, 0, 0);
    dMatrix3 I;
    dRSetIdentity(I);
    expectMat3Near(dGeomGetRotation(g), I, 0);

    int marker;
    dGeomSetData(g, &marker);
    EXPECT_EQ(dGeomGetData(g), &marker);
    dGeomDisable(g);
    EXPECT_EQ(dGeomIsEnabled(g), 0);
    dGeomEnable(g);
    EXPECT_EQ(dGeomIsEnabled(g), 1);
    dGeomDestroy(g);
    dGeomDestroy(s);
}

TEST_F(Geom, SpacesAreTheClassesTenToThirteen)
{
    dSpaceID space = dSimpleSpaceCreate(NULL);
    EXPECT_EQ(dGeomIsSpace(space), 1);
    EXPECT_EQ(dGeomGetClass(space), dSimpleSpaceClass);
    TestBox *g = new TestBox(space, 1, 1, 1);
    EXPECT_EQ(dGeomGetSpace(g), space);
    for (int cls : {9, 10, 13, 14}) {
        g->type = cls;
        EXPECT_EQ(dGeomIsSpace(g), cls >= 10 && cls <= 13) << cls;
    }
    g->type = kTestBoxClass;
    dSpaceDestroy(space);
}

// The bits are unsigned long: 64 bits in the 64-bit Linux build, 32 in the other three, and every
// bit takes part in the pair filter.
TEST_F(Geom, CategoryAndCollideBitsAreAsWideAsUnsignedLong)
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__LP64__))
    EXPECT_EQ(sizeof(unsigned long), 8u);
#else
    EXPECT_EQ(sizeof(unsigned long), 4u);
#endif
    const int bits = (int)(8 * sizeof(unsigned long));
    const unsigned long top = 1UL << (bits - 1);
    dSpaceID space = dSimpleSpaceCreate(NULL);
    TestBox *a = new TestBox(space, 1, 1, 1), *b = new TestBox(space, 1, 1, 1);
    dGeomSetCategoryBits(a, top);
    dGeomSetCollideBits(a, 0);
    dGeomSetCategoryBits(b, 0);
    dGeomSetCollideBits(b, top | 1UL);
    EXPECT_EQ(dGeomGetCategoryBits(a), top);
    EXPECT_EQ(dGeomGetCollideBits(b), top | 1UL);
    int calls = 0;
    dSpaceCollide(space, &calls, [](void *d, dGeomID, dGeomID) { ++*(int *)d; });
    EXPECT_EQ(calls, 1);
    dGeomSetCollideBits(b, top >> 1);
    dSpaceCollide(space, &calls, [](void *d, dGeomID, dGeomID) { ++*(int *)d; });
    EXPECT_EQ(calls, 1);
    dSpaceDestroy(space);
}

TEST_F(Geom, PoseWithoutBodyIsStoredAndMarksTheGeomMoved)
{
    TestBox *g = new TestBox(NULL, 1, 2, 3);
    g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    dGeomSetPosition(g, 1, 2, 3);
    EXPECT_EQ(g->gflags & (GEOM_DIRTY | GEOM_AABB_BAD), GEOM_DIRTY | GEOM_AABB_BAD);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 1, 2, 3, 0);

    // A rotation without a body is copied unchanged, even when it is not orthonormal.
    dMatrix3 R = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    dGeomSetRotation(g, R);
    expectMat3Near(dGeomGetRotation(g), R, 0);

    dQuaternion q;
    dQFromAxisAndAngle(q, 1, 1, 0, REAL(0.7));
    dGeomSetQuaternion(g, q);
    dMatrix3 Rq;
    dRfromQ(Rq, q);
    expectMat3Near(dGeomGetRotation(g), Rq, 0);
    dQuaternion back;
    dGeomGetQuaternion(g, back);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(back[i], q[i], 1e-6);
    }

    // The copies: three position values; the 3×3 part of the matrix, each row's fourth value kept.
    dVector3 p = {9, 9, 9, 42};
    dGeomCopyPosition(g, p);
    EXPECT_VEC3_NEAR(p, 1, 2, 3, 0);
    EXPECT_EQ(p[3], 42);
    dMatrix3 copy;
    for (int i = 0; i < 12; i++) {
        copy[i] = 42;
    }
    dGeomCopyRotation(g, copy);
    expectMat3Near(copy, Rq, 0);
    EXPECT_EQ(copy[3], 42);
    EXPECT_EQ(copy[7], 42);
    EXPECT_EQ(copy[11], 42);

    // Bounds follow the pose when read.
    dReal aabb[6];
    dGeomSetRotation(g, Rq);
    dGeomSetPosition(g, 10, 0, 0);
    dRSetIdentity(R);
    dGeomSetRotation(g, R);
    dGeomGetAABB(g, aabb);
    EXPECT_EQ(aabb[0], 9);
    EXPECT_EQ(aabb[1], 11);
    EXPECT_EQ(aabb[2], -2);
    EXPECT_EQ(aabb[5], 3);
    EXPECT_FALSE(g->gflags & GEOM_AABB_BAD);
    dGeomDestroy(g);
}

// On a body without offset the geom shares the body's pose: setting the geom's pose moves the body.
TEST_F(Geom, PoseOnABodyMovesTheBody)
{
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    TestBox *g = new TestBox(NULL, 1, 1, 1), *other = new TestBox(NULL, 1, 1, 1);
    dGeomSetBody(g, b);
    dGeomSetBody(other, b);
    EXPECT_EQ(dGeomGetBody(g), b);
    EXPECT_EQ(g->final_posr, &b->posr);
    other->gflags &= ~GEOM_DIRTY;

    dGeomSetPosition(g, 1, 2, 3);
    EXPECT_VEC3_NEAR(dBodyGetPosition(b), 1, 2, 3, 0);
    EXPECT_TRUE(other->gflags & GEOM_DIRTY);  // every geom of the body is marked

    // A negative quaternion stays as the body stored it.
    dQuaternion q = {-REAL(0.5), REAL(0.5), REAL(0.5), REAL(0.5)};
    dGeomSetQuaternion(g, q);
    dQuaternion got;
    dGeomGetQuaternion(g, got);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(got[i], dBodyGetQuaternion(b)[i]);
        EXPECT_NEAR(got[i], q[i], 1e-6);
    }

    // dGeomSetRotation goes through the body, which makes the matrix orthonormal.
    dMatrix3 R = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    dGeomSetRotation(g, R);
    dMatrix3 I;
    dRSetIdentity(I);
    expectMat3Near(dGeomGetRotation(g), I, 1e-6);
    dGeomDestroy(g);
    dGeomDestroy(other);
    dWorldDestroy(w);
}

// A geom with an offset sits at pb + Rb·opos with rotation Rb·oR; setting its pose moves the body so
// that the geom lands where asked, with the offset unchanged.
TEST_F(Geom, PoseWithAnOffsetMovesTheBodyAroundTheOffset)
{
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    TestBox *g = new TestBox(NULL, 1, 1, 1);
    dGeomSetBody(g, b);
    const dReal opos[3] = {1, 0, 0};
    dMatrix3 oR;
    dRFromAxisAndAngle(oR, 0, 0, 1, kHalfPi);
    giveOffset(g, opos, oR);

    dMatrix3 Rb;
    dRFromAxisAndAngle(Rb, 0, 1, 0, kHalfPi);  // body x axis to world -z
    dBodySetRotation(b, Rb);
    dBodySetPosition(b, 0, 0, 5);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 0, 0, 4, 1e-6);

    dGeomSetPosition(g, 10, 0, 0);
    EXPECT_VEC3_NEAR(dBodyGetPosition(b), 10, 0, 1, 1e-6);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 10, 0, 0, 1e-6);

    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, REAL(0.3));
    dGeomSetRotation(g, R);
    expectMat3Near(dGeomGetRotation(g), R, 1e-5);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 10, 0, 0, 1e-5);

    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 1, 1, REAL(1.1));
    dGeomSetQuaternion(g, q);
    dRfromQ(R, q);
    expectMat3Near(dGeomGetRotation(g), R, 1e-5);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 10, 0, 0, 1e-5);
    // With an offset the quaternion is the world matrix's.
    dQuaternion got;
    dGeomGetQuaternion(g, got);
    const double sign = got[0] * q[0] < 0 ? -1 : 1;
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(got[i], sign * q[i], 1e-5);
    }

    // Detaching keeps the world pose and drops the offset.
    dVector3 before;
    dGeomCopyPosition(g, before);
    dMatrix3 beforeR;
    memcpy(beforeR, dGeomGetRotation(g), sizeof(beforeR));
    dGeomSetBody(g, NULL);
    EXPECT_EQ(g->offset_posr, nullptr);
    EXPECT_EQ(dGeomGetBody(g), nullptr);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), before[0], before[1], before[2], 0);
    expectMat3Near(dGeomGetRotation(g), beforeR, 0);
    dGeomDestroy(g);
    dWorldDestroy(w);
}

TEST_F(Geom, AttachingAndDetaching)
{
    dWorldID w = dWorldCreate();
    dBodyID b1 = dBodyCreate(w), b2 = dBodyCreate(w);
    dBodySetPosition(b1, 1, 2, 3);
    dBodySetPosition(b2, -1, -2, -3);
    TestBox *g = new TestBox(NULL, 1, 1, 1);

    // Attaching to the body it sits on only marks it moved.
    dGeomSetBody(g, b1);
    g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    dGeomSetBody(g, b1);
    EXPECT_EQ(g->gflags & (GEOM_DIRTY | GEOM_AABB_BAD), GEOM_DIRTY | GEOM_AABB_BAD);
    EXPECT_EQ(dBodyGetFirstGeom(b1), g);
    EXPECT_EQ(dGeomGetBodyNext(g), nullptr);

    // Detaching without an offset copies the body's pose into a record of the geom's own, and does
    // not mark the geom moved.
    g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    dGeomSetBody(g, NULL);
    EXPECT_NE(g->final_posr, &b1->posr);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 1, 2, 3, 0);
    EXPECT_EQ(g->gflags & GEOM_DIRTY, 0);
    EXPECT_EQ(dBodyGetFirstGeom(b1), nullptr);
    dGeomSetBody(g, NULL);  // nothing

    // Attached with an offset and moved to a different body, the offset is gone and the geom has
    // exactly the new body's pose.
    dGeomSetBody(g, b1);
    const dReal opos[3] = {0, 0, 1};
    dMatrix3 oR;
    dRFromAxisAndAngle(oR, 1, 0, 0, 1);
    giveOffset(g, opos, oR);
    dGeomSetBody(g, b2);
    EXPECT_EQ(g->offset_posr, nullptr);
    EXPECT_EQ(g->gflags & GEOM_POSR_BAD, 0);
    EXPECT_EQ(g->final_posr, &b2->posr);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), -1, -2, -3, 0);
    EXPECT_EQ(dBodyGetFirstGeom(b1), nullptr);
    EXPECT_EQ(dBodyGetFirstGeom(b2), g);

    // A body's geom list: the newest first; removing one in the middle keeps the others linked.
    TestBox *h = new TestBox(NULL, 1, 1, 1), *k = new TestBox(NULL, 1, 1, 1);
    dGeomSetBody(h, b2);
    dGeomSetBody(k, b2);
    EXPECT_EQ(dBodyGetFirstGeom(b2), k);
    EXPECT_EQ(dGeomGetBodyNext(k), h);
    EXPECT_EQ(dGeomGetBodyNext(h), g);
    dGeomDestroy(h);
    EXPECT_EQ(dGeomGetBodyNext(k), g);
    // Destroying the body detaches the rest; they keep its pose.
    dBodyDestroy(b2);
    EXPECT_EQ(dGeomGetBody(g), nullptr);
    EXPECT_VEC3_NEAR(dGeomGetPosition(k), -1, -2, -3, 0);
    dGeomDestroy(g);
    dGeomDestroy(k);
    dWorldDestroy(w);
}

// pos + R·p and back; vectors by R and Rᵀ; a geom without a pose returns its input.
TEST_F(Geom, PointAndVectorTransforms)
{
    TestBox *g = new TestBox(NULL, 1, 1, 1);
    dGeomSetPosition(g, 1, 2, 3);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, kHalfPi);  // x to y, y to -x
    dGeomSetRotation(g, R);
    dVector3 r;
    dGeomGetRelPointPos(g, 1, 0, 0, r);
    EXPECT_VEC3_NEAR(r, 1, 3, 3, 1e-6);
    dGeomGetPosRelPoint(g, 1, 3, 3, r);
    EXPECT_VEC3_NEAR(r, 1, 0, 0, 1e-6);
    dGeomVectorToWorld(g, 0, 1, 0, r);
    EXPECT_VEC3_NEAR(r, -1, 0, 0, 1e-6);
    dGeomVectorFromWorld(g, -1, 0, 0, r);
    EXPECT_VEC3_NEAR(r, 0, 1, 0, 1e-6);

    dSpaceID space = dSimpleSpaceCreate(NULL);
    typedef void Transform(dGeomID, dReal, dReal, dReal, dVector3);
    for (Transform *t : {&dGeomGetRelPointPos, &dGeomGetPosRelPoint, &dGeomVectorToWorld, &dGeomVectorFromWorld}) {
        dVector3 out = {0, 0, 0, 7};
        t(space, 4, 5, 6, out);
        EXPECT_EQ(out[0], 4);
        EXPECT_EQ(out[1], 5);
        EXPECT_EQ(out[2], 6);
        EXPECT_EQ(out[3], 7);
    }
    // A geom without a pose: detaching does nothing, the bounds still work.
    dGeomSetBody(space, NULL);
    dReal aabb[6];
    dGeomGetAABB(space, aabb);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(aabb[i], 0);
    }
    dSpaceDestroy(space);
    dGeomDestroy(g);
}

// A request of the right size with data goes ahead; any other learns the size and fails, except a
// request that needs no data.
TEST_F(Geom, ControlValueSizeCheck)
{
    TestBox *g = new TestBox(NULL, 1, 1, 1);
    int value = 0, size = 4;
    EXPECT_TRUE(g->checkControlValueSizeValidity(&value, &size, 4));
    size = 2;
    EXPECT_FALSE(g->checkControlValueSizeValidity(&value, &size, 4));
    EXPECT_EQ(size, 4);
    EXPECT_FALSE(g->checkControlValueSizeValidity(NULL, &size, 4));
    size = 9;
    EXPECT_TRUE(g->checkControlValueSizeValidity(NULL, &size, 0));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(g->getParentSpaceTLSKind(), 0u);
    dSpaceID space = dSimpleSpaceCreate(NULL);
    dSpaceAdd(space, g);
    EXPECT_EQ(g->getParentSpaceTLSKind(), 0u);
    g->updateZeroSizedFlag(true);
    EXPECT_EQ(g->gflags & GEOM_ZERO_SIZED, GEOM_ZERO_SIZED);
    g->updateZeroSizedFlag(false);
    EXPECT_EQ(g->gflags & GEOM_ZERO_SIZED, 0);
    dSpaceDestroy(space);
}

// With an empty slot, the first record given back is kept and the second freed; the next record
// taken is the kept one.
TEST(GeomPosr, TheCacheKeepsOneRecord)
{
    dClearPosrCache();
    korvtest::CountingAllocator counter;
    dxPosR *a = dAllocPosr(), *b = dAllocPosr();
    EXPECT_EQ(counter.liveBlocks(), 2u);
    dFreePosr(a);
    dFreePosr(b);
    EXPECT_EQ(counter.liveBlocks(), 1u);
    EXPECT_EQ(dAllocPosr(), a);
    dFreePosr(a);
    dClearPosrCache();
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
    dClearPosrCache();  // an empty slot: nothing
}

// Geoms on bodies, with offsets, in nested spaces, destroyed in every way: nothing is left once
// the library is closed.
TEST(GeomMemory, EverythingIsGivenBackAfterClose)
{
    dClearPosrCache();
    korvtest::CountingAllocator counter;
    {
        ASSERT_TRUE(dInitKORV2(0));
        dWorldID w = dWorldCreate();
        dBodyID b = dBodyCreate(w);
        dSpaceID outer = dSimpleSpaceCreate(NULL), inner = dSimpleSpaceCreate(outer);
        TestBox *g1 = new TestBox(inner, 1, 1, 1), *g2 = new TestBox(outer, 1, 1, 1);
        TestBox *g3 = new TestBox(inner, 1, 1, 1);
        dGeomSetBody(g1, b);
        dGeomSetBody(g2, b);
        const dReal opos[3] = {1, 1, 1};
        dMatrix3 I;
        dRSetIdentity(I);
        giveOffset(g2, opos, I);
        dSpaceSetCleanup(inner, 0);
        dSpaceRemove(outer, inner);
        dSpaceDestroy(inner);  // its two members live on, in no space
        EXPECT_EQ(dGeomGetSpace(g1), nullptr);
        EXPECT_EQ(dGeomGetSpace(g3), nullptr);
        dGeomDestroy(g1);
        dGeomDestroy(g3);
        dSpaceDestroy(outer);  // destroys g2 with it
        dBodyDestroy(b);
        dWorldDestroy(w);
        dCloseKORV();
    }
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
}

TEST(GeomDeathTest, ArgumentChecks)
{
    EXPECT_KORV_DEBUG(dGeomSetData(NULL, NULL), 2, "Bad argument(s) in dGeomSetData()");
    EXPECT_KORV_DEBUG(dGeomSetPosition(new TestSlab(NULL), 0, 0, 0), 2,
                      "geom must be placeable in dGeomSetPosition()");
    EXPECT_KORV_DEBUG(dGeomSetBody(dSimpleSpaceCreate(NULL), dBodyCreate(dWorldCreate())), 2,
                      "geom must be placeable in dGeomSetBody()");
    EXPECT_KORV_DEBUG(dGeomSetRotation(new TestBox(NULL, 1, 1, 1), NULL), 2, "Bad argument(s) in dGeomSetRotation()");
}

// The base class treats every control request as a bad argument; a missing size is the
// interface's own complaint.
TEST(GeomDeathTest, LowLevelControl)
{
    int size = 0;
    EXPECT_KORV_DEBUG(dGeomLowLevelControl(new TestBox(NULL, 1, 1, 1), dGeomColliderControlClass,
                                           dGeomCommonAnyControlCode, NULL, &size),
                      2, "Bad argument(s) in controlGeometry()");
    EXPECT_KORV_DEBUG(dGeomLowLevelControl(new TestBox(NULL, 1, 1, 1), 0, 0, NULL, NULL), 2,
                      "Bad argument(s) in dGeomLowLevelControl()");
}

// Enabling and disabling is allowed while the geom's space searches pairs; bits and poses are not.
TEST(GeomDeathTest, LockedSpaceRefusesBitsButNotEnabling)
{
    EXPECT_KORV_DEBUG(
        {
            dSpaceID space = dSimpleSpaceCreate(NULL);
            TestBox *g = new TestBox(space, 1, 1, 1);
            space->lock_count = 1;
            dGeomDisable(g);
            dGeomEnable(g);
            dGeomSetCategoryBits(g, 1);
        },
        2, "invalid operation for locked space in dGeomSetCategoryBits()");
}

// The offset pose is computed only for a geom that has both an offset and a body.
TEST(GeomDeathTest, ComputePosrNeedsAnOffset)
{
    EXPECT_KORV_DEBUG(
        {
            TestBox *g = new TestBox(NULL, 1, 1, 1);
            g->gflags |= GEOM_POSR_BAD;
            dGeomGetPosition(g);
        },
        1, "assertion \"offset_posr\" failed in computePosr() [korv/src/collision_kernel:");
}
