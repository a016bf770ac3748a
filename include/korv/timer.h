/* Stopwatches that accumulate clock ticks, and a process-wide timer that records named points in
   time and reports the sections between them. */
#ifndef KORV_TIMER_H
#define KORV_TIMER_H

#include <stdio.h>
#include <korv/korvconfig.h>

KORV_EXTERN_C_BEGIN

/* A host-owned stopwatch: `time` holds the accumulated ticks, `cc` the clock at the last start. */
typedef struct dStopwatch {
    double time;
    unsigned long cc[2];
} dStopwatch;

KORV_API void dStopwatchReset(dStopwatch *s);
KORV_API void dStopwatchStart(dStopwatch *s);
/* Adds the ticks since the last start. */
KORV_API void dStopwatchStop(dStopwatch *s);
/* The accumulated time in seconds. */
KORV_API double dStopwatchTime(dStopwatch *s);

/* Starts a timing run with its first section. The description is not copied: it must outlive the
   report. One thread at a time may use the timer. */
KORV_API void dTimerStart(const char *description);
/* Ends the current section and begins one with this description (at most 100 points per run;
   later calls are ignored). */
KORV_API void dTimerNow(const char *description);
/* Records the end of the run. */
KORV_API void dTimerEnd(void);
/* Prints each section's time and share of the run; with average nonzero also the running means
   over every report of the process. */
KORV_API void dTimerReport(FILE *fout, int average);

/* Clock ticks per second. */
KORV_API double dTimerTicksPerSecond(void);
/* The smallest step of the clock in seconds. */
KORV_API double dTimerResolution(void);

KORV_EXTERN_C_END

#endif
