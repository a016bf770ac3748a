// Step memory: the memory policies (how generously arenas are sized, which functions allocate
// their blocks), the arenas that hand out all memory a step needs, the step working memory a world
// keeps from step to step and the processing context within it.
#ifndef KORV_SRC_UTIL_H
#define KORV_SRC_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <korv/common.h>
#include <korv/memory.h>
#include "checks.h"
#include "objects.h"
#include "threading_base.h"

// All step memory comes in units of 16 bytes: every size handed out is rounded up to a multiple
// of 16 and every block starts on a 16-byte boundary, so vector code may use aligned loads on any
// array taken from an arena.
#ifndef EFFICIENT_ALIGNMENT
#define EFFICIENT_ALIGNMENT 16
#endif
#ifndef dEFFICIENT_SIZE
#define dEFFICIENT_SIZE(x) (((size_t)(x) + (EFFICIENT_ALIGNMENT - 1)) & ~((size_t)(EFFICIENT_ALIGNMENT - 1)))
#endif
#ifndef dEFFICIENT_PTR
#define dEFFICIENT_PTR(p) ((void *)dEFFICIENT_SIZE((size_t)(p)))
#endif
#ifndef dOFFSET_EFFICIENTLY
#define dOFFSET_EFFICIENTLY(p, b) ((void *)((size_t)(p) + dEFFICIENT_SIZE(b)))
#endif

// How generously arenas are sized: an arena is made `m_fReserveFactor` times as large as the
// memory it must hold, and never smaller than `m_uiReserveMinimum` bytes.
struct dxWorldProcessMemoryReserveInfo : public dBase {
    constexpr dxWorldProcessMemoryReserveInfo(float fReserveFactor, unsigned uiReserveMinimum)
        : m_fReserveFactor(fReserveFactor), m_uiReserveMinimum(uiReserveMinimum)
    {
    }

    void Assign(float fReserveFactor, unsigned uiReserveMinimum)
    {
        m_fReserveFactor = fReserveFactor;
        m_uiReserveMinimum = uiReserveMinimum;
    }

    float m_fReserveFactor;
    unsigned m_uiReserveMinimum;
};

// The block functions through which arenas get and release their memory. Each arena remembers
// the record that allocated it and frees through it; nothing here ever shrinks a block.
struct dxWorldProcessMemoryManager : public dBase {
    typedef void *(*alloc_block_fn_t)(size_t block_size);
    typedef void *(*shrink_block_fn_t)(void *block_pointer, size_t block_current_size,
                                       size_t block_smaller_size);
    typedef void (*free_block_fn_t)(void *block_pointer, size_t block_current_size);

    constexpr dxWorldProcessMemoryManager(alloc_block_fn_t fnAlloc, shrink_block_fn_t fnShrink,
                                          free_block_fn_t fnFree)
        : m_fnAlloc(fnAlloc), m_fnShrink(fnShrink), m_fnFree(fnFree)
    {
    }

    void Assign(alloc_block_fn_t fnAlloc, shrink_block_fn_t fnShrink, free_block_fn_t fnFree)
    {
        m_fnAlloc = fnAlloc;
        m_fnShrink = fnShrink;
        m_fnFree = fnFree;
    }

    alloc_block_fn_t m_fnAlloc;
    shrink_block_fn_t m_fnShrink;
    free_block_fn_t m_fnFree;
};

// Process defaults, constant-initialised so that they exist before any other static initialiser
// of the library could need them: factor 1.2 with a 64 KiB floor, and the library's memory hooks.
extern const dxWorldProcessMemoryReserveInfo g_WorldProcessDefaultReserveInfo;
extern const dxWorldProcessMemoryManager g_WorldProcessMallocMemoryManager;

// An arena: one block from a memory manager, handed out by moving an allocation pointer upward.
// Nothing is released block by block; a user saves the pointer and later restores it.
//
// No constructor ever runs: ReallocateMemArena writes the record at the first 16-byte boundary of
// the raw block, and the buffer follows it:
//
//     raw block:  [slack < 16][record, rounded to 16][buffer ...............]
//                 ^m_pArenaBegin                     ^m_pAllocBegin          ^m_pAllocEnd
//
// A raw block of S bytes therefore carries S - (record + 16) bytes of buffer, and that overhead
// added back to the buffer size gives S again, which is the size the block is freed with.
class dxWorldProcessMemArena : public dBase {
public:
    // The overhead: the record rounded up to 16, plus 16 for the worst-case slack before the
    // first boundary (64 bytes with 8-byte pointers, 48 with 4-byte pointers).
#define BUFFER_TO_ARENA_EXTRA (EFFICIENT_ALIGNMENT + dEFFICIENT_SIZE(sizeof(dxWorldProcessMemArena)))
    static bool IsArenaPossible(size_t nBufferSize)
    {
        return nBufferSize <= SIZE_MAX - BUFFER_TO_ARENA_EXTRA;
    }
    static size_t MakeArenaSize(size_t nBufferSize) { return nBufferSize + BUFFER_TO_ARENA_EXTRA; }
    static size_t MakeBufferSize(size_t nArenaSize) { return nArenaSize - BUFFER_TO_ARENA_EXTRA; }
#undef BUFFER_TO_ARENA_EXTRA

