// The exact stepper.
//
// For an island of bodies with velocities v, accumulated forces f and inverse mass matrix M⁻¹, the
// joints give rows J·v = c (c the wanted velocity along each row, with softness cfm and force
// bounds). The constraint forces Jᵀλ are chosen so that the velocities after the step,
//
//     v' = v + h·M⁻¹·(f + Jᵀλ),
//
// meet the rows up to the softness, J·v' = c − cfm·λ. Divided by h this is the linear system
//
//     (J M⁻¹ Jᵀ + CFM/h) λ = c/h − J (v/h + M⁻¹ f)
//
// with bounds on λ, a boxed LCP. A is symmetric, so only its lower triangle is built: for every
// joint the diagonal block, and for every two joints sharing a body the block in the later joint's
// rows and the earlier joint's columns. The rows of one body are kept 8 wide (linear x, y, z, pad,
// angular x, y, z, pad), so every product below is over dense blocks.
//
// The work runs in stages; with more than one allowed thread they are posted to the world's
// threading implementation and the parallel ones share their work through atomic counters.
// Every allocation comes from the island's arena and each stage gives back what the later ones
// no longer need by restoring a saved arena state.

#include <new>
#include <limits.h>
#include "step.h"
#include "body_integration.h"
#include "lcp.h"
#include "checks.h"
#include "threadingutils.h"
#include <korv/korvmath.h>

// ---- Kernels ----

// The dot product of two body rows of 8 values over positions 0, 1, 2, 4, 5, 6, summed in that
// order.
static inline dReal dxDot8(const dReal *b, const dReal *c)
{
    dReal sum = b[0] * c[0];
    sum += b[1] * c[1];
    sum += b[2] * c[2];
    sum += b[4] * c[4];
    sum += b[5] * c[5];
    sum += b[6] * c[6];
    return sum;
}

// Σ_i b[8i]·C[i] over i < q, summed from i = 0 up.
static inline dReal dxColumnSum8q1(const dReal *b, const dReal *C, unsigned q)
{
    dReal sum = 0;
    for (unsigned i = 0; i != q; ++i) {
        sum += b[0] * C[i];
        b += 8;
    }
    return sum;
}

static const unsigned dxBodyRowPositions[6] = { 0, 1, 2, 4, 5, 6 };

void MultiplyAdd2_p8r(dReal *A, const dReal *B, const dReal *C, unsigned p, unsigned r, unsigned Askip)
{
    dIASSERT(p>0 && r>0 && A && B && C);
    dIASSERT(Askip >= r);
    dReal *aa = A;
    const dReal *bb = B;
    for (unsigned i = p; i != 0; --i) {
        const dReal *cc = C;
        for (unsigned j = 0; j != r; ++j) {
            aa[j] += dxDot8(bb, cc);
            cc += 8;
        }
        bb += 8;
        aa += Askip;
    }
}

void MultiplySub0_p81(dReal *A, const dReal *B, const dReal *C, unsigned p)
{
    dIASSERT(p>0 && A && B && C);
    const dReal *bb = B;
    for (unsigned i = 0; i != p; ++i) {
        A[i] -= dxDot8(bb, C);
        bb += 8;
    }
}

void MultiplyAdd1_8q1(dReal *A, const dReal *B, const dReal *C, unsigned q)
{
    dIASSERT(q>0 && A && B && C);
    for (unsigned n = 0; n != 6; ++n) {
        const unsigned k = dxBodyRowPositions[n];
        A[k] += dxColumnSum8q1(B + k, C, q);
    }
}

void Multiply1_8q1(dReal *A, const dReal *B, const dReal *C, unsigned q)
{
    for (unsigned n = 0; n != 6; ++n) {
        const unsigned k = dxBodyRowPositions[n];
        A[k] = dxColumnSum8q1(B + k, C, q);
    }
}

// ---- Stage records ----
// Each lives in the arena in its own allocation and is never destroyed: once a stage restores a
// state below a record, the record's memory is reused, so every stage reads what it needs from
// its record first.

