// Step memory: the memory policies' defaults, the arenas' life cycle, the step working memory
// that a world (or several) keeps from step to step, and the processing context within it (the
// islands arena, the pool of stepper arenas and the synchronisation objects of a step).

#include <limits.h>
#include <new>
#include "util.h"
#include "threadingutils.h"

const dxWorldProcessMemoryReserveInfo g_WorldProcessDefaultReserveInfo(1.2f, 65536);
const dxWorldProcessMemoryManager g_WorldProcessMallocMemoryManager(&dAlloc, &dRealloc, &dFree);

// The reserve: arenareq times the factor, at least the minimum, rounded up to 16 bytes.
//
// The product is formed in single precision, where a size of 2^24 bytes and more is no longer
// represented exactly: converting arenareq to float may round it down by up to half a unit in the
// last place, so that the product with a factor of 1.0 (or any factor close to it) can come out
// below the requirement itself. A reserve below the requirement would leave the buffer short of
// memreq bytes, so the requirement is a floor beside the minimum. A factor below 1 is likewise
// no reason to make an arena too small.
//
// Products from 2^N upward (N the width of a size) and products that are not numbers give the
// largest size; the final rounding must then not wrap, so the result saturates at the largest
// multiple of 16, which ReallocateMemArena rejects.
size_t dxWorldProcessMemArena::AdjustArenaSizeForReserveRequirements(size_t arenareq,
                                                                     float fReserveFactor,
                                                                     unsigned uiReserveMinimum)
{
    // 2^N as a float: SIZE_MAX rounds up to it.
    const float sizeLimit = (float)SIZE_MAX;
    float fArenaMemorySize = (float)arenareq * fReserveFactor;
    size_t arenaMemorySize =
        fArenaMemorySize < sizeLimit ? (size_t)fArenaMemorySize : SIZE_MAX;
    if (arenaMemorySize < arenareq) {
        arenaMemorySize = arenareq;
    }
    if (arenaMemorySize < (size_t)uiReserveMinimum) {
        arenaMemorySize = (size_t)uiReserveMinimum;
    }
    const size_t largestEfficientSize = SIZE_MAX & ~(size_t)(EFFICIENT_ALIGNMENT - 1);
    return arenaMemorySize > largestEfficientSize ? largestEfficientSize
                                                  : dEFFICIENT_SIZE(arenaMemorySize);
}

dxWorldProcessMemArena *dxWorldProcessMemArena::ReallocateMemArena(
    dxWorldProcessMemArena *oldarena, size_t memreq, const dxWorldProcessMemoryManager *memmgr,
    float factor, unsigned minimum)
{
    if (oldarena != NULL && oldarena->GetMemorySize() >= memreq) {
        return oldarena;
    }

    void *oldblock = NULL;
    size_t oldblocksize = 0;
    const dxWorldProcessMemoryManager *oldmemmgr = NULL;
    if (oldarena != NULL) {
        oldblock = oldarena->m_pArenaBegin;
        oldblocksize = MakeArenaSize(oldarena->GetMemorySize());
        oldmemmgr = oldarena->m_pArenaMemMgr;
    }

    bool oldblockheld = oldarena != NULL;
    dxWorldProcessMemArena *arena = NULL;
    do {
        if (!IsArenaPossible(memreq)) {
            break;
        }
        const size_t arenareq = MakeArenaSize(memreq);
        const size_t arenareq_with_reserve =
            AdjustArenaSizeForReserveRequirements(arenareq, factor, minimum);
        // A reserve that reached the top of the size range (the only way it can fall short of
        // arenareq) names no block that could be had: reject it without asking the manager.
        if (arenareq_with_reserve == (SIZE_MAX & ~(size_t)(EFFICIENT_ALIGNMENT - 1))) {
            break;
        }
        // Equal to arenareq_with_reserve minus the overhead, a multiple of 16.
        const size_t memreq_with_reserve = memreq + (arenareq_with_reserve - arenareq);

        // The old block goes first, so that old and new never have to fit side by side.
        if (oldblockheld) {
            oldmemmgr->m_fnFree(oldblock, oldblocksize);
            oldblockheld = false;
        }

        void *pNewArenaBuffer = memmgr->m_fnAlloc(arenareq_with_reserve);
        if (pNewArenaBuffer == NULL) {
            break;
        }

        arena = (dxWorldProcessMemArena *)dEFFICIENT_PTR(pNewArenaBuffer);
        void *blockbegin = dOFFSET_EFFICIENTLY(arena, sizeof(dxWorldProcessMemArena));
        void *blockend = dOFFSET_EFFICIENTLY(blockbegin, memreq_with_reserve);

        arena->m_pAllocBegin = blockbegin;
        arena->m_pAllocEnd = blockend;
        arena->m_pArenaBegin = pNewArenaBuffer;
        arena->m_pAllocCurrentOrNextArena = NULL;
        arena->m_pArenaMemMgr = memmgr;
    } while (false);

    if (oldblockheld) {
        dIASSERT(oldarena != NULL);
        oldmemmgr->m_fnFree(oldblock, oldblocksize);
    }
    return arena;
}

