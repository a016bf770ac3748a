// A small deterministic generator for random test scenes, the same in every build.
#ifndef KORV_TESTS_SUPPORT_LCG_H
#define KORV_TESTS_SUPPORT_LCG_H

#include <stdint.h>
#include <korv/common.h>

namespace korvtest {

struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    dReal uniform(dReal lo, dReal hi) { return lo + (hi - lo) * (dReal)(next() & 0xffff) / (dReal)65535.0; }
    bool chance(int percent) { return (int)(next() % 100) < percent; }
};

} // namespace korvtest

#endif
