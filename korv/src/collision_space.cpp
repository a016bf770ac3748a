// Spaces: the space base class with its member list and the dirty and lock rules of moved geoms,
// the simple space that tests every pair, and the pair searches dSpaceCollide and dSpaceCollide2.

#include <korv/collision.h>
#include <korv/collision_space.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_space_internal.h"

// ---- Moved geoms ----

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

// ---- The space base ----

dxSpace::dxSpace(dSpaceID space)
    : dxGeom(space, 0), count(0), first(NULL), cleanup(1), sublevel(0), tls_kind(0), current_index(0),
      current_geom(NULL), lock_count(0)
{
}

// With cleanup on the members are destroyed (each leaves the space in its own destructor), else
// they live on outside any space.
dxSpace::~dxSpace()
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    if (cleanup) {
        for (dxGeom *g = first, *n; g != NULL; g = n) {
            n = g->next;
            dGeomDestroy(g);
        }
    } else {
        for (dxGeom *g = first, *n; g != NULL; g = n) {
            n = g->next;
            dxSpace::remove(g);
        }
    }
}

void dxSpace::computeAABB()
{
    if (first == NULL) {
        for (int i = 0; i < 6; i++) {
            aabb[i] = 0;
        }
        return;
    }
    dReal bounds[6] = {dInfinity, -dInfinity, dInfinity, -dInfinity, dInfinity, -dInfinity};
    for (dxGeom *g = first; g != NULL; g = g->next) {
        g->recomputeAABB();
        for (int axis = 0; axis < 3; axis++) {
            if (g->aabb[2 * axis] < bounds[2 * axis]) {
                bounds[2 * axis] = g->aabb[2 * axis];
            }
            if (g->aabb[2 * axis + 1] > bounds[2 * axis + 1]) {
                bounds[2 * axis + 1] = g->aabb[2 * axis + 1];
            }
        }
    }
    for (int i = 0; i < 6; i++) {
        aabb[i] = bounds[i];
    }
}

int dxSpace::query(dxGeom *geom) const
{
    dAASSERT(geom);
    return geom->parent_space == this ? 1 : 0;
}

dxGeom *dxSpace::getGeom(int i)
{
    dUASSERT(i >= 0 && i < count, "index out of range");
    dxGeom *g;
    if (current_geom != NULL && current_index == i - 1) {
        g = current_geom->next;
    } else {
        g = first;
        for (int step = 0; step < i; step++) {
            g = g->next;
        }
    }
    current_geom = g;
    current_index = i;
    return g;
}

// True when `space` encloses `geom`, directly or through nested spaces, or is `geom` itself.
static bool spaceEncloses(const dxGeom *space, const dxGeom *geom)
{
    for (const dxGeom *g = geom; g != NULL; g = g->parent_space) {
        if (g == space) {
            return true;
        }
    }
    return false;
}

void dxSpace::add(dxGeom *geom)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(geom);
    dUASSERT(geom->parent_space == NULL && geom->next == NULL, "geom is already in a space");
    // A space inside itself would make every walk up the enclosing spaces endless.
    dAASSERT(!spaceEncloses(geom, this));

    geom->parent_space = this;
    geom->spaceAdd(&first);
    count++;
    current_geom = NULL;
    geom->gflags |= GEOM_DIRTY | GEOM_AABB_BAD;

    dGeomMoved(this);
}

void dxSpace::remove(dxGeom *geom)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(geom);
    dUASSERT(geom->parent_space == this, "object is not in this space");

    geom->spaceRemove();
    count--;
    geom->next = NULL;
    geom->tome = NULL;
    geom->parent_space = NULL;
    current_geom = NULL;

    dGeomMoved(this);
}

// Moving the member to the front keeps the dirty members a prefix of the list.
void dxSpace::dirty(dxGeom *geom)
{
    geom->spaceRemove();
    geom->spaceAdd(&first);
}

// ---- The simple space ----

struct dxSimpleSpace : public dxSpace {
    explicit dxSimpleSpace(dSpaceID space) : dxSpace(space) { type = dSimpleSpaceClass; }

    void cleanGeoms() override;
    void collide(void *data, dNearCallback *callback) override;
    void collide2(void *data, dxGeom *geom, dNearCallback *callback) override;
};

// The dirty members form a prefix, so the walk stops at the first clean one.
void dxSimpleSpace::cleanGeoms()
{
    lock_count++;
    for (dxGeom *g = first; g != NULL && (g->gflags & GEOM_DIRTY); g = g->next) {
        if (dIsSpaceClass(g->type)) {
            ((dxSpace *)g)->cleanGeoms();
        }
        g->recomputeAABB();
        g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    }
    lock_count--;
}

// Every pair of members that take part, each pair once, in list order.
void dxSimpleSpace::collide(void *data, dNearCallback *callback)
{
    dAASSERT(callback);
    lock_count++;
    cleanGeoms();
    for (dxGeom *g1 = first; g1 != NULL; g1 = g1->next) {
        if (!g1->takesPartInCollision()) {
            continue;
        }
        for (dxGeom *g2 = g1->next; g2 != NULL; g2 = g2->next) {
            if (g2->takesPartInCollision()) {
                collideAABBs(g1, g2, data, callback);
            }
        }
    }
    lock_count--;
}

