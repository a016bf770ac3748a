// Building blocks of threading implementations, written over interchangeable synchronisation
// parts (a mutex, a lull where posters wait for a free job record, a wakeup where waiters wait,
// and a provider of atomic operations): mutex groups, wait objects, the list of posted jobs with
// its pool of job records, a handler that serves the list, and the implementation that joins them
// behind dxIThreadingImplementation.
#ifndef KORV_SRC_THREADING_IMPL_TEMPLATES_H
#define KORV_SRC_THREADING_IMPL_TEMPLATES_H

#include <stddef.h>
#include <new>
#include <korv/threading.h>
#include <korv/threading_impl.h>
#include <korv/memory.h>
#include "checks.h"
#include "objects.h"
#include "threading_base.h"

// A group of mutexes in one block: the header, then the mutexes in index order.
template <class tThreadMutex>
class dxtemplateMutexGroup {
public:
    // Null when the block cannot be had.
    static dxtemplateMutexGroup *AllocateInstance(dmutexindex_t Mutex_count)
    {
        dAASSERT(Mutex_count != 0);

        dxtemplateMutexGroup *mutex_group = (dxtemplateMutexGroup *)dAlloc(CalculateBlockSize(Mutex_count));
        if (mutex_group != NULL) {
            new (mutex_group) dxtemplateMutexGroup();
            if (!mutex_group->InitializeMutexArray(Mutex_count)) {
                mutex_group->~dxtemplateMutexGroup();
                dFree(mutex_group, CalculateBlockSize(Mutex_count));
                mutex_group = NULL;
            }
        }
        return mutex_group;
    }

    static void FreeInstance(dxtemplateMutexGroup *mutex_group)
    {
        if (mutex_group != NULL) {
            dmutexindex_t Mutex_count = mutex_group->m_un.m_mutex_count;
            mutex_group->FinalizeMutexArray();
            mutex_group->~dxtemplateMutexGroup();
            dFree(mutex_group, CalculateBlockSize(Mutex_count));
        }
    }

    void LockMutex(dmutexindex_t mutex_index)
    {
        dIASSERT(mutex_index < m_un.m_mutex_count);
        GetMutex(mutex_index).LockMutex();
    }

    void UnlockMutex(dmutexindex_t mutex_index)
    {
        dIASSERT(mutex_index < m_un.m_mutex_count);
        GetMutex(mutex_index).UnlockMutex();
    }

private:
    dxtemplateMutexGroup() {}
    ~dxtemplateMutexGroup() {}

    static size_t CalculateBlockSize(dmutexindex_t Mutex_count)
    {
        return sizeof(dxtemplateMutexGroup) + (size_t)Mutex_count * sizeof(tThreadMutex);
    }

    tThreadMutex &GetMutex(dmutexindex_t mutex_index)
    {
        return ((tThreadMutex *)(this + 1))[mutex_index];
    }

    // Builds the mutexes in index order; on a failure the ones built are taken down again.
    bool InitializeMutexArray(dmutexindex_t Mutex_count)
    {
        dmutexindex_t mutex_index = 0;
        for (; mutex_index != Mutex_count; ++mutex_index) {
            tThreadMutex *mutex_storage = new (&GetMutex(mutex_index)) tThreadMutex();
            if (!mutex_storage->InitializeObject()) {
                mutex_storage->~tThreadMutex();
                break;
            }
        }
        if (mutex_index != Mutex_count) {
            while (mutex_index != 0) {
                --mutex_index;
                GetMutex(mutex_index).~tThreadMutex();
            }
            return false;
        }
        m_un.m_mutex_count = Mutex_count;
        return true;
    }

    void FinalizeMutexArray()
    {
        for (dmutexindex_t mutex_index = 0; mutex_index != m_un.m_mutex_count; ++mutex_index) {
            GetMutex(mutex_index).~tThreadMutex();
        }
    }

    // The header is as wide as the strictest alignment, so the mutexes behind it are aligned.
    union {
        dmutexindex_t m_mutex_count;
        void *m_reserved_for_alignment;
        double m_reserved_for_alignment_2;
        long long m_reserved_for_alignment_3;
    } m_un;
    // m_Mutex_array: m_mutex_count mutexes follow the header in the same block.
};

