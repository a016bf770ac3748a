// The self-threaded implementation through the function record a world uses: the order in which
// posted calls run, dependency counts, the release cascade with its faults, waits, job records
// and mutex groups, with the memory hooks balanced at the end of each test.
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include <korv/threading.h>
#include <korv/threading_impl.h>
#include "support/memory.h"
#include "support/reports.h"
#include "threading_base.h"

namespace {

// What the calls of a test did, in order.
struct Journal {
    std::vector<std::string> runs;
};

// Context of one posted call: its name, its result and what it does while it runs.
struct Call {
    Journal *journal;
    std::string name;
    int result;
    // Runs after the name is in the journal and before the result is returned, so calls posted
    // from here are journalled after their poster.
    void (*action)(Call *self, dcallindex_t index, dCallReleaseeID releasee);
    void *extra;
};

// The context is a plain pointer to the test's own Call, which must therefore stay alive and in
// place until the wait has run it.
int RunCall(void *context, dcallindex_t index, dCallReleaseeID releasee)
{
    Call *call = (Call *)context;
    call->journal->runs.push_back(call->name);
    if (call->action != NULL) {
        call->action(call, index, releasee);
    }
    return call->result;
}

int RecordIndex(void *context, dcallindex_t index, dCallReleaseeID)
{
    ((std::vector<dcallindex_t> *)context)->push_back(index);
    return 1;
}

int FailingIndex(void *context, dcallindex_t index, dCallReleaseeID)
{
    ((std::vector<dcallindex_t> *)context)->push_back(index);
    return index == 2 ? 0 : 1; // the member posted last, which runs first
}

class SelfThreaded : public testing::Test {
protected:
    // The counting allocator comes first, so that the implementation and its wait object are both
    // allocated while it is counting.
    void SetUp() override
    {
        m_allocator = new korvtest::CountingAllocator();
        m_impl = dThreadingAllocateSelfThreadedImplementation();
        ASSERT_NE(m_impl, nullptr);
        m_functions = dThreadingImplementationGetFunctions(m_impl);
        ASSERT_NE(m_functions, nullptr);
        m_wait = m_functions->alloc_call_wait(m_impl);
        ASSERT_NE(m_wait, nullptr);
    }

    // Frees in the reverse order of SetUp. The counts are read only after the implementation is
    // gone, since it keeps job records for reuse until then, and the allocator goes last because
    // the earlier frees must still reach it.
    void TearDown() override
    {
        m_functions->free_call_wait(m_impl, m_wait);
        dThreadingFreeImplementation(m_impl);
        EXPECT_EQ(m_allocator->liveBlocks(), 0u);
        EXPECT_EQ(m_allocator->sizeMismatches(), 0u);
        delete m_allocator;
    }

    // Posts with index 0 and the call's own name as its label. A handle is needed only by a call
    // that others release, so such a call is posted before the calls that name it as their
    // dependent.
    void Post(Call *call, ddependencycount_t count, dCallReleaseeID dependent, dCallWaitID wait, int *fault = NULL,
              dCallReleaseeID *out = NULL)
    {
        m_functions->post_call(m_impl, fault, out, count, dependent, wait, &RunCall, call, 0, call->name.c_str());
    }

    // Runs the ready calls on the calling thread. The status starts at -1, so a result of 1 shows
    // that the wait stored it.
    int Wait(dCallWaitID wait)
    {
        int status = -1;
        m_functions->wait_call(m_impl, &status, wait, NULL, "test wait");
        return status;
    }

    korvtest::CountingAllocator *m_allocator = NULL;
    dThreadingImplementationID m_impl = NULL;
    const dThreadingFunctionsInfo *m_functions = NULL;
    dCallWaitID m_wait = NULL;
    Journal m_journal;
};

} // namespace

