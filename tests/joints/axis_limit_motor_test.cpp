// Limits and motors of the universal, prismatic-universal, prismatic-rotoide and piston joints in
// a step, with both steppers: one table of coordinates (an angle or a position of one body tied to
// the world, free along or about world x or y), each driven by its motor to the target velocity
// under the force limit, held by a stop one way only, and bounced off a stop.

#include <math.h>
#include <functional>
#include <string>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>
#include <korv/objects.h>
#include "support/steppers.h"
#include "support/world_fixture.h"

namespace {

using korvtest::BodySpec;

struct Coordinate {
    const char *name;
    // Ties b (a sphere at the origin, unturned) to the world.
    std::function<dJointID(dWorldID w, dBodyID b)> make;
    std::function<dReal(dJointID)> value;
    std::function<dReal(dJointID)> rate;
    std::function<void(dJointID, int, dReal)> set;
    int group;         // parameter group of the coordinate's unit
    bool rotational;   // an angle (moved by torques) or a position (moved by forces)
    dReal axis[3];     // world direction along or about which the coordinate grows
};

// Each joint with its axes along world x, y and z through the body's centre at the origin, tied
// to the world as (b, null) or, reversed, as (null, b).
void attach(dJointID j, dBodyID b, bool reversed)
{
    if (reversed) {
        dJointAttach(j, NULL, b);
    } else {
        dJointAttach(j, b, NULL);
    }
}

dJointID universal(dWorldID w, dBodyID b)
{
    dJointID j = dJointCreateUniversal(w, NULL);
    attach(j, b, false);
    dJointSetUniversalAnchor(j, 0, 0, 0);
    dJointSetUniversalAxis1(j, 1, 0, 0);
    dJointSetUniversalAxis2(j, 0, 1, 0);
    return j;
}

dJointID pu(dWorldID w, dBodyID b, bool reversed)
{
    dJointID j = dJointCreatePU(w, NULL);
    attach(j, b, reversed);
    dJointSetPUAxis1(j, 0, 1, 0);
    dJointSetPUAxis2(j, 0, 0, 1);
    dJointSetPUAxis3(j, 1, 0, 0);
    dJointSetPUAnchor(j, 0, 0, 0);
    return j;
}

dJointID pr(dWorldID w, dBodyID b, bool reversed)
{
    dJointID j = dJointCreatePR(w, NULL);
    attach(j, b, reversed);
    dJointSetPRAnchor(j, 0, 0, 0);
    dJointSetPRAxis1(j, 1, 0, 0);
    dJointSetPRAxis2(j, 0, 1, 0);
    return j;
}

dJointID piston(dWorldID w, dBodyID b, bool reversed)
{
    dJointID j = dJointCreatePiston(w, NULL);
    attach(j, b, reversed);
    dJointSetPistonAnchor(j, 0, 0, 0);
    dJointSetPistonAxis(j, 1, 0, 0);
    return j;
}

// A reversed joint negates the positions it reports: they grow along −x.
const std::vector<Coordinate> &coordinates()
{
    using namespace std::placeholders;
    static const std::vector<Coordinate> table = {
        {"UniversalAngle1", universal, dJointGetUniversalAngle1, dJointGetUniversalAngle1Rate, dJointSetUniversalParam,
         dParamGroup1, true, {1, 0, 0}},
        {"UniversalAngle2", universal, dJointGetUniversalAngle2, dJointGetUniversalAngle2Rate, dJointSetUniversalParam,
         dParamGroup2, true, {0, 1, 0}},
        {"PUPosition", std::bind(pu, _1, _2, false), dJointGetPUPosition, dJointGetPUPositionRate, dJointSetPUParam,
         dParamGroup3, false, {1, 0, 0}},
        {"PUPositionReversed", std::bind(pu, _1, _2, true), dJointGetPUPosition, dJointGetPUPositionRate,
         dJointSetPUParam, dParamGroup3, false, {-1, 0, 0}},
        {"PUAngle1", std::bind(pu, _1, _2, false), dJointGetPUAngle1, dJointGetPUAngle1Rate, dJointSetPUParam,
         dParamGroup1, true, {0, 1, 0}},
        {"PRPosition", std::bind(pr, _1, _2, false), dJointGetPRPosition, dJointGetPRPositionRate, dJointSetPRParam,
         dParamGroup1, false, {1, 0, 0}},
        {"PRPositionReversed", std::bind(pr, _1, _2, true), dJointGetPRPosition, dJointGetPRPositionRate,
         dJointSetPRParam, dParamGroup1, false, {-1, 0, 0}},
        {"PRAngle", std::bind(pr, _1, _2, false), dJointGetPRAngle, dJointGetPRAngleRate, dJointSetPRParam, dParamGroup2,
         true, {0, 1, 0}},
        {"PistonPosition", std::bind(piston, _1, _2, false), dJointGetPistonPosition, dJointGetPistonPositionRate,
         dJointSetPistonParam, dParamGroup1, false, {1, 0, 0}},
        {"PistonPositionReversed", std::bind(piston, _1, _2, true), dJointGetPistonPosition,
         dJointGetPistonPositionRate, dJointSetPistonParam, dParamGroup1, false, {-1, 0, 0}},
        {"PistonAngle", std::bind(piston, _1, _2, false), dJointGetPistonAngle, dJointGetPistonAngleRate,
         dJointSetPistonParam, dParamGroup2, true, {1, 0, 0}},
    };
    return table;
}

class AxisLimitMotor : public korvtest::WorldFixture,
                       public ::testing::WithParamInterface<std::tuple<size_t, korvtest::Stepper>> {
protected:
    void SetUp() override
    {
        korvtest::WorldFixture::SetUp();
        dWorldSetGravity(world, 0, 0, 0);
        c = &coordinates()[std::get<0>(GetParam())];
        b = body(BodySpec().weighing(2, REAL(0.5)));
        // Mass along a position, moment of inertia (2/5·m·r²) about an angle's axis.
        inertia = c->rotational ? REAL(0.2) : (dReal)2;
        j = c->make(world, b);
    }

    void param(int index, dReal value) { c->set(j, c->group + index, value); }
    // Moves the body along the coordinate at rate v.
    void setRate(dReal v)
    {
        if (c->rotational) {
            dBodySetAngularVel(b, v * c->axis[0], v * c->axis[1], v * c->axis[2]);
        } else {
            dBodySetLinearVel(b, v * c->axis[0], v * c->axis[1], v * c->axis[2]);
        }
    }
    // Steps, pushing the coordinate with the generalised force f each step.
    void run(int steps, dReal f = 0)
    {
        for (int i = 0; i < steps; i++) {
            if (f != 0) {
                if (c->rotational) {
                    dBodyAddTorque(b, f * c->axis[0], f * c->axis[1], f * c->axis[2]);
                } else {
                    dBodyAddForce(b, f * c->axis[0], f * c->axis[1], f * c->axis[2]);
                }
            }
            ASSERT_EQ(std::get<1>(GetParam())(world, h), 1);
        }
    }

    const Coordinate *c = NULL;
    dBodyID b = NULL;
    dJointID j = NULL;
    dReal inertia = 0;
    const dReal h = REAL(0.01);
};

// The motor accelerates at fmax/inertia (0.5 per second²) until it reaches its velocity of 1.5,
// at 3 s, then holds it.
TEST_P(AxisLimitMotor, MotorReachesItsTargetVelocityUnderItsForceLimit)
{
    param(dParamVel, REAL(1.5));
    param(dParamFMax, REAL(0.5) * inertia);
    run(100);
    EXPECT_NEAR(c->rate(j), 0.5, 5e-3);
    EXPECT_NEAR(c->value(j), 0.25, 1e-2);
    run(300);
    EXPECT_NEAR(c->rate(j), 1.5, 5e-3);
    run(50);
    EXPECT_NEAR(c->rate(j), 1.5, 5e-3);
}

// Driven into the high stop at 0.2 it rests there; the stop does not hold it back when the push
// turns round.
TEST_P(AxisLimitMotor, StopHoldsOneWay)
{
    param(dParamHiStop, REAL(0.2));
    setRate(1);
    run(300, inertia);
    EXPECT_NEAR(c->value(j), 0.2, 3e-3);
    EXPECT_NEAR(c->rate(j), 0, 1e-2);
    run(100, -inertia);
    EXPECT_NEAR(c->rate(j), -1, 5e-2);
    EXPECT_LT(c->value(j), 0.2);
}

// With restitution 0.5 it leaves the stop at half its approach rate.
TEST_P(AxisLimitMotor, StopBounces)
{
    param(dParamHiStop, REAL(0.05));
    param(dParamBounce, REAL(0.5));
    setRate(2);
    run(15);
    EXPECT_NEAR(c->rate(j), -1, 2e-2);
    EXPECT_LT(c->value(j), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Joints, AxisLimitMotor,
                         ::testing::Combine(::testing::Range<size_t>(0, coordinates().size()),
                                            ::testing::ValuesIn(korvtest::kSteppers)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, korvtest::Stepper>> &info) {
                             return std::string(coordinates()[std::get<0>(info.param)].name) +
                                    korvtest::StepperName(std::get<1>(info.param));
                         });

} // namespace
