// A host allocator for tests: it installs the library's memory hooks, keeps every live block with
// its size, and checks that each release and reallocation names the size the block was given.
#ifndef KORV_TESTS_SUPPORT_MEMORY_H
#define KORV_TESTS_SUPPORT_MEMORY_H

#include <stddef.h>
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
    size_t releases() const { return m_releases; }
    // Releases or reallocations whose size differed from the block's, and unknown pointers.
    size_t sizeMismatches() const { return m_sizeMismatches; }

    // The next `n` allocations succeed, the ones after return null (until reset with -1).
    void failAfter(long n) { m_failAfter = n; }

private:
    static void *alloc(size_t size);
    static void *realloc(void *ptr, size_t oldsize, size_t newsize);
    static void free(void *ptr, size_t size);

    dAllocFunction *m_prevAlloc;
    dReallocFunction *m_prevRealloc;
    dFreeFunction *m_prevFree;
    size_t m_allocations = 0;
    size_t m_releases = 0;
    size_t m_sizeMismatches = 0;
    long m_failAfter = -1;
};

} // namespace korvtest

#endif
