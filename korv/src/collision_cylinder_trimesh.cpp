// Cylinder-versus-mesh collider.
// Registered in the collider table from the start: until the shape's own collision lands, the
// collider checks its arguments and reports no contact.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

int dCollideCylinderTrimesh(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dCylinderClass);
    dIASSERT(o2->type == dTriMeshClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    dIASSERT(o1->getParentSpaceTLSKind() == o2->getParentSpaceTLSKind());
    return 0;
}
