// Islands: what island building hands the island processor, what a stepper receives for one
// island, the three functions through which a stepper plugs in, and the two passes of a step.
#ifndef KORV_SRC_ISLANDS_H
#define KORV_SRC_ISLANDS_H

#include <stddef.h>
#include <korv/common.h>
#include "objects.h"
#include "threading_base.h"
#include "util.h"

// The result of island building; the arrays live in the islands arena of the processing context.
// The island thread counts are read once per step, while the step is prepared, so that the pool
// of stepper arenas and the workers that take them out always agree.
enum dxISLANDSIZESELEMENT {
    dxISE_BODIES_COUNT,
    dxISE_JOINTS_COUNT,

    dxISE__MAX
};

struct dxWorldProcessIslandsInfo {
    dxWorldProcessIslandsInfo()
        : m_IslandCount(0), m_pIslandSizes(NULL), m_pBodies(NULL), m_pJoints(NULL), m_uiActiveThreadCount(0),
          m_uiIslandThreadCount(0)
    {
    }

    void AssignInfo(size_t islandCount, const unsigned *islandSizes, dxBody *const *bodies, dxJoint *const *joints)
    {
        m_IslandCount = islandCount;
        m_pIslandSizes = islandSizes;
        m_pBodies = bodies;
        m_pJoints = joints;
    }

    size_t GetIslandsCount() const { return m_IslandCount; }
    const unsigned *GetIslandSizes() const { return m_pIslandSizes; }
    dxBody *const *GetBodiesArray() const { return m_pBodies; }
    dxJoint *const *GetJointsArray() const { return m_pJoints; }

    size_t m_IslandCount;
    const unsigned *m_pIslandSizes;  // dxISE__MAX counts per island
    dxBody *const *m_pBodies;        // the bodies of all islands, island after island
    dxJoint *const *m_pJoints;       // the joints of all islands, island after island
    unsigned m_uiActiveThreadCount;  // the threading implementation's active threads
    unsigned m_uiIslandThreadCount;  // island workers: the above, capped by the world's limit
};

// What a stepper receives for one island.
struct dxStepperProcessingCallContext {
    dxStepperProcessingCallContext(const dxWorld *world, dReal stepSize, unsigned stepperAllowedThreads,
                                   dxWorldProcessMemArena *stepperArena, dxBody *const *islandBodiesStart,
                                   dxJoint *const *islandJointsStart)
        : m_world(world), m_stepSize(stepSize), m_stepperArena(stepperArena), m_finalReleasee(NULL),
          m_islandBodiesStart(islandBodiesStart), m_islandJointsStart(islandJointsStart), m_islandBodiesCount(0),
          m_islandJointsCount(0), m_stepperAllowedThreads(stepperAllowedThreads)
    {
    }

    void AssignIslandSelection(dxBody *const *islandBodiesStart, dxJoint *const *islandJointsStart,
                               unsigned islandBodiesCount, unsigned islandJointsCount)
    {
        m_islandBodiesStart = islandBodiesStart;
        m_islandJointsStart = islandJointsStart;
        m_islandBodiesCount = islandBodiesCount;
        m_islandJointsCount = islandJointsCount;
    }

    dxBody *const *GetSelectedIslandBodiesEnd() const { return m_islandBodiesStart + m_islandBodiesCount; }
    dxJoint *const *GetSelectedIslandJointsEnd() const { return m_islandJointsStart + m_islandJointsCount; }

    void AssignStepperCallFinalReleasee(dCallReleaseeID finalReleasee) { m_finalReleasee = finalReleasee; }

    const dxWorld *m_world;
    dReal m_stepSize;
    dxWorldProcessMemArena *m_stepperArena;  // on entry at the island's initial state
    dCallReleaseeID m_finalReleasee;          // must not start before the stepper and its calls end
    dxBody *const *m_islandBodiesStart;
    dxJoint *const *m_islandJointsStart;
    unsigned m_islandBodiesCount;
    unsigned m_islandJointsCount;
    unsigned m_stepperAllowedThreads;        // threads the stepper may use for its own stages
};

// The three functions through which a stepper plugs into the island processor.
typedef void (*dstepper_fn_t)(const dxStepperProcessingCallContext *callContext);
// Arena bytes the stepper needs for one island, a multiple of 16.
typedef size_t (*dmemestimate_fn_t)(dxBody *const *body, unsigned nb, dxJoint *const *_joint, unsigned _nj);
// The largest number of calls one island's stepper has posted and not yet seen completed.
typedef unsigned (*dmaxcallcountestimate_fn_t)(unsigned activeThreadCount, unsigned allowedThreadCount);

// Prepares the working memory, runs the auto-disable pass, builds the islands and sizes one
// stepper arena per island worker. False when memory or synchronisation objects cannot be had.
bool dxReallocateWorldProcessContext(dxWorld *world, dxWorldProcessIslandsInfo &islandsInfo, dReal stepSize,
                                     dmemestimate_fn_t stepperEstimate);
// Steps every island through the world's threading implementation. False when the implementation
// cannot prepare its calls or a posted call reports a fault. ownSelfThreadedImplementation: the
// implementation is one of the library's own self-threaded ones that no host sees (the
// process-wide default, or one made for this step alone); with one island thread the islands are
// then stepped here in turn, as that implementation would run the posted calls.
bool dxProcessIslands(dxWorld *world, const dxWorldProcessIslandsInfo &islandsInfo, dReal stepSize,
                      dstepper_fn_t stepper, dmaxcallcountestimate_fn_t maxCallCountEstimator,
                      bool ownSelfThreadedImplementation = false);

#endif
