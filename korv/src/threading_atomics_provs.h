// Atomic operations for the job-list container. The self-threaded implementation is used by one
// thread at a time, so plain reads and writes serve.
#ifndef KORV_SRC_THREADING_ATOMICS_PROVS_H
#define KORV_SRC_THREADING_ATOMICS_PROVS_H

#include <korv/threading.h>
#include <ek/atomic.h>

class dxFakeAtomicsProvider {
public:
    typedef korvek::atomicptr_t atomicptr_t;

    static bool CompareExchangeTargetPtr(volatile atomicptr_t *pointer_storage_ptr, atomicptr_t comparand_value,
                                         atomicptr_t new_value)
    {
        if (*pointer_storage_ptr != comparand_value) {
            return false;
        }
        *pointer_storage_ptr = new_value;
        return true;
    }

    // Returns the value before the addition; the unsigned sum wraps like the signed change.
    static ddependencycount_t AddValueToTarget(volatile ddependencycount_t *value_accumulator_ptr,
                                               ddependencychange_t value_addend)
    {
        ddependencycount_t original_value = *value_accumulator_ptr;
        *value_accumulator_ptr = original_value + (ddependencycount_t)value_addend;
        return original_value;
    }
};

#endif
