// Start-up and shutdown: counted, in two modes, undone when a step fails, and leaving nothing
// behind after the last close.
#include <gtest/gtest.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include <ek/atomic.h>
#include <ek/customization.h>
#include "objects.h"
#include "collision_kernel.h"
#include "support/memory.h"
#include "support/reports.h"
#include "fixtures.h"

extern duint32 g_uiKORVInitCounter;
extern duint32 g_uiKORVInitModes;
extern int g_iKORVInitInjectedFailureStep;

namespace {

// What exists only while the library is initialised.
bool hooksInstalled()
{
    return korvek::CAssertionCheckCustomization::GetAssertFailureCustomHandler() != NULL &&
           korvek::CMemoryManagerCustomization::GetMemoryAllocationCustomProcedure() != NULL &&
           korvek::CMemoryManagerCustomization::GetMemoryReallocationCustomProcedure() != NULL &&
           korvek::CMemoryManagerCustomization::GetMemoryDeallocationCustomProcedure() != NULL;
}

bool hooksRemoved()
{
    return korvek::CAssertionCheckCustomization::GetAssertFailureCustomHandler() == NULL &&
           korvek::CMemoryManagerCustomization::GetMemoryAllocationCustomProcedure() == NULL &&
           korvek::CMemoryManagerCustomization::GetMemoryReallocationCustomProcedure() == NULL &&
           korvek::CMemoryManagerCustomization::GetMemoryDeallocationCustomProcedure() == NULL;
}

void expectUp()
{
    EXPECT_TRUE(hooksInstalled());
    EXPECT_NE(g_world_default_threading_impl, nullptr);
    EXPECT_NE(g_world_default_threading_functions, nullptr);
}

void expectDown()
{
    EXPECT_EQ(g_uiKORVInitCounter, 0u);
    EXPECT_EQ(g_uiKORVInitModes, 0u);
    EXPECT_TRUE(hooksRemoved());
    EXPECT_EQ(g_world_default_threading_impl, nullptr);
    EXPECT_EQ(g_world_default_threading_functions, nullptr);
}

struct Init : ::testing::Test {
    void SetUp() override { ASSERT_EQ(g_uiKORVInitCounter, 0u); }
    void TearDown() override
    {
        g_iKORVInitInjectedFailureStep = 0;
        while (g_uiKORVInitCounter != 0) {
            dCloseKORV();
        }
    }
};

} // namespace

