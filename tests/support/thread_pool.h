// A real multi-threaded threading implementation for tests: a pool of worker threads that serves
// the library's posted calls through a dThreadingFunctionsInfo record of its own. It keeps the
// posted-call contract (dependency counts, completion chains, fault propagation, wait objects)
// and records what a test wants to check about how the library used it.
#ifndef KORV_TESTS_SUPPORT_THREAD_POOL_H
#define KORV_TESTS_SUPPORT_THREAD_POOL_H

#include <stddef.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <korv/threading.h>

namespace korvtest {

class ThreadPool {
public:
    // `threads` workers; retrieve_thread_count answers the same number.
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    const dThreadingFunctionsInfo *functions() const { return &m_functions; }
    dThreadingImplementationID impl() { return (dThreadingImplementationID)this; }

    // retrieve_thread_count answers these counts in turn (none: the worker count). A host whose
    // thread count changes between two questions of one step.
    void answerThreadCounts(const std::vector<unsigned> &answers);

    // Every preallocation request fails while set.
    void failPreallocation(bool fail) { m_failPreallocation = fail; }
    // Calls posted under this name are completed as faulty after their function ran.
    void failCallsNamed(const char *name);
    // The first `calls` calls of this name to finish keep their thread after their function has
    // returned, still outstanding, until `posts` calls in all have been posted (or a few seconds
    // have passed): a thread that is slow to come back from a call that posted its successors.
    void holdFinishedCalls(const char *name, size_t calls, size_t posts);

    // Posted calls that have not completed yet, and the most there ever were at once.
    size_t outstandingCalls() const { return m_outstanding.load(); }
    size_t maxOutstandingCalls() const { return m_maxOutstanding.load(); }
    // The estimate of the last successful preallocation.
    size_t lastPreallocation() const { return m_lastPreallocation.load(); }
    // Posts whose outstanding count went beyond the last preallocation.
    size_t postsBeyondPreallocation() const { return m_postsBeyondPreallocation.load(); }
    size_t callsNamed(const std::string &name) const;
    // The most calls of this name that ran at the same time.
    size_t maxConcurrentCallsNamed(const std::string &name) const;
    // Distinct threads that ran calls of this name.
    size_t threadsThatRanCallsNamed(const std::string &name) const;

    size_t liveMutexGroups() const;
    size_t liveCallWaits() const;
    // Mutex groups or wait objects handed to this pool that it did not make (or already freed).
    size_t foreignObjectUses() const { return m_foreignUses.load(); }
    // Lock or unlock with an index outside the group, or unlocking a mutex the caller does not hold.
    size_t mutexMisuses() const { return m_mutexMisuses.load(); }
    // Locks taken of the mutex with this index, over all groups (indices below 8).
    size_t locksOfIndex(unsigned index) const { return m_locksByIndex[index].load(); }

private:
    struct Job;
    struct CallWait;
    struct MutexGroup;

    void workerLoop();
    void enqueue(Job *job);
    void run(Job *job);
    void release(Job *job, ddependencycount_t count);
    void complete(Job *job);
    bool knownGroup(MutexGroup *group) const;
    bool knownWait(CallWait *wait) const;

    static ThreadPool *self(dThreadingImplementationID impl) { return (ThreadPool *)impl; }
    static dMutexGroupID allocMutexGroup(dThreadingImplementationID impl, dmutexindex_t count,
                                         const char *const *names);
    static void freeMutexGroup(dThreadingImplementationID impl, dMutexGroupID group);
    static void lockGroupMutex(dThreadingImplementationID impl, dMutexGroupID group, dmutexindex_t index);
    static void unlockGroupMutex(dThreadingImplementationID impl, dMutexGroupID group, dmutexindex_t index);
    static dCallWaitID allocCallWait(dThreadingImplementationID impl);
    static void resetCallWait(dThreadingImplementationID impl, dCallWaitID wait);
    static void freeCallWait(dThreadingImplementationID impl, dCallWaitID wait);
    static void postCall(dThreadingImplementationID impl, int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                         ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                         dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
                         dcallindex_t instance_index, const char *call_name);
    static void alterCallDependenciesCount(dThreadingImplementationID impl, dCallReleaseeID target,
                                           ddependencychange_t change);
    static void waitCall(dThreadingImplementationID impl, int *out_wait_status, dCallWaitID wait,
                         const dThreadedWaitTime *timeout, const char *wait_name);
    static unsigned retrieveThreadCount(dThreadingImplementationID impl);
    static int preallocateResourcesForCalls(dThreadingImplementationID impl, ddependencycount_t estimate);

    dThreadingFunctionsInfo m_functions;
    unsigned m_threadCount;
    std::vector<std::thread> m_workers;

    std::mutex m_queueLock;
    std::condition_variable m_queueSignal;
    std::deque<Job *> m_queue;
    bool m_stopping = false;

    std::atomic<bool> m_failPreallocation{false};
    std::vector<unsigned> m_threadCountAnswers;
    std::atomic<size_t> m_threadCountQuestions{0};
    std::atomic<size_t> m_posts{0};
    std::atomic<size_t> m_outstanding{0};
    std::atomic<size_t> m_maxOutstanding{0};
    std::atomic<size_t> m_lastPreallocation{0};
    std::atomic<size_t> m_postsBeyondPreallocation{0};
    std::atomic<size_t> m_foreignUses{0};
    std::atomic<size_t> m_mutexMisuses{0};
    std::atomic<size_t> m_locksByIndex[8] = {};

    mutable std::mutex m_recordLock;
    std::set<std::string> m_faultyNames;
    struct Hold {
        size_t calls;
        size_t posts;
    };
    std::map<std::string, Hold> m_holds;
    std::map<std::string, size_t> m_callsByName;
    std::map<std::string, size_t> m_runningByName;
    std::map<std::string, size_t> m_maxRunningByName;
    std::map<std::string, std::set<std::thread::id>> m_threadsByName;
    std::set<MutexGroup *> m_groups;
    std::set<CallWait *> m_waits;
};

} // namespace korvtest

#endif
