// Thread-local storage of the utility component.

#include <string.h>
#include <new>

#include <ek/debug.h>
#include <ek/malloc.h>
#include <ek/threadlocalstorage.h>

#if !EK_WINDOWS
#include <pthread.h>
#endif

namespace korvek {

// Gives each thread a block of value slots, reached through one system key per instance kind. An
// instance owns a linked list of arrays, each array a fixed number of blocks; a thread's first
// stored value claims a block by setting its occupancy bit and saves the pointer under the key.
// Blocks go back through pthread key destructors, an explicit cleanup call or, on Windows, a
// search for threads that have ended. Initialisation must come before storing values, and the last
// finalisation destroys the values still held.
static uint32ek g_uiThreadLocalStorageInitializationCount = 0;
// Indexed by kind; NULL means that the kind is not initialised. The thread-exit procedures get
// only a block pointer from the system, so they find their instance here.
static CTLSStorageInstance *g_apsiStorageGlobalInstances[SIK__MAX] = {NULL, NULL};
// Callers hold pointers into this table as their key selectors, so an element's position also
// tells the kind.
static HTLSKEYVALUE g_ahkvStorageGlobalKeyValues[SIK__MAX];

// Takes an int because the kind may come from a pointer difference, which can be negative or too
// large. SIK__MAX itself is out of range.
static inline bool IsStorageKindValid(int iKind)
{
    return iKind >= (int)SIK__MIN && iKind < (int)SIK__MAX;
}

//////////////////////////////////////////////////////////////////////////
// The system key

#if !EK_WINDOWS

static inline pthread_key_t KeyFromValue(const HTLSKEYVALUE &hskStorageKey)
{
    return (pthread_key_t)hskStorageKey.GetValue();
}

// Thread-exit procedures of the two kinds: the system has already cleared the thread's key value.
static void FreeStorageBlock_Callback_Automatic(void *pv_DataValue)
{
    CTLSStorageInstance *psiStorageInstance = g_apsiStorageGlobalInstances[SIK_AUTOCLEANUP];
    EK_ASSERT(psiStorageInstance != NULL);
    if (psiStorageInstance != NULL) {
        psiStorageInstance->FreeStorageBlock((CTLSStorageBlock *)pv_DataValue);
    }
}

static void FreeStorageBlock_Callback_Manual(void *pv_DataValue)
{
    CTLSStorageInstance *psiStorageInstance = g_apsiStorageGlobalInstances[SIK_MANUALCLEANUP];
    EK_ASSERT(psiStorageInstance != NULL);
    if (psiStorageInstance != NULL) {
        psiStorageInstance->FreeStorageBlock((CTLSStorageBlock *)pv_DataValue);
    }
}

static bool AllocateStorageKey(HTLSKEYVALUE &hskOutStorageKey, ESTORAGEINSTANCEKIND ikInstanceKind)
{
    pthread_key_t pkStorageKey;
    // The destructor receives the thread's value but not the key, so each kind needs its own
    // procedure to know which instance to use.
    int iKeyCreationResult = pthread_key_create(&pkStorageKey, ikInstanceKind == SIK_AUTOCLEANUP
                                                                   ? &FreeStorageBlock_Callback_Automatic
                                                                   : &FreeStorageBlock_Callback_Manual);
    if (iKeyCreationResult != 0) {
        return false;
    }
    hskOutStorageKey = HTLSKEYVALUE((uintptr_t)pkStorageKey);
    return true;
}

static void FreeStorageKey(const HTLSKEYVALUE &hskStorageKey)
{
    int iKeyDeletionResult = pthread_key_delete(KeyFromValue(hskStorageKey));
    EK_ASSERT(iKeyDeletionResult == 0);
}

CTLSStorageBlock *CThreadLocalStorage::GetKeyStorageBlock(const HTLSKEYVALUE &hskStorageKey)
{
    // A thread that never stored a block under the key gets NULL, which AllocateAndSetStorageValue
    // takes as the sign to claim one.
    return (CTLSStorageBlock *)pthread_getspecific(KeyFromValue(hskStorageKey));
}

bool CThreadLocalStorage::SetKeyStorageBlock(const HTLSKEYVALUE &hskStorageKey, CTLSStorageBlock *psbInstance)
{
    return pthread_setspecific(KeyFromValue(hskStorageKey), psbInstance) == 0;
}

#else // EK_WINDOWS

static inline DWORD KeyFromValue(const HTLSKEYVALUE &hskStorageKey)
{
    return (DWORD)hskStorageKey.GetValue();
}

static bool AllocateStorageKey(HTLSKEYVALUE &hskOutStorageKey, ESTORAGEINSTANCEKIND ikInstanceKind)
{
    (void)ikInstanceKind; // no destructors here: blocks remember their threads instead
    DWORD dwTlsIndex = TlsAlloc();
    if (dwTlsIndex == TLS_OUT_OF_INDEXES) {
        return false;
    }
    hskOutStorageKey = HTLSKEYVALUE((uintptr_t)dwTlsIndex);
    return true;
}

static void FreeStorageKey(const HTLSKEYVALUE &hskStorageKey)
{
    BOOL bIndexFreeingResult = TlsFree(KeyFromValue(hskStorageKey));
    EK_ASSERT(bIndexFreeingResult != FALSE);
}

CTLSStorageBlock *CThreadLocalStorage::GetKeyStorageBlock(const HTLSKEYVALUE &hskStorageKey)
{
    return (CTLSStorageBlock *)TlsGetValue(KeyFromValue(hskStorageKey));
}

bool CThreadLocalStorage::SetKeyStorageBlock(const HTLSKEYVALUE &hskStorageKey, CTLSStorageBlock *psbInstance)
{
    return TlsSetValue(KeyFromValue(hskStorageKey), psbInstance) != FALSE;
}

#endif // EK_WINDOWS

//////////////////////////////////////////////////////////////////////////
// CTLSStorageBlock

void CTLSStorageBlock::FreeValuesData(tlsindextype iValueCount)
{
    // Values without a destructor and slots holding NULL are skipped. The slots are not cleared
    // here, so the caller must reset the block or release its memory afterwards, or the same
    // values could be destroyed twice.
    for (tlsindextype iValueIndex = 0; iValueIndex != iValueCount; ++iValueIndex) {
        tlsvaluetype vValueData = GetValueData(iValueIndex);
        CTLSValueDestructor *fnValueDestructor = GetValueDestructor(iValueIndex);
        if (vValueData != NULL && fnValueDestructor != NULL) {
            fnValueDestructor(vValueData);
        }
    }
}

void CTLSStorageBlock::ResetBlockContents(tlsindextype iValueCount)
{
    // The clearing covers the whole block, including the host pointer. That pointer is written
    // only when the array is created, and FreeStorageBlock depends on it for the block's next
    // owner, so it is saved and put back.
    CTLSStorageArray *psaHostArray = GetHostArray();
    memset(GetBlockMemory(iValueCount), 0, GetRequiredSize(iValueCount));
    SetHostArray(psaHostArray);
}

//////////////////////////////////////////////////////////////////////////
// CTLSStorageArray

size_t CTLSStorageArray::GetHeaderSize()
{
    const size_t nAlignment = CTLSStorageBlock::TSB_LARGEST_ALIGNMENT;
    // Rounds up to a multiple of the alignment, which must be a power of two. With a size of 20
    // and an alignment of 16, for example, 20 + 15 = 35, and clearing the low four bits gives 32.
    // The first block after the header therefore starts on an aligned offset.
    return (sizeof(CTLSStorageArray) + (nAlignment - 1)) & ~(nAlignment - 1);
}

size_t CTLSStorageArray::GetInstanceSize(tlsindextype iValueCount)
{
    return GetHeaderSize() + TLS_ARRAY_ELEMENT__MAX * CTLSStorageBlock::GetRequiredSize(iValueCount);
}

CTLSStorageArray *CTLSStorageArray::AllocateInstance(tlsindextype iValueCount)
{
    size_t nInstanceSize = GetInstanceSize(iValueCount);
    void *pv_NewInstance = AllocateMemoryBlock(nInstanceSize);
    if (pv_NewInstance == NULL) {
        return NULL;
    }
    // Zero bytes leave all values and destructors NULL, so a block that is claimed but not yet
    // filled has nothing to destroy.
    memset(pv_NewInstance, 0, nInstanceSize);

    CTLSStorageArray *psaNewInstance = new (pv_NewInstance) CTLSStorageArray();
    psaNewInstance->m_psaNextArray = NULL;
#if EK_WINDOWS
    for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
        // The mark for a block without a thread handle is INVALID_HANDLE_VALUE, not zero, so the
        // cleared memory is not enough.
        psaNewInstance->m_haBlockThreads[nBlockIndex] = INVALID_HANDLE_VALUE;
    }
#endif
    for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
        psaNewInstance->GetStorageBlockPointer(nBlockIndex, iValueCount)->SetHostArray(psaNewInstance);
    }
    return psaNewInstance;
}

