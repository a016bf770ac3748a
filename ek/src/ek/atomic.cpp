// Atomic operations of the utility component.

#include <ek/atomic.h>
#include <ek/debug.h>

#if EK_WINDOWS
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace korvek {

#if !EK_WINDOWS

enum {
    ATOMIC_MUTEX_COUNT = 8,
    ATOMIC_MUTEX_SLOT_SHIFT = 3, // 8-byte slots
};

// The mutexes are initialised statically and live as long as the process. Values such as the
// random seed are changed outside the span between the library's first initialisation and its
// last close, and a mutex that came into being with the first InitializeAtomicAPI and went with
// the last FinalizeAtomicAPI would then be locked before it exists or while it is destroyed.
static pthread_mutex_t g_apmAtomicMutexes[ATOMIC_MUTEX_COUNT] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
};

static uint32ek g_uiAtomicAPIInitializationCount = 0;

bool InitializeAtomicAPI()
{
    EK_ASSERT(g_uiAtomicAPIInitializationCount != 0U - 1U);
    ++g_uiAtomicAPIInitializationCount;
    return true;
}

void FinalizeAtomicAPI()
{
    EK_ASSERT(g_uiAtomicAPIInitializationCount != 0U);
    --g_uiAtomicAPIInitializationCount;
}

unsigned int GetAtomicMutexIndex(const volatile void *pvDestination)
{
    return (unsigned int)(((size_t)pvDestination >> ATOMIC_MUTEX_SLOT_SHIFT) & (ATOMIC_MUTEX_COUNT - 1));
}

// Holds the value's mutex for one operation. The value itself is read and written with atomic
// loads and stores under the mutex, so that the plain reads that callers make between operations
// (a bounded increment reads before it compares) see whole values in order.
class CAtomicMutexLock {
public:
    explicit CAtomicMutexLock(const volatile void *pvDestination)
        : m_pmMutex(&g_apmAtomicMutexes[GetAtomicMutexIndex(pvDestination)])
    {
        int iLockResult = pthread_mutex_lock(m_pmMutex);
        EK_CHECK(iLockResult == 0);
    }

    ~CAtomicMutexLock()
    {
        int iUnlockResult = pthread_mutex_unlock(m_pmMutex);
        EK_CHECK(iUnlockResult == 0);
    }

    CAtomicMutexLock(const CAtomicMutexLock &) = delete;
    CAtomicMutexLock &operator=(const CAtomicMutexLock &) = delete;

private:
    pthread_mutex_t *m_pmMutex;
};

template <typename TValue>
static inline TValue LoadLockedValue(volatile TValue *ptValue)
{
    return __atomic_load_n(ptValue, __ATOMIC_SEQ_CST);
}

template <typename TValue>
static inline void StoreLockedValue(volatile TValue *ptValue, TValue tNewValue)
{
    __atomic_store_n(ptValue, tNewValue, __ATOMIC_SEQ_CST);
}

// Two's complement wrap-around, without the undefined behaviour of signed overflow.
static inline atomicord32 WrappingAdd(atomicord32 aoValue, atomicord32 aoAddend)
{
    return (atomicord32)((uint32ek)aoValue + (uint32ek)aoAddend);
}

atomicord32 AtomicIncrement(volatile atomicord32 *paoDestination)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoNewValue = WrappingAdd(LoadLockedValue(paoDestination), 1);
    StoreLockedValue(paoDestination, aoNewValue);
    return aoNewValue;
}

atomicord32 AtomicDecrement(volatile atomicord32 *paoDestination)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoNewValue = WrappingAdd(LoadLockedValue(paoDestination), -1);
    StoreLockedValue(paoDestination, aoNewValue);
    return aoNewValue;
}

atomicord32 AtomicExchange(volatile atomicord32 *paoDestination, atomicord32 aoExchange)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoOldValue = LoadLockedValue(paoDestination);
    StoreLockedValue(paoDestination, aoExchange);
    return aoOldValue;
}

atomicord32 AtomicExchangeAdd(volatile atomicord32 *paoDestination, atomicord32 aoAddend)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoOldValue = LoadLockedValue(paoDestination);
    StoreLockedValue(paoDestination, WrappingAdd(aoOldValue, aoAddend));
    return aoOldValue;
}

void AtomicExchangeAddNoResult(volatile atomicord32 *paoDestination, atomicord32 aoAddend)
{
    AtomicExchangeAdd(paoDestination, aoAddend);
}

