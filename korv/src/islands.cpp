// Islands and their processing: the islands of a step (the connected components of awake bodies
// and enabled joints), preparing the working memory for them, and stepping them through the
// world's threading implementation, one island worker per allowed thread.

#include <limits.h>
#include <new>
#include "checks.h"
#include "objects.h"
#include "util.h"
#include "islands.h"
#include "autodisable.h"
#include "threadingutils.h"
#include "joints/joint.h"
#include "stepper_shared.h"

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
        // The next body of the list comes in while this one's island is walked: the line with its
        // tag and joint list, and the one with the inverse mass that its joints' isEnabled reads.
        const dxBody *nextbody = (const dxBody *)bb->next;
        if (nextbody != NULL) {
            __builtin_prefetch(nextbody);
            __builtin_prefetch(&nextbody->invMass);
        }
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
                    // Its first joint node is walked when it is popped, and its joints ask for its
                    // inverse mass.
                    __builtin_prefetch(nbody->firstjoint);
                    __builtin_prefetch(&nbody->invMass);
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

    struct dxSingleIslandCallContext *StartWorker();
    void ThreadedProcessJobStart();
    void ThreadedProcessIslandSearch(struct dxSingleIslandCallContext *stepperCallContext);
    void ThreadedProcessIslandStepper(struct dxSingleIslandCallContext *stepperCallContext);
    void SelectIsland(struct dxSingleIslandCallContext *stepperCallContext, size_t islandToProcess);
    void ProcessIslandsHere();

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

// A worker takes an arena from the pool and keeps its record at the bottom of it.
dxSingleIslandCallContext *dxIslandsProcessingCallContext::StartWorker()
{
    dxWorldProcessContext *context = m_world->UnsafeGetWorldProcessingContext();
    dxWorldProcessMemArena *stepperArena = context->ObtainStepperMemArena();
    dIASSERT(stepperArena != NULL && stepperArena->IsStructureValid());

    const dxWorldProcessIslandsInfo &islandsInfo = m_islandsInfo;
    void *contextStorage = stepperArena->AllocateBlock(sizeof(dxSingleIslandCallContext));
    void *arenaInitialState = stepperArena->SaveState();
    return new (contextStorage) dxSingleIslandCallContext(this, stepperArena, arenaInitialState,
                                                          islandsInfo.GetBodiesArray(), islandsInfo.GetJointsArray());
}

void dxIslandsProcessingCallContext::ThreadedProcessJobStart()
{
    dxSingleIslandCallContext *stepperCallContext = StartWorker();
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

    SelectIsland(stepperCallContext, islandToProcess);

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

// The worker's selection moves on to the island taken, and its arena goes back to the state the
// stepper starts from.
void dxIslandsProcessingCallContext::SelectIsland(dxSingleIslandCallContext *stepperCallContext, size_t islandToProcess)
{
    // Walk on from the end of this worker's previous selection to the island taken.
    const unsigned *islandSizes = m_islandsInfo.GetIslandSizes();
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
}

// Fetches the objects from `end` up to `distance` places on (not past `total`) that are not
// fetched yet; *fetched is where the objects fetched so far end.
template <class Object, void Fetch(const Object *)>
static void dxFetchAfter(Object *const *objects, size_t end, size_t distance, size_t total, size_t *fetched)
{
    const size_t ahead = end + distance < total ? end + distance : total;
    for (size_t i = *fetched > end ? *fetched : end; i < ahead; ++i) {
        Fetch(objects[i]);
    }
    if (ahead > *fetched) {
        *fetched = ahead;
    }
}

// One worker on the stepping thread, when the world steps with the library's own self-threaded
// implementation and one island thread. Posted, the worker's calls would run right here, one
// after another, when the step waits: its start, then for each island in turn its selection and
// the stepper (which, allowed one thread, posts nothing), and a last selection that gives the
// arena back. The same work in the same order, in the same arena at the same places, without the
// job records and their dependency counts in between.
void dxIslandsProcessingCallContext::ProcessIslandsHere()
{
    dIASSERT(m_stepperAllowedThreads == 1);
    dxSingleIslandCallContext *stepperCallContext = StartWorker();

    // Most islands of a busy scene are a body or two, too few for the stepper's passes to fetch
    // bodies and joints ahead within the island: the first few objects after the island to be
    // stepped (those of the islands coming next) are fetched here, through the arrays of all
    // islands. Within a larger island the stepper's passes fetch ahead themselves.
    const size_t islandsCount = m_islandsInfo.GetIslandsCount();
    const unsigned *islandSizes = m_islandsInfo.GetIslandSizes();
    dxBody *const *bodies = m_islandsInfo.GetBodiesArray();
    dxJoint *const *joints = m_islandsInfo.GetJointsArray();
    size_t bodiesTotal = 0, jointsTotal = 0;
    for (size_t island = 0; island != islandsCount; ++island) {
        bodiesTotal += islandSizes[island * dxISE__MAX + dxISE_BODIES_COUNT];
        jointsTotal += islandSizes[island * dxISE__MAX + dxISE_JOINTS_COUNT];
    }
    size_t bodiesEnd = 0, jointsEnd = 0;          // just past the island to be stepped
    size_t bodiesFetched = 0, jointsFetched = 0;  // fetched ahead up to here

    for (size_t islandToProcess = 0; islandToProcess != islandsCount; ++islandToProcess) {
        bodiesEnd += islandSizes[islandToProcess * dxISE__MAX + dxISE_BODIES_COUNT];
        jointsEnd += islandSizes[islandToProcess * dxISE__MAX + dxISE_JOINTS_COUNT];
        dxFetchAfter<dxBody, &dxPrefetchBody>(bodies, bodiesEnd, dxBODY_PREFETCH_DISTANCE, bodiesTotal, &bodiesFetched);
        dxFetchAfter<dxJoint, &dxPrefetchJoint>(joints, jointsEnd, dxJOINT_PREFETCH_DISTANCE, jointsTotal,
                                                &jointsFetched);

        m_islandToProcessStorage = islandToProcess + 1;
        SelectIsland(stepperCallContext, islandToProcess);
        m_stepper(&stepperCallContext->m_stepperCallContext);
    }

    m_world->UnsafeGetWorldProcessingContext()->ReturnStepperMemArena(stepperCallContext->m_stepperArena);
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
                      dstepper_fn_t stepper, dmaxcallcountestimate_fn_t maxCallCountEstimator,
                      bool ownSelfThreadedImplementation)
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

        if (ownSelfThreadedImplementation && islandsAllowedThreadCount == 1) {
            callContext.SetStepperAllowedThreads(stepperAllowedThreadCount);
            callContext.ProcessIslandsHere();
            result = true;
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