void CTLSStorageArray::FreeInstance(tlsindextype iValueCount)
{
    // Values are destroyed while the block memory still exists. This is how the data of threads
    // that are still running at finalisation gets released.
    if (m_afOccupancyFlags.EnumAnyGetEnumeratedFlagValue(FL_OCCUPANCY_FLAGS__START, TLS_ARRAY_ELEMENT__MAX)) {
        FreeStorageBlocksValues(iValueCount);
    }
#if EK_WINDOWS
    CloseThreadHandles();
    for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
        EK_ASSERT(m_haBlockThreads[nBlockIndex] == INVALID_HANDLE_VALUE);
    }
#endif
    // The object was built by placement new in memory from AllocateMemoryBlock, so it is destroyed
    // explicitly and its memory returned through the matching routine. No member may be touched
    // after this.
    this->~CTLSStorageArray();
    FreeMemoryBlock(this);
}

void CTLSStorageArray::FreeStorageBlocksValues(tlsindextype iValueCount)
{
    for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
        if (GetIsBlockOccupied(nBlockIndex)) {
            GetStorageBlockPointer(nBlockIndex, iValueCount)->FreeValuesData(iValueCount);
        }
    }
}

CTLSStorageBlock *CTLSStorageArray::GetStorageBlockPointer(unsigned int nBlockIndex, tlsindextype iValueCount)
{
    EK_ASSERT(nBlockIndex < TLS_ARRAY_ELEMENT__MAX);
    // Blocks follow the header back to back, and their size depends on iValueCount. Every call for
    // an array must therefore pass the count it was allocated with, or the addresses fall inside
    // other blocks.
    uint8ek *pbBlockMemory = (uint8ek *)this + GetHeaderSize() + nBlockIndex * CTLSStorageBlock::GetRequiredSize(iValueCount);
    return CTLSStorageBlock::FromBlockMemory(pbBlockMemory, iValueCount);
}