TEST_F(Init, OnlyTheLastCloseShutsDown)
{
    korvtest::CountingAllocator memory;
    expectDown();
    ASSERT_EQ(dInitKORV2(0), 1);
    expectUp();
    const dThreadingImplementationID impl = g_world_default_threading_impl;
    const size_t allocations = memory.allocations();
    EXPECT_EQ(allocations, 1u); // the default threading implementation

    ASSERT_EQ(dInitKORV2(0), 1);
    EXPECT_EQ(g_uiKORVInitCounter, 2u);
    EXPECT_EQ(memory.allocations(), allocations); // no second start-up
    dCloseKORV();
    EXPECT_EQ(g_uiKORVInitCounter, 1u);
    expectUp();
    EXPECT_EQ(g_world_default_threading_impl, impl);
    dCloseKORV();
    expectDown();
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

// The second mode runs no start-up step of its own; with both up, shutdown runs once.
TEST_F(Init, TwoModesShareOneSequence)
{
    korvtest::CountingAllocator memory;
    ASSERT_EQ(dInitKORV2(0), 1);
    EXPECT_EQ(g_uiKORVInitModes, 1u);
    ASSERT_EQ(dInitKORV2(dInitFlagManualThreadCleanup), 1);
    EXPECT_EQ(g_uiKORVInitModes, 3u);
    EXPECT_EQ(g_uiKORVInitCounter, 2u);
    EXPECT_EQ(memory.allocations(), 1u);
    dCloseKORV();
    EXPECT_EQ(g_uiKORVInitModes, 3u); // only the count went down
    expectUp();
    dCloseKORV();
    expectDown();
    EXPECT_EQ(memory.releases(), 1u);
    EXPECT_EQ(memory.liveBlocks(), 0u);

    // Only bit 0 of the flags selects the mode.
    ASSERT_EQ(dInitKORV2(6), 1);
    EXPECT_EQ(g_uiKORVInitModes, 1u);
    ASSERT_EQ(dInitKORV2(7), 1);
    EXPECT_EQ(g_uiKORVInitModes, 3u);
    dCloseKORV();
    dCloseKORV();
    expectDown();
}

// After a full shutdown the next start-up runs every step again, and the collider table accepts
// its refill.
TEST_F(Init, RestartAfterShutdownRunsEveryStepAgain)
{
    korvtest::CountingAllocator memory;
    dInitKORV();
    EXPECT_EQ(g_uiKORVInitCounter, 1u);
    expectUp();
    dCloseKORV();
    expectDown();
    ASSERT_EQ(dInitKORV2(0), 1);
    expectUp();
    EXPECT_EQ(memory.allocations(), 2u);
    EXPECT_EQ(dAllocateKORVDataForThread(dAllocateMaskAll), 1);
    EXPECT_EQ(dAllocateKORVDataForThread(dAllocateFlagBasicData), 1);
    dCleanupKORVAllDataForThread();
    dCloseKORV();
    expectDown();
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

// Whichever step fails, the steps before it are undone, nothing is counted, and a later start-up
// works as if nothing had happened.
TEST_F(Init, AFailingStepIsUndone)
{
    for (int step = 2; step <= 4; step++) {
        SCOPED_TRACE(step);
        korvtest::CountingAllocator memory;
        g_iKORVInitInjectedFailureStep = step;
        EXPECT_EQ(dInitKORV2(0), 0);
        g_iKORVInitInjectedFailureStep = 0;
        expectDown();
        EXPECT_EQ(memory.liveBlocks(), 0u);
        EXPECT_EQ(memory.allocations(), step >= 3 ? 1u : 0u);
        EXPECT_EQ(memory.sizeMismatches(), 0u);

        ASSERT_EQ(dInitKORV2(0), 1);
        expectUp();
        dCloseKORV();
        expectDown();
    }
}

// A genuine failure: the default threading implementation cannot be allocated.
TEST_F(Init, StartUpFailsWithoutMemory)
{
    korvtest::CountingAllocator memory;
    memory.failAfter(0);
    EXPECT_EQ(dInitKORV2(dInitFlagManualThreadCleanup), 0);
    expectDown();
    memory.failAfter(-1);
    EXPECT_EQ(dInitKORV2(0), 1);
    dCloseKORV();
    expectDown();
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

// Everything the library took from the hooks while it was up comes back with the last close,
// the cached pose record included.
TEST_F(Init, LastCloseReturnsEveryBlock)
{
    dClearPosrCache(); // a record cached before the counting starts would not be known to it
    korvtest::CountingAllocator memory;
    ASSERT_EQ(dInitKORV2(0), 1);
    dWorldID w = dWorldCreate();
    dBodyID b = dBodyCreate(w);
    worldtest::PointGeom *g = new worldtest::PointGeom();
    dGeomSetBody(g, b); // its own record goes to the cache
    dBodySetPosition(b, 1, 2, 3);
    dWorldDestroy(w);   // the geom takes a record again
    delete g;           // and gives it back
    EXPECT_EQ(memory.liveBlocks(), 2u); // the default threading and the cached record
    dCloseKORV();
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
    EXPECT_EQ(memory.allocations(), memory.releases());
}

TEST(InitDeathTest, CallsNeedAnInitialisedLibrary)
{
    EXPECT_KORV_DEBUG(dCloseKORV(), 2,
                      "dCloseKORV must not be called without dInitKORV2 or if dInitKORV2 fails in dCloseKORV()");
    EXPECT_KORV_DEBUG(dAllocateKORVDataForThread(dAllocateMaskAll), 2,
                      "Call dInitKORV2 first in dAllocateKORVDataForThread()");
    EXPECT_KORV_DEBUG(dCleanupKORVAllDataForThread(), 2,
                      "Call dInitKORV2 first or delay dCloseKORV until all threads exit in dCleanupKORVAllDataForThread()");
    // Closing once more than initialising.
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            dCloseKORV();
            dCloseKORV();
        },
        2, "dCloseKORV must not be called without dInitKORV2 or if dInitKORV2 fails in dCloseKORV()");
}

TEST(InitDeathTest, FailingStartUpOfTheOldFormIsAFailedCheck)
{
    EXPECT_KORV_DEBUG(
        {
            g_iKORVInitInjectedFailureStep = 3;
            dInitKORV();
        },
        1, "assertion \"bInitResult\" failed in dInitKORV() [korv/src/korvinit:");
}

#ifndef _WIN32
// The undo finalised the atomic operations exactly once: one more finalisation now finds the
// count at 0 and fails the component's own assertion (the Linux builds count; the Windows
// builds have nothing to finalise).
TEST(InitDeathTest, UndoFinalisesTheAtomicOperations)
{
    EXPECT_DEATH(
        {
            g_iKORVInitInjectedFailureStep = 4;
            if (dInitKORV2(0) == 0) {
                korvek::FinalizeAtomicAPI();
            }
            fprintf(stderr, "still alive\n");
            exit(0);
        },
        "");
}
#endif
