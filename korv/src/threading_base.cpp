// dxThreadingBase: finds the implementation in force and forwards to its record.

#include "threading_base.h"

// Gives a world its threading operations by finding a function record and an implementation
// handle, then calling the matching entry with that handle. An assigned pair wins; without one the
// default provider is asked, afresh for each forwarded operation. Mutex groups, wait objects and
// releasees belong to the implementation that handed them out, so the one in force has to stay the
// same from their creation to their last use. The group forms post one call per member, and the
// exclusive wait pairs a wait with a reset.
void dxThreadingBase::AssignThreadingImpl(const dxThreadingFunctionsInfo *functions_info,
                                          dThreadingImplementationID threading_impl)
{
    // A record without a handle would have its entries called with a null implementation, and a
    // handle without a record would be ignored, as the lookup tests the record alone. Neither
    // pointer is owned, so a previous assignment is just forgotten, not freed.
    dAASSERT((functions_info == NULL) == (threading_impl == NULL));
    m_functions_info = functions_info;
    m_threading_impl = threading_impl;
}

// Returns the record and stores the handle that goes with it, so a caller gets both from the same
// source.
const dxThreadingFunctionsInfo *dxThreadingBase::FindThreadingImpl(dThreadingImplementationID &out_impl_found) const
{
    // Testing the record is enough because an assignment sets both members or clears both. When
    // they are null the provider is dereferenced, so it must be set before the first operation;
    // the constructor leaves it null.
    if (m_functions_info != NULL) {
        out_impl_found = m_threading_impl;
        return m_functions_info;
    }
    // Every world is its own provider, so there is always one to ask.
    return m_default_impl_provider->RetrieveThreadingDefaultImpl(out_impl_found);
}

dMutexGroupID dxThreadingBase::AllocMutexGroup(dmutexindex_t Mutex_count, const char *const *Mutex_names_ptr) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    return functions->alloc_mutex_group(impl, Mutex_count, Mutex_names_ptr);
}

// The lookup is done again here, so the group must come from the implementation in force now.
// After an assignment in between, another implementation would be handed a group it did not
// allocate.
void dxThreadingBase::FreeMutexGroup(dMutexGroupID mutex_group) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->free_mutex_group(impl, mutex_group);
}

void dxThreadingBase::LockMutexGroupMutex(dMutexGroupID mutex_group, dmutexindex_t mutex_index) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->lock_group_mutex(impl, mutex_group, mutex_index);
}

void dxThreadingBase::UnlockMutexGroupMutex(dMutexGroupID mutex_group, dmutexindex_t mutex_index) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->unlock_group_mutex(impl, mutex_group, mutex_index);
}

dCallWaitID dxThreadingBase::AllocThreadedCallWait() const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    return functions->alloc_call_wait(impl);
}

void dxThreadingBase::FreeThreadedCallWait(dCallWaitID call_wait) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->free_call_wait(impl, call_wait);
}

// dependencies_count is what the new call itself waits for; dependent_releasee is the call it
// releases when done. That dependent must already count the new call, otherwise
// PostThreadedCallForUnawareReleasee is the one to use.
void dxThreadingBase::PostThreadedCall(int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                                       ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee,
                                       dCallWaitID call_wait, dThreadedCallFunction *call_func, void *call_context,
                                       dcallindex_t instance_index, const char *call_name) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->post_call(impl, out_summary_fault, out_post_releasee, dependencies_count, dependent_releasee,
                         call_wait, call_func, call_context, instance_index, call_name);
}

void dxThreadingBase::PostThreadedCallsGroup(int *out_summary_fault, ddependencycount_t member_count,
                                             dCallReleaseeID dependent_releasee, dThreadedCallFunction *call_func,
                                             void *call_context, const char *call_name) const
{
    // With 0 members the loop would post nothing, so nothing here would ever release
    // dependent_releasee.
    dIASSERT(member_count != 0);

    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    // The lookup before the loop serves all members, so they go to one implementation. With
    // member_count 3 the calls get the indices 0, 1 and 2, and dependent_releasee must count all
    // three before the first post: where calls run in other threads, one member may finish before
    // the next is posted.
    for (unsigned member_index = 0; member_index != member_count; ++member_index) {
        functions->post_call(impl, out_summary_fault, NULL, 0, dependent_releasee, NULL, call_func,
                             call_context, member_index, call_name);
    }
}

void dxThreadingBase::PostThreadedCallsIndexOverridenGroup(int *out_summary_fault, ddependencycount_t member_count,
                                                           dCallReleaseeID dependent_releasee,
                                                           dThreadedCallFunction *call_func, void *call_context,
                                                           unsigned index_override, const char *call_name) const
{
    dIASSERT(member_count != 0);

    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    // member_index only counts the posts here: with member_count 3 and index_override 7, three
    // calls are posted and each receives 7.
    for (unsigned member_index = 0; member_index != member_count; ++member_index) {
        functions->post_call(impl, out_summary_fault, NULL, 0, dependent_releasee, NULL, call_func,
                             call_context, index_override, call_name);
    }
}

void dxThreadingBase::PostThreadedCallForUnawareReleasee(int *out_summary_fault, dCallReleaseeID *out_post_releasee,
                                                         ddependencycount_t dependencies_count,
                                                         dCallReleaseeID dependent_releasee, dCallWaitID call_wait,
                                                         dThreadedCallFunction *call_func, void *call_context,
                                                         dcallindex_t instance_index, const char *call_name) const
{
    dIASSERT(dependent_releasee != NULL);

    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    // The count goes up before the post, so a dependent that counted 2 calls counts 3 by the time
    // the new one exists. In the other order, an implementation running calls in other threads
    // could finish the new call first and use up a count meant for another, releasing the
    // dependent too early.
    functions->alter_call_dependencies_count(impl, dependent_releasee, 1);
    functions->post_call(impl, out_summary_fault, out_post_releasee, dependencies_count, dependent_releasee,
                         call_wait, call_func, call_context, instance_index, call_name);
}

// The change is signed, so the same entry can add dependencies or take them away.
void dxThreadingBase::AlterThreadedCallDependenciesCount(dCallReleaseeID target_releasee,
                                                         ddependencychange_t dependencies_count_change) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->alter_call_dependencies_count(impl, target_releasee, dependencies_count_change);
}

void dxThreadingBase::WaitThreadedCallExclusively(int *out_wait_status, dCallWaitID call_wait,
                                                  const dThreadedWaitTime *timeout_time_ptr,
                                                  const char *wait_name) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    functions->wait_call(impl, out_wait_status, call_wait, timeout_time_ptr, wait_name);
    // The reset follows whatever the wait reported, a time-out included. A second thread waiting
    // on the same object could lose its signal to it, hence one waiter at a time.
    functions->reset_call_wait(impl, call_wait);
}

unsigned dxThreadingBase::RetrieveThreadingThreadCount() const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    return functions->retrieve_thread_count(impl);
}

bool dxThreadingBase::PreallocateResourcesForThreadedCalls(unsigned max_simultaneous_calls_estimate) const
{
    dThreadingImplementationID impl;
    const dxThreadingFunctionsInfo *functions = FindThreadingImpl(impl);
    // The record reports success as an int; any nonzero value becomes true.
    return functions->preallocate_resources_for_calls(impl, max_simultaneous_calls_estimate) != 0;
}
