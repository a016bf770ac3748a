// Shared pieces of the space tests: the library initialised around each test with two user geom
// classes registered (a ball with colliders of its own and a finer box test, and a geom given by
// its bounds alone), the table of space kinds and settings under test, and a deterministic
// generator.
#ifndef KORV_TESTS_SPACES_SPACES_FIXTURES_H
#define KORV_TESTS_SPACES_SPACES_FIXTURES_H

#include <stdint.h>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include "support/random.h"

namespace spacestest {

// Sorting on x, pruning on y then z.
const int kAxesXYZ = 0 | (1 << 2) | (2 << 4);

using korvtest::Random;

struct SpaceKind {
    const char *name;
    std::function<dSpaceID(dSpaceID parent)> make;
    int sapSortAxis;  // the sweep-and-prune space's sorting axis, -1 for the other kinds
};
const std::vector<SpaceKind> &AllSpaceKinds();

// Class numbers of the two user classes, valid inside a SpacesTest.
extern int g_ballClass;
extern int g_boundsClass;

// A ball of the user class: bounded by its sphere's box; its finer test drops partners whose box
// its sphere does not reach; it collides with spheres and balls.
dGeomID CreateBall(dSpaceID space, dReal radius);
// A geom whose bounds are exactly the given ones (stored as doubles, handed out as dReal); it has
// no collider.
dGeomID CreateBoundsGeom(dSpaceID space, double x0, double x1, double y0, double y1, double z0, double z1);
double *BoundsOf(dGeomID g);
void SetBounds(dGeomID g, double x0, double x1, double y0, double y1, double z0, double z1);

// Registers the two user classes (the library initialised).
void RegisterUserClasses();

// A third user class, registered on its own so that the two above keep their numbers and the
// scenes built from them stay as they are: a box centred on its position with the given half
// sizes (its bounds follow its rotation), whose finer test refuses the partners named with
// RefusePartner (at most kMaxRefused of them). It has no collider.
const int kMaxRefused = 4;
extern int g_refusingClass;
void RegisterRefusingClass();
dGeomID CreateRefusingBox(dSpaceID space, dReal hx, dReal hy, dReal hz);
void RefusePartner(dGeomID box, dGeomID partner);

class SpacesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace spacestest

#endif
