// A host program as a user of the library writes it: a chain of 20 links hangs from a fixed point
// by ball joints and swings under gravity, while a few balls bounce on the ground plane z = 0
// beside it. The host finds the ball-ground contacts itself, turns them into contact joints each
// step and empties them again after the step. The first 10 s run on the iterative stepper, the
// next 10 s on the exact one. Every 0.5 s a line gives the time, the position of the chain's tip,
// the chain's energy and the total energy; at the end the largest gap between the two bodies'
// copies of any ball joint's anchor.
#include <math.h>
#include <stdio.h>
#include <korv/contact.h>
#include <korv/korvinit.h>
#include <korv/mass.h>
#include <korv/objects.h>

namespace {

const int kLinks = 20;
const dReal kLinkLength = REAL(0.1);  // distance between neighbouring link centres (m)
const dReal kLinkRadius = REAL(0.04); // the links' mass is that of a sphere of this radius
const dReal kPivotZ = REAL(3.0);      // height of the fixed point the chain hangs from (m)
const int kBalls = 3;
const dReal kBallRadius = REAL(0.2);
const dReal kGravity = REAL(9.81);
const dReal kDensity = REAL(1000.0);
const dReal kStep = REAL(0.01);
const int kStepsPerPhase = 1000; // 10 s per stepper
const int kStepsPerReport = 50;  // 0.5 s

struct Scene {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
    dBodyID links[kLinks] = {};
    dJointID joints[kLinks] = {};
    dBodyID balls[kBalls] = {};
};

void build(Scene &s)
{
    s.world = dWorldCreate();
    dWorldSetGravity(s.world, 0, 0, -kGravity);
    dWorldSetQuickStepNumIterations(s.world, 20);
    s.contacts = dJointGroupCreate(0);

    // The chain starts out horizontal along +x from the pivot, so it falls and swings.
    dMass m;
    dMassSetSphere(&m, kDensity, kLinkRadius);
    for (int i = 0; i < kLinks; ++i) {
        dBodyID b = dBodyCreate(s.world);
        dBodySetMass(b, &m);
        dBodySetPosition(b, kLinkLength * (dReal)(i + 1), 0, kPivotZ);
        // A sideways push growing along the chain takes the swing out of the x-z plane.
        dBodySetLinearVel(b, 0, REAL(0.05) * (dReal)(i + 1), 0);
        s.links[i] = b;

        // Link i hangs from the point halfway between itself and link i - 1; the top link from
        // the pivot itself, held by the static world (the null body).
        dJointID j = dJointCreateBall(s.world, nullptr);
        dJointAttach(j, b, i == 0 ? nullptr : s.links[i - 1]);
        dJointSetBallAnchor(j, i == 0 ? 0 : kLinkLength * ((dReal)i + REAL(0.5)), 0, kPivotZ);
        s.joints[i] = j;
    }

    // Balls dropped from different heights off to the side of the chain, drifting slowly along x.
    dMassSetSphere(&m, kDensity, kBallRadius);
    for (int i = 0; i < kBalls; ++i) {
        dBodyID b = dBodyCreate(s.world);
        dBodySetMass(b, &m);
        dBodySetPosition(b, REAL(0.6) * (dReal)i, REAL(1.0), REAL(0.8) + REAL(0.5) * (dReal)i);
        dBodySetLinearVel(b, REAL(0.2), 0, 0);
        s.balls[i] = b;
    }
}

// Sphere against the plane z = 0: one contact at the foot of the ball when it touches. The normal
// points the way the ball must move to leave the ground (+z); the ground is the world (no body).
void addGroundContacts(Scene &s)
{
    for (dBodyID b : s.balls) {
        const dReal *p = dBodyGetPosition(b);
        const dReal depth = kBallRadius - p[2];
        if (depth < 0) {
            continue;
        }
        dContact c = {};
        c.surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
        c.surface.mu = REAL(0.5);
        c.surface.bounce = REAL(0.6);
        c.surface.bounce_vel = REAL(0.1);
        c.surface.soft_cfm = REAL(1e-5);
        c.geom.pos[0] = p[0];
        c.geom.pos[1] = p[1];
        c.geom.pos[2] = 0;
        c.geom.normal[2] = 1;
        c.geom.depth = depth;
        c.geom.side1 = c.geom.side2 = -1;
        dJointID j = dJointCreateContact(s.world, s.contacts, &c);
        dJointAttach(j, b, nullptr);
    }
}

// Kinetic (translation and rotation) plus potential energy of a body, in joules.
double energy(dBodyID b)
{
    dMass m;
    dBodyGetMass(b, &m);
    const dReal *p = dBodyGetPosition(b);
    const dReal *v = dBodyGetLinearVel(b);
    const dReal *w = dBodyGetAngularVel(b);
    const dReal *R = dBodyGetRotation(b);
    // The inertia is given in body axes, so ω is taken there too (Rᵀω) before ½ ωᵀIω.
    double wb[3];
    for (int i = 0; i < 3; ++i) {
        wb[i] = (double)R[0 * 4 + i] * w[0] + (double)R[1 * 4 + i] * w[1] + (double)R[2 * 4 + i] * w[2];
    }
    double rot = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            rot += wb[i] * m.I[i * 4 + k] * wb[k];
        }
    }
    const double v2 = (double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2];
    return 0.5 * m.mass * v2 + 0.5 * rot + m.mass * kGravity * p[2];
}

