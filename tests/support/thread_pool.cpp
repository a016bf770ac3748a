/*
 * Runs posted calls on worker threads and keeps counts of how the pool was used. A post builds a
 * heap-allocated job, which enters the shared queue once its dependency count is 0; a worker takes
 * it, runs its function and then drops the job's own count. When that count returns to 0 the job
 * is deleted, its fault and one release pass to its dependent, and its wait object is signalled.
 * The queue has its own lock, the by-name records and the sets of live objects share another, and
 * plain totals are atomics. Handles given out are the object pointers themselves, cast.
 */
#include "support/thread_pool.h"

#include <chrono>
#include <thread>

namespace korvtest {

// One posted call. Its dependency count follows the contract: the call may start at 0; while it
// runs it holds one count of itself; it completes when the count comes back to 0 after it ran.
struct ThreadPool::Job {
    // Before the run this counts unmet dependencies; from the start of the run it counts the call
    // itself plus whatever was added while it ran.
    std::atomic<ddependencycount_t> count;
    // Tells release() what a count of 0 means: queue the call, or complete it.
    std::atomic<bool> started{false};
    // Set by the call's own failure or by a faulty call that had this one as its dependent, so a
    // fault travels down the chain.
    std::atomic<int> fault{0};
    Job *dependent;
    CallWait *wait;
    int *faultOut;
    dThreadedCallFunction *function;
    void *context;
    dcallindex_t index;
    std::string name;
    // Decided when the call is posted; naming it faulty later does not affect it.
    bool injectFault;

    explicit Job(ddependencycount_t dependencies) : count(dependencies) {}
};

// The flag stays set until a reset, so a signal that comes before the wait is not lost.
struct ThreadPool::CallWait {
    std::mutex lock;
    std::condition_variable signal;
    bool signalled = false;
};

struct ThreadPool::MutexGroup {
    struct Slot {
        std::mutex mutex;
        // Atomic because unlockGroupMutex reads it before it knows whether the caller holds the
        // mutex. A default id stands for no thread.
        std::atomic<std::thread::id> owner{std::thread::id()};
    };
    // The slots are built in place at their final number: a mutex can be neither copied nor moved,
    // so the vector cannot grow later.
    explicit MutexGroup(unsigned count) : slots(count) {}
    std::vector<Slot> slots;
};

ThreadPool::ThreadPool(unsigned threads) : m_threadCount(threads)
{
    m_functions.struct_size = sizeof(m_functions);
    m_functions.alloc_mutex_group = &ThreadPool::allocMutexGroup;
    m_functions.free_mutex_group = &ThreadPool::freeMutexGroup;
    m_functions.lock_group_mutex = &ThreadPool::lockGroupMutex;
    m_functions.unlock_group_mutex = &ThreadPool::unlockGroupMutex;
    m_functions.alloc_call_wait = &ThreadPool::allocCallWait;
    m_functions.reset_call_wait = &ThreadPool::resetCallWait;
    m_functions.free_call_wait = &ThreadPool::freeCallWait;
    m_functions.post_call = &ThreadPool::postCall;
    m_functions.alter_call_dependencies_count = &ThreadPool::alterCallDependenciesCount;
    m_functions.wait_call = &ThreadPool::waitCall;
    m_functions.retrieve_thread_count = &ThreadPool::retrieveThreadCount;
    m_functions.preallocate_resources_for_calls = &ThreadPool::preallocateResourcesForCalls;
    // Workers start last, when the function table is filled and all members are constructed, since
    // they use the queue at once.
    for (unsigned i = 0; i < threads; i++) {
        m_workers.emplace_back(&ThreadPool::workerLoop, this);
    }
}

ThreadPool::~ThreadPool()
{
    {
        // Set under the queue lock so that a worker between testing its condition and going to
        // sleep cannot miss the change.
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_stopping = true;
    }
    m_queueSignal.notify_all();
    for (std::thread &worker : m_workers) {
        worker.join();
    }
    // Frees the groups and waits that were never handed back; the workers are joined first, so
    // none of them can still be using one.
    for (MutexGroup *group : m_groups) {
        delete group;
    }
    for (CallWait *wait : m_waits) {
        delete wait;
    }
}

void ThreadPool::failCallsNamed(const char *name)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_faultyNames.insert(name);
}

void ThreadPool::holdFinishedCalls(const char *name, size_t calls, size_t posts)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    // Replaces an earlier hold of the same name, including what was left of its call budget.
    m_holds[name] = Hold{calls, posts};
}

