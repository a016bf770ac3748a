// The iterative stepper.
//
// The constraint forces λ of an island solve the same boxed LCP as in the exact stepper,
//
//     (J M⁻¹ Jᵀ + CFM/h) λ = c/h − J (v/h + M⁻¹ F),   lo ≤ λ ≤ hi,
//
// but here by projected Gauss-Seidel without ever forming the matrix. Keeping the accumulators
// fc = M⁻¹ Jᵀ λ per body, row i of the system reads
//
//     J_i·fc + cfm_i·λ_i = rhs_i,
//
// so one row update is δ = (rhs_i − cfm_i·λ_i − J_i·fc) / (J_i M⁻¹ J_iᵀ + cfm_i), clamped to the
// bounds, followed by fc += δ·M⁻¹J_iᵀ. Scaling the row (J_i, rhs_i, cfm_i) once by
// Ad_i = w / (J_i M⁻¹ J_iᵀ + cfm_i) turns the division into the over-relaxation factor w, and
// leaves the unscaled M⁻¹J_iᵀ (iMJ) for the accumulator update.
//
// The work runs in stages; with more than one allowed thread they are posted to the world's
// threading implementation, data-parallel stages are split into chunks taken from atomic counters,
// and the dependency counts of the posted calls order the stages.

#include <new>
#include <stdint.h>
#include "quickstep.h"
#include "body_integration.h"
#include "checks.h"
#include "stage_timers.h"
#include "threadingutils.h"
#include <korv/korvmath.h>

// ---- Records ----

namespace {

// Chunk sizes of the data-parallel stages.
const unsigned int dxQUICKSTEPISLAND_STAGE0_BODIES_STEP = 1;
const unsigned int dxQUICKSTEPISLAND_STAGE2A_STEP = 1;
const unsigned int dxQUICKSTEPISLAND_STAGE2B_STEP = 16;
const unsigned int dxQUICKSTEPISLAND_STAGE2C_STEP = 32;
const unsigned int dxQUICKSTEPISLAND_STAGE4A_STEP = 512;
const unsigned int dxQUICKSTEPISLAND_STAGE4LCP_IMJ_STEP = 8;
const unsigned int dxQUICKSTEPISLAND_STAGE4LCP_FC_STEP = 256;
const unsigned int dxQUICKSTEPISLAND_STAGE4LCP_AD_STEP = 8;
const unsigned int dxQUICKSTEPISLAND_STAGE4LCP_ITERATION_STEP = 1;
const unsigned int dxQUICKSTEPISLAND_STAGE4B_STEP = 256;
const unsigned int dxQUICKSTEPISLAND_STAGE6A_STEP = 16;
const unsigned int dxQUICKSTEPISLAND_STAGE6B_STEP = 1;

// Rows of the sweep order.
struct IndexError {
    int index;
};

struct dxQuickStepperStage0Outputs {
    unsigned int nj;
    unsigned int m;
    unsigned int mfb;
};

// One constraint row as the sweeps read it, 128 bytes (two cache lines where the array is aligned
// to them): everything a row update touches apart from the two bodies' accumulators. The rows'
// values used to lie in nine arrays indexed by row; visited in the shuffled sweep order, each
// update then gathered about ten cache lines.
struct dxQuickStepRow {
    dReal J[12];   // body 1 linear, angular, then body 2 linear, angular; scaled by Ad_i in Stage 4
    dReal iMJ[12]; // M⁻¹·Jᵀ of the unscaled row, per body half
    dReal rhs;
    dReal cfm;
    dReal lo;
    dReal hi;
    int findex; // -1, or the island row whose force scales this row's bounds
    int b1, b2; // island indices of the bodies (b2 -1 when there is none)
    dReal lambda;
};

static_assert(sizeof(dxQuickStepRow) == 128, "a row record is two cache lines");

struct dxQuickStepperLocalContext {
    void Initialize(dReal *invI, dJointWithInfo1 *jointinfos, unsigned int nj, unsigned int m, unsigned int mfb,
                    const unsigned int *mindex, dxQuickStepRow *rows, dReal *Jcopy)
    {
        m_invI = invI;
        m_jointinfos = jointinfos;
        m_nj = nj;
        m_m = m;
        m_mfb = mfb;
        m_valid_findices = 0;
        m_mindex = mindex;
        m_rows = rows;
        m_Jcopy = Jcopy;
    }

    dReal *m_invI;
    dJointWithInfo1 *m_jointinfos;
    unsigned int m_nj;
    unsigned int m_m;
    unsigned int m_mfb;
    volatile atomicord32 m_valid_findices; // rows whose friction index is not -1
    const unsigned int *m_mindex;          // pairs (first row, first Jcopy row) per joint
    dxQuickStepRow *m_rows;                // in row order until the one-thread sweeps lay them out
    dReal *m_Jcopy;
};

struct dxQuickStepperStage0BodiesCallContext {
    void Initialize(const dxStepperProcessingCallContext *stepperCallContext, dReal *invI)
    {
        m_stepperCallContext = stepperCallContext;
        m_invI = invI;
        m_tagsTaken = 0;
        m_gravityTaken = 0;
        m_inertiaBodyIndex = 0;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    dReal *m_invI;
    volatile atomicord32 m_tagsTaken;
    volatile atomicord32 m_gravityTaken;
    volatile atomicord32 m_inertiaBodyIndex;
};

struct dxQuickStepperStage0JointsCallContext {
    void Initialize(const dxStepperProcessingCallContext *stepperCallContext, dJointWithInfo1 *jointinfos,
                    dxQuickStepperStage0Outputs *stage0Outputs)
    {
        m_stepperCallContext = stepperCallContext;
        m_jointinfos = jointinfos;
        m_stage0Outputs = stage0Outputs;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    dJointWithInfo1 *m_jointinfos;
    dxQuickStepperStage0Outputs *m_stage0Outputs;
};

struct dxQuickStepperStage1CallContext {
    void Initialize(const dxStepperProcessingCallContext *stepperCallContext, void *stageMemArenaState, dReal *invI,
                    dJointWithInfo1 *jointinfos)
    {
        m_stepperCallContext = stepperCallContext;
        m_stageMemArenaState = stageMemArenaState;
        m_invI = invI;
        m_jointinfos = jointinfos;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    void *m_stageMemArenaState;
    dReal *m_invI;
    dJointWithInfo1 *m_jointinfos;
    dxQuickStepperStage0Outputs m_stage0Outputs;
};

struct dxQuickStepperStage2CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, dxQuickStepperLocalContext *localContext,
                    dReal *rhs_tmp)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_rhs_tmp = rhs_tmp;
        m_ji_J = 0;
        m_bi = 0;
        m_Jrhsi = 0;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    dxQuickStepperLocalContext *m_localContext;
    dReal *m_rhs_tmp;
    volatile atomicord32 m_ji_J;
    volatile atomicord32 m_bi;
    volatile atomicord32 m_Jrhsi;
};

struct dxQuickStepperStage3CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, dxQuickStepperLocalContext *localContext,
                    void *stage1MemArenaState)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_stage1MemArenaState = stage1MemArenaState;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    dxQuickStepperLocalContext *m_localContext;
    void *m_stage1MemArenaState;
};

// The dependency map of the threaded sweeps, beside the order:
//
// - m_mi_links (2·(m+1) entries): for every encoded position e (position p is e = p+1, and 0 is
//   the virtual root before all rows) entry 2e is the next link (next sibling in the child list
//   e belongs to, or, once e is a level root, the next older level root) and entry 2e+1 the first
//   child. Entry 0 is the top of the stack of level roots, entry 1 the first child of the root.
// - m_bi_links_or_mi_levels: per body the latest row so far touching it while the map is built;
//   afterwards per position the parent under which the row was taken in the last sweep.
// - m_mi_waits (4·(m+1) entries): a row waits for the latest earlier rows on both of its bodies,
//   but its child-list parent is only the later of the two. For the earlier one (its second
//   predecessor, when that is a row and differs from the parent), entry 4e+1 holds it, entry 4e
//   counts what the row still waits for in the running sweep (2 at the start: its parent and its
//   second predecessor), and entries 4s+2, 4s+3 of the second predecessor s list the rows that
//   wait for it this way (at most two: the next row on each of its bodies).
// Per row, scratch of the one-thread sweeps: the permutation that lays the records out anew, then
// each row's sweep position, and after the last sweep each row's force.
union dxRowScratch {
    int index;
    dReal lambda;
};

struct dxQuickStepperStage4CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, const dxQuickStepperLocalContext *localContext,
                    dReal *sweepLambda, dReal *cforce, dxRowScratch *rowScratch, IndexError *order,
                    volatile atomicord32 *bi_links_or_mi_levels, volatile atomicord32 *mi_links,
                    volatile atomicord32 *mi_waits)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_sweepLambda = sweepLambda;
        m_cforce = cforce;
        m_rowScratch = rowScratch;
        m_order = order;
        m_bi_links_or_mi_levels = bi_links_or_mi_levels;
        m_mi_links = mi_links;
        m_mi_waits = mi_waits;
        m_LCP_IterationSyncReleasee = NULL;
        m_LCP_IterationAllowedThreads = 0;
        m_ji_4a = 0;
        m_mi_iMJ = 0;
        m_mi_fc = 0;
        m_mi_Ad = 0;
        m_LCP_iteration = 0;
        m_cf_4b = 0;
        m_ji_4b = 0;
    }

    void AssignLCP_IterationData(dCallReleaseeID releaseeInstance, unsigned int iterationThreadsCount)
    {
        m_LCP_IterationSyncReleasee = releaseeInstance;
        m_LCP_IterationAllowedThreads = iterationThreadsCount;
    }

    void ResetSOR_ConstraintsReorderVariables(unsigned reorderThreads)
    {
        m_SOR_reorderHeadTaken = 0;
        m_SOR_reorderTailTaken = 0;
        m_SOR_bi_zeroHeadTaken = 0;
        m_SOR_bi_zeroTailTaken = 0;
        m_SOR_mi_zeroHeadTaken = 0;
        m_SOR_mi_zeroTailTaken = 0;
        m_SOR_reorderThreadsRemaining = (atomicord32)reorderThreads;
    }

    void RecordLCP_IterationStart(unsigned int totalThreads, dCallReleaseeID nextReleasee)
    {
        m_LCP_iterationThreadsTotal = totalThreads;
        m_LCP_iterationThreadsRemaining = (atomicord32)totalThreads;
        m_LCP_iterationNextReleasee = nextReleasee;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    const dxQuickStepperLocalContext *m_localContext;
    // One thread: the forces by sweep position (the records then lie in sweep order) and the
    // row scratch; both null in the threaded form, whose forces stay in the records.
    dReal *m_sweepLambda;
    dReal *m_cforce;
    dxRowScratch *m_rowScratch;
    IndexError *m_order;
    volatile atomicord32 *m_bi_links_or_mi_levels;
    volatile atomicord32 *m_mi_links;
    volatile atomicord32 *m_mi_waits;
    dCallReleaseeID m_LCP_IterationSyncReleasee;
    unsigned int m_LCP_IterationAllowedThreads;
    volatile atomicord32 m_ji_4a;
    volatile atomicord32 m_mi_iMJ;
    volatile atomicord32 m_mi_fc;
    volatile atomicord32 m_mi_Ad;
    unsigned int m_LCP_iteration;
    unsigned int m_LCP_iterationThreadsTotal;
    volatile atomicord32 m_LCP_iterationThreadsRemaining;
    dCallReleaseeID m_LCP_iterationNextReleasee;
    volatile atomicord32 m_SOR_reorderHeadTaken;
    volatile atomicord32 m_SOR_reorderTailTaken;
    volatile atomicord32 m_SOR_bi_zeroHeadTaken;
    volatile atomicord32 m_SOR_bi_zeroTailTaken;
    volatile atomicord32 m_SOR_mi_zeroHeadTaken;
    volatile atomicord32 m_SOR_mi_zeroTailTaken;
    volatile atomicord32 m_SOR_reorderThreadsRemaining;
    volatile atomicord32 m_cf_4b;
    volatile atomicord32 m_ji_4b;
};