void dxWorldProcessMemArena::FreeMemArena(dxWorldProcessMemArena *arena)
{
    const size_t blocksize = MakeArenaSize(arena->GetMemorySize());
    void *blockbegin = arena->m_pArenaBegin;
    arena->m_pArenaMemMgr->m_fnFree(blockbegin, blocksize);
}

dxWorldProcessMemArena *dxAllocateTemporaryWorldProcessMemArena(
    size_t memreq, const dxWorldProcessMemoryManager *memmgr,
    const dxWorldProcessMemoryReserveInfo *reserveinfo)
{
    const dxWorldProcessMemoryManager *surememmgr =
        memmgr ? memmgr : &g_WorldProcessMallocMemoryManager;
    const dxWorldProcessMemoryReserveInfo *surereserveinfo =
        reserveinfo ? reserveinfo : &g_WorldProcessDefaultReserveInfo;
    return dxWorldProcessMemArena::ReallocateMemArena(NULL, memreq, surememmgr,
                                                      surereserveinfo->m_fReserveFactor,
                                                      surereserveinfo->m_uiReserveMinimum);
}

void dxFreeTemporaryWorldProcessMemArena(dxWorldProcessMemArena *arena)
{
    dxWorldProcessMemArena::FreeMemArena(arena);
}

// ---- Step working memory ----

// The policy records are plain records; they are made and released through the memory hooks
// like every other object of the library.
template <class T>
static void FreePolicyRecord(T *record)
{
    record->~T();
    dFree(record, sizeof(T));
}

dxStepWorkingMemory::~dxStepWorkingMemory()
{
    if (m_ppcProcessingContext != NULL) {
        delete m_ppcProcessingContext;
    }
    if (m_priReserveInfo != NULL) {
        FreePolicyRecord(m_priReserveInfo);
    }
    if (m_pmmMemoryManager != NULL) {
        FreePolicyRecord(m_pmmMemoryManager);
    }
}

void dxStepWorkingMemory::CleanupMemory()
{
    dxWorldProcessContext *context = m_ppcProcessingContext;
    if (context != NULL) {
        m_ppcProcessingContext = NULL;
        delete context;
    }
}

void dxStepWorkingMemory::CleanupWorldReferences(dxWorld *world)
{
    if (m_ppcProcessingContext != NULL) {
        m_ppcProcessingContext->CleanupWorldReferences(world);
    }
}

dxWorldProcessContext *dxStepWorkingMemory::SureGetWorldProcessingContext()
{
    return AllocateOnDemand(m_ppcProcessingContext);
}

bool dxStepWorkingMemory::SetMemoryReserveInfo(float fReserveFactor, unsigned uiReserveMinimum)
{
    if (m_priReserveInfo == NULL) {
        void *storage = dAlloc(sizeof(dxWorldProcessMemoryReserveInfo));
        if (storage == NULL) {
            return false;
        }
        m_priReserveInfo = new (storage) dxWorldProcessMemoryReserveInfo(fReserveFactor, uiReserveMinimum);
    } else {
        m_priReserveInfo->Assign(fReserveFactor, uiReserveMinimum);
    }
    return true;
}

void dxStepWorkingMemory::ResetMemoryReserveInfoToDefault()
{
    if (m_priReserveInfo != NULL) {
        FreePolicyRecord(m_priReserveInfo);
        m_priReserveInfo = NULL;
    }
}

// Every arena frees its block through the manager record that allocated it. The own record is
// changed in place by a new assignment and freed by a reset, so arenas that still point at it
// would hand their blocks to functions that never gave them out (or to a freed record). Before
// the own record changes, every arena of the context therefore goes back through it, which is
// what dWorldCleanupWorkingMemory does; the next step allocates afresh through the new functions.
// Arenas made under the process default keep pointing at that constant record and stay valid.
void dxStepWorkingMemory::ReleaseArenasOfOwnMemoryManager()
{
    if (m_pmmMemoryManager != NULL) {
        CleanupMemory();
    }
}

