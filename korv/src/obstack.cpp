// Object stack arenas. Offsets inside an arena are rounded so that the address, not the offset,
// is a multiple of 16: an arena from a host allocator that aligns to 8 (or less) still hands out
// aligned objects, at the cost of a gap after the header. alloc and the walk round the same way,
// which is what lets the walk find the objects again from their sizes alone.

#include <korv/error.h>
#include <korv/memory.h>
#include "obstack.h"

namespace {

inline size_t RoundedOffset(const dObStack::Arena *arena, size_t ofs)
{
    const size_t base = (size_t)arena;
    const size_t end = (base + ofs + (dObStack::ALIGNMENT - 1)) & ~(size_t)(dObStack::ALIGNMENT - 1);
    return end - base;
}

// Offset of the first object: the first aligned address at or after the 16-byte header.
inline size_t InitialOffset(const dObStack::Arena *arena) { return RoundedOffset(arena, 16); }

// A fresh, empty arena, or null when the host allocator refuses one.
inline dObStack::Arena *NewArena()
{
    dObStack::Arena *arena = (dObStack::Arena *)dAlloc(dObStack::ARENA_SIZE);
    if (arena == NULL) {
        return NULL;
    }
    arena->m_next = NULL;
    arena->m_used = InitialOffset(arena);
    return arena;
}

} // namespace

dObStack::dObStack() : m_first(NULL), m_last(NULL), m_current_arena(NULL), m_current_ofs(0) {}

dObStack::~dObStack()
{
    Arena *arena = m_first;
    while (arena != NULL) {
        Arena *next = arena->m_next;
        dFree(arena, ARENA_SIZE);
        arena = next;
    }
}

void *dObStack::alloc(size_t num_bytes)
{
    if (num_bytes > MAX_ALLOC_SIZE) {
        dDebug(0, "num_bytes too large");
    }

    // A refused arena leaves the stack as it was, so the caller can report the failure and the
    // objects already on the stack stay walkable.
    if (m_last == NULL) {
        Arena *arena = NewArena();
        if (arena == NULL) {
            return NULL;
        }
        m_first = m_last = arena;
    } else if (m_last->m_used + num_bytes <= ARENA_SIZE) {
        // fits behind the last object
    } else if (m_last->m_next != NULL) {
        // an arena kept by freeAll; the rest of the current one stays empty
        m_last = m_last->m_next;
        m_last->m_used = InitialOffset(m_last);
    } else {
        Arena *arena = NewArena();
        if (arena == NULL) {
            return NULL;
        }
        m_last->m_next = arena;
        m_last = arena;
    }

    void *object = (char *)m_last + m_last->m_used;
    m_last->m_used = RoundedOffset(m_last, m_last->m_used + num_bytes);
    return object;
}

void dObStack::freeAll()
{
    m_last = m_first;
    for (Arena *arena = m_first; arena != NULL; arena = arena->m_next) {
        arena->m_used = InitialOffset(arena);
    }
}

void *dObStack::switch_to_arena(Arena *arena)
{
    m_current_arena = arena;
    if (arena == NULL) {
        return NULL;
    }
    m_current_ofs = InitialOffset(arena);
    return (m_current_ofs < arena->m_used) ? (char *)arena + m_current_ofs : NULL;
}

void *dObStack::rewind() { return switch_to_arena(m_first); }

void *dObStack::next(size_t num_bytes)
{
    Arena *arena = m_current_arena;
    if (arena == NULL) {
        return NULL;
    }
    m_current_ofs = RoundedOffset(arena, m_current_ofs + num_bytes);
    if (m_current_ofs < arena->m_used) {
        return (char *)arena + m_current_ofs;
    }
    return switch_to_arena(arena->m_next);
}
