// The caller's side of threading: the abstract implementation behind the function record, and
// dxThreadingBase, which every world embeds to find the implementation in force and to post,
// wait and lock through it.
#ifndef KORV_SRC_THREADING_BASE_H
#define KORV_SRC_THREADING_BASE_H

#include <korv/threading.h>
#include <korv/threading_impl.h>
#include "checks.h"

// What an implementation sees of the mutex groups and wait objects it hands out.
struct dIMutexGroup;
struct dxICallWait;

// A threading implementation of the library. Its handle (dThreadingImplementationID) is its
// address; g_builtin_threading_functions forwards each entry of the record to one operation.
class dxIThreadingImplementation {
public:
    virtual void FreeInstance() = 0;

    virtual dIMutexGroup *AllocMutexGroup(dmutexindex_t Mutex_count) = 0;
    virtual void FreeMutexGroup(dIMutexGroup *mutex_group) = 0;
    virtual void LockMutexGroupMutex(dIMutexGroup *mutex_group, dmutexindex_t mutex_index) = 0;
    virtual void UnlockMutexGroupMutex(dIMutexGroup *mutex_group, dmutexindex_t mutex_index) = 0;

    virtual dxICallWait *AllocACallWait() = 0;
    virtual void ResetACallWait(dxICallWait *call_wait) = 0;
    virtual void FreeACallWait(dxICallWait *call_wait) = 0;

    virtual bool PreallocateJobInfos(ddependencycount_t max_simultaneous_calls_estimate) = 0;
    virtual void ScheduleNewJob(int *fault_accumulator_ptr, dCallReleaseeID *out_post_releasee_ptr,
                                ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                                dxICallWait *call_wait, dThreadedCallFunction *call_func, void *call_context,
                                dcallindex_t instance_index) = 0;
    virtual void AlterJobDependenciesCount(dCallReleaseeID target_releasee,
                                           ddependencychange_t dependencies_count_change) = 0;
    virtual void WaitJobCompletion(int *out_wait_status_ptr, dxICallWait *call_wait,
                                   const dThreadedWaitTime *timeout_time_ptr) = 0;

    virtual unsigned RetrieveActiveThreadsCount() = 0;
    virtual void StickToJobsProcessing(dThreadReadyToServeCallback *readiness_callback,
                                       void *callback_context) = 0;
    virtual void ShutdownProcessing() = 0;
    virtual void CleanupForRestart() = 0;

protected:
    // Destroyed only through FreeInstance.
    ~dxIThreadingImplementation() {}
};

// The record whose entries forward to the operations above; the same for every implementation
// of the library.
extern const dxThreadingFunctionsInfo g_builtin_threading_functions;

// Where dxThreadingBase gets an implementation when none is assigned.
class dxIThreadingDefaultImplProvider {
public:
    // Stores the default implementation's handle and returns its record.
    virtual const dxThreadingFunctionsInfo *RetrieveThreadingDefaultImpl(
        dThreadingImplementationID &out_default_impl) = 0;

protected:
    ~dxIThreadingDefaultImplProvider() {}
};

// The threading access of a world. The implementation in force is looked up on every operation,
// so an assignment takes effect at the next one. Nothing here locks or changes state while it
// forwards.
class dxThreadingBase {
public:
    dxThreadingBase() : m_default_impl_provider(NULL), m_functions_info(NULL), m_threading_impl(NULL) {}

    void SetThreadingDefaultImplProvider(dxIThreadingDefaultImplProvider *provider)
    {
        m_default_impl_provider = provider;
    }

    // Both null (back to the provider's default) or both set.
    void AssignThreadingImpl(const dxThreadingFunctionsInfo *functions_info,
                             dThreadingImplementationID threading_impl);

    const dxThreadingFunctionsInfo *GetFunctionsInfo() const { return m_functions_info; }
    dThreadingImplementationID GetThreadingImpl() const { return m_threading_impl; }

    const dxThreadingFunctionsInfo *FindThreadingImpl(dThreadingImplementationID &out_impl_found) const;

