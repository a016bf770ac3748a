// Stage timers of the benchmark build. Where KORV_STAGE_TIMERS is defined (the bench preset defines
// it for the library's objects and the benchmarks, no other build does), the iterative stepper adds
// the wall-clock time of each of its one-thread stages to a process-wide table that a benchmark
// reads and clears; a flag in the table, read once per stage, switches the timers on. Without the
// definition a timer is nothing at all, so the deliverables' code and interface are untouched.
#ifndef KORV_SRC_STAGE_TIMERS_H
#define KORV_SRC_STAGE_TIMERS_H

#ifdef KORV_STAGE_TIMERS

#include <chrono>

enum dxStageTimerId {
    dxTIMER_ISLAND,       // the whole island stepper
    dxTIMER_BODIES,       // Stage 0 bodies: world inverse inertia, gyroscopic torque, gravity
    dxTIMER_ROW_COUNT,    // Stage 0 joints: getInfo1 of every joint
    dxTIMER_ROW_SETUP,    // Stage 2a: getInfo2, scaling by 1/h, friction indices, records
    dxTIMER_RHS,          // Stages 2b, 2c: the right-hand side
    dxTIMER_SOLVER_SETUP, // Stage 4a, iMJ, cforce zeroing, Ad scaling, first order
    dxTIMER_REORDER,      // the reshuffles with the records' moves into sweep order
    dxTIMER_SWEEPS,       // the sweeps proper
    dxTIMER_FORCES,       // Stage 4b and the forces back into row order
    dxTIMER_INTEGRATION,  // Stages 6a, 6b
    dxTIMER_COUNT
};

struct dxStageTimerTable {
    bool enabled;
    double seconds[dxTIMER_COUNT];
};

inline dxStageTimerTable g_dxStageTimers;

class dxStageTimer {
public:
    explicit dxStageTimer(dxStageTimerId id) : m_id(id), m_on(g_dxStageTimers.enabled)
    {
        if (m_on) {
            m_start = std::chrono::steady_clock::now();
        }
    }
    ~dxStageTimer()
    {
        if (m_on) {
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - m_start;
            g_dxStageTimers.seconds[m_id] += d.count();
        }
    }
    dxStageTimer(const dxStageTimer &) = delete;
    dxStageTimer &operator=(const dxStageTimer &) = delete;

private:
    dxStageTimerId m_id;
    bool m_on;
    std::chrono::steady_clock::time_point m_start;
};

#define dxSTAGE_TIMER(id) dxStageTimer dxStageTimer_##id(id)

#else

#define dxSTAGE_TIMER(id) ((void)0)

#endif

#endif
