// The library's space kinds as a benchmark iterates over them, each created empty and at the top
// level: the simple space, the hash space (default levels), the quadtree over the box the scene's
// geoms stay in, and sweep-and-prune sorting along x. Shared by collision.cpp and pairs.cpp.
#ifndef KORV_BENCH_SPACES_H
#define KORV_BENCH_SPACES_H

#include <math.h>
#include <korv/collision_space.h>

namespace {

enum SpaceKind { kSimpleSpace, kHashSpace, kQuadTreeSpace, kSweepAndPruneSpace, kSpaceKinds };
const char *const kSpaceNames[kSpaceKinds] = {"simple", "hash", "quadtree", "sweep-and-prune"};

// Quadtree depth for a rectangle whose larger side is `side`: leaves of at least 4 m, at most
// 8 levels below the root.
inline int quadTreeDepth(float side)
{
    const int depth = (int)floorf(log2f(side / 4.0f));
    return depth < 1 ? 1 : depth > 8 ? 8 : depth;
}

// `centre` and `extents` (full side lengths) bound the geoms the space will hold.
inline dSpaceID createSpace(SpaceKind kind, const float centre[3], const float extents[3])
{
    switch (kind) {
    case kHashSpace:
        return dHashSpaceCreate(nullptr);
    case kQuadTreeSpace: {
        const dVector3 c = {centre[0], centre[1], centre[2], 0};
        const dVector3 half = {0.5f * extents[0], 0.5f * extents[1], 0.5f * extents[2], 0};
        return dQuadTreeSpaceCreate(nullptr, c, half, quadTreeDepth(fmaxf(extents[0], extents[1])));
    }
    case kSweepAndPruneSpace:
        return dSweepAndPruneSpaceCreate(nullptr, 0 | (1 << 2) | (2 << 4)); // sort on x, then y, z
    case kSimpleSpace:
    case kSpaceKinds:
        break;
    }
    return dSimpleSpaceCreate(nullptr);
}

} // namespace

#endif
