// An object stack: memory for objects of different sizes from a chain of fixed-size arenas, every
// object on a 16-byte boundary. Everything is released at once (freeAll keeps the arenas for
// reuse), and the owner can walk its objects in allocation order by passing each one's size.
#ifndef KORV_SRC_OBSTACK_H
#define KORV_SRC_OBSTACK_H

#include <stddef.h>
#include "objects.h"

// The stack itself lives in memory from the library's hooks (dBase).
class dObStack : public dBase {
public:
    enum {
        ARENA_SIZE = 16384,
        ALIGNMENT = 16,
        // Header plus the worst-case alignment gap before the first object: an arena at an
        // address just past a multiple of 16 starts its first object 31 bytes in, and 31 + 16353
        // fills it exactly.
        MAX_ALLOC_SIZE = ARENA_SIZE - 16 - ALIGNMENT + 1,
    };

    struct Arena {
        Arena *m_next; // next arena of the chain, null at the end
        size_t m_used; // bytes in use from the start of the arena, header included
    };

    dObStack();
    ~dObStack();
    dObStack(const dObStack &) = delete;
    dObStack &operator=(const dObStack &) = delete;

    // A 16-byte aligned block of num_bytes (at most MAX_ALLOC_SIZE).
    void *alloc(size_t num_bytes);
    // Forgets every object; the arenas stay in the chain and are refilled in order.
    void freeAll();

    // The walk: rewind gives the first object, next(size of the current object) the following
    // one, null at the end.
    void *rewind();
    void *next(size_t num_bytes);

    void *switch_to_arena(Arena *arena);

private:
    Arena *m_first;         // first arena of the chain, null while none was allocated
    Arena *m_last;          // arena that allocation currently fills
    Arena *m_current_arena; // arena of the walk's current object
    size_t m_current_ofs;   // offset of the walk's current object within its arena
};

#endif
