// Library start-up and shutdown, counted, in two modes; and the per-thread data calls.

#include <korv/korvinit.h>
#include "checks.h"
#include "korvek.h"
#include "objects.h"
#include "collision_kernel.h"
#include "PELZOR/Pelzor.h"

enum EKORVINITMODE {
    KIM__MIN,

    KIM_AUTOTLSCLEANUP = KIM__MIN,
    KIM_MANUALTLSCLEANUP,

    KIM__MAX
};

#define MODE_BIT(mode) ((duint32)1 << (mode))

// Plain variables: the host initialises and closes the library from one thread at a time.
duint32 g_uiKORVInitCounter = 0;
duint32 g_uiKORVInitModes = 0;

// Test seam: the start-up step with this number (2 atomics, 3 default threading, 4 collision-tree
// component) reports failure after it ran, as if it had failed itself. 0 injects nothing.
int g_iKORVInitInjectedFailureStep = 0;

static bool IsKORVModeInitialized(EKORVINITMODE mode)
{
    return (g_uiKORVInitModes & MODE_BIT(mode)) != 0;
}

static void SetKORVModeInitialized(EKORVINITMODE mode)
{
    g_uiKORVInitModes |= MODE_BIT(mode);
}

static void ResetKORVModeInitialized(EKORVINITMODE mode)
{
    g_uiKORVInitModes &= ~MODE_BIT(mode);
}

static bool IsKORVAnyModeInitialized()
{
    return g_uiKORVInitModes != 0;
}

// An injected failure undoes the step's own work first, so what follows is exactly the path of a
// step that failed on its own.
static bool InjectedFailure(int step)
{
    return g_iKORVInitInjectedFailureStep == step;
}

static bool InitKORVForMode(EKORVINITMODE /*mode*/)
{
    if (IsKORVAnyModeInitialized()) {
        return true;
    }

    bool bEKCustomizationsDone = false, bAtomicsInitialized = false, bWorldThreadingInitialized = false;
    bool bResult = false;
    do {
        CKorvEk::DoEKCustomizations();
        bEKCustomizationsDone = true;

        if (!CKorvEk::InitializeAtomics()) {
            break;
        }
        if (InjectedFailure(2)) {
            CKorvEk::FinalizeAtomics();
            break;
        }
        bAtomicsInitialized = true;

        if (!dxWorld::InitializeDefaultThreading()) {
            break;
        }
        if (InjectedFailure(3)) {
            dxWorld::FinalizeDefaultThreading();
            break;
        }
        bWorldThreadingInitialized = true;

        if (!InitPelzor() || InjectedFailure(4)) {
            break;
        }

        dInitColliders();
        bResult = true;
    } while (false);

    if (!bResult) {
        if (bWorldThreadingInitialized) {
            dxWorld::FinalizeDefaultThreading();
        }
        if (bAtomicsInitialized) {
            CKorvEk::FinalizeAtomics();
        }
        if (bEKCustomizationsDone) {
            CKorvEk::UndoEKCustomizations();
        }
    }
    return bResult;
}

static void CloseKORVForMode(EKORVINITMODE /*mode*/)
{
    if (IsKORVAnyModeInitialized()) {
        return;
    }
    dClearPosrCache();
    dFinitUserClasses();
    dFinitColliders();
    pelzor_collider_cleanup();
    ClosePelzor();
    dxWorld::FinalizeDefaultThreading();
    CKorvEk::FinalizeAtomics();
    CKorvEk::UndoEKCustomizations();
}

static bool InternalInitKORV(unsigned int uiInitFlags)
{
    const EKORVINITMODE mode = (uiInitFlags & dInitFlagManualThreadCleanup) ? KIM_MANUALTLSCLEANUP
                                                                              : KIM_AUTOTLSCLEANUP;
    if (!IsKORVModeInitialized(mode)) {
        if (!InitKORVForMode(mode)) {
            return false;
        }
        SetKORVModeInitialized(mode);
    }
    g_uiKORVInitCounter++;
    return true;
}

static void InternalCloseKORV()
{
    if (--g_uiKORVInitCounter != 0) {
        return;
    }
    for (int m = KIM__MIN; m != KIM__MAX; m++) {
        const EKORVINITMODE mode = (EKORVINITMODE)m;
        if (IsKORVModeInitialized(mode)) {
            // Clearing the bit first lets the last mode to close run the shutdown sequence.
            ResetKORVModeInitialized(mode);
            CloseKORVForMode(mode);
        }
    }
}

// The library keeps no per-thread data: both kinds of allocation succeed without doing anything.
static bool AllocateThreadBasicDataIfNecessary(EKORVINITMODE /*mode*/)
{
    return true;
}

static void FreeThreadBasicDataOnFailureIfNecessary(EKORVINITMODE /*mode*/)
{
}

static bool AllocateThreadCollisionDataIfNecessary(EKORVINITMODE /*mode*/, bool &bOutDataAllocated)
{
    bOutDataAllocated = false;
    return true;
}

static void FreeThreadCollisionData(EKORVINITMODE /*mode*/)
{
}

static bool AllocateKORVDataForThreadForMode(EKORVINITMODE mode, unsigned int uiAllocateFlags)
{
    if (!AllocateThreadBasicDataIfNecessary(mode)) {
        return false;
    }
    bool bCollisionDataAllocated = false;
    if (uiAllocateFlags & dAllocateFlagCollisionData) {
        if (!AllocateThreadCollisionDataIfNecessary(mode, bCollisionDataAllocated)) {
            if (bCollisionDataAllocated) {
                FreeThreadCollisionData(mode);
            }
            FreeThreadBasicDataOnFailureIfNecessary(mode);
            return false;
        }
    }
    return true;
}

static bool InternalAllocateKORVDataForThread(unsigned int uiAllocateFlags)
{
    for (int m = KIM__MIN; m != KIM__MAX; m++) {
        const EKORVINITMODE mode = (EKORVINITMODE)m;
        if (IsKORVModeInitialized(mode) && !AllocateKORVDataForThreadForMode(mode, uiAllocateFlags)) {
            return false;
        }
    }
    return true;
}

extern "C" void dInitKORV()
{
    bool bInitResult = InternalInitKORV(0);
    dIASSERT(bInitResult);

    bool ibAllocResult = InternalAllocateKORVDataForThread(dAllocateMaskAll);
    dIASSERT(ibAllocResult);
}

extern "C" int dInitKORV2(unsigned int uiInitFlags)
{
    if (!InternalInitKORV(uiInitFlags)) {
        return 0;
    }
    if (!InternalAllocateKORVDataForThread(dAllocateFlagBasicData)) {
        InternalCloseKORV();
        return 0;
    }
    return 1;
}

extern "C" int dAllocateKORVDataForThread(unsigned int uiAllocateFlags)
{
    dUASSERT(g_uiKORVInitCounter != 0, "Call dInitKORV2 first");
    return InternalAllocateKORVDataForThread(uiAllocateFlags);
}

extern "C" void dCleanupKORVAllDataForThread()
{
    dUASSERT(g_uiKORVInitCounter != 0, "Call dInitKORV2 first or delay dCloseKORV until all threads exit");
}

extern "C" void dCloseKORV()
{
    dUASSERT(g_uiKORVInitCounter != 0, "dCloseKORV must not be called without dInitKORV2 or if dInitKORV2 fails");
    InternalCloseKORV();
}
