// A host allocator for tests: it installs the library's memory hooks, keeps every live block with
// its size, and checks that each release and reallocation names the size the block was given.
#ifndef KORV_TESTS_SUPPORT_MEMORY_H
#define KORV_TESTS_SUPPORT_MEMORY_H

#include <stddef.h>
#include <functional>
#include <korv/collision_space.h>
#include <korv/memory.h>

namespace korvtest {

class CountingAllocator {
public:
    CountingAllocator();  // installs the hooks
    ~CountingAllocator(); // restores the previous hooks
    CountingAllocator(const CountingAllocator &) = delete;
    CountingAllocator &operator=(const CountingAllocator &) = delete;

    size_t liveBlocks() const;
    size_t liveBytes() const;
    size_t allocations() const { return m_allocations; }
    // Reallocations of a live block (a reallocation of null counts as an allocation).
    size_t reallocations() const { return m_reallocations; }
    size_t releases() const { return m_releases; }
    // Releases or reallocations whose size differed from the block's, and unknown pointers.
    size_t sizeMismatches() const { return m_sizeMismatches; }

    // The next `n` allocations succeed, the ones after return null (until reset with -1).
    void failAfter(long n) { m_failAfter = n; }
    // Of the allocations from now on only the one with index `n` (from 0) returns null; -1 stops.
    void refuseOnly(long n) { m_refuseOnly = n; }
    // While on, reallocations take their turn in the count of both switches with the allocations
    // and are refused like them: the host's reallocation then returns null and the old block stays
    // as it was, the caller's. Off by default: reallocations always succeed.
    void countReallocations(bool on) { m_countReallocations = on; }
    // Allocations (and, while counted, reallocations) refused so far by either switch.
    size_t refusals() const { return m_refusals; }
    // The allocator whose hooks are installed, or null.
    static const CountingAllocator *active();

private:
    static void *alloc(size_t size);
    static void *realloc(void *ptr, size_t oldsize, size_t newsize);
    static void free(void *ptr, size_t size);
    // Whether the request now due is refused by either switch; counts it. Called under the lock.
    bool refusesNext();

    dAllocFunction *m_prevAlloc;
    dReallocFunction *m_prevRealloc;
    dFreeFunction *m_prevFree;
    size_t m_allocations = 0;
    size_t m_reallocations = 0;
    size_t m_releases = 0;
    size_t m_sizeMismatches = 0;
    long m_failAfter = -1;
    long m_refuseOnly = -1;
    size_t m_refusals = 0;
    bool m_countReallocations = false;
};

// Sweeps a refused allocation over a scenario: for n = 0, 1, 2 ... the scenario runs from a fresh
// dInitKORV2 with the n-th allocation of its `run` part refused, once refusing that allocation only
// and once refusing it and all after it, until a run makes fewer than n + 1 allocations.
// Reallocations count as allocations here and are refused in their turn. `run`
// must survive every refusal (creators may yield null); `teardown` then runs with memory again and
// destroys what `run` left; after dCloseKORV every block must be back and every size must match.
// Each failed case is reported as a test failure naming n and the mode.
struct AllocationScenario {
    std::function<void()> run;
    std::function<void()> teardown;
};
// Returns the number of allocations and reallocations of the scenario without refusals.
size_t sweepAllocationFailures(const AllocationScenario &scenario);

// The same with a space: `makeSpace(nullptr)` makes it inside the refused part as well, `run`
// receives it (never null) and it is destroyed after `teardown`, its geoms with it.
typedef dSpaceID SpaceMaker(dSpaceID parent);
struct SpaceScenario {
    std::function<void(dSpaceID)> run;
    std::function<void(dSpaceID)> teardown;
};
size_t sweepAllocationFailures(SpaceMaker *makeSpace, const SpaceScenario &scenario);

// A whole frame in `space`, written to survive refused memory as a careful host would: a world,
// a ground plane and one body each for a sphere, a box, a capsule, a cylinder and a hull resting
// on it, a mesh geom under them, contact joints from dSpaceCollide, one exact and one iterative
// step, and the contact group emptied. Every creation may yield null and is skipped then. The
// returned teardown destroys what the frame made (not the space).
SpaceScenario FrameScenario();

} // namespace korvtest

#endif
