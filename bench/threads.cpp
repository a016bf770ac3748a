// What threads give each stepper: wall-clock time per step of the library's iterative and exact
// steppers on scenes of many small islands and of one large island, with the library's default
// threading implementation (every posted call runs in the stepping thread) and with the lean pool
// of tests/support/lean_pool.h at 1, 2, 4 and 8 workers (and 8 with the island thread limit at 2), all in
// one run; and the pool's own cost per posted call.
//
//   iterative (dWorldQuickStep, 20 sweeps): 1,000 chains of 10 links, 100 chains of 100 links,
//             one chain of 1,000 links, 10,000 free bodies;
//   exact (dWorldStep): 1,000 chains of 10 links, one chain of 300 links.
//
// The chains whirl as in the dynamics benchmark (tests/support/dynamics_scenes.h). For each scene every threading
// setting has its own world built from the same bodies; the settings take turns in blocks of
// steps, and each setting's figure is its fastest block (ms per step, wall clock), so that they
// are compared under the same conditions on a shared machine. The table also gives the calls each
// step posts to the pool.
//
// Usage: korv_bench_threads [--quick] [filter]   (--quick: fewer blocks, for a smoke run; filter:
// only the cases whose "stepper/scene" contains it)
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include <korv/threading.h>
#include "tests/support/lean_pool.h"
#include "tests/support/dynamics_scenes.h"

