// The utility component's customisation points and the library's procedures behind them: where
// its memory goes, what sizes a host handler sees, and how its failed checks are reported.
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include <korv/memory.h>
#include <ek/customization.h>
#include <ek/debug.h>
#include <ek/malloc.h>
#include "korvek.h"
#include "support/reports.h"

using namespace korvek;

namespace {

// Host memory handlers that record what reaches them.
struct HostCall {
    char kind; // 'a', 'r' or 'f'
    void *block;
    size_t oldSize;
    size_t size;
};
std::vector<HostCall> g_hostCalls;

void *RecordingAlloc(size_t size)
{
    void *block = malloc(size);
    g_hostCalls.push_back({'a', block, 0, size});
    return block;
}

void *RecordingRealloc(void *block, size_t oldSize, size_t newSize)
{
    g_hostCalls.push_back({'r', block, oldSize, newSize});
    return realloc(block, newSize);
}

void RecordingFree(void *block, size_t size)
{
    g_hostCalls.push_back({'f', block, 0, size});
    free(block);
}

// Installs the recording handlers and the library's procedures for one test.
class KorvEkHooks : public testing::Test {
protected:
    void SetUp() override
    {
        g_hostCalls.clear();
        dSetAllocHandler(&RecordingAlloc);
        dSetReallocHandler(&RecordingRealloc);
        dSetFreeHandler(&RecordingFree);
    }

    void TearDown() override
    {
        CKorvEk::UndoEKCustomizations();
        dSetAllocHandler(NULL);
        dSetReallocHandler(NULL);
        dSetFreeHandler(NULL);
    }
};

// A procedure that returns, recording its arguments.
struct Failure {
    EASSERTIONFAILURESEVERITY severity;
    std::string expression;
    std::string file;
    unsigned line;
};
std::vector<Failure> g_failures;

void RecordingFailureProcedure(EASSERTIONFAILURESEVERITY severity, const char *expression, const char *file,
                               unsigned line)
{
    g_failures.push_back({severity, expression, file, line});
}

void *MisalignedAlloc(size_t size)
{
    static uint64_t storage[16];
    (void)size;
    return (char *)storage + 4;
}

} // namespace

TEST_F(KorvEkHooks, BeforeCustomizationTheComponentUsesTheCRuntime)
{
    EXPECT_EQ(CMemoryManagerCustomization::GetMemoryAllocationCustomProcedure(), nullptr);
    EXPECT_EQ(CAssertionCheckCustomization::GetAssertFailureCustomHandler(), nullptr);

    // The C runtime needs no alignment test, so even the handler above would not be asked.
    void *block = AllocateMemoryBlock(24);
    ASSERT_NE(block, nullptr);
    block = ReallocateMemoryBlock(block, 200);
    ASSERT_NE(block, nullptr);
    FreeMemoryBlock(block);
    EXPECT_TRUE(g_hostCalls.empty());
}

TEST_F(KorvEkHooks, CustomizedMemoryReachesTheHostHandlersWithoutSizes)
{
    ASSERT_TRUE(CKorvEk::DoEKCustomizations());

    void *block = AllocateMemoryBlock(40);
    void *moved = ReallocateMemoryBlock(block, 400);
    FreeMemoryBlock(moved);
    FreeMemoryBlock(NULL); // dFree(null, 0) calls no handler

    ASSERT_EQ(g_hostCalls.size(), 3u);
    EXPECT_EQ(g_hostCalls[0].kind, 'a');
    EXPECT_EQ(g_hostCalls[0].size, 40u);
    EXPECT_EQ(g_hostCalls[0].block, block);
    // The component's interface carries no sizes: the old size and the release size are 0.
    EXPECT_EQ(g_hostCalls[1].kind, 'r');
    EXPECT_EQ(g_hostCalls[1].block, block);
    EXPECT_EQ(g_hostCalls[1].oldSize, 0u);
    EXPECT_EQ(g_hostCalls[1].size, 400u);
    EXPECT_EQ(g_hostCalls[2].kind, 'f');
    EXPECT_EQ(g_hostCalls[2].block, moved);
    EXPECT_EQ(g_hostCalls[2].size, 0u);

    CKorvEk::UndoEKCustomizations();
    EXPECT_EQ(CMemoryManagerCustomization::GetMemoryAllocationCustomProcedure(), nullptr);
    EXPECT_EQ(CMemoryManagerCustomization::GetMemoryReallocationCustomProcedure(), nullptr);
    EXPECT_EQ(CMemoryManagerCustomization::GetMemoryDeallocationCustomProcedure(), nullptr);
    EXPECT_EQ(CAssertionCheckCustomization::GetAssertFailureCustomHandler(), nullptr);
}

