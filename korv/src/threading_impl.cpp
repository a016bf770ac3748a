// The library's threading implementations and the public threading functions. The only
// implementation is the self-threaded one: posted calls run in the thread that waits for them,
// and its mutexes do nothing. There is no multi-threaded implementation and no thread pool.

#include <korv/threading.h>
#include <korv/threading_impl.h>
#include "checks.h"
#include "threading_atomics_provs.h"
#include "threading_base.h"
#include "threading_fake_sync.h"
#include "threading_impl_templates.h"

// Builds the self-threaded implementation by plugging the fake lull, mutex, atomics and wakeup
// into the job templates, and makes it reachable through opaque handles. Worlds use it through
// g_builtin_threading_functions, whose entries turn the handle back into an object and forward to
// its virtual methods; applications create, control and free it through the extern "C" functions.
// Those accept a null implementation handle, the record's entries do not. The multi-threaded
// allocator and the thread pool functions have no implementation to offer and return null or do
// nothing.
typedef dxtemplateJobListContainer<dxFakeLull, dxFakeMutex, dxFakeAtomicsProvider> dxSelfThreadedJobListContainer;
// Handler and implementation name the same container type and have to change together.
// dxSelfWakeup fits only while the waiting thread itself runs the posted calls, because it cannot
// block until another thread signals it.
typedef dxtemplateJobListSelfHandler<dxSelfWakeup, dxSelfThreadedJobListContainer> dxSelfThreadedJobListHandler;
typedef dxtemplateThreadingImplementation<dxSelfThreadedJobListContainer, dxSelfThreadedJobListHandler>
    dxSelfThreadedThreading;

// The entries of g_builtin_threading_functions: each treats the handle as the implementation.

static inline dxIThreadingImplementation *ImplFromHandle(dThreadingImplementationID impl)
{
    // The cast undoes the one in dThreadingAllocateSelfThreadedImplementation, so a handle must
    // have been made from a dxIThreadingImplementation pointer, not from a pointer to the derived
    // class, whose address may differ. Null is not checked.
    return (dxIThreadingImplementation *)impl;
}

// The call inside goes to the virtual method of the same name, not back to this function. The
// returned handle is the group's own address, which the three entries below cast back.
static dMutexGroupID AllocMutexGroup(dThreadingImplementationID impl, dmutexindex_t Mutex_count,
                                     const char *const *Mutex_names_ptr)
{
    (void)Mutex_names_ptr; // diagnostics only
    return (dMutexGroupID)ImplFromHandle(impl)->AllocMutexGroup(Mutex_count);
}

static void FreeMutexGroup(dThreadingImplementationID impl, dMutexGroupID mutex_group)
{
    ImplFromHandle(impl)->FreeMutexGroup((dIMutexGroup *)mutex_group);
}

static void LockMutexGroupMutex(dThreadingImplementationID impl, dMutexGroupID mutex_group, dmutexindex_t mutex_index)
{
    ImplFromHandle(impl)->LockMutexGroupMutex((dIMutexGroup *)mutex_group, mutex_index);
}

static void UnlockMutexGroupMutex(dThreadingImplementationID impl, dMutexGroupID mutex_group, dmutexindex_t mutex_index)
{
    ImplFromHandle(impl)->UnlockMutexGroupMutex((dIMutexGroup *)mutex_group, mutex_index);
}

static dCallWaitID AllocThreadedCallWait(dThreadingImplementationID impl)
{
    return (dCallWaitID)ImplFromHandle(impl)->AllocACallWait();
}

// Kept apart from the wait entry, so a caller decides when a signal is dropped;
// WaitThreadedCallExclusively calls it straight after each wait.
static void ResetThreadedCallWait(dThreadingImplementationID impl, dCallWaitID call_wait)
{
    ImplFromHandle(impl)->ResetACallWait((dxICallWait *)call_wait);
}

static void FreeThreadedCallWait(dThreadingImplementationID impl, dCallWaitID call_wait)
{
    ImplFromHandle(impl)->FreeACallWait((dxICallWait *)call_wait);
}

// out_post_releasee and call_wait may be null, as they are in posts made by the group functions of
// dxThreadingBase; a null call_wait stays null through the cast.
static void PostThreadedCall(dThreadingImplementationID impl, int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                             ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                             dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
                             dcallindex_t instance_index, const char *call_name)
{
    (void)call_name; // diagnostics only
    ImplFromHandle(impl)->ScheduleNewJob(out_summary_fault, out_post_releasee, dependencies_count, dependent_releasee,
                                         (dxICallWait *)call_wait, call_func, call_context, instance_index);
}

static void AlterThreadedCallDependenciesCount(dThreadingImplementationID impl, dCallReleaseeID target_releasee,
                                               ddependencychange_t dependencies_count_change)
{
    ImplFromHandle(impl)->AlterJobDependenciesCount(target_releasee, dependencies_count_change);
}

