// The work both steppers share: the joint record with the row counts of its getInfo1, the row
// count estimate for the arenas, the bodies' part of Stage 0, preparing a joint's rows for its
// getInfo2 in either stepper's layout, and the posting of stages: the adaptor that makes a stage a
// threaded call, the synchronisation call that widens into the next stage's group, and the two
// chains both steppers start (Stage 0 then Stage 1, and Stage 2 then Stage 3).
#ifndef KORV_SRC_STEPPER_SHARED_H
#define KORV_SRC_STEPPER_SHARED_H

#include <stddef.h>
#include <korv/common.h>
#include "objects.h"
#include "joints/joint.h"
#include "util.h"
#include "islands.h"
#include "threadingutils.h"

// A joint of the step together with the row counts its getInfo1 gave; both steppers keep one per
// joint that has rows.
struct dJointWithInfo1 {
    dxJoint *joint;
    dxJoint::Info1 info;
};

// The joint passes of a step walk joint objects in island order, which is not the order of their
// storage in the joint groups: the object a few joints ahead is fetched while the current one is
// worked on. A contact joint is 288 bytes; five lines cover it from any start.
const unsigned int dxJOINT_PREFETCH_DISTANCE = 4;

// The first `lines` lines of 64 bytes from the start of an object.
inline void dxPrefetchLines(const void *object, unsigned int lines)
{
    const char *p = (const char *)object;
    for (unsigned int i = 0; i != lines; ++i) {
        __builtin_prefetch(p + 64 * (size_t)i);
    }
}

inline void dxPrefetchJoint(const dxJoint *joint)
{
    dxPrefetchLines(joint, 5);
}

// The body passes of a step go through the island's array of body pointers, whose objects lie
// wherever they were allocated: a pass fetches the body a few places ahead while it works on the
// current one. The lines up to the accumulated torque hold everything the passes read (the
// auto-disable state and what follows it they leave alone); a body is 440 bytes with 8-byte
// pointers.
const unsigned int dxBODY_PREFETCH_DISTANCE = 4;

inline void dxPrefetchBody(const dxBody *body)
{
    dxPrefetchLines(body, 6);
}

// For the arena estimates of both steppers: of the joints, how many may have rows (*out_nj), how
// many rows they may have at the most (*out_m), and how many of those belong to joints with a
// feedback record (*out_mfb).
void dxCountIslandJointsMaxRows(dxJoint *const *_joint, unsigned int _nj, unsigned int *out_nj, unsigned int *out_m,
                                unsigned int *out_mfb);

// Stage 0 work that both steppers share: gravity into the accumulated forces of an island's bodies
// (each component that is not 0, bodies without dxBodyNoGravity), and for one body its world
// inverse inertia R·I⁻¹·Rᵀ into invIrow (12 values) with, for a gyroscopic body that can move,
// the implicit gyroscopic torque added to its accumulated torque.
void dxAddGravityToIslandBodies(const dxWorld *world, dxBody *const *body, unsigned int nb);
void dxComputeWorldInertiaAndGyroscopicTorque(dxBody *b, dReal *invIrow, dReal stepsize);
// The whole of that body work, shared by the calls of one island: the first call to take
// *tagsTaken numbers the bodies with their island index, the first to take *gravityTaken adds
// gravity, and every call takes bodies one at a time through *inertiaBodyIndex for their world
// inverse inertia (12 values each in invI).
void dxProcessIslandBodiesStage0(const dxStepperProcessingCallContext *stepperCallContext, dReal *invI,
                                 volatile atomicord32 *tagsTaken, volatile atomicord32 *gravityTaken,
                                 volatile atomicord32 *inertiaBodyIndex);

// The rows of one joint before its getInfo2, in the layout of either stepper: J (Jsize values)
// and c zeroed, cfm at the world's CFM, lo and hi unbounded, no friction index, and Jinfo pointed
// at them. Each row of J is rowskip values; the second body's part of a row lies body2ofs after
// the first body's, and within each part the angular values lie angofs after the linear ones.
void dxPrepareJointRowsForInfo2(dxJoint::Info2Descr *Jinfo, dReal *Jrow, size_t Jsize, int rowskip, size_t angofs,
                                size_t body2ofs, dReal *rhsrow, dReal *cfmrow, dReal *lorow, dReal *hirow,
                                int *findexrow, unsigned int infom, dReal worldCFM);