unsigned int CTLSStorageArray::GetStorageBlockIndex(CTLSStorageBlock *psbStorageBlock, tlsindextype iValueCount)
{
    size_t nBlockSize = CTLSStorageBlock::GetRequiredSize(iValueCount);
    // The inverse of GetStorageBlockPointer: with blocks of 48 bytes, an offset of 96 gives index
    // 2. A block that lies before this array wraps to a huge offset, which the assertions are
    // there to catch.
    size_t nBlockOffset = (size_t)((uint8ek *)psbStorageBlock->GetBlockMemory(iValueCount) - ((uint8ek *)this + GetHeaderSize()));
    EK_ASSERT(nBlockOffset % nBlockSize == 0);

    unsigned int nBlockIndex = (unsigned int)(nBlockOffset / nBlockSize);
    EK_ASSERT(nBlockIndex < TLS_ARRAY_ELEMENT__MAX);
    return nBlockIndex;
}

bool CTLSStorageArray::GetAreAllBlocksOccupied() const
{
    // The difference of the two bounds serves as the mask with every occupancy bit set. If the
    // flags ran from 1 up to an end of 16, for instance, it would be 15, four bits.
    const atomicord32 aoAllOccupied = (atomicord32)(FL_OCCUPANCY_FLAGS__END - FL_OCCUPANCY_FLAGS__START);
    return m_afOccupancyFlags.EnumAllQueryEnumeratedFlags(FL_OCCUPANCY_FLAGS__START, TLS_ARRAY_ELEMENT__MAX) == aoAllOccupied;
}

