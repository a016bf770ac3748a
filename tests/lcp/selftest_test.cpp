// The solver's self-check offered to the host.
#include <stdio.h>
#include <regex>
#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "support/memory.h"

TEST(LcpSelfCheck, SolvesAThousandProblemsAndReportsEach)
{
    korvtest::CountingAllocator counting;
    testing::internal::CaptureStdout();
    const int result = dTestSolveLCP();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    // One arena, released again with the size it was given.
    EXPECT_EQ(counting.allocations(), 1u);
    EXPECT_EQ(counting.liveBlocks(), 0u);
    EXPECT_EQ(counting.sizeMismatches(), 0u);

    std::istringstream lines(out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "dTestSolveLCP()");
    const std::regex shape(
        "passed: NL=([ 0-9]{3}) NH=([ 0-9]{3}) C=([ 0-9]{3})   time=[ 0-9]{5,}\\.[0-9]{3} ms  avg=[ 0-9]{5,}\\.[0-9]{4}");
    int count = 0, bounded = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << "line " << count + 2 << ": " << line;
        const int nl = std::stoi(m[1]), nh = std::stoi(m[2]), c = std::stoi(m[3]);
        // Every row is classified; the 50 unbounded ones are always between their bounds.
        EXPECT_EQ(nl + nh + c, 100) << line;
        EXPECT_GE(c, 50) << line;
        bounded += nl + nh;
        count++;
    }
    EXPECT_EQ(count, 1000);
    // The bounded half of the rows does reach its bounds.
    EXPECT_GT(bounded, 0);
}

TEST(LcpSelfCheck, ReturnsZeroSilentlyWithoutItsArena)
{
    korvtest::CountingAllocator counting;
    counting.failAfter(0);
    testing::internal::CaptureStdout();
    const int result = dTestSolveLCP();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    counting.failAfter(-1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
}