size_t ThreadPool::callsNamed(const std::string &name) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    // Uses find because operator[] would insert an entry and cannot be used in a const method; a
    // name never posted gives 0.
    auto it = m_callsByName.find(name);
    return it == m_callsByName.end() ? 0 : it->second;
}

size_t ThreadPool::maxConcurrentCallsNamed(const std::string &name) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    auto it = m_maxRunningByName.find(name);
    return it == m_maxRunningByName.end() ? 0 : it->second;
}

size_t ThreadPool::threadsThatRanCallsNamed(const std::string &name) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    auto it = m_threadsByName.find(name);
    return it == m_threadsByName.end() ? 0 : it->second.size();
}

size_t ThreadPool::liveMutexGroups() const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_groups.size();
}

size_t ThreadPool::liveCallWaits() const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_waits.size();
}

bool ThreadPool::knownGroup(MutexGroup *group) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_groups.count(group) != 0;
}

bool ThreadPool::knownWait(CallWait *wait) const
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_waits.count(wait) != 0;
}

void ThreadPool::workerLoop()
{
    for (;;) {
        Job *job;
        {
            std::unique_lock<std::mutex> guard(m_queueLock);
            m_queueSignal.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
            // Tests the queue and not m_stopping, so jobs already queued at shutdown are still run
            // before the workers leave.
            if (m_queue.empty()) {
                return;
            }
            job = m_queue.front();
            m_queue.pop_front();
        }
        run(job);
    }
}

void ThreadPool::enqueue(Job *job)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(job);
    }
    // One job needs one worker, so a single wake-up is enough.
    m_queueSignal.notify_one();
}

void ThreadPool::run(Job *job)
{
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        // The running count and its peak change under one lock, so the peak is exact. With two
        // calls of a name running, a third makes running 3 and raises the peak from 2 to 3.
        size_t running = ++m_runningByName[job->name];
        size_t &most = m_maxRunningByName[job->name];
        if (running > most) {
            most = running;
        }
        m_threadsByName[job->name].insert(std::this_thread::get_id());
    }
    // Must come before the function runs: the function may get its own count altered, and a later
    // drop to 0 has to complete the job, not queue it again.
    job->started.store(true);
    // The count is 0 on arrival here; this 1 is the call's hold on itself. If the function adds 2
    // dependencies the count is 3, the release below leaves 2, and the second of those to finish
    // completes the job.
    job->count.store(1);
    int ok = job->function(job->context, job->index, (dCallReleaseeID)job);
    size_t holdUntilPosts = 0;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        // Lowered before any hold, so a held call no longer counts as running although it is still
        // outstanding.
        --m_runningByName[job->name];
        auto hold = m_holds.find(job->name);
        // Each finishing call uses up one unit of the hold. With calls 1 and posts 10, the first
        // finisher waits for the tenth post and the second passes straight through.
        if (hold != m_holds.end() && hold->second.calls != 0) {
            hold->second.calls--;
            holdUntilPosts = hold->second.posts;
        }
    }
    // The limit turns a post total that is never reached into a delay rather than a hang. Without
    // a hold the target is 0 and the loop ends at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_posts.load() < holdUntilPosts && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    if (!ok || job->injectFault) {
        // Stored before the release, which may delete the job; nothing may touch the job after
        // that.
        job->fault.store(1);
    }
    release(job, 1);
}

// A count that reaches 0 makes a call that has not started ready, and completes one that has.
void ThreadPool::release(Job *job, ddependencycount_t count)
{
    // The subtraction returns the old value atomically, so just one thread acts on the zero. If
    // two threads each release 1 from a count of 2, one sees 2 and does nothing, the other sees 1
    // and goes on.
    ddependencycount_t before = job->count.fetch_sub(count);
    if (before == count) {
        if (job->started.load()) {
            complete(job);
        } else {
            enqueue(job);
        }
    }
}

