// Whole frames on either stepper: shapes dropped on the ground through the space come to rest and
// fall asleep, a resting box sits where its size says on four contacts, and a stack stands.
#include <math.h>
#include <algorithm>
#include <tuple>
#include <gtest/gtest.h>
#include "support/frame_scene.h"
#include "support/library_fixture.h"
#include "support/reports.h"
#include "support/steppers.h"

namespace {

using korvtest::Broadphase;
using korvtest::FrameScene;
using korvtest::Stepper;

const dReal kStep = REAL(0.01);

class WholeFrame : public korvtest::LibraryFixture,
                   public ::testing::WithParamInterface<std::tuple<Stepper, Broadphase>> {
protected:
    const Stepper &stepper() const { return std::get<0>(GetParam()); }
    Broadphase broadphase() const { return std::get<1>(GetParam()); }
};

std::string WholeFrameName(const ::testing::TestParamInfo<std::tuple<Stepper, Broadphase>> &info)
{
    return korvtest::StepperName(std::get<0>(info.param)) + korvtest::BroadphaseName(std::get<1>(info.param));
}

double speed(const dReal *v)
{
    return sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
}

// A sphere, a box and a capsule dropped from different heights, apart from each other: after a
// few seconds every body rests on the ground (its lowest point at z = 0 within the contact's give)
// and has fallen asleep.
TEST_P(WholeFrame, ShapesDroppedOnTheGroundComeToRestAndSleep)
{
    FrameScene scene(broadphase());
    dBodyID sphere = scene.dropSphere(REAL(0.5), 0, 0, 2);
    dBodyID box = scene.dropBox(1, 1, 1, 3, 0, REAL(1.5));
    dBodyID capsule = scene.dropCapsule(REAL(0.3), 1, -3, 0, 1);
    // The capsule lies down as it falls: turned a little off its end so that it topples.
    dQuaternion q = {REAL(0.9239), REAL(0.3827), 0, 0};
    dBodySetQuaternion(capsule, q);

    ASSERT_TRUE(scene.run(stepper(), kStep, 800));
    EXPECT_TRUE(scene.allAsleep());
    EXPECT_NEAR(dBodyGetPosition(sphere)[2], 0.5, 0.02);
    EXPECT_NEAR(dBodyGetPosition(box)[2], 0.5, 0.02);
    EXPECT_NEAR(dBodyGetPosition(capsule)[2], 0.3, 0.02);
    for (dBodyID b : scene.bodies) {
        EXPECT_LT(speed(dBodyGetLinearVel(b)), 0.05);
        EXPECT_LT(speed(dBodyGetAngularVel(b)), 0.05);
    }
}

// A unit box set down on the ground: it settles on its four bottom corners with its centre half
// its height up, within the give the contacts allow (the error reduction pulls the penetration
// back towards 0 every step).
TEST_P(WholeFrame, UnitBoxRestsOnFourContactsHalfItsHeightUp)
{
    FrameScene scene(broadphase());
    dWorldSetAutoDisableFlag(scene.world, 0);
    dBodyID box = scene.dropBox(1, 1, 1, 0, 0, REAL(0.6));
    ASSERT_TRUE(scene.run(stepper(), kStep, 300));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(scene.step(stepper(), kStep));
        EXPECT_EQ(scene.contactCount(box), 4) << "frame " << i;
        EXPECT_NEAR(dBodyGetPosition(box)[2], 0.5, 0.01) << "frame " << i;
    }
    const dReal *R = dBodyGetRotation(box);
    EXPECT_NEAR(R[10], 1, 1e-4); // still upright: body z along world z
}

// How far the worst box of a stack has strayed from where it was put: the largest distance of a
// box centre from its place, and the smallest cosine between a box's z axis and the world's.
struct StackDrift {
    double offset = 0;
    double uprightness = 1;
};

StackDrift stackDrift(const FrameScene &scene)
{
    StackDrift d;
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        const dReal *p = dBodyGetPosition(scene.bodies[i]);
        const double dz = p[2] - (0.5 + (double)i);
        d.offset = std::max(d.offset, sqrt((double)p[0] * p[0] + (double)p[1] * p[1] + dz * dz));
        d.uprightness = std::min(d.uprightness, (double)dBodyGetRotation(scene.bodies[i])[10]);
    }
    return d;
}

// Ten unit boxes stacked on the ground, each resting on the one below (three or four contacts a
// pair, the contact rows of a pair redundant but for the CFM), awake all the time: after 10 s
// every box is still where it was put. On the exact stepper no solve gives up on its rows.
TEST_P(WholeFrame, StackOfTenBoxesStandsForTenSeconds)
{
    korvtest::MessageRecorder messages;
    FrameScene scene(broadphase());
    dWorldSetAutoDisableFlag(scene.world, 0);
    const int kBoxes = 10;
    for (int i = 0; i < kBoxes; ++i) {
        scene.dropBox(1, 1, 1, 0, 0, REAL(0.5) + (dReal)i);
    }
    StackDrift worst;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(scene.step(stepper(), kStep));
        const StackDrift d = stackDrift(scene);
        worst.offset = std::max(worst.offset, d.offset);
        worst.uprightness = std::min(worst.uprightness, d.uprightness);
    }
    // The iterative stepper lets the stack sink into itself a little (its 20 sweeps do not quite
    // converge on ten boxes); the exact one holds it to a tenth of a millimetre (2 mm allowed).
    EXPECT_LT(worst.offset, stepper().isExact() ? 0.002 : 0.05);
    EXPECT_GT(worst.uprightness, 0.999);
    if (stepper().isExact()) {
        EXPECT_EQ(messages.countContaining("LCP internal error"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, WholeFrame,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSteppers),
                                            ::testing::Values(Broadphase::SpaceCollide, Broadphase::AllPairs)),
                         WholeFrameName);

} // namespace
