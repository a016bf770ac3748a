/* Reports: fatal errors, failed checks and warnings, each with a replaceable handler. */
#ifndef KORV_ERROR_H
#define KORV_ERROR_H

#include <stdarg.h>
#include <korv/korvconfig.h>

KORV_EXTERN_C_BEGIN

/* Report numbers. */
enum {
    d_ERR_UNKNOWN = 0, /* unknown error */
    d_ERR_IASSERT,     /* failed internal check */
    d_ERR_UASSERT,     /* bad argument; also used for warnings */
    d_ERR_LCP          /* the LCP solver's warnings */
};

typedef void dMessageFunction(int errnum, const char *msg, va_list ap);

KORV_API void dSetErrorHandler(dMessageFunction *fn);
KORV_API void dSetDebugHandler(dMessageFunction *fn);
KORV_API void dSetMessageHandler(dMessageFunction *fn);
KORV_API dMessageFunction *dGetErrorHandler(void);
KORV_API dMessageFunction *dGetDebugHandler(void);
KORV_API dMessageFunction *dGetMessageHandler(void);

/* Ends the process with exit status 1, also when a handler returns. */
KORV_API void dError(int num, const char *msg, ...) __attribute__((noreturn, format(printf, 2, 3)));
/* Aborts the process, also when a handler returns. */
KORV_API void dDebug(int num, const char *msg, ...) __attribute__((noreturn, format(printf, 2, 3)));
/* Returns to the caller. */
KORV_API void dMessage(int num, const char *msg, ...) __attribute__((format(printf, 2, 3)));

KORV_EXTERN_C_END

#endif
