// Both steppers with a threading implementation of several threads: the exact stepper's stages
// give the same bits as one thread, the iterative stepper's threaded sweeps agree with one thread
// within a tolerance, and no row update is lost when rows that share a body are swept side by
// side. Run under ThreadSanitizer with the other threaded suites.
#include <math.h>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/library_fixture.h"
#include "support/reports.h"
#include "support/thread_pool.h"
#include "support/world_fixture.h"
#include "steppers/scenes.h"
#include "objects.h"

using namespace steppertest;

namespace {

// A world of several islands: a swinging chain, a pile of boxes on friction contacts, a box hit at
// a corner by a frictionless contact, a lone pendulum and free bodies.
struct Scene {
    dWorldID world = NULL;
    dJointGroupID contacts = NULL;
    std::vector<dBodyID> bodies;
    std::vector<dBodyID> pile;
    dBodyID hit = NULL;
    std::vector<dJointID> joints;
    std::vector<dJointFeedback> feedback;

    explicit Scene(int chainLinks = 12, int pileHeight = 4)
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0, 0, REAL(-9.81));
        contacts = dJointGroupCreate(0);
        const dReal pivot[3] = {0, 0, 3};
        Chain chain = MakeBallChain(world, chainLinks, pivot, REAL(0.15), 1, REAL(0.7));
        for (size_t i = 0; i < chain.bodies.size(); ++i) {
            // Links with the inertia of a sphere of radius 0.1 keep the chain's rows well enough
            // conditioned for the sweeps to converge within a few hundred.
            dMass m;
            dMassSetSphereTotal(&m, 1, REAL(0.1));
            dBodySetMass(chain.bodies[i], &m);
            dBodySetAngularVel(chain.bodies[i], REAL(0.3), REAL(-0.2) * (dReal)i, 0);
        }
        bodies = chain.bodies;
        joints = chain.joints;
        for (int i = 0; i < pileHeight; ++i) {
            dBodyID box = MakeBox(world, 1 + REAL(0.5) * (dReal)i, 1, 1, 1, 5 + REAL(0.03) * (dReal)i, 0,
                                  REAL(0.5) + (dReal)i);
            dBodySetLinearVel(box, REAL(0.2), REAL(-0.1) * (dReal)i, 0);
            bodies.push_back(box);
            pile.push_back(box);
        }
        hit = MakeBox(world, 2, 2, 1, 1, -5, 0, REAL(0.5));
        dBodySetLinearVel(hit, 0, 0, -1);
        bodies.push_back(hit);
        const dReal pendulumPivot[3] = {-10, 0, 2};
        korvtest::Pendulum p = korvtest::MakeBallPendulum(world, pendulumPivot, 1, REAL(0.4));
        bodies.push_back(p.body);
        joints.push_back(p.joint);
        for (int i = 0; i < 3; ++i) {
            dBodyID b = MakeSphere(world, 1, REAL(0.2), 20 + (dReal)i, 0, 0);
            dBodySetAngularVel(b, 1, 2, 3);
            dBodySetGyroscopicMode(b, 1);
            bodies.push_back(b);
        }
        feedback.resize(joints.size() + 4 * pile.size() + 1);
        for (size_t i = 0; i < joints.size(); ++i) {
            dJointSetFeedback(joints[i], &feedback[i]);
        }
    }

    ~Scene()
    {
        dJointGroupDestroy(contacts);
        dWorldDestroy(world);
    }

    // The contacts of this step, with feedback for each; returns every joint of the step.
    std::vector<dJointID> addContacts()
    {
        std::vector<dJointID> all = joints;
        for (size_t i = 0; i < pile.size(); ++i) {
            std::vector<dJointID> c = AddBoxBottomContacts(world, contacts, pile[i], i == 0 ? NULL : pile[i - 1],
                                                           REAL(0.5), REAL(0.5), REAL(0.5),
                                                           Surface(dContactApprox1, REAL(0.7)));
            all.insert(all.end(), c.begin(), c.end());
        }
        const dReal *p = dBodyGetPosition(hit);
        const dReal corner[3] = {p[0] + 1, p[1] + REAL(0.5), 0};
        const dReal up[3] = {0, 0, 1};
        all.push_back(AddContact(world, contacts, hit, NULL, corner, up, REAL(0.01), Surface(0, 0)));
        for (size_t i = joints.size(); i < all.size(); ++i) {
            dJointSetFeedback(all[i], &feedback[i]);
        }
        return all;
    }

    void endStep() { dJointGroupEmpty(contacts); }
};