struct dxQuickStepperStage5CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, const dxQuickStepperLocalContext *localContext,
                    void *stage3MemArenaState)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_stage3MemArenaState = stage3MemArenaState;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    const dxQuickStepperLocalContext *m_localContext;
    void *m_stage3MemArenaState;
};

struct dxQuickStepperStage6CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, const dxQuickStepperLocalContext *localContext)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_bi_6a = 0;
        m_bi_6b = 0;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    const dxQuickStepperLocalContext *m_localContext;
    volatile atomicord32 m_bi_6a;
    volatile atomicord32 m_bi_6b;
};

} // namespace

// The virtual root of the dependency map: encoded position 0, before every row.
#define dxHEAD_INDEX 0u

// Entries of the map change through compare-exchange while other calls read them; plain reads of
// such entries go through atomic loads, and the stores that are not exchanges through atomic
// stores, so that every access to them is atomic.
static inline unsigned int dxLoadLink(const volatile atomicord32 *p)
{
    return (unsigned int)__atomic_load_n(p, __ATOMIC_ACQUIRE);
}

static inline void dxStoreLink(volatile atomicord32 *p, unsigned int value)
{
    __atomic_store_n(p, (atomicord32)value, __ATOMIC_RELEASE);
}

// A row that its second predecessor's call made available again, in the parent's place.
static const atomicord32 dxROW_WAIT_RELEASED = -1;

static inline bool IsSORConstraintsReorderRequiredForIteration(unsigned int iteration)
{
    return (iteration & 7) == 0;
}

// The sweep count read from the world. A negative setting means no sweeps: read as an unsigned
// number it would ask for billions of them.
static unsigned int dxGetQuickStepSweepCount(const dxWorld *world)
{
    const int num_iterations = world->qs.num_iterations;
    return num_iterations > 0 ? (unsigned int)num_iterations : 0U;
}

static inline unsigned int dxChunkCount(unsigned int items, unsigned int step)
{
    return (items + (step - 1)) / step;
}

// The records of m rows. For the one-thread sweeps they start on a cache line, so that a record
// is two lines; the 48 bytes this may take come out of what those sweeps leave unused of the
// estimate (the threaded sweeps' dependency map).
static dxQuickStepRow *dxAllocateRowRecords(dxWorldProcessMemArena *memarena, unsigned int m, bool alignToLines)
{
    const size_t lineSlack = alignToLines ? 64 - 16 : 0;
    char *block = (char *)memarena->AllocateBlock(sizeof(dxQuickStepRow) * (size_t)m + lineSlack);
    const size_t misalignment = (size_t)(uintptr_t)block & 63;
    return (dxQuickStepRow *)(alignToLines && misalignment != 0 ? block + (64 - misalignment) : block);
}

// ---- Stage declarations ----