bool AtomicCompareExchange(volatile atomicord32 *paoDestination, atomicord32 aoComparand,
                           atomicord32 aoExchange)
{
    CAtomicMutexLock alLock(paoDestination);
    if (LoadLockedValue(paoDestination) != aoComparand) {
        return false;
    }
    StoreLockedValue(paoDestination, aoExchange);
    return true;
}

atomicord32 AtomicAnd(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoOldValue = LoadLockedValue(paoDestination);
    StoreLockedValue(paoDestination, (atomicord32)(aoOldValue & aoBitMask));
    return aoOldValue;
}

void AtomicAndNoResult(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    AtomicAnd(paoDestination, aoBitMask);
}

atomicord32 AtomicOr(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoOldValue = LoadLockedValue(paoDestination);
    StoreLockedValue(paoDestination, (atomicord32)(aoOldValue | aoBitMask));
    return aoOldValue;
}

atomicord32 AtomicXor(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    CAtomicMutexLock alLock(paoDestination);
    atomicord32 aoOldValue = LoadLockedValue(paoDestination);
    StoreLockedValue(paoDestination, (atomicord32)(aoOldValue ^ aoBitMask));
    return aoOldValue;
}

atomicptr AtomicExchangePointer(volatile atomicptr *papDestination, atomicptr apExchange)
{
    CAtomicMutexLock alLock(papDestination);
    atomicptr apOldValue = LoadLockedValue(papDestination);
    StoreLockedValue(papDestination, apExchange);
    return apOldValue;
}

bool AtomicCompareExchangePointer(volatile atomicptr *papDestination, atomicptr apComparand,
                                  atomicptr apExchange)
{
    CAtomicMutexLock alLock(papDestination);
    if (LoadLockedValue(papDestination) != apComparand) {
        return false;
    }
    StoreLockedValue(papDestination, apExchange);
    return true;
}

#else // EK_WINDOWS

// Interlocked instructions need no set-up.
bool InitializeAtomicAPI()
{
    return true;
}

void FinalizeAtomicAPI()
{
}

atomicord32 AtomicExchange(volatile atomicord32 *paoDestination, atomicord32 aoExchange)
{
    return InterlockedExchange(paoDestination, aoExchange);
}

atomicord32 AtomicExchangeAdd(volatile atomicord32 *paoDestination, atomicord32 aoAddend)
{
    return InterlockedExchangeAdd(paoDestination, aoAddend);
}

void AtomicExchangeAddNoResult(volatile atomicord32 *paoDestination, atomicord32 aoAddend)
{
    InterlockedExchangeAdd(paoDestination, aoAddend);
}

bool AtomicCompareExchange(volatile atomicord32 *paoDestination, atomicord32 aoComparand,
                           atomicord32 aoExchange)
{
    return InterlockedCompareExchange(paoDestination, aoExchange, aoComparand) == aoComparand;
}

// And and Or: retry the swap from the value found until the value did not change in between.
atomicord32 AtomicAnd(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    atomicord32 aoOldValue = *paoDestination;
    for (;;) {
        atomicord32 aoFoundValue =
            InterlockedCompareExchange(paoDestination, aoOldValue & aoBitMask, aoOldValue);
        if (aoFoundValue == aoOldValue) {
            return aoOldValue;
        }
        aoOldValue = aoFoundValue;
    }
}

void AtomicAndNoResult(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    AtomicAnd(paoDestination, aoBitMask);
}

atomicord32 AtomicOr(volatile atomicord32 *paoDestination, atomicord32 aoBitMask)
{
    atomicord32 aoOldValue = *paoDestination;
    for (;;) {
        atomicord32 aoFoundValue =
            InterlockedCompareExchange(paoDestination, aoOldValue | aoBitMask, aoOldValue);
        if (aoFoundValue == aoOldValue) {
            return aoOldValue;
        }
        aoOldValue = aoFoundValue;
    }
}

atomicptr AtomicExchangePointer(volatile atomicptr *papDestination, atomicptr apExchange)
{
    return InterlockedExchangePointer(papDestination, apExchange);
}

bool AtomicCompareExchangePointer(volatile atomicptr *papDestination, atomicptr apComparand,
                                  atomicptr apExchange)
{
    return InterlockedCompareExchangePointer(papDestination, apExchange, apComparand) == apComparand;
}

#endif // EK_WINDOWS

} // namespace korvek