class SteppersWithThreads : public korvtest::LibraryFixture {};

// Every stage of the exact stepper computes each value in one call from inputs that do not depend
// on how the work was shared out, so four threads give the same bits as one.
TEST_F(SteppersWithThreads, ExactStepperGivesTheSameBitsAsOneThread)
{
    korvtest::ThreadPool pool(4);
    std::vector<BodyState> results[2];
    size_t warnings[2];
    for (int run = 0; run < 2; ++run) {
        // The pile at rest is a degenerate problem on which the solver may stop early with a
        // warning; it must do so in the same way with any number of threads.
        korvtest::MessageRecorder messages;
        Scene scene;
        if (run == 1) {
            dWorldSetStepThreadingImplementation(scene.world, pool.functions(), pool.impl());
        }
        for (int s = 0; s < 40; ++s) {
            scene.addContacts();
            ASSERT_EQ(dWorldStep(scene.world, REAL(0.01)), 1);
            scene.endStep();
        }
        results[run] = Snapshot(scene.bodies);
        warnings[run] = messages.count();
        if (run == 1) {
            dWorldSetStepThreadingImplementation(scene.world, NULL, NULL);
        }
    }
    ExpectIdentical(results[0], results[1]);
    EXPECT_EQ(warnings[0], warnings[1]);
    // The stages did run as posted calls, on more than one thread, within the calls the stepper
    // said it would have outstanding.
    EXPECT_GT(pool.callsNamed("StepIsland Stage2a"), 0u);
    EXPECT_GT(pool.callsNamed("StepIsland Stage2c"), 0u);
    EXPECT_GT(pool.callsNamed("StepIsland Stage3"), 0u);
    EXPECT_GT(pool.threadsThatRanCallsNamed("StepIsland Stage0-Bodies"), 1u);
    EXPECT_EQ(pool.postsBeyondPreallocation(), 0u);
}

// The threaded sweeps visit the rows in an order that depends on timing, so the iterative stepper
// agrees with its one-thread form only as far as both have converged.
TEST_F(SteppersWithThreads, IterativeStepperAgreesWithOneThread)
{
    korvtest::ThreadPool pool(4);
    std::vector<BodyState> results[2];
    for (int run = 0; run < 2; ++run) {
        Scene scene;
        dWorldSetQuickStepNumIterations(scene.world, 500);
        if (run == 1) {
            dWorldSetStepThreadingImplementation(scene.world, pool.functions(), pool.impl());
        }
        for (int s = 0; s < 5; ++s) {
            scene.addContacts();
            ASSERT_EQ(dWorldQuickStep(scene.world, REAL(0.01)), 1);
            scene.endStep();
        }
        results[run] = Snapshot(scene.bodies);
        if (run == 1) {
            dWorldSetStepThreadingImplementation(scene.world, NULL, NULL);
        }
    }
    EXPECT_LT(MaxVelocityDifference(results[0], results[1]), 1e-3);
    EXPECT_GT(pool.callsNamed("QuickStepIsland Stage4LCP_Iteration"), 0u);
    EXPECT_GT(pool.callsNamed("QuickStepIsland Stage4LCP_ConstraintsReordering"), 0u);
    EXPECT_GT(pool.threadsThatRanCallsNamed("QuickStepIsland Stage4LCP_Iteration"), 1u);
    EXPECT_EQ(pool.postsBeyondPreallocation(), 0u);
}