TEST_F(SelfThreaded, RecordDescribesTheImplementation)
{
    EXPECT_EQ(m_functions->struct_size, sizeof(dThreadingFunctionsInfo));
    // Both sizes are thirteen pointer-sized slots, 104 / 8 and 52 / 4, so a member added to the
    // record or taken from it shows up here.
    EXPECT_EQ(sizeof(dThreadingFunctionsInfo), sizeof(void *) == 8 ? 104u : 52u);
    EXPECT_EQ(m_functions, &g_builtin_threading_functions);
    EXPECT_EQ(m_functions->retrieve_thread_count(m_impl), 1u);

    dThreadingImplementationID other = dThreadingAllocateSelfThreadedImplementation();
    // Instances share one function record, which is why each function takes the implementation as
    // its first argument.
    EXPECT_EQ(dThreadingImplementationGetFunctions(other), m_functions);
    EXPECT_EQ(dThreadingImplementationGetFunctions(NULL), nullptr);
    // Nothing to stop or restart in a thread-less implementation; null is ignored throughout.
    dThreadingImplementationShutdownProcessing(other);
    dThreadingImplementationCleanupForRestart(other);
    dThreadingImplementationShutdownProcessing(NULL);
    dThreadingImplementationCleanupForRestart(NULL);
    dExternalThreadingServeMultiThreadedImplementation(NULL, NULL, NULL);
    dThreadingFreeImplementation(other);
    dThreadingFreeImplementation(NULL);
}

// Posting runs nothing; the wait runs every ready call, newest first.
TEST_F(SelfThreaded, ReadyCallsRunInTheWaitNewestFirst)
{
    Call a{&m_journal, "A", 1, NULL, NULL};
    Call b{&m_journal, "B", 1, NULL, NULL};
    Call c{&m_journal, "C", 1, NULL, NULL};
    Post(&a, 0, NULL, NULL);
    Post(&b, 0, NULL, NULL);
    // The wait object belongs to C, which runs first. B and A still run in the same wait, so a
    // wait goes through the ready calls and does not stop at the one that signals it.
    Post(&c, 0, NULL, m_wait);
    EXPECT_TRUE(m_journal.runs.empty());

    EXPECT_EQ(Wait(m_wait), 1);
    EXPECT_EQ(m_journal.runs, (std::vector<std::string>{"C", "B", "A"}));
}

// A call counted by two others runs after both; each completing call releases its dependent.
TEST_F(SelfThreaded, DependentCallRunsAfterItsReleases)
{
    Call join{&m_journal, "join", 1, NULL, NULL};
    Call first{&m_journal, "first", 1, NULL, NULL};
    Call second{&m_journal, "second", 1, NULL, NULL};
    dCallReleaseeID joinHandle = NULL;
    // Neither 0 nor 1, so the 0 expected at the end must have been stored by the join.
    int fault = 7;
    // The count of 2 keeps the join out of the ready calls. Second runs first and takes it to 1,
    // then first takes it to 0 and the join can run.
    Post(&join, 2, NULL, m_wait, &fault, &joinHandle);
    ASSERT_NE(joinHandle, nullptr);
    Post(&first, 0, joinHandle, NULL);
    Post(&second, 0, joinHandle, NULL);

    EXPECT_EQ(Wait(m_wait), 1);
    EXPECT_EQ(m_journal.runs, (std::vector<std::string>{"second", "first", "join"}));
    EXPECT_EQ(fault, 0);
}

// A count raised while the call is posted and lowered again by the count function: the call
// becomes ready only when its count is 0.
TEST_F(SelfThreaded, CountChangesDecideWhenACallIsReady)
{
    Call late{&m_journal, "late", 1, NULL, NULL};
    Call early{&m_journal, "early", 1, NULL, NULL};
    dCallReleaseeID lateHandle = NULL;
    Post(&late, 1, NULL, m_wait, NULL, &lateHandle);
    // The count goes from 1 to 3 and back to 1, so late is still held when early is posted.
    // Early's completion takes it to 0.
    m_functions->alter_call_dependencies_count(m_impl, lateHandle, 2);
    m_functions->alter_call_dependencies_count(m_impl, lateHandle, -2);
    Post(&early, 0, lateHandle, NULL);

    EXPECT_EQ(Wait(m_wait), 1);
    EXPECT_EQ(m_journal.runs, (std::vector<std::string>{"early", "late"}));
}

