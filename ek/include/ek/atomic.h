// Atomic read-modify-write operations on 32-bit integers and on pointers.
//
// Linux builds: each operation holds one of eight process-wide mutexes, picked from the address
// of the value, while it reads, computes and writes. Windows builds: each operation is one
// interlocked instruction (And and Or a short compare-and-swap loop), and only the operations the
// library uses exist there: no increment, decrement or xor.
//
// The operations may be used at any time from any thread, also before InitializeAtomicAPI and
// after the last FinalizeAtomicAPI. A value changed through them must not be written by plain
// stores while others may operate on it.
#ifndef EK_ATOMIC_H
#define EK_ATOMIC_H

#include <ek/platform.h>

namespace korvek {

#if EK_WINDOWS
typedef long atomicord32; // 32 bits in both Windows builds, the interlocked functions' type
#else
typedef int32ek atomicord32;
#endif
typedef void *atomicptr;
typedef atomicptr atomicptr_t;

// Counted: every successful InitializeAtomicAPI is matched by one FinalizeAtomicAPI.
bool InitializeAtomicAPI();
void FinalizeAtomicAPI();

#if !EK_WINDOWS
// Return the new value.
atomicord32 AtomicIncrement(volatile atomicord32 *paoDestination);
atomicord32 AtomicDecrement(volatile atomicord32 *paoDestination);
#endif

// Return the value before the operation.
atomicord32 AtomicExchange(volatile atomicord32 *paoDestination, atomicord32 aoExchange);
atomicord32 AtomicExchangeAdd(volatile atomicord32 *paoDestination, atomicord32 aoAddend);
void AtomicExchangeAddNoResult(volatile atomicord32 *paoDestination, atomicord32 aoAddend);
atomicord32 AtomicAnd(volatile atomicord32 *paoDestination, atomicord32 aoBitMask);
void AtomicAndNoResult(volatile atomicord32 *paoDestination, atomicord32 aoBitMask);
atomicord32 AtomicOr(volatile atomicord32 *paoDestination, atomicord32 aoBitMask);
#if !EK_WINDOWS
atomicord32 AtomicXor(volatile atomicord32 *paoDestination, atomicord32 aoBitMask);
#endif

// True when the value equalled the comparand and was replaced.
bool AtomicCompareExchange(volatile atomicord32 *paoDestination, atomicord32 aoComparand,
                           atomicord32 aoExchange);

atomicptr AtomicExchangePointer(volatile atomicptr *papDestination, atomicptr apExchange);
bool AtomicCompareExchangePointer(volatile atomicptr *papDestination, atomicptr apComparand,
                                  atomicptr apExchange);

#if !EK_WINDOWS
// Which of the eight mutexes guards the value at this address: eight consecutive 8-byte slots map
// to the eight mutexes in turn.
unsigned int GetAtomicMutexIndex(const volatile void *pvDestination);
#endif

} // namespace korvek

#endif