bool CTLSStorageArray::FindFreeStorageBlock(CTLSStorageBlock *&psbOutFreeBlock, tlsindextype iValueCount,
                                            bool bIsManualCleanup)
{
    // A quick test that spares a full array the attempt on each bit. It is only a hint, since
    // other threads may claim blocks right after it; the bit change in the loop decides.
    if (!GetAreAllBlocksOccupied()) {
        for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
            // The thread whose call sets the bit owns the block; the others go on.
            if (m_afOccupancyFlags.EnumModifyEnumeratedFlagValue(FL_OCCUPANCY_FLAGS__START, nBlockIndex,
                                                                 TLS_ARRAY_ELEMENT__MAX, true)) {
#if EK_WINDOWS
                // Under manual cleanup the thread gives its block back itself through
                // CleanupOnThreadExit, so no handle is needed to notice its end.
                if (!bIsManualCleanup) {
                    RecordCurrentThreadHandle(nBlockIndex);
                }
#endif
                psbOutFreeBlock = GetStorageBlockPointer(nBlockIndex, iValueCount);
                return true;
            }
        }
    }

#if EK_WINDOWS
    if (!bIsManualCleanup) {
        return FindAbandonedStorageBlock(psbOutFreeBlock, iValueCount);
    }
#else
    (void)bIsManualCleanup;
#endif
    return false;
}

void CTLSStorageArray::FreeStorageBlockOnThreadExit(CTLSStorageBlock *psbStorageBlock, tlsindextype iValueCount)
{
    // The values are destroyed and the block cleared before its occupancy bit is dropped. Once the
    // bit is clear another thread may claim the block at once, and a later reset would wipe that
    // thread's values.
    psbStorageBlock->FreeValuesData(iValueCount);
    psbStorageBlock->ResetBlockContents(iValueCount);

    unsigned int nBlockIndex = GetStorageBlockIndex(psbStorageBlock, iValueCount);
#if EK_WINDOWS
    EK_ASSERT(m_haBlockThreads[nBlockIndex] == INVALID_HANDLE_VALUE);
#endif
    bool bOccupancyChanged = m_afOccupancyFlags.EnumModifyEnumeratedFlagValue(FL_OCCUPANCY_FLAGS__START, nBlockIndex,
                                                                              TLS_ARRAY_ELEMENT__MAX, false);
    EK_ASSERT(bOccupancyChanged);
}

#if EK_WINDOWS

void CTLSStorageArray::RecordCurrentThreadHandle(unsigned int nBlockIndex)
{
    HANDLE hCurrentThread;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it, so a real
    // handle is made for other threads to wait on. SYNCHRONIZE is the only right that waiting
    // needs.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &hCurrentThread,
                         SYNCHRONIZE, FALSE, 0)) {
        // Without a handle the end of this thread cannot be noticed, so the block stays occupied
        // until the array is freed. The claim itself still succeeds.
        hCurrentThread = INVALID_HANDLE_VALUE;
    }
    m_haBlockThreads[nBlockIndex] = hCurrentThread;
}