// Each row update adds its force change to the accumulators of its bodies; the step then moves
// every body by exactly those accumulators. The joint feedback is computed from the final forces
// themselves, so for every body m·Δv/h − m·g equals the sum of the feedback forces on it unless an
// update of the accumulators was lost to another row updating the same body at the same time.
TEST_F(SteppersWithThreads, ThreadedSweepsLoseNoUpdate)
{
    korvtest::ThreadPool pool(8);
    Scene scene(24, 6);
    dWorldSetQuickStepNumIterations(scene.world, 20);
    dWorldSetStepThreadingImplementation(scene.world, pool.functions(), pool.impl());

    const double h = 0.01, g = 9.81;
    double worst = 0;
    for (int s = 0; s < 30; ++s) {
        std::vector<dJointID> joints = scene.addContacts();
        const std::vector<BodyState> before = Snapshot(scene.bodies);
        ASSERT_EQ(dWorldQuickStep(scene.world, (dReal)h), 1);
        const std::vector<BodyState> after = Snapshot(scene.bodies);

        for (size_t i = 0; i < scene.bodies.size(); ++i) {
            dMass mass;
            dBodyGetMass(scene.bodies[i], &mass);
            double sum[3] = {0, 0, 0};
            for (size_t k = 0; k < joints.size(); ++k) {
                const dJointFeedback &f = scene.feedback[k];
                if (dJointGetBody(joints[k], 0) == scene.bodies[i]) {
                    for (int a = 0; a < 3; ++a) {
                        sum[a] += f.f1[a];
                    }
                } else if (dJointGetBody(joints[k], 1) == scene.bodies[i]) {
                    for (int a = 0; a < 3; ++a) {
                        sum[a] += f.f2[a];
                    }
                }
            }
            for (int a = 0; a < 3; ++a) {
                const double applied = mass.mass * (after[i].lvel[a] - before[i].lvel[a]) / h + (a == 2 ? mass.mass * g : 0);
                const double err = fabs(applied - sum[a]) / (1 + fabs(sum[a]));
                worst = fmax(worst, err);
                ASSERT_LT(err, 5e-3) << "step " << s << " body " << i << " axis " << a << ": moved by " << applied
                                     << ", forces " << sum[a];
            }
        }
        scene.endStep();
    }
    EXPECT_GT(pool.threadsThatRanCallsNamed("QuickStepIsland Stage4LCP_Iteration"), 1u);
    dWorldSetStepThreadingImplementation(scene.world, NULL, NULL);
}

// Sweep settings that the threaded form handles on its own paths: no sweeps, a negative count
// (no sweeps either, at once), a single sweep, and islands of a single row.
TEST_F(SteppersWithThreads, IterativeStepperSweepCountsAndTinyIslands)
{
    korvtest::ThreadPool pool(4);
    const int counts[] = {0, -3, 1, 9};
    for (int n : counts) {
        dWorldID w = dWorldCreate();
        dWorldSetStepThreadingImplementation(w, pool.functions(), pool.impl());
        dWorldSetCFM(w, 0);
        dWorldSetQuickStepNumIterations(w, n);
        dWorldSetQuickStepW(w, REAL(0.5));
        // Single-row islands: a sphere held along x only.
        dJointGroupID group = dJointGroupCreate(0);
        std::vector<dBodyID> spheres;
        for (int i = 0; i < 5; ++i) {
            dBodyID b = MakeSphere(w, 1, REAL(0.1), (dReal)(3 * i), 0, REAL(0.1));
            dBodySetLinearVel(b, 0, 0, -1);
            const dReal at[3] = {(dReal)(3 * i), 0, 0};
            const dReal up[3] = {0, 0, 1};
            AddContact(w, group, b, NULL, at, up, 0, Surface(0, 0));
            spheres.push_back(b);
        }
        ASSERT_EQ(dWorldQuickStep(w, REAL(0.01)), 1);
        // Each sweep takes the approach speed down by the factor 1 − w.
        const double expected = -pow(0.5, n > 0 ? n : 0);
        for (dBodyID b : spheres) {
            EXPECT_NEAR(dBodyGetLinearVel(b)[2], expected, 1e-5) << n << " sweeps";
        }
        dJointGroupDestroy(group);
        dWorldSetStepThreadingImplementation(w, NULL, NULL);
        dWorldDestroy(w);
    }
}

} // namespace