// After a procedure that returns, an assertion goes on; a check stops the process regardless.
TEST_F(KorvEkHooks, AReturningProcedureLetsAssertionsContinueButNotChecks)
{
    g_failures.clear();
    CAssertionCheckCustomization::CustomizeAssertionChecks(&RecordingFailureProcedure);
    int continued = 0;
    int one = 1;
    const unsigned assertLine = __LINE__ + 1;
    EK_ASSERT(one == 2);
    ++continued;
    CAssertionCheckCustomization::CustomizeAssertionChecks(NULL);

    EXPECT_EQ(continued, 1);
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0].severity, AFS_ASSERT);
    EXPECT_EQ(g_failures[0].expression, "one == 2");
    EXPECT_EQ(g_failures[0].file, "tests/threading/korvek_hooks_test.cpp");
    EXPECT_EQ(g_failures[0].line, assertLine);

    EXPECT_DEATH(
        {
            CAssertionCheckCustomization::CustomizeAssertionChecks(&RecordingFailureProcedure);
            EK_CHECK(one == 3);
            fprintf(stderr, "went on after a failed check\n");
            exit(0);
        },
        "");
}

// The report text of the library's procedure, for both kinds, with the file and line of the test.
TEST_F(KorvEkHooks, FailedChecksBecomeDebugReports)
{
    int one = 1;
    const unsigned assertLine = __LINE__ + 1;
    auto failAssert = [&] { EK_ASSERT(one == 2); };
    const unsigned checkLine = __LINE__ + 1;
    auto failCheck = [&] { EK_CHECK(one == 0); };
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            failAssert();
        },
        1,
        "Assertion failure in EK Library. Kind: assert, expression: \"one == 2\", "
        "file: \"tests/threading/korvek_hooks_test.cpp\", line: " + std::to_string(assertLine) + "\n");
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            failCheck();
        },
        1,
        "Assertion failure in EK Library. Kind: check, expression: \"one == 0\", "
        "file: \"tests/threading/korvek_hooks_test.cpp\", line: " + std::to_string(checkLine) + "\n");
}

TEST_F(KorvEkHooks, MisalignedBlocksFromTheHostAreFailedAssertions)
{
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            dSetAllocHandler(&MisalignedAlloc);
            AllocateMemoryBlock(16);
        },
        1, "Assertion failure in EK Library. Kind: assert, expression: \"IsBlockAligned(pv_NewBlock)\"");
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            FreeMemoryBlock(MisalignedAlloc(0));
        },
        1, "Kind: assert, expression: \"IsBlockAligned(pv_ExistingBlock)\", file: \"ek/src/ek/malloc.cpp\"");
}

// The severity names are looked up in a table; a severity outside it is itself a failed
// assertion, which the procedure reports as such.
TEST_F(KorvEkHooks, AnUnknownSeverityIsAFailedAssertion)
{
    EXPECT_KORV_DEBUG(
        {
            CKorvEk::DoEKCustomizations();
            CAssertionCheckCustomization::GetAssertFailureCustomHandler()(AFS__MAX, "x", "y", 1);
        },
        1, "Kind: assert, expression: \"(unsigned int)tValue < (unsigned int)tEnumMax\"");
}

// Without a procedure the system's assertion routine gets the condition wrapped in the name of
// the kind's handler.
TEST_F(KorvEkHooks, WithoutAProcedureTheSystemRoutineReports)
{
    int one = 1;
    EXPECT_DEATH(EK_ASSERT(one == 2), korvtest::Literal("EK__ASSERT_HANDLER(one == 2)"));
    EXPECT_DEATH(EK_CHECK(one == 0), korvtest::Literal("EK__CHECK_HANDLER(one == 0)"));
}
