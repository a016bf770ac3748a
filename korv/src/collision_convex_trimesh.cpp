// Convex-versus-mesh collider: the pair is registered, checks its arguments and reports no
// contacts, in either order of the pair.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_util.h"

int dCollideConvexTrimesh(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contacts*/, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dConvexClass, dTriMeshClass);
    return 0;
}
