// The caller's side of threading: which implementation a dxThreadingBase reaches (the provider's
// default until one is assigned), what it passes on, the scope lock on one mutex of a group, and
// the public functions of what the library does not provide.
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include <korv/threading.h>
#include <korv/threading_impl.h>
#include "support/reports.h"
#include "threading_base.h"

namespace {

// A function record whose entries write down which implementation they were called for.
std::vector<std::string> g_calls;

// Works only for ids made by casting a string literal, such as "own" or "default": the id is read
// back as text. An id from a real implementation must not reach these recorders.
std::string Tag(dThreadingImplementationID impl)
{
    return impl == NULL ? "null" : (const char *)impl;
}

// Logs only the first name, so one name is enough even for a group of 3. The returned 0x100 is a
// token that the recorders never dereference.
dMutexGroupID RecAllocMutexGroup(dThreadingImplementationID impl, dmutexindex_t count, const char *const *names)
{
    g_calls.push_back(Tag(impl) + " alloc group " + std::to_string(count) + (names ? " " + std::string(names[0]) : ""));
    return (dMutexGroupID)(size_t)0x100;
}
void RecFreeMutexGroup(dThreadingImplementationID impl, dMutexGroupID)
{
    g_calls.push_back(Tag(impl) + " free group");
}
void RecLock(dThreadingImplementationID impl, dMutexGroupID, dmutexindex_t index)
{
    g_calls.push_back(Tag(impl) + " lock " + std::to_string(index));
}
void RecUnlock(dThreadingImplementationID impl, dMutexGroupID, dmutexindex_t index)
{
    g_calls.push_back(Tag(impl) + " unlock " + std::to_string(index));
}
dCallWaitID RecAllocWait(dThreadingImplementationID impl)
{
    g_calls.push_back(Tag(impl) + " alloc wait");
    return (dCallWaitID)(size_t)0x200;
}
void RecResetWait(dThreadingImplementationID impl, dCallWaitID)
{
    g_calls.push_back(Tag(impl) + " reset wait");
}
void RecFreeWait(dThreadingImplementationID impl, dCallWaitID)
{
    g_calls.push_back(Tag(impl) + " free wait");
}
// The posted function is not run and nothing is written through out, so the caller's releasee
// keeps its old value. Pointers are logged only as present or absent, which keeps the expected
// text free of addresses.
void RecPost(dThreadingImplementationID impl, int *, dCallReleaseeID *out, ddependencycount_t count,
             dCallReleaseeID dependent, dCallWaitID wait, dThreadedCallFunction *, void *, dcallindex_t index,
             const char *name)
{
    g_calls.push_back(Tag(impl) + " post " + name + " count " + std::to_string(count) + " index " +
                      std::to_string(index) + (out ? " out" : "") + (dependent ? " dependent" : "") +
                      (wait ? " wait" : ""));
}
void RecAlter(dThreadingImplementationID impl, dCallReleaseeID, ddependencychange_t change)
{
    g_calls.push_back(Tag(impl) + " alter " + std::to_string(change));
}
// Writes the status without a null check, so calls recorded here must pass a status pointer. The 1
// lets a test that starts from 0 see that its own pointer arrived.
void RecWait(dThreadingImplementationID impl, int *status, dCallWaitID, const dThreadedWaitTime *, const char *name)
{
    g_calls.push_back(Tag(impl) + " wait " + name);
    *status = 1;
}
unsigned RecThreadCount(dThreadingImplementationID impl)
{
    g_calls.push_back(Tag(impl) + " thread count");
    return 3;
}
// The limit at 100 gives the tests both answers: 99 succeeds and 100 is refused.
int RecPreallocate(dThreadingImplementationID impl, ddependencycount_t count)
{
    g_calls.push_back(Tag(impl) + " preallocate " + std::to_string(count));
    return count < 100;
}

// The entries are positional: they must stay in the member order of dThreadingFunctionsInfo, after
// the leading structure size.
const dThreadingFunctionsInfo g_recording = {
    sizeof(dThreadingFunctionsInfo), &RecAllocMutexGroup, &RecFreeMutexGroup, &RecLock, &RecUnlock,
    &RecAllocWait, &RecResetWait, &RecFreeWait, &RecPost, &RecAlter, &RecWait, &RecThreadCount, &RecPreallocate,
};

// A world-like host: its own provider, with "default" as its default implementation.
struct Host : dxThreadingBase, dxIThreadingDefaultImplProvider {
    // Registers the host as its own provider, so operations have a default to reach before
    // anything is assigned.
    Host() { SetThreadingDefaultImplProvider(this); }
    const dxThreadingFunctionsInfo *RetrieveThreadingDefaultImpl(dThreadingImplementationID &out_default_impl) override
    {
        out_default_impl = (dThreadingImplementationID) "default";
        return &g_recording;
    }
};

// The recorders never run this; the self-threaded implementation in the last test does, and there
// the returned 1 counts as success and leaves the fault at 0.
int NoCall(void *, dcallindex_t, dCallReleaseeID)
{
    return 1;
}

} // namespace

