// The library initialised around each test: dInitKORV2 before it, dCloseKORV after it. Tests that
// need the library and nothing else derive their fixture from it; WorldFixture adds a world.
#ifndef KORV_TESTS_SUPPORT_LIBRARY_FIXTURE_H
#define KORV_TESTS_SUPPORT_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>
#include <korv/korvinit.h>

namespace korvtest {

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(dInitKORV2(0), 1); }
    void TearDown() override { dCloseKORV(); }
};

} // namespace korvtest

#endif