// timeout_time_ptr is handed on, but dxSelfWakeup ignores it, so a time-out does not cut a
// self-threaded wait short.
static void WaitThreadedCall(dThreadingImplementationID impl, int *out_wait_status, dCallWaitID call_wait,
                             const dThreadedWaitTime *timeout_time_ptr, const char *wait_name)
{
    (void)wait_name; // diagnostics only
    ImplFromHandle(impl)->WaitJobCompletion(out_wait_status, (dxICallWait *)call_wait, timeout_time_ptr);
}

static unsigned RetrieveThreadingThreadCount(dThreadingImplementationID impl)
{
    return ImplFromHandle(impl)->RetrieveActiveThreadsCount();
}

static int PreallocateResourcesForThreadedCalls(dThreadingImplementationID impl,
                                                ddependencycount_t max_simultaneous_calls_estimate)
{
    // The bool becomes 1 or 0, which dxThreadingBase turns back into a bool by comparing with 0.
    return ImplFromHandle(impl)->PreallocateJobInfos(max_simultaneous_calls_estimate);
}

// The entries are matched to the record's fields by position, so their order must follow the
// struct. Lock and unlock share one signature, as do reset and free of a wait object, so swapping
// either pair would still compile. The extern declaration in threading_base.h gives this constant
// external linkage.
const dxThreadingFunctionsInfo g_builtin_threading_functions = {
    (unsigned)sizeof(dxThreadingFunctionsInfo),
    &AllocMutexGroup,
    &FreeMutexGroup,
    &LockMutexGroupMutex,
    &UnlockMutexGroupMutex,
    &AllocThreadedCallWait,
    &ResetThreadedCallWait,
    &FreeThreadedCallWait,
    &PostThreadedCall,
    &AlterThreadedCallDependenciesCount,
    &WaitThreadedCall,
    &RetrieveThreadingThreadCount,
    &PreallocateResourcesForThreadedCalls,
};

extern "C" dThreadingImplementationID dThreadingAllocateSelfThreadedImplementation()
{
    dxSelfThreadedThreading *threading = new dxSelfThreadedThreading();
    // A failed initialisation is undone through FreeInstance, the one way to destroy an
    // implementation, and the caller gets null.
    if (threading != NULL && !threading->InitializeObject()) {
        threading->FreeInstance();
        threading = NULL;
    }
    // Converts to the interface before making the handle, since ImplFromHandle casts straight back
    // to that type.
    dxIThreadingImplementation *impl = threading;
    return (dThreadingImplementationID)impl;
}

// Callers must be ready for null. Passed on to dThreadingImplementationGetFunctions it yields a
// null record, and assigning that pair puts a world back on its default implementation.
extern "C" dThreadingImplementationID dThreadingAllocateMultiThreadedImplementation()
{
    return NULL;
}

extern "C" const dThreadingFunctionsInfo *dThreadingImplementationGetFunctions(dThreadingImplementationID impl)
{
    // Null in gives null out, which keeps handle and record both set or both null, as
    // AssignThreadingImpl demands.
    return impl != NULL ? &g_builtin_threading_functions : NULL;
}

extern "C" void dThreadingImplementationShutdownProcessing(dThreadingImplementationID impl)
{
    if (impl != NULL) {
        ImplFromHandle(impl)->ShutdownProcessing();
    }
}

extern "C" void dThreadingImplementationCleanupForRestart(dThreadingImplementationID impl)
{
    if (impl != NULL) {
        ImplFromHandle(impl)->CleanupForRestart();
    }
}

// Worlds do not own their assigned implementation and are not told of its end, so any world still
// using this one needs another assignment first.
extern "C" void dThreadingFreeImplementation(dThreadingImplementationID impl)
{
    if (impl != NULL) {
        ImplFromHandle(impl)->FreeInstance();
    }
}

// Runs in the calling thread, and the callback and its context go to the implementation unchanged.
extern "C" void dExternalThreadingServeMultiThreadedImplementation(dThreadingImplementationID impl,
                                                                   dThreadReadyToServeCallback *readiness_callback,
                                                                   void *callback_context)
{
    if (impl != NULL) {
        ImplFromHandle(impl)->StickToJobsProcessing(readiness_callback, callback_context);
    }
}

extern "C" dThreadingThreadPoolID dThreadingAllocateThreadPool(unsigned thread_count, dsizeint stack_size,
                                                               unsigned korv_data_allocate_flags, void *reserved)
{
    (void)stack_size;
    (void)korv_data_allocate_flags;
    (void)reserved;
    // A count of 0 is a caller's error even though no pool is created for other counts either; the
    // result is null.
    dAASSERT(thread_count != 0);
    return NULL;
}

extern "C" void dThreadingThreadPoolServeMultiThreadedImplementation(dThreadingThreadPoolID pool,
                                                                     dThreadingImplementationID impl)
{
    (void)pool;
    (void)impl;
}

// Returns at once, as there is no pool whose threads could be busy.
extern "C" void dThreadingThreadPoolWaitIdleState(dThreadingThreadPoolID pool)
{
    (void)pool;
}

extern "C" void dThreadingFreeThreadPool(dThreadingThreadPoolID pool)
{
    (void)pool;
}
