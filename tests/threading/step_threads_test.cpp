// Steps with a host threading implementation that runs posted calls on real threads: islands are
// stepped side by side with the results of one thread, every object the step hands the
// implementation is its own, and its failures fail the step.

#include <string.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "objects.h"
#include "util.h"
#include "islands.h"
#include "support/memory.h"
#include "support/library_fixture.h"
#include "support/thread_pool.h"

namespace {

class StepThreads : public korvtest::LibraryFixture {};

// A point geom on a body, enough for the step to mark it moved.
struct PointGeom : public dxGeom {
    PointGeom() : dxGeom(NULL, 1) { type = dSphereClass; }
    void computeAABB() override
    {
        for (int i = 0; i < 3; i++) {
            aabb[2 * i] = aabb[2 * i + 1] = final_posr->pos[i];
        }
    }
};

// Islands of different kinds: pendulum chains hanging on the world, pairs joined by a joint,
// spinning free bodies with geoms. Bodies differ in their starting velocities so no two islands
// compute the same numbers.
struct Scene {
    dWorldID w;
    std::vector<dBodyID> bodies;
    std::vector<std::unique_ptr<PointGeom>> geoms;

    explicit Scene(int islands)
    {
        w = dWorldCreate();
        dWorldSetGravity(w, 0, 0, REAL(-9.81));
        for (int i = 0; i < islands; i++) {
            const dReal x = (dReal)(3 * i);
            switch (i % 3) {
            case 0: {
                dBodyID prev = NULL;
                for (int k = 0; k < 3; k++) {
                    dBodyID b = dBodyCreate(w);
                    dBodySetPosition(b, x + k + 1, 0, 0);
                    dJointID j = dJointCreateBall(w, NULL);
                    dJointAttach(j, b, prev);
                    dJointSetBallAnchor(j, x + k, 0, 0);
                    prev = b;
                    bodies.push_back(b);
                }
                break;
            }
            case 1: {
                dBodyID a = dBodyCreate(w), b = dBodyCreate(w);
                dBodySetPosition(a, x, 1, 0);
                dBodySetPosition(b, x, 2, 0);
                dBodySetLinearVel(a, 0, 0, (dReal)i * REAL(0.1));
                dBodySetAngularVel(b, REAL(0.3), (dReal)i * REAL(0.05), 0);
                dJointID j = dJointCreateBall(w, NULL);
                dJointAttach(j, a, b);
                dJointSetBallAnchor(j, x, REAL(1.5), 0);
                bodies.push_back(a);
                bodies.push_back(b);
                break;
            }
            default: {
                dBodyID b = dBodyCreate(w);
                dBodySetPosition(b, x, 0, 5);
                dBodySetAngularVel(b, 1, 2, (dReal)i);
                dBodySetFiniteRotationMode(b, i % 2);
                geoms.emplace_back(new PointGeom());
                dGeomSetBody(geoms.back().get(), b);
                bodies.push_back(b);
                break;
            }
            }
        }
    }
    ~Scene()
    {
        for (auto &g : geoms) {
            dGeomSetBody(g.get(), NULL);
        }
        dWorldDestroy(w);
    }
};

void expectSameState(const Scene &a, const Scene &b)
{
    ASSERT_EQ(a.bodies.size(), b.bodies.size());
    for (size_t i = 0; i < a.bodies.size(); i++) {
        dBodyID x = a.bodies[i], y = b.bodies[i];
        EXPECT_EQ(memcmp(dBodyGetPosition(x), dBodyGetPosition(y), 3 * sizeof(dReal)), 0) << "body " << i;
        EXPECT_EQ(memcmp(dBodyGetQuaternion(x), dBodyGetQuaternion(y), 4 * sizeof(dReal)), 0) << "body " << i;
        EXPECT_EQ(memcmp(dBodyGetLinearVel(x), dBodyGetLinearVel(y), 3 * sizeof(dReal)), 0) << "body " << i;
        EXPECT_EQ(memcmp(dBodyGetAngularVel(x), dBodyGetAngularVel(y), 3 * sizeof(dReal)), 0) << "body " << i;
    }
}

TEST_F(StepThreads, ManyIslandsGiveTheResultsOfOneThread)
{
    korvtest::ThreadPool pool(4);
    Scene single(30), threaded(30);
    dWorldSetStepThreadingImplementation(threaded.w, pool.functions(), pool.impl());
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(dWorldStep(single.w, REAL(0.01)), 1);
        ASSERT_EQ(dWorldStep(threaded.w, REAL(0.01)), 1);
        EXPECT_EQ(pool.outstandingCalls(), 0u);
    }
    expectSameState(single, threaded);
    EXPECT_GT(dBodyGetPosition(single.bodies[0])[2], -1.0f) << "the chain hangs on its joints";
    EXPECT_LT(dBodyGetPosition(single.bodies[3])[2], -0.05f) << "the pair falls";