// Makes each call with distinct numbers and names, then compares the whole log, so a wrong target,
// a swapped argument or a changed order shows up as a different line.
TEST(ThreadingBase, ForwardsToTheImplementationInForce)
{
    // The log is global and outlives a test, so it has to be emptied before a comparison of its
    // full contents.
    g_calls.clear();
    Host host;
    // The getters report only what was assigned and stay null here, while the thread count of 3
    // already comes from the default record.
    EXPECT_EQ(host.GetFunctionsInfo(), nullptr);
    EXPECT_EQ(host.GetThreadingImpl(), nullptr);
    EXPECT_EQ(host.RetrieveThreadingThreadCount(), 3u);

    dThreadingImplementationID own = (dThreadingImplementationID) "own";
    host.AssignThreadingImpl(&g_recording, own);
    EXPECT_EQ(host.GetFunctionsInfo(), &g_recording);
    EXPECT_EQ(host.GetThreadingImpl(), own);
    dThreadingImplementationID found = NULL;
    EXPECT_EQ(host.FindThreadingImpl(found), &g_recording);
    EXPECT_EQ(found, own);

    const char *const names[] = {"Stepper Arena Obtain Lock"};
    dMutexGroupID group = host.AllocMutexGroup(3, names);
    host.LockMutexGroupMutex(group, 1);
    host.UnlockMutexGroupMutex(group, 1);
    host.FreeMutexGroup(group);
    dCallWaitID wait = host.AllocThreadedCallWait();
    dCallReleaseeID releasee = NULL;
    // Logged as "count 2 index 7 out wait": the null dependent leaves no mark, and the wait object
    // does because the recorder returned a non-null token.
    host.PostThreadedCall(NULL, &releasee, 2, NULL, wait, &NoCall, NULL, 7, "single");
    // Makes two log lines: the dependent's count is raised by 1 first, then the call is posted. In
    // the other order the call could finish before the dependent had counted it.
    host.PostThreadedCallForUnawareReleasee(NULL, NULL, 0, (dCallReleaseeID)(size_t)0x300, NULL, &NoCall, NULL, 8,
                                            "unaware");
    host.AlterThreadedCallDependenciesCount((dCallReleaseeID)(size_t)0x300, -1);
    int status = 0;
    // Also makes two log lines, the wait and then a reset of the wait object, which is what allows
    // the same object to serve another wait.
    host.WaitThreadedCallExclusively(&status, wait, NULL, "exclusive");
    EXPECT_EQ(status, 1);
    host.FreeThreadedCallWait(wait);
    EXPECT_TRUE(host.PreallocateResourcesForThreadedCalls(99));
    EXPECT_FALSE(host.PreallocateResourcesForThreadedCalls(100));

    // Both null go back to the default at the next operation.
    host.AssignThreadingImpl(NULL, NULL);
    // Two members become two posts, with indices 0 and 1 and no dependencies of their own. No
    // alter line appears, so the dependent must already count the members when it is posted.
    host.PostThreadedCallsGroup(NULL, 2, (dCallReleaseeID)(size_t)0x300, &NoCall, NULL, "group");

    const std::vector<std::string> expected = {
        "default thread count",
        "own alloc group 3 Stepper Arena Obtain Lock",
        "own lock 1",
        "own unlock 1",
        "own free group",
        "own alloc wait",
        "own post single count 2 index 7 out wait",
        "own alter 1",
        "own post unaware count 0 index 8 dependent",
        "own alter -1",
        "own wait exclusive",
        "own reset wait",
        "own free wait",
        "own preallocate 99",
        "own preallocate 100",
        "default post group count 0 index 0 dependent",
        "default post group count 0 index 1 dependent",
    };
    EXPECT_EQ(g_calls, expected);
}

// The "inside" and "released early" entries mark where the unlock falls relative to the scope's
// body.
TEST(ThreadingBase, MutexGroupLockHelperHoldsTheMutexForItsScope)
{
    g_calls.clear();
    Host host;
    dMutexGroupID group = (dMutexGroupID)(size_t)0x100;
    {
        dxMutexGroupLockHelper lock(&host, group, 2);
        g_calls.push_back("inside");
    }
    {
        dxMutexGroupLockHelper lock(&host, group, 1);
        // After an early unlock the destructor must not unlock again, hence a single "default
        // unlock 1" in the log, ahead of "released early".
        lock.UnlockMutex();
        g_calls.push_back("released early");
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"default lock 2", "inside", "default unlock 2", "default lock 1",
                                                  "default unlock 1", "released early"}));
}

