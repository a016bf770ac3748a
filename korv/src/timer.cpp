// Stopwatches and the timing-run report. The clock is the only platform-dependent piece:
// gettimeofday in microseconds on Linux, the performance counter on Windows. Either way a reading
// is kept in two unsigned long words and turned into a tick count as a double, which holds every
// tick exactly for centuries of microseconds.

#include <stdio.h>
#include <string.h>
#include <korv/timer.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#endif

namespace {

// Orders the clock read after the work before it. Plain function calls already do that here, so
// the hook has nothing to do.
inline void serialize() {}

#ifdef _WIN32

// The 64-bit counter, low word first (unsigned long is 32 bits wide in both Windows builds).
inline void getClockCount(unsigned long cc[2])
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const unsigned long long value = (unsigned long long)count.QuadPart;
    cc[0] = (unsigned long)(value & 0xffffffffu);
    cc[1] = (unsigned long)(value >> 32);
}

inline double loadClockCount(const unsigned long cc[2])
{
    const unsigned long long value = ((unsigned long long)cc[1] << 32) | (unsigned long long)cc[0];
    return (double)value;
}

#else

// Word 0 the microseconds, word 1 the seconds.
inline void getClockCount(unsigned long cc[2])
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    cc[0] = (unsigned long)tv.tv_usec;
    cc[1] = (unsigned long)tv.tv_sec;
}

inline double loadClockCount(const unsigned long cc[2])
{
    return (double)cc[0] + 1000000.0 * (double)cc[1];
}

#endif

} // namespace

extern "C" double dTimerTicksPerSecond()
{
#ifdef _WIN32
    static double frequency = 0;
    if (frequency == 0) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        frequency = (double)f.QuadPart;
    }
    return frequency;
#else
    return 1000000.0;
#endif
}

extern "C" double dTimerResolution()
{
#ifdef _WIN32
    return 1.0 / dTimerTicksPerSecond();
#else
    // Wait for the clock to change twice and measure the second step: the first one may be cut
    // short by where in a tick the measurement started.
    unsigned long c1[2], c2[2];
    getClockCount(c1);
    do {
        getClockCount(c2);
    } while (c2[0] == c1[0] && c2[1] == c1[1]);
    do {
        getClockCount(c1);
    } while (c1[0] == c2[0] && c1[1] == c2[1]);
    return (loadClockCount(c1) - loadClockCount(c2)) / dTimerTicksPerSecond();
#endif
}

extern "C" void dStopwatchReset(dStopwatch *s)
{
    s->time = 0;
    s->cc[0] = 0;
    s->cc[1] = 0;
}

extern "C" void dStopwatchStart(dStopwatch *s)
{
    serialize();
    getClockCount(s->cc);
}

extern "C" void dStopwatchStop(dStopwatch *s)
{
    unsigned long now[2];
    serialize();
    getClockCount(now);
    const double t1 = loadClockCount(s->cc);
    const double t2 = loadClockCount(now);
    s->time += t2 - t1;
}

extern "C" double dStopwatchTime(dStopwatch *s) { return s->time / dTimerTicksPerSecond(); }

// ---- the timing run ----

namespace {

enum { MAXNUM = 100 };

struct TimerSlot {
    unsigned long cc[2];
    double total_t;   // ticks over all reports
    double total_p;   // percentages over all reports
    int count;        // reports that included the section
    const char *description;
};

TimerSlot event[MAXNUM];
int num = 0;
int initialized = 0;

void initSlots()
{
    if (initialized) {
        return;
    }
    for (int i = 0; i < MAXNUM; i++) {
        event[i].count = 0;
        event[i].total_t = 0;
        event[i].total_p = 0;
    }
    initialized = 1;
}

} // namespace

extern "C" void dTimerStart(const char *description)
{
    initSlots();
    event[0].description = description;
    num = 1;
    serialize();
    getClockCount(event[0].cc);
}

extern "C" void dTimerNow(const char *description)
{
    if (num < MAXNUM) {
        getClockCount(event[num].cc);
        event[num].description = description;
        num++;
    }
}

extern "C" void dTimerEnd()
{
    if (num < MAXNUM) {
        serialize();
        getClockCount(event[num].cc);
        event[num].description = "TOTAL";
        num++;
    }
}

// Prints a value in seconds with the unit prefix that brings it to 1 or above: nothing, m, u or n.
// The threshold sits a hair below 1 so that values that are 1 up to rounding keep the larger unit.
void fprintDoubleWithPrefix(FILE *f, double a, const char *fmt)
{
    if (a >= 0.999999) {
        fprintf(f, fmt, a);
        return;
    }
    a *= 1000.0;
    if (a >= 0.999999) {
        fprintf(f, fmt, a);
        fprintf(f, "m");
        return;
    }
    a *= 1000.0;
    if (a >= 0.999999) {
        fprintf(f, fmt, a);
        fprintf(f, "u");
        return;
    }
    a *= 1000.0;
    fprintf(f, fmt, a);
    fprintf(f, "n");
}

extern "C" void dTimerReport(FILE *fout, int average)
{
    const double ccunit = 1.0 / dTimerTicksPerSecond();
    fprintf(fout, "\nTimer Report (");
    fprintDoubleWithPrefix(fout, ccunit, "%.2f ");
    fprintf(fout, "s resolution)\n------------\n");
    if (num < 1) {
        return;
    }

    int maxl = 0;
    for (int i = 0; i < num; i++) {
        const int l = (int)strlen(event[i].description);
        if (l > maxl) {
            maxl = l;
        }
    }

    // Section i runs from slot i to slot i + 1; the last slot stands for the whole run.
    double t_total = loadClockCount(event[num - 1].cc) - loadClockCount(event[0].cc);
    if (t_total <= 0) {
        t_total = 1;
    }

    double times[MAXNUM];
    for (int i = 0; i < num - 1; i++) {
        const double t = loadClockCount(event[i + 1].cc) - loadClockCount(event[i].cc);
        times[i] = t;
        event[i].count++;
        event[i].total_t += t;
        event[i].total_p += t / t_total * 100.0;
    }

    for (int i = 0; i < num; i++) {
        double t, p;
        if (i < num - 1) {
            t = times[i];
            p = t / t_total * 100.0;
        } else {
            t = t_total;
            p = 100.0;
        }
        fprintf(fout, "%-*s %7.2fms %6.2f%%", maxl, event[i].description, t * ccunit * 1000.0, p);
        if (average && i < num - 1) {
            fprintf(fout, "  (avg %7.2fms %6.2f%%)", event[i].total_t / event[i].count * ccunit * 1000.0,
                    event[i].total_p / event[i].count);
        }
        fprintf(fout, "\n");
    }
    fprintf(fout, "\n");
}