    EXPECT_EQ(pool.callsNamed("Island Stepping Job Start"), 40u * 30u);
    EXPECT_EQ(pool.callsNamed("World Islands Stepping Start"), 40u * 4u);
    EXPECT_EQ(pool.postsBeyondPreallocation(), 0u) << "no more calls outstanding than preallocated";
    EXPECT_EQ(pool.foreignObjectUses(), 0u);
    EXPECT_EQ(pool.mutexMisuses(), 0u);
    // One geom marked per spinning body and step, each under the step-body lock.
    EXPECT_EQ(pool.locksOfIndex(dxWorldProcessContext::dxPCM_STEPPER_STEPBODY_SERIALIZE), 40u * threaded.geoms.size());
    for (auto &g : threaded.geoms) {
        EXPECT_NE(g->gflags & GEOM_AABB_BAD, 0);
    }

    // Back to the process default: the pool's objects are freed through the pool.
    dWorldSetStepThreadingImplementation(threaded.w, NULL, NULL);
    EXPECT_EQ(pool.liveMutexGroups(), 0u);
    EXPECT_EQ(pool.liveCallWaits(), 0u);
    ASSERT_EQ(dWorldStep(threaded.w, REAL(0.01)), 1);
    ASSERT_EQ(dWorldStep(single.w, REAL(0.01)), 1);
    expectSameState(single, threaded);
}

// The iterative stepper reshuffles its rows from the shared random sequence, which islands on
// several threads draw from in an order that depends on timing; its results then agree with one
// thread only as far as the sweeps converge.
TEST_F(StepThreads, IterativeStepperSideBySide)
{
    korvtest::ThreadPool pool(4);
    Scene single(30), threaded(30);
    dWorldSetStepThreadingImplementation(threaded.w, pool.functions(), pool.impl());
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(dWorldQuickStep(single.w, REAL(0.01)), 1);
        ASSERT_EQ(dWorldQuickStep(threaded.w, REAL(0.01)), 1);
    }
    for (size_t i = 0; i < single.bodies.size(); i++) {
        const dReal *p = dBodyGetPosition(single.bodies[i]), *q = dBodyGetPosition(threaded.bodies[i]);
        for (int k = 0; k < 3; k++) {
            ASSERT_FALSE(dIsNan(q[k]));
            EXPECT_NEAR(p[k], q[k], 0.02) << "body " << i;
        }
    }
    EXPECT_EQ(pool.postsBeyondPreallocation(), 0u);
    EXPECT_EQ(pool.foreignObjectUses(), 0u);
    EXPECT_EQ(pool.mutexMisuses(), 0u);
    EXPECT_EQ(pool.outstandingCalls(), 0u);
}

// A stepper of the test's own that stays in its island until as many islands are in progress as
// there are workers (or a time-out passes): islands are stepped side by side, never more at
// once than the workers allowed, and each by exactly one worker.
std::atomic<int> g_inFlight{0}, g_mostInFlight{0}, g_wanted{0};
std::atomic<int> g_stepped[64];

