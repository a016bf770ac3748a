// A whole frame as a host runs it: a world, a simple space with the ground plane z = 0 in it, and
// a near callback that turns every touching pair into contact joints of one group. Each step
// collides (through dSpaceCollide, or by calling dCollide on every pair of the space's geoms),
// steps with the given stepper and empties the group again.
//
// Dropping a shape is one line: make its geom in `scene.space` and hand it to drop() with its mass,
//
//     scene.drop(dCreateCylinder(scene.space, r, l), korvtest::CylinderMass(r, l), x, y, z);
//
// which gives it a body at (x, y, z). dropSphere, dropBox and dropCapsule do that for the shapes
// whose geoms exist from the start. The library must be initialised while a scene lives.
#ifndef KORV_TESTS_SUPPORT_FRAME_SCENE_H
#define KORV_TESTS_SUPPORT_FRAME_SCENE_H

#include <utility>
#include <vector>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/contact.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/steppers.h"

namespace korvtest {

// How the scene finds its contacts each step.
enum class Broadphase {
    SpaceCollide, // dSpaceCollide over the space, the near callback calls dCollide
    AllPairs,     // dCollide called on every pair of the space's geoms, no broad phase at all
};

inline const char *BroadphaseName(Broadphase b)
{
    return b == Broadphase::SpaceCollide ? "SpaceCollide" : "AllPairs";
}

inline void PrintTo(Broadphase b, std::ostream *os)
{
    *os << BroadphaseName(b);
}

// The kind of space the scene's geoms live in.
enum class SpaceKind { Simple, Hash, SweepAndPrune, QuadTree };

const SpaceKind kSpaceKinds[4] = {SpaceKind::Simple, SpaceKind::Hash, SpaceKind::SweepAndPrune,
                                  SpaceKind::QuadTree};

inline const char *SpaceKindName(SpaceKind k)
{
    return k == SpaceKind::Simple ? "Simple" : k == SpaceKind::Hash ? "Hash"
         : k == SpaceKind::SweepAndPrune ? "SweepAndPrune" : "QuadTree";
}

inline void PrintTo(SpaceKind k, std::ostream *os)
{
    *os << SpaceKindName(k);
}

// A top-level space of the kind; the quadtree covers [-quadExtent, quadExtent] in x and y around
// the origin, five levels deep.
dSpaceID CreateSpaceOfKind(SpaceKind kind, dReal quadExtent = 100);

// Masses of the given total (kg) for the shapes' own extents, long axis along the body's z.
dMass SphereMass(dReal radius, dReal total = 1);
dMass BoxMass(dReal lx, dReal ly, dReal lz, dReal total = 1);
dMass CapsuleMass(dReal radius, dReal length, dReal total = 1);
dMass CylinderMass(dReal radius, dReal length, dReal total = 1);

class FrameScene {
public:
    // Gravity −9.81 along z, the iterative stepper at 20 iterations, sleeping on with the library's
    // default thresholds. Contacts: dContactApprox1 friction of mu 0.5, up to kMaxContacts a pair.
    explicit FrameScene(Broadphase broadphase = Broadphase::SpaceCollide, SpaceKind kind = SpaceKind::Simple);
    ~FrameScene();
    FrameScene(const FrameScene &) = delete;
    FrameScene &operator=(const FrameScene &) = delete;

    // A body for `geom` (a geom of `space` without a body) with mass `m`, placed at (x, y, z).
    dBodyID drop(dGeomID geom, const dMass &m, dReal x, dReal y, dReal z);
    dBodyID dropSphere(dReal radius, dReal x, dReal y, dReal z);
    dBodyID dropBox(dReal lx, dReal ly, dReal lz, dReal x, dReal y, dReal z);
    dBodyID dropCapsule(dReal radius, dReal length, dReal x, dReal y, dReal z);

    // One frame: collide, step by h, empty the contact group. Returns the stepper's result.
    int step(const Stepper &stepper, dReal h);
    // `steps` frames, stopping at the first failed step; true if all succeeded.
    bool run(const Stepper &stepper, dReal h, int steps);

    // Contact joints made in the last frame, in total and per body (counting both of a pair).
    int contactCount() const { return (int)frameContacts.size(); }
    int contactCount(dBodyID b) const;
    bool allAsleep() const;

    static const int kMaxContacts = 8;

    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    dGeomID ground = nullptr;
    dJointGroupID contacts = nullptr;
    dSurfaceParameters surface = {};
    std::vector<dBodyID> bodies;
    std::vector<dContactGeom> frameGeoms; // the contacts made into joints in the last frame, in order

private:
    static void nearCallback(void *data, dGeomID o1, dGeomID o2);
    void collidePair(dGeomID o1, dGeomID o2);
    void collide();

    Broadphase broadphase;
    std::vector<std::pair<dBodyID, dBodyID>> frameContacts; // the bodies of each contact made
};

} // namespace korvtest

#endif