// With all blocks occupied, a block whose thread has ended (its handle is signalled) is cleaned
// and handed to the calling thread. One thread at a time does this per array.
bool CTLSStorageArray::FindAbandonedStorageBlock(CTLSStorageBlock *&psbOutFreeBlock, tlsindextype iValueCount)
{
    // The flag works as a lock that is tried once. A thread that finds it taken does not wait but
    // goes on to the next array, or in the end to a new one.
    if (!m_afOccupancyFlags.ModifySingleFlagValue(FL_ARRAY_LOCKED, true)) {
        return false;
    }

    HANDLE ahWaitHandles[TLS_ARRAY_ELEMENT__MAX];
    unsigned int anHandleBlocks[TLS_ARRAY_ELEMENT__MAX];
    DWORD dwHandleCount = 0;
    // Blocks without a handle are left out, so positions in the wait list differ from block
    // indexes and anHandleBlocks maps them back. If only blocks 1 and 4 have handles, they take
    // positions 0 and 1, and a wait result of WAIT_OBJECT_0 + 1 leads to block 4.
    for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
        HANDLE hBlockThread = m_haBlockThreads[nBlockIndex];
        if (hBlockThread != INVALID_HANDLE_VALUE) {
            ahWaitHandles[dwHandleCount] = hBlockThread;
            anHandleBlocks[dwHandleCount] = nBlockIndex;
            ++dwHandleCount;
        }
    }
    EK_ASSERT(dwHandleCount <= MAXIMUM_WAIT_OBJECTS);

    bool bResult = false;
    // Waiting on zero handles is an error for the system call, so an empty list counts as nothing
    // found.
    if (dwHandleCount != 0) {
        // With a timeout of zero this only polls: if every recorded thread is still running, the
        // result is a timeout and fails the range test below.
        DWORD dwWaitResult = WaitForMultipleObjects(dwHandleCount, ahWaitHandles, FALSE, 0);
        EK_ASSERT(dwWaitResult != WAIT_FAILED);

        if (dwWaitResult >= WAIT_OBJECT_0 && dwWaitResult < WAIT_OBJECT_0 + dwHandleCount) {
            unsigned int nBlockIndex = anHandleBlocks[dwWaitResult - WAIT_OBJECT_0];
            CTLSStorageBlock *psbStorageBlock = GetStorageBlockPointer(nBlockIndex, iValueCount);
            // The value destructors of the ended thread run here on the calling thread, so they
            // cannot rely on being called by the thread that stored the values.
            psbStorageBlock->FreeValuesData(iValueCount);
            psbStorageBlock->ResetBlockContents(iValueCount);

            // The old handle is closed before its slot is overwritten, or it would leak. The
            // occupancy bit stays set throughout, so the block passes to the new owner without
            // looking free to others.
            CloseHandle(m_haBlockThreads[nBlockIndex]);
            RecordCurrentThreadHandle(nBlockIndex);

            psbOutFreeBlock = psbStorageBlock;
            bResult = true;
        }
    }

    m_afOccupancyFlags.DropFlagsMaskValue(FL_ARRAY_LOCKED);
    return bResult;
}

void CTLSStorageArray::CloseThreadHandles()
{
    for (unsigned int nBlockIndex = 0; nBlockIndex != TLS_ARRAY_ELEMENT__MAX; ++nBlockIndex) {
        HANDLE hBlockThread = m_haBlockThreads[nBlockIndex];
        if (hBlockThread != INVALID_HANDLE_VALUE) {
            CloseHandle(hBlockThread);
            m_haBlockThreads[nBlockIndex] = INVALID_HANDLE_VALUE;
        }
    }
}

#endif // EK_WINDOWS

//////////////////////////////////////////////////////////////////////////
// CTLSStorageInstance

CTLSStorageInstance::CTLSStorageInstance(tlsindextype iValueCount, unsigned int uiInitializationFlags)
    : m_psaStorageList(NULL), m_hskStorageKey(), m_sfInstanceFlags(0), m_iValueCount(iValueCount)
{
    m_sfInstanceFlags.StoreFlagsEnumeratedValue(FLM_INITIALIZATION_FLAGS_MASK, FLS_INITIALIZATION_FLAGS_SHIFT,
                                                uiInitializationFlags);
}

CTLSStorageInstance *CTLSStorageInstance::AllocateInstance(tlsindextype iValueCount, unsigned int uiInitializationFlags)
{
    void *pv_NewInstance = AllocateMemoryBlock(sizeof(CTLSStorageInstance));
    if (pv_NewInstance == NULL) {
        return NULL;
    }
    return new (pv_NewInstance) CTLSStorageInstance(iValueCount, uiInitializationFlags);
}

void CTLSStorageInstance::FreeInstance()
{
    Finit();
    this->~CTLSStorageInstance();
    FreeMemoryBlock(this);
}

bool CTLSStorageInstance::Init(ESTORAGEINSTANCEKIND ikInstanceKind)
{
    // The key and the first array are obtained into locals and stored in the members only when
    // both exist. After a failure the instance has an empty list and no valid-key flag, so
    // FreeInstance can still be called on it.
    HTLSKEYVALUE hskStorageKey;
    if (!AllocateStorageKey(hskStorageKey, ikInstanceKind)) {
        return false;
    }

    CTLSStorageArray *psaFirstArray = CTLSStorageArray::AllocateInstance(m_iValueCount);
    if (psaFirstArray == NULL) {
        FreeStorageKey(hskStorageKey);
        return false;
    }

    m_hskStorageKey = hskStorageKey;
    m_sfInstanceFlags.SignalFlagsMaskValue(FL_STORAGE_KEY_VALID);
    AddStorageArrayToArrayList(psaFirstArray);
    return true;
}