namespace {

// Raises its own count by two and posts two calls that release it.
void SpawnTwoChildren(Call *self, dcallindex_t, dCallReleaseeID releasee)
{
    // The array carries more than the children: entries 0 and 1 are posted, while entries 2 and 3
    // never run and only bring the function record and the implementation in their extra fields.
    Call *children = (Call *)self->extra;
    const dThreadingFunctionsInfo *functions = (const dThreadingFunctionsInfo *)children[2].extra;
    dThreadingImplementationID impl = (dThreadingImplementationID)children[3].extra;
    // The raise comes before the posts, so that each child has a count of its own to take away
    // when it completes and the parent stays incomplete until both have.
    functions->alter_call_dependencies_count(impl, releasee, 2);
    for (int i = 0; i < 2; ++i) {
        functions->post_call(impl, NULL, NULL, 0, releasee, NULL, &RunCall, &children[i], 0, "child");
    }
}

} // namespace

// A running call that waits for the calls it spawns completes after them: a fault of a child
// reaches the parent's fault flag although the parent itself returned success first.
TEST_F(SelfThreaded, ACallThatSpawnsWorkCompletesAfterIt)
{
    Call spawned[4] = {
        {&m_journal, "child 1", 0, NULL, NULL},
        {&m_journal, "child 2", 1, NULL, NULL},
        {NULL, "", 0, NULL, (void *)m_functions},
        {NULL, "", 0, NULL, (void *)m_impl},
    };
    Call parent{&m_journal, "parent", 1, &SpawnTwoChildren, spawned};
    Call after{&m_journal, "after parent", 1, NULL, NULL};
    dCallReleaseeID afterHandle = NULL;
    int parentFault = -1;
    int afterFault = -1;
    // Its single count stands for the parent alone. The children are not counted here, because
    // they hold back the parent, and the parent releases this call only once it is complete
    // itself.
    Post(&after, 1, NULL, m_wait, &afterFault, &afterHandle);
    Post(&parent, 0, afterHandle, NULL, &parentFault);

    EXPECT_EQ(Wait(m_wait), 1);
    // The parent is journalled before its action posts the children, and child 2 precedes child 1
    // because the newest ready call runs first. Child 1 returns 0, which marks the parent as
    // faulty, and the parent hands the fault on to the last call.
    EXPECT_EQ(m_journal.runs, (std::vector<std::string>{"parent", "child 2", "child 1", "after parent"}));
    EXPECT_EQ(parentFault, 1);
    EXPECT_EQ(afterFault, 1);
}

// Faults travel down the chain of dependents; a chain without one stores 0 even over a 1.
TEST_F(SelfThreaded, FaultsPassDownTheChainOfDependents)
{
    struct Case {
        int firstResult;
        int expectedFault;
    };
    // Only the first call's result varies. A 0 there must set all three flags to 1 although middle
    // and last succeed, and a 1 must leave all three at 0.
    for (const Case &c : {Case{0, 1}, Case{1, 0}}) {
        Journal journal;
        Call last{&journal, "last", 1, NULL, NULL};
        Call middle{&journal, "middle", 1, NULL, NULL};
        Call first{&journal, "first", c.firstResult, NULL, NULL};
        dCallReleaseeID lastHandle = NULL, middleHandle = NULL;
        int lastFault = 1, middleFault = 1, firstFault = 1;
        Post(&last, 1, NULL, m_wait, &lastFault, &lastHandle);
        Post(&middle, 1, lastHandle, NULL, &middleFault, &middleHandle);
        Post(&first, 0, middleHandle, NULL, &firstFault);

        EXPECT_EQ(Wait(m_wait), 1);
        // The wait object serves both cases and stays signalled once used, so it is reset before
        // the next case posts against it.
        m_functions->reset_call_wait(m_impl, m_wait);
        EXPECT_EQ(journal.runs, (std::vector<std::string>{"first", "middle", "last"}));
        EXPECT_EQ(firstFault, c.expectedFault);
        EXPECT_EQ(middleFault, c.expectedFault);
        EXPECT_EQ(lastFault, c.expectedFault);
    }
}

