/*
 * Turns printf-style reports into strings, to print them for death tests or record them for
 * inspection. The message handler is a static function, so a global points to the recorder that
 * receives messages. Each recorder saves the one before it, so nested recorders must be destroyed
 * in reverse order of creation. The printing handler and the pattern builder share one prefix and
 * must change together.
 */
#include "support/reports.h"

#include <stdio.h>
#include <string.h>

namespace korvtest {

std::string FormatV(const char *format, va_list ap)
{
    // The measuring pass uses up its argument list, so it gets a copy and leaves ap for the
    // writing pass.
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(NULL, 0, format, copy);
    va_end(copy);
    // A formatting error gives a negative n and so an empty string.
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) {
        vsnprintf(&out[0], (size_t)n + 1, format, ap);
    }
    return out;
}

std::string Literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (strchr("\\^$.|?*+()[]{}", c) != NULL) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

static void printingDebugHandler(int num, const char *msg, va_list ap)
{
    std::string text = FormatV(msg, ap);
    fprintf(stderr, "korv report %d: %s\n", num, text.c_str());
    fflush(stderr);
}

void InstallPrintingDebugHandler()
{
    dSetDebugHandler(&printingDebugHandler);
}

std::string DebugPattern(int num, const std::string &text)
{
    return Literal("korv report " + std::to_string(num) + ": ") + ".*" + Literal(text);
}

static MessageRecorder *g_activeRecorder = NULL;

MessageRecorder::MessageRecorder() : m_previous(dGetMessageHandler()), m_outer(g_activeRecorder)
{
    g_activeRecorder = this;
    dSetMessageHandler(&MessageRecorder::handler);
}

MessageRecorder::~MessageRecorder()
{
    g_activeRecorder = m_outer;
    dSetMessageHandler(m_previous);
}

size_t MessageRecorder::countContaining(const std::string &text) const
{
    size_t n = 0;
    for (const Report &r : m_reports) {
        if (r.text.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

void MessageRecorder::handler(int num, const char *msg, va_list ap)
{
    if (g_activeRecorder != NULL) {
        g_activeRecorder->m_reports.push_back(Report{num, FormatV(msg, ap)});
    }
}

} // namespace korvtest
