// Reports: handler slots, the default output byte for byte, and that dError and dDebug never
// return, also when a handler does.
#include <stdio.h>
#include <string>
#include <gtest/gtest.h>
#include <korv/error.h>
#include "checks.h"
#include "support/reports.h"

using korvtest::Literal;

namespace {

// Sends reports through dMessage, dError and dDebug and compares the text, number and exit status
// that come out. Messages return, so their tests run in the test process and read captured stderr
// or a MessageRecorder. Errors and debug reports end the process, so they run as death tests,
// whose statement executes in a child; a handler set inside that statement does not reach the
// parent. The fixture sets the three slots back to null after each of its tests, which the getter
// test relies on when it expects them to start out null.
struct HandlerSlots : ::testing::Test {
    void TearDown() override
    {
        dSetErrorHandler(NULL);
        dSetDebugHandler(NULL);
        dSetMessageHandler(NULL);
    }
};

// Does nothing and comes back, which makes it both a recognisable address for the getters and a
// handler that leaves ending the process to the library.
void returningHandler(int, const char *, va_list) {}

// Passes the text as an argument of "%s", so a percent sign in it would not be taken as a format.
// googletest allows one stderr capture at a time, so each capture is closed here before the next
// begins.
std::string captureMessage(int num, const char *text)
{
    testing::internal::CaptureStderr();
    dMessage(num, "%s", text);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST_F(HandlerSlots, GettersReturnWhatWasSetAndNullRestoresDefault)
{
    EXPECT_EQ(dGetErrorHandler(), nullptr);
    EXPECT_EQ(dGetDebugHandler(), nullptr);
    EXPECT_EQ(dGetMessageHandler(), nullptr);
    dSetErrorHandler(&returningHandler);
    dSetDebugHandler(&returningHandler);
    dSetMessageHandler(&returningHandler);
    EXPECT_EQ(dGetErrorHandler(), &returningHandler);
    EXPECT_EQ(dGetDebugHandler(), &returningHandler);
    EXPECT_EQ(dGetMessageHandler(), &returningHandler);

    // With a handler the default output is silent; with null again it prints.
    EXPECT_EQ(captureMessage(2, "quiet"), "");
    dSetMessageHandler(NULL);
    EXPECT_EQ(dGetMessageHandler(), nullptr);
    EXPECT_EQ(captureMessage(2, "loud"), "\nKORV Message 2: loud\n");
}

TEST_F(HandlerSlots, MessageDefaultOutputIsExact)
{
    // Number 0 is left out of the heading, while other numbers, negative ones included, follow the
    // word "Message".
    EXPECT_EQ(captureMessage(0, "plain"), "\nKORV Message: plain\n");
    EXPECT_EQ(captureMessage(5, "five"), "\nKORV Message 5: five\n");
    EXPECT_EQ(captureMessage(-3, "neg"), "\nKORV Message -3: neg\n");

    testing::internal::CaptureStderr();
    dMessage(3, "LCP internal error, s <= 0 (s=%.4e)", -1.5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nKORV Message 3: LCP internal error, s <= 0 (s=-1.5000e+00)\n");
}

TEST_F(HandlerSlots, MessageHandlerReceivesNumberFormatAndArguments)
{
    korvtest::MessageRecorder recorder;
    dMessage(2, "value %d and %s", 42, "text");
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.reports()[0].num, 2);
    EXPECT_EQ(recorder.reports()[0].text, "value 42 and text");
}

TEST_F(HandlerSlots, CheckTextForms)
{
    korvtest::MessageRecorder recorder;
    dDEBUGMSG("zero length vector");
    ASSERT_EQ(recorder.count(), 1u);
    // The macro call stands two lines above this one; a line inserted between them would make the
    // expected number wrong.
    const int line = __LINE__ - 2;
    EXPECT_EQ(recorder.reports()[0].num, 2);
    EXPECT_EQ(recorder.reports()[0].text,
              "zero length vector in TestBody() [tests/foundation/reports_test:" + std::to_string(line) + "]");
    EXPECT_STREQ(dReportSourcePath("korv/src/korvinit.cpp"), "korv/src/korvinit");
    EXPECT_STREQ(dReportSourcePath("ek/src/ek/atomic.cpp"), "ek/src/ek/atomic");
    // The dot belongs to a directory name, not to an extension of the last part, so nothing is
    // cut.
    EXPECT_STREQ(dReportSourcePath("a.b/c"), "a.b/c");
}

#ifndef _WIN32
// Without handlers, the Linux builds print and then end the process.
TEST(ReportsDeathTest, DefaultDebugPrintsAndAborts)
{
    // EXPECT_DEATH accepts a signal or a nonzero exit code, so these two check the text and that
    // the process ends, not how. As with messages, number 0 is not printed.
    EXPECT_DEATH(dDebug(0, "num_bytes too large"), Literal("\nKORV INTERNAL ERROR: num_bytes too large\n"));
    EXPECT_DEATH(dDebug(2, "Bad argument(s) in %s()", "dFoo"),
                 Literal("\nKORV INTERNAL ERROR 2: Bad argument(s) in dFoo()\n"));
}

TEST(ReportsDeathTest, DefaultErrorPrintsAndExitsWithOne)
{
    // ExitedWithCode(1) fails on a death by signal, so this tells an exit from an abort.
    EXPECT_EXIT(dError(7, "fatal %d", 9), ::testing::ExitedWithCode(1), Literal("\nKORV Error 7: fatal 9\n"));
}
#endif

TEST(ReportsDeathTest, DebugAbortsWhenItsHandlerReturns)
{
    EXPECT_KORV_DEBUG(dDebug(1, "assertion \"%s\" failed", "x"), 1, "assertion \"x\" failed");
}

TEST(ReportsDeathTest, ErrorExitsWithOneWhenItsHandlerReturns)
{
    // The handler prints nothing, so the child writes "handler set" itself to give the death test
    // some output to match.
    EXPECT_EXIT(
        {
            dSetErrorHandler(&returningHandler);
            fprintf(stderr, "handler set\n");
            dError(4, "gone");
        },
        ::testing::ExitedWithCode(1), "handler set");
}

TEST(ReportsDeathTest, InternalAndArgumentChecksNameFunctionFileAndLine)
{
    // Inside a lambda the current function is operator(), which is the name expected in the text.
    // The expected string stops before the line number, so moving this code does not break it.
    auto failingInternalCheck = [] { dIASSERT(1 + 1 == 3); };
    EXPECT_KORV_DEBUG(failingInternalCheck(), 1, "assertion \"1 + 1 == 3\" failed in operator()() [tests/foundation/reports_test:");
    auto failingArgumentCheck = [] { dUASSERT(false, "bad joint argument"); };
    EXPECT_KORV_DEBUG(failingArgumentCheck(), 2, "bad joint argument in operator()()");
}

#ifdef _WIN32
// What the Windows builds show without a handler goes through a seam of ours, so it can be seen
// without a display.
namespace {
// Writes to stderr because that is the output a death test matches, and flushes because an abort
// need not flush open streams.
int recordingBox(const char *text, const char *caption, unsigned type)
{
    fprintf(stderr, "box [%s] [%s] %u\n", caption, text, type);
    fflush(stderr);
    return 1;
}
} // namespace

TEST(ReportsDeathTest, WindowsDebugShowsErrorBoxThenAborts)
{
    // The caption shows the number even when it is 0, unlike the printed form. The type is written
    // in decimal, so 0x10 appears as 16.
    EXPECT_DEATH(
        {
            g_pfnReportBox = &recordingBox;
            dDebug(0, "broken %s", "here");
        },
        Literal("box [KORV INTERNAL ERROR 0] [broken here] 16"));
}

TEST(ReportsDeathTest, WindowsErrorShowsWarningBoxThenExits)
{
    EXPECT_EXIT(
        {
            g_pfnReportBox = &recordingBox;
            dError(3, "bad");
        },
        ::testing::ExitedWithCode(1), Literal("box [KORV Error 3] [bad] 48"));
}

TEST(ReportsDeathTest, WindowsBoxTextIsCutTo999Characters)
{
    // The box is shown before the abort; check what reached it in the child and report by exit.
    EXPECT_EXIT(
        {
            g_pfnReportBox = [](const char *text, const char *caption, unsigned type) -> int {
                // Of the 2000 characters passed in, 999 must arrive, with the caption still whole.
                bool ok = strlen(text) == 999 && std::string(caption) == "KORV INTERNAL ERROR 2" && type == 0x10;
                fprintf(stderr, "cut %s\n", ok ? "right" : "wrong");
                fflush(stderr);
                // Exiting here ends the child before dDebug can abort, so the status carries the
                // result: 7 if all three conditions held, 8 if not. The return below only
                // satisfies the lambda's int type.
                exit(ok ? 7 : 8);
                return 0;
            };
            std::string longText(2000, 'x');
            dDebug(2, "%s", longText.c_str());
        },
        ::testing::ExitedWithCode(7), "cut right");
}

#endif