bool dxStepWorkingMemory::SetMemoryManager(dxWorldProcessMemoryManager::alloc_block_fn_t fnAlloc,
                                           dxWorldProcessMemoryManager::shrink_block_fn_t fnShrink,
                                           dxWorldProcessMemoryManager::free_block_fn_t fnFree)
{
    if (m_pmmMemoryManager == NULL) {
        void *storage = dAlloc(sizeof(dxWorldProcessMemoryManager));
        if (storage == NULL) {
            return false;
        }
        m_pmmMemoryManager = new (storage) dxWorldProcessMemoryManager(fnAlloc, fnShrink, fnFree);
    } else {
        ReleaseArenasOfOwnMemoryManager();
        m_pmmMemoryManager->Assign(fnAlloc, fnShrink, fnFree);
    }
    return true;
}

void dxStepWorkingMemory::ResetMemoryManagerToDefault()
{
    if (m_pmmMemoryManager != NULL) {
        ReleaseArenasOfOwnMemoryManager();
        FreePolicyRecord(m_pmmMemoryManager);
        m_pmmMemoryManager = NULL;
    }
}

// The world's side: world teardown and threading changes reach the working memory here.

void dxCleanupWorkingMemoryWorldReferences(dxWorld *w)
{
    if (w->wmem != NULL) {
        w->wmem->CleanupWorldReferences(w);
    }
}

bool dxWorkingMemoryHoldsSyncObjectsOf(const dxWorld *w)
{
    const dxWorldProcessContext *context = w->wmem != NULL ? w->wmem->GetWorldProcessingContext() : NULL;
    return context != NULL && context->HoldsSyncObjectsOf(w);
}

void dxReleaseWorkingMemoryOfWorld(dxWorld *w)
{
    dxStepWorkingMemory *wmem = w->wmem;
    if (wmem != NULL) {
        // Objects made through this world's threading must not outlive the world, also when
        // another world keeps the working memory.
        wmem->CleanupWorldReferences(w);
        wmem->Release();
        w->wmem = NULL;
    }
}

// ---- Processing context ----

const char *const dxWorldProcessContext::m_aszContextMutexNames[dxPCM__MAX] = {
    "Stepper Arena Obtain Lock",      // dxPCM_STEPPER_ARENA_OBTAIN
    "Joint addLimot Serialize Lock",  // dxPCM_STEPPER_ADDLIMOT_SERIALIZE
    "Stepper StepBody Serialize Lock" // dxPCM_STEPPER_STEPBODY_SERIALIZE
};

dxWorldProcessContext::dxWorldProcessContext()
    : m_pmaIslandsArena(NULL), m_pmaStepperArenas(NULL), m_pswObjectsAllocWorld(NULL),
      m_pmgStepperMutexGroup(NULL), m_pcwIslandsSteppingWait(NULL)
{
}

dxWorldProcessContext::~dxWorldProcessContext()
{
    dIASSERT((m_pswObjectsAllocWorld != NULL) == (m_pmgStepperMutexGroup != NULL));
    dIASSERT((m_pswObjectsAllocWorld != NULL) == (m_pcwIslandsSteppingWait != NULL));

    if (m_pswObjectsAllocWorld != NULL) {
        FreeSyncObjects();
    }

    FreeArenasList(m_pmaStepperArenas);
    if (m_pmaIslandsArena != NULL) {
        dxWorldProcessMemArena::FreeMemArena(m_pmaIslandsArena);
    }
}

void dxWorldProcessContext::FreeSyncObjects()
{
    m_pswObjectsAllocWorld->FreeMutexGroup(m_pmgStepperMutexGroup);
    m_pswObjectsAllocWorld->FreeThreadedCallWait(m_pcwIslandsSteppingWait);
    m_pswObjectsAllocWorld = NULL;
    m_pmgStepperMutexGroup = NULL;
    m_pcwIslandsSteppingWait = NULL;
}

void dxWorldProcessContext::CleanupWorldReferences(dxWorld *world)
{
    dIASSERT((m_pswObjectsAllocWorld != NULL) == (m_pmgStepperMutexGroup != NULL));
    dIASSERT((m_pswObjectsAllocWorld != NULL) == (m_pcwIslandsSteppingWait != NULL));

    if (m_pswObjectsAllocWorld == world) {
        if (world != NULL) {
            FreeSyncObjects();
        }
    }
}

