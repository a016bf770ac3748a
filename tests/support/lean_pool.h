// A lean multi-threaded implementation of the threading function table for the benchmarks (and
// the ThreadSanitizer test that steps worlds through it): a fixed set of worker threads taking
// ready calls from one queue. What a posted call costs here is what any host pool must pay at
// least: a queue push and pop under a short lock, a few atomic counts, and a wake-up only when a
// worker is asleep. Idle workers spin a little before they sleep, so a call posted while they are
// busy or just idle needs no system call. The thread that waits for a step sleeps on the wait
// object's condition variable (after a short spin); it runs no calls itself, so N workers means
// N threads doing the work.
//
// The posted-call contract: a call may start once its dependency count is 0; while it runs it
// holds one count of itself, and it completes when that count has come back to 0 after its
// function returned (so a call that raised its own count waits for the calls it posted). On
// completion it stores its fault state, signals its wait object and releases one count of its
// dependent call, passing its fault on.
#ifndef KORV_TESTS_SUPPORT_LEAN_POOL_H
#define KORV_TESTS_SUPPORT_LEAN_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include <korv/threading.h>

namespace korvbench {

class LeanPool {
public:
    explicit LeanPool(unsigned workers) : m_workerCount(workers)
    {
        m_functions.struct_size = sizeof(m_functions);
        m_functions.alloc_mutex_group = &LeanPool::allocMutexGroup;
        m_functions.free_mutex_group = &LeanPool::freeMutexGroup;
        m_functions.lock_group_mutex = &LeanPool::lockGroupMutex;
        m_functions.unlock_group_mutex = &LeanPool::unlockGroupMutex;
        m_functions.alloc_call_wait = &LeanPool::allocCallWait;
        m_functions.reset_call_wait = &LeanPool::resetCallWait;
        m_functions.free_call_wait = &LeanPool::freeCallWait;
        m_functions.post_call = &LeanPool::postCall;
        m_functions.alter_call_dependencies_count = &LeanPool::alterCallDependenciesCount;
        m_functions.wait_call = &LeanPool::waitCall;
        m_functions.retrieve_thread_count = &LeanPool::retrieveThreadCount;
        m_functions.preallocate_resources_for_calls = &LeanPool::preallocateResourcesForCalls;
        for (unsigned i = 0; i < workers; ++i) {
            m_threads.emplace_back(&LeanPool::workerLoop, this);
        }
    }
    static void *operator new(size_t size) { return ::operator new(size, std::align_val_t(64)); }
    static void operator delete(void *p) { ::operator delete(p, std::align_val_t(64)); }

