// Creation of the hinge, slider, hinge-2, fixed, null, universal, prismatic-universal,
// prismatic-rotoide, piston, angular and linear motor, plane-2D, double ball, double hinge and
// transmission joints: each type on its own and in a group, fresh and counted in its world, with
// the size a group walks by and a joint is freed by; and the null-world check.

#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "support/memory.h"
#include "support/reports.h"
#include "support/steppers.h"
#include "support/world_fixture.h"
#include "objects.h"
#include "joints/joints.h"

namespace {

struct Creator {
    const char *name;
    dJointID (*create)(dWorldID, dJointGroupID);
    int type;
    size_t size;
};

const Creator kCreators[] = {
    {"Hinge", dJointCreateHinge, dJointTypeHinge, sizeof(dxJointHinge)},
    {"Slider", dJointCreateSlider, dJointTypeSlider, sizeof(dxJointSlider)},
    {"Hinge2", dJointCreateHinge2, dJointTypeHinge2, sizeof(dxJointHinge2)},
    {"Fixed", dJointCreateFixed, dJointTypeFixed, sizeof(dxJointFixed)},
    {"Null", dJointCreateNull, dJointTypeNull, sizeof(dxJointNull)},
    {"Universal", dJointCreateUniversal, dJointTypeUniversal, sizeof(dxJointUniversal)},
    {"PU", dJointCreatePU, dJointTypePU, sizeof(dxJointPU)},
    {"PR", dJointCreatePR, dJointTypePR, sizeof(dxJointPR)},
    {"Piston", dJointCreatePiston, dJointTypePiston, sizeof(dxJointPiston)},
    {"AMotor", dJointCreateAMotor, dJointTypeAMotor, sizeof(dxJointAMotor)},
    {"LMotor", dJointCreateLMotor, dJointTypeLMotor, sizeof(dxJointLMotor)},
    {"Plane2D", dJointCreatePlane2D, dJointTypePlane2D, sizeof(dxJointPlane2D)},
    {"DBall", dJointCreateDBall, dJointTypeDBall, sizeof(dxJointDBall)},
    {"DHinge", dJointCreateDHinge, dJointTypeDHinge, sizeof(dxJointDHinge)},
    {"Transmission", dJointCreateTransmission, dJointTypeTransmission, sizeof(dxJointTransmission)},
};

class JointCreation : public korvtest::WorldFixture {};

TEST_F(JointCreation, EachTypeAloneAndInAGroup)
{
    dJointGroupID group = dJointGroupCreate(0);
    std::vector<dJointID> grouped;
    for (const Creator &c : kCreators) {
        SCOPED_TRACE(c.name);
        const int before = world->nj;
        dJointID alone = c.create(world, NULL);
        dJointID in_group = c.create(world, group);
        grouped.push_back(in_group);
        EXPECT_EQ(world->nj, before + 2);
        for (dJointID j : {alone, in_group}) {
            EXPECT_EQ((int)dJointGetType(j), c.type);
            EXPECT_EQ(j->size(), c.size);
            EXPECT_EQ(dJointGetNumBodies(j), 0);
            EXPECT_EQ(dJointIsEnabled(j), 1);
            EXPECT_EQ(dJointGetFeedback(j), nullptr);
        }
        EXPECT_EQ(alone->flags & dJOINT_INGROUP, 0u);
        EXPECT_EQ(in_group->flags & dJOINT_INGROUP, (unsigned)dJOINT_INGROUP);
        // Only the hinge-2 and transmission joints need two bodies.
        EXPECT_EQ((alone->flags & dJOINT_TWOBODIES) != 0,
                  c.type == dJointTypeHinge2 || c.type == dJointTypeTransmission);
        dJointDestroy(alone);
        EXPECT_EQ(world->nj, before + 1);
    }

    // The group walks its storage by each joint's size and finds them all, in creation order.
    std::vector<dxJoint *> exported(grouped.size());
    ASSERT_EQ(group->exportJoints(exported.data()), grouped.size());
    for (size_t i = 0; i < grouped.size(); i++) {
        EXPECT_EQ(exported[i], grouped[i]) << i;
    }
    dJointGroupEmpty(group);
    EXPECT_EQ(world->nj, 0);
    dJointGroupDestroy(group);
}

// Every type alone and grouped, attached and stepped with both steppers, then the group, the world
// and the library closed: every block is given back with the size it was taken with.
TEST(JointCreationMemory, BalancedAfterClose)
{
    korvtest::CountingAllocator allocator;
    ASSERT_EQ(dInitKORV2(0), 1);
    dWorldID w = dWorldCreate();
    dJointGroupID group = dJointGroupCreate(0);
    for (const korvtest::Stepper &stepper : korvtest::kSteppers) {
        for (const Creator &c : kCreators) {
            for (dJointGroupID g : {(dJointGroupID)NULL, group}) {
                dBodyID a = korvtest::CreateBody(w, korvtest::BodySpec().at(0, 0, 1));
                dBodyID b = korvtest::CreateBody(w, korvtest::BodySpec().at(1, 0, 1));
                dJointAttach(c.create(w, g), a, b);
            }
        }
        ASSERT_EQ(stepper(w, REAL(0.01)), 1);
    }
    dJointGroupDestroy(group);
    dWorldDestroy(w);
    dCloseKORV();
    EXPECT_EQ(allocator.liveBlocks(), 0u);
    EXPECT_EQ(allocator.sizeMismatches(), 0u);
}

TEST(JointCreationDeathTest, NullWorldIsABadArgument)
{
    EXPECT_KORV_DEBUG(dJointCreateHinge(NULL, NULL), 2, "Bad argument(s) in dJointCreateHinge()");
    EXPECT_KORV_DEBUG(dJointCreateHinge2(NULL, NULL), 2, "Bad argument(s) in dJointCreateHinge2()");
    EXPECT_KORV_DEBUG(dJointCreateNull(NULL, NULL), 2, "Bad argument(s) in dJointCreateNull()");
    EXPECT_KORV_DEBUG(dJointCreatePU(NULL, NULL), 2, "Bad argument(s) in dJointCreatePU()");
    EXPECT_KORV_DEBUG(dJointCreateAMotor(NULL, NULL), 2, "Bad argument(s) in dJointCreateAMotor()");
    EXPECT_KORV_DEBUG(dJointCreateDHinge(NULL, NULL), 2, "Bad argument(s) in dJointCreateDHinge()");
    EXPECT_KORV_DEBUG(dJointCreateTransmission(NULL, NULL), 2, "Bad argument(s) in dJointCreateTransmission()");
}

} // namespace
