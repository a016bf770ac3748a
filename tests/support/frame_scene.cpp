// The whole-frame scene: world, space, ground plane, contact group and the host's frame loop.
#include "support/frame_scene.h"

namespace korvtest {

// Sets up a small physics world and plays frames in it, with helpers for the masses and the kind
// of space. In a frame, collide() drops the previous records and sends geom pairs to collidePair,
// which makes contact joints in the shared group; the stepper then advances the world and the
// group is emptied. The records of bodies and geoms outlast the joints, so contacts can still be
// counted after the step.
dMass SphereMass(dReal radius, dReal total)
{
    dMass m;
    dMassSetSphereTotal(&m, total, radius);
    return m;
}

dMass BoxMass(dReal lx, dReal ly, dReal lz, dReal total)
{
    dMass m;
    dMassSetBoxTotal(&m, total, lx, ly, lz);
    return m;
}

dMass CapsuleMass(dReal radius, dReal length, dReal total)
{
    dMass m;
    dMassSetCapsuleTotal(&m, total, 3, radius, length);
    return m;
}

dMass CylinderMass(dReal radius, dReal length, dReal total)
{
    dMass m;
    dMassSetCylinderTotal(&m, total, 3, radius, length);
    return m;
}

dSpaceID CreateSpaceOfKind(SpaceKind kind, dReal quadExtent)
{
    switch (kind) {
    case SpaceKind::Hash:
        return dHashSpaceCreate(nullptr);
    case SpaceKind::SweepAndPrune:
        // Two bits per axis, lowest first: x is 0, y is 1 shifted by 2, z is 2 shifted by 4, which
        // makes 36.
        return dSweepAndPruneSpaceCreate(nullptr, 0 | (1 << 2) | (2 << 4)); // sweep x, then y, z
    case SpaceKind::QuadTree: {
        const dVector3 centre = {0, 0, 0, 0};
        const dVector3 extents = {quadExtent, quadExtent, quadExtent, 0};
        return dQuadTreeSpaceCreate(nullptr, centre, extents, 5);
    }
    case SpaceKind::Simple:
        break;
    }
    return dSimpleSpaceCreate(nullptr);
}

FrameScene::FrameScene(Broadphase how, SpaceKind kind) : broadphase(how)
{
    world = dWorldCreate();
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dWorldSetQuickStepNumIterations(world, 20);
    dWorldSetAutoDisableFlag(world, 1);
    space = CreateSpaceOfKind(kind);
    // The plane is never given a body, so collidePair sees a null body for it and treats it as
    // static.
    ground = dCreatePlane(space, 0, 0, 1, 0);
    contacts = dJointGroupCreate(0);
    surface.mode = dContactApprox1;
    surface.mu = REAL(0.5);
}

// The contact group goes first, while the world its joints were made in still exists.
FrameScene::~FrameScene()
{
    // The space takes its geoms (cleanup is on by default), the world its bodies.
    dJointGroupDestroy(contacts);
    dSpaceDestroy(space);
    dWorldDestroy(world);
}

dBodyID FrameScene::drop(dGeomID geom, const dMass &m, dReal x, dReal y, dReal z)
{
    dBodyID b = dBodyCreate(world);
    dBodySetMass(b, &m);
    // From here the geom takes its pose from the body, so the position set below moves both.
    dGeomSetBody(geom, b);
    dBodySetPosition(b, x, y, z);
    // allAsleep() looks only at this list, so a body created in the world without drop() is not
    // considered.
    bodies.push_back(b);
    return b;
}

dBodyID FrameScene::dropSphere(dReal radius, dReal x, dReal y, dReal z)
{
    return drop(dCreateSphere(space, radius), SphereMass(radius), x, y, z);
}

dBodyID FrameScene::dropBox(dReal lx, dReal ly, dReal lz, dReal x, dReal y, dReal z)
{
    return drop(dCreateBox(space, lx, ly, lz), BoxMass(lx, ly, lz), x, y, z);
}

dBodyID FrameScene::dropCapsule(dReal radius, dReal length, dReal x, dReal y, dReal z)
{
    return drop(dCreateCapsule(space, radius, length), CapsuleMass(radius, length), x, y, z);
}

// Pairs of one body, and pairs of two static geoms, have nothing to push apart.
void FrameScene::collidePair(dGeomID o1, dGeomID o2)
{
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    // Bodies held together by another kind of joint are left alone. Contact joints must not count
    // as such a link: collidePair adds them as it goes, and a second geom pair of the same two
    // bodies would be skipped.
    if (b1 == b2 || (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))) {
        return;
    }
    dContactGeom found[kMaxContacts];
    const int n = dCollide(o1, o2, kMaxContacts, found, sizeof(dContactGeom));
    for (int i = 0; i < n; ++i) {
        dContact c;
        c.surface = surface;
        c.geom = found[i];
        // c starts uninitialised, so the friction direction is cleared by hand.
        c.fdir1[0] = c.fdir1[1] = c.fdir1[2] = c.fdir1[3] = 0;
        dJointID j = dJointCreateContact(world, contacts, &c);
        // The bodies go in the order of the geoms, which the direction of the contact normal
        // depends on; a null body stands for the static world.
        dJointAttach(j, b1, b2);
        frameContacts.emplace_back(b1, b2);
        frameGeoms.push_back(found[i]);
    }
}

void FrameScene::nearCallback(void *data, dGeomID o1, dGeomID o2)
{
    // data is the scene that collide() passed to dSpaceCollide.
    static_cast<FrameScene *>(data)->collidePair(o1, o2);
}

void FrameScene::collide()
{
    // Clearing at the start of a frame rather than at its end keeps the last frame's contacts
    // readable between steps.
    frameContacts.clear();
    frameGeoms.clear();
    if (broadphase == Broadphase::SpaceCollide) {
        dSpaceCollide(space, this, &FrameScene::nearCallback);
        return;
    }
    const int n = dSpaceGetNumGeoms(space);
    for (int i = 0; i < n; ++i) {
        // Starting at i + 1 visits each unordered pair once: 4 geoms make 6 pairs.
        for (int k = i + 1; k < n; ++k) {
            collidePair(dSpaceGetGeom(space, i), dSpaceGetGeom(space, k));
        }
    }
}

int FrameScene::step(const Stepper &stepper, dReal h)
{
    collide();
    const int ok = stepper(world, h);
    // Emptied before the result is returned, so even a failed step leaves no contact joints for
    // the next frame.
    dJointGroupEmpty(contacts);
    return ok;
}

bool FrameScene::run(const Stepper &stepper, dReal h, int steps)
{
    for (int i = 0; i < steps; ++i) {
        if (!step(stepper, h)) {
            return false;
        }
    }
    return true;
}

int FrameScene::contactCount(dBodyID b) const
{
    int n = 0;
    for (const auto &pair : frameContacts) {
        // Each comparison adds 0 or 1; a null b counts the contacts that have a static side.
        n += (pair.first == b) + (pair.second == b);
    }
    return n;
}

bool FrameScene::allAsleep() const
{
    // With no bodies dropped the loop finds nothing awake and the answer is true.
    for (dBodyID b : bodies) {
        if (dBodyIsEnabled(b)) {
            return false;
        }
    }
    return true;
}

} // namespace korvtest
