// Thread-local storage of the utility component. Each thread that asks gets a storage block of n
// pointer values, each with its own destructor, taken from shared arrays of eight blocks; the
// block is released when the thread ends (automatic cleanup) or when the thread says so (manual
// cleanup, CleanupOnThreadExit). The two kinds are independent instances.
//
// Linux: POSIX thread keys, whose destructors release the block of a thread that exits.
// Windows: TLS indices, which have no destructors; an automatic-cleanup block remembers a handle
// of its thread instead, so that blocks of threads that have ended are found and reused when an
// array is full.
#ifndef EK_THREADLOCALSTORAGE_H
#define EK_THREADLOCALSTORAGE_H

#include <ek/atomic.h>
#include <ek/flags.h>
#include <ek/utility.h>

#if EK_WINDOWS
#include <windows.h>
#endif

namespace korvek {

enum ESTORAGEINSTANCEKIND {
    SIK__MIN,
    SIK_AUTOCLEANUP = SIK__MIN,
    SIK_MANUALCLEANUP,
    SIK__MAX,
};

typedef unsigned int tlsindextype;
typedef void *tlsvaluetype;
typedef void CTLSValueDestructor(tlsvaluetype vValueData);

// The system key: a POSIX key or a TLS index, kept pointer-wide.
typedef CTypeSimpleWrapper<uintptr_t> HTLSKEYVALUE;
// Points at one of the two global key values; the kind is its position among them.
typedef CTypeSimpleWrapper<HTLSKEYVALUE *> HTLSKEYSELECTOR;
typedef HTLSKEYSELECTOR HTLSKEY;

enum {
    TLS_ARRAY_ELEMENT__MAX = 8, // blocks per storage array
};

class CTLSStorageArray;

// The storage of one thread, 2n+1 pointer slots for n values: the destructors in reverse order
// (value i's in slot n-1-i), the array that holds the block, then the values. A block is
// addressed at its first value slot.
class CTLSStorageBlock {
public:
    enum {
        TSB_LARGEST_ALIGNMENT = 8,
        TSB_RESERVEDPOINTER_HOSTARRAY = 1, // slots between the destructors and the values
    };

    static size_t GetRequiredSize(tlsindextype iValueCount)
    {
        size_t nSlotsSize = (2 * (size_t)iValueCount + TSB_RESERVEDPOINTER_HOSTARRAY) * sizeof(void *);
        return (nSlotsSize + (TSB_LARGEST_ALIGNMENT - 1)) & ~(size_t)(TSB_LARGEST_ALIGNMENT - 1);
    }

    // Bytes from the start of the block's memory to its first value slot.
    static size_t GetValuesOffset(tlsindextype iValueCount)
    {
        return ((size_t)iValueCount + TSB_RESERVEDPOINTER_HOSTARRAY) * sizeof(void *);
    }

    static CTLSStorageBlock *FromBlockMemory(void *pvBlockMemory, tlsindextype iValueCount)
    {
        return (CTLSStorageBlock *)((uint8ek *)pvBlockMemory + GetValuesOffset(iValueCount));
    }

    void *GetBlockMemory(tlsindextype iValueCount) { return (uint8ek *)this - GetValuesOffset(iValueCount); }

    tlsvaluetype GetValueData(tlsindextype iValueIndex) const { return GetSlots()[iValueIndex]; }
    void SetValueData(tlsindextype iValueIndex, tlsvaluetype vValueData) { GetSlots()[iValueIndex] = vValueData; }

    CTLSValueDestructor *GetValueDestructor(tlsindextype iValueIndex) const
    {
        return (CTLSValueDestructor *)GetSlots()[-2 - (ptrdiff_t)iValueIndex];
    }
    void SetValueDestructor(tlsindextype iValueIndex, CTLSValueDestructor *fnValueDestructor)
    {
        GetSlots()[-2 - (ptrdiff_t)iValueIndex] = (void *)fnValueDestructor;
    }

    CTLSStorageArray *GetHostArray() const { return (CTLSStorageArray *)GetSlots()[-1]; }
    void SetHostArray(CTLSStorageArray *psaHostArray) { GetSlots()[-1] = (void *)psaHostArray; }

    // Runs the destructor of every value that has both a value and a destructor, in index order.
    void FreeValuesData(tlsindextype iValueCount);
    // Zero in every slot except the host array's.
    void ResetBlockContents(tlsindextype iValueCount);

private:
    void **GetSlots() const { return (void **)this; }
};

// Eight storage blocks in one memory block, with a bit per block that marks it occupied.
class CTLSStorageArray {
public:
    enum {
        FL_OCCUPANCY_FLAGS__START = 0x00000001,
        FL_OCCUPANCY_FLAGS__END = FL_OCCUPANCY_FLAGS__START << TLS_ARRAY_ELEMENT__MAX,
        FL_ARRAY_LOCKED = FL_OCCUPANCY_FLAGS__END, // a thread is reusing blocks of ended threads
    };

    // Null when the memory cannot be had.
    static CTLSStorageArray *AllocateInstance(tlsindextype iValueCount);
    // Runs the destructors of the values of occupied blocks, then frees the memory.
    void FreeInstance(tlsindextype iValueCount);

    // Claims a block for the calling thread; false when none is free.
    bool FindFreeStorageBlock(CTLSStorageBlock *&psbOutFreeBlock, tlsindextype iValueCount, bool bIsManualCleanup);
    void FreeStorageBlockOnThreadExit(CTLSStorageBlock *psbStorageBlock, tlsindextype iValueCount);

    CTLSStorageArray *GetNextArray() const { return (CTLSStorageArray *)m_psaNextArray; }
    void SetNextArray(CTLSStorageArray *psaNextArray) { m_psaNextArray = (atomicptr)psaNextArray; }

