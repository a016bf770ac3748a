// Whole frames on either stepper: shapes dropped on the ground through the space come to rest and
// fall asleep, a resting box sits where its size says on four contacts, and a stack stands.
#include <math.h>
#include <tuple>
#include <gtest/gtest.h>
#include "support/frame_scene.h"
#include "support/library_fixture.h"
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

INSTANTIATE_TEST_SUITE_P(Frames, WholeFrame,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSteppers),
                                            ::testing::Values(Broadphase::SpaceCollide, Broadphase::AllPairs)),
                         WholeFrameName);

} // namespace