    ~LeanPool()
    {
        {
            std::lock_guard<std::mutex> guard(m_sleepLock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads) {
            t.join();
        }
    }
    LeanPool(const LeanPool &) = delete;
    LeanPool &operator=(const LeanPool &) = delete;

    const dThreadingFunctionsInfo *functions() const { return &m_functions; }
    dThreadingImplementationID impl() { return (dThreadingImplementationID)this; }
    size_t postedCalls() const { return m_posted.load(std::memory_order_relaxed); }

private:
    struct Wait {
        std::mutex lock;
        std::condition_variable signal;
        std::atomic<bool> signalled{false};
    };

    struct Call {
        std::atomic<ddependencycount_t> count{0};
        std::atomic<int> fault{0};
        std::atomic<bool> running{false};
        Call *dependent = nullptr;
        Wait *wait = nullptr;
        int *faultOut = nullptr;
        dThreadedCallFunction *function = nullptr;
        void *context = nullptr;
        dcallindex_t index = 0;
        Call *next = nullptr; // in the queue
    };

    static LeanPool *self(dThreadingImplementationID impl) { return (LeanPool *)impl; }

    // Spins of an idle thread before it sleeps: some tens of microseconds, long enough to bridge
    // the gap between two stages of one island, short enough not to burn a core between steps.
    static const int kSpins = 4000;

    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    // ---- The ready queue, under a spin lock ----

    // The lock is held for a few pointer moves only; a thread that finds it taken spins.
    void lock()
    {
        while (m_spin.exchange(true, std::memory_order_acquire)) {
            while (m_spin.load(std::memory_order_relaxed)) {
                relax();
            }
        }
    }
    void unlock() { m_spin.store(false, std::memory_order_release); }

    // Calls come from the allocator: its per-thread caches serve a call freed on another thread
    // without a shared lock, which a free list of the pool's own would need.
    static Call *newCall() { return new Call(); }
    static void freeCall(Call *c) { delete c; }

    // A sleeping worker is woken only when there is one: the poster counts the call, then looks
    // for sleepers; a worker going to sleep counts itself, then looks for calls (both in the
    // single total order of sequentially consistent operations), so one of them sees the other.
    void enqueue(Call *c)
    {
        c->next = nullptr;
        lock();
        if (m_tail != nullptr) {
            m_tail->next = c;
        } else {
            m_head = c;
        }
        m_tail = c;
        unlock();
        m_queued.fetch_add(1);
        if (m_sleepers.load() != 0) {
            std::lock_guard<std::mutex> guard(m_sleepLock);
            m_wake.notify_one();
        }
    }

    Call *pop()
    {
        lock();
        Call *c = m_head;
        if (c != nullptr) {
            m_head = c->next;
            if (m_head == nullptr) {
                m_tail = nullptr;
            }
        }
        unlock();
        if (c != nullptr) {
            m_queued.fetch_sub(1, std::memory_order_relaxed);
        }
        return c;
    }

    // The next ready call; null when the pool stops.
    Call *take()
    {
        for (;;) {
            for (int spin = 0; spin < kSpins; ++spin) {
                if (m_queued.load(std::memory_order_relaxed) != 0) {
                    if (Call *c = pop()) {
                        return c;
                    }
                }
                relax();
            }
            std::unique_lock<std::mutex> guard(m_sleepLock);
            m_sleepers.fetch_add(1);
            while (m_queued.load() == 0 && !m_stopping) {
                m_wake.wait(guard);
            }
            m_sleepers.fetch_sub(1);
            if (m_queued.load() == 0 && m_stopping) {
                return nullptr;
            }
        }
    }

    void workerLoop()
    {
        while (Call *c = take()) {
            run(c);
        }
    }

    void run(Call *c)
    {
        // The call holds one count of itself while it runs; calls it posts may add more.
        c->count.store(1, std::memory_order_relaxed);
        c->running.store(true, std::memory_order_release);
        const int ok = c->function(c->context, c->index, (dCallReleaseeID)c);
        if (!ok) {
            c->fault.store(1, std::memory_order_relaxed);
        }
        release(c, 1);
    }

    // A count that reaches 0 makes a call that has not run ready and completes one that has.
    void release(Call *c, ddependencycount_t n)
    {
        if (c->count.fetch_sub(n, std::memory_order_acq_rel) != n) {
            return;
        }
        if (c->running.load(std::memory_order_acquire)) {
            complete(c);
        } else {
            enqueue(c);
        }
    }

    void complete(Call *c)
    {
        const int fault = c->fault.load(std::memory_order_relaxed);
        Call *dependent = c->dependent;
        Wait *wait = c->wait;
        if (c->faultOut != nullptr) {
            *c->faultOut = fault;
        }
        freeCall(c);
        if (dependent != nullptr) {
            if (fault) {
                dependent->fault.store(1, std::memory_order_relaxed);
            }
            release(dependent, 1);
        }
        if (wait != nullptr) {
            // Under the lock: the waiter may free the wait object as soon as it has seen the
            // signal and passed the lock, so nothing may touch it after the lock is let go.
            std::lock_guard<std::mutex> guard(wait->lock);
            wait->signalled.store(true, std::memory_order_release);
            wait->signal.notify_all();
        }
    }

    // ---- The function table ----

    static dMutexGroupID allocMutexGroup(dThreadingImplementationID, dmutexindex_t count, const char *const *)
    {
        return (dMutexGroupID) new std::mutex[count];
    }
    static void freeMutexGroup(dThreadingImplementationID, dMutexGroupID group) { delete[](std::mutex *) group; }
    static void lockGroupMutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
    {
        ((std::mutex *)group)[index].lock();
    }
    static void unlockGroupMutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
    {
        ((std::mutex *)group)[index].unlock();
    }

    static dCallWaitID allocCallWait(dThreadingImplementationID) { return (dCallWaitID) new Wait(); }
    static void resetCallWait(dThreadingImplementationID, dCallWaitID wait)
    {
        ((Wait *)wait)->signalled.store(false, std::memory_order_relaxed);
    }
    static void freeCallWait(dThreadingImplementationID, dCallWaitID wait) { delete (Wait *)wait; }

    static void postCall(dThreadingImplementationID impl, int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                         ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                         dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
                         dcallindex_t instance_index, const char *)
    {
        LeanPool *pool = self(impl);
        Call *c = pool->newCall();
        c->count.store(dependencies_count, std::memory_order_relaxed);
        c->fault.store(0, std::memory_order_relaxed);
        c->running.store(false, std::memory_order_relaxed);
        c->dependent = (Call *)dependent_releasee;
        c->wait = (Wait *)call_wait;
        c->faultOut = out_summary_fault;
        c->function = call_func;
        c->context = call_context;
        c->index = instance_index;
        pool->m_posted.fetch_add(1, std::memory_order_relaxed);
        if (out_post_releasee != nullptr) {
            *out_post_releasee = (dCallReleaseeID)c;
        }
        if (dependencies_count == 0) {
            pool->enqueue(c);
        }
    }

    static void alterCallDependenciesCount(dThreadingImplementationID impl, dCallReleaseeID target,
                                           ddependencychange_t change)
    {
        Call *c = (Call *)target;
        if (change > 0) {
            c->count.fetch_add((ddependencycount_t)change, std::memory_order_relaxed);
        } else if (change < 0) {
            self(impl)->release(c, (ddependencycount_t)(-change));
        }
    }

    static void waitCall(dThreadingImplementationID, int *out_wait_status, dCallWaitID call_wait,
                         const dThreadedWaitTime *timeout, const char *)
    {
        Wait *w = (Wait *)call_wait;
        for (int spin = 0; spin < kSpins && !w->signalled.load(std::memory_order_acquire); ++spin) {
            relax();
        }
        std::unique_lock<std::mutex> guard(w->lock);
        bool signalled = true;
        if (timeout != nullptr) {
            const auto span = std::chrono::seconds(timeout->wait_sec) + std::chrono::nanoseconds(timeout->wait_nsec);
            signalled = w->signal.wait_for(guard, span, [w] { return w->signalled.load(std::memory_order_acquire); });
        } else {
            w->signal.wait(guard, [w] { return w->signalled.load(std::memory_order_acquire); });
        }
        if (out_wait_status != nullptr) {
            *out_wait_status = signalled ? 1 : 0;
        }
    }

    static unsigned retrieveThreadCount(dThreadingImplementationID impl) { return self(impl)->m_workerCount; }
    // Calls come from the free list or the heap: nothing can run out.
    static int preallocateResourcesForCalls(dThreadingImplementationID, ddependencycount_t) { return 1; }

    dThreadingFunctionsInfo m_functions;
    const unsigned m_workerCount;
    std::vector<std::thread> m_threads;

    // The lock with the queue it guards, the count of queued calls that idle workers watch, and
    // the sleepers, each on its own cache line.
    alignas(64) std::atomic<bool> m_spin{false};
    Call *m_head = nullptr;
    Call *m_tail = nullptr;
    alignas(64) std::atomic<size_t> m_queued{0};
    alignas(64) std::mutex m_sleepLock; // sleeping and stopping
    std::condition_variable m_wake;
    std::atomic<unsigned> m_sleepers{0};
    bool m_stopping = false;
    std::atomic<size_t> m_posted{0};
};

} // namespace korvbench

#endif
