/* Memory hooks: every block of the library's own objects passes through these functions. */
#ifndef KORV_MEMORY_H
#define KORV_MEMORY_H

#include <korv/korvconfig.h>

/* Declares replaceable handlers for allocating, resizing and freeing memory, a setter and getter
   for each, and the dAlloc, dRealloc and dFree calls with matching signatures. */
KORV_EXTERN_C_BEGIN

typedef void *dAllocFunction(dsizeint size);
/* The caller supplies the old size, so a handler need not record block lengths itself. */
typedef void *dReallocFunction(void *ptr, dsizeint oldsize, dsizeint newsize);
typedef void dFreeFunction(void *ptr, dsizeint size);

KORV_API void dSetAllocHandler(dAllocFunction *fn);
KORV_API void dSetReallocHandler(dReallocFunction *fn);
KORV_API void dSetFreeHandler(dFreeFunction *fn);
KORV_API dAllocFunction *dGetAllocHandler(void);
KORV_API dReallocFunction *dGetReallocHandler(void);
KORV_API dFreeFunction *dGetFreeHandler(void);

KORV_API void *dAlloc(dsizeint size);
KORV_API void *dRealloc(void *ptr, dsizeint oldsize, dsizeint newsize);
KORV_API void dFree(void *ptr, dsizeint size);

KORV_EXTERN_C_END

#endif
