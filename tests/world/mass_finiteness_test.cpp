// Mass records holding a NaN or an infinity are refused where masses are checked: dMassCheck
// warns and answers 0, the shape setters warn, and a body does not take such a record (an
// infinite mass would otherwise turn the body's state into NaNs at the next step).
#include <math.h>
#include <string>
#include <gtest/gtest.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/library_fixture.h"
#include "support/reports.h"

namespace {

const std::string kWarning = "mass parameters must be finite in dMassCheck() [korv/src/mass:";

// One field of a consistent record (a unit sphere of mass 2) made non-finite.
struct Spoil {
    const char *what;
    dReal *(*field)(dMass &m);
    dReal value;
};

const Spoil kSpoils[] = {
    {"NaN mass", [](dMass &m) { return &m.mass; }, NAN},
    {"infinite mass", [](dMass &m) { return &m.mass; }, dInfinity},
    {"NaN centre", [](dMass &m) { return &m.c[1]; }, NAN},
    {"infinite centre", [](dMass &m) { return &m.c[2]; }, -dInfinity},
    {"NaN inertia", [](dMass &m) { return &m.I[5]; }, NAN},
    {"infinite diagonal", [](dMass &m) { return &m.I[10]; }, dInfinity},
    {"infinite product", [](dMass &m) { return &m.I[1]; }, dInfinity},
};

TEST(MassFiniteness, CheckRefusesEachNonFiniteField)
{
    for (const Spoil &s : kSpoils) {
        korvtest::MessageRecorder warnings;
        dMass m;
        dMassSetSphereTotal(&m, 2, 1);
        ASSERT_EQ(warnings.count(), 0u);
        *s.field(m) = s.value;
        EXPECT_EQ(dMassCheck(&m), 0) << s.what;
        ASSERT_EQ(warnings.count(), 1u) << s.what;
        EXPECT_EQ(warnings.reports()[0].num, 2);
        EXPECT_EQ(warnings.reports()[0].text.rfind(kWarning, 0), 0u) << s.what << ": " << warnings.reports()[0].text;
    }
}

// The padding of the tensor is no part of it.
TEST(MassFiniteness, PaddingIsNotLookedAt)
{
    korvtest::MessageRecorder warnings;
    dMass m;
    dMassSetSphereTotal(&m, 2, 1);
    m.c[3] = NAN;
    m.I[3] = m.I[7] = m.I[11] = dInfinity;
    EXPECT_EQ(dMassCheck(&m), 1);
    EXPECT_EQ(warnings.count(), 0u);
}

TEST(MassFiniteness, SettersWarnAboutInfiniteAndNaNInputs)
{
    korvtest::MessageRecorder warnings;
    dMass m;
    dMassSetSphere(&m, dInfinity, 1);
    dMassSetBox(&m, NAN, 1, 1, 1);
    dMassSetBoxTotal(&m, 1, dInfinity, 1, 1);
    dMassSetCapsule(&m, 1, 3, 1, dInfinity);
    dMassSetParameters(&m, 1, 0, 0, 0, 1, 1, NAN, 0, 0, 0);
    EXPECT_EQ(warnings.countContaining(kWarning), 5u);
    EXPECT_EQ(warnings.count(), 5u) << "one warning each";
}

class MassFinitenessDeathTest : public korvtest::LibraryFixture {};

TEST_F(MassFinitenessDeathTest, ABodyRefusesAnInfiniteMass)
{
    EXPECT_KORV_DEBUG(
        {
            dWorldID w = dWorldCreate();
            dBodyID b = dBodyCreate(w);
            dMass m;
            dMassSetSphere(&m, dInfinity, 1);
            dBodySetMass(b, &m);
        },
        1, "assertion \"dMassCheck(mass)\" failed in dBodySetMass() [korv/src/body:");
}

} // namespace