// Holds a mutex for a scope; UnlockMutex and LockMutex let it go and take it again.
template <class tThreadMutex>
class dxtemplateThreadingLockHelper {
public:
    explicit dxtemplateThreadingLockHelper(tThreadMutex &mutex_instance)
        : m_mutex_instance(mutex_instance), m_lock_indicator_flag(false)
    {
        LockMutex();
    }

    ~dxtemplateThreadingLockHelper()
    {
        if (m_lock_indicator_flag) {
            UnlockMutex();
        }
    }

    void LockMutex()
    {
        dIASSERT(!m_lock_indicator_flag);
        m_mutex_instance.LockMutex();
        m_lock_indicator_flag = true;
    }

    void UnlockMutex()
    {
        dIASSERT(m_lock_indicator_flag);
        m_mutex_instance.UnlockMutex();
        m_lock_indicator_flag = false;
    }

    dxtemplateThreadingLockHelper(const dxtemplateThreadingLockHelper &) = delete;
    dxtemplateThreadingLockHelper &operator=(const dxtemplateThreadingLockHelper &) = delete;

private:
    tThreadMutex &m_mutex_instance;
    bool m_lock_indicator_flag;
};

// A wait object over a wakeup.
template <class tThreadWakeup>
class dxtemplateCallWait : public dBase {
public:
    dxtemplateCallWait() : m_wait_wakeup() {}

    bool InitializeObject() { return m_wait_wakeup.InitializeObject(); }

    void ResetTheWait() { m_wait_wakeup.ResetWakeup(); }
    void SignalTheWait() { m_wait_wakeup.WakeupAllThreads(); }
    bool PerformWaiting(const dThreadedWaitTime *timeout_time_ptr) { return m_wait_wakeup.WaitWakeup(timeout_time_ptr); }

    // The job list keeps its jobs' wait objects untyped and signals them through this.
    static void AbstractSignalTheWait(void *call_wait_ptr) { ((dxtemplateCallWait *)call_wait_ptr)->SignalTheWait(); }

private:
    tThreadWakeup m_wait_wakeup;
};

typedef void dxThreadedJobWaitSignalProc(void *call_wait_ptr);

// One posted call; its address is the call's dCallReleaseeID. While it waits it sits in the job
// list; a free record sits in the pool; both are linked through m_next_job.
struct dxThreadedJobInfo : public dBase {
    dxThreadedJobInfo() {}

    void AssignJobData(ddependencycount_t dependencies_count, dxThreadedJobInfo *dependent_job, void *call_wait,
                       int *fault_accumulator_ptr, dThreadedCallFunction *call_function, void *call_context,
                       dcallindex_t call_index)
    {
        m_dependencies_count = dependencies_count;
        m_dependent_job = dependent_job;
        m_call_wait = call_wait;
        m_fault_accumulator_ptr = fault_accumulator_ptr;
        m_call_fault = 0;
        m_call_function = call_function;
        m_call_context = call_context;
        m_call_index = call_index;
    }

    dxThreadedJobInfo *m_next_job;
    dxThreadedJobInfo **m_prev_job_next_ptr; // null once taken out of the job list
    ddependencycount_t m_dependencies_count;
    dxThreadedJobInfo *m_dependent_job;
    void *m_call_wait;
    int *m_fault_accumulator_ptr;
    int m_call_fault; // 1 once the call or a call that released it failed
    dThreadedCallFunction *m_call_function;
    void *m_call_context;
    dcallindex_t m_call_index;
};

// The posted jobs that have not started (newest first) and the pool of free job records.
//
// A job's life: posted (in the list, with its count as posted), ready (count 0, still in the
// list), running (count 1 that the running call holds, out of the list), returned (the count
// holds the releases still expected), complete (count 0 out of the list: its wait is signalled,
// its fault stored, its record back in the pool and its dependent released).
template <class tThreadLull, class tThreadMutex, class tAtomicsProvider>
class dxtemplateJobListContainer {
public:
    typedef tThreadMutex mutex_type;
    typedef typename tAtomicsProvider::atomicptr_t atomicptr_t;
    typedef dxtemplateThreadingLockHelper<tThreadMutex> dxMutexLockHelper;