// How far apart the two bodies' copies of each ball joint's anchor have drifted, the largest over
// the chain (m).
double largestAnchorGap(const Scene &s)
{
    double worst = 0;
    for (dJointID j : s.joints) {
        dVector3 a1, a2;
        dJointGetBallAnchor(j, a1);
        dJointGetBallAnchor2(j, a2);
        const double dx = a1[0] - a2[0], dy = a1[1] - a2[1], dz = a1[2] - a2[2];
        const double gap = sqrt(dx * dx + dy * dy + dz * dz);
        if (gap > worst) {
            worst = gap;
        }
    }
    return worst;
}

// The chain on its own keeps its energy but for what the stepper loses; the balls give theirs up
// in every bounce.
void report(const Scene &s, double t, const char *stepper)
{
    double chain = 0, balls = 0;
    for (dBodyID b : s.links) {
        chain += energy(b);
    }
    for (dBodyID b : s.balls) {
        balls += energy(b);
    }
    const dReal *tip = dBodyGetPosition(s.links[kLinks - 1]);
    printf("%6.2f  %-9s %8.4f %8.4f %8.4f  %9.4f %10.4f\n", t, stepper, tip[0], tip[1], tip[2], chain,
           chain + balls);
}

} // namespace

int main()
{
    if (!dInitKORV2(0)) {
        fprintf(stderr, "the library could not be initialised\n");
        return 1;
    }
    Scene s;
    build(s);

    printf("chain of %d links, %d bouncing balls, step %.3f s\n\n", kLinks, kBalls, (double)kStep);
    printf("%6s  %-9s %8s %8s %8s  %9s %10s\n", "t (s)", "stepper", "tip x", "tip y", "tip z", "chain (J)",
           "total (J)");
    report(s, 0, "");
    int ok = 1;
    for (int phase = 0; phase < 2 && ok; ++phase) {
        const char *name = phase == 0 ? "quickstep" : "step";
        for (int n = 1; n <= kStepsPerPhase; ++n) {
            addGroundContacts(s);
            ok = phase == 0 ? dWorldQuickStep(s.world, kStep) : dWorldStep(s.world, kStep);
            dJointGroupEmpty(s.contacts);
            if (!ok) {
                fprintf(stderr, "step failed\n");
                break;
            }
            if (n % kStepsPerReport == 0) {
                report(s, (phase * kStepsPerPhase + n) * (double)kStep, name);
            }
        }
    }
    printf("\nlargest joint-anchor gap: %.3g m\n", largestAnchorGap(s));

    // The contact joints go with their group; the world takes its bodies and the chain's joints.
    dJointGroupDestroy(s.contacts);
    dWorldDestroy(s.world);
    dCloseKORV();
    return ok ? 0 : 1;
}
