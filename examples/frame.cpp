// A host program as a user of the library writes it: the frame loop of a small scene. A sphere, a
// box, a capsule, a cylinder, a convex hull (a cube given by its faces) and a second box that lands
// on the first are dropped onto the ground plane z = 0.
// Every frame the host asks the space for the pairs of geoms that may touch, turns the contacts the
// colliders find into contact joints, steps the world and empties the contacts again. Bodies that
// have come to rest fall asleep and drop out of the stepping.
//
// The scene runs twice, 5 s on the iterative stepper and 5 s on the exact one, each time from the
// same start. Every 0.25 s a line gives the time, the height of each body's centre, the number of
// contacts of that frame and how many bodies are awake; the last line tells whether every body came
// to rest where it should. The program prints the same text on every run.
#include <math.h>
#include <stdio.h>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/contact.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>

namespace {

const dReal kGravity = REAL(9.81);
const dReal kDensity = REAL(500.0);
const dReal kStep = REAL(0.01);
const int kSteps = 500;          // 5 s a stepper
const int kStepsPerReport = 25;  // 0.25 s
const int kMaxContacts = 8;      // a pair of boxes touches at up to 8 points

const dReal kSphereRadius = REAL(0.3);
const dReal kBoxSide = REAL(0.6);
const dReal kCapsuleRadius = REAL(0.2);
const dReal kCapsuleLength = REAL(0.8); // between the centres of its end caps
const dReal kCylinderRadius = REAL(0.25);
const dReal kCylinderLength = REAL(0.5);
const dReal kHullHalfSide = REAL(0.25);

// The hull: a cube of half side kHullHalfSide. Vertex i has the signs of bits 0, 1, 2 of i for
// x, y, z; each face lists its vertices counterclockwise seen from outside, and face k lies in
// plane k (outward normal, distance from the centre).
const dReal h = kHullHalfSide;
const dReal kHullPlanes[6 * 4] = {1, 0, 0, h, -1, 0, 0, h, 0, 1, 0, h, 0, -1, 0, h, 0, 0, 1, h, 0, 0, -1, h};
const dReal kHullPoints[8 * 3] = {-h, -h, -h, h, -h, -h, -h, h, -h, h, h, -h,
                                  -h, -h, h,  h, -h, h,  -h, h, h,  h, h, h};
const unsigned int kHullPolygons[6 * 5] = {4, 1, 3, 7, 5, 4, 0, 4, 6, 2, 4, 2, 6, 7, 3,
                                           4, 0, 1, 5, 4, 4, 4, 5, 7, 6, 4, 0, 2, 3, 1};

enum { kSphere, kBox, kCapsule, kCylinder, kHull, kTopBox, kBodies };
const char *const kNames[kBodies] = {"sphere", "box", "capsule", "cylinder", "hull", "top box"};

struct Scene {
    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    dBodyID bodies[kBodies] = {};
    int frameContacts = 0;
};

// A body of mass m for geom g, at (x, y, z), turned by `angle` about the axis (ax, ay, az).
dBodyID place(Scene &s, dGeomID g, const dMass &m, dReal x, dReal y, dReal z, dReal ax, dReal ay, dReal az,
              dReal angle)
{
    dBodyID b = dBodyCreate(s.world);
    dBodySetMass(b, &m);
    dGeomSetBody(g, b);
    dBodySetPosition(b, x, y, z);
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    dBodySetRotation(b, R);
    return b;
}

void build(Scene &s)
{
    s.world = dWorldCreate();
    dWorldSetGravity(s.world, 0, 0, -kGravity);
    dWorldSetQuickStepNumIterations(s.world, 20);
    dWorldSetAutoDisableFlag(s.world, 1);
    s.space = dSimpleSpaceCreate(nullptr);
    s.contacts = dJointGroupCreate(0);
    dCreatePlane(s.space, 0, 0, 1, 0); // the ground: a geom without a body

    dMass m;
    dMassSetSphere(&m, kDensity, kSphereRadius);
    s.bodies[kSphere] = place(s, dCreateSphere(s.space, kSphereRadius), m, 0, 0, 2, 1, 0, 0, 0);

    // The box comes down flat on its face.
    dMassSetBox(&m, kDensity, kBoxSide, kBoxSide, kBoxSide);
    s.bodies[kBox] = place(s, dCreateBox(s.space, kBoxSide, kBoxSide, kBoxSide), m, REAL(1.5), 0, REAL(1.0), 0,
                           0, 1, 0);

    // The capsule falls at a slant, lands on one end and lies down (its axis is the body's z).
    dMassSetCapsule(&m, kDensity, 3, kCapsuleRadius, kCapsuleLength);
    s.bodies[kCapsule] = place(s, dCreateCapsule(s.space, kCapsuleRadius, kCapsuleLength), m, REAL(-1.5), 0,
                               REAL(1.5), 0, 1, 0, REAL(0.8));

    // The cylinder (its axis is the body's z) comes down upright and stands on its end cap.
    dMassSetCylinder(&m, kDensity, 3, kCylinderRadius, kCylinderLength);
    s.bodies[kCylinder] = place(s, dCreateCylinder(s.space, kCylinderRadius, kCylinderLength), m, 0, REAL(1.5),
                                REAL(1.2), 1, 0, 0, 0);

    // The hull lands flat on a face.
    dMassSetBox(&m, kDensity, 2 * kHullHalfSide, 2 * kHullHalfSide, 2 * kHullHalfSide);
    s.bodies[kHull] = place(s, dCreateConvex(s.space, kHullPlanes, 6, kHullPoints, 8, kHullPolygons), m, 0,
                            REAL(-1.5), REAL(1.2), 0, 0, 1, REAL(0.3));

    // The second box, turned about the vertical, falls straight onto the first once that one lies
    // still.
    dMassSetBox(&m, kDensity, kBoxSide, kBoxSide, kBoxSide);
    s.bodies[kTopBox] = place(s, dCreateBox(s.space, kBoxSide, kBoxSide, kBoxSide), m, REAL(1.5), 0, REAL(3.0),
                              0, 0, 1, REAL(0.4));
}

// Called by dSpaceCollide for every pair whose bounds overlap. The ground has no body, so a
// ground pair joins the body to the static world.
void nearCallback(void *data, dGeomID o1, dGeomID o2)
{
    Scene &s = *static_cast<Scene *>(data);
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    if (b1 == b2) {
        return;
    }
    dContact c[kMaxContacts] = {};
    const int n = dCollide(o1, o2, kMaxContacts, &c[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        c[i].surface.mode = dContactApprox1 | dContactBounce;
        c[i].surface.mu = REAL(0.6);
        c[i].surface.bounce = REAL(0.2);
        c[i].surface.bounce_vel = REAL(0.2);
        dJointID j = dJointCreateContact(s.world, s.contacts, &c[i]);
        dJointAttach(j, b1, b2);
    }
    s.frameContacts += n;
}

int awake(const Scene &s)
{
    int n = 0;
    for (dBodyID b : s.bodies) {
        n += dBodyIsEnabled(b) ? 1 : 0;
    }
    return n;
}

void report(const Scene &s, double t)
{
    printf("%6.2f", t);
    for (dBodyID b : s.bodies) {
        printf(" %8.3f", (double)dBodyGetPosition(b)[2]);
    }
    printf(" %8d %6d\n", s.frameContacts, awake(s));
}

// Where each body's centre must end up: the sphere, the box, the capsule (lying down), the
// cylinder (standing) and the hull on the ground, the top box on the first box.
bool atRest(const Scene &s)
{
    const double expected[kBodies] = {kSphereRadius,       kBoxSide / 2,  kCapsuleRadius,
                                      kCylinderLength / 2, kHullHalfSide, 1.5 * kBoxSide};
    bool ok = awake(s) == 0;
    for (int i = 0; i < kBodies; ++i) {
        ok = ok && fabs(dBodyGetPosition(s.bodies[i])[2] - expected[i]) < 0.02;
    }
    return ok;
}

// One run of the scene on one stepper; true if every body came to rest where it should.
bool run(const char *name, int (*stepper)(dWorldID, dReal))
{
    Scene s;
    build(s);
    printf("%s stepper, step %.2f s\n", name, (double)kStep);
    printf("%6s", "t (s)");
    for (const char *n : kNames) {
        printf(" %8s", n);
    }
    printf(" %8s %6s\n", "contacts", "awake");
    report(s, 0);

    bool ok = true;
    for (int n = 1; n <= kSteps && ok; ++n) {
        s.frameContacts = 0;
        dSpaceCollide(s.space, &s, &nearCallback);
        ok = stepper(s.world, kStep) != 0;
        dJointGroupEmpty(s.contacts);
        if (n % kStepsPerReport == 0) {
            report(s, n * (double)kStep);
        }
    }
    if (!ok) {
        printf("the step failed\n");
    }
    ok = ok && atRest(s);
    printf("%s: %s\n\n", name, ok ? "every body at rest" : "NOT every body at rest");

    // The space takes its geoms, the contact joints go with their group, the world takes its bodies.
    dJointGroupDestroy(s.contacts);
    dSpaceDestroy(s.space);
    dWorldDestroy(s.world);
    return ok;
}

} // namespace

int main()
{
    if (!dInitKORV2(0)) {
        fprintf(stderr, "the library could not be initialised\n");
        return 1;
    }
    printf("heights (m) of the body centres dropped on the ground z = 0\n\n");
    const bool iterative = run("iterative", &dWorldQuickStep);
    const bool exact = run("exact", &dWorldStep);
    dCloseKORV();
    const bool ok = iterative && exact;
    printf("%s\n", ok ? "result: every body came to rest on both steppers" : "result: FAILED");
    return ok ? 0 : 1;
}
