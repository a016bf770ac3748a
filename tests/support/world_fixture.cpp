// A world to put bodies and joints in: bodies from a description, a ball pendulum, and the
// fixture that initialises the library around a world.
#include "support/world_fixture.h"

#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/mass.h>

namespace korvtest {

// Each setter returns the spec itself, so calls chain on a temporary, and whatever is not set
// keeps its default from the struct.
BodySpec &BodySpec::at(dReal x, dReal y, dReal z)
{
    pos[0] = x;
    pos[1] = y;
    pos[2] = z;
    return *this;
}

BodySpec &BodySpec::rotated(dReal x, dReal y, dReal z, dReal angle)
{
    dQFromAxisAndAngle(q, x, y, z, angle);
    return *this;
}

BodySpec &BodySpec::moving(dReal vx, dReal vy, dReal vz)
{
    lvel[0] = vx;
    lvel[1] = vy;
    lvel[2] = vz;
    return *this;
}

BodySpec &BodySpec::spinning(dReal wx, dReal wy, dReal wz)
{
    avel[0] = wx;
    avel[1] = wy;
    avel[2] = wz;
    return *this;
}

BodySpec &BodySpec::weighing(dReal m, dReal r)
{
    mass = m;
    radius = r;
    return *this;
}

// The mass is the sphere's total, not a density, so the radius alters only how the body resists
// turning.
dBodyID CreateBody(dWorldID w, const BodySpec &spec)
{
    dBodyID b = dBodyCreate(w);
    dMass m;
    dMassSetSphereTotal(&m, spec.mass, spec.radius);
    dBodySetMass(b, &m);
    dBodySetPosition(b, spec.pos[0], spec.pos[1], spec.pos[2]);
    dBodySetQuaternion(b, spec.q);
    dBodySetLinearVel(b, spec.lvel[0], spec.lvel[1], spec.lvel[2]);
    dBodySetAngularVel(b, spec.avel[0], spec.avel[1], spec.avel[2]);
    return b;
}

Pendulum MakeBallPendulum(dWorldID w, const dReal pivot[3], dReal length, dReal angle, dReal mass,
                          dJointGroupID group)
{
    BodySpec spec;
    // With angle 0 the body is `length` straight below the pivot; with a quarter turn it is level
    // with it, `length` away along +x.
    spec.at(pivot[0] + length * dSin(angle), pivot[1], pivot[2] - length * dCos(angle));
    spec.weighing(mass, REAL(0.1));
    Pendulum p;
    p.body = CreateBody(w, spec);
    p.joint = dJointCreateBall(w, group);
    // The null second body ties the joint to the static world.
    dJointAttach(p.joint, p.body, NULL);
    dJointSetBallAnchor(p.joint, pivot[0], pivot[1], pivot[2]);
    return p;
}

void WorldFixture::SetUp()
{
    LibraryFixture::SetUp();
    // A fatal assertion in the base returns only from the base's SetUp, so without this test a
    // world would be made in a library that failed to start.
    if (HasFatalFailure()) {
        return;
    }
    world = dWorldCreate();
    ASSERT_NE(world, nullptr);
}

void WorldFixture::TearDown()
{
    // Null also when SetUp stopped early. The world has to go before the base tears the library
    // down.
    if (world != NULL) {
        dWorldDestroy(world);
        world = NULL;
    }
    LibraryFixture::TearDown();
}

} // namespace korvtest
