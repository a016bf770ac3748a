// Convex geom and its colliders.
// Registered in the collider table from the start: until the shape's own collision lands, the
// collider checks its arguments and reports no contact.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

int dCollideConvexBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dConvexClass);
    dIASSERT(o2->type == dBoxClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideConvexCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dConvexClass);
    dIASSERT(o2->type == dCapsuleClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideSphereConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dSphereClass);
    dIASSERT(o2->type == dConvexClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideConvexConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dConvexClass);
    dIASSERT(o2->type == dConvexClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideConvexPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dConvexClass);
    dIASSERT(o2->type == dPlaneClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideRayConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dConvexClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}
