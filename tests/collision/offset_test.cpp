// Geom offsets: the getters without an offset, each setter against the pose composition worked out
// in double precision, clearing, moving the geom through its body, offsets following their body
// through steps, contacts bit for bit those of the shape placed directly, and the checks.

#include <math.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "support/reports.h"
#include "support/vector_checks.h"
#include "fixtures.h"

using namespace collisiontest;

namespace {

class Offset : public Collision {
protected:
    dWorldID world = NULL;
    dBodyID body = NULL;
    void SetUp() override
    {
        Collision::SetUp();
        world = dWorldCreate();
        body = dBodyCreate(world);
        dBodySetPosition(body, 1, -2, REAL(0.5));
        dMatrix3 R;
        dRFromAxisAndAngle(R, 1, 2, -1, REAL(0.8));
        dBodySetRotation(body, R);
    }
    void TearDown() override
    {
        dWorldDestroy(world);
        Collision::TearDown();
    }
};

// world = Rb · o + pb, in double.
void expectComposed(dGeomID g, dBodyID b, const dReal *o, const dReal *oR, double tol)
{
    const dReal *Rb = dBodyGetRotation(b), *pb = dBodyGetPosition(b);
    const dReal *p = dGeomGetPosition(g), *R = dGeomGetRotation(g);
    for (int i = 0; i < 3; i++) {
        double v = pb[i];
        for (int k = 0; k < 3; k++) {
            v += (double)Rb[4 * i + k] * o[k];
        }
        EXPECT_NEAR(p[i], v, tol) << i;
        for (int j = 0; j < 3; j++) {
            double r = 0;
            for (int k = 0; k < 3; k++) {
                r += (double)Rb[4 * i + k] * oR[4 * k + j];
            }
            EXPECT_NEAR(R[4 * i + j], r, tol) << i << j;
        }
    }
}

TEST_F(Offset, GettersWithoutAnOffsetNeedNoBody)
{
    dGeomID g = dCreateBox(NULL, 1, 1, 1);
    EXPECT_EQ(dGeomIsOffset(g), 0);
    const dReal *p = dGeomGetOffsetPosition(g), *R = dGeomGetOffsetRotation(g);
    const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p[i], 0);
    }
    EXPECT_EQ(memcmp(R, identity, sizeof(identity)), 0);
    dQuaternion q;
    dGeomGetOffsetQuaternion(g, q);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 0);
    dMatrix3 copy;
    for (dReal &v : copy) {
        v = 9;
    }
    dGeomCopyOffsetRotation(g, copy);
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[3], 9);
    EXPECT_EQ(copy[5], 1);
    dVector3 pos = {9, 9, 9, 9};
    dGeomCopyOffsetPosition(g, pos);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[3], 9);
    dGeomDestroy(g);
}

// Relative setters store what they are given (a position leaves the rotation at the identity);
// the world pose follows the body, also after it moves.
TEST_F(Offset, RelativeSettersComposeWithTheBodyPose)
{
    dGeomID g = dCreateBox(NULL, 1, 1, 1);
    dGeomSetBody(g, body);
    dGeomSetOffsetPosition(g, REAL(0.5), -1, 2);
    EXPECT_EQ(dGeomIsOffset(g), 1);
    const dReal identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(dGeomGetOffsetRotation(g), identity, sizeof(identity)), 0);
    expectComposed(g, body, dGeomGetOffsetPosition(g), dGeomGetOffsetRotation(g), 1e-5);

    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 1, REAL(-1.2));
    dGeomSetOffsetRotation(g, R);
    EXPECT_EQ(memcmp(dGeomGetOffsetRotation(g), R, sizeof(dMatrix3)), 0);
    dQuaternion q = {REAL(0.5), REAL(0.5), REAL(-0.5), REAL(0.5)};
    dGeomSetOffsetQuaternion(g, q);
    dQuaternion back;
    dGeomGetOffsetQuaternion(g, back);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(back[i], q[i], 1e-6);
    }
    expectComposed(g, body, dGeomGetOffsetPosition(g), dGeomGetOffsetRotation(g), 1e-5);

    dBodySetPosition(body, 4, 5, 6);
    dRFromAxisAndAngle(R, 1, 0, 0, REAL(2.0));
    dBodySetRotation(body, R);
    expectComposed(g, body, dGeomGetOffsetPosition(g), dGeomGetOffsetRotation(g), 1e-5);
    dGeomDestroy(g);
}