// Members of a group share one fault flag: a fault of one member stays although the members that
// complete after it succeed.
TEST_F(SelfThreaded, AGroupSharingOneFaultFlagKeepsAMemberFault)
{
    struct Host : dxThreadingBase {
    } host;
    // The host takes its function record and its instance from here, so this must come before the
    // first call posted through it.
    host.AssignThreadingImpl(m_functions, m_impl);

    for (int failing = 0; failing < 2; ++failing) {
        Journal journal;
        Call join{&journal, "join", 1, NULL, NULL};
        dCallReleaseeID joinHandle = NULL;
        int joinFault = -1;
        int groupFault = -1;
        std::vector<dcallindex_t> indices;
        // The count of 3 must match the number of members posted next, as each of them releases
        // the join once.
        host.PostThreadedCall(&joinFault, &joinHandle, 3, NULL, m_wait, &RunCall, &join, 0, "join");
        host.PostThreadedCallsGroup(&groupFault, 3, joinHandle, failing ? &FailingIndex : &RecordIndex, &indices,
                                    "members");
        // Unlike the plain wait function, this one also resets the wait object, so the second
        // round of the loop can use it again.
        host.WaitThreadedCallExclusively(NULL, m_wait, NULL, "wait");

        // Members are posted with the indices 0, 1, 2 and run newest first.
        EXPECT_EQ(indices, (std::vector<dcallindex_t>{2, 1, 0}));
        // With failing at 1, the member with index 2 runs first and sets the shared flag to 1.
        // Members 1 and 0 then succeed, and the flag must still be 1, as must the join's own flag.
        EXPECT_EQ(groupFault, failing);
        EXPECT_EQ(joinFault, failing);
    }
}

TEST_F(SelfThreaded, IndexOverridingGroupPassesOneIndexToEveryMember)
{
    struct Host : dxThreadingBase {
    } host;
    host.AssignThreadingImpl(m_functions, m_impl);

    Call join{&m_journal, "join", 1, NULL, NULL};
    dCallReleaseeID joinHandle = NULL;
    std::vector<dcallindex_t> indices;
    host.PostThreadedCall(NULL, &joinHandle, 3, NULL, m_wait, &RunCall, &join, 0, "join");
    // The context of the members is the index list, not a Call, so they leave no entry in the
    // journal and only the join appears there.
    host.PostThreadedCallsIndexOverridenGroup(NULL, 3, joinHandle, &RecordIndex, &indices, 42, "members");
    host.WaitThreadedCallExclusively(NULL, m_wait, NULL, "wait");
    EXPECT_EQ(indices, (std::vector<dcallindex_t>{42, 42, 42}));
    EXPECT_EQ(m_journal.runs, (std::vector<std::string>{"join"}));
}

namespace {

struct UnawareContext {
    const dxThreadingBase *host;
    // Filled in when the join is posted, after the context has been built. The poster reads it
    // only while the wait is running, when the handle is in place.
    dCallReleaseeID join;
    Call *extra;
};

// Posts one more call for a dependent whose count did not include it.
int PostForUnawareJoin(void *context, dcallindex_t, dCallReleaseeID)
{
    UnawareContext *unaware = (UnawareContext *)context;
    unaware->extra->journal->runs.push_back("poster");
    // This variant adds the new call to the join's count itself, where a plain post would leave
    // the count to the caller. It must be used while the poster is still running, because the
    // poster's own release is what keeps the join from starting.
    unaware->host->PostThreadedCallForUnawareReleasee(NULL, NULL, 0, unaware->join, NULL, &RunCall, unaware->extra,
                                                      0, "extra");
    return 1;
}

} // namespace

