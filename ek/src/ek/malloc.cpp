// Memory blocks of the utility component.

#include <stdlib.h>

#include <ek/debug.h>
#include <ek/malloc.h>

namespace korvek {

// Sends block allocation, resizing and release to procedures from the customisation slots where
// these are set, and otherwise to the C runtime. Pointers handed in for resizing or release, and
// results of custom procedures, are asserted to be aligned to sizeof(uint64ek); null passes,
// having no low bits set.
static inline bool IsBlockAligned(const void *pv_Block)
{
    return ((size_t)pv_Block & (sizeof(uint64ek) - 1)) == 0;
}

void *AllocateMemoryBlock(size_t nBlockSize)
{
    CMemoryAllocationProcedure *fnAllocationProcedure =
        CMemoryManagerCustomization::GetMemoryAllocationCustomProcedure();
    if (fnAllocationProcedure == NULL) {
        // The C runtime aligns for every fundamental type; nothing to test.
        return malloc(nBlockSize);
    }
    void *pv_NewBlock = fnAllocationProcedure(nBlockSize);
    EK_ASSERT(IsBlockAligned(pv_NewBlock));
    return pv_NewBlock;
}

void *ReallocateMemoryBlock(void *pv_ExistingBlock, size_t nNewBlockSize)
{
    EK_ASSERT(IsBlockAligned(pv_ExistingBlock));

    // The three slots are looked up separately, so a custom allocator needs its matching
    // reallocation and deallocation procedures; with those slots empty its blocks would end up in
    // realloc or free.
    CMemoryReallocationProcedure *fnReallocationProcedure =
        CMemoryManagerCustomization::GetMemoryReallocationCustomProcedure();
    if (fnReallocationProcedure == NULL) {
        return realloc(pv_ExistingBlock, nNewBlockSize);
    }
    void *pv_NewBlock = fnReallocationProcedure(pv_ExistingBlock, nNewBlockSize);
    EK_ASSERT(IsBlockAligned(pv_NewBlock));
    return pv_NewBlock;
}

void FreeMemoryBlock(void *pv_ExistingBlock)
{
    EK_ASSERT(IsBlockAligned(pv_ExistingBlock));

    CMemoryDeallocationProcedure *fnDeallocationProcedure =
        CMemoryManagerCustomization::GetMemoryDeallocationCustomProcedure();
    if (fnDeallocationProcedure == NULL) {
        free(pv_ExistingBlock);
    } else {
        fnDeallocationProcedure(pv_ExistingBlock);
    }
}

} // namespace korvek
