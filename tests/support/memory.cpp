#include "support/memory.h"

#include <stdlib.h>
#include <map>
#include <mutex>

namespace korvtest {

// One allocator is active at a time; the hooks are plain functions, so they find it here. Steps
// may allocate from several threads, hence the lock.
static CountingAllocator *g_active = NULL;
static std::mutex g_lock;
static std::map<void *, size_t> *g_blocks = NULL;

CountingAllocator::CountingAllocator()
    : m_prevAlloc(dGetAllocHandler()), m_prevRealloc(dGetReallocHandler()), m_prevFree(dGetFreeHandler())
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_active = this;
    g_blocks = new std::map<void *, size_t>();
    dSetAllocHandler(&CountingAllocator::alloc);
    dSetReallocHandler(&CountingAllocator::realloc);
    dSetFreeHandler(&CountingAllocator::free);
}

CountingAllocator::~CountingAllocator()
{
    std::lock_guard<std::mutex> guard(g_lock);
    dSetAllocHandler(m_prevAlloc);
    dSetReallocHandler(m_prevRealloc);
    dSetFreeHandler(m_prevFree);
    // Blocks still alive are leaked on purpose: the test has already failed on them, and
    // freeing them here could hide a later double release.
    delete g_blocks;
    g_blocks = NULL;
    g_active = NULL;
}

size_t CountingAllocator::liveBlocks() const
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_blocks->size();
}

size_t CountingAllocator::liveBytes() const
{
    std::lock_guard<std::mutex> guard(g_lock);
    size_t total = 0;
    for (const auto &block : *g_blocks) {
        total += block.second;
    }
    return total;
}

void *CountingAllocator::alloc(size_t size)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CountingAllocator *self = g_active;
    if (self->m_failAfter == 0) {
        return NULL;
    }
    if (self->m_failAfter > 0) {
        --self->m_failAfter;
    }
    void *p = ::malloc(size ? size : 1);
    (*g_blocks)[p] = size;
    ++self->m_allocations;
    return p;
}

void *CountingAllocator::realloc(void *ptr, size_t oldsize, size_t newsize)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CountingAllocator *self = g_active;
    if (ptr != NULL) {
        auto it = g_blocks->find(ptr);
        if (it == g_blocks->end() || it->second != oldsize) {
            ++self->m_sizeMismatches;
        }
        if (it != g_blocks->end()) {
            g_blocks->erase(it);
        }
    } else {
        ++self->m_allocations;
    }
    void *p = ::realloc(ptr, newsize ? newsize : 1);
    (*g_blocks)[p] = newsize;
    return p;
}

void CountingAllocator::free(void *ptr, size_t size)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CountingAllocator *self = g_active;
    auto it = g_blocks->find(ptr);
    if (it == g_blocks->end() || it->second != size) {
        ++self->m_sizeMismatches;
    }
    if (it != g_blocks->end()) {
        g_blocks->erase(it);
        ++self->m_releases;
        ::free(ptr);
    }
}

} // namespace korvtest