// Objects made by another world that shares this working memory are reused as long as that world
// steps with the same threading implementation as the stepping one. With a different
// implementation they would be handed to an implementation that did not make them, so they go
// back to their own implementation and new ones are made through the stepping world.
bool dxWorldProcessContext::EnsureStepperSyncObjectsAreAllocated(dxWorld *world)
{
    dIASSERT((m_pswObjectsAllocWorld != NULL) == (m_pmgStepperMutexGroup != NULL));
    dIASSERT((m_pswObjectsAllocWorld != NULL) == (m_pcwIslandsSteppingWait != NULL));

    if (m_pswObjectsAllocWorld != NULL) {
        if (m_pswObjectsAllocWorld == world) {
            return true;
        }
        dThreadingImplementationID allocImpl, stepImpl;
        const dxThreadingFunctionsInfo *allocFunctions = m_pswObjectsAllocWorld->FindThreadingImpl(allocImpl);
        const dxThreadingFunctionsInfo *stepFunctions = world->FindThreadingImpl(stepImpl);
        if (allocImpl == stepImpl && allocFunctions == stepFunctions) {
            return true;
        }
        FreeSyncObjects();
    }

    dMutexGroupID mutexGroup = world->AllocMutexGroup(dxPCM__MAX, m_aszContextMutexNames);
    if (mutexGroup == NULL) {
        return false;
    }
    dCallWaitID callWait = world->AllocThreadedCallWait();
    if (callWait == NULL) {
        world->FreeMutexGroup(mutexGroup);
        return false;
    }
    m_pswObjectsAllocWorld = world;
    m_pmgStepperMutexGroup = mutexGroup;
    m_pcwIslandsSteppingWait = callWait;
    return true;
}

dxWorldProcessMemArena *dxWorldProcessContext::ReallocateIslandsMemArena(
    size_t nIslandsSize, const dxWorldProcessMemoryManager *pmmMemoryManager, float fReserveFactor,
    unsigned uiReserveMinimum)
{
    // A failed reallocation has already released the old arena.
    dxWorldProcessMemArena *pmaIslandsArena = dxWorldProcessMemArena::ReallocateMemArena(
        m_pmaIslandsArena, nIslandsSize, pmmMemoryManager, fReserveFactor, uiReserveMinimum);
    m_pmaIslandsArena = pmaIslandsArena;
    if (pmaIslandsArena != NULL) {
        pmaIslandsArena->ResetState();
    }
    return pmaIslandsArena;
}

// Rebuilds the pool to exactly nIslandThreadsCount arenas of at least nStepperReq bytes. Old
// arenas that are large enough are kept in their order; reallocation reuses the link field, so
// every link is read before its arena is handed on.
bool dxWorldProcessContext::ReallocateStepperMemArenas(dxWorld * /*world*/, unsigned nIslandThreadsCount,
                                                       size_t nStepperReq,
                                                       const dxWorldProcessMemoryManager *pmmMemoryManager,
                                                       float fReserveFactor, unsigned uiReserveMinimum)
{
    dxWorldProcessMemArena *pmaOldMemArena = m_pmaStepperArenas;
    dxWorldProcessMemArena *pmaRebuiltHead = NULL, *pmaRebuiltTail = NULL;
    unsigned nRemaining = nIslandThreadsCount;

    for (;;) {
        if (nRemaining == 0) {
            FreeArenasList(pmaOldMemArena);
            break;
        }

        dxWorldProcessMemArena *pmaCurrentArena = pmaOldMemArena;
        if (pmaCurrentArena != NULL) {
            pmaOldMemArena = pmaCurrentArena->GetNextMemArena();
        } else if (pmaRebuiltTail != NULL) {
            // The old list is exhausted: new arenas go in front from now on.
            pmaRebuiltTail->SetNextMemArena(NULL);
            pmaRebuiltTail = NULL;
        }

        dxWorldProcessMemArena *pmaNewArena = dxWorldProcessMemArena::ReallocateMemArena(
            pmaCurrentArena, nStepperReq, pmmMemoryManager, fReserveFactor, uiReserveMinimum);
        if (pmaNewArena != NULL) {
            if (pmaRebuiltTail != NULL) {
                pmaRebuiltTail->SetNextMemArena(pmaNewArena);
                pmaRebuiltTail = pmaNewArena;
            } else if (pmaRebuiltHead == NULL) {
                pmaRebuiltHead = pmaNewArena;
                pmaRebuiltTail = pmaNewArena;
            } else {
                pmaNewArena->SetNextMemArena(pmaRebuiltHead);
                pmaRebuiltHead = pmaNewArena;
            }
            --nRemaining;
        } else if (pmaCurrentArena == NULL) {
            break;
        }
        // A failed old arena is already released: go on with the next old one.
    }

    if (pmaRebuiltTail != NULL) {
        pmaRebuiltTail->SetNextMemArena(NULL);
    }
    m_pmaStepperArenas = pmaRebuiltHead;
    return nRemaining == 0;
}