void CTLSStorageInstance::Finit()
{
    // Freeing the list destroys the values of all threads. Deleting a pthread key runs no
    // destructors, so nothing later would do this.
    CTLSStorageArray *psaStorageListHead = GetStorageArrayList();
    FreeStorageArrayList(psaStorageListHead);

    // The head is swapped out only if it is still the one just freed. The assertion thus checks
    // that no thread pushed an array meanwhile; finalisation must not overlap with threads
    // claiming blocks.
    bool bListClearingResult = AtomicCompareExchangePointer(&m_psaStorageList, (atomicptr)psaStorageListHead, NULL);
    EK_ASSERT(bListClearingResult);

    if (m_sfInstanceFlags.GetFlagsMaskValue(FL_STORAGE_KEY_VALID)) {
        FreeStorageKey(m_hskStorageKey);
        m_sfInstanceFlags.DropFlagsMaskValue(FL_STORAGE_KEY_VALID);
    }
}

void CTLSStorageInstance::FreeStorageArrayList(CTLSStorageArray *psaStorageListHead)
{
    CTLSStorageArray *psaCurrentArray = psaStorageListHead;
    while (psaCurrentArray != NULL) {
        // The link is read first because FreeInstance releases the memory that holds it.
        CTLSStorageArray *psaNextArray = psaCurrentArray->GetNextArray();
        psaCurrentArray->FreeInstance(m_iValueCount);
        psaCurrentArray = psaNextArray;
    }
}

void CTLSStorageInstance::AddStorageArrayToArrayList(CTLSStorageArray *psaStorageArray)
{
    for (;;) {
        CTLSStorageArray *psaListHead = GetStorageArrayList();
        // The link is set before the array becomes visible, so a thread walking the list from the
        // new head reaches the older arrays. If another thread changed the head in between, the
        // exchange fails and the link is set again from the new head.
        psaStorageArray->SetNextArray(psaListHead);
        if (AtomicCompareExchangePointer(&m_psaStorageList, (atomicptr)psaListHead, (atomicptr)psaStorageArray)) {
            break;
        }
    }
}

// Arrays are only ever pushed at the head, so after a fruitless scan only the arrays pushed in
// front since then can hold a block that was not looked at.
bool CTLSStorageInstance::FindFreeStorageBlockInArrayList(CTLSStorageBlock *&psbOutFreeBlock)
{
    const bool bIsManualCleanup = GetIsThreadManualCleanup();

    CTLSStorageArray *psaScanHead = GetStorageArrayList();
    CTLSStorageArray *psaScanEnd = NULL;
    for (;;) {
        for (CTLSStorageArray *psaCurrentArray = psaScanHead; psaCurrentArray != psaScanEnd;
             psaCurrentArray = psaCurrentArray->GetNextArray()) {
            if (psaCurrentArray->FindFreeStorageBlock(psbOutFreeBlock, m_iValueCount, bIsManualCleanup)) {
                return true;
            }
        }

        CTLSStorageArray *psaNewHead = GetStorageArrayList();
        if (psaNewHead == psaScanHead) {
            return false;
        }
        // If the list was B, A and another thread pushed C during the scan, the next pass starts
        // at C and stops at B. The passes end once the head is unchanged after a scan.
        psaScanEnd = psaScanHead;
        psaScanHead = psaNewHead;
    }
}

bool CTLSStorageInstance::FindFreeStorageBlock(CTLSStorageBlock *&psbOutFreeBlock)
{
    if (FindFreeStorageBlockInArrayList(psbOutFreeBlock)) {
        return true;
    }

    // Several threads may get here together and each add an array. That costs only memory, as the
    // spare blocks serve later threads.
    CTLSStorageArray *psaNewArray = CTLSStorageArray::AllocateInstance(m_iValueCount);
    if (psaNewArray == NULL) {
        return false;
    }

    // Nobody else sees the new array yet: its first block is free.
    bool bBlockFound = psaNewArray->FindFreeStorageBlock(psbOutFreeBlock, m_iValueCount, GetIsThreadManualCleanup());
    EK_ASSERT(bBlockFound);

    // The array is published after this thread has claimed its block. In the other order, other
    // threads could take all the blocks first and leave the caller with none.
    AddStorageArrayToArrayList(psaNewArray);
    return bBlockFound;
}

