// The geom transform: its accessors and checks, the wrapped geom's world pose and box, contacts
// bit for bit those of the shape placed directly, the body the wrapped geom carries during the
// call, ownership of the wrapped geom, and the geoms a transform refuses to wrap.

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

// The contact fields a placement must reproduce exactly: all but g1.
void expectSameContactsApartFromG1(const std::vector<dContactGeom> &a, const std::vector<dContactGeom> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); k++) {
        EXPECT_EQ(memcmp(a[k].pos, b[k].pos, 3 * sizeof(dReal)), 0) << k;
        EXPECT_EQ(memcmp(a[k].normal, b[k].normal, 3 * sizeof(dReal)), 0) << k;
        EXPECT_EQ(memcmp(&a[k].depth, &b[k].depth, sizeof(dReal)), 0) << k;
        EXPECT_EQ(a[k].g2, b[k].g2) << k;
        EXPECT_EQ(a[k].side1, b[k].side1) << k;
        EXPECT_EQ(a[k].side2, b[k].side2) << k;
    }
}

std::vector<dContactGeom> collide(dGeomID a, dGeomID b)
{
    std::vector<dContactGeom> c(8);
    c.resize(dCollide(a, b, 8, c.data(), sizeof(dContactGeom)));
    return c;
}

// The wrapped geom's world pose, worked out as the transform does: p = Rt po + pt, R = Rt Ro.
void composedPose(dGeomID tr, dGeomID obj, dVector3 p, dMatrix3 R)
{
    dMultiply0_331(p, dGeomGetRotation(tr), dGeomGetPosition(obj));
    const dReal *pt = dGeomGetPosition(tr);
    p[0] += pt[0];
    p[1] += pt[1];
    p[2] += pt[2];
    dMultiply0_333(R, dGeomGetRotation(tr), dGeomGetRotation(obj));
}

class Transform : public Collision {};

TEST_F(Transform, StartsEmptyAndStoresItsSettings)
{
    dGeomID tr = dCreateGeomTransform(NULL);
    EXPECT_EQ(dGeomGetClass(tr), dGeomTransformClass);
    EXPECT_EQ(dGeomTransformGetGeom(tr), (dGeomID)NULL);
    EXPECT_EQ(dGeomTransformGetCleanup(tr), 0);
    EXPECT_EQ(dGeomTransformGetInfo(tr), 0);
    dGeomTransformSetCleanup(tr, 7);
    dGeomTransformSetInfo(tr, 5);
    EXPECT_EQ(dGeomTransformGetCleanup(tr), 7);
    EXPECT_EQ(dGeomTransformGetInfo(tr), 5);

    // Without a wrapped geom: an all-zero box and no contacts with anything.
    dGeomSetPosition(tr, 3, 4, 5);
    dReal aabb[6];
    dGeomGetAABB(tr, aabb);
    for (dReal v : aabb) {
        EXPECT_EQ(v, 0);
    }
    dGeomID s = dCreateSphere(NULL, 100);
    EXPECT_TRUE(collide(tr, s).empty());
    EXPECT_TRUE(collide(s, tr).empty());
    EXPECT_KORV_DEBUG(dGeomTransformGetGeom(s), 2, "argument not a geom transform in dGeomTransformGetGeom()");
    dGeomDestroy(s);
    dGeomDestroy(tr);
}

// Relative position (1, 0, 0) in a transform at (0, 2, 0) turned 90 degrees about z: the wrapped
// sphere's world centre is (0, 3, 0), and the transform's box is the sphere's box there.
TEST_F(Transform, PlacesTheWrappedGeomAtTheComposedPose)
{
    dGeomID tr = dCreateGeomTransform(NULL);
    dGeomID s = dCreateSphere(NULL, REAL(0.5));
    dGeomSetPosition(s, 1, 0, 0);
    dGeomTransformSetGeom(tr, s);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, (dReal)(3.14159265358979323846 / 2));
    dGeomSetRotation(tr, R);
    dGeomSetPosition(tr, 0, 2, 0);
    dReal aabb[6];
    dGeomGetAABB(tr, aabb);
    const double expected[6] = {-0.5, 0.5, 2.5, 3.5, -0.5, 0.5};
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(aabb[i], expected[i], 1e-6) << i;
    }
    // The wrapped geom keeps its own relative pose.
    EXPECT_VEC3_NEAR(dGeomGetPosition(s), 1, 0, 0, 0);

    dGeomID probe = dCreateSphere(NULL, REAL(0.25));
    dGeomSetPosition(probe, 0, REAL(3.6), 0);
    std::vector<dContactGeom> c = collide(tr, probe);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].depth, 0.15, 1e-5);
    EXPECT_EQ(c[0].g1, s);
    dGeomDestroy(probe);
    dGeomDestroy(tr);
    dGeomDestroy(s);
}