// World setters: the geom lands at the given world position, or turns to the given world rotation
// about the point where it is; the body does not move.
TEST_F(Offset, WorldSettersPlaceTheGeomWithoutMovingTheBody)
{
    dGeomID g = dCreateSphere(NULL, 1);
    dGeomSetBody(g, body);
    dMatrix3 oR;
    dRFromAxisAndAngle(oR, 1, 1, 1, REAL(0.5));
    dGeomSetOffsetRotation(g, oR);
    dVector3 bodyPos;
    memcpy(bodyPos, dBodyGetPosition(body), sizeof(bodyPos));

    dGeomSetOffsetWorldPosition(g, 3, REAL(-1.5), 7);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 3, -1.5, 7, 1e-5);
    expectComposed(g, body, dGeomGetOffsetPosition(g), oR, 1e-5);

    dMatrix3 W;
    dRFromAxisAndAngle(W, -2, 1, REAL(0.5), REAL(2.5));
    dGeomSetOffsetWorldRotation(g, W);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 3, -1.5, 7, 1e-5);
    for (int i = 0; i < 12; i++) {
        if (i % 4 != 3) {
            EXPECT_NEAR(dGeomGetRotation(g)[i], W[i], 1e-5) << i;
        }
    }
    dQuaternion q;
    dQfromR(q, oR);
    dGeomSetOffsetWorldQuaternion(g, q);
    for (int i = 0; i < 12; i++) {
        if (i % 4 != 3) {
            EXPECT_NEAR(dGeomGetRotation(g)[i], oR[i], 1e-5) << i;
        }
    }
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), 3, -1.5, 7, 1e-5);
    EXPECT_VEC3_NEAR(dBodyGetPosition(body), bodyPos[0], bodyPos[1], bodyPos[2], 0);

    // Setting the geom's position moves the body so that the geom lands there.
    dGeomSetPosition(g, -4, 2, 1);
    EXPECT_VEC3_NEAR(dGeomGetPosition(g), -4, 2, 1, 1e-5);

    // Clearing returns the geom to the body's pose; a second clear does nothing.
    dGeomClearOffset(g);
    EXPECT_EQ(dGeomIsOffset(g), 0);
    EXPECT_EQ(dGeomGetPosition(g), dBodyGetPosition(body));
    dGeomClearOffset(g);
    EXPECT_EQ(dGeomIsOffset(g), 0);
    dGeomDestroy(g);
}

// An offset geom on a falling, spinning body sits at Rb · o + pb after every step.
TEST_F(Offset, OffsetsFollowTheirBodyThroughSteps)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dMass m;
    dMassSetBox(&m, 1, 1, 2, 3);
    dBodySetMass(body, &m);
    dBodySetAngularVel(body, REAL(0.7), REAL(-1.3), REAL(2.1));
    dBodySetLinearVel(body, 1, 0, 0);
    dSpaceID space = dHashSpaceCreate(NULL);
    dGeomID g = dCreateBox(space, 1, 2, 3);
    dGeomSetBody(g, body);
    const dReal o[3] = {REAL(0.4), REAL(-0.9), REAL(1.3)};
    dGeomSetOffsetPosition(g, o[0], o[1], o[2]);
    dQuaternion q = {REAL(0.8), REAL(0.6), 0, 0};
    dGeomSetOffsetQuaternion(g, q);
    for (int step = 0; step < 30; step++) {
        dWorldStep(world, REAL(0.01));
        expectComposed(g, body, o, dGeomGetOffsetRotation(g), 1e-5);
        // The space sees the new pose too.
        dSpaceClean(space);
        dReal aabb[6];
        dGeomGetAABB(g, aabb);
        const dReal *p = dGeomGetPosition(g);
        for (int i = 0; i < 3; i++) {
            EXPECT_LT(aabb[2 * i], p[i]);
            EXPECT_GT(aabb[2 * i + 1], p[i]);
        }
    }
    dSpaceDestroy(space);
}

