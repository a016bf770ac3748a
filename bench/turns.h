// Timing engines side by side: the processor time of the calling thread, and engines stepping in
// turns of a block of steps each, so that on a shared machine whose speed drifts from minute to
// minute every engine is timed under the same conditions. Shared by the benchmarks that compare the
// library with a peer engine.
#ifndef KORV_BENCH_TURNS_H
#define KORV_BENCH_TURNS_H

#include <time.h>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

inline double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// One engine's step; false when the step failed.
typedef std::function<bool()> StepLane;

// Steps lane e through budget[e] steps, the lanes taking turns in blocks of `block` steps, and adds
// each lane's processor time and step count to seconds[e] and steps[e]. Returns false at the first
// failed step.
inline bool takeTurns(const std::vector<StepLane> &lanes, const std::vector<int> &budget, int block,
                      double *seconds, int *steps)
{
    const int longest = *std::max_element(budget.begin(), budget.end());
    for (int done = 0; done < longest; done += block) {
        for (size_t e = 0; e < lanes.size(); ++e) {
            const int n = std::min(block, budget[e] - done);
            if (n <= 0) {
                continue;
            }
            const double t0 = threadSeconds();
            for (int i = 0; i < n; ++i) {
                if (!lanes[e]()) {
                    return false;
                }
            }
            seconds[e] += threadSeconds() - t0;
            steps[e] += n;
        }
    }
    return true;
}

} // namespace

#endif