    dxtemplateJobListContainer()
        : m_job_list(NULL), m_info_pool(NULL), m_pool_access_lock(), m_list_access_lock(), m_info_wait_lull(),
          m_info_count_known_to_be_preallocated(0)
    {
    }

    ~dxtemplateJobListContainer()
    {
        dIASSERT(m_job_list == NULL);
        FreeJobInfoPoolInfos();
    }

    bool InitializeObject()
    {
        return m_pool_access_lock.InitializeObject() && m_list_access_lock.InitializeObject() &&
               m_info_wait_lull.InitializeObject();
    }

    dxThreadedJobInfo *ExtractJobInfoFromPoolOrAllocate()
    {
        dxThreadedJobInfo *result_info;
        bool waited_lull = false;

        m_info_wait_lull.RegisterToLull();
        for (;;) {
            if ((dxThreadedJobInfo *)m_info_pool == NULL) {
                result_info = new dxThreadedJobInfo();
                if (result_info != NULL) {
                    break;
                }
                m_info_wait_lull.WaitForLullAlarm();
                waited_lull = true;
            } else {
                dxMutexLockHelper pool_access(m_pool_access_lock);
                dxThreadedJobInfo *head_info = (dxThreadedJobInfo *)m_info_pool;
                if (head_info != NULL &&
                    tAtomicsProvider::CompareExchangeTargetPtr(&m_info_pool, (atomicptr_t)head_info,
                                                               (atomicptr_t)head_info->m_next_job)) {
                    result_info = head_info;
                    break;
                }
            }
        }
        m_info_wait_lull.UnregisterFromLull();

        // Another poster may be waiting behind the one that was woken.
        if (waited_lull) {
            m_info_wait_lull.SignalLullAlarmIfAnyRegistrants();
        }
        return result_info;
    }

    void ReleaseJobInfoIntoPool(dxThreadedJobInfo *job_info)
    {
        for (;;) {
            dxThreadedJobInfo *head_info = (dxThreadedJobInfo *)m_info_pool;
            job_info->m_next_job = head_info;
            if (tAtomicsProvider::CompareExchangeTargetPtr(&m_info_pool, (atomicptr_t)head_info, (atomicptr_t)job_info)) {
                break;
            }
        }
        m_info_wait_lull.SignalLullAlarmIfAnyRegistrants();
    }

    // New jobs go to the head, so the newest ready job is found first.
    void QueueJobForProcessing(dxThreadedJobInfo *job_instance)
    {
        dxMutexLockHelper list_access(m_list_access_lock);
        job_instance->m_next_job = m_job_list;
        if (m_job_list != NULL) {
            m_job_list->m_prev_job_next_ptr = &job_instance->m_next_job;
        }
        job_instance->m_prev_job_next_ptr = &m_job_list;
        m_job_list = job_instance;
    }

    void AlterJobProcessingDependencies(dxThreadedJobInfo *job_instance, ddependencychange_t dependencies_count_change,
                                        bool &out_job_has_become_ready)
    {
        // The count of a job is changed only while something holds it: the running call, or a
        // dependency still expected.
        dIASSERT(job_instance->m_dependencies_count != 0);
        dIASSERT(dependencies_count_change < 0
                     ? (job_instance->m_dependencies_count >= (ddependencycount_t)(-dependencies_count_change))
                     : ((ddependencycount_t)(-(dependencies_count_change + 1)) >= job_instance->m_dependencies_count));

        ddependencycount_t new_count = SmartAddJobDependenciesCount(job_instance, dependencies_count_change);
        out_job_has_become_ready = new_count == 0;
    }

