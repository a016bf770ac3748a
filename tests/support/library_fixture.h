// The library initialised around each test: dInitKORV2 before it, dCloseKORV after it. Tests that
// need the library and nothing else derive their fixture from it; WorldFixture adds a world.
// Each test also starts from the random seed a fresh process has (0), so that the iterative
// stepper's shuffles, and so the test's results, do not depend on the tests run before it in the
// same process (the Windows suites run each program's tests in a few processes).
#ifndef KORV_TESTS_SUPPORT_LIBRARY_FIXTURE_H
#define KORV_TESTS_SUPPORT_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>

namespace korvtest {

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dRandSetSeed(0);
        ASSERT_EQ(dInitKORV2(0), 1);
    }
    void TearDown() override { dCloseKORV(); }
};

} // namespace korvtest

#endif
