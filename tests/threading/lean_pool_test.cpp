// The benchmarks' lean thread pool (tests/support/lean_pool.h) as a world's threading implementation: the
// exact stepper gives the bits of one thread on many islands and on one long chain, the iterative
// stepper keeps its joints, and the pool's own calls (fan-out and chains) all complete. Run by the
// ThreadSanitizer build with the rest of this folder.
#include <math.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "support/lean_pool.h"
#include "support/library_fixture.h"
#include "support/dynamics_scenes.h"

namespace {

class LeanPoolSteps : public korvtest::LibraryFixture {};

// Owns the Korv world and destroys it at the end of the scope, after which the handles in both
// vectors are dead. An object must not be copied, because the copy would destroy the same world a
// second time.
struct World {
    dWorldID w;
    std::vector<dBodyID> bodies;
    std::vector<dJointID> joints;
    explicit World(const Scene &s) { w = buildKorvWorld(s, 20, &bodies, &joints); }
    ~World() { dWorldDestroy(w); }
};

void expectSameBits(const World &a, const World &b)
{
    for (size_t i = 0; i < a.bodies.size(); ++i) {
        EXPECT_EQ(memcmp(dBodyGetPosition(a.bodies[i]), dBodyGetPosition(b.bodies[i]), 3 * sizeof(dReal)), 0)
            << "body " << i;
        EXPECT_EQ(memcmp(dBodyGetAngularVel(a.bodies[i]), dBodyGetAngularVel(b.bodies[i]), 3 * sizeof(dReal)), 0)
            << "body " << i;
    }
}

// A ball joint gives its anchor once as seen from each body, and the distance between the two
// points is the error the solver left. A world without joints gives 0.
double largestAnchorGap(const World &world)
{
    double worst = 0;
    for (dJointID j : world.joints) {
        dVector3 a1, a2;
        dJointGetBallAnchor(j, a1);
        dJointGetBallAnchor2(j, a2);
        worst = fmax(worst, length3(a1[0] - a2[0], a1[1] - a2[1], a1[2] - a2[2]));
    }
    return worst;
}

} // namespace

TEST_F(LeanPoolSteps, ExactStepperGivesTheBitsOfOneThread)
{
    // Declared before the worlds, so it is destroyed after them; the threaded world holds the
    // pool's functions until it is destroyed.
    korvbench::LeanPool pool(3);
    for (const Scene &scene : {chains(24, 5), chain(40)}) {
        SCOPED_TRACE(scene.name);
        World single(scene), threaded(scene);
        dWorldSetStepThreadingImplementation(threaded.w, pool.functions(), pool.impl());
        // The pool serves both scenes and its counter is not restarted, so the second scene needs
        // its own starting value.
        const size_t before = pool.postedCalls();
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(dWorldStep(single.w, 0.01f), 1);
            ASSERT_EQ(dWorldStep(threaded.w, 0.01f), 1);
        }
        EXPECT_GT(pool.postedCalls(), before + 20) << "the steps went through the pool";
        expectSameBits(single, threaded);
    }
}

TEST_F(LeanPoolSteps, IterativeStepperKeepsItsJoints)
{
    korvbench::LeanPool pool(4);
    World world(chains(30, 10));
    dWorldSetStepThreadingImplementation(world.w, pool.functions(), pool.impl());
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(dWorldQuickStep(world.w, 0.01f), 1);
    }
    // This check has to come before the gap check: fmax drops a NaN operand, so a body that blew
    // up could otherwise leave the largest gap looking small.
    for (dBodyID b : world.bodies) {
        const dReal *p = dBodyGetPosition(b);
        ASSERT_TRUE(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]));
    }
    EXPECT_LT(largestAnchorGap(world), 0.02);
}

// The pool on its own: a group call released by many calls posted from this thread, and a chain
// of calls each posting the next while raising the group's count first.
namespace {

struct Hop {
    const dThreadingFunctionsInfo *f;
    dThreadingImplementationID impl;
    dCallReleaseeID group;
    std::atomic<int> remaining;
    std::atomic<int> ran{0};
};

// The group call runs this function too, so a fan-out of 2000 members ends with ran at 2001.
int countCall(void *context, dcallindex_t, dCallReleaseeID)
{
    ++((Hop *)context)->ran;
    return 1;
}

int hopCall(void *context, dcallindex_t, dCallReleaseeID)
{
    Hop *hop = (Hop *)context;
    ++hop->ran;
    if (--hop->remaining > 0) {
        // The running hop has not released the group yet, so the count goes from 1 to 2 here and
        // back to 1 when this hop returns. Posting first would let the next hop finish on another
        // thread and use up the count too early.
        hop->f->alter_call_dependencies_count(hop->impl, hop->group, 1);
        hop->f->post_call(hop->impl, nullptr, nullptr, 0, hop->group, nullptr, &hopCall, hop, 0, "hop");
    }
    return 1;
}

int failingCall(void *, dcallindex_t, dCallReleaseeID) { return 0; }

} // namespace

TEST(LeanPool, CallsCompleteAndFaultsReachTheGroup)
{
    korvbench::LeanPool pool(4);
    const dThreadingFunctionsInfo *f = pool.functions();
    dThreadingImplementationID impl = pool.impl();
    dCallWaitID wait = f->alloc_call_wait(impl);
    for (bool chain : {false, true}) {
        for (bool fail : {false, true}) {
            SCOPED_TRACE(testing::Message() << (chain ? "chain" : "fan-out") << (fail ? ", one call fails" : ""));
            const int calls = 2000;
            Hop hop{f, impl, nullptr, {calls}};
            int fault = -1, status = -1;
            f->reset_call_wait(impl, wait);
            // The fan-out is counted in full up front, 2000 or 2001 with the failing call, so
            // members that finish while others are still being posted cannot release the group. A
            // chain starts at 1 or 2 and raises the count as it goes.
            const ddependencycount_t deps = (chain ? 1 : calls) + (fail ? 1 : 0);
            f->post_call(impl, &fault, &hop.group, deps, nullptr, wait, &countCall, &hop, 0, "group");
            if (fail) {
                f->post_call(impl, nullptr, nullptr, 0, hop.group, nullptr, &failingCall, nullptr, 0, "fails");
            }
            if (chain) {
                f->post_call(impl, nullptr, nullptr, 0, hop.group, nullptr, &hopCall, &hop, 0, "hop");
            } else {
                for (int i = 0; i < calls; ++i) {
                    f->post_call(impl, nullptr, nullptr, 0, hop.group, nullptr, &countCall, &hop, 0, "member");
                }
            }
            f->wait_call(impl, &status, wait, nullptr, "test");
            // The status tells that the wait ended, not that the work succeeded: it is 1 in the
            // failing cases too, where only the fault flag shows the failure.
            EXPECT_EQ(status, 1);
            EXPECT_EQ(hop.ran.load(), calls + 1) << "every call and then the group ran";
            EXPECT_EQ(fault, fail ? 1 : 0);
        }
    }
    f->free_call_wait(impl, wait);
}
