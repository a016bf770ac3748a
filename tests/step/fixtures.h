// Shared pieces of the step tests: a stepper of the tests' own that records the islands the island
// processor hands it, and small vector helpers. The library is initialised around each test by
// korvtest::LibraryFixture.
#ifndef KORV_TESTS_STEP_FIXTURES_H
#define KORV_TESTS_STEP_FIXTURES_H

#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include "support/library_fixture.h"
#include "joints/joint.h"
#include "objects.h"
#include "util.h"
#include "islands.h"
#include "step.h"

namespace steptest {


// What the recording stepper saw: per island its bodies and joints in the order handed over.
struct Island {
    std::vector<dxBody *> bodies;
    std::vector<dxJoint *> joints;
    unsigned allowedThreads;
};

struct IslandRecorder {
    std::vector<Island> islands;
    // (body count, joint count) of every estimate asked for.
    std::vector<std::pair<unsigned, unsigned>> estimates;
    // Bytes each island asks for and then takes from its arena: 16 per body and joint, plus 16.
    static size_t requirement(unsigned nb, unsigned nj) { return 16 * ((size_t)nb + nj + 1); }
};

IslandRecorder &recorder();

inline size_t recordingEstimate(dxBody *const *, unsigned nb, dxJoint *const *, unsigned nj)
{
    recorder().estimates.push_back(std::make_pair(nb, nj));
    return IslandRecorder::requirement(nb, nj);
}

inline void recordingStepper(const dxStepperProcessingCallContext *ctx)
{
    Island island;
    island.bodies.assign(ctx->m_islandBodiesStart, ctx->m_islandBodiesStart + ctx->m_islandBodiesCount);
    island.joints.assign(ctx->m_islandJointsStart, ctx->m_islandJointsStart + ctx->m_islandJointsCount);
    island.allowedThreads = ctx->m_stepperAllowedThreads;
    // The arena holds the estimate of the largest island; taking this island's share must fit.
    ctx->m_stepperArena->AllocateBlock(IslandRecorder::requirement(ctx->m_islandBodiesCount, ctx->m_islandJointsCount));
    recorder().islands.push_back(island);
}

inline unsigned recordingCallCount(unsigned, unsigned) { return 0; }

// One step with the recording stepper; true when both halves of the island processor succeed.
inline bool recordIslands(dWorldID w, dReal h = REAL(0.01))
{
    recorder().islands.clear();
    recorder().estimates.clear();
    dxWorldProcessIslandsInfo info;
    if (!dxReallocateWorldProcessContext(w, info, h, &recordingEstimate)) {
        return false;
    }
    return dxProcessIslands(w, info, h, &recordingStepper, &recordingCallCount);
}

inline dJointID ballJoint(dWorldID w, dBodyID b1, dBodyID b2)
{
    dJointID j = dJointCreateBall(w, NULL);
    dJointAttach(j, b1, b2);
    return j;
}

// Rotation angle about the axis of a unit quaternion whose vector part lies on that axis.
inline double angleAbout(const dReal *q, int axis)
{
    return 2.0 * atan2((double)q[1 + axis], (double)q[0]);
}

inline double length3(const dReal *v) { return sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]); }

} // namespace steptest

#endif
