// The work both steppers share: the joint record with the row counts of its getInfo1, the row
// count estimate for the arenas, the bodies' part of Stage 0, and preparing a joint's rows for its
// getInfo2 in either stepper's layout.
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

#endif