// After getInfo2: the joint-local friction indices of its infom rows become island rows (the
// joint's first row is island row ofsi). Returns how many rows have a friction index.
unsigned int dxOffsetJointFrictionIndices(int *findexrow, unsigned int infom, unsigned int ofsi);

// ---- Stage calls ----
//
// Every stage of either stepper is a function of its record, void stage(Record *), that cannot
// fail. Posted to the threading implementation it takes the form of a threaded call: the record is
// the call's context, the instance index and the releasee go unused, and the call reports success.

template <class StageFunction>
struct dxStageRecordOf;

template <class Record>
struct dxStageRecordOf<void (*)(Record *)> {
    typedef Record type;
};

template <auto Stage>
using dxStageRecord = typename dxStageRecordOf<decltype(Stage)>::type;

template <auto Stage>
int dxStageCall(void *record, dcallindex_t, dCallReleaseeID)
{
    Stage(static_cast<dxStageRecord<Stage> *>(record));
    return 1;
}

// A group of `threads` calls of Stage releasing `releasee`, which already counts all of them: all
// but one are posted, that one runs on this thread and then gives up its dependency.
template <auto Stage>
void dxRunStageGroupWithOneMemberHere(const dxWorld *world, dCallReleaseeID releasee, unsigned int threads,
                                      dxStageRecord<Stage> *record, const char *memberName)
{
    if (threads > 1) {
        world->PostThreadedCallsGroup(NULL, threads - 1, releasee, &dxStageCall<Stage>, record, memberName);
    }
    Stage(record);
    world->AlterThreadedCallDependenciesCount(releasee, -1);
}

// A synchronisation call that widens itself into the group of the next stage: it raises its own
// dependency count by the group's size, GroupThreads(record), and runs the group (one member
// here), so that whatever waits for it waits for the whole group. The record reaches the world
// through its m_stepperCallContext.
template <auto Stage, auto GroupThreads, const char *GroupName>
int dxSyncIntoStageGroupCall(void *record, dcallindex_t, dCallReleaseeID callThisReleasee)
{
    dxStageRecord<Stage> *stageRecord = static_cast<dxStageRecord<Stage> *>(record);
    const dxWorld *world = stageRecord->m_stepperCallContext->m_world;
    const unsigned int threads = GroupThreads(stageRecord);
    world->AlterThreadedCallDependenciesCount(callThisReleasee, threads);
    dxRunStageGroupWithOneMemberHere<Stage>(world, callThisReleasee, threads, stageRecord, GroupName);
    return 1;
}

// ---- The chains both steppers start ----
//
// `Stages` describes one stepper: its stage functions Stage0Bodies, Stage0Joints, Stage1, Stage2a,
// Stage2b, Stage2c and Stage3, the group sizes BodyThreads(callContext), Stage2aThreads,
// Stage2bThreads and Stage2cThreads (of the Stage 2 record), and the names of the calls. The stage
// functions of a stepper are named <prefix>_Stage0_Bodies and so on, its calls "<name> Stage1"
// and so on; the two macros below spell those members from the prefix and the name.
#define dxSTAGE_CHAIN_FUNCTIONS(prefix)                                                            \
    static constexpr auto Stage0Bodies = &prefix##_Stage0_Bodies;                                  \
    static constexpr auto Stage0Joints = &prefix##_Stage0_Joints;                                  \
    static constexpr auto Stage1 = &prefix##_Stage1;                                               \
    static constexpr auto Stage2a = &prefix##_Stage2a;                                             \
    static constexpr auto Stage2b = &prefix##_Stage2b;                                             \
    static constexpr auto Stage2c = &prefix##_Stage2c;                                             \
    static constexpr auto Stage3 = &prefix##_Stage3;

#define dxSTAGE_CHAIN_CALL_NAMES(name)                                                             \
    static constexpr char kStage0BodiesName[] = name " Stage0-Bodies";                             \
    static constexpr char kStage0JointsName[] = name " Stage0-Joints";                             \
    static constexpr char kStage1Name[] = name " Stage1";                                          \
    static constexpr char kStage2aName[] = name " Stage2a";                                        \
    static constexpr char kStage2aSyncName[] = name " Stage2a Sync";                               \
    static constexpr char kStage2bName[] = name " Stage2b";                                        \
    static constexpr char kStage2bSyncName[] = name " Stage2b Sync";                               \
    static constexpr char kStage2cName[] = name " Stage2c";                                        \
    static constexpr char kStage3Name[] = name " Stage3";

