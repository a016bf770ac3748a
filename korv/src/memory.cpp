// Memory hooks: the host's handlers when set, the system allocator otherwise. Sizes and pointers
// pass through unchanged, so a host allocator can work without block headers.

#include <stdlib.h>
#include <korv/memory.h>

static dAllocFunction *allocfn = NULL;
static dReallocFunction *reallocfn = NULL;
static dFreeFunction *freefn = NULL;

extern "C" void dSetAllocHandler(dAllocFunction *fn) { allocfn = fn; }
extern "C" void dSetReallocHandler(dReallocFunction *fn) { reallocfn = fn; }
extern "C" void dSetFreeHandler(dFreeFunction *fn) { freefn = fn; }
extern "C" dAllocFunction *dGetAllocHandler() { return allocfn; }
extern "C" dReallocFunction *dGetReallocHandler() { return reallocfn; }
extern "C" dFreeFunction *dGetFreeHandler() { return freefn; }

extern "C" void *dAlloc(dsizeint size)
{
    return allocfn ? allocfn(size) : malloc(size);
}

extern "C" void *dRealloc(void *ptr, dsizeint oldsize, dsizeint newsize)
{
    return reallocfn ? reallocfn(ptr, oldsize, newsize) : realloc(ptr, newsize);
}

extern "C" void dFree(void *ptr, dsizeint size)
{
    if (ptr == NULL) {
        return;
    }
    if (freefn) {
        freefn(ptr, size);
    } else {
        free(ptr);
    }
}
