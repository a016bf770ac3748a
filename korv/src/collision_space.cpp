// Spaces: the dirty and lock rules of moved geoms.

#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"

// A moved geom and every space that encloses it need new bounds. Each space is told about a member
// only when that member becomes dirty in it for the first time since the space's last clean step,
// so a space can keep its dirty members at the front of its list; above the first geom that was
// already dirty, the enclosing spaces are only marked.
extern "C" void dGeomMoved(dxGeom *geom)
{
    dAASSERT(geom);

    if (geom->offset_posr != NULL) {
        geom->gflags |= GEOM_POSR_BAD;
    }

    dxSpace *parent = geom->parent_space;
    while (parent != NULL && (geom->gflags & GEOM_DIRTY) == 0) {
        CHECK_NOT_LOCKED(parent);
        geom->gflags |= GEOM_DIRTY | GEOM_AABB_BAD;
        parent->dirty(geom);
        geom = parent;
        parent = geom->parent_space;
    }

    while (geom != NULL) {
        geom->gflags |= GEOM_DIRTY | GEOM_AABB_BAD;
        CHECK_NOT_LOCKED(geom->parent_space);
        geom = geom->parent_space;
    }
}
