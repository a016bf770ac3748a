// The counting threading implementation for watching the addLimot lock.
#include "support/addlimot_lock.h"

#include "objects.h"
#include "threading_base.h"
#include "util.h"
#include "islands.h"

namespace korvtest {

namespace {

// Counts mutex locks and unlocks by swapping two entries in a copy of a self-threaded
// implementation's function record. The two wrappers bump a counter and then forward through
// g_inner. Counters and g_inner are file-wide, so instances share them, and a count sums one index
// over every mutex group.
int g_locks[3], g_unlocks[3];
const dThreadingFunctionsInfo *g_inner = NULL;

void countingLock(dThreadingImplementationID impl, dMutexGroupID group, dmutexindex_t index)
{
    // The index must be 0 to 2, the bounds of the counters.
    g_locks[index]++;
    g_inner->lock_group_mutex(impl, group, index);
}

void countingUnlock(dThreadingImplementationID impl, dMutexGroupID group, dmutexindex_t index)
{
    g_unlocks[index]++;
    g_inner->unlock_group_mutex(impl, group, index);
}

size_t noStepperMemory(dxBody *const *, unsigned, dxJoint *const *, unsigned)
{
    // Zero bytes, since install wants the processing context and runs no stepper.
    return 0;
}

} // namespace

bool LockCountingThreading::install(dWorldID w)
{
    m_impl = dThreadingAllocateSelfThreadedImplementation();
    if (m_impl == NULL) {
        return false;
    }
    // Set before the world receives the record, because both wrappers call through it.
    g_inner = dThreadingImplementationGetFunctions(m_impl);
    m_functions = *g_inner;
    m_functions.lock_group_mutex = &countingLock;
    m_functions.unlock_group_mutex = &countingUnlock;
    w->AssignThreadingImpl(&m_functions, m_impl);
    dxWorldProcessIslandsInfo islands;
    if (!dxReallocateWorldProcessContext(w, islands, REAL(0.01), &noStepperMemory)) {
        return false;
    }
    // Drops whatever was counted while the context was being prepared.
    reset();
    return true;
}

void LockCountingThreading::release()
{
    if (m_impl != NULL) {
        dThreadingFreeImplementation(m_impl);
        // Makes a repeated release do nothing.
        m_impl = NULL;
    }
}

void LockCountingThreading::reset()
{
    for (int i = 0; i < 3; i++) {
        g_locks[i] = g_unlocks[i] = 0;
    }
}

int LockCountingThreading::locks(int index)
{
    return g_locks[index];
}

int LockCountingThreading::unlocks(int index)
{
    return g_unlocks[index];
}

int LockCountingThreading::addLimotLocks()
{
    return g_locks[dxWorldProcessContext::dxPCM_STEPPER_ADDLIMOT_SERIALIZE];
}

int LockCountingThreading::addLimotUnlocks()
{
    return g_unlocks[dxWorldProcessContext::dxPCM_STEPPER_ADDLIMOT_SERIALIZE];
}

} // namespace korvtest