namespace {

struct dxStepperStage0Outputs {
    size_t ji_start;
    size_t ji_end;
    unsigned int m;
    unsigned int nub; // joints (not rows) whose rows are all unbounded
};

struct dxStepperStage1CallContext {
    dxStepperStage1CallContext(const dxStepperProcessingCallContext *stepperCallContext,
                               void *stageMemArenaState, dReal *invI, dJointWithInfo1 *jointinfos)
        : m_stepperCallContext(stepperCallContext), m_stageMemArenaState(stageMemArenaState),
          m_invI(invI), m_jointinfos(jointinfos)
    {
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    void *m_stageMemArenaState;
    dReal *m_invI;
    dJointWithInfo1 *m_jointinfos;
    dxStepperStage0Outputs m_stage0Outputs;
};

struct dxStepperStage0BodiesCallContext {
    dxStepperStage0BodiesCallContext(const dxStepperProcessingCallContext *stepperCallContext, dReal *invI)
        : m_stepperCallContext(stepperCallContext), m_invI(invI), m_tagsTaken(0), m_gravityTaken(0),
          m_inertiaBodyIndex(0)
    {
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    dReal *m_invI;
    volatile atomicord32 m_tagsTaken;
    volatile atomicord32 m_gravityTaken;
    volatile atomicord32 m_inertiaBodyIndex;
};

struct dxStepperStage0JointsCallContext {
    dxStepperStage0JointsCallContext(const dxStepperProcessingCallContext *stepperCallContext,
                                     dJointWithInfo1 *jointinfos, dxStepperStage0Outputs *stage0Outputs)
        : m_stepperCallContext(stepperCallContext), m_jointinfos(jointinfos), m_stage0Outputs(stage0Outputs)
    {
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    dJointWithInfo1 *m_jointinfos;
    dxStepperStage0Outputs *m_stage0Outputs;
};

struct dxStepperLocalContext {
    void Initialize(dReal *invI, dJointWithInfo1 *jointinfos, unsigned int nj, unsigned int m,
                    unsigned int nub, const unsigned int *mindex, int *findex, dReal *lo, dReal *hi,
                    dReal *J, dReal *A, dReal *rhs)
    {
        m_invI = invI;
        m_jointinfos = jointinfos;
        m_nj = nj;
        m_m = m;
        m_nub = nub;
        m_mindex = mindex;
        m_findex = findex;
        m_lo = lo;
        m_hi = hi;
        m_J = J;
        m_A = A;
        m_rhs = rhs;
    }

    dReal *m_invI;
    dJointWithInfo1 *m_jointinfos;
    unsigned int m_nj;
    unsigned int m_m;
    unsigned int m_nub;
    const unsigned int *m_mindex;
    int *m_findex;
    dReal *m_lo;
    dReal *m_hi;
    dReal *m_J;
    dReal *m_A;
    dReal *m_rhs;
};

// The rows' CFM (written in Stage 2a, read for A's diagonal in Stage 2b) and the per-body
// right-hand-side terms (written in Stage 2b, read in Stage 2c) have separate storage: the three
// loops of Stage 2b run one after another within each call, so with several calls one of them may
// already write body terms while another still reads CFM values.
struct dxStepperStage2CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, const dxStepperLocalContext *localContext,
                    dReal *JinvM, dReal *cfm, dReal *rhs_tmp)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_JinvM = JinvM;
        m_cfm = cfm;
        m_rhs_tmp = rhs_tmp;
        m_ji_J = 0;
        m_ji_Ainit = 0;
        m_ji_JinvM = 0;
        m_ji_Aaddjb = 0;
        m_bi_rhs_tmp = 0;
        m_ji_rhs = 0;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    const dxStepperLocalContext *m_localContext;
    dReal *m_JinvM;
    dReal *m_cfm;     // one value per row
    dReal *m_rhs_tmp; // 8 values per body: v/h + M⁻¹f, I⁻¹τ + ω/h
    volatile atomicord32 m_ji_J;
    volatile atomicord32 m_ji_Ainit;
    volatile atomicord32 m_ji_JinvM;
    volatile atomicord32 m_ji_Aaddjb;
    volatile atomicord32 m_bi_rhs_tmp;
    volatile atomicord32 m_ji_rhs;
};

struct dxStepperStage3CallContext {
    void Initialize(const dxStepperProcessingCallContext *callContext, const dxStepperLocalContext *localContext,
                    void *stage1MemArenaState)
    {
        m_stepperCallContext = callContext;
        m_localContext = localContext;
        m_stage1MemArenaState = stage1MemArenaState;
    }

    const dxStepperProcessingCallContext *m_stepperCallContext;
    const dxStepperLocalContext *m_localContext;
    void *m_stage1MemArenaState;
};

} // namespace

// ---- Stages ----

static void dxStepIsland_Stage0_Bodies(dxStepperStage0BodiesCallContext *callContext);
static void dxStepIsland_Stage0_Joints(dxStepperStage0JointsCallContext *callContext);
static void dxStepIsland_Stage1(dxStepperStage1CallContext *callContext);
static void dxStepIsland_Stage2a(dxStepperStage2CallContext *callContext);
static void dxStepIsland_Stage2b(dxStepperStage2CallContext *callContext);
static void dxStepIsland_Stage2c(dxStepperStage2CallContext *callContext);
static void dxStepIsland_Stage3(dxStepperStage3CallContext *callContext);

// The exact stepper's stages as the chains of both steppers take them (stepper_shared). Its groups
// span every allowed thread: the stages share their work through atomic counters.
struct dxStepperStages {
    dxSTAGE_CHAIN_FUNCTIONS(dxStepIsland)
    dxSTAGE_CHAIN_CALL_NAMES("StepIsland")