    void *SaveState() const { return m_pAllocCurrentOrNextArena; }
    void RestoreState(void *state) { m_pAllocCurrentOrNextArena = state; }
    void ResetState() { m_pAllocCurrentOrNextArena = m_pAllocBegin; }

    // The free remainder, for scratch that must not stay allocated.
    void *PeekBufferRemainder() const { return m_pAllocCurrentOrNextArena; }

    void *AllocateBlock(size_t size)
    {
        void *block = m_pAllocCurrentOrNextArena;
        m_pAllocCurrentOrNextArena = dOFFSET_EFFICIENTLY(block, size);
        dIASSERT(m_pAllocCurrentOrNextArena <= m_pAllocEnd);
        return block;
    }

    template <typename ElementType>
    ElementType *AllocateArray(size_t count)
    {
        return (ElementType *)AllocateBlock(count * sizeof(ElementType));
    }

    // Only the most recent array can give back its tail.
    template <typename ElementType>
    void ShrinkArray(ElementType *arr, size_t oldcount, size_t newcount)
    {
        dIASSERT(newcount <= oldcount);
        dIASSERT(dOFFSET_EFFICIENTLY(arr, oldcount * sizeof(ElementType)) == m_pAllocCurrentOrNextArena);
        m_pAllocCurrentOrNextArena = dOFFSET_EFFICIENTLY(arr, newcount * sizeof(ElementType));
    }

    // Meaningful only right after the arena has been made or reset.
    bool IsStructureValid() const
    {
        return m_pAllocBegin != NULL && m_pAllocEnd != NULL && m_pAllocBegin <= m_pAllocEnd &&
               (m_pAllocCurrentOrNextArena == NULL || m_pAllocCurrentOrNextArena == m_pAllocBegin) &&
               m_pArenaBegin != NULL && m_pArenaBegin <= m_pAllocBegin;
    }

    size_t GetMemorySize() const { return (size_t)m_pAllocEnd - (size_t)m_pAllocBegin; }

    // While an arena sits in a pool, its allocation pointer is the link to the next one.
    dxWorldProcessMemArena *GetNextMemArena() const
    {
        return (dxWorldProcessMemArena *)m_pAllocCurrentOrNextArena;
    }
    void SetNextMemArena(dxWorldProcessMemArena *pnmaNewValue)
    {
        m_pAllocCurrentOrNextArena = pnmaNewValue;
    }

    static size_t AdjustArenaSizeForReserveRequirements(size_t arenareq, float fReserveFactor,
                                                        unsigned uiReserveMinimum);
    // Returns oldarena itself when its buffer already holds memreq bytes. Otherwise the old arena
    // is gone after the call, whether a new one could be made or not.
    static dxWorldProcessMemArena *ReallocateMemArena(dxWorldProcessMemArena *oldarena, size_t memreq,
                                                      const dxWorldProcessMemoryManager *memmgr,
                                                      float factor, unsigned minimum);
    static void FreeMemArena(dxWorldProcessMemArena *arena);

private:
    void *m_pAllocCurrentOrNextArena;
    void *m_pAllocBegin;
    void *m_pAllocEnd;
    void *m_pArenaBegin;
    const dxWorldProcessMemoryManager *m_pArenaMemMgr;
};

// A stand-alone arena for work outside a step. Null arguments select the process defaults. The
// arena must be reset before its first allocation.
dxWorldProcessMemArena *dxAllocateTemporaryWorldProcessMemArena(
    size_t memreq, const dxWorldProcessMemoryManager *memmgr,
    const dxWorldProcessMemoryReserveInfo *reserveinfo);
void dxFreeTemporaryWorldProcessMemArena(dxWorldProcessMemArena *arena);

// ---- Step working memory and processing context ----

struct dxWorldProcessContext;

// Makes the object behind a slot the first time it is needed. dBase's allocation does not throw:
// when it fails nothing is constructed or stored, and the answer is null.
template <class T>
T *AllocateOnDemand(T *&storage)
{
    T *object = storage;
    if (object == NULL) {
        object = new T();
        storage = object;
    }
    return object;
}

// What a world steps with from one step to the next: the processing context and the two memory
// policies. Several worlds may share it; each holds one reference.
struct dxStepWorkingMemory : public dBase {
public:
    dxStepWorkingMemory()
        : m_uiRefCount(1), m_ppcProcessingContext(NULL), m_priReserveInfo(NULL), m_pmmMemoryManager(NULL)
    {
    }

    void Addref()
    {
        dIASSERT(~m_uiRefCount != 0);
        ++m_uiRefCount;
    }

    // The last reference takes the context, both policy records and the object itself.
    void Release()
    {
        dIASSERT(m_uiRefCount != 0);
        if (--m_uiRefCount == 0) {
            delete this;
        }
    }