    dMutexGroupID AllocMutexGroup(dmutexindex_t Mutex_count, const char *const *Mutex_names_ptr = NULL) const;
    void FreeMutexGroup(dMutexGroupID mutex_group) const;
    void LockMutexGroupMutex(dMutexGroupID mutex_group, dmutexindex_t mutex_index) const;
    void UnlockMutexGroupMutex(dMutexGroupID mutex_group, dmutexindex_t mutex_index) const;

    dCallWaitID AllocThreadedCallWait() const;
    void FreeThreadedCallWait(dCallWaitID call_wait) const;

    void PostThreadedCall(int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                          ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                          dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
                          dcallindex_t instance_index, const char *call_name) const;

    // member_count calls with the instance indices 0 to member_count-1, none waiting for anything,
    // none with a wait object, each releasing dependent_releasee (which must count them all).
    void PostThreadedCallsGroup(int *out_summary_fault, ddependencycount_t member_count,
                                dCallReleaseeID dependent_releasee, dThreadedCallFunction *call_func,
                                void *call_context, const char *call_name) const;
    // The same with one instance index for every member.
    void PostThreadedCallsIndexOverridenGroup(int *out_summary_fault, ddependencycount_t member_count,
                                              dCallReleaseeID dependent_releasee,
                                              dThreadedCallFunction *call_func, void *call_context,
                                              unsigned index_override, const char *call_name) const;

    // For a dependent whose count does not include the new call: raises it by one first.
    void PostThreadedCallForUnawareReleasee(int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                                            ddependencycount_t dependencies_count,
                                            dCallReleaseeID dependent_releasee, dCallWaitID call_wait,
                                            dThreadedCallFunction *call_func, void *call_context,
                                            dcallindex_t instance_index, const char *call_name) const;

    void AlterThreadedCallDependenciesCount(dCallReleaseeID target_releasee,
                                            ddependencychange_t dependencies_count_change) const;

    // Waits, then resets the wait object, so the next wait on it does not return at once.
    void WaitThreadedCallExclusively(int *out_wait_status, dCallWaitID call_wait,
                                     const dThreadedWaitTime *timeout_time_ptr, const char *wait_name) const;

    unsigned RetrieveThreadingThreadCount() const;
    bool PreallocateResourcesForThreadedCalls(unsigned max_simultaneous_calls_estimate) const;

protected:
    ~dxThreadingBase() {}

private:
    dxIThreadingDefaultImplProvider *m_default_impl_provider; // not owned
    const dxThreadingFunctionsInfo *m_functions_info;        // assigned record, or null; not owned
    dThreadingImplementationID m_threading_impl;             // assigned implementation, or null; not owned
};

// Holds one mutex of a group for a scope; UnlockMutex lets it go early.
class dxMutexGroupLockHelper {
public:
    dxMutexGroupLockHelper(dxThreadingBase *threading_base, dMutexGroupID mutex_group, dmutexindex_t mutex_index)
        : m_threading_base(threading_base), m_mutex_group(mutex_group), m_mutex_index(mutex_index),
          m_mutex_locked(true)
    {
        threading_base->LockMutexGroupMutex(mutex_group, mutex_index);
    }

    ~dxMutexGroupLockHelper()
    {
        if (m_mutex_locked) {
            m_threading_base->UnlockMutexGroupMutex(m_mutex_group, m_mutex_index);
        }
    }

    void UnlockMutex()
    {
        dIASSERT(m_mutex_locked);
        m_threading_base->UnlockMutexGroupMutex(m_mutex_group, m_mutex_index);
        m_mutex_locked = false;
    }

    dxMutexGroupLockHelper(const dxMutexGroupLockHelper &) = delete;
    dxMutexGroupLockHelper &operator=(const dxMutexGroupLockHelper &) = delete;

private:
    dxThreadingBase *m_threading_base;
    dMutexGroupID m_mutex_group;
    dmutexindex_t m_mutex_index;
    bool m_mutex_locked;
};

#endif
