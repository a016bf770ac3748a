// Triangle-mesh data, geom and the shared colliders cache.

#include "collision_kernel.h"

// The shared colliders cache keeps its lists' storage between queries; shutdown gives it back.
// Without triangle meshes the cache holds no lists yet, so there is nothing to empty.
void pelzor_collider_cleanup()
{
}