void waitingStepper(const dxStepperProcessingCallContext *ctx)
{
    int now = ++g_inFlight;
    int most = g_mostInFlight.load();
    while (now > most && !g_mostInFlight.compare_exchange_weak(most, now)) {
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_mostInFlight.load() < g_wanted.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    for (unsigned i = 0; i < ctx->m_islandBodiesCount; i++) {
        ++g_stepped[(size_t)dBodyGetData(ctx->m_islandBodiesStart[i])];
    }
    ctx->m_stepperArena->AllocateBlock(16);
    --g_inFlight;
}

size_t smallEstimate(dxBody *const *, unsigned, dxJoint *const *, unsigned) { return 16; }
unsigned noCalls(unsigned, unsigned) { return 0; }

bool stepWith(dWorldID w, dstepper_fn_t stepper)
{
    dxWorldProcessIslandsInfo info;
    if (!dxReallocateWorldProcessContext(w, info, REAL(0.01), &smallEstimate)) {
        return false;
    }
    return dxProcessIslands(w, info, REAL(0.01), stepper, &noCalls);
}

size_t stepperArenaCount(dWorldID w)
{
    size_t n = 0;
    for (dxWorldProcessMemArena *a = w->wmem->GetWorldProcessingContext()->GetStepperArenasList(); a != NULL;
         a = a->GetNextMemArena()) {
        n++;
    }
    return n;
}

struct CapCase {
    unsigned poolThreads;
    unsigned limit;
    int workers;
};

void PrintTo(const CapCase &c, std::ostream *os)
{
    *os << c.poolThreads << " threads, limit " << c.limit;
}

class IslandWorkers : public StepThreads, public ::testing::WithParamInterface<CapCase> {};

TEST_P(IslandWorkers, SideBySideUpToTheLimit)
{
    const CapCase &c = GetParam();
    korvtest::ThreadPool pool(c.poolThreads);
    dWorldID w = dWorldCreate();
    for (size_t i = 0; i < 64; i++) {
        dBodySetData(dBodyCreate(w), (void *)i);
        g_stepped[i] = 0;
    }
    dWorldSetStepThreadingImplementation(w, pool.functions(), pool.impl());
    dWorldSetStepIslandsProcessingMaxThreadCount(w, c.limit);
    g_inFlight = 0;
    g_mostInFlight = 0;
    g_wanted = c.workers;
    ASSERT_TRUE(stepWith(w, &waitingStepper));
    EXPECT_EQ(g_mostInFlight.load(), c.workers);
    for (size_t i = 0; i < 64; i++) {
        EXPECT_EQ(g_stepped[i].load(), 1) << "island " << i;
    }
    // One arena per worker, all back in the pool.
    EXPECT_EQ(stepperArenaCount(w), (size_t)c.workers);
    EXPECT_EQ(pool.callsNamed("World Islands Stepping Start"), (size_t)c.workers);
    EXPECT_EQ(pool.postsBeyondPreallocation(), 0u)
        << pool.maxOutstandingCalls() << " outstanding at most, " << pool.lastPreallocation() << " preallocated";
    EXPECT_EQ(pool.outstandingCalls(), 0u);
    dWorldDestroy(w);
    EXPECT_EQ(pool.liveMutexGroups(), 0u);
    EXPECT_EQ(pool.liveCallWaits(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, IslandWorkers,
                         ::testing::Values(CapCase{4, 0, 4}, CapCase{4, 2, 2}, CapCase{4, 9, 4}, CapCase{3, 1, 1}));

// A thread may be slow to come back from a call that has already posted its successors: the
// worker's start call and its first selection keep two of the three threads, the third carries
// the worker's chain on, and the step then has all it can at once outstanding (the group, the two
// finished calls, the running selection, the next selection and its stepper). It preallocated
// for that many.
TEST_F(StepThreads, FinishedCallsKeepingTheirThreadsStayWithinThePreallocation)
{
    korvtest::ThreadPool pool(3);
    pool.holdFinishedCalls("World Islands Stepping Start", 1, 12);
    pool.holdFinishedCalls("World Islands Stepping Selection", 1, 12);
    dWorldID w = dWorldCreate();
    for (size_t i = 0; i < 64; i++) {
        dBodySetData(dBodyCreate(w), (void *)i);
    }
    dWorldSetStepThreadingImplementation(w, pool.functions(), pool.impl());
    dWorldSetStepIslandsProcessingMaxThreadCount(w, 1);
    g_wanted = 0;
    ASSERT_TRUE(stepWith(w, &waitingStepper));
    EXPECT_EQ(pool.maxOutstandingCalls(), 6u);
    EXPECT_EQ(pool.postsBeyondPreallocation(), 0u) << pool.lastPreallocation() << " preallocated";
    EXPECT_EQ(pool.outstandingCalls(), 0u);
    dWorldDestroy(w);
}

// The pool is rebuilt to the thread count of each step: surplus arenas are freed, missing ones
// made, and the hooks balance once the world is gone.
TEST_F(StepThreads, ArenaPoolFollowsTheThreadCount)
{
    korvtest::ThreadPool pool(4);
    korvtest::CountingAllocator allocator;
    dWorldID w = dWorldCreate();
    for (size_t i = 0; i < 64; i++) {
        dBodySetData(dBodyCreate(w), (void *)i);
    }
    dWorldSetStepThreadingImplementation(w, pool.functions(), pool.impl());
    g_wanted = 0;
    const unsigned limits[] = {0, 1, 3, 2, 4};
    const size_t counts[] = {4, 1, 3, 2, 4};
    for (int i = 0; i < 5; i++) {
        dWorldSetStepIslandsProcessingMaxThreadCount(w, limits[i]);
        ASSERT_TRUE(stepWith(w, &waitingStepper));
        EXPECT_EQ(stepperArenaCount(w), counts[i]);
    }
    dWorldDestroy(w);
    EXPECT_EQ(allocator.liveBlocks(), 0u);
    EXPECT_EQ(allocator.sizeMismatches(), 0u);
}

// A host whose thread count changes between two questions: the step asks once, so the pool of
// arenas it prepares and the workers it starts always agree.
TEST_F(StepThreads, ThreadCountIsReadOncePerStep)
{
    korvtest::ThreadPool pool(4);
    pool.answerThreadCounts({2, 4, 3, 1});
    dWorldID w = dWorldCreate();
    for (size_t i = 0; i < 64; i++) {
        dBodySetData(dBodyCreate(w), (void *)i);
        g_stepped[i] = 0;
    }
    dWorldSetStepThreadingImplementation(w, pool.functions(), pool.impl());
    g_wanted = 0;
    const size_t workers[] = {2, 4, 3, 1, 2, 4, 3, 1};
    size_t starts = 0;
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(stepWith(w, &waitingStepper));
        starts += workers[i];
        EXPECT_EQ(pool.callsNamed("World Islands Stepping Start"), starts);
        EXPECT_EQ(stepperArenaCount(w), workers[i]);
    }
    for (size_t i = 0; i < 64; i++) {
        EXPECT_EQ(g_stepped[i].load(), 8);
    }
    dWorldDestroy(w);
}

TEST_F(StepThreads, ThreadingFailuresFailTheStep)
{
    korvtest::ThreadPool pool(2);
    Scene scene(6);
    dWorldSetStepThreadingImplementation(scene.w, pool.functions(), pool.impl());
    const dReal z = dBodyGetPosition(scene.bodies[3])[2];

    pool.failPreallocation(true);
    EXPECT_EQ(dWorldStep(scene.w, REAL(0.01)), 0);
    EXPECT_EQ(pool.callsNamed("World Islands Stepping Group"), 0u) << "nothing posted";
    EXPECT_EQ(dBodyGetPosition(scene.bodies[3])[2], z);
    pool.failPreallocation(false);

    // A faulty call passes its fault down to the group call the step waits for; the step still
    // waits for every worker to finish.
    pool.failCallsNamed("Island Stepping Job Start");
    EXPECT_EQ(dWorldStep(scene.w, REAL(0.01)), 0);
    EXPECT_EQ(pool.outstandingCalls(), 0u);
    EXPECT_EQ(pool.foreignObjectUses(), 0u);
}

// Worlds that share a working memory but step with different implementations: each step hands
// its implementation only objects that implementation made.
TEST_F(StepThreads, SharedWorkingMemoryWithAnotherImplementation)
{
    korvtest::ThreadPool pool(3);
    Scene threaded(5), plain(4);
    dWorldSetStepThreadingImplementation(threaded.w, pool.functions(), pool.impl());
    ASSERT_EQ(dWorldUseSharedWorkingMemory(plain.w, threaded.w), 1);
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(dWorldStep(threaded.w, REAL(0.01)), 1);
        ASSERT_EQ(dWorldStep(plain.w, REAL(0.01)), 1);
    }
    EXPECT_EQ(pool.foreignObjectUses(), 0u);
    EXPECT_EQ(pool.mutexMisuses(), 0u);
    EXPECT_EQ(pool.liveMutexGroups(), 0u) << "the plain world's step made its own objects";
    ASSERT_EQ(dWorldStep(threaded.w, REAL(0.01)), 1);
    EXPECT_EQ(pool.liveMutexGroups(), 1u);
}

} // namespace