    // Releases the job that has just run (if any) and takes the next ready one out of the list,
    // marked running. Null when no job is ready.
    dxThreadedJobInfo *ReleaseAJobAndPickNextPendingOne(dxThreadedJobInfo *job_to_release, bool job_result,
                                                        dxThreadedJobWaitSignalProc *wait_signal_proc_ptr)
    {
        if (job_to_release != NULL) {
            ReleaseAJob(job_to_release, job_result, wait_signal_proc_ptr);
        }

        dxMutexLockHelper list_access(m_list_access_lock);
        return PickNextPendingJob();
    }

    // Gives up the running count of a job that has returned. A job whose count reaches 0 out of
    // the list is complete, and its release passes on down the chain of dependents.
    void ReleaseAJob(dxThreadedJobInfo *job_instance, bool job_result, dxThreadedJobWaitSignalProc *wait_signal_proc_ptr)
    {
        dxThreadedJobInfo *current_job = job_instance;

        if (!job_result) {
            current_job->m_call_fault = 1;
        }

        dIASSERT(current_job->m_prev_job_next_ptr == NULL);
        bool job_dequeued = true;

        for (;;) {
            dIASSERT(current_job->m_dependencies_count != 0);

            ddependencycount_t new_count = SmartAddJobDependenciesCount(current_job, -1);
            // Still waiting for other releases, or (while still in the list) just become ready.
            if (new_count != 0 || !job_dequeued) {
                break;
            }

            if (current_job->m_call_wait != NULL) {
                wait_signal_proc_ptr(current_job->m_call_wait);
            }

            int call_fault = current_job->m_call_fault;
            // The fault pointer was cleared when the job was posted; only a fault is written, so
            // calls that share one fault flag keep a fault once any of them has reported it.
            if (call_fault != 0 && current_job->m_fault_accumulator_ptr != NULL) {
                *current_job->m_fault_accumulator_ptr = call_fault;
            }

            dxThreadedJobInfo *dependent_job = current_job->m_dependent_job;
            ReleaseJobInfoIntoPool(current_job);

            if (dependent_job == NULL) {
                break;
            }
            if (call_fault != 0) {
                dependent_job->m_call_fault = 1;
            }
            current_job = dependent_job;
            job_dequeued = dependent_job->m_prev_job_next_ptr == NULL;
        }
    }

    bool EnsureNumberOfJobInfosIsPreallocated(ddependencycount_t required_info_count)
    {
        return required_info_count <= m_info_count_known_to_be_preallocated || DoPreallocateJobInfos(required_info_count);
    }

private:
    static ddependencycount_t SmartAddJobDependenciesCount(dxThreadedJobInfo *job_instance,
                                                           ddependencychange_t dependencies_count_change)
    {
        ddependencycount_t old_count =
            tAtomicsProvider::AddValueToTarget(&job_instance->m_dependencies_count, dependencies_count_change);
        return old_count + (ddependencycount_t)dependencies_count_change;
    }

    // The first job in the list whose count is 0 becomes running (count 1) and leaves the list.
    dxThreadedJobInfo *PickNextPendingJob()
    {
        dxThreadedJobInfo *current_job = m_job_list;
        while (current_job != NULL && current_job->m_dependencies_count != 0) {
            current_job = current_job->m_next_job;
        }

        if (current_job != NULL) {
            current_job->m_dependencies_count = 1;

            dxThreadedJobInfo *next_job = current_job->m_next_job;
            if (next_job != NULL) {
                next_job->m_prev_job_next_ptr = current_job->m_prev_job_next_ptr;
            }
            *current_job->m_prev_job_next_ptr = next_job;
            current_job->m_prev_job_next_ptr = NULL;
        }
        return current_job;
    }

