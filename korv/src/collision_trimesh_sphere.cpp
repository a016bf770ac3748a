// Sphere-versus-mesh collider.
// Registered in the collider table from the start: until the shape's own collision lands, the
// collider checks its arguments and reports no contact.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

int dCollideSTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dTriMeshClass);
    dIASSERT(o2->type == dSphereClass);
    dIASSERT((flags & NUMC_MASK) >= 1);
    dIASSERT(o1->getParentSpaceTLSKind() == o2->getParentSpaceTLSKind());
    return 0;
}
