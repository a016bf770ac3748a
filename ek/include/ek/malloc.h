// Memory blocks of the utility component: through the installed memory procedures when there are
// some, through the C runtime otherwise. Blocks from a procedure must be aligned to 8 bytes, since
// the component keeps 64-bit values in them.
#ifndef EK_MALLOC_H
#define EK_MALLOC_H

#include <ek/platform.h>

namespace korvek {

void *AllocateMemoryBlock(size_t nBlockSize);
void *ReallocateMemoryBlock(void *pv_ExistingBlock, size_t nNewBlockSize);
void FreeMemoryBlock(void *pv_ExistingBlock);

} // namespace korvek

#endif