    // Walks the pool and appends records wherever it ends before the required count.
    bool DoPreallocateJobInfos(ddependencycount_t required_info_count)
    {
        dIASSERT(required_info_count > m_info_count_known_to_be_preallocated);

        bool allocation_failure = false;

        dxThreadedJobInfo *info_pool = (dxThreadedJobInfo *)m_info_pool;
        dxThreadedJobInfo **job_info_ptr = &info_pool;
        for (ddependencycount_t info_index = 0;;) {
            dxThreadedJobInfo *job_info = *job_info_ptr;
            if (job_info == NULL) {
                job_info = new dxThreadedJobInfo();
                if (job_info == NULL) {
                    allocation_failure = true;
                    break;
                }
                job_info->m_next_job = NULL;
                *job_info_ptr = job_info;
            }

            ++info_index;
            if (info_index == required_info_count) {
                m_info_count_known_to_be_preallocated = info_index;
                break;
            }
            job_info_ptr = &job_info->m_next_job;
        }

        // Only an empty pool got a new head; nothing else may have replaced it meanwhile.
        dIASSERT(m_info_pool == NULL || m_info_pool == (atomicptr_t)info_pool);
        m_info_pool = (atomicptr_t)info_pool;

        return !allocation_failure;
    }

    void FreeJobInfoPoolInfos()
    {
        dxThreadedJobInfo *current_info = (dxThreadedJobInfo *)m_info_pool;
        while (current_info != NULL) {
            dxThreadedJobInfo *info_to_delete = current_info;
            current_info = current_info->m_next_job;
            delete info_to_delete;
        }
        m_info_pool = NULL;
    }

    dxThreadedJobInfo *m_job_list;
    volatile atomicptr_t m_info_pool;
    tThreadMutex m_pool_access_lock;
    tThreadMutex m_list_access_lock;
    tThreadLull m_info_wait_lull;
    ddependencycount_t m_info_count_known_to_be_preallocated;
};

// Serves the job list in the thread that waits: every ready job runs there, one after another,
// until none is left.
template <class tThreadWakeup, class tJobListContainer>
class dxtemplateJobListSelfHandler {
public:
    typedef dxtemplateCallWait<tThreadWakeup> dxCallWait;

    explicit dxtemplateJobListSelfHandler(tJobListContainer *job_list_ptr) : m_job_list_ptr(job_list_ptr) {}

    bool InitializeObject() { return true; }

    // Nothing runs while posting; ready jobs wait for the next waiter.
    void ProcessActiveJobAddition() {}

    void PrepareForWaitingAJobCompletion() { PerformJobProcessingUntilExhaustion(); }

    unsigned RetrieveActiveThreadsCount() { return 1; }

    // There is no job processing that a thread could join.
    void StickToJobsProcessing(dThreadReadyToServeCallback *readiness_callback, void *callback_context)
    {
        (void)readiness_callback;
        (void)callback_context;
        dIASSERT(false);
    }

    void ShutdownProcessing() {}
    void CleanupForRestart() {}

private:
    void PerformJobProcessingUntilExhaustion() { PerformJobProcessingSession(); }

    // Jobs posted by a running job run in the same session, once they are ready.
    void PerformJobProcessingSession()
    {
        dxThreadedJobInfo *current_job = NULL;
        bool job_result = false;

        for (;;) {
            current_job = m_job_list_ptr->ReleaseAJobAndPickNextPendingOne(current_job, job_result,
                                                                           &dxCallWait::AbstractSignalTheWait);
            if (current_job == NULL) {
                break;
            }
            job_result = current_job->m_call_function(current_job->m_call_context, current_job->m_call_index,
                                                      (dCallReleaseeID)current_job) != 0;
        }
    }

    tJobListContainer *m_job_list_ptr;
};

// A threading implementation from a job-list container and a handler that serves it.
template <class tJobListContainer, class tJobListHandler>
class dxtemplateThreadingImplementation : public dBase, public dxIThreadingImplementation {
public:
    typedef dxtemplateMutexGroup<typename tJobListContainer::mutex_type> dxMutexGroup;
    typedef typename tJobListHandler::dxCallWait dxCallWait;

    dxtemplateThreadingImplementation() : m_list_container(), m_list_handler(&m_list_container) {}

    bool InitializeObject() { return m_list_container.InitializeObject() && m_list_handler.InitializeObject(); }

    virtual void FreeInstance() { delete this; }

    virtual dIMutexGroup *AllocMutexGroup(dmutexindex_t Mutex_count)
    {
        return (dIMutexGroup *)dxMutexGroup::AllocateInstance(Mutex_count);
    }

    virtual void FreeMutexGroup(dIMutexGroup *mutex_group) { dxMutexGroup::FreeInstance((dxMutexGroup *)mutex_group); }