TEST_F(SelfThreaded, AnUnawareDependentWaitsForTheCallPostedLater)
{
    struct Host : dxThreadingBase {
    } host;
    host.AssignThreadingImpl(m_functions, m_impl);

    Call join{&m_journal, "join", 1, NULL, NULL};
    Call extra{&m_journal, "extra", 1, NULL, NULL};
    UnawareContext unaware{&host, NULL, &extra};
    host.PostThreadedCall(NULL, &unaware.join, 1, NULL, m_wait, &RunCall, &join, 0, "join");
    host.PostThreadedCall(NULL, NULL, 0, unaware.join, NULL, &PostForUnawareJoin, &unaware, 0, "poster");
    host.WaitThreadedCallExclusively(NULL, m_wait, NULL, "wait");
    // The join's count is 1 for the poster and becomes 2 when extra is posted. The poster's
    // completion takes it back to 1 and extra's to 0, so the join comes last.
    EXPECT_EQ(m_journal.runs, (std::vector<std::string>{"poster", "extra", "join"}));
}

// A signalled wait object stays signalled until it is reset.
TEST_F(SelfThreaded, WaitObjectStaysSignalledUntilReset)
{
    Call a{&m_journal, "A", 1, NULL, NULL};
    Post(&a, 0, NULL, m_wait);
    EXPECT_EQ(Wait(m_wait), 1);
    // Nothing is left to run here, so this wait returns only because the object is still
    // signalled. The journal keeps its single entry.
    EXPECT_EQ(Wait(m_wait), 1);
    EXPECT_EQ(m_journal.runs.size(), 1u);
}

TEST_F(SelfThreaded, JobRecordsArePreallocatedUpToTheLargestCount)
{
    // SetUp has already allocated the implementation and the wait object, so the test measures
    // differences from this point.
    size_t before = m_allocator->allocations();
    EXPECT_TRUE(m_functions->preallocate_resources_for_calls(m_impl, 5));
    EXPECT_EQ(m_allocator->allocations() - before, 5u);
    // The argument is a total to have at hand, not a number to add: after 5, asking for 3 or 5
    // again allocates nothing, and asking for 8 makes only the 3 that are missing.
    EXPECT_TRUE(m_functions->preallocate_resources_for_calls(m_impl, 3));
    EXPECT_TRUE(m_functions->preallocate_resources_for_calls(m_impl, 5));
    EXPECT_EQ(m_allocator->allocations() - before, 5u);
    EXPECT_TRUE(m_functions->preallocate_resources_for_calls(m_impl, 8));
    EXPECT_EQ(m_allocator->allocations() - before, 8u);

    // Eight outstanding calls now need no memory, and their records go back to the pool.
    std::vector<Call> calls(8, Call{&m_journal, "call", 1, NULL, NULL});
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < calls.size(); ++i) {
            // Nothing runs until the wait, so all eight records are in use at once. Only the last
            // call carries the wait object, and the other seven still run in that wait.
            Post(&calls[i], 0, NULL, i + 1 == calls.size() ? m_wait : NULL);
        }
        EXPECT_EQ(Wait(m_wait), 1);
        m_functions->reset_call_wait(m_impl, m_wait);
    }
    // The second round would have to allocate if the first had not returned its records. Two
    // rounds of eight calls give the 16 runs checked next.
    EXPECT_EQ(m_allocator->allocations() - before, 8u);
    EXPECT_EQ(m_journal.runs.size(), 16u);
}

// A failed preallocation keeps the records it made and fails softly; a later one completes it.
TEST_F(SelfThreaded, FailedPreallocationReportsFalse)
{
    size_t before = m_allocator->allocations();
    // Two allocations succeed and the third fails. The two records made stay with the
    // implementation, so the later request for 4 allocates just 2 more.
    m_allocator->failAfter(2);
    EXPECT_FALSE(m_functions->preallocate_resources_for_calls(m_impl, 4));
    m_allocator->failAfter(-1);
    EXPECT_EQ(m_allocator->allocations() - before, 2u);
    EXPECT_TRUE(m_functions->preallocate_resources_for_calls(m_impl, 4));
    EXPECT_EQ(m_allocator->allocations() - before, 4u);

    // From here the next allocation fails at once, so each creating function must return null
    // rather than stop the program. The limit is lifted again before the fixture tears down.
    m_allocator->failAfter(0);
    EXPECT_EQ(m_functions->alloc_call_wait(m_impl), nullptr);
    EXPECT_EQ(m_functions->alloc_mutex_group(m_impl, 2, NULL), nullptr);
    EXPECT_EQ(dThreadingAllocateSelfThreadedImplementation(), nullptr);
    m_allocator->failAfter(-1);
}