void ThreadPool::complete(Job *job)
{
    // Everything needed later is copied out, because the job is deleted before its dependent and
    // waiter are told.
    const int fault = job->fault.load();
    Job *dependent = job->dependent;
    CallWait *wait = job->wait;
    // Written before the wait is signalled, so a woken waiter reads the final fault.
    if (job->faultOut != NULL) {
        *job->faultOut = fault;
    }
    delete job;
    // Lowered before the dependent is released and the waiter woken, so a thread that returns from
    // its wait no longer finds this call among the outstanding ones.
    --m_outstanding;
    if (dependent != NULL) {
        if (fault) {
            dependent->fault.store(1);
        }
        // May queue the dependent or, if it has already run and this was its last count, complete
        // it here, recursing up the chain on this thread.
        release(dependent, 1);
    }
    if (wait != NULL) {
        // Notified under the lock: the waiter may free the wait object as soon as it sees the
        // signal, so nothing may touch it after the lock is let go.
        std::lock_guard<std::mutex> guard(wait->lock);
        wait->signalled = true;
        wait->signal.notify_all();
    }
}

dMutexGroupID ThreadPool::allocMutexGroup(dThreadingImplementationID impl, dmutexindex_t count, const char *const *)
{
    ThreadPool *pool = self(impl);
    MutexGroup *group = new MutexGroup(count);
    std::lock_guard<std::mutex> guard(pool->m_recordLock);
    pool->m_groups.insert(group);
    return (dMutexGroupID)group;
}

void ThreadPool::freeMutexGroup(dThreadingImplementationID impl, dMutexGroupID mutex_group)
{
    ThreadPool *pool = self(impl);
    MutexGroup *group = (MutexGroup *)mutex_group;
    std::lock_guard<std::mutex> guard(pool->m_recordLock);
    // The erase is both the ownership check and the removal, done under one lock, so a second free
    // of the same group is counted and not deleted again.
    if (pool->m_groups.erase(group) == 0) {
        ++pool->m_foreignUses;
        return;
    }
    delete group;
}

void ThreadPool::lockGroupMutex(dThreadingImplementationID impl, dMutexGroupID mutex_group, dmutexindex_t index)
{
    ThreadPool *pool = self(impl);
    MutexGroup *group = (MutexGroup *)mutex_group;
    // The record lock is let go when knownGroup returns. Blocking on the slot while holding it
    // would deadlock, because the owner needs the same lock to get through unlockGroupMutex.
    if (!pool->knownGroup(group)) {
        ++pool->m_foreignUses;
        return;
    }
    if (index >= group->slots.size()) {
        ++pool->m_mutexMisuses;
        return;
    }
    group->slots[index].mutex.lock();
    group->slots[index].owner.store(std::this_thread::get_id());
    if (index < 8) {
        ++pool->m_locksByIndex[index];
    }
}

void ThreadPool::unlockGroupMutex(dThreadingImplementationID impl, dMutexGroupID mutex_group, dmutexindex_t index)
{
    ThreadPool *pool = self(impl);
    MutexGroup *group = (MutexGroup *)mutex_group;
    if (!pool->knownGroup(group)) {
        ++pool->m_foreignUses;
        return;
    }
    if (index >= group->slots.size() || group->slots[index].owner.load() != std::this_thread::get_id()) {
        ++pool->m_mutexMisuses;
        return;
    }
    // Cleared while the mutex is still held; done afterwards, it could wipe out the id of the next
    // owner.
    group->slots[index].owner.store(std::thread::id());
    group->slots[index].mutex.unlock();
}

dCallWaitID ThreadPool::allocCallWait(dThreadingImplementationID impl)
{
    ThreadPool *pool = self(impl);
    CallWait *wait = new CallWait();
    std::lock_guard<std::mutex> guard(pool->m_recordLock);
    pool->m_waits.insert(wait);
    return (dCallWaitID)wait;
}

void ThreadPool::resetCallWait(dThreadingImplementationID impl, dCallWaitID call_wait)
{
    ThreadPool *pool = self(impl);
    CallWait *wait = (CallWait *)call_wait;
    if (!pool->knownWait(wait)) {
        ++pool->m_foreignUses;
        return;
    }
    std::lock_guard<std::mutex> guard(wait->lock);
    wait->signalled = false;
}

void ThreadPool::freeCallWait(dThreadingImplementationID impl, dCallWaitID call_wait)
{
    ThreadPool *pool = self(impl);
    CallWait *wait = (CallWait *)call_wait;
    std::lock_guard<std::mutex> guard(pool->m_recordLock);
    if (pool->m_waits.erase(wait) == 0) {
        ++pool->m_foreignUses;
        return;
    }
    delete wait;
}