    unsigned GetRefCount() const { return m_uiRefCount; }

    // Back to the state before the first step; references and policies stay.
    void CleanupMemory();
    // Drops the synchronisation objects that were made through this world's threading.
    void CleanupWorldReferences(dxWorld *world);

    dxWorldProcessContext *GetWorldProcessingContext() const { return m_ppcProcessingContext; }
    dxWorldProcessContext *SureGetWorldProcessingContext();

    const dxWorldProcessMemoryReserveInfo *GetMemoryReserveInfo() const { return m_priReserveInfo; }
    const dxWorldProcessMemoryReserveInfo *SureGetMemoryReserveInfo() const
    {
        return m_priReserveInfo != NULL ? m_priReserveInfo : &g_WorldProcessDefaultReserveInfo;
    }
    // False when the own record could not be made.
    bool SetMemoryReserveInfo(float fReserveFactor, unsigned uiReserveMinimum);
    void ResetMemoryReserveInfoToDefault();

    const dxWorldProcessMemoryManager *GetMemoryManager() const { return m_pmmMemoryManager; }
    const dxWorldProcessMemoryManager *SureGetMemoryManager() const
    {
        return m_pmmMemoryManager != NULL ? m_pmmMemoryManager : &g_WorldProcessMallocMemoryManager;
    }
    // Blocks already held go back through the functions that gave them out (see the definitions).
    bool SetMemoryManager(dxWorldProcessMemoryManager::alloc_block_fn_t fnAlloc,
                          dxWorldProcessMemoryManager::shrink_block_fn_t fnShrink,
                          dxWorldProcessMemoryManager::free_block_fn_t fnFree);
    void ResetMemoryManagerToDefault();

private:
    ~dxStepWorkingMemory();
    void ReleaseArenasOfOwnMemoryManager();

    unsigned m_uiRefCount;
    dxWorldProcessContext *m_ppcProcessingContext;
    dxWorldProcessMemoryReserveInfo *m_priReserveInfo;
    dxWorldProcessMemoryManager *m_pmmMemoryManager;
};
// The step memory of a working memory: the islands arena, one stepper arena per island worker and
// the synchronisation objects of the step.
struct dxWorldProcessContext : public dBase {
public:
    enum dxProcessContextMutex {
        dxPCM_STEPPER_ARENA_OBTAIN,
        dxPCM_STEPPER_ADDLIMOT_SERIALIZE,
        dxPCM_STEPPER_STEPBODY_SERIALIZE,

        dxPCM__MAX
    };

    static const char *const m_aszContextMutexNames[dxPCM__MAX];

    dxWorldProcessContext();
    ~dxWorldProcessContext();

    bool EnsureStepperSyncObjectsAreAllocated(dxWorld *world);
    void CleanupWorldReferences(dxWorld *world);
    // Whether the synchronisation objects were made through this world's threading.
    bool HoldsSyncObjectsOf(const dxWorld *world) const { return world != NULL && m_pswObjectsAllocWorld == world; }

    dxWorldProcessMemArena *GetIslandsMemArena() const { return m_pmaIslandsArena; }
    dxWorldProcessMemArena *GetStepperArenasList() const { return m_pmaStepperArenas; }
    dCallWaitID GetIslandsSteppingWait() const { return m_pcwIslandsSteppingWait; }

    dxWorldProcessMemArena *ReallocateIslandsMemArena(size_t nIslandsSize, const dxWorldProcessMemoryManager *pmmMemoryManager,
                                                      float fReserveFactor, unsigned uiReserveMinimum);
    bool ReallocateStepperMemArenas(dxWorld *world, unsigned nIslandThreadsCount, size_t nStepperReq,
                                    const dxWorldProcessMemoryManager *pmmMemoryManager, float fReserveFactor,
                                    unsigned uiReserveMinimum);
    static void FreeArenasList(dxWorldProcessMemArena *pmaExistingArenas);

    dxWorldProcessMemArena *ObtainStepperMemArena();
    void ReturnStepperMemArena(dxWorldProcessMemArena *pmaArenaInstance);

    void LockForAddLimotSerialization();
    void UnlockForAddLimotSerialization();
    void LockForStepbodySerialization();
    void UnlockForStepbodySerialization();

private:
    bool TryExtractingStepperArenasHead(dxWorldProcessMemArena *pmaHeadInstance);
    bool TryInsertingStepperArenasHead(dxWorldProcessMemArena *pmaArenaInstance,
                                       dxWorldProcessMemArena *pmaExistingHead);
    dxWorldProcessMemArena *ReadStepperArenasHead() const;
    void FreeSyncObjects();

    dxWorldProcessMemArena *m_pmaIslandsArena;
    dxWorldProcessMemArena *volatile m_pmaStepperArenas;
    dxWorld *m_pswObjectsAllocWorld;
    dMutexGroupID m_pmgStepperMutexGroup;
    dCallWaitID m_pcwIslandsSteppingWait;
};

#endif
