// The exact stepper: one island per call, its constraint forces from a boxed LCP solved by the
// Dantzig-type solver, then integration of every body of the island.
#ifndef KORV_SRC_STEP_H
#define KORV_SRC_STEP_H

#include <stddef.h>
#include <korv/common.h>
#include "objects.h"
#include "joints/joint.h"
#include "util.h"
#include "islands.h"
#include "stepper_shared.h"

// The island stepper, its arena estimate and its call-count estimate, as the island processor
// takes them.
void dxStepIsland(const dxStepperProcessingCallContext *callContext);
size_t dxEstimateStepMemoryRequirements(dxBody *const *body, unsigned int nb, dxJoint *const *_joint,
                                        unsigned int _nj);
unsigned dxEstimateStepMaxCallCount(unsigned activeThreadCount, unsigned allowedThreadCount);

// Products on body rows of 8 values (linear x, y, z, pad, angular x, y, z, pad). Only positions
// 0, 1, 2, 4, 5, 6 take part; the pads are never read.
//
// A[i·Askip + j] += Σ_k B[8i + k]·C[8j + k] for i < p, j < r   (A += B·Cᵀ)
void MultiplyAdd2_p8r(dReal *A, const dReal *B, const dReal *C, unsigned p, unsigned r, unsigned Askip);
// A[i] -= Σ_k B[8i + k]·C[k] for i < p
void MultiplySub0_p81(dReal *A, const dReal *B, const dReal *C, unsigned p);
// A[k] += Σ_i B[8i + k]·C[i] over i < q   (A += Bᵀ·C)
void MultiplyAdd1_8q1(dReal *A, const dReal *B, const dReal *C, unsigned q);
// A[k] = Σ_i B[8i + k]·C[i] over i < q; positions 3 and 7 of A are left alone
void Multiply1_8q1(dReal *A, const dReal *B, const dReal *C, unsigned q);

#endif
