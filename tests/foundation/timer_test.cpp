// Timers and stopwatches: the clock's word layout, stopwatch accumulation, the report's lines and
// their arithmetic, the running averages and the slot limit.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <korv/timer.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#endif

// Internal to the timer source: prints seconds with a unit prefix.
void fprintDoubleWithPrefix(FILE *f, double a, const char *fmt);

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs fn(stream) and returns what it wrote.
template <class F> std::string captured(F fn)
{
    FILE *f = tmpfile();
    if (f == NULL) {
        ADD_FAILURE() << "tmpfile failed";
        return "";
    }
    fn(f);
    fflush(f);
    rewind(f);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    fclose(f);
    return out;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(start, text.size()) << "the report ends with a newline";
    return out;
}

std::string report(int average)
{
    return captured([average](FILE *f) { dTimerReport(f, average); });
}

// The header as this build's clock prints it: microseconds on Linux; the performance counter of
// wine runs at 10 MHz.
std::string expectedResolution()
{
#ifdef _WIN32
    if (dTimerTicksPerSecond() == 1e7) {
        return "100.00 n";
    }
    return "";
#else
    return "1.00 u";
#endif
}

// One section line: "%-*s %7.2fms %6.2f%%", optionally followed by "  (avg %7.2fms %6.2f%%)".
struct Line {
    std::string name;
    double ms, share;
    bool hasAvg;
    double avgMs, avgShare;
};

Line parseLine(const std::string &s, size_t width)
{
    Line l{};
    EXPECT_GE(s.size(), width + 18) << s;
    if (s.size() < width + 18) {
        return l;
    }
    l.name = s.substr(0, width);
    while (!l.name.empty() && l.name.back() == ' ') {
        l.name.pop_back();
    }
    const std::string rest = s.substr(width);
    // " %7.2fms %6.2f%%" is 18 characters for values below 10000 ms
    EXPECT_EQ(rest[0], ' ') << s;
    EXPECT_EQ(rest.substr(8, 3), "ms ") << s;
    EXPECT_EQ(rest[17], '%') << s;
    l.ms = atof(rest.substr(1, 7).c_str());
    l.share = atof(rest.substr(11, 6).c_str());
    EXPECT_EQ(rest.substr(1, 7).find('.'), 4u) << s;
    const std::string tail = rest.substr(18);
    l.hasAvg = !tail.empty();
    if (l.hasAvg) {
        // "  (avg %7.2fms %6.2f%%)"
        EXPECT_EQ(tail.size(), 25u) << s;
        EXPECT_EQ(tail.substr(0, 7), "  (avg ") << s;
        EXPECT_EQ(tail.substr(14, 3), "ms ") << s;
        EXPECT_EQ(tail.substr(23), "%)") << s;
        l.avgMs = atof(tail.substr(7, 7).c_str());
        l.avgShare = atof(tail.substr(17, 6).c_str());
    }
    return l;
}

void expectHeader(const std::vector<std::string> &ls)
{
    ASSERT_GE(ls.size(), 3u);
    EXPECT_EQ(ls[0], "");
    const std::string res = expectedResolution();
    if (!res.empty()) {
        EXPECT_EQ(ls[1], "Timer Report (" + res + "s resolution)");
    } else {
        EXPECT_EQ(ls[1].rfind("Timer Report (", 0), 0u);
    }
    EXPECT_EQ(ls[2], "------------");
}

TEST(Timer, PrefixesOfTheResolution)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {{2.5, "2.50 "}, {0.0005, "500.00 u"}, {0.000000004, "4.00 n"}, {0.25, "250.00 m"},
                 {0.9999995, "1.00 "}, {0.0009999995, "1.00 m"}, {1e-6, "1.00 u"}, {1e-7, "100.00 n"}};
    for (const auto &c : cases) {
        EXPECT_EQ(captured([&](FILE *f) { fprintDoubleWithPrefix(f, c.value, "%.2f "); }), c.text) << c.value;
    }
}

TEST(Timer, ClockRateAndResolution)
{
#ifdef _WIN32
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    EXPECT_EQ(dTimerTicksPerSecond(), (double)f.QuadPart);
    EXPECT_EQ(dTimerResolution(), 1.0 / dTimerTicksPerSecond());
#else
    EXPECT_EQ(dTimerTicksPerSecond(), 1e6);
    // Whole microseconds; a measurement can only come out longer than the step (when the thread
    // is descheduled between two readings), so the smallest of a few is the step.
    double smallest = 1;
    for (int i = 0; i < 5; i++) {
        const double r = dTimerResolution();
        EXPECT_GE(r, 1e-6);
        EXPECT_NEAR(r * 1e6, floor(r * 1e6 + 0.5), 1e-6) << r;
        smallest = fmin(smallest, r);
    }
    EXPECT_LE(smallest, 1e-4);
#endif
}

// With a start count of zero, a stop adds the clock's absolute tick value, which shows how the
// two words are combined.
TEST(Stopwatch, TicksOfAClockReading)
{
    dStopwatch s;
    s.time = 0;
    s.cc[0] = s.cc[1] = 0;
#ifdef _WIN32
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    dStopwatchStop(&s);
    QueryPerformanceCounter(&after);
    EXPECT_GE(s.time, (double)before.QuadPart);
    EXPECT_LE(s.time, (double)after.QuadPart);
#else
    struct timeval before, after;
    gettimeofday(&before, NULL);
    dStopwatchStop(&s);
    gettimeofday(&after, NULL);
    EXPECT_GE(s.time, before.tv_sec * 1e6 + before.tv_usec);
    EXPECT_LE(s.time, after.tv_sec * 1e6 + after.tv_usec);
#endif
}

