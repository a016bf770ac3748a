// Scenes for the stepper tests: hand-made contacts, ball chains, boxes on contacts, and snapshots
// of body state to compare runs with. Header-only so that the threaded suite can share it.
#ifndef KORV_TESTS_STEPPERS_SCENES_H
#define KORV_TESTS_STEPPERS_SCENES_H

#include <math.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/common.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>

namespace steppertest {

// A contact between body b1 (null: the world) and b2 (null: the world) at pos with the normal n
// (the direction in which b1 must move to leave b2), made into a joint of the group.
inline dJointID AddContact(dWorldID w, dJointGroupID group, dBodyID b1, dBodyID b2, const dReal pos[3],
                           const dReal n[3], dReal depth, const dSurfaceParameters &surface,
                           const dReal *fdir1 = NULL)
{
    dContact contact;
    memset(&contact, 0, sizeof(contact));
    contact.surface = surface;
    for (int k = 0; k < 3; ++k) {
        contact.geom.pos[k] = pos[k];
        contact.geom.normal[k] = n[k];
        contact.fdir1[k] = fdir1 ? fdir1[k] : 0;
    }
    contact.geom.depth = depth;
    contact.geom.side1 = contact.geom.side2 = -1;
    dJointID j = dJointCreateContact(w, group, &contact);
    dJointAttach(j, b1, b2);
    return j;
}

inline dSurfaceParameters Surface(int mode, dReal mu)
{
    dSurfaceParameters s;
    memset(&s, 0, sizeof(s));
    s.mode = mode;
    s.mu = mu;
    return s;
}

inline dBodyID MakeBox(dWorldID w, dReal mass, dReal lx, dReal ly, dReal lz, dReal x, dReal y, dReal z)
{
    dBodyID b = dBodyCreate(w);
    dMass m;
    dMassSetBoxTotal(&m, mass, lx, ly, lz);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

inline dBodyID MakeSphere(dWorldID w, dReal mass, dReal radius, dReal x, dReal y, dReal z)
{
    dBodyID b = dBodyCreate(w);
    dMass m;
    dMassSetSphereTotal(&m, mass, radius);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

// Four contacts at the bottom corners of an axis-aligned box (half extents hx, hy, hz) lying on
// the plane z = 0 or on another box below (null: the world), normals up, no penetration.
inline std::vector<dJointID> AddBoxBottomContacts(dWorldID w, dJointGroupID group, dBodyID box, dBodyID below,
                                                  dReal hx, dReal hy, dReal hz, const dSurfaceParameters &surface,
                                                  const dReal *fdir1 = NULL)
{
    const dReal *p = dBodyGetPosition(box);
    static const dReal up[3] = {0, 0, 1};
    std::vector<dJointID> joints;
    for (int i = 0; i < 4; ++i) {
        const dReal corner[3] = {p[0] + ((i & 1) ? hx : -hx), p[1] + ((i & 2) ? hy : -hy), p[2] - hz};
        joints.push_back(AddContact(w, group, box, below, corner, up, 0, surface, fdir1));
    }
    return joints;
}

// A chain of `links` spheres hanging from the world point `pivot` by ball joints, laid out from
// the pivot with the given spacing along a line in the x-z plane that dips `dip` radians below +x
// (horizontal by default, so that it swings once released). Joints in chain order, each anchored
// halfway between its bodies.
struct Chain {
    std::vector<dBodyID> bodies;
    std::vector<dJointID> joints;
};

inline Chain MakeBallChain(dWorldID w, int links, const dReal pivot[3], dReal spacing, dReal mass = 1,
                           dReal dip = 0)
{
    Chain chain;
    const dReal dx = spacing * dCos(dip), dz = -spacing * dSin(dip);
    for (int i = 0; i < links; ++i) {
        const dReal k = (dReal)(i + 1);
        dBodyID b = MakeSphere(w, mass, REAL(0.05), pivot[0] + k * dx, pivot[1], pivot[2] + k * dz);
        dJointID j = dJointCreateBall(w, NULL);
        if (i == 0) {
            dJointAttach(j, b, NULL);
            dJointSetBallAnchor(j, pivot[0], pivot[1], pivot[2]);
        } else {
            dJointAttach(j, chain.bodies.back(), b);
            const dReal *prev = dBodyGetPosition(chain.bodies.back());
            dJointSetBallAnchor(j, prev[0] + dx / 2, prev[1], prev[2] + dz / 2);
        }
        chain.bodies.push_back(b);
        chain.joints.push_back(j);
    }
    return chain;
}

// The state of one body.
struct BodyState {
    dReal pos[3], q[4], lvel[3], avel[3];
};

inline BodyState Snapshot(dBodyID b)
{
    BodyState s;
    memcpy(s.pos, dBodyGetPosition(b), sizeof(s.pos));
    memcpy(s.q, dBodyGetQuaternion(b), sizeof(s.q));
    memcpy(s.lvel, dBodyGetLinearVel(b), sizeof(s.lvel));
    memcpy(s.avel, dBodyGetAngularVel(b), sizeof(s.avel));
    return s;
}

inline std::vector<BodyState> Snapshot(const std::vector<dBodyID> &bodies)
{
    std::vector<BodyState> states;
    for (dBodyID b : bodies) {
        states.push_back(Snapshot(b));
    }
    return states;
}

inline void ExpectIdentical(const std::vector<BodyState> &a, const std::vector<BodyState> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a[i].pos[k], b[i].pos[k]) << "body " << i << " pos " << k;
            EXPECT_EQ(a[i].lvel[k], b[i].lvel[k]) << "body " << i << " lvel " << k;
            EXPECT_EQ(a[i].avel[k], b[i].avel[k]) << "body " << i << " avel " << k;
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(a[i].q[k], b[i].q[k]) << "body " << i << " q " << k;
        }
    }
}

// Largest difference of the linear and angular velocities of two snapshots.
inline double MaxVelocityDifference(const std::vector<BodyState> &a, const std::vector<BodyState> &b)
{
    double d = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            d = fmax(d, fabs((double)a[i].lvel[k] - b[i].lvel[k]));
            d = fmax(d, fabs((double)a[i].avel[k] - b[i].avel[k]));
        }
    }
    return d;
}

inline double Distance(const dReal *a, const dReal *b)
{
    const double dx = (double)a[0] - b[0], dy = (double)a[1] - b[1], dz = (double)a[2] - b[2];
    return sqrt(dx * dx + dy * dy + dz * dz);
}

// How far the two ends of a ball joint have come apart.
inline double BallJointGap(dJointID j)
{
    dVector3 a1, a2;
    dJointGetBallAnchor(j, a1);
    dJointGetBallAnchor2(j, a2);
    return Distance(a1, a2);
}

} // namespace steppertest

#endif