TEST_F(SelfThreaded, MutexGroupsAreOneBlockOfTheirSize)
{
    const char *const names[] = {"first", "second", "third"};
    size_t before = m_allocator->allocations();
    dMutexGroupID group = m_functions->alloc_mutex_group(m_impl, 3, names);
    ASSERT_NE(group, nullptr);
    // The three mutexes share one allocation, so their number does not change how many blocks a
    // group takes.
    EXPECT_EQ(m_allocator->allocations() - before, 1u);
    for (dmutexindex_t i = 0; i < 3; ++i) {
        m_functions->lock_group_mutex(m_impl, group, i);
        m_functions->unlock_group_mutex(m_impl, group, i);
    }
    m_functions->free_mutex_group(m_impl, group);
    m_functions->free_mutex_group(m_impl, NULL);
    m_functions->free_call_wait(m_impl, NULL);
}

// GoogleTest runs suites whose names end in DeathTest before the others, which puts this one ahead
// of the tests in this program that start threads.
TEST(SelfThreadedDeathTest, MisuseStopsWithAnInternalCheck)
{
    dThreadingImplementationID impl = dThreadingAllocateSelfThreadedImplementation();
    const dThreadingFunctionsInfo *functions = dThreadingImplementationGetFunctions(impl);
    dCallWaitID wait = functions->alloc_call_wait(impl);
    Journal journal;
    Call call{&journal, "call", 1, NULL, NULL};

    dMutexGroupID group = functions->alloc_mutex_group(impl, 3, NULL);
    // A group of 3 has the indices 0 to 2, so 3 is the first one outside. Unlocking makes the same
    // check on its own.
    EXPECT_KORV_DEBUG(functions->lock_group_mutex(impl, group, 3), 1,
                      "assertion \"mutex_index < m_un.m_mutex_count\" failed in LockMutex() "
                      "[korv/src/threading_impl_templates:");
    EXPECT_KORV_DEBUG(functions->unlock_group_mutex(impl, group, 3), 1,
                      "assertion \"mutex_index < m_un.m_mutex_count\" failed in UnlockMutex() "
                      "[korv/src/threading_impl_templates:");
    functions->free_mutex_group(impl, group);
    // An empty group is refused as a bad argument, not by an assertion, so the expected number is
    // 2 where the other checks here expect 1.
    EXPECT_KORV_DEBUG(functions->alloc_mutex_group(impl, 0, NULL), 2, "Bad argument(s) in AllocateInstance()");

    // Waiting for a call that still expects a release: nothing could ever signal the wait.
    EXPECT_KORV_DEBUG(
        {
            dCallReleaseeID handle;
            functions->post_call(impl, NULL, &handle, 2, NULL, wait, &RunCall, &call, 0, "joined");
            functions->post_call(impl, NULL, NULL, 0, handle, NULL, &RunCall, &call, 0, "one of two");
            functions->wait_call(impl, NULL, wait, NULL, "wait");
        },
        1, "assertion \"false\" failed in WaitWakeup() [korv/src/threading_fake_sync:");
    // The library resets a wait after it, so a second wait for the same work cannot return.
    EXPECT_KORV_DEBUG(
        {
            struct Host : dxThreadingBase {
            } host;
            host.AssignThreadingImpl(functions, impl);
            host.PostThreadedCall(NULL, NULL, 0, NULL, wait, &RunCall, &call, 0, "call");
            host.WaitThreadedCallExclusively(NULL, wait, NULL, "first");
            host.WaitThreadedCallExclusively(NULL, wait, NULL, "second");
        },
        1, "assertion \"false\" failed in WaitWakeup() [korv/src/threading_fake_sync:");

    // A change of 0 is refused outright, so a caller that computes its change has to skip the call
    // when nothing changes.
    EXPECT_KORV_DEBUG(
        {
            dCallReleaseeID handle;
            functions->post_call(impl, NULL, &handle, 1, NULL, NULL, &RunCall, &call, 0, "counted");
            functions->alter_call_dependencies_count(impl, handle, 0);
        },
        1, "assertion \"dependencies_count_change != 0\" failed in AlterJobDependenciesCount()");
    // Taking 2 from a count of 1 fails the comparison 1 >= 2 before the subtraction, which would
    // otherwise wrap the unsigned count round to a huge value.
    EXPECT_KORV_DEBUG(
        {
            dCallReleaseeID handle;
            functions->post_call(impl, NULL, &handle, 1, NULL, NULL, &RunCall, &call, 0, "counted");
            functions->alter_call_dependencies_count(impl, handle, -2);
        },
        1,
        "assertion \"dependencies_count_change < 0 ? (job_instance->m_dependencies_count >= "
        "(ddependencycount_t)(-dependencies_count_change))");
    EXPECT_KORV_DEBUG(functions->wait_call(impl, NULL, NULL, NULL, "no wait"), 1,
                      "assertion \"call_wait != NULL\" failed in WaitJobCompletion()");
    // No thread can be lent to an implementation that has no workers of its own. With a null
    // implementation the same function does nothing.
    EXPECT_KORV_DEBUG(dExternalThreadingServeMultiThreadedImplementation(impl, NULL, NULL), 1,
                      "assertion \"false\" failed in StickToJobsProcessing() [korv/src/threading_impl_templates:");
    // Calls run only inside a wait, so this one is still in the job list when the implementation
    // is freed. Posted work has to be waited for before the free.
    EXPECT_KORV_DEBUG(
        {
            functions->post_call(impl, NULL, NULL, 0, NULL, NULL, &RunCall, &call, 0, "never run");
            dThreadingFreeImplementation(impl);
        },
        1, "assertion \"m_job_list == NULL\" failed in ~dxtemplateJobListContainer()");

    functions->free_call_wait(impl, wait);
    dThreadingFreeImplementation(impl);
}