TEST(Stopwatch, AccumulatesIntervals)
{
    dStopwatch s;
    s.time = 123;
    s.cc[0] = 456;
    s.cc[1] = 789;
    dStopwatchReset(&s);
    EXPECT_EQ(s.time, 0.0);
    EXPECT_EQ(s.cc[0], 0u);
    EXPECT_EQ(s.cc[1], 0u);

    const auto t0 = std::chrono::steady_clock::now();
    dStopwatchStart(&s);
    sleepMs(5);
    dStopwatchStop(&s);
    const double first = dStopwatchTime(&s);
    sleepMs(5); // not counted
    dStopwatchStart(&s);
    sleepMs(5);
    dStopwatchStop(&s);
    const double outer = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double both = dStopwatchTime(&s);

    EXPECT_EQ(both, s.time / dTimerTicksPerSecond());
    EXPECT_GE(first, 0.0049);
    EXPECT_GE(both - first, 0.0049);
    EXPECT_LE(both, outer - 0.004) << "the pause is not counted";
}

// A run a / bb / TOTAL: three lines padded to the longest description, the sections adding up to
// the total and the shares to 100.
TEST(Timer, ReportLinesOfARun)
{
    dTimerStart("a");
    sleepMs(4);
    dTimerNow("bb");
    sleepMs(8);
    dTimerEnd();
    const std::vector<std::string> ls = lines(report(0));
    expectHeader(ls);
    ASSERT_EQ(ls.size(), 7u);
    EXPECT_EQ(ls[6], "") << "a blank line ends the report";
    EXPECT_EQ(ls[3].substr(0, 6), "a     ");
    EXPECT_EQ(ls[4].substr(0, 6), "bb    ");
    EXPECT_EQ(ls[5].substr(0, 6), "TOTAL ");
    const Line a = parseLine(ls[3], 5), bb = parseLine(ls[4], 5), total = parseLine(ls[5], 5);
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(total.name, "TOTAL");
    EXPECT_FALSE(a.hasAvg || bb.hasAvg || total.hasAvg);
    EXPECT_GE(a.ms, 3.9);
    EXPECT_GE(bb.ms, 7.9);
    EXPECT_NEAR(a.ms + bb.ms, total.ms, 0.011);
    EXPECT_EQ(ls[5].substr(ls[5].size() - 7), "100.00%");
    EXPECT_NEAR(a.share + bb.share, 100, 0.011);
    EXPECT_NEAR(a.share, 100 * a.ms / total.ms, 0.5);
}

// Only 100 points per run: the 100th dTimerNow and the dTimerEnd after it are ignored, and the
// last recorded point stands for the whole run.
TEST(Timer, RunKeepsAtMostOneHundredPoints)
{
    static char names[100][8];
    dTimerStart("start");
    for (int i = 0; i < 100; i++) {
        snprintf(names[i], sizeof names[i], "n%d", i);
        dTimerNow(names[i]);
    }
    dTimerEnd();
    const std::vector<std::string> ls = lines(report(0));
    expectHeader(ls);
    ASSERT_EQ(ls.size(), 3u + 100u + 1u);
    EXPECT_EQ(ls[3].substr(0, 6), "start ");
    EXPECT_EQ(ls[4].substr(0, 6), "n0    ");
    EXPECT_EQ(ls[102].substr(0, 6), "n98   ");
    EXPECT_EQ(ls[102].substr(ls[102].size() - 7), "100.00%");
    for (const std::string &l : ls) {
        EXPECT_EQ(l.find("n99"), std::string::npos);
        EXPECT_EQ(l.find("TOTAL"), std::string::npos);
    }
}

// The timer's totals live for the whole process, so this runs in a fresh one: a report before any
// run prints the header alone; after two runs the averages are the means of the two runs.
void freshProcessReports()
{
    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            fprintf(stderr, "failed: %s\n", what);
            failures++;
        }
    };

    const std::vector<std::string> empty = lines(report(1));
    check(empty.size() == 3 && empty[0].empty() && empty[2] == "------------", "header only");

    std::vector<Line> runs[2];
    for (int run = 0; run < 2; run++) {
        dTimerStart("first");
        sleepMs(run == 0 ? 3 : 9);
        dTimerNow("second");
        sleepMs(run == 0 ? 6 : 2);
        dTimerEnd();
        const std::vector<std::string> ls = lines(report(1));
        check(ls.size() == 7, "three lines");
        if (ls.size() != 7) {
            break;
        }
        for (int i = 3; i < 6; i++) {
            runs[run].push_back(parseLine(ls[i], 6));
        }
        check(runs[run][0].hasAvg && runs[run][1].hasAvg && !runs[run][2].hasAvg, "avg on sections only");
    }
    if (runs[1].size() == 3) {
        for (int i = 0; i < 2; i++) {
            check(fabs(runs[0][i].avgMs - runs[0][i].ms) <= 0.011, "first report: average of one run");
            check(fabs(runs[0][i].avgShare - runs[0][i].share) <= 0.011, "first report: share of one run");
            check(fabs(runs[1][i].avgMs - (runs[0][i].ms + runs[1][i].ms) / 2) <= 0.011, "mean time");
            check(fabs(runs[1][i].avgShare - (runs[0][i].share + runs[1][i].share) / 2) <= 0.011, "mean share");
        }
    }
    fflush(stderr);
    exit(failures == 0 ? 0 : 1);
}

TEST(Timer, AveragesCoverEveryReportOfTheProcess)
{
    EXPECT_EXIT(freshProcessReports(), ::testing::ExitedWithCode(0), "");
}

} // namespace
