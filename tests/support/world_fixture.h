// A world to put bodies and joints in: the library is initialised around each test, bodies are
// made with a given pose, velocity and mass, and a pendulum is one call.
#ifndef KORV_TESTS_SUPPORT_WORLD_FIXTURE_H
#define KORV_TESTS_SUPPORT_WORLD_FIXTURE_H

#include <gtest/gtest.h>
#include <korv/common.h>
#include <korv/objects.h>
#include "support/library_fixture.h"

namespace korvtest {

// Pose, velocity and mass of a body to be made. The quaternion need not be normalised (the body
// normalises it); the mass is a solid sphere of the given mass and radius.
struct BodySpec {
    dReal pos[3] = {0, 0, 0};
    dReal q[4] = {1, 0, 0, 0};
    dReal lvel[3] = {0, 0, 0};
    dReal avel[3] = {0, 0, 0};
    dReal mass = 1;
    dReal radius = REAL(0.5);

    BodySpec &at(dReal x, dReal y, dReal z);
    // Rotation by `angle` about the axis (x, y, z).
    BodySpec &rotated(dReal x, dReal y, dReal z, dReal angle);
    BodySpec &moving(dReal vx, dReal vy, dReal vz);
    BodySpec &spinning(dReal wx, dReal wy, dReal wz);
    BodySpec &weighing(dReal m, dReal r);
};

dBodyID CreateBody(dWorldID w, const BodySpec &spec);

// A sphere hanging from the fixed world point `pivot` by a ball joint, at distance `length` and
// turned by `angle` from straight down towards +x. Gravity is the world's business.
struct Pendulum {
    dBodyID body;
    dJointID joint;
};
Pendulum MakeBallPendulum(dWorldID w, const dReal pivot[3], dReal length, dReal angle, dReal mass = 1,
                          dJointGroupID group = NULL);

// The initialised library with one empty world in it (destroyed in TearDown unless the test set
// `world` to null).
class WorldFixture : public LibraryFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    dBodyID body(const BodySpec &spec = BodySpec()) { return CreateBody(world, spec); }

    dWorldID world = NULL;
};

} // namespace korvtest

#endif
