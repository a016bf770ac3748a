// Test entry point shared by every suite.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Death tests re-run the binary instead of forking a process that may hold threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