// Stage 0, then Stage 1. With one thread they run here in turn. Otherwise Stage 1 is posted to
// wait for the joints' call and the bodies' group and to release the island's final releasee; the
// joints' call is posted and the bodies' group runs with one member here. From then on Stage 1 may
// run and reuse the records' memory.
template <class Stages>
void dxRunStage0ThenStage1(const dxStepperProcessingCallContext *callContext,
                           dxStageRecord<Stages::Stage0Bodies> *bodiesRecord,
                           dxStageRecord<Stages::Stage0Joints> *jointsRecord,
                           dxStageRecord<Stages::Stage1> *stage1Record)
{
    if (callContext->m_stepperAllowedThreads == 1) {
        Stages::Stage0Bodies(bodiesRecord);
        Stages::Stage0Joints(jointsRecord);
        Stages::Stage1(stage1Record);
        return;
    }

    const dxWorld *world = callContext->m_world;
    const unsigned int bodyThreads = Stages::BodyThreads(callContext);

    dCallReleaseeID stage1CallReleasee;
    world->PostThreadedCallForUnawareReleasee(NULL, &stage1CallReleasee, bodyThreads + 1, callContext->m_finalReleasee,
                                              NULL, &dxStageCall<Stages::Stage1>, stage1Record, 0, Stages::kStage1Name);

    world->PostThreadedCall(NULL, NULL, 0, stage1CallReleasee, NULL, &dxStageCall<Stages::Stage0Joints>, jointsRecord,
                            0, Stages::kStage0JointsName);

    dxRunStageGroupWithOneMemberHere<Stages::Stage0Bodies>(world, stage1CallReleasee, bodyThreads, bodiesRecord,
                                                           Stages::kStage0BodiesName);
}

// Stage 1's chain over the rows: Stage 2a, 2b and 2c, then Stage 3. With one thread they run here
// in turn. Otherwise Stage 3 waits for the 2b sync call, which widens into the 2c group and waits
// for the 2a sync call, which widens into the 2b group and waits for the 2a group; the 2a group
// runs with one member here.
template <class Stages>
void dxRunRowStagesThenStage3(dxStageRecord<Stages::Stage2a> *stage2Record, dxStageRecord<Stages::Stage3> *stage3Record)
{
    const dxStepperProcessingCallContext *callContext = stage2Record->m_stepperCallContext;
    if (callContext->m_stepperAllowedThreads == 1) {
        Stages::Stage2a(stage2Record);
        Stages::Stage2b(stage2Record);
        Stages::Stage2c(stage2Record);
        Stages::Stage3(stage3Record);
        return;
    }

    const dxWorld *world = callContext->m_world;

    dCallReleaseeID stage3CallReleasee;
    world->PostThreadedCallForUnawareReleasee(NULL, &stage3CallReleasee, 1, callContext->m_finalReleasee, NULL,
                                              &dxStageCall<Stages::Stage3>, stage3Record, 0, Stages::kStage3Name);

    dCallReleaseeID stage2bSyncReleasee;
    world->PostThreadedCall(NULL, &stage2bSyncReleasee, 1, stage3CallReleasee, NULL,
                            &dxSyncIntoStageGroupCall<Stages::Stage2c, Stages::Stage2cThreads, Stages::kStage2cName>,
                            stage2Record, 0, Stages::kStage2bSyncName);

    const unsigned int stage2aThreads = Stages::Stage2aThreads(stage2Record);
    dCallReleaseeID stage2aSyncReleasee;
    world->PostThreadedCall(NULL, &stage2aSyncReleasee, stage2aThreads, stage2bSyncReleasee, NULL,
                            &dxSyncIntoStageGroupCall<Stages::Stage2b, Stages::Stage2bThreads, Stages::kStage2bName>,
                            stage2Record, 0, Stages::kStage2aSyncName);

    dxRunStageGroupWithOneMemberHere<Stages::Stage2a>(world, stage2aSyncReleasee, stage2aThreads, stage2Record,
                                                      Stages::kStage2aName);
}

#endif
