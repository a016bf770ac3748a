// The pair filter that every space kind passes its candidate pairs through, and the record that
// turns the order of a pair around on its way to the host.
#ifndef KORV_SRC_COLLISION_SPACE_INTERNAL_H
#define KORV_SRC_COLLISION_SPACE_INTERNAL_H

#include "checks.h"
#include "collision_kernel.h"

// The parts of the pair filter before and after the box comparison: not both on one body, the
// category of either meeting the collide bits of the other; and both finer tests accepting.
static inline bool MayPair(const dxGeom *g1, const dxGeom *g2)
{
    if (g1->body != NULL && g1->body == g2->body) {
        return false;
    }
    return (g1->category_bits & g2->collide_bits) != 0 || (g2->category_bits & g1->collide_bits) != 0;
}

static inline bool FinerTestsAccept(dxGeom *g1, dxGeom *g2)
{
    return g1->AABBTest(g2, g2->aabb) != 0 && g2->AABBTest(g1, g1->aabb) != 0;
}

// The lines of a geom that the pair filter and a collider read first: its class and links, its box
// and its bits, and the start of its shape. The compiler counts a prefetch as no effect at all, so a
// call of a function made of prefetches alone that it has not inlined yet is dropped as useless:
// these helpers are always inlined.
__attribute__((always_inline)) static inline void PrefetchGeom(const dxGeom *g)
{
    const char *p = (const char *)g;
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 128);
}

// Cleaning walks a list of geoms and recomputes each one's box from its pose: the geoms kAhead
// places on are fetched, and the poses of those half as far on, whose geoms are then at hand.
__attribute__((always_inline)) static inline void PrefetchForCleaning(dxGeom *const *list, int i, int n)
{
    const int kAhead = 8;
    if (i + kAhead < n) {
        PrefetchGeom(list[i + kAhead]);
    }
    // A geom that is not placeable (a space) has no pose.
    const char *pose = i + kAhead / 2 < n ? (const char *)list[i + kAhead / 2]->final_posr : NULL;
    if (pose != NULL) {
        __builtin_prefetch(pose);
        __builtin_prefetch(pose + sizeof(dxPosR) - 1);
    }
}

// The pair filter after a box comparison that passed: the same calls as collideAABBs makes.
static inline void CollideOverlapping(dxGeom *g1, dxGeom *g2, void *data, dNearCallback *callback)
{
    if (MayPair(g1, g2) && FinerTestsAccept(g1, g2)) {
        callback(data, g1, g2);
    }
}

// Both bounds must be current: every space kind cleans its members before it filters pairs. A pair
// reaches the callback unless both geoms sit on one body, neither geom's category meets the other's
// collide bits, the boxes are apart on some axis (touching boxes overlap), or either geom's finer
// test refuses the other.
static inline void collideAABBs(dxGeom *g1, dxGeom *g2, void *data, dNearCallback *callback)
{
    dIASSERT((g1->gflags & GEOM_AABB_BAD)==0);
    dIASSERT((g2->gflags & GEOM_AABB_BAD)==0);

    if (!MayPair(g1, g2)) {
        return;
    }

    const dReal *bounds1 = g1->aabb;
    const dReal *bounds2 = g2->aabb;
    for (int axis = 0; axis < 3; axis++) {
        if (bounds1[2 * axis] > bounds2[2 * axis + 1] || bounds1[2 * axis + 1] < bounds2[2 * axis]) {
            return;
        }
    }

    if (FinerTestsAccept(g1, g2)) {
        callback(data, g1, g2);
    }
}

// The host's data and callback, for swap_callback.
struct DataCallback {
    void *data;
    dNearCallback *callback;
};

// Hands the pair on in the opposite order.
void swap_callback(void *data, dxGeom *g1, dxGeom *g2);

// The lock count raised for the length of a scope: a search left by an exception (from a host
// callback, or a refused global allocation) still unlocks its space.
class SpaceLock {
public:
    explicit SpaceLock(dxSpace *space) : m_space(space) { m_space->lock_count++; }
    ~SpaceLock() { m_space->lock_count--; }
    SpaceLock(const SpaceLock &) = delete;
    SpaceLock &operator=(const SpaceLock &) = delete;

private:
    dxSpace *m_space;
};

// Before its members are destroyed one by one while it still stands, a quadtree space lets go of
// its blocks and its dirty list, so that each removal costs what it costs the space base.
void dQuadTreeSpaceReleaseBlocks(dxSpace *space);

#endif
