// Reports: dError ends the process, dDebug aborts it, dMessage returns. Each has a handler slot;
// without a handler the report is printed on standard error (the Windows builds show dError and
// dDebug in a message box instead).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <korv/error.h>
#include "checks.h"

#ifdef _WIN32
#include <windows.h>
#endif

// NULL in a slot selects the built-in output, so passing NULL to a setter brings that output back.
static dMessageFunction *error_function = NULL;
static dMessageFunction *debug_function = NULL;
static dMessageFunction *message_function = NULL;

extern "C" void dSetErrorHandler(dMessageFunction *fn) { error_function = fn; }
extern "C" void dSetDebugHandler(dMessageFunction *fn) { debug_function = fn; }
extern "C" void dSetMessageHandler(dMessageFunction *fn) { message_function = fn; }
extern "C" dMessageFunction *dGetErrorHandler() { return error_function; }
extern "C" dMessageFunction *dGetDebugHandler() { return debug_function; }
extern "C" dMessageFunction *dGetMessageHandler() { return message_function; }

static const char *const ERROR_TITLE = "KORV Error";
static const char *const DEBUG_TITLE = "KORV INTERNAL ERROR";
static const char *const MESSAGE_TITLE = "KORV Message";

// Uses up ap, so a caller can't read the arguments again afterwards. A zero num is left out of the
// heading: 0 gives "KORV Message: ", 7 gives "KORV Message 7: ".
static void printMessage(int num, const char *title, const char *msg, va_list ap)
{
    fflush(stderr);
    // Pushes out buffered ordinary output first, so that it comes before the report when both
    // streams share a terminal.
    fflush(stdout);
    if (num) {
        fprintf(stderr, "\n%s %d: ", title, num);
    } else {
        fprintf(stderr, "\n%s: ", title);
    }
    vfprintf(stderr, msg, ap);
    fprintf(stderr, "\n");
    fflush(stderr);
}

#ifdef _WIN32

namespace {

int ShowMessageBoxA(const char *text, const char *caption, unsigned type)
{
    return MessageBoxA(NULL, text, caption, type);
}

} // namespace

// Has external linkage, unlike the functions around it, so code outside this file can substitute
// another box function; ShowReportBox calls through it each time.
dReportBoxFunction *g_pfnReportBox = &ShowMessageBoxA;

namespace {

// The caption shows the number also when it is 0; the text is cut to 999 characters.
void ShowReportBox(int num, const char *titleFormat, unsigned icon, const char *msg, va_list ap)
{
    char title[100];
    char text[1000];
    snprintf(title, sizeof(title), titleFormat, num);
    vsnprintf(text, sizeof(text), msg, ap);
    text[999] = 0;
    g_pfnReportBox(text, title, icon);
}

void DefaultFatalOutput(int num, bool isError, const char *msg, va_list ap)
{
    if (isError) {
        ShowReportBox(num, "KORV Error %d", MB_ICONWARNING, msg, ap);
    } else {
        ShowReportBox(num, "KORV INTERNAL ERROR %d", MB_ICONERROR, msg, ap);
    }
}

} // namespace

#else

namespace {

void DefaultFatalOutput(int num, bool isError, const char *msg, va_list ap)
{
    printMessage(num, isError ? ERROR_TITLE : DEBUG_TITLE, msg, ap);
}

} // namespace

#endif

// The process ends even when the handler returns. exit still runs atexit functions and static
// destructors, which abort in dDebug skips.
extern "C" void dError(int num, const char *msg, ...)
{
    va_list ap;
    va_start(ap, msg);
    // Just one branch runs, because ap can be walked only once.
    if (error_function) {
        error_function(num, msg, ap);
    } else {
        DefaultFatalOutput(num, true, msg, ap);
    }
    va_end(ap);
    exit(1);
}

extern "C" void dDebug(int num, const char *msg, ...)
{
    va_list ap;
    va_start(ap, msg);
    if (debug_function) {
        debug_function(num, msg, ap);
    } else {
        DefaultFatalOutput(num, false, msg, ap);
    }
    va_end(ap);
    abort();
}

extern "C" void dMessage(int num, const char *msg, ...)
{
    va_list ap;
    va_start(ap, msg);
    if (message_function) {
        message_function(num, msg, ap);
    } else {
        printMessage(num, MESSAGE_TITLE, msg, ap);
    }
    va_end(ap);
}

// Returns the path without its extension, "src/error.cpp" becoming "src/error". The result sits in
// a per-thread buffer that the next call on the same thread overwrites, so copy it to keep it.
// file must not be null.
const char *dReportSourcePath(const char *file)
{
    static thread_local char path[260];
    size_t length = strlen(file);
    const char *dot = strrchr(file, '.');
    const char *slash = strrchr(file, '/');
    // A dot before the last slash belongs to a directory: "a.b/c" has its dot at 1 and slash at 3,
    // and stays whole.
    if (dot != NULL && (slash == NULL || dot > slash)) {
        length = (size_t)(dot - file);
    }
    // Longer paths lose their end: 300 characters become 259, leaving one byte for the terminator.
    if (length >= sizeof(path)) {
        length = sizeof(path) - 1;
    }
    memcpy(path, file, length);
    path[length] = 0;
    return path;
}