    static unsigned int BodyThreads(const dxStepperProcessingCallContext *callContext)
    {
        return callContext->m_stepperAllowedThreads;
    }
    static unsigned int RowThreads(const dxStepperStage2CallContext *stage2CallContext)
    {
        return stage2CallContext->m_stepperCallContext->m_stepperAllowedThreads;
    }
    static constexpr auto Stage2aThreads = &RowThreads;
    static constexpr auto Stage2bThreads = &RowThreads;
    static constexpr auto Stage2cThreads = &RowThreads;
};

// ---- Entry ----

void dxStepIsland(const dxStepperProcessingCallContext *callContext)
{
    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    const unsigned int nb = callContext->m_islandBodiesCount;
    const unsigned int _nj = callContext->m_islandJointsCount;

    dReal *invI = memarena->AllocateArray<dReal>(3 * 4 * (size_t)nb);
    // Twice as many records as joints: they are ordered by growing from the middle (Stage 0).
    dJointWithInfo1 *const jointinfos = memarena->AllocateArray<dJointWithInfo1>(2 * (size_t)_nj);

    const unsigned int allowedThreads = callContext->m_stepperAllowedThreads;
    dIASSERT(allowedThreads != 0);

    void *stagesMemArenaState = memarena->SaveState();

    dxStepperStage1CallContext *stage1CallContext =
        new (memarena->AllocateBlock(sizeof(dxStepperStage1CallContext)))
            dxStepperStage1CallContext(callContext, stagesMemArenaState, invI, jointinfos);

    dxStepperStage0BodiesCallContext *stage0BodiesCallContext =
        new (memarena->AllocateBlock(sizeof(dxStepperStage0BodiesCallContext)))
            dxStepperStage0BodiesCallContext(callContext, invI);

    dxStepperStage0JointsCallContext *stage0JointsCallContext =
        new (memarena->AllocateBlock(sizeof(dxStepperStage0JointsCallContext)))
            dxStepperStage0JointsCallContext(callContext, jointinfos, &stage1CallContext->m_stage0Outputs);

    dxRunStage0ThenStage1<dxStepperStages>(callContext, stage0BodiesCallContext, stage0JointsCallContext,
                                           stage1CallContext);
}

// ---- Stage 0: bodies ----

// The bodies' share of Stage 0 is common to both steppers (stepper_shared).
static void dxStepIsland_Stage0_Bodies(dxStepperStage0BodiesCallContext *callContext)
{
    dxProcessIslandBodiesStage0(callContext->m_stepperCallContext, callContext->m_invI, &callContext->m_tagsTaken,
                                &callContext->m_gravityTaken, &callContext->m_inertiaBodyIndex);
}

// ---- Stage 0: joints ----
//
// Orders the joints so that those whose rows are all unbounded come first (the solver's unbounded
// block), then the mixed ones, then those without unbounded rows. The 2·n_j records are filled
// from the middle outward, so that each joint is written once and lands in its group without a
// second pass:
//
//     [ free ... | unbounded | mixed | no unbounded | free ... ]
//                ^unb_start  ^mix_start ^mix_end    ^lcp_end
//
// While writing to the right (forward), a mixed joint is swapped with the first joint without
// unbounded rows; an unbounded joint switches to writing to the left (backward), where a mixed
// joint is swapped with the last unbounded one; a joint without unbounded rows switches back.

static void dxStepIsland_Stage0_Joints(dxStepperStage0JointsCallContext *callContext)
{
    dxJoint *const *const _joint = callContext->m_stepperCallContext->m_islandJointsStart;
    dJointWithInfo1 *const jointinfos = callContext->m_jointinfos;
    const unsigned int _nj = callContext->m_stepperCallContext->m_islandJointsCount;

    // Record positions; the write positions of the backward phase may step to -1 before the
    // joints run out, hence signed.
    ptrdiff_t unb_start, mix_start, mix_end, lcp_end;
    unb_start = mix_start = mix_end = lcp_end = (ptrdiff_t)_nj;
    unsigned int mcurr = 0;

    const unsigned int _njend = _nj;
    unsigned int _jcurr = 0;
    bool forward = true;
    while (_jcurr != _njend) {
        if (forward) {
            ptrdiff_t w = lcp_end;    // next free record to the right
            ptrdiff_t e = mix_end;    // first record without unbounded rows
            for (;;) {
                if (_jcurr == _njend) {
                    lcp_end = w;
                    mix_end = e;
                    break;
                }
                dxJoint *j = _joint[_jcurr++];
                dJointWithInfo1 *jicurr = jointinfos + w;
                j->getInfo1(&jicurr->info);
                dIASSERT(jicurr->info.m <= 6 && jicurr->info.nub <= jicurr->info.m);
                if (jicurr->info.m == 0) {
                    j->tag = -1;
                    continue;
                }
                mcurr += jicurr->info.m;
                if (jicurr->info.nub == 0) {
                    jicurr->joint = j;
                    ++w;
                } else if (jicurr->info.nub < jicurr->info.m) {
                    if (unb_start == mix_start) {
                        // No all-unbounded joint yet: the mixed group grows to the left.
                        --mix_start;
                        --unb_start;
                        dJointWithInfo1 *target = jointinfos + mix_start;
                        target->info = jicurr->info;
                        target->joint = j;
                    } else if (e != w) {
                        const dxJoint::Info1 info = jicurr->info;
                        *jicurr = jointinfos[e];
                        jointinfos[e].info = info;
                        jointinfos[e].joint = j;
                        ++e;
                        ++w;
                    } else {
                        jicurr->joint = j;
                        ++w;
                        e = w;
                    }
                } else {
                    --unb_start;
                    dJointWithInfo1 *target = jointinfos + unb_start;
                    target->info = jicurr->info;
                    target->joint = j;
                    lcp_end = w;
                    mix_end = e;
                    forward = false;
                    break;
                }
            }
        } else {
            ptrdiff_t w = unb_start - 1; // next free record to the left
            ptrdiff_t s = mix_start - 1; // last record of the all-unbounded group
            for (;;) {
                if (_jcurr == _njend) {
                    unb_start = w + 1;
                    mix_start = s + 1;
                    break;
                }
                dxJoint *j = _joint[_jcurr++];
                dJointWithInfo1 *jicurr = jointinfos + w;
                j->getInfo1(&jicurr->info);
                dIASSERT(jicurr->info.m <= 6 && jicurr->info.nub <= jicurr->info.m);
                if (jicurr->info.m == 0) {
                    j->tag = -1;
                    continue;
                }
                mcurr += jicurr->info.m;
                if (jicurr->info.nub == jicurr->info.m) {
                    jicurr->joint = j;
                    --w;
                } else if (jicurr->info.nub != 0) {
                    if (mix_end == lcp_end) {
                        // No joint without unbounded rows yet: the mixed group grows to the right.
                        dJointWithInfo1 *target = jointinfos + mix_end;
                        target->info = jicurr->info;
                        target->joint = j;
                        mix_end = lcp_end = mix_end + 1;
                    } else if (s != w) {
                        const dxJoint::Info1 info = jicurr->info;
                        *jicurr = jointinfos[s];
                        jointinfos[s].info = info;
                        jointinfos[s].joint = j;
                        --s;
                        --w;
                    } else {
                        jicurr->joint = j;
                        --w;
                        s = w;
                    }
                } else {
                    dJointWithInfo1 *target = jointinfos + lcp_end;
                    target->info = jicurr->info;
                    target->joint = j;
                    ++lcp_end;
                    unb_start = w + 1;
                    mix_start = s + 1;
                    forward = true;
                    break;
                }
            }
        }
    }

    dxStepperStage0Outputs *outputs = callContext->m_stage0Outputs;
    outputs->m = mcurr;
    dIASSERT((size_t)(mix_start - unb_start) <= (size_t)UINT_MAX);
    outputs->nub = (unsigned int)(mix_start - unb_start);
    {
        int tagcurr = 0;
        for (ptrdiff_t k = unb_start; k != lcp_end; ++k) {
            jointinfos[k].joint->tag = tagcurr++;
        }
    }
    outputs->ji_start = (size_t)unb_start;
    outputs->ji_end = (size_t)lcp_end;
}

// ---- Stage 1 ----

static void dxStepIsland_Stage1(dxStepperStage1CallContext *stage1CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage1CallContext->m_stepperCallContext;
    dReal *invI = stage1CallContext->m_invI;
    dJointWithInfo1 *jointinfos = stage1CallContext->m_jointinfos;
    const unsigned int m = stage1CallContext->m_stage0Outputs.m;
    const unsigned int nub = stage1CallContext->m_stage0Outputs.nub;
    const size_t ji_start = stage1CallContext->m_stage0Outputs.ji_start;
    const size_t ji_end = stage1CallContext->m_stage0Outputs.ji_end;

    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    memarena->RestoreState(stage1CallContext->m_stageMemArenaState);
    stage1CallContext = NULL; // its memory is reused from here on

    memarena->ShrinkArray<dJointWithInfo1>(jointinfos, 2 * (size_t)callContext->m_islandJointsCount, ji_end);
    jointinfos += ji_start;
    dIASSERT((size_t)(ji_end - ji_start) <= (size_t)UINT_MAX);
    const unsigned int nj = (unsigned int)(ji_end - ji_start);

    unsigned int *mindex = NULL;
    dReal *lo = NULL, *hi = NULL, *J = NULL, *A = NULL, *rhs = NULL;
    int *findex = NULL;

    if (m > 0) {
        mindex = memarena->AllocateArray<unsigned int>((size_t)nj + 1);
        {
            unsigned int *mcurr = mindex;
            unsigned int moffs = 0;
            mcurr[0] = moffs;
            mcurr += 1;
            for (const dJointWithInfo1 *jicurr = jointinfos, *const jiend = jicurr + nj; jicurr != jiend; ++jicurr) {
                moffs += jicurr->info.m;
                mcurr[0] = moffs;
                mcurr += 1;
            }
        }
        findex = memarena->AllocateArray<int>(m);
        lo = memarena->AllocateArray<dReal>(m);
        hi = memarena->AllocateArray<dReal>(m);
        J = memarena->AllocateArray<dReal>(2 * 8 * (size_t)m);
        const unsigned int mskip = dPAD(m);
        A = memarena->AllocateArray<dReal>((size_t)mskip * m);
        rhs = memarena->AllocateArray<dReal>(m);
    }

    dxStepperLocalContext *localContext =
        (dxStepperLocalContext *)memarena->AllocateBlock(sizeof(dxStepperLocalContext));
    localContext->Initialize(invI, jointinfos, nj, m, nub, mindex, findex, lo, hi, J, A, rhs);

    void *stage1MemarenaState = memarena->SaveState();
    dxStepperStage3CallContext *stage3CallContext =
        (dxStepperStage3CallContext *)memarena->AllocateBlock(sizeof(dxStepperStage3CallContext));
    stage3CallContext->Initialize(callContext, localContext, stage1MemarenaState);

    if (m > 0) {
        const unsigned int nb = callContext->m_islandBodiesCount;
        dReal *JinvM = memarena->AllocateArray<dReal>(2 * 8 * (size_t)m);
        dReal *cfm = memarena->AllocateArray<dReal>(m);
        dReal *rhs_tmp = memarena->AllocateArray<dReal>(8 * (size_t)nb);

        dxStepperStage2CallContext *stage2CallContext =
            (dxStepperStage2CallContext *)memarena->AllocateBlock(sizeof(dxStepperStage2CallContext));
        stage2CallContext->Initialize(callContext, localContext, JinvM, cfm, rhs_tmp);

        const unsigned int allowedThreads = callContext->m_stepperAllowedThreads;
        dIASSERT(allowedThreads != 0);

        dxRunRowStagesThenStage3<dxStepperStages>(stage2CallContext, stage3CallContext);
    } else {
        dxStepIsland_Stage3(stage3CallContext);
    }
}

// ---- Stage 2a: the rows ----

static void dxStepIsland_Stage2a(dxStepperStage2CallContext *stage2CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage2CallContext->m_stepperCallContext;
    const dxStepperLocalContext *localContext = stage2CallContext->m_localContext;
    dJointWithInfo1 *const jointinfos = localContext->m_jointinfos;
    const unsigned int nj = localContext->m_nj;
    const unsigned int *mindex = localContext->m_mindex;

    const dReal stepsizeRecip = dRecip(callContext->m_stepSize);
    const dxWorld *world = callContext->m_world;
    dReal *const J = localContext->m_J;
    dReal *const cfm = stage2CallContext->m_cfm;
    dReal *const lo = localContext->m_lo;
    dReal *const hi = localContext->m_hi;
    int *const findex = localContext->m_findex;
    dReal *const rhs = localContext->m_rhs;
    const dReal worldERP = world->global_erp;
    const dReal worldCFM = world->global_cfm;

    unsigned int ji;
    while ((ji = ThrsafeIncrementIntUpToLimit(&stage2CallContext->m_ji_J, nj)) != nj) {
        const unsigned int ofsi = mindex[ji];
        const unsigned int infom = mindex[ji + 1] - ofsi;

        dReal *const Jrow = J + 2 * 8 * (size_t)ofsi;
        dReal *const rhsrow = rhs + ofsi;
        int *const findexrow = findex + ofsi;

        // Rows 8 wide, all rows of body 1 first, then all of body 2.
        dxJoint::Info2Descr Jinfo;
        dxPrepareJointRowsForInfo2(&Jinfo, Jrow, 2 * 8 * (size_t)infom, 8, 4, 8 * (size_t)infom, rhsrow, cfm + ofsi,
                                   lo + ofsi, hi + ofsi, findexrow, infom, worldCFM);

        dxJoint *joint = jointinfos[ji].joint;
        joint->getInfo2(stepsizeRecip, worldERP, &Jinfo);

        // The joints give c as a velocity; the LCP's right-hand side is an acceleration.
        for (unsigned int i = 0; i != infom; ++i) {
            rhsrow[i] *= stepsizeRecip;
        }

        dxOffsetJointFrictionIndices(findexrow, infom, ofsi);
    }
}

// ---- Stage 2b: A's diagonal CFM, J·M⁻¹, per-body terms ----

// One body's part of a joint's rows times that body's M⁻¹: the linear values by 1/m, the angular
// ones (as a row) by the world inverse inertia.
static void dxMultiplyBodyRowsByInvM(dReal *Jdst, const dReal *Jsrc, dReal body_invMass, const dReal *body_invI,
                                     unsigned int infom)
{
    for (unsigned int j = infom; j != 0; --j) {
        for (unsigned int k = 0; k != 3; ++k) {
            Jdst[k] = Jsrc[k] * body_invMass;
        }
        dMultiply0_133(Jdst + 4, Jsrc + 4, body_invI);
        Jsrc += 8;
        Jdst += 8;
    }
}

static void dxStepIsland_Stage2b(dxStepperStage2CallContext *stage2CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage2CallContext->m_stepperCallContext;
    const dxStepperLocalContext *localContext = stage2CallContext->m_localContext;
    const dJointWithInfo1 *const jointinfos = localContext->m_jointinfos;
    const unsigned int nj = localContext->m_nj;
    const unsigned int *mindex = localContext->m_mindex;
    const dReal stepsizeRecip = dRecip(callContext->m_stepSize);

    {
        dReal *const A = localContext->m_A;
        const dReal *const cfm = stage2CallContext->m_cfm;
        const unsigned int m = localContext->m_m;
        const unsigned int mskip = dPAD(m);

        unsigned int ji;
        while ((ji = ThrsafeIncrementIntUpToLimit(&stage2CallContext->m_ji_Ainit, nj)) != nj) {
            const unsigned int ofsi = mindex[ji];
            const unsigned int infom = mindex[ji + 1] - ofsi;
            dReal *Arow = A + (size_t)mskip * ofsi;
            _dSetZero(Arow, (size_t)mskip * infom);
            dReal *Adiag = Arow + ofsi;
            const dReal *cfmsrc = cfm + ofsi;
            for (unsigned int i = 0; i != infom; Adiag += mskip, ++i) {
                Adiag[i] = cfmsrc[i] * stepsizeRecip;
            }
        }
    }

    {
        dReal *const JinvM = stage2CallContext->m_JinvM;
        const dReal *const J = localContext->m_J;
        const dReal *const invI = localContext->m_invI;

        unsigned int ji;
        while ((ji = ThrsafeIncrementIntUpToLimit(&stage2CallContext->m_ji_JinvM, nj)) != nj) {
            const unsigned int ofsi = mindex[ji];
            const unsigned int infom = mindex[ji + 1] - ofsi;

            dReal *Jdst = JinvM + 2 * 8 * (size_t)ofsi;
            _dSetZero(Jdst, 2 * 8 * (size_t)infom);

            const dReal *Jsrc = J + 2 * 8 * (size_t)ofsi;
            dxJoint *joint = jointinfos[ji].joint;

            dxBody *jb0 = joint->node[0].body;
            dxMultiplyBodyRowsByInvM(Jdst, Jsrc, jb0->invMass, invI + (size_t)(unsigned int)jb0->tag * 12, infom);

            dxBody *jb1 = joint->node[1].body;
            if (jb1) {
                dxMultiplyBodyRowsByInvM(Jdst + 8 * (size_t)infom, Jsrc + 8 * (size_t)infom, jb1->invMass,
                                         invI + (size_t)(unsigned int)jb1->tag * 12, infom);
            }
        }
    }

    {
        dxBody *const *const body = callContext->m_islandBodiesStart;
        const unsigned int nb = callContext->m_islandBodiesCount;
        const dReal *invI = localContext->m_invI;
        dReal *rhs_tmp = stage2CallContext->m_rhs_tmp;

        unsigned int bi;
        while ((bi = ThrsafeIncrementIntUpToLimit(&stage2CallContext->m_bi_rhs_tmp, nb)) != nb) {
            const dReal *invIrow = invI + (size_t)bi * 12;
            dReal *tmp1curr = rhs_tmp + (size_t)bi * 8;
            dxBody *b = body[bi];
            // linear: v/h + M⁻¹f
            for (unsigned int j = 0; j != 3; ++j) {
                tmp1curr[j] = b->lvel[j] * stepsizeRecip + b->facc[j] * b->invMass;
            }
            // angular: I⁻¹τ + ω/h
            dMultiply0_331(tmp1curr + 4, invIrow, b->tacc);
            for (unsigned int k = 0; k != 3; ++k) {
                tmp1curr[4 + k] += b->avel[k] * stepsizeRecip;
            }
        }
    }
}

// ---- Stage 2c: A = J·M⁻¹·Jᵀ (lower part), rhs ----

// What body b of joint ji adds to A: to the joint's diagonal block its own (J·M⁻¹)·Jᵀ through b,
// and to the block in joint ji's rows and the columns of every earlier joint at b the product
// with that joint's part of J for b. JinvMrow is the joint's J·M⁻¹ for b; ofsb is where b's part
// of the joint's own J rows begins.
static void dxAddBodyBlocksOfA(dReal *Arow, const dReal *JinvMrow, const dReal *J, const unsigned int *mindex,
                               unsigned int ji, unsigned int infom, unsigned int mskip, dxBody *b, size_t ofsb)
{
    const unsigned int ofsi = mindex[ji];
    MultiplyAdd2_p8r(Arow + ofsi, JinvMrow, J + 2 * 8 * (size_t)ofsi + ofsb, infom, infom, mskip);
    if (ji != 0) {
        for (dxJointNode *n = b->firstjoint; n; n = n->next) {
            const int jother = n->joint->tag;
            if (jother != -1 && (unsigned)jother < ji) {
                const unsigned int ofsother = mindex[jother];
                const unsigned int infomother = mindex[jother + 1] - ofsother;
                // The block of the other joint that belongs to this body.
                const size_t ofsjb = (n->joint->node[1].body == b) ? 8 * (size_t)infomother : 0;
                MultiplyAdd2_p8r(Arow + ofsother, JinvMrow, J + 2 * 8 * (size_t)ofsother + ofsjb, infom, infomother,
                                 mskip);
            }
        }
    }
}

static void dxStepIsland_Stage2c(dxStepperStage2CallContext *stage2CallContext)
{
    const dxStepperLocalContext *localContext = stage2CallContext->m_localContext;
    const dJointWithInfo1 *const jointinfos = localContext->m_jointinfos;
    const unsigned int nj = localContext->m_nj;
    const unsigned int *mindex = localContext->m_mindex;
    const dReal *const J = localContext->m_J;

    {
        dReal *const A = localContext->m_A;
        const dReal *const JinvM = stage2CallContext->m_JinvM;
        const unsigned int m = localContext->m_m;
        const unsigned int mskip = dPAD(m);

        unsigned int ji;
        while ((ji = ThrsafeIncrementIntUpToLimit(&stage2CallContext->m_ji_Aaddjb, nj)) != nj) {
            const unsigned int ofsi = mindex[ji];
            const unsigned int infom = mindex[ji + 1] - ofsi;

            dReal *const Arow = A + (size_t)mskip * ofsi;
            const dReal *JinvMrow = JinvM + 2 * 8 * (size_t)ofsi;
            dxJoint *joint = jointinfos[ji].joint;

            dxBody *jb0 = joint->node[0].body;
            dxAddBodyBlocksOfA(Arow, JinvMrow, J, mindex, ji, infom, mskip, jb0, 0);

            dxBody *jb1 = joint->node[1].body;
            dIASSERT(jb1 != jb0);
            if (jb1) {
                JinvMrow += 8 * (size_t)infom;
                dxAddBodyBlocksOfA(Arow, JinvMrow, J, mindex, ji, infom, mskip, jb1, 8 * (size_t)infom);
            }
        }
    }

    {
        dReal *const rhs = localContext->m_rhs;
        const dReal *const rhs_tmp = stage2CallContext->m_rhs_tmp;

        unsigned int ji;
        while ((ji = ThrsafeIncrementIntUpToLimit(&stage2CallContext->m_ji_rhs, nj)) != nj) {
            const unsigned int ofsi = mindex[ji];
            const unsigned int infom = mindex[ji + 1] - ofsi;

            dReal *rhscurr = rhs + ofsi;
            const dReal *Jrow = J + 2 * 8 * (size_t)ofsi;
            dxJoint *joint = jointinfos[ji].joint;

            dxBody *jb0 = joint->node[0].body;
            MultiplySub0_p81(rhscurr, Jrow, rhs_tmp + 8 * (size_t)(unsigned)jb0->tag, infom);
            dxBody *jb1 = joint->node[1].body;
            if (jb1) {
                MultiplySub0_p81(rhscurr, Jrow + 8 * (size_t)infom, rhs_tmp + 8 * (size_t)(unsigned)jb1->tag, infom);
            }
        }
    }
}

// ---- Stage 3: solve, forces, integration ----

// One body's constraint force Jᵀλ from a joint with a feedback record: kept in the record (f, t)
// and added to the body's accumulated constraint force cf.
static void dxAddBodyForceWithFeedback(dReal *cf, dReal *f, dReal *t, const dReal *Jrow, const dReal *lambdacurr,
                                       unsigned int infom)
{
    dReal data[8];
    Multiply1_8q1(data, Jrow, lambdacurr, infom);
    cf[0] += (f[0] = data[0]);
    cf[1] += (f[1] = data[1]);
    cf[2] += (f[2] = data[2]);
    cf[4] += (t[0] = data[4]);
    cf[5] += (t[1] = data[5]);
    cf[6] += (t[2] = data[6]);
}

static void dxStepIsland_Stage3(dxStepperStage3CallContext *stage3CallContext)
{
    const dxStepperProcessingCallContext *callContext = stage3CallContext->m_stepperCallContext;
    const dxStepperLocalContext *localContext = stage3CallContext->m_localContext;

    dxWorldProcessMemArena *memarena = callContext->m_stepperArena;
    memarena->RestoreState(stage3CallContext->m_stage1MemArenaState);
    stage3CallContext = NULL;

    dxBody *const *const body = callContext->m_islandBodiesStart;
    const unsigned int nb = callContext->m_islandBodiesCount;
    const dReal *invI = localContext->m_invI;
    const dJointWithInfo1 *jointinfos = localContext->m_jointinfos;
    const unsigned int nj = localContext->m_nj;
    const unsigned int m = localContext->m_m;
    const unsigned int nub = localContext->m_nub;
    const dReal *const J = localContext->m_J;

    dReal *lambda = NULL;
    if (m > 0) {
        lambda = memarena->AllocateArray<dReal>(m);
        void *lcpstate = memarena->SaveState();
        // The unbounded-row count handed to the solver is the number of all-unbounded joints, a
        // lower bound of their rows: the solver finds any further unbounded row itself.
        dSolveLCP(memarena, (int)m, localContext->m_A, lambda, localContext->m_rhs, NULL, (int)nub, localContext->m_lo,
                  localContext->m_hi, localContext->m_findex);
        memarena->RestoreState(lcpstate);
    }

    dReal *cforce = memarena->AllocateArray<dReal>(8 * (size_t)nb);
    _dSetZero(cforce, 8 * (size_t)nb);

    if (m > 0) {
        const dReal *lambdacurr = lambda;
        const dReal *Jrow = J;
        for (const dJointWithInfo1 *jicurr = jointinfos, *const jiend = jicurr + nj; jicurr != jiend; ++jicurr) {
            const unsigned int infom = jicurr->info.m;
            dxJoint *joint = jicurr->joint;
            dxBody *jb0 = joint->node[0].body;
            dxBody *jb1 = joint->node[1].body;
            dJointFeedback *fb = joint->feedback;

            if (fb) {
                dxAddBodyForceWithFeedback(cforce + 8 * (size_t)(unsigned)jb0->tag, fb->f1, fb->t1, Jrow, lambdacurr,
                                           infom);
                if (jb1) {
                    dxAddBodyForceWithFeedback(cforce + 8 * (size_t)(unsigned)jb1->tag, fb->f2, fb->t2,
                                               Jrow + 8 * (size_t)infom, lambdacurr, infom);
                }
            } else {
                MultiplyAdd1_8q1(cforce + 8 * (size_t)(unsigned)jb0->tag, Jrow, lambdacurr, infom);
                if (jb1) {
                    MultiplyAdd1_8q1(cforce + 8 * (size_t)(unsigned)jb1->tag, Jrow + 8 * (size_t)infom, lambdacurr,
                                     infom);
                }
            }

            lambdacurr += infom;
            Jrow += 2 * 8 * (size_t)infom;
        }
    }

    // v' = v + h·M⁻¹·(f + Jᵀλ)
    const dReal stepsize = callContext->m_stepSize;
    {
        const dReal *invIrow = invI;
        dReal *cforcecurr = cforce;
        for (unsigned int i = 0; i != nb; ++i) {
            dxBody *b = body[i];
            const dReal body_invMass_mul_stepsize = b->invMass * stepsize;
            for (unsigned int j = 0; j != 3; ++j) {
                b->lvel[j] += (b->facc[j] + cforcecurr[j]) * body_invMass_mul_stepsize;
            }
            dVector3 tmp;
            for (unsigned int j = 0; j != 3; ++j) {
                tmp[j] = (b->tacc[j] + cforcecurr[4 + j]) * stepsize;
            }
            dMultiplyAdd0_331(b->avel, invIrow, tmp);
            invIrow += 12;
            cforcecurr += 8;
        }
    }

    for (unsigned int i = 0; i != nb; ++i) {
        dxStepBody(body[i], stepsize);
    }

    for (unsigned int i = 0; i != nb; ++i) {
        dxBody *b = body[i];
        _dSetZero(b->facc, 4);
        _dSetZero(b->tacc, 4);
    }
}

// ---- Estimates ----

size_t dxEstimateStepMemoryRequirements(dxBody *const *body, unsigned int nb, dxJoint *const *_joint,
                                        unsigned int _nj)
{
    (void)body;
    unsigned int nj, m, mfb; // this stepper keeps no feedback copy of J: mfb goes unused
    dxCountIslandJointsMaxRows(_joint, _nj, &nj, &m, &mfb);

    size_t res = dEFFICIENT_SIZE(sizeof(dReal) * 3 * 4 * (size_t)nb); // invI

    // Stage 0 holds the 2·n_j joint records and the three Stage 0/1 records at once.
    const size_t stage01 = dEFFICIENT_SIZE(sizeof(dxStepperStage0BodiesCallContext)) +
                           dEFFICIENT_SIZE(sizeof(dxStepperStage0JointsCallContext)) +
                           dEFFICIENT_SIZE(sizeof(dxStepperStage1CallContext));
    const size_t sub1_res1 = dEFFICIENT_SIZE(sizeof(dJointWithInfo1) * 2 * (size_t)_nj) + stage01;

    size_t sub1_res2 = dEFFICIENT_SIZE(sizeof(dJointWithInfo1) * ((size_t)_nj + nj)) +
                       dEFFICIENT_SIZE(sizeof(dxStepperLocalContext));
    if (m > 0) {
        const unsigned int mskip = dPAD(m);
        sub1_res2 += dEFFICIENT_SIZE(sizeof(unsigned int) * ((size_t)nj + 1)); // mindex
        sub1_res2 += dEFFICIENT_SIZE(sizeof(dReal) * 2 * 8 * (size_t)m);       // J
        sub1_res2 += dEFFICIENT_SIZE(sizeof(dReal) * (size_t)mskip * m);       // A
        sub1_res2 += 3 * dEFFICIENT_SIZE(sizeof(dReal) * (size_t)m);           // lo, hi, rhs
        sub1_res2 += dEFFICIENT_SIZE(sizeof(int) * (size_t)m);                 // findex

        size_t sub2_res1 = dEFFICIENT_SIZE(sizeof(dxStepperStage3CallContext));
        sub2_res1 += dEFFICIENT_SIZE(sizeof(dReal) * 2 * 8 * (size_t)m); // JinvM
        sub2_res1 += dEFFICIENT_SIZE(sizeof(dReal) * (size_t)m);         // cfm
        sub2_res1 += dEFFICIENT_SIZE(sizeof(dReal) * 8 * (size_t)nb);    // rhs_tmp
        sub2_res1 += dEFFICIENT_SIZE(sizeof(dxStepperStage2CallContext));

        size_t sub2_res2 = dEFFICIENT_SIZE(sizeof(dReal) * (size_t)m); // lambda
        {
            const size_t sub3_res1 = dEstimateSolveLCPMemoryReq((int)m, false);
            const size_t sub3_res2 = dEFFICIENT_SIZE(sizeof(dReal) * 8 * (size_t)nb); // cforce
            sub2_res2 += sub3_res1 > sub3_res2 ? sub3_res1 : sub3_res2;
        }

        sub1_res2 += sub2_res1 > sub2_res2 ? sub2_res1 : sub2_res2;
    } else {
        sub1_res2 += dEFFICIENT_SIZE(sizeof(dxStepperStage3CallContext));
        sub1_res2 += dEFFICIENT_SIZE(sizeof(dReal) * 8 * (size_t)nb); // cforce
    }

    res += sub1_res1 > sub1_res2 ? sub1_res1 : sub1_res2;
    return res;
}

unsigned dxEstimateStepMaxCallCount(unsigned activeThreadCount, unsigned allowedThreadCount)
{
    (void)activeThreadCount;
    return 2 * allowedThreadCount + 4;
}