    CTLSStorageBlock *GetStorageBlockPointer(unsigned int nBlockIndex, tlsindextype iValueCount);
    // Which block of this array it is (failed assertions for an address that is none of them).
    unsigned int GetStorageBlockIndex(CTLSStorageBlock *psbStorageBlock, tlsindextype iValueCount);
    bool GetIsBlockOccupied(unsigned int nBlockIndex) const
    {
        return m_afOccupancyFlags.EnumGetEnumeratedFlagValue(FL_OCCUPANCY_FLAGS__START, nBlockIndex, TLS_ARRAY_ELEMENT__MAX);
    }

private:
    static size_t GetHeaderSize();
    static size_t GetInstanceSize(tlsindextype iValueCount);

    bool GetAreAllBlocksOccupied() const;
    void FreeStorageBlocksValues(tlsindextype iValueCount);
#if EK_WINDOWS
    void RecordCurrentThreadHandle(unsigned int nBlockIndex);
    bool FindAbandonedStorageBlock(CTLSStorageBlock *&psbOutFreeBlock, tlsindextype iValueCount);
    void CloseThreadHandles();
#endif

    volatile atomicptr m_psaNextArray;
    CAtomicFlags m_afOccupancyFlags;
#if EK_WINDOWS
    volatile HANDLE m_haBlockThreads[TLS_ARRAY_ELEMENT__MAX];
#endif
    // The eight storage blocks follow.
};

// One kind of storage: its system key and its list of storage arrays, which only grows at its
// head.
class CTLSStorageInstance {
public:
    enum {
        FL_STORAGE_KEY_VALID = 0x00000001,
        FLS_INITIALIZATION_FLAGS_SHIFT = 16,
        FLM_INITIALIZATION_FLAGS_MASK = 0xFFFF,
        FL_INITIALIZATION_THREAD_MANUAL_CLEANUP = 1 << FLS_INITIALIZATION_FLAGS_SHIFT,
    };

    static CTLSStorageInstance *AllocateInstance(tlsindextype iValueCount, unsigned int uiInitializationFlags);
    void FreeInstance();

    bool Init(ESTORAGEINSTANCEKIND ikInstanceKind);

    const HTLSKEYVALUE &RetrieveStorageKey() const { return m_hskStorageKey; }
    tlsindextype RetrieveValueCount() const { return m_iValueCount; }
    unsigned int RetrieveInitializationFlags() const
    {
        return m_sfInstanceFlags.RetrieveFlagsEnumeratedValue(FLM_INITIALIZATION_FLAGS_MASK, FLS_INITIALIZATION_FLAGS_SHIFT);
    }
    bool GetIsThreadManualCleanup() const { return m_sfInstanceFlags.GetFlagsMaskValue(FL_INITIALIZATION_THREAD_MANUAL_CLEANUP); }

    CTLSStorageArray *GetStorageArrayList() const
    {
        return (CTLSStorageArray *)__atomic_load_n(&m_psaStorageList, __ATOMIC_ACQUIRE);
    }

    // False when memory is exhausted.
    bool FindFreeStorageBlock(CTLSStorageBlock *&psbOutFreeBlock);
    void FreeStorageBlock(CTLSStorageBlock *psbInstance);

private:
    CTLSStorageInstance(tlsindextype iValueCount, unsigned int uiInitializationFlags);
    ~CTLSStorageInstance() {}

    void Finit();
    bool FindFreeStorageBlockInArrayList(CTLSStorageBlock *&psbOutFreeBlock);
    void AddStorageArrayToArrayList(CTLSStorageArray *psaStorageArray);
    void FreeStorageArrayList(CTLSStorageArray *psaStorageListHead);

    volatile atomicptr m_psaStorageList;
    HTLSKEYVALUE m_hskStorageKey;
    CSimpleFlags m_sfInstanceFlags;
    tlsindextype m_iValueCount;
};

class CTLSInitialization {
public:
    enum EINITIALIZATIONFLAGS {
        SIF_MANUAL_CLEANUP_ON_THREAD_EXIT = 0x00000001,
    };

    // Sets up the kind given by bit 0 of the flags (once; later calls must repeat the value count
    // and the flags) and returns its key selector. Counted: every success is matched by one
    // FinalizeTLSAPI, and the last one tears both kinds down. Not to be called while other
    // threads use the storage.
    static bool InitializeTLSAPI(HTLSKEYSELECTOR &hskOutStorageKey, tlsindextype iValueCount,
                                 unsigned int uiInitializationFlags = 0);
    static void FinalizeTLSAPI();

    // Releases the calling thread's block of the manual-cleanup kind, if it has one.
    static void CleanupOnThreadExit();

private:
    static bool InitializeTLSAPIValidated(ESTORAGEINSTANCEKIND ikInstanceKind, tlsindextype iValueCount,
                                          unsigned int uiInitializationFlags);
    static void FinalizeTLSAPIValidated(ESTORAGEINSTANCEKIND ikInstanceKind);
};

class CThreadLocalStorage {
public:
    // Gives the calling thread a block of the selected kind, unless it has one already, and stores
    // the value with its destructor at the index. False when no block can be had.
    static bool AllocateAndSetStorageValue(const HTLSKEYSELECTOR &hksKeySelector, tlsindextype iValueIndex,
                                           tlsvaluetype vValueData, CTLSValueDestructor *fnValueDestructor);

    // The calling thread's block (null when it has none), through the system key.
    static CTLSStorageBlock *GetKeyStorageBlock(const HTLSKEYVALUE &hskStorageKey);
    static bool SetKeyStorageBlock(const HTLSKEYVALUE &hskStorageKey, CTLSStorageBlock *psbInstance);
};

} // namespace korvek

#endif
