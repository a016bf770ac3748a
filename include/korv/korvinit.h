/* Library start-up, shutdown and the build's configuration string. */
#ifndef KORV_KORVINIT_H
#define KORV_KORVINIT_H

#include <korv/korvconfig.h>

KORV_EXTERN_C_BEGIN

/* Initialisation is counted: only the first call sets the library up, and only the dCloseKORV
   that balances the last one shuts it down. Bit 0 of the flags selects the mode; the other bits
   are ignored. */
enum dInitKORVFlags {
    dInitFlagManualThreadCleanup = 0x00000001
};

/* Nonzero on success, 0 when start-up failed (nothing of it then stays in place). */
KORV_API int dInitKORV2(unsigned int uiInitFlags);
/* dInitKORV2(0) for every kind of per-thread data; a failure is a failed internal check. */
KORV_API void dInitKORV(void);
KORV_API void dCloseKORV(void);

/* Kinds of per-thread data. The library keeps none, so the calls only check that it is
   initialised. */
enum dAllocateKORVDataFlags {
    dAllocateFlagBasicData = 0,
    dAllocateFlagCollisionData = 0x00000001,
    dAllocateMaskAll = ~0
};

KORV_API int dAllocateKORVDataForThread(unsigned int uiAllocateFlags);
KORV_API void dCleanupKORVAllDataForThread(void);

/* The build's features as space-separated tokens; the same pointer on every call. */
KORV_API const char *dGetConfiguration(void);
/* 1 when the token is one of the string's words (and at once for an empty token or one holding a
   space), else 0. */
KORV_API int dCheckConfiguration(const char *token);

KORV_EXTERN_C_END

#endif