void CTLSStorageInstance::FreeStorageBlock(CTLSStorageBlock *psbInstance)
{
    // The block names its own array, so no search through the list is needed.
    psbInstance->GetHostArray()->FreeStorageBlockOnThreadExit(psbInstance, m_iValueCount);
}

//////////////////////////////////////////////////////////////////////////
// CTLSInitialization

bool CTLSInitialization::InitializeTLSAPI(HTLSKEYSELECTOR &hskOutStorageKey, tlsindextype iValueCount,
                                          unsigned int uiInitializationFlags)
{
    // The count and the instance table are plain variables without a lock, so initialising and
    // finalising calls must be serialised by the caller.
    EK_ASSERT(g_uiThreadLocalStorageInitializationCount != 0U - 1U);

    ESTORAGEINSTANCEKIND ikInstanceKind =
        (uiInitializationFlags & SIF_MANUAL_CLEANUP_ON_THREAD_EXIT) != 0 ? SIK_MANUALCLEANUP : SIK_AUTOCLEANUP;

    // Only the first call for a kind creates its instance; later calls share it and must pass the
    // same value count and flags, as asserted below. A failed call leaves the total count
    // unchanged and so needs no matching FinalizeTLSAPI.
    if (g_apsiStorageGlobalInstances[ikInstanceKind] == NULL) {
        // Each instance holds one initialisation of the atomic operations its flags rely on.
        if (!InitializeAtomicAPI()) {
            return false;
        }
        if (!InitializeTLSAPIValidated(ikInstanceKind, iValueCount, uiInitializationFlags)) {
            FinalizeAtomicAPI();
            return false;
        }
        g_ahkvStorageGlobalKeyValues[ikInstanceKind] = g_apsiStorageGlobalInstances[ikInstanceKind]->RetrieveStorageKey();
    }

    ++g_uiThreadLocalStorageInitializationCount;
    // The caller gets the address of the table element, not the key itself.
    // AllocateAndSetStorageValue works out the kind from that address.
    hskOutStorageKey = HTLSKEYSELECTOR(&g_ahkvStorageGlobalKeyValues[ikInstanceKind]);

    CTLSStorageInstance *psiStorageInstance = g_apsiStorageGlobalInstances[ikInstanceKind];
    EK_ASSERT(iValueCount == psiStorageInstance->RetrieveValueCount());
    EK_ASSERT(uiInitializationFlags == psiStorageInstance->RetrieveInitializationFlags());
    return true;
}

void CTLSInitialization::FinalizeTLSAPI()
{
    EK_ASSERT(g_uiThreadLocalStorageInitializationCount != 0U);

    // One count covers both kinds. After one initialisation of each, the first finalisation brings
    // the count from 2 to 1 and keeps both instances; the second brings it to 0 and frees both.
    if (--g_uiThreadLocalStorageInitializationCount == 0U) {
        for (int iKind = SIK__MIN; iKind != SIK__MAX; ++iKind) {
            ESTORAGEINSTANCEKIND ikInstanceKind = (ESTORAGEINSTANCEKIND)iKind;
            if (g_apsiStorageGlobalInstances[ikInstanceKind] != NULL) {
                g_ahkvStorageGlobalKeyValues[ikInstanceKind] = HTLSKEYVALUE();
                FinalizeTLSAPIValidated(ikInstanceKind);
                // Balances the InitializeAtomicAPI made when this kind's instance was created. It
                // comes after the instance is freed because Finit still uses an atomic exchange.
                FinalizeAtomicAPI();
            }
        }
    }
}

