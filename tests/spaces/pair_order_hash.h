// A near callback that folds the pairs, in the order they arrive, into a 64-bit FNV-1a hash of the
// geoms' numbers (their user data), and records the current search's pairs for the oracle. Equal
// hashes over thousands of pairs mean the same pairs in the same order.
#ifndef KORV_TESTS_SPACES_PAIR_ORDER_HASH_H
#define KORV_TESTS_SPACES_PAIR_ORDER_HASH_H

#include <stddef.h>
#include <stdint.h>
#include <korv/collision.h>
#include "support/space_oracle.h"

namespace spacestest {

struct PairOrderHash {
    uint64_t hash = 14695981039346656037ull;
    size_t length = 0;
    korvtest::PairRecorder pairs;  // of the current search, for the oracle

    void fold(uint32_t v)
    {
        for (int i = 0; i < 4; i++) {
            hash ^= (v >> (8 * i)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    static void callback(void *data, dGeomID o1, dGeomID o2)
    {
        PairOrderHash *s = (PairOrderHash *)data;
        s->fold((uint32_t)(uintptr_t)dGeomGetData(o1));
        s->fold((uint32_t)(uintptr_t)dGeomGetData(o2));
        s->length++;
        korvtest::PairRecorder::callback(&s->pairs, o1, o2);
    }
    // Marks the end of one search, so that the same pairs split differently hash differently.
    void endSearch() { fold(0xffffffffu); }
};

} // namespace spacestest

#endif
