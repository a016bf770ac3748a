// Thin inline forms of the utility component's atomic operations, for the steppers and the
// processing context, with two bounded increments built on compare-exchange.
#ifndef KORV_SRC_THREADINGUTILS_H
#define KORV_SRC_THREADINGUTILS_H

#include <stddef.h>
#include <ek/atomic.h>

using korvek::atomicord32;
using korvek::atomicptr;

static inline bool ThrsafeCompareExchange(volatile atomicord32 *paoDestination, atomicord32 aoComparand,
                                          atomicord32 aoExchange)
{
    return korvek::AtomicCompareExchange(paoDestination, aoComparand, aoExchange);
}

static inline atomicord32 ThrsafeExchange(volatile atomicord32 *paoDestination, atomicord32 aoExchange)
{
    return korvek::AtomicExchange(paoDestination, aoExchange);
}

static inline void ThrsafeAdd(volatile atomicord32 *paoDestination, atomicord32 aoAddend)
{
    korvek::AtomicExchangeAddNoResult(paoDestination, aoAddend);
}

static inline atomicord32 ThrsafeExchangeAdd(volatile atomicord32 *paoDestination, atomicord32 aoAddend)
{
    return korvek::AtomicExchangeAdd(paoDestination, aoAddend);
}

static inline bool ThrsafeCompareExchangePointer(volatile atomicptr *papDestination, atomicptr apComparand,
                                                 atomicptr apExchange)
{
    return korvek::AtomicCompareExchangePointer(papDestination, apComparand, apExchange);
}

// Hands out indices 0, 1, ... up to the limit, each once, to any number of threads: the result is
// the index taken, or the limit when none is left. The stored value never passes the limit. The
// first read is a plain one (done as an atomic load, so that it always sees a whole value); the
// compare-exchange decides.
static inline unsigned int ThrsafeIncrementIntUpToLimit(volatile atomicord32 *storagePointer,
                                                        unsigned int limitValue)
{
    for (;;) {
        atomicord32 resultValue = __atomic_load_n(storagePointer, __ATOMIC_ACQUIRE);
        if ((unsigned int)resultValue == limitValue) {
            return (unsigned int)resultValue;
        }
        if (ThrsafeCompareExchange(storagePointer, resultValue,
                                   (atomicord32)((unsigned int)resultValue + 1U))) {
            return (unsigned int)resultValue;
        }
    }
}

// The same for a counter that only one thread takes from, as in every stage of a stepper that is
// allowed one thread (each of its stages is then one call): a plain read and write hand out the
// same indices in the same order and leave the counter where the bounded increment leaves it,
// without the cost of an atomic operation (a mutex of the utility component's pool in the Linux
// builds). With more than one thread the bounded increment decides.
static inline unsigned int dxTakeIndexUpToLimit(volatile atomicord32 *storagePointer, unsigned int limitValue,
                                                bool oneThread)
{
    if (!oneThread) {
        return ThrsafeIncrementIntUpToLimit(storagePointer, limitValue);
    }
    const unsigned int resultValue = (unsigned int)*storagePointer;
    if (resultValue != limitValue) {
        *storagePointer = (atomicord32)(resultValue + 1U);
    }
    return resultValue;
}

// Exchange and addition in the same way, for a flag or a sum of one thread's calls.
static inline atomicord32 dxExchange(volatile atomicord32 *paoDestination, atomicord32 aoExchange, bool oneThread)
{
    if (!oneThread) {
        return ThrsafeExchange(paoDestination, aoExchange);
    }
    const atomicord32 aoOldValue = *paoDestination;
    *paoDestination = aoExchange;
    return aoOldValue;
}

static inline void dxAdd(volatile atomicord32 *paoDestination, atomicord32 aoAddend, bool oneThread)
{
    if (!oneThread) {
        ThrsafeAdd(paoDestination, aoAddend);
        return;
    }
    *paoDestination = (atomicord32)((unsigned int)*paoDestination + (unsigned int)aoAddend);
}

// The same on a size_t; a size_t is pointer-wide in every build, so the pointer compare-exchange
// serves on the same storage.
static inline size_t ThrsafeIncrementSizeUpToLimit(volatile size_t *storagePointer, size_t limitValue)
{
    static_assert(sizeof(size_t) == sizeof(atomicptr), "size_t must be pointer-wide");
    for (;;) {
        size_t resultValue = __atomic_load_n(storagePointer, __ATOMIC_ACQUIRE);
        if (resultValue == limitValue) {
            return resultValue;
        }
        if (ThrsafeCompareExchangePointer((volatile atomicptr *)storagePointer, (atomicptr)resultValue,
                                          (atomicptr)(resultValue + 1))) {
            return resultValue;
        }
    }
}

#endif