void CTLSInitialization::CleanupOnThreadExit()
{
    // Serves only the manual kind; a block that the thread holds under the automatic kind is left
    // alone. A thread that never stored a value has no block, and the call then does nothing.
    CTLSStorageInstance *psiStorageInstance = g_apsiStorageGlobalInstances[SIK_MANUALCLEANUP];
    if (psiStorageInstance == NULL) {
        EK_ASSERT(false);
        return;
    }
    EK_ASSERT(psiStorageInstance->GetIsThreadManualCleanup());

    const HTLSKEYVALUE &hskStorageKey = psiStorageInstance->RetrieveStorageKey();
    CTLSStorageBlock *psbStorageBlock = CThreadLocalStorage::GetKeyStorageBlock(hskStorageKey);
    if (psbStorageBlock != NULL) {
        psiStorageInstance->FreeStorageBlock(psbStorageBlock);
        // Clearing the key keeps the block from being freed twice: a second call finds NULL, and
        // pthread destructors run only for values that are not NULL.
        CThreadLocalStorage::SetKeyStorageBlock(hskStorageKey, NULL);
    }
}

bool CTLSInitialization::InitializeTLSAPIValidated(ESTORAGEINSTANCEKIND ikInstanceKind, tlsindextype iValueCount,
                                                   unsigned int uiInitializationFlags)
{
    CTLSStorageInstance *psiNewInstance = CTLSStorageInstance::AllocateInstance(iValueCount, uiInitializationFlags);
    if (psiNewInstance == NULL) {
        return false;
    }
    if (!psiNewInstance->Init(ikInstanceKind)) {
        psiNewInstance->FreeInstance();
        return false;
    }
    // The instance is entered in the table only once it is fully set up, so a non-null entry
    // always has a key and at least one array.
    g_apsiStorageGlobalInstances[ikInstanceKind] = psiNewInstance;
    return true;
}

void CTLSInitialization::FinalizeTLSAPIValidated(ESTORAGEINSTANCEKIND ikInstanceKind)
{
    CTLSStorageInstance *psiStorageInstance = g_apsiStorageGlobalInstances[ikInstanceKind];
    // Thread-exit procedures that come after this find no instance of the kind; none can come,
    // since the key goes with the instance.
    g_apsiStorageGlobalInstances[ikInstanceKind] = NULL;
    psiStorageInstance->FreeInstance();
}

//////////////////////////////////////////////////////////////////////////
// CThreadLocalStorage

bool CThreadLocalStorage::AllocateAndSetStorageValue(const HTLSKEYSELECTOR &hksKeySelector, tlsindextype iValueIndex,
                                                     tlsvaluetype vValueData, CTLSValueDestructor *fnValueDestructor)
{
    HTLSKEYVALUE *phkvKeyValue = hksKeySelector.GetValue();
    // Subtracting the table's start from the element's address gives the index, which is the kind:
    // the address of element 1 gives 1. The selector must therefore come from InitializeTLSAPI.
    int iKind = (int)(phkvKeyValue - g_ahkvStorageGlobalKeyValues);
    EK_ASSERT(IsStorageKindValid(iKind));

    CTLSStorageInstance *psiStorageInstance = g_apsiStorageGlobalInstances[iKind];
    EK_ASSERT(psiStorageInstance != NULL);
    EK_ASSERT(iValueIndex < psiStorageInstance->RetrieveValueCount());

    const HTLSKEYVALUE &hskStorageKey = psiStorageInstance->RetrieveStorageKey();

    // A thread that already has a block keeps it: claiming a second one would leave the first
    // occupied with nothing pointing at it.
    CTLSStorageBlock *psbStorageBlock = GetKeyStorageBlock(hskStorageKey);
    if (psbStorageBlock == NULL) {
        if (!psiStorageInstance->FindFreeStorageBlock(psbStorageBlock)) {
            return false;
        }
        if (!SetKeyStorageBlock(hskStorageKey, psbStorageBlock)) {
            psiStorageInstance->FreeStorageBlock(psbStorageBlock);
            return false;
        }
    }

    // The block belongs to this thread alone, so its slots are written without a lock. A value
    // already at this index is replaced, and its destructor is not called here.
    psbStorageBlock->SetValueData(iValueIndex, vValueData);
    psbStorageBlock->SetValueDestructor(iValueIndex, fnValueDestructor);
    return true;
}

} // namespace korvek
