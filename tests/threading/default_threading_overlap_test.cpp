// Worlds without a threading implementation of their own all step with the one process-wide
// default, which takes no locks. Steps of two such worlds that overlap, on two threads or one
// nested in the other, still give the results of steps taken one after the other.

#include <string.h>
#include <atomic>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <korv/objects.h>
#include "support/library_fixture.h"
#include "support/memory.h"
#include "support/stepped_world.h"
#include "support/world_fixture.h"

namespace {

class DefaultThreadingOverlap : public korvtest::LibraryFixture {};

// Several islands, so a step posts many calls: chains of three balls hanging on the world, and
// spinning free bodies. `seed` makes the worlds of one test compute different numbers.
struct ChainsWorld {
    dWorldID w;
    std::vector<dBodyID> bodies;

    explicit ChainsWorld(int seed)
    {
        w = dWorldCreate();
        dWorldSetGravity(w, 0, 0, REAL(-9.81));
        for (int c = 0; c < 6; c++) {
            const dReal x = (dReal)(4 * c);
            dBodyID prev = NULL;
            for (int k = 0; k < 3; k++) {
                dBodyID b = korvtest::CreateBody(
                    w, korvtest::BodySpec().at(x + k + 1, 0, 0).moving(0, (dReal)(seed + c) * REAL(0.1), 0));
                dJointID j = dJointCreateBall(w, NULL);
                dJointAttach(j, b, prev);
                dJointSetBallAnchor(j, x + k, 0, 0);
                prev = b;
                bodies.push_back(b);
            }
            bodies.push_back(korvtest::CreateBody(
                w, korvtest::BodySpec().at(x, 5, 5).spinning(1, (dReal)seed, (dReal)c)));
        }
    }
    ~ChainsWorld() { dWorldDestroy(w); }

    // True when all steps succeeded. The iterative stepper shuffles its rows from the process-wide
    // random sequence, so only the exact stepper's results do not depend on what other worlds
    // step in between.
    bool step(int count, bool iterative = false)
    {
        bool ok = true;
        for (int i = 0; i < count; i++) {
            ok = (iterative ? dWorldQuickStep(w, REAL(0.01)) : dWorldStep(w, REAL(0.01))) == 1 && ok;
        }
        return ok;
    }

