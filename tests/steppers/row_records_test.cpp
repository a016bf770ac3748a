// The iterative stepper on a pile of boxes on friction contacts, the case its row records are laid
// out for: the one-thread sweeps move the records into sweep order at every reshuffle and look up
// the friction rows' normal forces by sweep position. Three checks:
// - the pile ends with the bits recorded when each row's values still lay in nine arrays read in
//   row order (several reshuffles per step, feedback on some contacts);
// - on one island without friction rows the shuffle draws are the same whatever the threads, and
//   rows that share no body commute, so four threads end with the bits of one;
// - the stepper stays within its memory estimate with and without threads, in an arena of exactly
//   the estimate.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/golden_bits.h"
#include "support/thread_pool.h"
#include "support/world_fixture.h"
#include "steppers/scenes.h"

using namespace steppertest;

namespace {

const dReal kHalf = REAL(0.5); // the boxes are unit cubes

// A wall of unit boxes in the x-z plane, `base` boxes in the bottom layer and one fewer in each
// layer above, every box resting on the two below it (a layer sits half a box off the one below),
// and, as islands of their own, a box on frictionless contacts and a swinging ball chain.
struct Pile {
    std::vector<dBodyID> boxes; // layer by layer from the bottom
    std::vector<int> layerStart;
    dBodyID slider = NULL;
    Chain chain;
};

Pile MakePile(dWorldID world, int base, bool otherIslands)
{
    Pile pile;
    for (int layer = 0; layer < base; ++layer) {
        pile.layerStart.push_back((int)pile.boxes.size());
        for (int j = 0; j < base - layer; ++j) {
            const dReal x = (dReal)j + kHalf * (dReal)layer;
            pile.boxes.push_back(MakeBox(world, 1, 1, 1, 1, x, 0, kHalf + (dReal)layer));
        }
    }
    if (otherIslands) {
        pile.slider = MakeBox(world, 2, 1, 1, 1, -5, 0, kHalf);
        dBodySetLinearVel(pile.slider, REAL(0.7), REAL(0.2), 0);
        const dReal pivot[3] = {0, 3, 4};
        pile.chain = MakeBallChain(world, 8, pivot, REAL(0.25));
    }
    return pile;
}

// This step's contacts: the bottom layer on the world, every other box with its left corners on
// the box below left and its right corners on the box below right; `mu` 0 makes every contact one
// row without friction. Feedback on every third contact.
std::vector<dJointID> AddPileContacts(dWorldID world, dJointGroupID group, const Pile &pile, int base, dReal mu,
                                      std::vector<dJointFeedback> *feedback)
{
    const dSurfaceParameters surface = Surface(mu > 0 ? dContactApprox1 : 0, mu);
    static const dReal up[3] = {0, 0, 1};
    std::vector<dJointID> joints;
    for (int layer = 0; layer < base; ++layer) {
        for (int j = 0; j < base - layer; ++j) {
            dBodyID box = pile.boxes[(size_t)(pile.layerStart[(size_t)layer] + j)];
            const dReal *p = dBodyGetPosition(box);
            for (int c = 0; c < 4; ++c) {
                const bool right = (c & 1) != 0;
                const dReal corner[3] = {p[0] + (right ? kHalf : -kHalf), p[1] + ((c & 2) ? kHalf : -kHalf),
                                         p[2] - kHalf};
                dBodyID below = NULL;
                if (layer > 0) {
                    below = pile.boxes[(size_t)(pile.layerStart[(size_t)layer - 1] + j + (right ? 1 : 0))];
                }
                joints.push_back(AddContact(world, group, box, below, corner, up, REAL(0.001), surface));
            }
        }
    }
    if (pile.slider != NULL) {
        std::vector<dJointID> slider =
            AddBoxBottomContacts(world, group, pile.slider, NULL, kHalf, kHalf, kHalf, Surface(0, 0));
        joints.insert(joints.end(), slider.begin(), slider.end());
    }
    feedback->assign(joints.size(), dJointFeedback());
    for (size_t i = 0; i < joints.size(); i += 3) {
        dJointSetFeedback(joints[i], &(*feedback)[i]);
    }
    return joints;
}

// Steps the pile with the iterative stepper and hashes the bodies and the last step's feedback.
uint64_t RunPile(dWorldID world, int base, dReal mu, int iterations, int steps, bool otherIslands = true)
{
    dWorldSetGravity(world, 0, 0, REAL(-9.81));
    dWorldSetQuickStepNumIterations(world, iterations);
    dJointGroupID group = dJointGroupCreate(0);
    const Pile pile = MakePile(world, base, otherIslands);
    dBodyAddTorque(pile.boxes.back(), REAL(0.3), REAL(-0.2), REAL(0.4));

    dRandSetSeed(2024);
    std::vector<dJointFeedback> feedback;
    for (int s = 0; s < steps; ++s) {
        dJointGroupEmpty(group);
        AddPileContacts(world, group, pile, base, mu, &feedback);
        EXPECT_EQ(dWorldQuickStep(world, REAL(0.01)), 1);
    }

    korvtest::BitRecord record;
    std::vector<dBodyID> bodies = pile.boxes;
    if (pile.slider != NULL) {
        bodies.push_back(pile.slider);
    }
    bodies.insert(bodies.end(), pile.chain.bodies.begin(), pile.chain.bodies.end());
    struct Part {
        const char *name;
        const dReal *values;
        int count;
    };
    for (dBodyID b : bodies) {
        const Part state[] = {{"pos", dBodyGetPosition(b), 3},
                              {"q", dBodyGetQuaternion(b), 4},
                              {"lvel", dBodyGetLinearVel(b), 3},
                              {"avel", dBodyGetAngularVel(b), 3}};
        for (const Part &part : state) {
            record.add(part.name, part.values, part.count);
        }
    }
    for (const dJointFeedback &f : feedback) {
        const Part forces[] = {{"f1", f.f1, 3}, {"t1", f.t1, 3}, {"f2", f.f2, 3}, {"t2", f.t2, 3}};
        for (const Part &part : forces) {
            record.add(part.name, part.values, part.count);
        }
    }
    const uint64_t hash = record.hash();
    dJointGroupDestroy(group);
    return hash;
}

// The tests seed the library's random sequence for their shuffles; the sequence is the process's,
// so they hand it back as they found it to the tests that run after them.
class RowRecords : public korvtest::WorldFixture {
protected:
    void SetUp() override
    {
        korvtest::WorldFixture::SetUp();
        m_seed = dRandGetSeed();
    }
    void TearDown() override
    {
        dRandSetSeed(m_seed);
        korvtest::WorldFixture::TearDown();
    }

private:
    unsigned long m_seed = 0;
};

// Recorded in the 64-bit Linux build with the rows in nine arrays; the scene uses basic arithmetic
// and the square root only, so every build gives the same bits.
TEST_F(RowRecords, FrictionPileKeepsTheBitsOfTheRowArrays)
{
    // 20 sweeps reshuffle three times a step; 6 layers: 21 boxes, 84 contacts, 252 rows.
    const uint64_t hash = RunPile(world, 6, REAL(0.5), 20, 30);
    if (getenv("KORV_PRINT_STEP_BITS") != NULL) {
        printf("    0x%016llxull\n", (unsigned long long)hash);
    }
    EXPECT_EQ(hash, 0x33f93c8f570eb0bdull);
}

TEST_F(RowRecords, WithoutFrictionFourThreadsGiveTheBitsOfOne)
{
    // One island: islands stepped side by side would interleave their draws.
    const uint64_t one = RunPile(world, 6, 0, 12, 20, false);
    dWorldDestroy(world);
    world = dWorldCreate();
    korvtest::ThreadPool pool(4);
    dWorldSetStepThreadingImplementation(world, pool.functions(), pool.impl());
    const uint64_t four = RunPile(world, 6, 0, 12, 20, false);
    dWorldSetStepThreadingImplementation(world, NULL, NULL);
    EXPECT_EQ(four, one);
}

TEST_F(RowRecords, StepStaysWithinItsEstimateWithAndWithoutThreads)
{
    // An arena of exactly the estimate: going past its end fails an internal check.
    const dWorldStepReserveInfo exact = {sizeof(dWorldStepReserveInfo), 1.0f, 0};
    for (int threads : {1, 4}) {
        dWorldDestroy(world);
        world = dWorldCreate();
        ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(world, &exact), 1);
        korvtest::ThreadPool pool((unsigned)threads);
        if (threads > 1) {
            dWorldSetStepThreadingImplementation(world, pool.functions(), pool.impl());
        }
        for (int base : {1, 2, 7}) {
            RunPile(world, base, REAL(0.5), 9, 2);
        }
        dWorldSetStepThreadingImplementation(world, NULL, NULL);
    }
}

} // namespace