// Wrapped shapes give the contacts of the same shape placed at the composed pose directly, bit for
// bit apart from g1, in both orders and with either info mode.
TEST_F(Transform, ContactsAreThoseOfTheShapePlacedDirectly)
{
    struct Shape {
        dGeomID (*make)();
    };
    const Shape shapes[] = {
        {[]() { return dCreateBox(NULL, REAL(1.0), REAL(0.6), REAL(0.8)); }},
        {[]() { return dCreateSphere(NULL, REAL(0.7)); }},
        {[]() { return dCreateCapsule(NULL, REAL(0.3), REAL(1.2)); }},
    };
    dGeomID others[] = {dCreateBox(NULL, 2, 2, REAL(0.5)), dCreatePlane(NULL, 0, 0, 1, REAL(0.1)),
                        dCreateSphere(NULL, REAL(0.6))};
    dGeomSetPosition(others[0], REAL(0.2), REAL(-0.1), REAL(-0.3));
    dGeomSetPosition(others[2], REAL(0.4), REAL(0.3), REAL(0.2));
    for (const Shape &shape : shapes) {
        for (dGeomID other : others) {
            for (int info = 0; info < 2; info++) {
                dGeomID tr = dCreateGeomTransform(NULL);
                dGeomID obj = shape.make();
                dMatrix3 Ro, Rt;
                dRFromAxisAndAngle(Ro, 1, 1, 0, REAL(0.4));
                dRFromAxisAndAngle(Rt, REAL(-0.3), 1, REAL(0.5), REAL(1.1));
                dGeomSetRotation(obj, Ro);
                dGeomSetPosition(obj, REAL(0.15), REAL(-0.2), REAL(0.05));
                dGeomSetRotation(tr, Rt);
                dGeomSetPosition(tr, REAL(0.1), REAL(0.05), REAL(0.25));
                dGeomTransformSetGeom(tr, obj);
                dGeomTransformSetCleanup(tr, 1);
                dGeomTransformSetInfo(tr, info);

                dGeomID direct = shape.make();
                dVector3 p;
                dMatrix3 R;
                composedPose(tr, obj, p, R);
                dGeomSetPosition(direct, p[0], p[1], p[2]);
                dGeomSetRotation(direct, R);

                const std::vector<dContactGeom> wrapped = collide(tr, other), placed = collide(direct, other);
                ASSERT_FALSE(placed.empty());
                expectSameContactsApartFromG1(wrapped, placed);
                for (const dContactGeom &c : wrapped) {
                    EXPECT_EQ(c.g1, info ? tr : obj);
                }
                // The other order: the transform is g2, the contacts turned back.
                std::vector<dContactGeom> wrappedRev = collide(other, tr), placedRev = collide(other, direct);
                ASSERT_EQ(wrappedRev.size(), placedRev.size());
                for (size_t k = 0; k < wrappedRev.size(); k++) {
                    EXPECT_EQ(wrappedRev[k].g2, info ? tr : obj);
                    wrappedRev[k].g2 = placedRev[k].g2;
                    std::swap(wrappedRev[k].g1, wrappedRev[k].g2);
                    std::swap(placedRev[k].g1, placedRev[k].g2);
                }
                expectSameContactsApartFromG1(wrappedRev, placedRev);
                dGeomDestroy(direct);
                dGeomDestroy(tr);
            }
        }
    }
    for (dGeomID o : others) {
        dGeomDestroy(o);
    }
}

dBodyID g_seenBody;
const dxPosR *g_seenPosr;
int recordBodyCollider(dGeomID o1, dGeomID, int, dContactGeom *, int)
{
    g_seenBody = dGeomGetBody(o1);
    g_seenPosr = ((dxGeom *)o1)->final_posr;
    return 0;
}

// During the call the wrapped geom carries the transform's body and pose, afterwards its own
// again; a geom on the same body meets neither the transform nor, inside, the wrapped geom.
TEST_F(Transform, TheWrappedGeomCarriesTheTransformsBodyDuringTheCall)
{
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    dGeomID tr = dCreateGeomTransform(NULL);
    dGeomID obj = dCreateSphere(NULL, 1);
    dGeomTransformSetGeom(tr, obj);
    dGeomSetBody(tr, body);
    dGeomID box = dCreateBox(NULL, 1, 1, 1);
    const dxPosR *ownPosr = ((dxGeom *)obj)->final_posr;

    dSetColliderOverride(dSphereClass, dBoxClass, &recordBodyCollider);
    g_seenBody = NULL;
    collide(tr, box);
    EXPECT_EQ(g_seenBody, body);
    EXPECT_NE(g_seenPosr, ownPosr);
    EXPECT_EQ(dGeomGetBody(obj), (dBodyID)NULL);
    EXPECT_EQ(((dxGeom *)obj)->final_posr, ownPosr);

    dGeomSetBody(box, body);
    g_seenBody = NULL;
    EXPECT_TRUE(collide(tr, box).empty());
    EXPECT_EQ(g_seenBody, (dBodyID)NULL);

    dGeomDestroy(box);
    dGeomDestroy(tr);
    dGeomDestroy(obj);
    dWorldDestroy(world);
}

