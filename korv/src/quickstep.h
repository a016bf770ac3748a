// The iterative stepper: one island per call, its constraint forces from a fixed number of
// projected Gauss-Seidel (successive over-relaxation) sweeps over the rows, then integration.
#ifndef KORV_SRC_QUICKSTEP_H
#define KORV_SRC_QUICKSTEP_H

#include <stddef.h>
#include <korv/common.h>
#include "objects.h"
#include "joints/joint.h"
#include "util.h"
#include "islands.h"
#include "stepper_shared.h"

// The island stepper, its arena estimate and its call-count estimate, as the island processor
// takes them.
void dxQuickStepIsland(const dxStepperProcessingCallContext *callContext);
size_t dxEstimateQuickStepMemoryRequirements(dxBody *const *body, unsigned int nb, dxJoint *const *_joint,
                                             unsigned int _nj);
unsigned dxEstimateQuickStepMaxCallCount(unsigned activeThreadCount, unsigned allowedThreadCount);

// A[k] = Σ_i B[12i + k]·C[i] over i < q, for k = 0 to 5: the force and torque of q rows of 12.
void Multiply1_12q1(dReal *A, const dReal *B, const dReal *C, unsigned int q);

// How many calls a data-parallel stage of the given complexity asks for when its work is split
// into chunks of step_size items: one per chunk, at most max_threads.
template <unsigned int step_size>
inline unsigned int CalculateOptimalThreadsCount(unsigned int complexity, unsigned int max_threads)
{
    const unsigned int raw_threads = (complexity > step_size ? complexity : step_size) / step_size;
    return raw_threads < max_threads ? raw_threads : max_threads;
}

#endif
