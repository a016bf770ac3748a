// Report fixtures: recording warnings, and death tests that match the library's own report text
// in all four builds (the Windows builds would otherwise show a message box).
#ifndef KORV_TESTS_SUPPORT_REPORTS_H
#define KORV_TESTS_SUPPORT_REPORTS_H

#include <stdarg.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/error.h>

namespace korvtest {

// printf-style formatting of a report.
std::string FormatV(const char *format, va_list ap);

// A pattern for gtest's death-test matcher that matches the text literally; gtest's own regex
// flavour differs between POSIX and Windows, so every character that could be special is escaped.
std::string Literal(const std::string &text);

// Debug handler that prints "korv report <num>: <text>" on standard error and returns, so the
// library's abort follows as usual.
void InstallPrintingDebugHandler();
std::string DebugPattern(int num, const std::string &text);

struct Report {
    int num;
    std::string text;
};

// Records every dMessage while alive and restores the previous handler afterwards.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    const std::vector<Report> &reports() const { return m_reports; }
    size_t count() const { return m_reports.size(); }
    // How many recorded reports contain the text.
    size_t countContaining(const std::string &text) const;
    void clear() { m_reports.clear(); }

private:
    static void handler(int num, const char *msg, va_list ap);
    std::vector<Report> m_reports;
    dMessageFunction *m_previous;
    MessageRecorder *m_outer;
};

} // namespace korvtest

// The statement must stop the process with a debug report of this number whose text contains
// `text` (the function name, file and line as the library fills them in).
#define EXPECT_KORV_DEBUG(statement, num, text)                                                \
    EXPECT_DEATH(                                                                              \
        {                                                                                      \
            korvtest::InstallPrintingDebugHandler();                                           \
            statement;                                                                         \
        },                                                                                     \
        korvtest::DebugPattern(num, text))

#endif
