// A counter of the global operator new and delete for all test programs, with a switch that makes
// allocations fail on request (the throwing forms throw std::bad_alloc, the nothrow forms return
// null). The collision-tree component allocates with the global new, not the library's hooks.
#ifndef KORV_TESTS_SUPPORT_GLOBAL_NEW_H
#define KORV_TESTS_SUPPORT_GLOBAL_NEW_H

#include <stddef.h>

namespace korvtest {

struct GlobalNew {
    // Blocks obtained minus blocks released since the program started.
    static long liveBlocks();
    static size_t allocations();
    // The next `n` allocations succeed, the ones after fail; -1 switches failing off.
    static void failAfter(long n);
};

// Fails every global allocation after the first `n` for the guard's lifetime.
class ScopedNewFailure {
public:
    explicit ScopedNewFailure(long n = 0) { GlobalNew::failAfter(n); }
    ~ScopedNewFailure() { GlobalNew::failAfter(-1); }
    ScopedNewFailure(const ScopedNewFailure &) = delete;
    ScopedNewFailure &operator=(const ScopedNewFailure &) = delete;
};

} // namespace korvtest

#endif