static void dxQuickStepIsland_Stage0_Bodies(dxQuickStepperStage0BodiesCallContext *callContext);
static void dxQuickStepIsland_Stage0_Joints(dxQuickStepperStage0JointsCallContext *callContext);
static void dxQuickStepIsland_Stage1(dxQuickStepperStage1CallContext *callContext);
static void dxQuickStepIsland_Stage2a(dxQuickStepperStage2CallContext *callContext);
static void dxQuickStepIsland_Stage2b(dxQuickStepperStage2CallContext *callContext);
static void dxQuickStepIsland_Stage2c(dxQuickStepperStage2CallContext *callContext);
static void dxQuickStepIsland_Stage3(dxQuickStepperStage3CallContext *callContext);
static void dxQuickStepIsland_Stage4a(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_iMJComputation(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_MTfcComputation(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_STfcComputation(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_AdComputation(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_ReorderPrep(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_ConstraintsShuffling(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_STIteration(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_RowsIntoNewSweepOrder(dxQuickStepperStage4CallContext *callContext,
                                                             bool inSweepOrder);
static void dxQuickStepIsland_Stage4LCP_ForcesIntoRowOrder(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_MTIteration(dxQuickStepperStage4CallContext *callContext,
                                                    unsigned int initiallyKnownToBeCompletedLevel);
static void dxQuickStepIsland_Stage4LCP_ConstraintsReordering(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_LinksArraysZeroing(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_DependencyMapForNewOrderRebuilding(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4LCP_DependencyMapFromSavedLevelsReconstruction(
    dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage4b(dxQuickStepperStage4CallContext *callContext);
static void dxQuickStepIsland_Stage5(dxQuickStepperStage5CallContext *callContext);
static void dxQuickStepIsland_Stage6a(dxQuickStepperStage6CallContext *callContext);
static void dxQuickStepIsland_Stage6b(dxQuickStepperStage6CallContext *callContext);

// ---- Call functions ----

static int dxQuickStepIsland_Stage4LCP_IterationStart_Callback(void *_stage4CallContext, dcallindex_t,
                                                               dCallReleaseeID);

// A sweep call starts from the level its instance index names.
static int dxQuickStepIsland_Stage4LCP_Iteration_Callback(void *_callContext, dcallindex_t callInstanceIndex,
                                                          dCallReleaseeID)
{
    const unsigned int initiallyKnownToBeCompletedLevel = (unsigned int)callInstanceIndex;
    dIASSERT(initiallyKnownToBeCompletedLevel == callInstanceIndex);
    dxQuickStepIsland_Stage4LCP_MTIteration((dxQuickStepperStage4CallContext *)_callContext,
                                            initiallyKnownToBeCompletedLevel);
    return 1;
}

// Group sizes: each group gets as many threads as its work has chunks of its step, up to the
// allowed threads. The work is counted in the island's bodies, the rows' joints or the rows.
template <unsigned int step_size>
static unsigned int dxQuickStepIsland_ThreadsForBodies(const dxStepperProcessingCallContext *callContext)
{
    return CalculateOptimalThreadsCount<step_size>(callContext->m_islandBodiesCount,
                                                   callContext->m_stepperAllowedThreads);
}

template <unsigned int step_size, class Record>
static unsigned int dxQuickStepIsland_ThreadsForIslandBodies(const Record *record)
{
    return dxQuickStepIsland_ThreadsForBodies<step_size>(record->m_stepperCallContext);
}

template <unsigned int step_size, class Record>
static unsigned int dxQuickStepIsland_ThreadsForJoints(const Record *record)
{
    return CalculateOptimalThreadsCount<step_size>(record->m_localContext->m_nj,
                                                   record->m_stepperCallContext->m_stepperAllowedThreads);
}

template <unsigned int step_size, class Record>
static unsigned int dxQuickStepIsland_ThreadsForRows(const Record *record)
{
    return CalculateOptimalThreadsCount<step_size>(record->m_localContext->m_m,
                                                   record->m_stepperCallContext->m_stepperAllowedThreads);
}

// One call, and with feedback records one more per chunk of joints, up to the allowed threads.
static unsigned int dxQuickStepIsland_Stage4bThreads(const dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;
    const unsigned int allowedThreads = stage4CallContext->m_stepperCallContext->m_stepperAllowedThreads;

    unsigned int stage4b_allowedThreads = 1;
    if (localContext->m_mfb > 0) {
        const unsigned int nj = localContext->m_nj;
        const unsigned int feedbackChunks =
            (nj > dxQUICKSTEPISLAND_STAGE4B_STEP ? nj : dxQUICKSTEPISLAND_STAGE4B_STEP) /
            dxQUICKSTEPISLAND_STAGE4B_STEP;
        stage4b_allowedThreads += feedbackChunks < allowedThreads - 1 ? feedbackChunks : allowedThreads - 1;
    }
    dIASSERT(allowedThreads >= stage4b_allowedThreads);
    return stage4b_allowedThreads;
}

// The iterative stepper's stages as the chains of both steppers take them (stepper_shared), and the
// names of all its calls.
struct dxQuickStepperStages {
    dxSTAGE_CHAIN_FUNCTIONS(dxQuickStepIsland)
    dxSTAGE_CHAIN_CALL_NAMES("QuickStepIsland")

    static constexpr auto BodyThreads = &dxQuickStepIsland_ThreadsForBodies<dxQUICKSTEPISLAND_STAGE0_BODIES_STEP>;
    static constexpr auto Stage2aThreads =
        &dxQuickStepIsland_ThreadsForJoints<dxQUICKSTEPISLAND_STAGE2A_STEP, dxQuickStepperStage2CallContext>;
    static constexpr auto Stage2bThreads =
        &dxQuickStepIsland_ThreadsForIslandBodies<dxQUICKSTEPISLAND_STAGE2B_STEP, dxQuickStepperStage2CallContext>;
    static constexpr auto Stage2cThreads =
        &dxQuickStepIsland_ThreadsForRows<dxQUICKSTEPISLAND_STAGE2C_STEP, dxQuickStepperStage2CallContext>;

    // The groups that synchronisation calls of Stages 3 and 5 widen into.
    static constexpr char kStage4LCP_fcName[] = "QuickStepIsland Stage4LCP_fc";
    static constexpr char kStage4LCP_AdName[] = "QuickStepIsland Stage4LCP_Ad";
    static constexpr char kStage4bName[] = "QuickStepIsland Stage4b";
    static constexpr char kStage6bName[] = "QuickStepIsland Stage6b";
};

// The synchronisation calls of Stages 3 and 5, each widening into the group of the stage after it.
static constexpr dThreadedCallFunction *dxQuickStepIsland_Stage4LCP_fcStart_Callback =
    &dxSyncIntoStageGroupCall<&dxQuickStepIsland_Stage4LCP_MTfcComputation,
                              &dxQuickStepIsland_ThreadsForRows<dxQUICKSTEPISLAND_STAGE4LCP_FC_STEP,
                                                                dxQuickStepperStage4CallContext>,
                              dxQuickStepperStages::kStage4LCP_fcName>;
static constexpr dThreadedCallFunction *dxQuickStepIsland_Stage4LCP_iMJSync_Callback =
    &dxSyncIntoStageGroupCall<&dxQuickStepIsland_Stage4LCP_AdComputation,
                              &dxQuickStepIsland_ThreadsForRows<dxQUICKSTEPISLAND_STAGE4LCP_AD_STEP,
                                                                dxQuickStepperStage4CallContext>,
                              dxQuickStepperStages::kStage4LCP_AdName>;
static constexpr dThreadedCallFunction *dxQuickStepIsland_Stage4LCP_IterationSync_Callback =
    &dxSyncIntoStageGroupCall<&dxQuickStepIsland_Stage4b, &dxQuickStepIsland_Stage4bThreads,
                              dxQuickStepperStages::kStage4bName>;
static constexpr dThreadedCallFunction *dxQuickStepIsland_Stage6aSync_Callback =
    &dxSyncIntoStageGroupCall<&dxQuickStepIsland_Stage6b,
                              &dxQuickStepIsland_ThreadsForIslandBodies<dxQUICKSTEPISLAND_STAGE6B_STEP,
                                                                        dxQuickStepperStage6CallContext>,
                              dxQuickStepperStages::kStage6bName>;

// ---- Entry ----

void dxQuickStepIsland(const dxStepperProcessingCallContext *callContext)
{
    dxSTAGE_TIMER(dxTIMER_ISLAND);
    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    const unsigned int nb = callContext->m_islandBodiesCount;
    const unsigned int _nj = callContext->m_islandJointsCount;

    dReal *invI = memarena->AllocateArray<dReal>(3 * 4 * (size_t)nb);
    dJointWithInfo1 *const jointinfos = memarena->AllocateArray<dJointWithInfo1>(_nj);

    const unsigned int allowedThreads = callContext->m_stepperAllowedThreads;
    dIASSERT(allowedThreads != 0);

    void *stagesMemArenaState = memarena->SaveState();

    dxQuickStepperStage1CallContext *stage1CallContext =
        (dxQuickStepperStage1CallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage1CallContext));
    stage1CallContext->Initialize(callContext, stagesMemArenaState, invI, jointinfos);

    dxQuickStepperStage0BodiesCallContext *stage0BodiesCallContext =
        (dxQuickStepperStage0BodiesCallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage0BodiesCallContext));
    stage0BodiesCallContext->Initialize(callContext, invI);

    dxQuickStepperStage0JointsCallContext *stage0JointsCallContext =
        (dxQuickStepperStage0JointsCallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage0JointsCallContext));
    stage0JointsCallContext->Initialize(callContext, jointinfos, &stage1CallContext->m_stage0Outputs);

    dxRunStage0ThenStage1<dxQuickStepperStages>(callContext, stage0BodiesCallContext, stage0JointsCallContext,
                                                stage1CallContext);
}

// ---- Stage 0 ----

static void dxQuickStepIsland_Stage0_Bodies(dxQuickStepperStage0BodiesCallContext *callContext)
{
    dxSTAGE_TIMER(dxTIMER_BODIES);
    dxProcessIslandBodiesStage0(callContext->m_stepperCallContext, callContext->m_invI, &callContext->m_tagsTaken,
                                &callContext->m_gravityTaken, &callContext->m_inertiaBodyIndex);
}

static void dxQuickStepIsland_Stage0_Joints(dxQuickStepperStage0JointsCallContext *callContext)
{
    dxSTAGE_TIMER(dxTIMER_ROW_COUNT);
    dxJoint *const *const _joint = callContext->m_stepperCallContext->m_islandJointsStart;
    const unsigned int _nj = callContext->m_stepperCallContext->m_islandJointsCount;

    unsigned int mcurr = 0, mfbcurr = 0;
    dJointWithInfo1 *jicurr = callContext->m_jointinfos;
    for (unsigned int i = 0; i != _nj; ++i) {
        if (i + dxJOINT_PREFETCH_DISTANCE < _nj) {
            dxPrefetchJoint(_joint[i + dxJOINT_PREFETCH_DISTANCE]);
        }
        dxJoint *j = _joint[i];
        j->getInfo1(&jicurr->info);
        dIASSERT(jicurr->info.m <= 6 && jicurr->info.nub <= jicurr->info.m);
        const unsigned int jm = jicurr->info.m;
        if (jm != 0) {
            mcurr += jm;
            if (j->feedback != NULL) {
                mfbcurr += jm;
            }
            jicurr->joint = j;
            ++jicurr;
        }
    }

    dxQuickStepperStage0Outputs *outputs = callContext->m_stage0Outputs;
    outputs->nj = (unsigned int)(jicurr - callContext->m_jointinfos);
    outputs->m = mcurr;
    outputs->mfb = mfbcurr;
}

// ---- Stage 1 ----

static void dxQuickStepIsland_Stage1(dxQuickStepperStage1CallContext *stage1CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage1CallContext->m_stepperCallContext;
    dReal *invI = stage1CallContext->m_invI;
    dJointWithInfo1 *jointinfos = stage1CallContext->m_jointinfos;
    const unsigned int nj = stage1CallContext->m_stage0Outputs.nj;
    const unsigned int m = stage1CallContext->m_stage0Outputs.m;
    const unsigned int mfb = stage1CallContext->m_stage0Outputs.mfb;

    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    memarena->RestoreState(stage1CallContext->m_stageMemArenaState);
    stage1CallContext = NULL; // its memory is reused from here on

    memarena->ShrinkArray<dJointWithInfo1>(jointinfos, callContext->m_islandJointsCount, nj);

    unsigned int *mindex = NULL;
    dxQuickStepRow *rows = NULL;
    dReal *Jcopy = NULL;

    if (m > 0) {
        mindex = memarena->AllocateArray<unsigned int>(2 * ((size_t)nj + 1));
        {
            unsigned int *mcurr = mindex;
            unsigned int moffs = 0, mfboffs = 0;
            mcurr[0] = moffs;
            mcurr[1] = mfboffs;
            mcurr += 2;
            for (const dJointWithInfo1 *jicurr = jointinfos, *const jiend = jicurr + nj; jicurr != jiend; ++jicurr) {
                dxJoint *joint = jicurr->joint;
                moffs += jicurr->info.m;
                if (joint->feedback != NULL) {
                    mfboffs += jicurr->info.m;
                }
                mcurr[0] = moffs;
                mcurr[1] = mfboffs;
                mcurr += 2;
            }
        }

        rows = dxAllocateRowRecords(memarena, m, callContext->m_stepperAllowedThreads == 1);
        Jcopy = memarena->AllocateArray<dReal>(12 * (size_t)mfb);
    }

    dxQuickStepperLocalContext *localContext =
        (dxQuickStepperLocalContext *)memarena->AllocateBlock(sizeof(dxQuickStepperLocalContext));
    localContext->Initialize(invI, jointinfos, nj, m, mfb, mindex, rows, Jcopy);

    void *stage1MemArenaState = memarena->SaveState();
    dxQuickStepperStage3CallContext *stage3CallContext =
        (dxQuickStepperStage3CallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage3CallContext));
    stage3CallContext->Initialize(callContext, localContext, stage1MemArenaState);

    if (m > 0) {
        const unsigned int nb = callContext->m_islandBodiesCount;
        dReal *rhs_tmp = memarena->AllocateArray<dReal>(6 * (size_t)nb);

        dxQuickStepperStage2CallContext *stage2CallContext =
            (dxQuickStepperStage2CallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage2CallContext));
        stage2CallContext->Initialize(callContext, localContext, rhs_tmp);

        const unsigned int allowedThreads = callContext->m_stepperAllowedThreads;
        dIASSERT(allowedThreads != 0);

        dxRunRowStagesThenStage3<dxQuickStepperStages>(stage2CallContext, stage3CallContext);
    } else {
        dxQuickStepIsland_Stage3(stage3CallContext);
    }
}

// ---- Stage 2: rows and right-hand side ----

// The rows of one joint go to its records: getInfo2 fills them in the stepper's row layout (rows of
// 12, c, cfm, lo, hi and findex side by side) on the stack, and each row is then written to its
// record with the bodies' island indices, which this pass takes while the joint is at hand.
static void dxQuickStepIsland_Stage2a(dxQuickStepperStage2CallContext *stage2CallContext)
{
    dxSTAGE_TIMER(dxTIMER_ROW_SETUP);
    const dxStepperProcessingCallContext *callContext = stage2CallContext->m_stepperCallContext;
    dxQuickStepperLocalContext *localContext = stage2CallContext->m_localContext;
    dJointWithInfo1 *jointinfos = localContext->m_jointinfos;
    const unsigned int nj = localContext->m_nj;
    const unsigned int *mindex = localContext->m_mindex;

    dxQuickStepRow *rows = localContext->m_rows;
    dReal *Jcopy = localContext->m_Jcopy;

    const dxWorld *world = callContext->m_world;
    const dReal worldERP = world->global_erp;
    const dReal worldCFM = world->global_cfm;
    const dReal stepsizeRecip = dRecip(callContext->m_stepSize);

    atomicord32 validFIndicesCount = 0;

    const bool oneThread = callContext->m_stepperAllowedThreads == 1;
    unsigned int ji;
    while ((ji = dxTakeIndexUpToLimit(&stage2CallContext->m_ji_J, nj, oneThread)) != nj) {
        if (ji + dxJOINT_PREFETCH_DISTANCE < nj) {
            dxPrefetchJoint(jointinfos[ji + dxJOINT_PREFETCH_DISTANCE].joint);
        }
        const unsigned int ofsi = mindex[ji * 2 + 0];
        const unsigned int infom = mindex[ji * 2 + 2] - ofsi;

        dReal Jrow[6 * 12];
        dReal rhscurr[6], cfmcurr[6], locurr[6], hicurr[6];
        int findexcurr[6];

        // Rows 12 wide: body 1 linear, angular, then body 2 linear, angular.
        dxJoint::Info2Descr Jinfo;
        dxPrepareJointRowsForInfo2(&Jinfo, Jrow, (size_t)infom * 12, 12, 3, 6, rhscurr, cfmcurr, locurr, hicurr,
                                   findexcurr, infom, worldCFM);

        dxJoint *joint = jointinfos[ji].joint;
        joint->getInfo2(stepsizeRecip, worldERP, &Jinfo);

        // c is a velocity and the softness a velocity per force: both become per step.
        for (unsigned int i = 0; i != infom; ++i) {
            rhscurr[i] *= stepsizeRecip;
            cfmcurr[i] *= stepsizeRecip;
        }

        validFIndicesCount += (atomicord32)dxOffsetJointFrictionIndices(findexcurr, infom, ofsi);

        const unsigned int fbofs = mindex[ji * 2 + 1];
        if (mindex[ji * 2 + 3] != fbofs) {
            dReal *const Jcopyrow = Jcopy + (size_t)fbofs * 12;
            for (size_t k = 0, kend = (size_t)infom * 12; k != kend; ++k) {
                Jcopyrow[k] = Jrow[k];
            }
        }

        const int b1 = joint->node[0].body ? joint->node[0].body->tag : -1;
        const int b2 = joint->node[1].body ? joint->node[1].body->tag : -1;
        for (unsigned int i = 0; i != infom; ++i) {
            dxQuickStepRow *row = rows + ofsi + i;
            for (unsigned int k = 0; k != 12; ++k) {
                row->J[k] = Jrow[i * 12 + k];
            }
            row->rhs = rhscurr[i];
            row->cfm = cfmcurr[i];
            row->hi = hicurr[i];
            row->lo = locurr[i];
            row->findex = findexcurr[i];
            row->b1 = b1;
            row->b2 = b2;
        }
    }

    if (validFIndicesCount != 0) {
        dxAdd(&localContext->m_valid_findices, validFIndicesCount, oneThread);
    }
}

static void dxQuickStepIsland_Stage2b(dxQuickStepperStage2CallContext *stage2CallContext)
{
    dxSTAGE_TIMER(dxTIMER_RHS);
    const dxStepperProcessingCallContext *callContext = stage2CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage2CallContext->m_localContext;

    const dReal stepsizeRecip = dRecip(callContext->m_stepSize);
    dxBody *const *const body = callContext->m_islandBodiesStart;
    const unsigned int nb = callContext->m_islandBodiesCount;
    const dReal *invI = localContext->m_invI;
    dReal *rhs_tmp = stage2CallContext->m_rhs_tmp;

    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE2B_STEP;
    const unsigned int nb_steps = dxChunkCount(nb, step_size);

    const bool oneThread = callContext->m_stepperAllowedThreads == 1;
    unsigned int bi_step;
    while ((bi_step = dxTakeIndexUpToLimit(&stage2CallContext->m_bi, nb_steps, oneThread)) != nb_steps) {
        unsigned int bi = bi_step * step_size;
        const unsigned int bicnt = nb - bi < step_size ? nb - bi : step_size;
        const unsigned int biend = bi + bicnt;
        for (; bi != biend; ++bi) {
            if (bi + dxBODY_PREFETCH_DISTANCE < nb) {
                dxPrefetchBody(body[bi + dxBODY_PREFETCH_DISTANCE]);
            }
            dxBody *b = body[bi];
            dReal *tmp1curr = rhs_tmp + (size_t)bi * 6;
            const dReal *invIrow = invI + (size_t)bi * 12;
            // −(v/h + M⁻¹f)
            const dReal body_invMass = b->invMass;
            for (unsigned int j = 0; j != 3; ++j) {
                tmp1curr[j] = -(b->lvel[j] * stepsizeRecip + b->facc[j] * body_invMass);
            }
            // −(I⁻¹τ) − ω/h
            dVector3 tmp;
            dMultiply0_331(tmp, invIrow, b->tacc);
            for (unsigned int k = 0; k != 3; ++k) {
                tmp1curr[3 + k] = -tmp[k] - b->avel[k] * stepsizeRecip;
            }
        }
    }
}

// rhs_i += J_i·in over the row's one or two bodies.
static inline void dxQuickStepIsland_AddJTimesToRhs(dxQuickStepRow *row, const dReal *in)
{
    const dReal *J_ptr = row->J;
    const int b2 = row->b2;
    const dReal *in_ptr = in + (size_t)(unsigned)row->b1 * 6;
    dReal sum = 0;
    for (unsigned int k = 0; k != 6; ++k) {
        sum += J_ptr[k] * in_ptr[k];
    }
    if (b2 != -1) {
        in_ptr = in + (size_t)(unsigned)b2 * 6;
        for (unsigned int k = 0; k != 6; ++k) {
            sum += J_ptr[6 + k] * in_ptr[k];
        }
    }
    row->rhs += sum;
}

// iMJ = M⁻¹·Jᵀ of the unscaled row, per body half.
static inline void dxQuickStepIsland_ComputeRowIMJ(dxQuickStepRow *row, dxBody *const *body, const dReal *invI)
{
    dReal *iMJ_ptr = row->iMJ;
    const dReal *J_ptr = row->J;
    const int b1 = row->b1;
    const int b2 = row->b2;
    const dReal k1 = body[b1]->invMass;
    for (unsigned int j = 0; j != 3; ++j) {
        iMJ_ptr[j] = k1 * J_ptr[j];
    }
    const dReal *invIrow1 = invI + (size_t)(unsigned)b1 * 12;
    dMultiply0_331(iMJ_ptr + 3, invIrow1, J_ptr + 3);
    if (b2 != -1) {
        const dReal k2 = body[b2]->invMass;
        for (unsigned int j = 0; j != 3; ++j) {
            iMJ_ptr[6 + j] = k2 * J_ptr[6 + j];
        }
        const dReal *invIrow2 = invI + (size_t)(unsigned)b2 * 12;
        dMultiply0_331(iMJ_ptr + 9, invIrow2, J_ptr + 9);
    }
}

// Scales the row by Ad_i = w / (J_i·M⁻¹·J_iᵀ + cfm_i), the over-relaxed inverse of the row's
// diagonal entry of the LCP matrix.
static inline void dxQuickStepIsland_ScaleRowByAd(dxQuickStepRow *row, dReal sor_w)
{
    const dReal *iMJ_ptr = row->iMJ;
    dReal *J_ptr = row->J;
    dReal sum = 0;
    for (unsigned int j = 0; j != 6; ++j) {
        sum += iMJ_ptr[j] * J_ptr[j];
    }
    unsigned int rowLength = 6;
    if (row->b2 != -1) {
        for (unsigned int j = 6; j != 12; ++j) {
            sum += iMJ_ptr[j] * J_ptr[j];
        }
        rowLength = 12;
    }

    const dReal cfm_i = row->cfm;
    const dReal Ad_i = sor_w / (sum + cfm_i);

    row->cfm = cfm_i * Ad_i;
    for (unsigned int j = 0; j != rowLength; ++j) {
        J_ptr[j] *= Ad_i;
    }
    row->rhs *= Ad_i;
}

// A row of the one-thread form made ready for the sweeps as Stages 2c, 4a, iMJ and Ad would.
static inline void dxQuickStepIsland_FinishRow(dxQuickStepRow *row, const dReal *rhs_tmp, dxBody *const *body,
                                               const dReal *invI, dReal sor_w)
{
    dxQuickStepIsland_AddJTimesToRhs(row, rhs_tmp);
    row->lambda = 0;
    dxQuickStepIsland_ComputeRowIMJ(row, body, invI);
    dxQuickStepIsland_ScaleRowByAd(row, sor_w);
}

// rhs_i += J_i·in over the row's one or two bodies, rows in chunks of 32.
static void multiplyAdd_J(volatile atomicord32 *mi_storage, unsigned int m, dxQuickStepRow *rows, const dReal *in)
{
    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE2C_STEP;
    const unsigned int m_steps = dxChunkCount(m, step_size);

    unsigned int mi_step;
    while ((mi_step = ThrsafeIncrementIntUpToLimit(mi_storage, m_steps)) != m_steps) {
        unsigned int mi = mi_step * step_size;
        const unsigned int miend = mi + (m - mi < step_size ? m - mi : step_size);
        for (; mi != miend; ++mi) {
            dxQuickStepIsland_AddJTimesToRhs(rows + mi, in);
        }
    }
}

// rhs = c/h − J·(v/h + M⁻¹F). With one thread this pass also does, row by row, what Stage 4a, iMJ
// and Ad do in passes of their own over all rows: the same operations on the same values, one pass
// over the records in place of four.
static void dxQuickStepIsland_Stage2c(dxQuickStepperStage2CallContext *stage2CallContext)
{
    dxSTAGE_TIMER(dxTIMER_RHS);
    const dxStepperProcessingCallContext *callContext = stage2CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage2CallContext->m_localContext;
    dxQuickStepRow *const rows = localContext->m_rows;
    const unsigned int m = localContext->m_m;
    if (callContext->m_stepperAllowedThreads != 1) {
        multiplyAdd_J(&stage2CallContext->m_Jrhsi, m, rows, stage2CallContext->m_rhs_tmp);
        return;
    }
    dxBody *const *const body = callContext->m_islandBodiesStart;
    const dReal sor_w = callContext->m_world->qs.w;
    for (unsigned int i = 0; i != m; ++i) {
        dxQuickStepIsland_FinishRow(rows + i, stage2CallContext->m_rhs_tmp, body, localContext->m_invI, sor_w);
    }
}

// ---- Stage 3 ----

static void dxQuickStepIsland_Stage3(dxQuickStepperStage3CallContext *stage3CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage3CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage3CallContext->m_localContext;

    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    memarena->RestoreState(stage3CallContext->m_stage1MemArenaState);
    stage3CallContext = NULL;

    void *stage3MemArenaState = memarena->SaveState();
    dxQuickStepperStage5CallContext *stage5CallContext =
        (dxQuickStepperStage5CallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage5CallContext));
    stage5CallContext->Initialize(callContext, localContext, stage3MemArenaState);

    const unsigned int m = localContext->m_m;
    if (m > 0) {
        const unsigned int nb = callContext->m_islandBodiesCount;
        const unsigned int nj = localContext->m_nj;

        const unsigned int allowedThreads = callContext->m_stepperAllowedThreads;
        dIASSERT(allowedThreads >= 1);

        // The forces and the row data live in the records. One thread: the forces by sweep
        // position and the row scratch, in the place of the threaded sweeps' dependency map.
        dReal *cforce = memarena->AllocateArray<dReal>(6 * (size_t)nb);
        IndexError *order = memarena->AllocateArray<IndexError>(m);
        dReal *sweepLambda = NULL;
        dxRowScratch *rowScratch = NULL;
        volatile atomicord32 *bi_links_or_mi_levels = NULL, *mi_links = NULL, *mi_waits = NULL;
        if (allowedThreads == 1) {
            sweepLambda = memarena->AllocateArray<dReal>(m);
            rowScratch = memarena->AllocateArray<dxRowScratch>(m);
        } else {
            bi_links_or_mi_levels = memarena->AllocateArray<atomicord32>(nb > m ? nb : m);
            mi_links = memarena->AllocateArray<atomicord32>(2 * ((size_t)m + 1));
            mi_waits = memarena->AllocateArray<atomicord32>(4 * ((size_t)m + 1));
        }

        dxQuickStepperStage4CallContext *stage4CallContext =
            (dxQuickStepperStage4CallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage4CallContext));
        stage4CallContext->Initialize(callContext, localContext, sweepLambda, cforce, rowScratch, order,
                                      bi_links_or_mi_levels, mi_links, mi_waits);

        if (allowedThreads == 1) {
            {
                // Stage 4a, iMJ and Ad were done row by row in Stage 2c.
                dxSTAGE_TIMER(dxTIMER_SOLVER_SETUP);
                dxQuickStepIsland_Stage4LCP_STfcComputation(stage4CallContext);
                dxQuickStepIsland_Stage4LCP_ReorderPrep(stage4CallContext);
                _dSetZero(sweepLambda, m);
            }

            // The records lie in row order until the first reshuffle lays them out in sweep order.
            bool inSweepOrder = false;
            const unsigned int num_iterations = dxGetQuickStepSweepCount(callContext->m_world);
            for (unsigned int iteration = 0; iteration < num_iterations; ++iteration) {
                if (IsSORConstraintsReorderRequiredForIteration(iteration)) {
                    dxSTAGE_TIMER(dxTIMER_REORDER);
                    stage4CallContext->ResetSOR_ConstraintsReorderVariables(0);
                    dxQuickStepIsland_Stage4LCP_RowsIntoNewSweepOrder(stage4CallContext, inSweepOrder);
                    inSweepOrder = true;
                }
                dxSTAGE_TIMER(dxTIMER_SWEEPS);
                dxQuickStepIsland_Stage4LCP_STIteration(stage4CallContext);
            }
            {
                dxSTAGE_TIMER(dxTIMER_FORCES);
                if (inSweepOrder) {
                    dxQuickStepIsland_Stage4LCP_ForcesIntoRowOrder(stage4CallContext);
                } else {
                    stage4CallContext->m_rowScratch = NULL; // the records' own forces, all 0
                }
                dxQuickStepIsland_Stage4b(stage4CallContext);
            }
            dxQuickStepIsland_Stage5(stage5CallContext);
        } else {
            const dxWorld *world = callContext->m_world;

            dCallReleaseeID stage5CallReleasee;
            world->PostThreadedCallForUnawareReleasee(NULL, &stage5CallReleasee, 1, callContext->m_finalReleasee,
                                                      NULL, &dxStageCall<&dxQuickStepIsland_Stage5>, stage5CallContext,
                                                      0,
                                                      "QuickStepIsland Stage5");

            dCallReleaseeID stage4LCP_IterationSyncReleasee;
            world->PostThreadedCall(NULL, &stage4LCP_IterationSyncReleasee, 1, stage5CallReleasee, NULL,
                                    dxQuickStepIsland_Stage4LCP_IterationSync_Callback, stage4CallContext, 0,
                                    "QuickStepIsland Stage4LCP_Iteration Sync");

            const unsigned int stage4LCP_Iteration_allowedThreads =
                CalculateOptimalThreadsCount<dxQUICKSTEPISLAND_STAGE4LCP_ITERATION_STEP>(m, allowedThreads);
            stage4CallContext->AssignLCP_IterationData(stage4LCP_IterationSyncReleasee,
                                                       stage4LCP_Iteration_allowedThreads);

            dCallReleaseeID stage4LCP_IterationStartReleasee;
            world->PostThreadedCall(NULL, &stage4LCP_IterationStartReleasee, 3, stage4LCP_IterationSyncReleasee, NULL,
                                    &dxQuickStepIsland_Stage4LCP_IterationStart_Callback, stage4CallContext,
                                    0, "QuickStepIsland Stage4LCP_Iteration Start");

            const unsigned int stage4a_allowedThreads =
                CalculateOptimalThreadsCount<dxQUICKSTEPISLAND_STAGE4A_STEP>(nj, allowedThreads);

            dCallReleaseeID stage4LCP_fcStartReleasee;
            world->PostThreadedCall(NULL, &stage4LCP_fcStartReleasee, stage4a_allowedThreads,
                                    stage4LCP_IterationStartReleasee, NULL,
                                    dxQuickStepIsland_Stage4LCP_fcStart_Callback,
                                    stage4CallContext, 0, "QuickStepIsland Stage4LCP_fc Start");

            const unsigned int stage4LCP_iMJ_allowedThreads =
                CalculateOptimalThreadsCount<dxQUICKSTEPISLAND_STAGE4LCP_IMJ_STEP>(m, allowedThreads);

            dCallReleaseeID stage4LCP_iMJSyncReleasee;
            world->PostThreadedCall(NULL, &stage4LCP_iMJSyncReleasee, stage4LCP_iMJ_allowedThreads,
                                    stage4LCP_IterationStartReleasee, NULL,
                                    dxQuickStepIsland_Stage4LCP_iMJSync_Callback,
                                    stage4CallContext, 0, "QuickStepIsland Stage4LCP_iMJ Sync");

            world->PostThreadedCall(NULL, NULL, 0, stage4LCP_IterationStartReleasee, NULL,
                                    &dxStageCall<&dxQuickStepIsland_Stage4LCP_ReorderPrep>, stage4CallContext, 0,
                                    "QuickStepIsland Stage4LCP_ReorderPrep");

            world->PostThreadedCallsGroup(NULL, stage4a_allowedThreads, stage4LCP_fcStartReleasee,
                                          &dxStageCall<&dxQuickStepIsland_Stage4a>, stage4CallContext,
                                          "QuickStepIsland Stage4a");

            dxRunStageGroupWithOneMemberHere<&dxQuickStepIsland_Stage4LCP_iMJComputation>(
                world, stage4LCP_iMJSyncReleasee, stage4LCP_iMJ_allowedThreads, stage4CallContext,
                "QuickStepIsland Stage4LCP_iMJ");
        }
    } else {
        dxQuickStepIsland_Stage5(stage5CallContext);
    }
}

// ---- Stage 4: solver preparation ----

static void dxQuickStepIsland_Stage4a(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;
    dxQuickStepRow *rows = localContext->m_rows;
    const unsigned int *mindex = localContext->m_mindex;
    const unsigned int nj = localContext->m_nj;

    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE4A_STEP;
    const unsigned int nj_steps = dxChunkCount(nj, step_size);

    // Every step starts from zero forces.
    unsigned int ji_step;
    while ((ji_step = ThrsafeIncrementIntUpToLimit(&stage4CallContext->m_ji_4a, nj_steps)) != nj_steps) {
        const unsigned int ji = ji_step * step_size;
        const unsigned int jiend = ji + (nj - ji < step_size ? nj - ji : step_size);
        for (unsigned int mi = mindex[ji * 2], miend = mindex[jiend * 2]; mi != miend; ++mi) {
            rows[mi].lambda = 0;
        }
    }
}

// iMJ = M⁻¹·Jᵀ of each unscaled row, per body half.
static void compute_invM_JT(volatile atomicord32 *mi_storage, dxQuickStepRow *rows, unsigned int m,
                            dxBody *const *body, const dReal *invI)
{
    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE4LCP_IMJ_STEP;
    const unsigned int m_steps = dxChunkCount(m, step_size);

    unsigned int mi_step;
    while ((mi_step = ThrsafeIncrementIntUpToLimit(mi_storage, m_steps)) != m_steps) {
        unsigned int mi = mi_step * step_size;
        const unsigned int miend = mi + (m - mi < step_size ? m - mi : step_size);
        for (; mi != miend; ++mi) {
            dxQuickStepIsland_ComputeRowIMJ(rows + mi, body, invI);
        }
    }
}

static void dxQuickStepIsland_Stage4LCP_iMJComputation(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage4CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;
    compute_invM_JT(&stage4CallContext->m_mi_iMJ, localContext->m_rows, localContext->m_m,
                    callContext->m_islandBodiesStart, localContext->m_invI);
}

static void dxQuickStepIsland_Stage4LCP_MTfcComputation(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage4CallContext->m_stepperCallContext;
    dReal *cforce = stage4CallContext->m_cforce;
    const unsigned int nb = callContext->m_islandBodiesCount;

    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE4LCP_FC_STEP;
    const unsigned int nb_steps = dxChunkCount(nb, step_size);

    unsigned int bi_step;
    while ((bi_step = ThrsafeIncrementIntUpToLimit(&stage4CallContext->m_mi_fc, nb_steps)) != nb_steps) {
        const unsigned int bi = bi_step * step_size;
        const unsigned int bicnt = nb - bi < step_size ? nb - bi : step_size;
        _dSetZero(cforce + (size_t)bi * 6, (size_t)bicnt * 6);
    }
}

static void dxQuickStepIsland_Stage4LCP_STfcComputation(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage4CallContext->m_stepperCallContext;
    _dSetZero(stage4CallContext->m_cforce, 6 * (size_t)callContext->m_islandBodiesCount);
}

// Every row scaled by its Ad_i.
static void dxQuickStepIsland_Stage4LCP_AdComputation(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage4CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;

    dxQuickStepRow *rows = localContext->m_rows;
    const unsigned int m = localContext->m_m;
    const dReal sor_w = callContext->m_world->qs.w;

    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE4LCP_AD_STEP;
    const unsigned int m_steps = dxChunkCount(m, step_size);

    unsigned int mi_step;
    while ((mi_step = ThrsafeIncrementIntUpToLimit(&stage4CallContext->m_mi_Ad, m_steps)) != m_steps) {
        unsigned int mi = mi_step * step_size;
        const unsigned int miend = mi + (m - mi < step_size ? m - mi : step_size);
        for (; mi != miend; ++mi) {
            dxQuickStepIsland_ScaleRowByAd(rows + mi, sor_w);
        }
    }
}

// ---- Stage 4: the sweeps ----

// The first order: rows without a friction index in front (the head), friction rows behind (the
// tail), each part in row order. Friction rows take their bounds from the force of the row they
// name, so they are best visited after the rows whose forces they read.
static void dxQuickStepIsland_Stage4LCP_ReorderPrep(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;
    const unsigned int m = localContext->m_m;
    const unsigned int valid_findices = (unsigned int)__atomic_load_n(&localContext->m_valid_findices, __ATOMIC_ACQUIRE);
    const dxQuickStepRow *rows = localContext->m_rows;
    IndexError *order = stage4CallContext->m_order;

    IndexError *orderhead = order, *ordertail = order + (m - valid_findices);
    for (unsigned int i = 0; i != m; ++i) {
        if (rows[i].findex == -1) {
            orderhead->index = (int)i;
            ++orderhead;
        } else {
            ordertail->index = (int)i;
            ++ordertail;
        }
    }
    dIASSERT(orderhead == order + (m - valid_findices));
    dIASSERT(ordertail == order + m);
}

namespace {

// Shuffles the head and the tail of the order in place, each part by whichever call claims it
// first. Each swap draws from the library's random sequence. A companion array, where there is
// one, takes the same swaps: started as the identity it ends as the permutation the shuffle made.
struct ConstraintsReorderingHelper {
    ConstraintsReorderingHelper(dxQuickStepperStage4CallContext *stage4CallContext, dxRowScratch *companion)
        : m_stage4CallContext(stage4CallContext), m_companion(companion)
    {
    }

    void operator()() const
    {
        const dxQuickStepperLocalContext *localContext = m_stage4CallContext->m_localContext;
        const unsigned int m = localContext->m_m;
        const unsigned int valid_findices =
            (unsigned int)__atomic_load_n(&localContext->m_valid_findices, __ATOMIC_ACQUIRE);
        IndexError *order = m_stage4CallContext->m_order;

        if (ThrsafeExchange(&m_stage4CallContext->m_SOR_reorderHeadTaken, 1) == 0) {
            ShufflePart(order, m_companion, 0, m - valid_findices);
        }
        if (ThrsafeExchange(&m_stage4CallContext->m_SOR_reorderTailTaken, 1) == 0) {
            ShufflePart(order, m_companion, m - valid_findices, valid_findices);
        }
    }

    static void ShufflePart(IndexError *order, dxRowScratch *companion, unsigned int start, unsigned int count)
    {
        for (unsigned int index = 1; index < count; ++index) {
            const unsigned int swapIndex = (unsigned int)dRandInt((int)(index + 1));
            IndexError tmp = order[start + index];
            order[start + index] = order[start + swapIndex];
            order[start + swapIndex] = tmp;
            if (companion != NULL) {
                const int ctmp = companion[start + index].index;
                companion[start + index].index = companion[start + swapIndex].index;
                companion[start + swapIndex].index = ctmp;
            }
        }
    }

    dxQuickStepperStage4CallContext *m_stage4CallContext;
    dxRowScratch *m_companion;
};

} // namespace

static void dxQuickStepIsland_Stage4LCP_ConstraintsShuffling(dxQuickStepperStage4CallContext *stage4CallContext)
{
    ConstraintsReorderingHelper helper(stage4CallContext, NULL);
    helper();
}

// Where a friction row finds the force of the row it names (an island row number): in that row's
// record while the records are in row order, or by its sweep position once they are not.
struct dxForceInRecords {
    const dxQuickStepRow *rows;
    dReal operator()(int row) const { return rows[row].lambda; }
};

struct dxForceBySweepPosition {
    const dReal *lambdas;
    const dxRowScratch *positionOf;
    dReal operator()(int row) const { return lambdas[positionOf[row].index]; }
};

// One projected SOR update of a row whose own force is *lambda.
template <class ForceOfRow>
static inline void dxQuickStepIsland_UpdateRow(const dxQuickStepRow *row, dReal *lambda, ForceOfRow forceOfRow,
                                               dReal *cforce)
{
    const dReal *const iMJ_ptr = row->iMJ;
    const dReal *const J_ptr = row->J;

    const int b2 = row->b2;
    dReal *const fc_ptr1 = cforce + (size_t)(unsigned)row->b1 * 6;
    dReal *const fc_ptr2 = b2 != -1 ? cforce + (size_t)(unsigned)b2 * 6 : NULL;

    const dReal old_lambda = *lambda;

    dReal delta = row->rhs - old_lambda * row->cfm;
    {
        dReal dot1 = 0;
        for (unsigned int k = 0; k != 6; ++k) {
            dot1 += J_ptr[k] * fc_ptr1[k];
        }
        delta -= dot1;
    }
    if (fc_ptr2 != NULL) {
        dReal dot2 = 0;
        for (unsigned int k = 0; k != 6; ++k) {
            dot2 += J_ptr[6 + k] * fc_ptr2[k];
        }
        delta -= dot2;
    }

    dReal lo_act, hi_act;
    if (row->findex != -1) {
        // Friction: the bounds follow the current force of the row it names.
        hi_act = dFabs(row->hi * forceOfRow(row->findex));
        lo_act = -hi_act;
    } else {
        lo_act = row->lo;
        hi_act = row->hi;
    }

    // A new value that is not a number fails both tests and is stored as it is.
    const dReal new_lambda = old_lambda + delta;
    if (new_lambda < lo_act) {
        delta = lo_act - old_lambda;
        *lambda = lo_act;
    } else if (new_lambda > hi_act) {
        delta = hi_act - old_lambda;
        *lambda = hi_act;
    } else {
        *lambda = new_lambda;
    }

    // Keep fc = M⁻¹·Jᵀ·λ.
    for (unsigned int k = 0; k != 6; ++k) {
        fc_ptr1[k] += delta * iMJ_ptr[k];
    }
    if (fc_ptr2 != NULL) {
        for (unsigned int k = 0; k != 6; ++k) {
            fc_ptr2[k] += delta * iMJ_ptr[6 + k];
        }
    }
}

// The update of the row at position `position` of the order, records in row order (the threaded
// sweeps).
static inline void dxQuickStepIsland_Stage4LCP_IterationStep(dxQuickStepperStage4CallContext *stage4CallContext,
                                                             unsigned int position)
{
    dxQuickStepRow *const rows = stage4CallContext->m_localContext->m_rows;
    dxQuickStepRow *const row = rows + (unsigned int)stage4CallContext->m_order[position].index;
    dxQuickStepIsland_UpdateRow(row, &row->lambda, dxForceInRecords{rows}, stage4CallContext->m_cforce);
}

// One sweep in one thread: the records lie in sweep order, so the sweep reads them front to back,
// and the forces that friction rows look up sit in one small array, found through the rows' sweep
// positions (the row scratch).
static void dxQuickStepIsland_Stage4LCP_STIteration(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const unsigned int m = stage4CallContext->m_localContext->m_m;
    const dxQuickStepRow *const rows = stage4CallContext->m_localContext->m_rows;
    dReal *const lambdas = stage4CallContext->m_sweepLambda;
    dReal *const cforce = stage4CallContext->m_cforce;
    const dxForceBySweepPosition forceOfRow = {lambdas, stage4CallContext->m_rowScratch};
    for (unsigned int position = 0; position != m; ++position) {
        dxQuickStepIsland_UpdateRow(rows + position, lambdas + position, forceOfRow, cforce);
    }
}

// How far ahead the record walk of a reshuffle fetches.
const unsigned int dxROW_PREFETCH_DISTANCE = 8;

static inline void dxPrefetchRow(const dxQuickStepRow *row)
{
    __builtin_prefetch(row);
    __builtin_prefetch((const char *)row + 64);
}

// The reshuffle of the one-thread sweeps. The order is shuffled exactly as the threaded form
// shuffles it (the same draws in the same order); then the records and their forces move so that
// position p holds the row order[p]:
//
// - records in row order (before the first reshuffle): the record for position p is the one at
//   order[p], so the companion starts as a copy of the order;
// - records already in sweep order: a shuffle of the order is a fixed permutation σ of positions
//   (its draws do not depend on what the array holds), new order[p] = old order[σ(p)], and the
//   record for p is the one at σ(p), so the companion starts as the identity.
//
// The records then follow the cycles of that permutation in place (src[p] is where the record for
// p is now), and the scratch ends holding each row's new sweep position.
static void dxQuickStepIsland_Stage4LCP_RowsIntoNewSweepOrder(dxQuickStepperStage4CallContext *stage4CallContext,
                                                             bool inSweepOrder)
{
    const unsigned int m = stage4CallContext->m_localContext->m_m;
    dxQuickStepRow *const rows = stage4CallContext->m_localContext->m_rows;
    dReal *const lambdas = stage4CallContext->m_sweepLambda;
    dxRowScratch *const src = stage4CallContext->m_rowScratch;
    const IndexError *const order = stage4CallContext->m_order;

    for (unsigned int p = 0; p != m; ++p) {
        src[p].index = inSweepOrder ? (int)p : order[p].index;
    }
    ConstraintsReorderingHelper helper(stage4CallContext, src);
    helper();

    for (unsigned int start = 0; start != m; ++start) {
        unsigned int from = (unsigned int)src[start].index;
        if (from == start) {
            continue;
        }
        // Fetch ahead along the cycle; past its end the look-ahead rests on finished entries.
        unsigned int ahead = from;
        for (unsigned int k = 0; k != dxROW_PREFETCH_DISTANCE; ++k) {
            ahead = (unsigned int)src[ahead].index;
        }
        const dxQuickStepRow first = rows[start];
        const dReal firstLambda = lambdas[start];
        unsigned int to = start;
        for (;;) {
            src[to].index = (int)to; // done
            if (from == start) {
                rows[to] = first;
                lambdas[to] = firstLambda;
                break;
            }
            dxPrefetchRow(rows + ahead);
            ahead = (unsigned int)src[ahead].index;
            rows[to] = rows[from];
            lambdas[to] = lambdas[from];
            to = from;
            from = (unsigned int)src[to].index;
        }
    }

    for (unsigned int p = 0; p != m; ++p) {
        src[order[p].index].index = (int)p;
    }
}

// After the one-thread sweeps: the forces by row, for the feedback of Stage 4b.
static void dxQuickStepIsland_Stage4LCP_ForcesIntoRowOrder(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const unsigned int m = stage4CallContext->m_localContext->m_m;
    const dReal *const lambdas = stage4CallContext->m_sweepLambda;
    dxRowScratch *const rowLambda = stage4CallContext->m_rowScratch;
    const IndexError *const order = stage4CallContext->m_order;
    for (unsigned int p = 0; p != m; ++p) {
        rowLambda[order[p].index].lambda = lambdas[p];
    }
}

// ---- Threaded sweeps ----
//
// A sweep visits every row once. Two rows that share a body read and write the same accumulators,
// and a friction row reads the force of the row it names (a row of the same joint, hence on the
// same bodies), so every row must wait for the latest earlier rows (in the order) on both of its
// bodies; rows on different bodies may go side by side. The rows hang in a tree under the later
// of those two predecessors (the parent); a row whose parent is done becomes available once its
// parent has been pushed on a stack of level roots, and calls take rows from the child lists of
// the level roots, newest first, by compare-exchange. A row whose second predecessor is not yet
// done when it is taken is left to the call that finishes that predecessor, which puts it into
// its own child list before pushing itself.

static void dxQuickStepIsland_Stage4LCP_ZeroWaitCounts(dxQuickStepperStage4CallContext *stage4CallContext)
{
    volatile atomicord32 *mi_waits = stage4CallContext->m_mi_waits;
    const unsigned int m = stage4CallContext->m_localContext->m_m;
    for (unsigned int e = 1; e <= m; ++e) {
        mi_waits[e * 4 + 0] = mi_waits[e * 4 + 1] != 0 ? 2 : 0;
    }
}

static void dxQuickStepIsland_Stage4LCP_DependencyMapForNewOrderRebuilding(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;
    const unsigned int m = localContext->m_m;
    const dxQuickStepRow *rows = localContext->m_rows;
    const IndexError *order = stage4CallContext->m_order;
    volatile atomicord32 *bi_links = stage4CallContext->m_bi_links_or_mi_levels;
    volatile atomicord32 *mi_links = stage4CallContext->m_mi_links;
    volatile atomicord32 *mi_waits = stage4CallContext->m_mi_waits;

    for (size_t k = 0, kend = 4 * ((size_t)m + 1); k != kend; ++k) {
        mi_waits[k] = 0;
    }

    for (unsigned int p = 0; p != m; ++p) {
        const unsigned int encioded_i = p + 1;
        const dxQuickStepRow *row = rows + (unsigned int)order[p].index;
        const int b1 = row->b1;
        const int b2 = row->b2;

        unsigned int encoded_depi = (unsigned int)bi_links[b1];
        bi_links[b1] = (atomicord32)encioded_i;

        unsigned int second_depi = dxHEAD_INDEX;
        if (b2 != -1 && b2 != b1) {
            const unsigned int encoded_depi2 = (unsigned int)bi_links[b2];
            bi_links[b2] = (atomicord32)encioded_i;
            if (encoded_depi2 > encoded_depi) {
                second_depi = encoded_depi;
                encoded_depi = encoded_depi2;
            } else if (encoded_depi2 != encoded_depi) {
                second_depi = encoded_depi2;
            }
        }

        dIASSERT(encoded_depi < encioded_i);

        mi_links[(size_t)encioded_i * 2 + 0] = mi_links[(size_t)encoded_depi * 2 + 1];
        mi_links[(size_t)encoded_depi * 2 + 1] = (atomicord32)encioded_i;

        if (second_depi != dxHEAD_INDEX) {
            mi_waits[(size_t)encioded_i * 4 + 1] = (atomicord32)second_depi;
            // Each row is the latest earlier row on at most two bodies, so at most two rows wait
            // for it as their second predecessor.
            volatile atomicord32 *waiters = mi_waits + (size_t)second_depi * 4 + 2;
            if (waiters[0] == 0) {
                waiters[0] = (atomicord32)encioded_i;
            } else {
                dIASSERT(waiters[1] == 0);
                waiters[1] = (atomicord32)encioded_i;
            }
        }
    }

    dxQuickStepIsland_Stage4LCP_ZeroWaitCounts(stage4CallContext);
}

static void dxQuickStepIsland_Stage4LCP_DependencyMapFromSavedLevelsReconstruction(
    dxQuickStepperStage4CallContext *stage4CallContext)
{
    const unsigned int m = stage4CallContext->m_localContext->m_m;
    volatile atomicord32 *mi_levels = stage4CallContext->m_bi_links_or_mi_levels;
    volatile atomicord32 *mi_links = stage4CallContext->m_mi_links;

    // Every child list was emptied by the last sweep; each row goes back under the parent it was
    // taken from.
    for (unsigned int p = 0; p != m; ++p) {
        const unsigned int encoded_depi = (unsigned int)mi_levels[p];
        const unsigned int encoded_i = p + 1;
        mi_links[(size_t)encoded_i * 2 + 0] = mi_links[(size_t)encoded_depi * 2 + 1];
        mi_links[(size_t)encoded_depi * 2 + 1] = (atomicord32)encoded_i;
    }
    mi_links[dxHEAD_INDEX * 2 + 0] = dxHEAD_INDEX; // no level roots

    dxQuickStepIsland_Stage4LCP_ZeroWaitCounts(stage4CallContext);
}

static void dxQuickStepIsland_Stage4LCP_LinksArraysZeroing(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const unsigned int m = stage4CallContext->m_localContext->m_m;
    const unsigned int nb = stage4CallContext->m_stepperCallContext->m_islandBodiesCount;
    volatile atomicord32 *bi_links = stage4CallContext->m_bi_links_or_mi_levels;
    volatile atomicord32 *mi_links = stage4CallContext->m_mi_links;

    if (ThrsafeExchange(&stage4CallContext->m_SOR_bi_zeroHeadTaken, 1) == 0) {
        for (unsigned int k = 0, kend = nb / 2; k != kend; ++k) {
            bi_links[k] = 0;
        }
    }
    if (ThrsafeExchange(&stage4CallContext->m_SOR_bi_zeroTailTaken, 1) == 0) {
        for (unsigned int k = nb / 2; k != nb; ++k) {
            bi_links[k] = 0;
        }
    }
    if (ThrsafeExchange(&stage4CallContext->m_SOR_mi_zeroHeadTaken, 1) == 0) {
        for (size_t k = 0, kend = (size_t)m + 1; k != kend; ++k) {
            mi_links[k] = 0;
        }
    }
    if (ThrsafeExchange(&stage4CallContext->m_SOR_mi_zeroTailTaken, 1) == 0) {
        for (size_t k = (size_t)m + 1, kend = 2 * ((size_t)m + 1); k != kend; ++k) {
            mi_links[k] = 0;
        }
    }
}

static void dxQuickStepIsland_Stage4LCP_ConstraintsReordering(dxQuickStepperStage4CallContext *stage4CallContext)
{
    dxQuickStepIsland_Stage4LCP_ConstraintsShuffling(stage4CallContext);
    dxQuickStepIsland_Stage4LCP_LinksArraysZeroing(stage4CallContext);
    // The later of the two calls builds the map, once the order and the zeroed arrays are final.
    if (ThrsafeExchangeAdd(&stage4CallContext->m_SOR_reorderThreadsRemaining, -1) == 1) {
        dxQuickStepIsland_Stage4LCP_DependencyMapForNewOrderRebuilding(stage4CallContext);
    }
}

// Does the row (encoded position encoded_i) that this call may now update, then the rows that
// waited for it: those whose second predecessor it is and whose parent is done go into its own
// child list, and if it has children it becomes the newest level root.
static void dxQuickStepIsland_Stage4LCP_RunRow(dxQuickStepperStage4CallContext *stage4CallContext,
                                               unsigned int encoded_i, unsigned int knownToBeCompletedLevel)
{
    volatile atomicord32 *mi_links = stage4CallContext->m_mi_links;
    volatile atomicord32 *mi_waits = stage4CallContext->m_mi_waits;

    dxQuickStepIsland_Stage4LCP_IterationStep(stage4CallContext, encoded_i - 1);

    for (unsigned int w = 0; w != 2; ++w) {
        const unsigned int encoded_waiter = (unsigned int)mi_waits[(size_t)encoded_i * 4 + 2 + w];
        if (encoded_waiter != 0 &&
            ThrsafeExchangeAdd(&mi_waits[(size_t)encoded_waiter * 4 + 0], -1) == 1) {
            // The waiter's parent is done and it was taken already: it is left to this call.
            ThrsafeExchange(&mi_waits[(size_t)encoded_waiter * 4 + 0], dxROW_WAIT_RELEASED);
            dxStoreLink(&mi_links[(size_t)encoded_waiter * 2 + 0], dxLoadLink(&mi_links[(size_t)encoded_i * 2 + 1]));
            dxStoreLink(&mi_links[(size_t)encoded_i * 2 + 1], encoded_waiter);
        }
    }

    const unsigned int level0DownLink = dxLoadLink(&mi_links[(size_t)encoded_i * 2 + 1]);
    if (level0DownLink != 0) {
        for (;;) {
            const unsigned int levelRootsFirst = dxLoadLink(&mi_links[dxHEAD_INDEX * 2 + 0]);
            dxStoreLink(&mi_links[(size_t)encoded_i * 2 + 0], levelRootsFirst);
            if (ThrsafeCompareExchange(&mi_links[dxHEAD_INDEX * 2 + 0], (atomicord32)levelRootsFirst,
                                       (atomicord32)encoded_i)) {
                break;
            }
        }

        // Calls of this sweep that have ended left work undone: bring one back.
        const unsigned int threadsTotal = stage4CallContext->m_LCP_iterationThreadsTotal;
        const unsigned int threadsRemaining =
            ThrsafeIncrementIntUpToLimit(&stage4CallContext->m_LCP_iterationThreadsRemaining, threadsTotal);
        if (threadsRemaining < threadsTotal) {
            const dxWorld *world = stage4CallContext->m_stepperCallContext->m_world;
            world->PostThreadedCallForUnawareReleasee(NULL, NULL, 0, stage4CallContext->m_LCP_iterationNextReleasee,
                                                      NULL, &dxQuickStepIsland_Stage4LCP_Iteration_Callback,
                                                      stage4CallContext, knownToBeCompletedLevel,
                                                      "QuickStepIsland Stage4LCP_Iteration");
        }
    }
}

static void dxQuickStepIsland_Stage4LCP_MTIteration(dxQuickStepperStage4CallContext *stage4CallContext,
                                                    unsigned int initiallyKnownToBeCompletedLevel)
{
    volatile atomicord32 *mi_links = stage4CallContext->m_mi_links;
    volatile atomicord32 *mi_levels = stage4CallContext->m_bi_links_or_mi_levels;
    volatile atomicord32 *mi_waits = stage4CallContext->m_mi_waits;

    unsigned int knownToBeCompletedLevel = initiallyKnownToBeCompletedLevel;
    bool passCompleted = false;

    for (;;) {
        const unsigned int initialLevelRoot = dxLoadLink(&mi_links[dxHEAD_INDEX * 2 + 0]);
        if (initialLevelRoot == knownToBeCompletedLevel && (initialLevelRoot != dxHEAD_INDEX || passCompleted)) {
            break;
        }

        unsigned int currentLevelRoot = initialLevelRoot;
        for (;;) {
            const unsigned int currentLevelFirstLink = dxLoadLink(&mi_links[(size_t)currentLevelRoot * 2 + 1]);
            if (currentLevelFirstLink == 0) {
                if (currentLevelRoot == knownToBeCompletedLevel) {
                    break;
                }
                dIASSERT(currentLevelRoot != dxHEAD_INDEX);
                currentLevelRoot = dxLoadLink(&mi_links[(size_t)currentLevelRoot * 2 + 0]);
                continue;
            }

            const unsigned int currentLevelNextLink = dxLoadLink(&mi_links[(size_t)currentLevelFirstLink * 2 + 0]);
            if (!ThrsafeCompareExchange(&mi_links[(size_t)currentLevelRoot * 2 + 1], (atomicord32)currentLevelFirstLink,
                                        (atomicord32)currentLevelNextLink)) {
                continue; // another call took it
            }

            volatile atomicord32 *waitCount = &mi_waits[(size_t)currentLevelFirstLink * 4 + 0];
            const atomicord32 waitState = __atomic_load_n(waitCount, __ATOMIC_ACQUIRE);
            if (waitState != dxROW_WAIT_RELEASED) {
                // Taken from its parent's list.
                dxStoreLink(&mi_levels[currentLevelFirstLink - 1], currentLevelRoot);
                if (waitState != 0 && ThrsafeExchangeAdd(waitCount, -1) != 1) {
                    continue; // its second predecessor is still to be done
                }
            }

            dxQuickStepIsland_Stage4LCP_RunRow(stage4CallContext, currentLevelFirstLink, knownToBeCompletedLevel);
        }

        knownToBeCompletedLevel = initialLevelRoot;
        passCompleted = true;
    }

    ThrsafeAdd(&stage4CallContext->m_LCP_iterationThreadsRemaining, -1);
}

static int dxQuickStepIsland_Stage4LCP_ConstraintsReorderingSync_Callback(void *_stage4CallContext, dcallindex_t,
                                                                          dCallReleaseeID callThisReleasee)
{
    dxQuickStepperStage4CallContext *stage4CallContext = (dxQuickStepperStage4CallContext *)_stage4CallContext;
    const dxWorld *world = stage4CallContext->m_stepperCallContext->m_world;
    const unsigned int stage4LCP_Iteration_allowedThreads = stage4CallContext->m_LCP_IterationAllowedThreads;

    stage4CallContext->RecordLCP_IterationStart(stage4LCP_Iteration_allowedThreads, callThisReleasee);

    world->AlterThreadedCallDependenciesCount(callThisReleasee, stage4LCP_Iteration_allowedThreads);
    if (stage4LCP_Iteration_allowedThreads > 1) {
        world->PostThreadedCallsIndexOverridenGroup(NULL, stage4LCP_Iteration_allowedThreads - 1, callThisReleasee,
                                                    &dxQuickStepIsland_Stage4LCP_Iteration_Callback, stage4CallContext,
                                                    0, "QuickStepIsland Stage4LCP_Iteration");
    }
    dxQuickStepIsland_Stage4LCP_MTIteration(stage4CallContext, 0);
    world->AlterThreadedCallDependenciesCount(callThisReleasee, -1);
    return 1;
}

static int dxQuickStepIsland_Stage4LCP_IterationStart_Callback(void *_stage4CallContext, dcallindex_t, dCallReleaseeID)
{
    dxQuickStepperStage4CallContext *stage4CallContext = (dxQuickStepperStage4CallContext *)_stage4CallContext;
    const dxStepperProcessingCallContext *callContext = stage4CallContext->m_stepperCallContext;
    const dxWorld *world = callContext->m_world;

    const unsigned int iteration = stage4CallContext->m_LCP_iteration;
    const unsigned int num_iterations = dxGetQuickStepSweepCount(world);
    if (iteration < num_iterations) {
        const unsigned int stage4LCP_Iteration_allowedThreads = stage4CallContext->m_LCP_IterationAllowedThreads;
        const bool reorderRequired = IsSORConstraintsReorderRequiredForIteration(iteration);
        const unsigned int syncCallDependencies = reorderRequired ? 1 : stage4LCP_Iteration_allowedThreads;

        stage4CallContext->m_LCP_iteration = iteration + 1;

        dCallReleaseeID nextReleasee;
        if (iteration + 1 == num_iterations) {
            // The last sweep: its calls release the Iteration Sync call directly.
            nextReleasee = stage4CallContext->m_LCP_IterationSyncReleasee;
            world->AlterThreadedCallDependenciesCount(nextReleasee, syncCallDependencies);
        } else {
            world->PostThreadedCallForUnawareReleasee(NULL, &nextReleasee, syncCallDependencies,
                                                      stage4CallContext->m_LCP_IterationSyncReleasee, NULL,
                                                      &dxQuickStepIsland_Stage4LCP_IterationStart_Callback,
                                                      stage4CallContext, 0,
                                                      "QuickStepIsland Stage4LCP_Iteration Start");
        }

        if (reorderRequired) {
            dIASSERT(callContext->m_stepperAllowedThreads >= 2);
            const unsigned int reorderThreads = 2;
            stage4CallContext->ResetSOR_ConstraintsReorderVariables(reorderThreads);

            dCallReleaseeID stage4LCP_ConstraintsReorderingSyncReleasee;
            world->PostThreadedCall(NULL, &stage4LCP_ConstraintsReorderingSyncReleasee, reorderThreads, nextReleasee,
                                    NULL, &dxQuickStepIsland_Stage4LCP_ConstraintsReorderingSync_Callback,
                                    stage4CallContext, 0, "QuickStepIsland Stage4LCP_ConstraintsReordering Sync");

            world->PostThreadedCallsGroup(NULL, reorderThreads - 1, stage4LCP_ConstraintsReorderingSyncReleasee,
                                          &dxStageCall<&dxQuickStepIsland_Stage4LCP_ConstraintsReordering>,
                                          stage4CallContext, "QuickStepIsland Stage4LCP_ConstraintsReordering");
            dxQuickStepIsland_Stage4LCP_ConstraintsReordering(stage4CallContext);
            world->AlterThreadedCallDependenciesCount(stage4LCP_ConstraintsReorderingSyncReleasee, -1);
        } else {
            dIASSERT(iteration != 0);
            dxQuickStepIsland_Stage4LCP_DependencyMapFromSavedLevelsReconstruction(stage4CallContext);

            stage4CallContext->RecordLCP_IterationStart(stage4LCP_Iteration_allowedThreads, nextReleasee);

            if (stage4LCP_Iteration_allowedThreads > 1) {
                world->PostThreadedCallsIndexOverridenGroup(NULL, stage4LCP_Iteration_allowedThreads - 1, nextReleasee,
                                                            &dxQuickStepIsland_Stage4LCP_Iteration_Callback,
                                                            stage4CallContext, 0, "QuickStepIsland Stage4LCP_Iteration");
            }
            dxQuickStepIsland_Stage4LCP_MTIteration(stage4CallContext, 0);
            world->AlterThreadedCallDependenciesCount(nextReleasee, -1);
        }
    }
    return 1;
}

// ---- Stage 4b: velocities and feedback ----

void Multiply1_12q1(dReal *A, const dReal *B, const dReal *C, unsigned int q)
{
    dIASSERT(q>0 && A && B && C);
    for (unsigned int k = 0; k != 6; ++k) {
        dReal sum = 0;
        const dReal *bb = B + k;
        for (unsigned int i = 0; i != q; ++i) {
            sum += bb[0] * C[i];
            bb += 12;
        }
        A[k] = sum;
    }
}

static void dxQuickStepIsland_Stage4b(dxQuickStepperStage4CallContext *stage4CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage4CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage4CallContext->m_localContext;

    const bool oneThread = callContext->m_stepperAllowedThreads == 1;
    if (dxExchange(&stage4CallContext->m_cf_4b, 1, oneThread) == 0) {
        // v += h·M⁻¹·Jᵀ·λ
        dxBody *const *const body = callContext->m_islandBodiesStart;
        const unsigned int nb = callContext->m_islandBodiesCount;
        const dReal *cforcecurr = stage4CallContext->m_cforce;
        const dReal stepsize = callContext->m_stepSize;
        for (unsigned int bi = 0; bi != nb; cforcecurr += 6, ++bi) {
            if (bi + dxBODY_PREFETCH_DISTANCE < nb) {
                dxPrefetchBody(body[bi + dxBODY_PREFETCH_DISTANCE]);
            }
            dxBody *b = body[bi];
            for (unsigned int j = 0; j != 3; ++j) {
                b->lvel[j] += stepsize * cforcecurr[j];
                b->avel[j] += stepsize * cforcecurr[3 + j];
            }
        }
    }

    if (localContext->m_mfb > 0) {
        // The forces by row: after the one-thread sweeps in the row scratch, else in the records.
        const dxRowScratch *rowLambda = stage4CallContext->m_rowScratch;
        const dxQuickStepRow *rows = localContext->m_rows;
        const unsigned int *mindex = localContext->m_mindex;
        const dReal *Jcopy = localContext->m_Jcopy;
        const dJointWithInfo1 *jointinfos = localContext->m_jointinfos;
        const unsigned int nj = localContext->m_nj;

        const unsigned int step_size = dxQUICKSTEPISLAND_STAGE4B_STEP;
        const unsigned int nj_steps = dxChunkCount(nj, step_size);

        unsigned int ji_step;
        while ((ji_step = dxTakeIndexUpToLimit(&stage4CallContext->m_ji_4b, nj_steps, oneThread)) != nj_steps) {
            unsigned int ji = ji_step * step_size;
            const unsigned int jiend = ji + (nj - ji < step_size ? nj - ji : step_size);

            const dReal *Jcopycurr = Jcopy + (size_t)mindex[ji * 2 + 1] * 12;
            for (; ji != jiend; ++ji) {
                const unsigned int infom = mindex[ji * 2 + 2] - mindex[ji * 2 + 0];
                const unsigned int fbrows = mindex[ji * 2 + 3] - mindex[ji * 2 + 1];
                dxJoint *joint = jointinfos[ji].joint;
                dJointFeedback *fb = joint->feedback;
                if (fbrows != 0) {
                    if (fb != NULL) {
                        dReal lambdacurr[6];
                        for (unsigned int i = 0; i != infom; ++i) {
                            const unsigned int r = mindex[ji * 2 + 0] + i;
                            lambdacurr[i] = rowLambda != NULL ? rowLambda[r].lambda : rows[r].lambda;
                        }
                        dReal data[6];
                        Multiply1_12q1(data, Jcopycurr, lambdacurr, infom);
                        fb->f1[0] = data[0];
                        fb->f1[1] = data[1];
                        fb->f1[2] = data[2];
                        fb->t1[0] = data[3];
                        fb->t1[1] = data[4];
                        fb->t1[2] = data[5];
                        if (joint->node[1].body != NULL) {
                            Multiply1_12q1(data, Jcopycurr + 6, lambdacurr, infom);
                            fb->f2[0] = data[0];
                            fb->f2[1] = data[1];
                            fb->f2[2] = data[2];
                            fb->t2[0] = data[3];
                            fb->t2[1] = data[4];
                            fb->t2[2] = data[5];
                        }
                    }
                    Jcopycurr += (size_t)fbrows * 12;
                }
            }
        }
    }
}

// ---- Stage 5, 6: external forces and integration ----

static void dxQuickStepIsland_Stage5(dxQuickStepperStage5CallContext *stage5CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage5CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage5CallContext->m_localContext;

    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    memarena->RestoreState(stage5CallContext->m_stage3MemArenaState);
    stage5CallContext = NULL;

    dxQuickStepperStage6CallContext *stage6CallContext =
        (dxQuickStepperStage6CallContext *)memarena->AllocateBlock(sizeof(dxQuickStepperStage6CallContext));
    stage6CallContext->Initialize(callContext, localContext);

    const unsigned int allowedThreads = callContext->m_stepperAllowedThreads;
    dIASSERT(allowedThreads >= 1);

    if (allowedThreads == 1) {
        dxQuickStepIsland_Stage6a(stage6CallContext);
        dxQuickStepIsland_Stage6b(stage6CallContext);
    } else {
        const dxWorld *world = callContext->m_world;
        const unsigned int nb = callContext->m_islandBodiesCount;
        const unsigned int stage6a_allowedThreads =
            CalculateOptimalThreadsCount<dxQUICKSTEPISLAND_STAGE6A_STEP>(nb, allowedThreads);

        dCallReleaseeID stage6aSyncReleasee;
        world->PostThreadedCallForUnawareReleasee(NULL, &stage6aSyncReleasee, stage6a_allowedThreads,
                                                  callContext->m_finalReleasee, NULL,
                                                  dxQuickStepIsland_Stage6aSync_Callback, stage6CallContext, 0,
                                                  "QuickStepIsland Stage6a Sync");

        dxRunStageGroupWithOneMemberHere<&dxQuickStepIsland_Stage6a>(world, stage6aSyncReleasee, stage6a_allowedThreads,
                                                                     stage6CallContext, "QuickStepIsland Stage6a");
    }
}

static void dxQuickStepIsland_Stage6a(dxQuickStepperStage6CallContext *stage6CallContext)
{
    dxSTAGE_TIMER(dxTIMER_INTEGRATION);
    const dxStepperProcessingCallContext *callContext = stage6CallContext->m_stepperCallContext;
    const dxQuickStepperLocalContext *localContext = stage6CallContext->m_localContext;

    const dReal stepsize = callContext->m_stepSize;
    dxBody *const *const body = callContext->m_islandBodiesStart;
    const unsigned int nb = callContext->m_islandBodiesCount;
    const dReal *invI = localContext->m_invI;

    const unsigned int step_size = dxQUICKSTEPISLAND_STAGE6A_STEP;
    const unsigned int nb_steps = dxChunkCount(nb, step_size);

    // v += h·M⁻¹·F
    const bool oneThread = callContext->m_stepperAllowedThreads == 1;
    unsigned int bi_step;
    while ((bi_step = dxTakeIndexUpToLimit(&stage6CallContext->m_bi_6a, nb_steps, oneThread)) != nb_steps) {
        unsigned int bi = bi_step * step_size;
        const unsigned int biend = bi + (nb - bi < step_size ? nb - bi : step_size);
        for (; bi != biend; ++bi) {
            if (bi + dxBODY_PREFETCH_DISTANCE < nb) {
                dxPrefetchBody(body[bi + dxBODY_PREFETCH_DISTANCE]);
            }
            dxBody *b = body[bi];
            // Stage 6b tells the body's geoms that they moved: the first one's flags and links to
            // its space come in meanwhile.
            if (b->geom != NULL) {
                dxPrefetchLines(b->geom, 2);
            }
            const dReal body_invMass_mul_stepsize = b->invMass * stepsize;
            for (unsigned int j = 0; j != 3; ++j) {
                b->lvel[j] += body_invMass_mul_stepsize * b->facc[j];
                b->tacc[j] *= stepsize;
            }
            dMultiplyAdd0_331(b->avel, invI + (size_t)bi * 12, b->tacc);
        }
    }
}

static void dxQuickStepIsland_Stage6b(dxQuickStepperStage6CallContext *stage6CallContext)
{
    dxSTAGE_TIMER(dxTIMER_INTEGRATION);
    const dxStepperProcessingCallContext *callContext = stage6CallContext->m_stepperCallContext;
    const dReal stepsize = callContext->m_stepSize;
    dxBody *const *const body = callContext->m_islandBodiesStart;
    const unsigned int nb = callContext->m_islandBodiesCount;

    const bool oneThread = callContext->m_stepperAllowedThreads == 1;
    unsigned int bi;
    while ((bi = dxTakeIndexUpToLimit(&stage6CallContext->m_bi_6b, nb, oneThread)) != nb) {
        if (bi + dxBODY_PREFETCH_DISTANCE < nb) {
            dxPrefetchBody(body[bi + dxBODY_PREFETCH_DISTANCE]);
        }
        dxBody *b = body[bi];
        dxStepBody(b, stepsize);
        for (unsigned int j = 0; j != 3; ++j) {
            b->facc[j] = 0;
            b->tacc[j] = 0;
        }
    }
}

// ---- Estimates ----
//
// A host sees the estimate in the blocks its step memory manager is asked for, so it stays as it
// was first made, charging the rows as nine arrays and the local context as the record that
// pointed at seven of them. What the stepper takes stays within it:
// - the records (128 bytes a row, plus 48 to start them on a line for the one-thread sweeps) are
//   allocated where J, jb, cfm, lo, hi, rhs and findex were (76 bytes a row); the 52 bytes a row
//   beyond those are covered by the lambda and iMJ arrays that Stage 3 no longer allocates, and
//   in Stage 2 by the larger share that Stage 3 is charged (the assertion below);
// - the one-thread sweeps allocate their forces by position and the row scratch (8 bytes a row)
//   where the threaded ones have their map (28 bytes a row and more).
const size_t dxQUICKSTEP_LOCAL_CONTEXT_CHARGE = sizeof(dxQuickStepperLocalContext) + 6 * sizeof(void *);

static_assert(dEFFICIENT_SIZE(sizeof(dxQuickStepperStage2CallContext)) +
                      dEFFICIENT_SIZE(sizeof(dxQuickStepperStage3CallContext)) + 64 <=
                  dEFFICIENT_SIZE(sizeof(dxQuickStepperStage4CallContext)) +
                      dEFFICIENT_SIZE(sizeof(dxQuickStepperStage5CallContext)),
              "Stage 2 with the records' excess fits in what Stage 3 is charged");

size_t dxEstimateQuickStepMemoryRequirements(dxBody *const *body, unsigned int nb, dxJoint *const *_joint,
                                             unsigned int _nj)
{
    (void)body;
    unsigned int nj, m, mfb;
    dxCountIslandJointsMaxRows(_joint, _nj, &nj, &m, &mfb);

    size_t res = dEFFICIENT_SIZE(sizeof(dReal) * 3 * 4 * (size_t)nb); // invI

    const size_t sub1_res1 = dEFFICIENT_SIZE(sizeof(dJointWithInfo1) * (size_t)_nj);

    size_t sub1_res2 = dEFFICIENT_SIZE(sizeof(dJointWithInfo1) * (size_t)nj) +
                       dEFFICIENT_SIZE(dxQUICKSTEP_LOCAL_CONTEXT_CHARGE);
    if (m > 0) {
        // The rows' values as the arrays they once were: J, jb, cfm, lo, hi, rhs, findex here,
        // lambda and iMJ below, 128 bytes a row in all, the size of a record.
        sub1_res2 += dEFFICIENT_SIZE(sizeof(unsigned int) * 2 * ((size_t)nj + 1)); // mindex
        sub1_res2 += dEFFICIENT_SIZE(sizeof(dReal) * 12 * (size_t)m);              // J
        sub1_res2 += dEFFICIENT_SIZE(sizeof(int) * 2 * (size_t)m);                 // jb
        sub1_res2 += 4 * dEFFICIENT_SIZE(sizeof(dReal) * (size_t)m);               // cfm, lo, hi, rhs
        sub1_res2 += dEFFICIENT_SIZE(sizeof(int) * (size_t)m);                     // findex
        sub1_res2 += dEFFICIENT_SIZE(sizeof(dReal) * 12 * (size_t)mfb);            // Jcopy

        size_t sub2_res1 = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage3CallContext));
        sub2_res1 += dEFFICIENT_SIZE(sizeof(dReal) * 6 * (size_t)nb); // rhs_tmp
        sub2_res1 += dEFFICIENT_SIZE(sizeof(dxQuickStepperStage2CallContext));

        size_t sub3_res1 = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage5CallContext));
        sub3_res1 += dEFFICIENT_SIZE(sizeof(dReal) * (size_t)m);                            // lambda
        sub3_res1 += dEFFICIENT_SIZE(sizeof(dReal) * 6 * (size_t)nb);                       // cforce
        sub3_res1 += dEFFICIENT_SIZE(sizeof(dReal) * 12 * (size_t)m);                       // iMJ
        sub3_res1 += dEFFICIENT_SIZE(sizeof(IndexError) * (size_t)m);                       // order
        sub3_res1 += dEFFICIENT_SIZE(sizeof(atomicord32) * (size_t)(nb > m ? nb : m));      // bi_links_or_mi_levels
        sub3_res1 += dEFFICIENT_SIZE(sizeof(atomicord32) * 2 * ((size_t)m + 1));            // mi_links
        sub3_res1 += dEFFICIENT_SIZE(sizeof(atomicord32) * 4 * ((size_t)m + 1));            // mi_waits
        sub3_res1 += dEFFICIENT_SIZE(sizeof(dxQuickStepperStage4CallContext));

        const size_t sub3_res2 = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage6CallContext));

        const size_t sub3_max = sub3_res1 > sub3_res2 ? sub3_res1 : sub3_res2;
        sub1_res2 += sub2_res1 > sub3_max ? sub2_res1 : sub3_max;
    } else {
        // Stage 3, 5 and 6 records in turn, each at the same place.
        size_t sub2_res = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage3CallContext));
        const size_t stage5 = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage5CallContext));
        const size_t stage6 = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage6CallContext));
        sub2_res = sub2_res > stage5 ? sub2_res : stage5;
        sub2_res = sub2_res > stage6 ? sub2_res : stage6;
        sub1_res2 += sub2_res;
    }

    // The joint records of all island joints and the three first records are live together.
    const size_t stage01 = dEFFICIENT_SIZE(sizeof(dxQuickStepperStage0BodiesCallContext)) +
                           dEFFICIENT_SIZE(sizeof(dxQuickStepperStage0JointsCallContext)) +
                           dEFFICIENT_SIZE(sizeof(dxQuickStepperStage1CallContext));
    const size_t sub1_total = sub1_res1 + stage01;

    res += sub1_total > sub1_res2 ? sub1_total : sub1_res2;
    return res;
}

unsigned dxEstimateQuickStepMaxCallCount(unsigned activeThreadCount, unsigned allowedThreadCount)
{
    (void)activeThreadCount;
    return 3 * allowedThreadCount + 8;
}
