/* The threading interface: the record of entry points through which a world reaches a threading
   implementation, and its handle and scalar types. */
#ifndef KORV_THREADING_H
#define KORV_THREADING_H

#include <time.h>
#include <korv/korvconfig.h>

KORV_EXTERN_C_BEGIN

struct dxThreadingImplementation;
typedef struct dxThreadingImplementation *dThreadingImplementationID;

typedef duint32 dmutexindex_t;
struct dxMutexGroup;
typedef struct dxMutexGroup *dMutexGroupID;

/* Make a group of Mutex_count mutexes, indices 0 to count-1; the names (may be null) serve
   diagnostics only. Null on failure. */
typedef dMutexGroupID dMutexGroupAllocFunction(dThreadingImplementationID impl, dmutexindex_t Mutex_count,
                                               const char *const *Mutex_names_ptr);
typedef void dMutexGroupFreeFunction(dThreadingImplementationID impl, dMutexGroupID mutex_group);
typedef void dMutexGroupMutexLockFunction(dThreadingImplementationID impl, dMutexGroupID mutex_group,
                                          dmutexindex_t mutex_index);
typedef void dMutexGroupMutexUnlockFunction(dThreadingImplementationID impl, dMutexGroupID mutex_group,
                                            dmutexindex_t mutex_index);

struct dxCallReleasee;
typedef struct dxCallReleasee *dCallReleaseeID;

struct dxCallWait;
typedef struct dxCallWait *dCallWaitID;

typedef duintptr ddependencycount_t;
typedef dintptr ddependencychange_t;
typedef duintptr dcallindex_t;

/* Body of a posted call: nonzero is success, 0 a fault. callThisReleasee is the running call's
   own handle, through which it may make itself wait for calls it posts. */
typedef int dThreadedCallFunction(void *callContext, dcallindex_t callInstanceIndex,
                                  dCallReleaseeID callThisReleasee);

/* Time-out of a wait; a null pointer in its place means no time-out. */
typedef struct dxThreadedWaitTime {
    time_t wait_sec;
    unsigned long wait_nsec;
} dThreadedWaitTime;

typedef dCallWaitID dThreadedCallWaitAllocFunction(dThreadingImplementationID impl);
typedef void dThreadedCallWaitResetFunction(dThreadingImplementationID impl, dCallWaitID call_wait);
typedef void dThreadedCallWaitFreeFunction(dThreadingImplementationID impl, dCallWaitID call_wait);

/* A posted call may start once its dependency count is 0; it completes when its function has
   returned and every call that names it as dependent has completed. On completion it signals
   call_wait, stores its fault state (1 when it or a call that released it failed) into
   *out_summary_fault, and releases one count of dependent_releasee, which must already count
   it. */
typedef void dThreadedCallPostFunction(dThreadingImplementationID impl, int *out_summary_fault,
                                       dCallReleaseeID *out_post_releasee,
                                       ddependencycount_t dependencies_count,
                                       dCallReleaseeID dependent_releasee, dCallWaitID call_wait,
                                       dThreadedCallFunction *call_func, void *call_context,
                                       dcallindex_t instance_index, const char *call_name);

typedef void dThreadedCallDependenciesCountAlterFunction(dThreadingImplementationID impl,
                                                         dCallReleaseeID target_releasee,
                                                         ddependencychange_t dependencies_count_change);

/* *out_wait_status receives 1 when the wait object was signalled, 0 when the time-out passed. */
typedef void dThreadedCallWaitFunction(dThreadingImplementationID impl, int *out_wait_status,
                                       dCallWaitID call_wait, const dThreadedWaitTime *timeout_time_ptr,
                                       const char *wait_name);

typedef unsigned dThreadingImplThreadCountRetrieveFunction(dThreadingImplementationID impl);

/* Nonzero when posting at most max_simultaneous_calls_estimate outstanding calls cannot run out
   of resources. */
typedef int dThreadingImplResourcesForCallsPreallocateFunction(dThreadingImplementationID impl,
                                                               ddependencycount_t max_simultaneous_calls_estimate);

typedef struct dxThreadingFunctionsInfo {
    unsigned struct_size; /* sizeof the record as its filler compiled it */

    dMutexGroupAllocFunction *alloc_mutex_group;
    dMutexGroupFreeFunction *free_mutex_group;
    dMutexGroupMutexLockFunction *lock_group_mutex;
    dMutexGroupMutexUnlockFunction *unlock_group_mutex;

    dThreadedCallWaitAllocFunction *alloc_call_wait;
    dThreadedCallWaitResetFunction *reset_call_wait;
    dThreadedCallWaitFreeFunction *free_call_wait;

    dThreadedCallPostFunction *post_call;
    dThreadedCallDependenciesCountAlterFunction *alter_call_dependencies_count;
    dThreadedCallWaitFunction *wait_call;

    dThreadingImplThreadCountRetrieveFunction *retrieve_thread_count;
    dThreadingImplResourcesForCallsPreallocateFunction *preallocate_resources_for_calls;
} dThreadingFunctionsInfo;

KORV_EXTERN_C_END

#endif