namespace {

const float kStep = 0.01f;
const int kIterations = 20;
const unsigned kWorkerCounts[] = {1, 2, 4, 8};
// The default implementation, the pools, and the 8-worker pool with the island thread limit at 2.
const int kSettings = 6;
const unsigned kLimitedIslandThreads = 2;

// The pool of a setting (0: none).
korvbench::LeanPool *poolOf(std::vector<std::unique_ptr<korvbench::LeanPool>> &pools, int setting)
{
    return setting == 0 ? nullptr : pools[setting < 5 ? setting - 1 : 3].get();
}

double now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// ---- The pool's cost per posted call ----

struct ChainHop {
    const dThreadingFunctionsInfo *f;
    dThreadingImplementationID impl;
    dCallReleaseeID group;
    int remaining;
};

int emptyCall(void *, dcallindex_t, dCallReleaseeID) { return 1; }

// Each call posts the next one, as the island workers' selection calls do: the time of one hop is
// the latency from a post to the start of the call on another (or the same) worker.
int chainCall(void *context, dcallindex_t, dCallReleaseeID)
{
    ChainHop *hop = (ChainHop *)context;
    if (--hop->remaining > 0) {
        // The group counts the next hop before it is posted, or the hop could release it first.
        hop->f->alter_call_dependencies_count(hop->impl, hop->group, 1);
        hop->f->post_call(hop->impl, nullptr, nullptr, 0, hop->group, nullptr, &chainCall, hop, 0, "hop");
    }
    return 1;
}

// Seconds per call: `calls` empty calls posted by the host to release one group call it waits
// for (fan-out), or one chain of `calls` calls each posting the next.
double postedCallCost(korvbench::LeanPool &pool, int calls, bool chain)
{
    const dThreadingFunctionsInfo *f = pool.functions();
    dThreadingImplementationID impl = pool.impl();
    dCallWaitID wait = f->alloc_call_wait(impl);
    int fault = 0;
    dCallReleaseeID group;
    const double start = now();
    f->post_call(impl, &fault, &group, chain ? 1 : (ddependencycount_t)calls, nullptr, wait, &emptyCall, nullptr, 0,
                 "group");
    if (chain) {
        ChainHop hop = {f, impl, group, calls};
        f->post_call(impl, nullptr, nullptr, 0, group, nullptr, &chainCall, &hop, 0, "hop");
        f->wait_call(impl, nullptr, wait, nullptr, "chain");
    } else {
        for (int i = 0; i < calls; ++i) {
            f->post_call(impl, nullptr, nullptr, 0, group, nullptr, &emptyCall, nullptr, 0, "member");
        }
        f->wait_call(impl, nullptr, wait, nullptr, "fan-out");
    }
    const double seconds = now() - start;
    f->free_call_wait(impl, wait);
    return seconds / calls;
}

void printCallCosts(std::vector<std::unique_ptr<korvbench::LeanPool>> &pools, int rounds)
{
    printf("Cost per posted call of the pool (ns; fastest of %d rounds of 20,000 calls)\n\n", rounds);
    printf("| workers | fan-out from the host | chain, each call posting the next |\n|---:|---:|---:|\n");
    for (auto &pool : pools) {
        double fan = 1e9, chain = 1e9;
        for (int r = 0; r < rounds; ++r) {
            fan = std::min(fan, postedCallCost(*pool, 20000, false));
            chain = std::min(chain, postedCallCost(*pool, 20000, true));
        }
        printf("| %u | %.0f | %.0f |\n", pool->functions()->retrieve_thread_count(pool->impl()), fan * 1e9,
               chain * 1e9);
    }
    printf("\n");
}

// ---- The steppers ----

struct Case {
    Scene scene;
    bool exact;
    int blockSteps;
};

void runCase(const Case &c, std::vector<std::unique_ptr<korvbench::LeanPool>> &pools, int blocks)
{
    dWorldID worlds[kSettings];
    for (int s = 0; s < kSettings; ++s) {
        std::vector<dBodyID> bodies;
        std::vector<dJointID> joints;
        worlds[s] = buildKorvWorld(c.scene, kIterations, &bodies, &joints);
        if (korvbench::LeanPool *pool = poolOf(pools, s)) {
            dWorldSetStepThreadingImplementation(worlds[s], pool->functions(), pool->impl());
        }
        if (s == 5) {
            dWorldSetStepIslandsProcessingMaxThreadCount(worlds[s], kLimitedIslandThreads);
        }
    }
    double best[kSettings];
    double posts[kSettings] = {};
    for (double &b : best) {
        b = 1e30;
    }
    bool ok = true;
    // One untimed block first: the worlds' step memory is allocated in their first step.
    for (int block = -1; block < blocks && ok; ++block) {
        for (int s = 0; s < kSettings && ok; ++s) {
            korvbench::LeanPool *pool = poolOf(pools, s);
            const size_t posted = pool != nullptr ? pool->postedCalls() : 0;
            const double start = now();
            for (int i = 0; i < c.blockSteps && ok; ++i) {
                ok = (c.exact ? dWorldStep(worlds[s], kStep) : dWorldQuickStep(worlds[s], kStep)) != 0;
            }
            const double perStep = (now() - start) / c.blockSteps;
            if (block >= 0) {
                best[s] = std::min(best[s], perStep);
            }
            if (pool != nullptr) {
                posts[s] = (double)(pool->postedCalls() - posted) / c.blockSteps;
            }
        }
    }
    for (dWorldID w : worlds) {
        dWorldDestroy(w);
    }
    if (!ok) {
        printf("| %s | %s | step failed |\n", c.exact ? "exact" : "iterative", c.scene.name.c_str());
        return;
    }
    printf("| %s | %s | %zu |", c.exact ? "exact" : "iterative", c.scene.name.c_str(), c.scene.bodies.size());
    for (int s = 0; s < kSettings; ++s) {
        printf(" %.3g |", best[s] * 1e3);
    }
    printf(" %.0f / %.0f / %.0f / %.0f / %.0f |", posts[1], posts[2], posts[3], posts[4], posts[5]);
    for (int s = 1; s < kSettings; ++s) {
        printf(" %.2f |", best[0] / best[s]);
    }
    printf("\n");
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    const char *filter = "";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            filter = argv[i];
        }
    }
    if (!dInitKORV2(0)) {
        fprintf(stderr, "the library could not be initialised\n");
        return 1;
    }
    std::vector<std::unique_ptr<korvbench::LeanPool>> pools;
    for (unsigned w : kWorkerCounts) {
        pools.emplace_back(new korvbench::LeanPool(w));
    }
    printCallCosts(pools, quick ? 1 : 5);

    const int blocks = quick ? 1 : 5;
    std::vector<Case> cases = {
        {chains(1000, 10), false, 10}, {chains(100, 100), false, 10}, {chain(1000), false, 10},
        {freeBodies(10000), false, 10}, {chains(1000, 10), true, 10}, {chain(300), true, 4},
    };
    printf("Wall-clock time per step (ms), fastest block of %d; calls posted per step with 1, 2, 4, 8 workers "
           "and 8 workers at island limit 2; speed-up over the default implementation\n\n",
           blocks);
    printf("| stepper | scene | bodies | default | 1 worker | 2 workers | 4 workers | 8 workers | 8 workers, island "
           "limit 2 | calls per step | ×1 | ×2 | ×4 | ×8 | ×8, limit 2 |\n");
    printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case &c : cases) {
        const std::string name = std::string(c.exact ? "exact/" : "iterative/") + c.scene.name;
        if (strstr(name.c_str(), filter) != nullptr) {
            runCase(c, pools, blocks);
        }
    }
    pools.clear();
    dCloseKORV();
    return 0;
}
