// The scenes of the dynamics benchmarks, independent of the engine (bodies with their masses,
// principal inertias, poses and velocities, and ball joints), and the library's world built from
// one. Shared by dynamics.cpp and threads.cpp.
#ifndef KORV_TESTS_SUPPORT_DYNAMICS_SCENES_H
#define KORV_TESTS_SUPPORT_DYNAMICS_SCENES_H

#include <math.h>
#include <random>
#include <string>
#include <vector>
#include <korv/mass.h>
#include <korv/objects.h>

namespace {

const float kGravity = 9.81f;

struct BodySpec {
    float mass;
    float inertia[3]; // principal moments; the body axes are the principal axes
    float radius;     // of the bounding sphere Bullet's broadphase sees
    float pos[3];
    float quat[4]; // w, x, y, z
    float vel[3];
    float avel[3];
};

enum JointKind { kBall, kHinge, kUniversal };

struct JointSpec {
    int a, b; // body indices; b < 0 for the static world
    float anchor[3];
    JointKind kind = kBall;
    float axis1[3] = {0, 0, 0}; // hinge axis, or the universal joint's axis on body a
    float axis2[3] = {0, 0, 0}; // the universal joint's axis on body b, at right angles to axis1
};

// Constraint rows a joint takes away: 3 for a ball, 5 for a hinge, 4 for a universal joint.
inline int jointRows(const JointSpec &j)
{
    return j.kind == kHinge ? 5 : j.kind == kUniversal ? 4 : 3;
}

struct Scene {
    std::string name;
    bool gravity = true;
    std::vector<BodySpec> bodies;
    std::vector<JointSpec> joints;
};

inline BodySpec body(float mass, const dMass &m, float radius, float x, float y, float z)
{
    BodySpec b = {};
    b.mass = mass;
    b.inertia[0] = m.I[0];
    b.inertia[1] = m.I[5];
    b.inertia[2] = m.I[10];
    b.radius = radius;
    b.pos[0] = x;
    b.pos[1] = y;
    b.pos[2] = z;
    b.quat[0] = 1;
    return b;
}

inline Scene freeBodies(int n)
{
    Scene s;
    s.name = "free";
    s.gravity = false;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> side(0.1f, 0.5f), unit(-1.0f, 1.0f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const int perRow = 100;
    for (int i = 0; i < n; ++i) {
        const float lx = side(rng), ly = side(rng), lz = side(rng);
        dMass m;
        dMassSetBox(&m, 500, lx, ly, lz);
        const float bound = 0.5f * sqrtf(lx * lx + ly * ly + lz * lz);
        BodySpec b = body(m.mass, m, bound, (float)(i % perRow), (float)(i / perRow), 0);
        float q[4], len = 0;
        for (float &c : q) {
            c = gauss(rng);
            len += c * c;
        }
        len = sqrtf(len);
        for (int k = 0; k < 4; ++k) {
            b.quat[k] = q[k] / len;
        }
        // Up to 10 rad/s about each axis, well inside the 78 rad/s at which Bullet starts to clamp
        // the rotation of a 0.01 s step.
        for (float &w : b.avel) {
            w = 10 * unit(rng);
        }
        s.bodies.push_back(b);
    }
    return s;
}

// The chain lies along +x from a fixed point at the origin and turns about it as if rigid, tip at
// 5 m/s, with a random vertical velocity of up to 0.5 m/s on each link sending waves along it; no
// gravity. Whatever the length, the root joint then carries about 125 N. (A chain hanging in
// gravity is no scene for a 0.01 s step once it is long: a link between two joints under tension T
// turns back with a stiffness of about T·r, which for 100 links of this size under their own
// weight is near 220 rad/s, beyond the 2/h = 200 rad/s at which a step that takes the joint
// directions from the step's start stops being stable; all three engines tear such a chain.)
inline Scene chain(int n)
{
    Scene s;
    s.name = "chain" + std::to_string(n);
    s.gravity = false;
    const float spacing = 0.1f, radius = 0.05f;
    const float spin = 5.0f / (spacing * (float)n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    dMass m;
    dMassSetSphereTotal(&m, 1, radius);
    for (int i = 0; i < n; ++i) {
        const float x = spacing * (float)(i + 1);
        BodySpec b = body(1, m, radius, x, 0, 0);
        b.vel[1] = spin * x;
        b.vel[2] = 0.5f * unit(rng);
        b.avel[2] = spin;
        s.bodies.push_back(b);
        JointSpec j = {i, i - 1, {spacing * ((float)i + 0.5f), 0, 0}};
        if (i == 0) {
            j.anchor[0] = 0;
        }
        s.joints.push_back(j);
    }
    return s;
}

// `count` chains of `links` links each, side by side 1 m apart along z, each fixed at its own
// point on the z axis: as many islands as chains.
inline Scene chains(int count, int links)
{
    const Scene one = chain(links);
    Scene s;
    s.name = std::to_string(count) + "x" + one.name;
    s.gravity = false;
    for (int c = 0; c < count; ++c) {
        const int first = (int)s.bodies.size();
        for (BodySpec b : one.bodies) {
            b.pos[2] += (float)c;
            s.bodies.push_back(b);
        }
        for (JointSpec j : one.joints) {
            j.a += first;
            j.b = j.b < 0 ? -1 : j.b + first;
            j.anchor[2] += (float)c;
            s.joints.push_back(j);
        }
    }
    return s;
}

inline double length3(double x, double y, double z)
{
    return sqrt(x * x + y * y + z * z);
}

// The library's world of a scene: every body with its mass, pose, velocities and gyroscopic term,
// every joint a ball joint; the iterative stepper at `iterations` sweeps.
inline dWorldID buildKorvWorld(const Scene &s, int iterations, std::vector<dBodyID> *bodies,
                               std::vector<dJointID> *joints)
{
    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0, 0, s.gravity ? -kGravity : 0);
    dWorldSetQuickStepNumIterations(world, iterations);
    for (const BodySpec &spec : s.bodies) {
        dBodyID b = dBodyCreate(world);
        dMass m;
        dMassSetParameters(&m, spec.mass, 0, 0, 0, spec.inertia[0], spec.inertia[1], spec.inertia[2], 0, 0, 0);
        dBodySetMass(b, &m);
        dBodySetPosition(b, spec.pos[0], spec.pos[1], spec.pos[2]);
        dBodySetQuaternion(b, spec.quat);
        dBodySetLinearVel(b, spec.vel[0], spec.vel[1], spec.vel[2]);
        dBodySetAngularVel(b, spec.avel[0], spec.avel[1], spec.avel[2]);
        dBodySetGyroscopicMode(b, 1);
        bodies->push_back(b);
    }
    for (const JointSpec &spec : s.joints) {
        dJointID j = nullptr;
        const float *p = spec.anchor, *a1 = spec.axis1, *a2 = spec.axis2;
        dBodyID other = spec.b < 0 ? nullptr : (*bodies)[spec.b];
        switch (spec.kind) {
        case kBall:
            j = dJointCreateBall(world, nullptr);
            dJointAttach(j, (*bodies)[spec.a], other);
            dJointSetBallAnchor(j, p[0], p[1], p[2]);
            break;
        case kHinge:
            j = dJointCreateHinge(world, nullptr);
            dJointAttach(j, (*bodies)[spec.a], other);
            dJointSetHingeAnchor(j, p[0], p[1], p[2]);
            dJointSetHingeAxis(j, a1[0], a1[1], a1[2]);
            break;
        case kUniversal:
            j = dJointCreateUniversal(world, nullptr);
            dJointAttach(j, (*bodies)[spec.a], other);
            dJointSetUniversalAnchor(j, p[0], p[1], p[2]);
            dJointSetUniversalAxis1(j, a1[0], a1[1], a1[2]);
            dJointSetUniversalAxis2(j, a2[0], a2[1], a2[2]);
            break;
        }
        joints->push_back(j);
    }
    return world;
}

} // namespace

#endif