// The outside geom's own enabled and zero-sized flags are the caller's affair.
void dxSimpleSpace::collide2(void *data, dxGeom *geom, dNearCallback *callback)
{
    dAASSERT(geom && callback);
    lock_count++;
    cleanGeoms();
    geom->recomputeAABB();
    for (dxGeom *g = first; g != NULL; g = g->next) {
        if (g->takesPartInCollision()) {
            collideAABBs(g, geom, data, callback);
        }
    }
    lock_count--;
}

// ---- Interface functions ----

// The host may hand any geom where a space is asked for, so the class is read through the geom
// base, without taking the object for a space before the check has passed.
static inline bool isSpace(const dxSpace *space)
{
    return dIsSpaceClass(reinterpret_cast<const dxGeom *>(space)->type);
}

#define CHECK_SPACE(space)                                         \
    do {                                                           \
        dAASSERT(space);                                           \
        dUASSERT(isSpace(space), "argument not a space");          \
    } while (0)

extern "C" dxSpace *dSimpleSpaceCreate(dxSpace *space)
{
    return new dxSimpleSpace(space);
}

extern "C" void dSpaceDestroy(dxSpace *space)
{
    CHECK_SPACE(space);
    dGeomDestroy(space);
}

extern "C" void dSpaceSetCleanup(dxSpace *space, int mode)
{
    CHECK_SPACE(space);
    space->setCleanup(mode);
}

extern "C" int dSpaceGetCleanup(dxSpace *space)
{
    CHECK_SPACE(space);
    return space->getCleanup();
}

extern "C" void dSpaceSetSublevel(dxSpace *space, int sublevel)
{
    CHECK_SPACE(space);
    space->setSublevel(sublevel);
}

extern "C" int dSpaceGetSublevel(dxSpace *space)
{
    CHECK_SPACE(space);
    return space->getSublevel();
}

extern "C" void dSpaceSetManualCleanup(dxSpace *space, int mode)
{
    CHECK_SPACE(space);
    space->setManulCleanup(mode);
}

extern "C" int dSpaceGetManualCleanup(dxSpace *space)
{
    CHECK_SPACE(space);
    return space->getManualCleanup();
}

extern "C" void dSpaceAdd(dxSpace *space, dxGeom *g)
{
    CHECK_SPACE(space);
    CHECK_NOT_LOCKED(space);
    space->add(g);
}

extern "C" void dSpaceRemove(dxSpace *space, dxGeom *g)
{
    CHECK_SPACE(space);
    CHECK_NOT_LOCKED(space);
    space->remove(g);
}

extern "C" int dSpaceQuery(dxSpace *space, dxGeom *g)
{
    CHECK_SPACE(space);
    return space->query(g);
}

extern "C" void dSpaceClean(dxSpace *space)
{
    CHECK_SPACE(space);
    space->cleanGeoms();
}

extern "C" int dSpaceGetNumGeoms(dxSpace *space)
{
    CHECK_SPACE(space);
    return space->getNumGeoms();
}

extern "C" dxGeom *dSpaceGetGeom(dxSpace *space, int i)
{
    CHECK_SPACE(space);
    return space->getGeom(i);
}

extern "C" int dSpaceGetClass(dxSpace *space)
{
    CHECK_SPACE(space);
    return space->type;
}

extern "C" void dSpaceCollide(dxSpace *space, void *data, dNearCallback *callback)
{
    dAASSERT(space && callback);
    dUASSERT(isSpace(space), "argument not a space");
    space->collide(data, callback);
}

void swap_callback(void *data, dxGeom *g1, dxGeom *g2)
{
    DataCallback *dc = (DataCallback *)data;
    dc->callback(dc->data, g2, g1);
}

// Whichever space is walked member by member, the callback receives o1's side first. Between two
// spaces the one with fewer members is walked, each member handed to the other's collide2.
extern "C" void dSpaceCollide2(dxGeom *o1, dxGeom *o2, void *data, dNearCallback *callback)
{
    dAASSERT(o1 && o2 && callback);
    dxSpace *s1 = dIsSpaceClass(o1->type) ? (dxSpace *)o1 : NULL;
    dxSpace *s2 = dIsSpaceClass(o2->type) ? (dxSpace *)o2 : NULL;

    // Of two spaces on different levels, the lower one counts as a plain geom.
    if (s1 != NULL && s2 != NULL && s1->sublevel != s2->sublevel) {
        if (s1->sublevel > s2->sublevel) {
            s2 = NULL;
        } else {
            s1 = NULL;
        }
    }

    DataCallback swapped = {data, callback};
    if (s1 != NULL && s2 != NULL) {
        if (s1 == s2) {
            s1->collide(data, callback);
        } else if (s1->count < s2->count) {
            for (dxGeom *g = s1->first; g != NULL; g = g->next) {
                s2->collide2(&swapped, g, &swap_callback);
            }
        } else {
            for (dxGeom *g = s2->first; g != NULL; g = g->next) {
                s1->collide2(data, g, callback);
            }
        }
    } else if (s1 != NULL) {
        s1->collide2(data, o2, callback);
    } else if (s2 != NULL) {
        s2->collide2(&swapped, o1, &swap_callback);
    } else {
        o1->recomputeAABB();
        o2->recomputeAABB();
        collideAABBs(o1, o2, data, callback);
    }
}