    bool finite() const
    {
        for (dBodyID b : bodies) {
            if (!korvtest::BodyStateIsFinite(b)) {
                return false;
            }
        }
        return true;
    }
};

void expectSameState(const ChainsWorld &a, const ChainsWorld &b)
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

// The inner step runs from a body's moved callback, that is inside a posted call of the outer
// step, while the outer step's calls fill the default implementation's job list.
struct NestedStep {
    ChainsWorld *inner = NULL;
    korvtest::CountingAllocator *allocator = NULL;
    long allocationsAllowed = -1;
    int result = -1;
    bool done = false;
};
NestedStep g_nested;

void stepInnerWorld(dBodyID)
{
    if (g_nested.done) {
        return;
    }
    g_nested.done = true;
    if (g_nested.allocator != NULL) {
        g_nested.allocator->failAfter(g_nested.allocationsAllowed);
    }
    g_nested.result = dWorldStep(g_nested.inner->w, REAL(0.01));
    if (g_nested.allocator != NULL) {
        g_nested.allocator->failAfter(-1);
    }
}

// The default implementation keeps the job records of its first step until the library closes.
void warmUpTheDefault()
{
    ChainsWorld world(0);
    ASSERT_TRUE(world.step(1));
}

TEST_F(DefaultThreadingOverlap, AStepInsideAnotherStepGivesTheResultsOfOneAfterTheOther)
{
    korvtest::CountingAllocator allocator;
    warmUpTheDefault();
    const size_t liveBefore = allocator.liveBlocks();
    {
        ChainsWorld outer(1), inner(2), outerAlone(1), innerAlone(2);
        // Both inner worlds step once before, so the nested step needs no memory of its own world.
        ASSERT_TRUE(inner.step(1));
        ASSERT_TRUE(innerAlone.step(1));

        g_nested = NestedStep();
        g_nested.inner = &inner;
        dBodySetMovedCallback(outer.bodies[0], &stepInnerWorld);
        ASSERT_EQ(dWorldStep(outer.w, REAL(0.01)), 1);
        ASSERT_TRUE(g_nested.done);
        EXPECT_EQ(g_nested.result, 1);

        ASSERT_TRUE(outerAlone.step(1));
        ASSERT_TRUE(innerAlone.step(1));
        expectSameState(outer, outerAlone);
        expectSameState(inner, innerAlone);

        // Afterwards the default serves both worlds again.
        dBodySetMovedCallback(outer.bodies[0], NULL);
        ASSERT_TRUE(outer.step(3) && inner.step(3) && outerAlone.step(3) && innerAlone.step(3));
        expectSameState(outer, outerAlone);
        expectSameState(inner, innerAlone);
    }
    EXPECT_EQ(allocator.liveBlocks(), liveBefore) << "the nested step's implementation is freed";
    EXPECT_EQ(allocator.sizeMismatches(), 0u);
}

// The nested step needs memory for its implementation; without it the step fails as a step does
// whose threading implementation cannot prepare its calls, and the outer step is not disturbed.
TEST_F(DefaultThreadingOverlap, ANestedStepWithoutMemoryReturnsZero)
{
    korvtest::CountingAllocator allocator;
    warmUpTheDefault();
    const size_t liveBefore = allocator.liveBlocks();
    for (long allowed = 0; allowed < 64; allowed++) {
        ChainsWorld outer(1), inner(2), outerAlone(1);
        ASSERT_TRUE(inner.step(1));
        g_nested = NestedStep();
        g_nested.inner = &inner;
        g_nested.allocator = &allocator;
        g_nested.allocationsAllowed = allowed;
        dBodySetMovedCallback(outer.bodies[0], &stepInnerWorld);
        ASSERT_EQ(dWorldStep(outer.w, REAL(0.01)), 1);
        ASSERT_TRUE(g_nested.done);
        ASSERT_TRUE(outerAlone.step(1));
        expectSameState(outer, outerAlone);
        if (g_nested.result == 1) {
            EXPECT_GT(allowed, 0) << "the nested step allocates";
            break;
        }
        EXPECT_EQ(g_nested.result, 0) << allowed << " allocations allowed";
        // The failed step leaves the world able to step.
        EXPECT_TRUE(inner.step(2));
    }
    EXPECT_EQ(g_nested.result, 1) << "some budget lets the nested step succeed";
    EXPECT_EQ(allocator.liveBlocks(), liveBefore);
    EXPECT_EQ(allocator.sizeMismatches(), 0u);
}

// Two host threads, each stepping its own world many times, with no implementation assigned:
// every step succeeds and each world ends as it ends when stepped alone.
void stepSideBySide(ChainsWorld &a, ChainsWorld &b, int steps, bool iterative, bool &okA, bool &okB)
{
    std::atomic<int> ready{0};
    auto run = [&ready, steps, iterative](ChainsWorld *world, bool *ok) {
        ready++;
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        *ok = world->step(steps, iterative);
    };
    std::thread ta(run, &a, &okA), tb(run, &b, &okB);
    ta.join();
    tb.join();
}

TEST_F(DefaultThreadingOverlap, TwoThreadsSteppingTheirOwnWorlds)
{
    const int kSteps = 2000;
    ChainsWorld a(3), b(4), aAlone(3), bAlone(4);
    bool okA = false, okB = false;
    stepSideBySide(a, b, kSteps, false, okA, okB);
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    ASSERT_TRUE(aAlone.step(kSteps));
    ASSERT_TRUE(bAlone.step(kSteps));
    expectSameState(a, aAlone);
    expectSameState(b, bAlone);

    okA = okB = false;
    stepSideBySide(a, b, kSteps / 4, true, okA, okB);
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_TRUE(a.finite());
    EXPECT_TRUE(b.finite());
}

} // namespace