void ThreadPool::postCall(dThreadingImplementationID impl, int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                          ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                          dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
                          dcallindex_t instance_index, const char *call_name)
{
    ThreadPool *pool = self(impl);
    CallWait *wait = (CallWait *)call_wait;
    if (wait != NULL && !pool->knownWait(wait)) {
        ++pool->m_foreignUses;
    }

    Job *job = new Job(dependencies_count);
    job->dependent = (Job *)dependent_releasee;
    job->wait = wait;
    job->faultOut = out_summary_fault;
    job->function = call_func;
    job->context = call_context;
    job->index = instance_index;
    job->name = call_name != NULL ? call_name : "";
    {
        std::lock_guard<std::mutex> guard(pool->m_recordLock);
        // Name lookup and call count share one lock with failCallsNamed, so a post sees the name
        // either registered or not.
        job->injectFault = pool->m_faultyNames.count(job->name) != 0;
        ++pool->m_callsByName[job->name];
    }

    size_t outstanding = ++pool->m_outstanding;
    size_t most = pool->m_maxOutstanding.load();
    // Raises the maximum without a lock. A failed exchange reloads most, and the loop ends once
    // this value is stored or another thread has recorded one at least as large.
    while (outstanding > most && !pool->m_maxOutstanding.compare_exchange_weak(most, outstanding)) {
    }
    // The estimate starts at 0, so until a preallocation succeeds every post counts as beyond it.
    if (outstanding > pool->m_lastPreallocation.load()) {
        ++pool->m_postsBeyondPreallocation;
    }

    ++pool->m_posts;

    // The handle is written before the job is queued, because a job without dependencies may run
    // and be deleted as soon as a worker sees it.
    if (out_post_releasee != NULL) {
        *out_post_releasee = (dCallReleaseeID)job;
    }
    if (dependencies_count == 0) {
        pool->enqueue(job);
    }
}

void ThreadPool::alterCallDependenciesCount(dThreadingImplementationID impl, dCallReleaseeID target,
                                            ddependencychange_t change)
{
    ThreadPool *pool = self(impl);
    Job *job = (Job *)target;
    if (change > 0) {
        job->count.fetch_add((ddependencycount_t)change);
    } else {
        // A negative change is a release of its magnitude: -3 takes 3 off the count, and reaching
        // 0 queues or completes the job on the calling thread.
        pool->release(job, (ddependencycount_t)(-change));
    }
}

void ThreadPool::waitCall(dThreadingImplementationID impl, int *out_wait_status, dCallWaitID call_wait,
                          const dThreadedWaitTime *timeout, const char *)
{
    ThreadPool *pool = self(impl);
    CallWait *wait = (CallWait *)call_wait;
    if (!pool->knownWait(wait)) {
        ++pool->m_foreignUses;
        return;
    }
    std::unique_lock<std::mutex> guard(wait->lock);
    bool signalled;
    if (timeout != NULL) {
        auto span = std::chrono::seconds(timeout->wait_sec) + std::chrono::nanoseconds(timeout->wait_nsec);
        // Returns the flag's value when the span ends, so a timeout reports 0, while a signal that
        // came earlier reports 1 without sleeping. The predicate also absorbs spurious wake-ups.
        signalled = wait->signal.wait_for(guard, span, [wait] { return wait->signalled; });
    } else {
        wait->signal.wait(guard, [wait] { return wait->signalled; });
        signalled = true;
    }
    if (out_wait_status != NULL) {
        *out_wait_status = signalled ? 1 : 0;
    }
}

void ThreadPool::answerThreadCounts(const std::vector<unsigned> &answers)
{
    m_threadCountAnswers = answers;
    // Starts the new sequence at its first answer. The vector has no lock, so set it while no
    // thread can be asking for the count.
    m_threadCountQuestions = 0;
}

unsigned ThreadPool::retrieveThreadCount(dThreadingImplementationID impl)
{
    ThreadPool *pool = self(impl);
    if (pool->m_threadCountAnswers.empty()) {
        return pool->m_threadCount;
    }
    size_t question = pool->m_threadCountQuestions++;
    // The answers repeat in a cycle: with {4, 2} the questions get 4, 2, 4, 2.
    return pool->m_threadCountAnswers[question % pool->m_threadCountAnswers.size()];
}

int ThreadPool::preallocateResourcesForCalls(dThreadingImplementationID impl, ddependencycount_t estimate)
{
    ThreadPool *pool = self(impl);
    // A refused request leaves the last successful estimate in place, and later posts are still
    // measured against it.
    if (pool->m_failPreallocation.load()) {
        return 0;
    }
    pool->m_lastPreallocation.store(estimate);
    return 1;
}

} // namespace korvtest
