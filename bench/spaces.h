// The library's space kinds as a benchmark iterates over them: one entry per kind that exists,
// created empty and at the top level. A kind that needs the scene's extent (the quadtree) gets the
// box the scene's geoms stay in. Shared by collision.cpp and pairs.cpp.
#ifndef KORV_BENCH_SPACES_H
#define KORV_BENCH_SPACES_H

#include <korv/collision_space.h>

namespace {

enum SpaceKind { kSimpleSpace, kSpaceKinds };
const char *const kSpaceNames[kSpaceKinds] = {"simple"};

// `centre` and `extents` (full side lengths) bound the geoms the space will hold.
inline dSpaceID createSpace(SpaceKind kind, const float centre[3], const float extents[3])
{
    (void)centre;
    (void)extents;
    switch (kind) {
    case kSimpleSpace:
    case kSpaceKinds:
        break;
    }
    return dSimpleSpaceCreate(nullptr);
}

} // namespace

#endif