// The function record and the implementation are assigned together: both set or both null. Giving
// just one of them is refused, whichever it is.
TEST(ThreadingBaseDeathTest, MisuseIsReported)
{
    Host host;
    EXPECT_KORV_DEBUG(host.AssignThreadingImpl(&g_recording, NULL), 2, "Bad argument(s) in AssignThreadingImpl()");
    EXPECT_KORV_DEBUG(host.AssignThreadingImpl(NULL, (dThreadingImplementationID) "own"), 2,
                      "Bad argument(s) in AssignThreadingImpl()");
    EXPECT_KORV_DEBUG(host.PostThreadedCallsGroup(NULL, 0, NULL, &NoCall, NULL, "empty"), 1,
                      "assertion \"member_count != 0\" failed in PostThreadedCallsGroup() [korv/src/threading_base:");
    EXPECT_KORV_DEBUG(host.PostThreadedCallsIndexOverridenGroup(NULL, 0, NULL, &NoCall, NULL, 1, "empty"), 1,
                      "assertion \"member_count != 0\" failed in PostThreadedCallsIndexOverridenGroup() "
                      "[korv/src/threading_base:");
    // The first unlock clears the helper's locked state, so the second one fails the assertion.
    EXPECT_KORV_DEBUG(
        {
            dxMutexGroupLockHelper lock(&host, (dMutexGroupID)(size_t)0x100, 0);
            lock.UnlockMutex();
            lock.UnlockMutex();
        },
        1, "assertion \"m_mutex_locked\" failed in UnlockMutex() [korv/src/threading_base:");
}

// The multi-threaded implementation and the thread pool are not provided: no object, nothing done.
TEST(ThreadingNotProvided, AllocationsReturnNoObjectAndTheRestDoesNothing)
{
    korvtest::MessageRecorder messages;
    EXPECT_EQ(dThreadingAllocateMultiThreadedImplementation(), nullptr);
    EXPECT_EQ(dThreadingAllocateThreadPool(1, 0, 0, NULL), nullptr);
    EXPECT_EQ(dThreadingAllocateThreadPool(8, 1 << 20, 1, NULL), nullptr);

    // A real implementation is used so that the serve call gets a valid id; its thread count is
    // still 1 afterwards, and no message was recorded by the end.
    dThreadingImplementationID impl = dThreadingAllocateSelfThreadedImplementation();
    dThreadingThreadPoolServeMultiThreadedImplementation(NULL, impl);
    dThreadingThreadPoolWaitIdleState(NULL);
    dThreadingFreeThreadPool(NULL);
    EXPECT_EQ(dThreadingImplementationGetFunctions(impl)->retrieve_thread_count(impl), 1u);
    dThreadingFreeImplementation(impl);
    EXPECT_EQ(messages.count(), 0u);
}

// Only the count of zero is reported; the counts 1 and 8 in the test above return null without a
// message.
TEST(ThreadingNotProvidedDeathTest, AThreadPoolOfNoThreadsIsABadArgument)
{
    EXPECT_KORV_DEBUG(dThreadingAllocateThreadPool(0, 0, 0, NULL), 2,
                      "Bad argument(s) in dThreadingAllocateThreadPool()");
}

// Hosts on several threads, each with its own implementation, forwarding through one shared
// constant record at the same time.
TEST(ThreadingBaseThreads, HostsOnSeveralThreadsReachTheirOwnImplementations)
{
    const int kThreads = 4;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<int> completed(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run.
        threads.emplace_back([t, &completed] {
            struct LocalHost : dxThreadingBase {
            } host;
            dThreadingImplementationID impl = dThreadingAllocateSelfThreadedImplementation();
            host.AssignThreadingImpl(dThreadingImplementationGetFunctions(impl), impl);
            dCallWaitID wait = host.AllocThreadedCallWait();
            dMutexGroupID group = host.AllocMutexGroup(3);
            for (int round = 0; round < 300; ++round) {
                // Declared inside the loop, so the mutex is held through the posts and the wait
                // and released at the end of the round. The index cycles through 0, 1 and 2, the
                // three mutexes of the group.
                dxMutexGroupLockHelper lock(&host, group, (dmutexindex_t)(round % 3));
                // Starts at the failing value, as status starts at 0 below, so a round counts only
                // if both were really written.
                int fault = 1;
                dCallReleaseeID join = NULL;
                // The join is posted first with 4 dependencies and cannot run yet. Each of the 4
                // members posted next releases one, 4 to 0, and then the join runs and signals the
                // wait.
                host.PostThreadedCall(&fault, &join, 4, NULL, wait, &NoCall, NULL, 0, "join");
                host.PostThreadedCallsGroup(NULL, 4, join, &NoCall, NULL, "members");
                int status = 0;
                host.WaitThreadedCallExclusively(&status, wait, NULL, "wait");
                if (status == 1 && fault == 0) {
                    completed[t] += 1;
                }
            }
            // The group and the wait object belong to the implementation, so they are freed
            // through the host before the implementation itself goes.
            host.FreeMutexGroup(group);
            host.FreeThreadedCallWait(wait);
            dThreadingFreeImplementation(impl);
        });
    }
    for (std::thread &thread : threads) {
        // Joining comes before the counters are read, which makes the threads' writes visible
        // here.
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(completed[t], 300) << t;
    }
}
