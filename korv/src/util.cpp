// Step memory: policy defaults and the arena life cycle.

#include "util.h"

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

#include <limits.h>
#include <new>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "joints/joint.h"
#include "threadingutils.h"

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

dxWorldProcessContext *dxWorld::UnsafeGetWorldProcessingContext() const
{
    return wmem->GetWorldProcessingContext();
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

// ---- Islands ----

// Island counts (two per body at most), the body and joint arrays and the traversal stack. Each
// body pushed on the stack was reached through a joint of its own, so the stack never holds more
// than min(nb, nj) bodies.
static size_t EstimateIslandProcessingMemoryRequirements(dxWorld *world)
{
    const size_t nb = (size_t)world->nb, nj = (size_t)world->nj;
    size_t res = 0;
    res += dEFFICIENT_SIZE(sizeof(unsigned) * dxISE__MAX * nb);
    res += dEFFICIENT_SIZE(sizeof(dxBody *) * nb);
    res += dEFFICIENT_SIZE(sizeof(dxJoint *) * nj);
    res += dEFFICIENT_SIZE(sizeof(dxBody *) * (nb < nj ? nb : nj));
    return res;
}

// Islands are the connected components of the graph whose nodes are the awake bodies and whose
// edges are the enabled joints. A disabled body reached through an enabled joint is woken and
// joins the island. The static world (a joint's missing second body) connects nothing.
//
// Tags: 0 not yet visited, 1 reached, -1 a disabled body passed over or a joint that is not
// enabled. The traversal is depth first with an explicit stack: an island lists its first body,
// then the others in the order they are popped.
static size_t BuildIslandsAndEstimateStepperMemoryRequirements(dxWorldProcessIslandsInfo &islandsInfo,
                                                               dxWorldProcessMemArena *memarena, dxWorld *world,
                                                               dReal stepSize, dmemestimate_fn_t stepperEstimate)
{
    size_t maxreq = 0;

    // Bodies disabled now take no part in this step.
    dInternalHandleAutoDisabling(world, stepSize);

    const unsigned nb = (unsigned)world->nb, nj = (unsigned)world->nj;

    unsigned *islandsizes = memarena->AllocateArray<unsigned>(dxISE__MAX * (size_t)nb);
    dxBody **body = memarena->AllocateArray<dxBody *>(nb);
    dxJoint **joint = memarena->AllocateArray<dxJoint *>(nj);

    void *stackstate = memarena->SaveState();
    const unsigned stackreq = nb < nj ? nb : nj;
    dxBody **stack = memarena->AllocateArray<dxBody *>(stackreq);

    for (dxBody *b = world->firstbody; b != NULL; b = (dxBody *)b->next) {
        b->tag = 0;
    }
    for (dObject *j = dxFirstJointObject(world); j != NULL; j = j->next) {
        j->tag = 0;
    }

    size_t islandcount = 0;
    unsigned *sizescurr = islandsizes;
    dxBody **bodystart = body, **bodycurr = body;
    dxJoint **jointstart = joint, **jointcurr = joint;

    for (dxBody *bb = world->firstbody; bb != NULL; bb = (dxBody *)bb->next) {
        if (bb->tag != 0) {
            continue;
        }
        if ((bb->flags & dxBodyDisabled) != 0) {
            bb->tag = -1;
            continue;
        }

        dxBody **islandbodystart = bodycurr;
        dxJoint **islandjointstart = jointcurr;

        bb->tag = 1;
        *bodycurr++ = bb;

        unsigned stacksize = 0;
        dxBody *b = bb;
        for (;;) {
            for (dxJointNode *n = b->firstjoint; n != NULL; n = n->next) {
                dxJoint *njoint = n->joint;
                if (njoint->tag != 0) {
                    continue;
                }
                if (!njoint->isEnabled()) {
                    njoint->tag = -1;
                    continue;
                }
                njoint->tag = 1;
                *jointcurr++ = njoint;

                dxBody *nbody = n->body;
                if (nbody != NULL && nbody->tag <= 0) {
                    nbody->tag = 1;
                    nbody->flags &= ~dxBodyDisabled;
                    stack[stacksize++] = nbody;
                }
            }
            dIASSERT(stacksize <= (unsigned int)world->nb);
            dIASSERT(stacksize <= (unsigned int)world->nj);

            if (stacksize == 0) {
                break;
            }
            b = stack[--stacksize];
            *bodycurr++ = b;
        }

        const size_t bcount = (size_t)(bodycurr - islandbodystart);
        const size_t jcount = (size_t)(jointcurr - islandjointstart);
        dIASSERT((size_t)(bodycurr - bodystart) <= (size_t)UINT_MAX);
        dIASSERT((size_t)(jointcurr - jointstart) <= (size_t)UINT_MAX);
        sizescurr[dxISE_BODIES_COUNT] = (unsigned)bcount;
        sizescurr[dxISE_JOINTS_COUNT] = (unsigned)jcount;
        sizescurr += dxISE__MAX;
        ++islandcount;

        size_t islandreq = stepperEstimate(islandbodystart, (unsigned)bcount, islandjointstart, (unsigned)jcount);
        if (islandreq > maxreq) {
            maxreq = islandreq;
        }
    }

    memarena->RestoreState(stackstate);

    for (dxBody *b = world->firstbody; b != NULL; b = (dxBody *)b->next) {
        if ((b->flags & dxBodyDisabled) != 0) {
            if (b->tag > 0) {
                dDebug(0, "disabled body tagged");
            }
        } else {
            if (b->tag <= 0) {
                dDebug(0, "enabled body not tagged");
            }
        }
    }
    for (dObject *jo = dxFirstJointObject(world); jo != NULL; jo = jo->next) {
        dxJoint *j = (dxJoint *)jo;
        const bool attachedAndEnabled = ((j->node[0].body != NULL && (j->node[0].body->flags & dxBodyDisabled) == 0) ||
                                         (j->node[1].body != NULL && (j->node[1].body->flags & dxBodyDisabled) == 0)) &&
                                        j->isEnabled();
        if (attachedAndEnabled) {
            if (j->tag <= 0) {
                dDebug(0, "attached enabled joint not tagged");
            }
        } else {
            if (j->tag > 0) {
                dDebug(0, "unattached or disabled joint tagged");
            }
        }
    }

    islandsInfo.AssignInfo(islandcount, islandsizes, body, joint);
    return maxreq;
}

// ---- Island processing ----

// Shared by all island workers of one step; lives on the stepping thread's stack while it waits.
struct dxIslandsProcessingCallContext {
    dxIslandsProcessingCallContext(dxWorld *world, const dxWorldProcessIslandsInfo &islandsInfo, dReal stepSize,
                                   dstepper_fn_t stepper)
        : m_world(world), m_islandsInfo(islandsInfo), m_stepSize(stepSize), m_stepper(stepper),
          m_groupReleasee(NULL), m_islandToProcessStorage(0), m_stepperAllowedThreads(0)
    {
    }

    void AssignGroupReleasee(dCallReleaseeID groupReleasee) { m_groupReleasee = groupReleasee; }
    void SetStepperAllowedThreads(unsigned allowedThreadsLimit) { m_stepperAllowedThreads = allowedThreadsLimit; }

    static int ThreadedProcessGroup_Callback(void *callContext, dcallindex_t callInstanceIndex,
                                             dCallReleaseeID callThisReleasee);
    static int ThreadedProcessJobStart_Callback(void *callContext, dcallindex_t callInstanceIndex,
                                                dCallReleaseeID callThisReleasee);
    static int ThreadedProcessIslandSearch_Callback(void *callContext, dcallindex_t callInstanceIndex,
                                                    dCallReleaseeID callThisReleasee);
    static int ThreadedProcessIslandStepper_Callback(void *callContext, dcallindex_t callInstanceIndex,
                                                     dCallReleaseeID callThisReleasee);

    void ThreadedProcessJobStart();
    void ThreadedProcessIslandSearch(struct dxSingleIslandCallContext *stepperCallContext);
    void ThreadedProcessIslandStepper(struct dxSingleIslandCallContext *stepperCallContext);

    size_t ObtainNextIslandToBeProcessed(size_t islandsCount)
    {
        return ThrsafeIncrementSizeUpToLimit(&m_islandToProcessStorage, islandsCount);
    }

    dxWorld *const m_world;
    const dxWorldProcessIslandsInfo &m_islandsInfo;
    const dReal m_stepSize;
    const dstepper_fn_t m_stepper;
    dCallReleaseeID m_groupReleasee;
    volatile size_t m_islandToProcessStorage;
    unsigned m_stepperAllowedThreads;
};

// One per island worker, at the bottom of the worker's stepper arena.
struct dxSingleIslandCallContext {
    dxSingleIslandCallContext(dxIslandsProcessingCallContext *islandsProcessingContext,
                              dxWorldProcessMemArena *stepperArena, void *arenaInitialState, dxBody *const *islandBodiesStart,
                              dxJoint *const *islandJointsStart)
        : m_islandsProcessingContext(islandsProcessingContext), m_islandIndex(0), m_stepperArena(stepperArena),
          m_arenaInitialState(arenaInitialState),
          m_stepperCallContext(islandsProcessingContext->m_world, islandsProcessingContext->m_stepSize,
                               islandsProcessingContext->m_stepperAllowedThreads, stepperArena, islandBodiesStart,
                               islandJointsStart)
    {
    }

    void AssignIslandSearchProgress(size_t islandIndex) { m_islandIndex = islandIndex; }
    void AssignIslandSelection(dxBody *const *islandBodiesStart, dxJoint *const *islandJointsStart,
                               unsigned islandBodiesCount, unsigned islandJointsCount)
    {
        m_stepperCallContext.AssignIslandSelection(islandBodiesStart, islandJointsStart, islandBodiesCount,
                                                   islandJointsCount);
    }
    void RestoreSavedMemArenaStateForStepper() { m_stepperArena->RestoreState(m_arenaInitialState); }
    void AssignStepperCallFinalReleasee(dCallReleaseeID finalReleasee)
    {
        m_stepperCallContext.AssignStepperCallFinalReleasee(finalReleasee);
    }

    dxIslandsProcessingCallContext *m_islandsProcessingContext;
    size_t m_islandIndex;  // just after the last island this worker took
    dxWorldProcessMemArena *m_stepperArena;
    void *m_arenaInitialState;
    dxStepperProcessingCallContext m_stepperCallContext;
};

static_assert(dEFFICIENT_SIZE(sizeof(dxSingleIslandCallContext)) == (sizeof(void *) == 8 ? 96 : 64),
              "the island worker record takes 96 bytes with 8-byte pointers, 64 with 4-byte ones");

int dxIslandsProcessingCallContext::ThreadedProcessGroup_Callback(void *, dcallindex_t, dCallReleaseeID)
{
    return 1;
}

int dxIslandsProcessingCallContext::ThreadedProcessJobStart_Callback(void *callContext, dcallindex_t,
                                                                     dCallReleaseeID)
{
    ((dxIslandsProcessingCallContext *)callContext)->ThreadedProcessJobStart();
    return 1;
}

int dxIslandsProcessingCallContext::ThreadedProcessIslandSearch_Callback(void *callContext, dcallindex_t,
                                                                         dCallReleaseeID)
{
    dxSingleIslandCallContext *stepperCallContext = (dxSingleIslandCallContext *)callContext;
    stepperCallContext->m_islandsProcessingContext->ThreadedProcessIslandSearch(stepperCallContext);
    return 1;
}

int dxIslandsProcessingCallContext::ThreadedProcessIslandStepper_Callback(void *callContext, dcallindex_t,
                                                                          dCallReleaseeID)
{
    dxSingleIslandCallContext *stepperCallContext = (dxSingleIslandCallContext *)callContext;
    stepperCallContext->m_islandsProcessingContext->ThreadedProcessIslandStepper(stepperCallContext);
    return 1;
}

void dxIslandsProcessingCallContext::ThreadedProcessJobStart()
{
    dxWorldProcessContext *context = m_world->UnsafeGetWorldProcessingContext();
    dxWorldProcessMemArena *stepperArena = context->ObtainStepperMemArena();
    dIASSERT(stepperArena != NULL && stepperArena->IsStructureValid());

    const dxWorldProcessIslandsInfo &islandsInfo = m_islandsInfo;
    void *contextStorage = stepperArena->AllocateBlock(sizeof(dxSingleIslandCallContext));
    void *arenaInitialState = stepperArena->SaveState();
    dxSingleIslandCallContext *stepperCallContext = new (contextStorage) dxSingleIslandCallContext(
        this, stepperArena, arenaInitialState, islandsInfo.GetBodiesArray(), islandsInfo.GetJointsArray());

    m_world->PostThreadedCallForUnawareReleasee(NULL, NULL, 0, m_groupReleasee, NULL,
                                                &dxIslandsProcessingCallContext::ThreadedProcessIslandSearch_Callback,
                                                (void *)stepperCallContext, 0, "World Islands Stepping Selection");
}

void dxIslandsProcessingCallContext::ThreadedProcessIslandSearch(dxSingleIslandCallContext *stepperCallContext)
{
    const dxWorldProcessIslandsInfo &islandsInfo = m_islandsInfo;
    const size_t islandsCount = islandsInfo.GetIslandsCount();

    const size_t islandToProcess = ObtainNextIslandToBeProcessed(islandsCount);
    if (islandToProcess == islandsCount) {
        // The worker ends. Its record lives in the arena, and once the arena is back in the pool
        // a worker that starts late may take it and write its own record there, so returning it
        // is the last thing done here.
        dxWorldProcessContext *context = m_world->UnsafeGetWorldProcessingContext();
        context->ReturnStepperMemArena(stepperCallContext->m_stepperArena);
        return;
    }

    // Walk on from the end of this worker's previous selection to the island taken.
    const unsigned *islandSizes = islandsInfo.GetIslandSizes();
    const dxStepperProcessingCallContext &previous = stepperCallContext->m_stepperCallContext;
    dxBody *const *islandBodiesStart = previous.GetSelectedIslandBodiesEnd();
    dxJoint *const *islandJointsStart = previous.GetSelectedIslandJointsEnd();
    for (size_t skipped = stepperCallContext->m_islandIndex; skipped != islandToProcess; ++skipped) {
        const unsigned *sizes = islandSizes + skipped * dxISE__MAX;
        islandBodiesStart += sizes[dxISE_BODIES_COUNT];
        islandJointsStart += sizes[dxISE_JOINTS_COUNT];
    }
    const unsigned *selectedSizes = islandSizes + islandToProcess * dxISE__MAX;
    stepperCallContext->AssignIslandSelection(islandBodiesStart, islandJointsStart,
                                              selectedSizes[dxISE_BODIES_COUNT], selectedSizes[dxISE_JOINTS_COUNT]);
    stepperCallContext->AssignIslandSearchProgress(islandToProcess + 1);
    stepperCallContext->RestoreSavedMemArenaStateForStepper();

    // The next selection of this worker waits for the stepper and for everything it posts.
    dCallReleaseeID nextSearchReleasee;
    m_world->PostThreadedCallForUnawareReleasee(NULL, &nextSearchReleasee, 1, m_groupReleasee, NULL,
                                                &dxIslandsProcessingCallContext::ThreadedProcessIslandSearch_Callback,
                                                (void *)stepperCallContext, 0, "World Islands Stepping Selection");
    stepperCallContext->AssignStepperCallFinalReleasee(nextSearchReleasee);

    m_world->PostThreadedCall(NULL, NULL, 0, nextSearchReleasee, NULL,
                              &dxIslandsProcessingCallContext::ThreadedProcessIslandStepper_Callback,
                              (void *)stepperCallContext, 0, "Island Stepping Job Start");
}

void dxIslandsProcessingCallContext::ThreadedProcessIslandStepper(dxSingleIslandCallContext *stepperCallContext)
{
    m_stepper(&stepperCallContext->m_stepperCallContext);
}

bool dxReallocateWorldProcessContext(dxWorld *world, dxWorldProcessIslandsInfo &islandsInfo, dReal stepSize,
                                     dmemestimate_fn_t stepperEstimate)
{
    dxStepWorkingMemory *wmem = AllocateOnDemand(world->wmem);
    if (wmem == NULL) {
        return false;
    }
    dxWorldProcessContext *context = wmem->SureGetWorldProcessingContext();
    if (context == NULL) {
        return false;
    }
    if (!context->EnsureStepperSyncObjectsAreAllocated(world)) {
        return false;
    }

    const dxWorldProcessMemoryReserveInfo *reserveInfo = wmem->SureGetMemoryReserveInfo();
    const dxWorldProcessMemoryManager *memmgr = wmem->SureGetMemoryManager();

    const size_t islandsReq = EstimateIslandProcessingMemoryRequirements(world);
    dIASSERT(islandsReq == dEFFICIENT_SIZE(islandsReq));

    // The island lists are sized exactly; only the policy's minimum applies to them.
    dxWorldProcessMemArena *islandsArena =
        context->ReallocateIslandsMemArena(islandsReq, memmgr, 1.0f, reserveInfo->m_uiReserveMinimum);
    if (islandsArena == NULL) {
        return false;
    }
    dIASSERT(islandsArena->IsStructureValid());

    const size_t stepperReq =
        BuildIslandsAndEstimateStepperMemoryRequirements(islandsInfo, islandsArena, world, stepSize, stepperEstimate);
    dIASSERT(stepperReq == dEFFICIENT_SIZE(stepperReq));

    // Read once for the whole step: the pool made here and the workers started by
    // dxProcessIslands must agree, one arena per worker.
    unsigned activeThreadCount;
    const unsigned islandThreadsCount = world->GetThreadingIslandsMaxThreadsCount(&activeThreadCount);
    islandsInfo.m_uiActiveThreadCount = activeThreadCount;
    islandsInfo.m_uiIslandThreadCount = islandThreadsCount;

    const size_t stepperReqWithCallContext = stepperReq + dEFFICIENT_SIZE(sizeof(dxSingleIslandCallContext));
    return context->ReallocateStepperMemArenas(world, islandThreadsCount, stepperReqWithCallContext, memmgr,
                                               reserveInfo->m_fReserveFactor, reserveInfo->m_uiReserveMinimum);
}

// Calls outstanding at once. A call stays outstanding until its function has returned, so a start
// or selection call that has already posted its successor still counts while its thread has not
// come back from it, and meanwhile the worker's chain goes on on other threads. Each thread holds
// at most one running call, and each worker has at most its next selection and its stepper (or
// what the stepper keeps posted) waiting to start: with A active threads and W workers that is
// 1 (the group) + A + 2W. Per worker the selection and stepper calls (3) or whatever the stepper
// keeps posted, whichever is more, cover one running call of each worker; the threads beyond the
// workers may each hold one more.
static unsigned EstimateIslandProcessingSimultaneousCallsMaximumCount(unsigned activeThreadCount,
                                                                      unsigned islandsAllowedThreadCount,
                                                                      unsigned stepperAllowedThreadCount,
                                                                      dmaxcallcountestimate_fn_t maxCallCountEstimator)
{
    const unsigned stepperCallsMaximum = maxCallCountEstimator(activeThreadCount, stepperAllowedThreadCount);
    const unsigned perWorker = stepperCallsMaximum > 3U ? stepperCallsMaximum : 3U;
    const unsigned spareThreads = activeThreadCount - islandsAllowedThreadCount;
    return islandsAllowedThreadCount * perWorker + spareThreads + 1U;
}

bool dxProcessIslands(dxWorld *world, const dxWorldProcessIslandsInfo &islandsInfo, dReal stepSize,
                      dstepper_fn_t stepper, dmaxcallcountestimate_fn_t maxCallCountEstimator)
{
    bool result = false;

    dxIslandsProcessingCallContext callContext(world, islandsInfo, stepSize, stepper);

    int summaryFault = 0;
    do {
        dxStepWorkingMemory *wmem = world->wmem;
        dIASSERT(wmem != NULL);
        dxWorldProcessContext *context = wmem->GetWorldProcessingContext();
        dIASSERT(context != NULL);
        dCallWaitID pcwGlobalStepperWait = context->GetIslandsSteppingWait();

        const unsigned activeThreadCount = islandsInfo.m_uiActiveThreadCount;
        const unsigned islandsAllowedThreadCount = islandsInfo.m_uiIslandThreadCount;
        dIASSERT(islandsAllowedThreadCount != 0);
        dIASSERT(activeThreadCount >= islandsAllowedThreadCount);

        // The stepper of each island may use as many threads as there are island workers.
        const unsigned stepperAllowedThreadCount = islandsAllowedThreadCount;

        const unsigned simultaneousCallsCount = EstimateIslandProcessingSimultaneousCallsMaximumCount(
            activeThreadCount, islandsAllowedThreadCount, stepperAllowedThreadCount, maxCallCountEstimator);
        if (!world->PreallocateResourcesForThreadedCalls(simultaneousCallsCount)) {
            break;
        }

        dCallReleaseeID groupReleasee;
        world->PostThreadedCall(&summaryFault, &groupReleasee, islandsAllowedThreadCount, NULL, pcwGlobalStepperWait,
                                &dxIslandsProcessingCallContext::ThreadedProcessGroup_Callback, NULL, 0,
                                "World Islands Stepping Group");

        callContext.AssignGroupReleasee(groupReleasee);
        callContext.SetStepperAllowedThreads(stepperAllowedThreadCount);

        world->PostThreadedCallsGroup(NULL, islandsAllowedThreadCount, groupReleasee,
                                      &dxIslandsProcessingCallContext::ThreadedProcessJobStart_Callback,
                                      (void *)&callContext, "World Islands Stepping Start");

        world->WaitThreadedCallExclusively(NULL, pcwGlobalStepperWait, NULL, "World Islands Stepping Wait");

        result = summaryFault == 0;
    } while (false);

    return result;
}

// ---- Auto-disable ----

void dInternalHandleAutoDisabling(dxWorld *world, dReal stepsize)
{
    for (dxBody *bb = world->firstbody; bb != NULL; bb = (dxBody *)bb->next) {
        // Only jointed, awake bodies with auto-disabling on are sampled.
        if (bb->firstjoint == NULL) {
            continue;
        }
        if ((bb->flags & (dxBodyAutoDisable | dxBodyDisabled)) != dxBodyAutoDisable) {
            continue;
        }
        const unsigned samples = bb->adis.average_samples;
        if (samples == 0) {
            continue;
        }

        dUASSERT(bb->average_counter < samples, "buffer overflow");

        dVector3 *lsample = bb->average_lvel_buffer + bb->average_counter;
        dVector3 *asample = bb->average_avel_buffer + bb->average_counter;
        for (int k = 0; k < 3; ++k) {
            (*lsample)[k] = bb->lvel[k];
            (*asample)[k] = bb->avel[k];
        }

        bb->average_counter++;
        if (bb->average_counter >= samples) {
            bb->average_counter = 0;
            bb->average_ready = 1;
        }

        bool idle = false;
        if (bb->average_ready) {
            idle = true;

            // Means over the ring; comparisons with a NaN fail, so a NaN mean counts as idle here.
            dVector3 average_lvel, average_avel;
            for (int k = 0; k < 3; ++k) {
                average_lvel[k] = bb->average_lvel_buffer[0][k];
                average_avel[k] = bb->average_avel_buffer[0][k];
            }
            if (samples > 1) {
                for (unsigned i = 1; i < samples; ++i) {
                    for (int k = 0; k < 3; ++k) {
                        average_lvel[k] += bb->average_lvel_buffer[i][k];
                        average_avel[k] += bb->average_avel_buffer[i][k];
                    }
                }
                const dReal r1 = REAL(1.0) / (dReal)samples;
                dScaleVector3(average_lvel, r1);
                dScaleVector3(average_avel, r1);
            }

            const dReal av_lspeed = dCalcVectorDot3(average_lvel, average_lvel);
            if (av_lspeed > bb->adis.linear_average_threshold) {
                idle = false;
            } else {
                const dReal av_aspeed = dCalcVectorDot3(average_avel, average_avel);
                if (av_aspeed > bb->adis.angular_average_threshold) {
                    idle = false;
                }
            }
        }

        if (idle) {
            bb->adis_stepsleft--;
            bb->adis_timeleft -= stepsize;
        } else {
            bb->adis_stepsleft = bb->adis.idle_steps;
            bb->adis_timeleft = bb->adis.idle_time;
        }

        if (bb->adis_stepsleft <= 0 && bb->adis_timeleft <= 0) {
            bb->flags |= dxBodyDisabled;
            for (int k = 0; k < 3; ++k) {
                bb->lvel[k] = 0;
                bb->avel[k] = 0;
            }
        }
    }
}

// ---- Body integration ----

// sin(x)/x; below 1e-4 the first two terms of its series, 1 - x²/6, avoid the division by a tiny
// angle (the next term, x⁴/120, is below 1e-18 there).
static dReal sinc(dReal x)
{
    if (fabs((double)x) < 1.0e-4) {
        return REAL(1.0) - x * x * REAL(0.166666666666666666667);
    }
    return dSin(x) / x;
}

// Orientation: with finite rotation the quaternion is turned by the exact rotation of the step,
//     q_rot = (cos θ, ω̂ sin θ) with θ = |ω| h/2,
// written as (cos θ, ω · sinc(θ) · h/2) so that a vanishing ω needs no division. About a fixed
// axis a only the part k·a of ω (k = a·ω) turns exactly; the rest, ω - k·a, is integrated to
// first order over the whole step like an infinitesimal rotation:
//     q += h · dq,  dq = ½ ω ⊗ q  (dDQfromW).
// Either way q is normalised and R rebuilt from it.
void dxStepBody(dxBody *b, dReal h)
{
    // The speed limit acts on the velocity this step integrates.
    if ((b->flags & dxBodyMaxAngularSpeed) != 0) {
        const dReal max_ang_speed = b->max_angular_speed;
        const dReal aspeed = dCalcVectorDot3(b->avel, b->avel);
        if (aspeed > max_ang_speed * max_ang_speed) {
            const dReal coef = max_ang_speed / dSqrt(aspeed);
            dScaleVector3(b->avel, coef);
        }
    }

    for (int j = 0; j < 3; ++j) {
        b->posr.pos[j] += h * b->lvel[j];
    }

    if ((b->flags & dxBodyFlagFiniteRotation) != 0) {
        dVector3 irv;  // the part of ω integrated infinitesimally
        dQuaternion q;
        dReal theta;
        const dReal *frv;
        dVector3 frv_axis;
        const dReal hh = REAL(0.5) * h;

        if ((b->flags & dxBodyFlagFiniteRotationAxis) != 0) {
            const dReal k = dCalcVectorDot3(b->finite_rot_axis, b->avel);
            for (int j = 0; j < 3; ++j) {
                frv_axis[j] = b->finite_rot_axis[j] * k;
                irv[j] = b->avel[j] - frv_axis[j];
            }
            frv = frv_axis;
            theta = k * hh;
        } else {
            theta = hh * dSqrt(dCalcVectorDot3(b->avel, b->avel));
            frv = b->avel;
        }

        const dReal s = sinc(theta) * hh;
        q[0] = dCos(theta);
        q[1] = frv[0] * s;
        q[2] = frv[1] * s;
        q[3] = frv[2] * s;

        dQuaternion q2;
        dQMultiply0(q2, q, b->q);
        for (int j = 0; j < 4; ++j) {
            b->q[j] = q2[j];
        }

        if ((b->flags & dxBodyFlagFiniteRotationAxis) != 0) {
            dQuaternion dq;
            dDQfromW(dq, irv, b->q);
            for (int j = 0; j < 4; ++j) {
                b->q[j] += h * dq[j];
            }
        }
    } else {
        dQuaternion dq;
        dDQfromW(dq, b->avel, b->q);
        for (int j = 0; j < 4; ++j) {
            b->q[j] += h * dq[j];
        }
    }

    dNormalize4(b->q);
    dRfromQ(b->posr.R, b->q);

    // Geoms sit in spaces that islands on other threads may be moving geoms in as well.
    if (b->geom != NULL) {
        dxWorldProcessContext *context = b->world->UnsafeGetWorldProcessingContext();
        for (dxGeom *geom = b->geom; geom != NULL; geom = dGeomGetBodyNext(geom)) {
            context->LockForStepbodySerialization();
            dGeomMoved(geom);
            context->UnlockForStepbodySerialization();
        }
    }

    if (b->moved_callback != NULL) {
        b->moved_callback(b);
    }

    // Damping acts on the velocities the next step starts from.
    if ((b->flags & dxBodyLinearDamping) != 0) {
        const dReal lin_threshold = b->dampingp.linear_threshold;
        const dReal lin_speed = dCalcVectorDot3(b->lvel, b->lvel);
        if (lin_speed > lin_threshold) {
            const dReal k = 1 - b->dampingp.linear_scale;
            dScaleVector3(b->lvel, k);
        }
    }
    if ((b->flags & dxBodyAngularDamping) != 0) {
        const dReal ang_threshold = b->dampingp.angular_threshold;
        const dReal ang_speed = dCalcVectorDot3(b->avel, b->avel);
        if (ang_speed > ang_threshold) {
            const dReal k = 1 - b->dampingp.angular_scale;
            dScaleVector3(b->avel, k);
        }
    }
}