void dxWorldProcessContext::FreeArenasList(dxWorldProcessMemArena *pmaExistingArenas)
{
    for (dxWorldProcessMemArena *pmaCurrentArena = pmaExistingArenas; pmaCurrentArena != NULL;) {
        dxWorldProcessMemArena *pmaNextArena = pmaCurrentArena->GetNextMemArena();
        dxWorldProcessMemArena::FreeMemArena(pmaCurrentArena);
        pmaCurrentArena = pmaNextArena;
    }
}

// The pool head changes by compare-exchange while islands are stepped, so it is read atomically.
dxWorldProcessMemArena *dxWorldProcessContext::ReadStepperArenasHead() const
{
    return (dxWorldProcessMemArena *)__atomic_load_n((atomicptr *)&m_pmaStepperArenas, __ATOMIC_ACQUIRE);
}

bool dxWorldProcessContext::TryExtractingStepperArenasHead(dxWorldProcessMemArena *pmaHeadInstance)
{
    dxWorldProcessMemArena *pmaNextArena = pmaHeadInstance->GetNextMemArena();
    return ThrsafeCompareExchangePointer((volatile atomicptr *)&m_pmaStepperArenas, (atomicptr)pmaHeadInstance,
                                         (atomicptr)pmaNextArena);
}

bool dxWorldProcessContext::TryInsertingStepperArenasHead(dxWorldProcessMemArena *pmaArenaInstance,
                                                          dxWorldProcessMemArena *pmaExistingHead)
{
    return ThrsafeCompareExchangePointer((volatile atomicptr *)&m_pmaStepperArenas, (atomicptr)pmaExistingHead,
                                         (atomicptr)pmaArenaInstance);
}

// Takers run one at a time under mutex 0, so the head a taker has read can only be replaced by a
// returner pushing in front of it, never be taken and come back (which would make its link stale).
dxWorldProcessMemArena *dxWorldProcessContext::ObtainStepperMemArena()
{
    dxWorldProcessMemArena *pmaArenaInstance = NULL;
    for (;;) {
        dxWorldProcessMemArena *pmaHeadInstance = ReadStepperArenasHead();
        if (pmaHeadInstance == NULL) {
            break;
        }
        bool bExtracted = false;
        m_pswObjectsAllocWorld->LockMutexGroupMutex(m_pmgStepperMutexGroup, dxPCM_STEPPER_ARENA_OBTAIN);
        pmaHeadInstance = ReadStepperArenasHead();
        if (pmaHeadInstance != NULL) {
            bExtracted = TryExtractingStepperArenasHead(pmaHeadInstance);
        }
        m_pswObjectsAllocWorld->UnlockMutexGroupMutex(m_pmgStepperMutexGroup, dxPCM_STEPPER_ARENA_OBTAIN);
        if (bExtracted) {
            pmaHeadInstance->ResetState();
            pmaArenaInstance = pmaHeadInstance;
            break;
        }
    }
    return pmaArenaInstance;
}

void dxWorldProcessContext::ReturnStepperMemArena(dxWorldProcessMemArena *pmaArenaInstance)
{
    for (;;) {
        dxWorldProcessMemArena *pmaExistingHead = ReadStepperArenasHead();
        pmaArenaInstance->SetNextMemArena(pmaExistingHead);
        if (TryInsertingStepperArenasHead(pmaArenaInstance, pmaExistingHead)) {
            break;
        }
    }
}

void dxWorldProcessContext::LockForAddLimotSerialization()
{
    m_pswObjectsAllocWorld->LockMutexGroupMutex(m_pmgStepperMutexGroup, dxPCM_STEPPER_ADDLIMOT_SERIALIZE);
}

void dxWorldProcessContext::UnlockForAddLimotSerialization()
{
    m_pswObjectsAllocWorld->UnlockMutexGroupMutex(m_pmgStepperMutexGroup, dxPCM_STEPPER_ADDLIMOT_SERIALIZE);
}

void dxWorldProcessContext::LockForStepbodySerialization()
{
    m_pswObjectsAllocWorld->LockMutexGroupMutex(m_pmgStepperMutexGroup, dxPCM_STEPPER_STEPBODY_SERIALIZE);
}

void dxWorldProcessContext::UnlockForStepbodySerialization()
{
    m_pswObjectsAllocWorld->UnlockMutexGroupMutex(m_pmgStepperMutexGroup, dxPCM_STEPPER_STEPBODY_SERIALIZE);
}
