// Ray geom and its colliders.
// Registered in the collider table from the start: until the shape's own collision lands, the
// collider checks its arguments and reports no contact.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

int dCollideRaySphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dSphereClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideRayBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dBoxClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideRayCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dCapsuleClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideRayPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dPlaneClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}

int dCollideRayCylinder(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dCylinderClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}