    virtual void LockMutexGroupMutex(dIMutexGroup *mutex_group, dmutexindex_t mutex_index)
    {
        ((dxMutexGroup *)mutex_group)->LockMutex(mutex_index);
    }

    virtual void UnlockMutexGroupMutex(dIMutexGroup *mutex_group, dmutexindex_t mutex_index)
    {
        ((dxMutexGroup *)mutex_group)->UnlockMutex(mutex_index);
    }

    virtual dxICallWait *AllocACallWait()
    {
        dxCallWait *call_wait = new dxCallWait();
        if (call_wait != NULL && !call_wait->InitializeObject()) {
            delete call_wait;
            call_wait = NULL;
        }
        return (dxICallWait *)call_wait;
    }

    virtual void ResetACallWait(dxICallWait *call_wait) { ((dxCallWait *)call_wait)->ResetTheWait(); }

    virtual void FreeACallWait(dxICallWait *call_wait) { delete (dxCallWait *)call_wait; }

    virtual bool PreallocateJobInfos(ddependencycount_t max_simultaneous_calls_estimate)
    {
        return m_list_container.EnsureNumberOfJobInfosIsPreallocated(max_simultaneous_calls_estimate);
    }

    virtual void ScheduleNewJob(int *fault_accumulator_ptr, dCallReleaseeID *out_post_releasee_ptr,
                                ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                                dxICallWait *call_wait, dThreadedCallFunction *call_func, void *call_context,
                                dcallindex_t instance_index)
    {
        dxThreadedJobInfo *new_job = m_list_container.ExtractJobInfoFromPoolOrAllocate();
        dIASSERT(new_job != NULL);

        new_job->AssignJobData(dependencies_count, (dxThreadedJobInfo *)dependent_releasee, (void *)call_wait,
                               fault_accumulator_ptr, call_func, call_context, instance_index);
        // Completion writes only a fault; a call that completes without one leaves 0 here.
        if (fault_accumulator_ptr != NULL) {
            *fault_accumulator_ptr = 0;
        }

        if (out_post_releasee_ptr != NULL) {
            *out_post_releasee_ptr = (dCallReleaseeID)new_job;
        }

        m_list_container.QueueJobForProcessing(new_job);

        if (dependencies_count == 0) {
            m_list_handler.ProcessActiveJobAddition();
        }
    }

    virtual void AlterJobDependenciesCount(dCallReleaseeID target_releasee, ddependencychange_t dependencies_count_change)
    {
        dIASSERT(dependencies_count_change != 0);

        bool job_has_become_ready;
        m_list_container.AlterJobProcessingDependencies((dxThreadedJobInfo *)target_releasee,
                                                        dependencies_count_change, job_has_become_ready);
        if (job_has_become_ready) {
            m_list_handler.ProcessActiveJobAddition();
        }
    }

    virtual void WaitJobCompletion(int *out_wait_status_ptr, dxICallWait *call_wait,
                                   const dThreadedWaitTime *timeout_time_ptr)
    {
        dIASSERT(call_wait != NULL);

        m_list_handler.PrepareForWaitingAJobCompletion();

        bool wait_status = ((dxCallWait *)call_wait)->PerformWaiting(timeout_time_ptr);
        if (out_wait_status_ptr != NULL) {
            *out_wait_status_ptr = wait_status ? 1 : 0;
        }
    }

    virtual unsigned RetrieveActiveThreadsCount() { return m_list_handler.RetrieveActiveThreadsCount(); }

    virtual void StickToJobsProcessing(dThreadReadyToServeCallback *readiness_callback, void *callback_context)
    {
        m_list_handler.StickToJobsProcessing(readiness_callback, callback_context);
    }

    virtual void ShutdownProcessing() { m_list_handler.ShutdownProcessing(); }
    virtual void CleanupForRestart() { m_list_handler.CleanupForRestart(); }

    virtual ~dxtemplateThreadingImplementation() {}

private:
    tJobListContainer m_list_container;
    tJobListHandler m_list_handler;
};

#endif
