// Convex-versus-mesh collider: the pair is registered, checks its arguments and reports no
// contacts, in either order of the pair.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

int dCollideConvexTrimesh(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contacts*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dConvexClass);
    dIASSERT(o2->type == dTriMeshClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}