// Contacts of an offset geom are those of the same shape placed at its world pose, bit for bit
// apart from g1.
TEST_F(Offset, ContactsAreThoseOfTheShapePlacedDirectly)
{
    dGeomID others[] = {dCreatePlane(NULL, 0, 0, 1, -1), dCreateBox(NULL, 3, 3, 1), dCreateSphere(NULL, 1)};
    dGeomID shapes[] = {dCreateBox(NULL, 1, REAL(0.5), 2), dCreateCapsule(NULL, REAL(0.4), 2), dCreateSphere(NULL, REAL(0.9))};
    for (dGeomID g : shapes) {
        dGeomSetBody(g, body);
        dGeomSetOffsetPosition(g, REAL(0.3), REAL(0.2), REAL(-0.6));
        dMatrix3 R;
        dRFromAxisAndAngle(R, 1, 0, 1, REAL(0.9));
        dGeomSetOffsetRotation(g, R);
        dGeomID direct = NULL;
        switch (dGeomGetClass(g)) {
        case dBoxClass: {
            dVector3 sides;
            dGeomBoxGetLengths(g, sides);
            direct = dCreateBox(NULL, sides[0], sides[1], sides[2]);
            break;
        }
        case dCapsuleClass:
            direct = dCreateCapsule(NULL, REAL(0.4), 2);
            break;
        default:
            direct = dCreateSphere(NULL, REAL(0.9));
        }
        const dReal *p = dGeomGetPosition(g);
        dGeomSetPosition(direct, p[0], p[1], p[2]);
        dGeomSetRotation(direct, dGeomGetRotation(g));
        // The partners overlap the geom where it is.
        dGeomPlaneSetParams(others[0], 0, 0, 1, p[2]);
        dGeomSetPosition(others[1], p[0] + REAL(0.3), p[1] - REAL(0.2), p[2] - REAL(0.5));
        dGeomSetPosition(others[2], p[0] + REAL(0.4), p[1] + REAL(0.5), p[2] + REAL(0.1));
        for (dGeomID other : others) {
            dContactGeom a[8], b[8];
            const int na = dCollide(g, other, 8, a, sizeof(dContactGeom));
            const int nb = dCollide(direct, other, 8, b, sizeof(dContactGeom));
            ASSERT_EQ(na, nb);
            EXPECT_GT(na, 0);
            for (int k = 0; k < na; k++) {
                EXPECT_EQ(a[k].g1, g);
                EXPECT_EQ(memcmp(a[k].pos, b[k].pos, 3 * sizeof(dReal)), 0) << k;
                EXPECT_EQ(memcmp(a[k].normal, b[k].normal, 3 * sizeof(dReal)), 0) << k;
                EXPECT_EQ(memcmp(&a[k].depth, &b[k].depth, sizeof(dReal)), 0) << k;
                EXPECT_EQ(a[k].g2, b[k].g2);
                EXPECT_EQ(a[k].side1, b[k].side1);
                EXPECT_EQ(a[k].side2, b[k].side2);
            }
        }
        dGeomDestroy(direct);
        dGeomDestroy(g);
    }
    for (dGeomID o : others) {
        dGeomDestroy(o);
    }
}

TEST_F(Offset, SettersNeedAPlaceableGeomOnABody)
{
    dGeomID free = dCreateSphere(NULL, 1);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    EXPECT_KORV_DEBUG(dGeomSetOffsetPosition(free, 1, 2, 3), 2, "geom must be on a body in dGeomSetOffsetPosition()");
    EXPECT_KORV_DEBUG(dGeomSetOffsetWorldRotation(plane, dGeomGetOffsetRotation(free)), 2,
                      "geom must be placeable in dGeomSetOffsetWorldRotation()");
    EXPECT_KORV_DEBUG(dGeomSetOffsetQuaternion(free, NULL), 2, "Bad argument(s) in dGeomSetOffsetQuaternion()");
    dGeomDestroy(free);
    dGeomDestroy(plane);
}

} // namespace