int g_destroyed;
void countDestroyed(dGeomID) { g_destroyed++; }
dColliderFn *noColliders(int) { return NULL; }
void unitBox(dGeomID g, dReal aabb[6])
{
    const dReal *p = dGeomGetPosition(g);
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = p[i] - 1;
        aabb[2 * i + 1] = p[i] + 1;
    }
}

// With cleanup off the wrapped geom outlives the transform; with it on it dies with the transform
// or when replaced, but setting the geom already held keeps it. Setting a geom marks the
// transform moved: its space sees the new box.
TEST_F(Transform, OwnsTheWrappedGeomOnlyWithCleanup)
{
    dGeomClass cls = {0, &noColliders, &unitBox, NULL, &countDestroyed};
    const int counted = dCreateGeomClass(&cls);
    g_destroyed = 0;

    dGeomID tr = dCreateGeomTransform(NULL);
    dGeomID a = dCreateGeom(counted);
    dGeomTransformSetGeom(tr, a);
    dGeomDestroy(tr);
    EXPECT_EQ(g_destroyed, 0);

    dSpaceID space = dSimpleSpaceCreate(NULL);
    tr = dCreateGeomTransform(space);
    dGeomTransformSetCleanup(tr, 1);
    dGeomTransformSetGeom(tr, a);
    dGeomTransformSetGeom(tr, a);
    EXPECT_EQ(g_destroyed, 0);
    dSpaceClean(space);
    EXPECT_EQ(((dxGeom *)tr)->gflags & GEOM_DIRTY, 0);

    dGeomID b = dCreateGeom(counted);
    dGeomSetPosition(b, 5, 0, 0);
    dGeomTransformSetGeom(tr, b);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_NE(((dxGeom *)tr)->gflags & GEOM_DIRTY, 0);
    dSpaceClean(space);
    EXPECT_EQ(((dxGeom *)tr)->aabb[0], 4);
    dSpaceDestroy(space);
    EXPECT_EQ(g_destroyed, 2);
}

// A geom without a pose record of its own, or one that would make the transform wrap itself, is
// refused; so is a wrapped geom that sits in a space or on a body when the pair is collided.
TEST_F(Transform, RefusesWhatItCannotWrap)
{
    dGeomID tr = dCreateGeomTransform(NULL);
    dGeomID inner = dCreateGeomTransform(NULL);
    dGeomTransformSetGeom(inner, tr);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dSpaceID space = dSimpleSpaceCreate(NULL);
    EXPECT_KORV_DEBUG(dGeomTransformSetGeom(tr, plane), 2, "Bad argument(s) in dGeomTransformSetGeom()");
    EXPECT_KORV_DEBUG(dGeomTransformSetGeom(tr, (dGeomID)space), 2, "Bad argument(s) in dGeomTransformSetGeom()");
    EXPECT_KORV_DEBUG(dGeomTransformSetGeom(tr, tr), 2, "Bad argument(s) in dGeomTransformSetGeom()");
    EXPECT_KORV_DEBUG(dGeomTransformSetGeom(tr, inner), 2, "Bad argument(s) in dGeomTransformSetGeom()");

    dGeomTransformSetGeom(inner, NULL);
    dGeomID s = dCreateSphere(space, 1);
    dGeomTransformSetGeom(tr, s);
    EXPECT_KORV_DEBUG(collide(tr, plane), 2, "GeomTransform encapsulated object must not be in a space in dCollideTransform()");
    dSpaceRemove(space, s);
    dWorldID world = dWorldCreate();
    dGeomSetBody(s, dBodyCreate(world));
    EXPECT_KORV_DEBUG(collide(tr, plane), 2,
                      "GeomTransform encapsulated object must not be attached to a body in dCollideTransform()");
    dGeomDestroy(tr);
    dGeomDestroy(inner);
    dGeomDestroy(s);
    dGeomDestroy(plane);
    dSpaceDestroy(space);
    dWorldDestroy(world);
}

} // namespace
