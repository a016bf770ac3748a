/* Threading implementations and thread pools. The library has one implementation, the
   self-threaded one, which runs every posted call in the thread that waits for it. It has no
   multi-threaded implementation and no thread pool: their functions check their arguments and
   return no object. */
#ifndef KORV_THREADING_IMPL_H
#define KORV_THREADING_IMPL_H

#include <korv/threading.h>

KORV_EXTERN_C_BEGIN

struct dxThreadingThreadPool;
typedef struct dxThreadingThreadPool *dThreadingThreadPoolID;

/* Readiness notice of a thread lent to an implementation. */
typedef void dThreadReadyToServeCallback(void *callback_context);

/* Null when its memory cannot be had. Exported by the Linux builds only. */
KORV_API dThreadingImplementationID dThreadingAllocateSelfThreadedImplementation(void);
/* Always null. */
KORV_API dThreadingImplementationID dThreadingAllocateMultiThreadedImplementation(void);
/* The same record for every implementation of the library; null for a null implementation. */
KORV_API const dThreadingFunctionsInfo *dThreadingImplementationGetFunctions(dThreadingImplementationID impl);
/* A null implementation is ignored by the four functions below. */
KORV_API void dThreadingImplementationShutdownProcessing(dThreadingImplementationID impl);
KORV_API void dThreadingImplementationCleanupForRestart(dThreadingImplementationID impl);
KORV_API void dThreadingFreeImplementation(dThreadingImplementationID impl);
/* Lends the calling thread to the implementation; the self-threaded one can take none. */
KORV_API void dExternalThreadingServeMultiThreadedImplementation(dThreadingImplementationID impl,
                                                                 dThreadReadyToServeCallback *readiness_callback,
                                                                 void *callback_context);

/* A thread count of 0 is a bad argument; otherwise null. */
KORV_API dThreadingThreadPoolID dThreadingAllocateThreadPool(unsigned thread_count, dsizeint stack_size,
                                                             unsigned korv_data_allocate_flags, void *reserved);
/* Do nothing. */
KORV_API void dThreadingThreadPoolServeMultiThreadedImplementation(dThreadingThreadPoolID pool,
                                                                   dThreadingImplementationID impl);
KORV_API void dThreadingThreadPoolWaitIdleState(dThreadingThreadPoolID pool);
KORV_API void dThreadingFreeThreadPool(dThreadingThreadPoolID pool);

KORV_EXTERN_C_END

#endif
