// Replacement of the global operator new and delete with counting and failure on request.

#include "global_new.h"

#include <stdlib.h>

#include <atomic>
#include <new>

namespace {

// Sends the global new and delete forms defined below through allocate and release, which keep the
// counts and can refuse a request. The counters are atomic so that threads may allocate at once,
// and they are constant-initialised, so they are ready for allocations made by other static
// initialisers.
std::atomic<long> g_live{0};
std::atomic<size_t> g_allocations{0};
std::atomic<long> g_failAfter{-1};

// True when this allocation is to be refused: once the budget is used up it stays at 0.
bool refuse()
{
    long budget = g_failAfter.load();
    while (budget >= 0) {
        if (budget == 0) {
            return true;
        }
        // A failed exchange reloads budget and the loop tries again, so no two threads spend the
        // same unit. After failAfter(2) the budget goes 2, 1, 0, and the third request is refused.
        if (g_failAfter.compare_exchange_weak(budget, budget - 1)) {
            return false;
        }
    }
    return false;
}

void *allocate(size_t size)
{
    if (refuse()) {
        return nullptr;
    }
    // malloc(0) may return null, which the callers would take for a failure.
    void *p = malloc(size ? size : 1);
    if (p) {
        g_live++;
        g_allocations++;
    }
    return p;
}

void release(void *p)
{
    // Deleting null is legal and must not lower the live count.
    if (p) {
        g_live--;
        free(p);
    }
}

} // namespace

namespace korvtest {

long GlobalNew::liveBlocks() { return g_live.load(); }
size_t GlobalNew::allocations() { return g_allocations.load(); }
void GlobalNew::failAfter(long n) { g_failAfter.store(n); }

} // namespace korvtest

void *operator new(size_t size)
{
    void *p = allocate(size);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void *operator new[](size_t size)
{
    void *p = allocate(size);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, size_t) noexcept { release(p); }
void operator delete[](void *p, size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }
