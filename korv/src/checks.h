// The text forms of the library's own checks. Every failed check goes through dDebug (which does
// not return) and every recoverable oddity through dMessage; the texts name the plain function,
// the source path without its extension and the line of the check.
#ifndef KORV_SRC_CHECKS_H
#define KORV_SRC_CHECKS_H

#include <korv/error.h>

// "korv/src/korvinit.cpp" -> "korv/src/korvinit". The compiler is told to write source paths
// relative to the tree, so only the extension has to go; the result lives in a per-thread buffer
// that is valid until the next call from the same thread.
const char *dReportSourcePath(const char *file);

#define dREPORT_FILE dReportSourcePath(__FILE__)

// Internal check: an invariant that no argument explains.
#define dIASSERT(expr)                                                                         \
    do {                                                                                       \
        if (!(expr))                                                                           \
            dDebug(d_ERR_IASSERT, "assertion \"" #expr "\" failed in %s() [%s:%u]", __func__,  \
                   dREPORT_FILE, (unsigned)__LINE__);                                          \
    } while (0)

// An internal check whose expression must be evaluated for its effect.
#define dIVERIFY(expr) dIASSERT(expr)

// Argument check with a specific text; the text is followed by " in <function>()".
#define dUASSERT(expr, msg)                                                                    \
    do {                                                                                       \
        if (!(expr))                                                                           \
            dDebug(d_ERR_UASSERT, msg " in %s()", __func__);                                   \
    } while (0)

// Argument check with the generic text.
#define dAASSERT(expr) dUASSERT(expr, "Bad argument(s)")

// Warning: the text is followed by " in <function>() [<file>:<line>]".
#define dDEBUGMSG(msg) dMessage(d_ERR_UASSERT, msg " in %s() [%s:%u]", __func__, dREPORT_FILE, (unsigned)__LINE__)

#ifdef _WIN32
// The message box that dError and dDebug show without a handler. The slot holds MessageBoxA
// behind a thin wrapper; tests replace it to see what would be shown.
typedef int dReportBoxFunction(const char *text, const char *caption, unsigned type);
extern dReportBoxFunction *g_pfnReportBox;
#endif

#endif