// The implementation is single-threaded, but separate instances on separate threads share
// nothing: each thread runs its own graph of calls.
TEST(SelfThreadedThreads, SeparateInstancesRunSideBySide)
{
    const int kThreads = 4;
    std::vector<std::thread> threads;
    // Sized before the first thread starts and never resized after that. Each thread adds only to
    // its own element, so no lock is needed.
    std::vector<int> sums(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable is captured by value because it changes while the threads run. The
        // sums are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([t, &sums] {
            dThreadingImplementationID impl = dThreadingAllocateSelfThreadedImplementation();
            const dThreadingFunctionsInfo *functions = dThreadingImplementationGetFunctions(impl);
            dCallWaitID wait = functions->alloc_call_wait(impl);
            for (int round = 0; round < 200; ++round) {
                std::vector<dcallindex_t> indices;
                dCallReleaseeID join = NULL;
                functions->post_call(impl, NULL, &join, 10, NULL, wait, &RecordIndex, &indices, 100, "join");
                for (int i = 0; i < 10; ++i) {
                    functions->post_call(impl, NULL, NULL, 0, join, NULL, &RecordIndex, &indices, i, "member");
                }
                int status = 0;
                functions->wait_call(impl, &status, wait, NULL, "wait");
                functions->reset_call_wait(impl, wait);
                // A round counts only if all ten members and the join ran and the join came last.
                // A bad round adds nothing, so it shows up as a sum that is too small.
                if (status == 1 && indices.size() == 11 && indices.back() == 100) {
                    for (dcallindex_t index : indices) {
                        sums[t] += (int)index;
                    }
                }
            }
            functions->free_call_wait(impl, wait);
            dThreadingFreeImplementation(impl);
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // The members' indices 0 to 9 add up to 45 and the join adds 100, so each round gives 145
        // and 200 rounds give 29000.
        EXPECT_EQ(sums[t], 200 * (45 + 100)) << t;
    }
}
