// Cylinder-box collider.
// Registered in the collider table from the start: until the shape's own collision lands, the
// collider checks its arguments and reports no contact.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

int dCollideCylinderBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dCylinderClass);
    dIASSERT(o2->type == dBoxClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    return 0;
}
