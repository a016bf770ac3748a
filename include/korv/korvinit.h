/* Library start-up, shutdown and the build's configuration string. */
#ifndef KORV_KORVINIT_H
#define KORV_KORVINIT_H

#include <korv/korvconfig.h>

KORV_EXTERN_C_BEGIN

/* The build's features as space-separated tokens; the same pointer on every call. */
KORV_API const char *dGetConfiguration(void);
/* 1 when the token is one of the string's words (and at once for an empty token or one holding a
   space), else 0. */
KORV_API int dCheckConfiguration(const char *token);

KORV_EXTERN_C_END

#endif
