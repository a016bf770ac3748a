// Both steppers give the bits they gave when these values were recorded: a scene of every kind of
// work a step does (a swinging chain, a box held by friction contacts, a gyroscopic spinning body,
// damping and the speed limit, joint feedback), stepped for half a second, its final state hashed.
// A rearrangement of the steppers that is meant to change nothing must leave the hashes alone;
// one that changes an order of operations shows up here.
//
// The scene uses no function beyond basic arithmetic and the correctly rounded square root, so the
// hashes are the same in all four builds. To record them again, run the test with
// KORV_PRINT_STEP_BITS set in the environment; it prints each stepper's hash.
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
#include "support/steppers.h"
#include "support/thread_pool.h"
#include "support/world_fixture.h"
#include "steppers/scenes.h"

using namespace steppertest;

namespace {

uint64_t RunScene(dWorldID world, const korvtest::Stepper &stepper)
{
    dWorldSetGravity(world, REAL(0.1), 0, REAL(-9.81));
    dWorldSetQuickStepNumIterations(world, 15);
    dJointGroupID contacts = dJointGroupCreate(0);

    const dReal pivot[3] = {0, 0, 3};
    Chain chain = MakeBallChain(world, 6, pivot, REAL(0.2), REAL(0.7));
    std::vector<dBodyID> bodies = chain.bodies;
    for (size_t i = 0; i < chain.bodies.size(); ++i) {
        dBodySetAngularVel(chain.bodies[i], REAL(0.3), REAL(-0.1) * (dReal)i, REAL(0.05));
    }
    std::vector<dJointFeedback> feedback(chain.joints.size());
    for (size_t i = 0; i < chain.joints.size(); ++i) {
        dJointSetFeedback(chain.joints[i], &feedback[i]);
    }

    dBodyID box = MakeBox(world, 3, 1, REAL(0.8), REAL(0.6), 5, 0, REAL(0.3));
    dBodySetLinearVel(box, REAL(0.4), REAL(-0.2), 0);
    bodies.push_back(box);

    dBodyID spinner = MakeBox(world, 2, REAL(0.3), REAL(0.7), REAL(1.1), -4, 0, 1);
    const dQuaternion q = {REAL(0.9), REAL(0.1), REAL(-0.3), REAL(0.2)};
    dBodySetQuaternion(spinner, q);
    dBodySetAngularVel(spinner, 3, -1, 2);
    dBodySetGyroscopicMode(spinner, 1);
    dBodySetGravityMode(spinner, 0);
    bodies.push_back(spinner);

    dBodyID damped = MakeSphere(world, 1, REAL(0.2), 10, 0, 0);
    dBodySetLinearVel(damped, 1, 2, 3);
    dBodySetAngularVel(damped, 40, 0, -30);
    dBodySetDamping(damped, REAL(0.05), REAL(0.1));
    dBodySetMaxAngularSpeed(damped, 20);
    bodies.push_back(damped);

    dRandSetSeed(12345);
    const dSurfaceParameters surface = Surface(dContactApprox1, REAL(0.6));
    for (int s = 0; s < 50; ++s) {
        AddBoxBottomContacts(world, contacts, box, NULL, REAL(0.5), REAL(0.4), REAL(0.3), surface);
        dBodyAddRelTorque(box, 0, 0, REAL(0.5));
        EXPECT_EQ(stepper(world, REAL(0.01)), 1);
        dJointGroupEmpty(contacts);
    }

    korvtest::BitRecord record;
    for (dBodyID b : bodies) {
        record.add("pos", dBodyGetPosition(b), 3);
        record.add("q", dBodyGetQuaternion(b), 4);
        record.add("lvel", dBodyGetLinearVel(b), 3);
        record.add("avel", dBodyGetAngularVel(b), 3);
    }
    for (const dJointFeedback &f : feedback) {
        record.add("f1", f.f1, 3);
        record.add("t1", f.t1, 3);
        record.add("f2", f.f2, 3);
        record.add("t2", f.t2, 3);
    }
    dJointGroupDestroy(contacts);
    return record.hash();
}

// Recorded in the 64-bit Linux build.
const uint64_t kExpectedHash[2] = {
    0x6a5d06235ee495bcull, // Exact
    0x50488e0cb62bc452ull, // Iterative
};

class GoldenBits : public korvtest::WorldFixture, public ::testing::WithParamInterface<int> {};
class GoldenBitsWithThreads : public korvtest::WorldFixture {};

TEST_P(GoldenBits, SceneEndsWithTheRecordedBits)
{
    const korvtest::Stepper &stepper = korvtest::kSteppers[GetParam()];
    const uint64_t hash = RunScene(world, stepper);
    if (getenv("KORV_PRINT_STEP_BITS") != NULL) {
        printf("    0x%016llxull, // %s\n", (unsigned long long)hash, stepper.name);
    }
    EXPECT_EQ(hash, kExpectedHash[GetParam()]) << stepper.name;
}

INSTANTIATE_TEST_SUITE_P(Steppers, GoldenBits, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return korvtest::StepperName(korvtest::kSteppers[info.param]);
                         });

// The exact stepper computes every value in one call whatever the number of threads, so its
// stages posted to four threads end with the same bits.
TEST_F(GoldenBitsWithThreads, ExactStepperOnFourThreadsEndsWithTheRecordedBits)
{
    korvtest::ThreadPool pool(4);
    dWorldSetStepThreadingImplementation(world, pool.functions(), pool.impl());
    const uint64_t hash = RunScene(world, korvtest::kExactStepper);
    dWorldSetStepThreadingImplementation(world, NULL, NULL);
    EXPECT_EQ(hash, kExpectedHash[0]);
}

} // namespace
