// The geom base class, the space base class and the collider table: what every geom class and
// every space kind builds on.
#ifndef KORV_SRC_COLLISION_KERNEL_H
#define KORV_SRC_COLLISION_KERNEL_H

#include <korv/common.h>
#include <korv/collision.h>
#include "objects.h"

// Bits of dxGeom::gflags.
enum {
    GEOM_DIRTY = 1,         // moved since its space last brought it up to date
    GEOM_POSR_BAD = 2,      // final_posr must be recomputed from the body pose and the offset
    GEOM_AABB_BAD = 4,      // aabb must be recomputed
    GEOM_PLACEABLE = 8,     // has a pose and may be attached to a body
    GEOM_ENABLED = 16,      // takes part in space collision
    GEOM_ZERO_SIZED = 32,   // has zero size

    GEOM_ENABLE_TEST_MASK = GEOM_ENABLED | GEOM_ZERO_SIZED,
    GEOM_ENABLE_TEST_VALUE = GEOM_ENABLED
};

struct dxSpace;

struct dxGeom : public dBase {
    int type;                  // class number; -1 until the derived constructor sets it
    int gflags;
    void *data;                // the host's data
    dBodyID body;              // the body the geom is attached to, or null
    dxGeom *body_next;         // next geom on the same body
    dxPosR *final_posr;        // world pose; the body's own record on a body without offset
    dxPosR *offset_posr;       // pose relative to the body, or null
    dxGeom *next;              // links of the parent space's member list
    dxGeom **tome;
    dxGeom *next_ex;           // second pair of links, free for a space kind's own structures
    dxGeom **tome_ex;
    dxSpace *parent_space;
    dReal aabb[6];             // minx, maxx, miny, maxy, minz, maxz
    unsigned long category_bits;
    unsigned long collide_bits;

    dxGeom(dSpaceID space, int is_placeable);
    virtual ~dxGeom();

    // Low-level control; the base class treats every request as a bad argument.
    virtual bool controlGeometry(int controlClass, int controlCode, void *dataValue, int *dataSize);
    // Writes aabb from the current final_posr and the shape.
    virtual void computeAABB() = 0;
    // A finer test after the bounding boxes overlapped; nonzero keeps the pair.
    virtual int AABBTest(dxGeom *o, dReal aabb[6]);

    // The world pose from the body pose and the offset.
    void computePosr();
    void recomputePosr()
    {
        if (gflags & GEOM_POSR_BAD) {
            computePosr();
            gflags &= ~GEOM_POSR_BAD;
        }
    }
    void recomputeAABB()
    {
        if (gflags & GEOM_AABB_BAD) {
            recomputePosr();
            computeAABB();
            gflags &= ~GEOM_AABB_BAD;
        }
    }

    // The body's geom list.
    void bodyAdd(dxBody *b);
    void bodyRemove();
};

// The space base class, as far as moved geoms need it: a space is a geom that holds other geoms,
// is told when one of them becomes dirty, and refuses changes while it searches pairs.
struct dxSpace : public dxGeom {
    int count;                // number of geoms directly in the space
    dxGeom *first;            // head of the member list
    int cleanup;              // 1: destroying the space destroys its members
    int sublevel;             // nesting level used by dSpaceCollide2
    unsigned tls_kind;
    int current_index;        // cache of getGeom
    dxGeom *current_geom;
    int lock_count;           // above 0 while the space searches pairs or cleans its members

    explicit dxSpace(dSpaceID space)
        : dxGeom(space, 0), count(0), first(NULL), cleanup(1), sublevel(0), tls_kind(0), current_index(0),
          current_geom(NULL), lock_count(0)
    {
    }

    // A member became dirty (dGeomMoved).
    virtual void dirty(dxGeom *geom) = 0;
};

// Moving or re-attaching a member of a space that runs a pair search is refused.
#define CHECK_NOT_LOCKED(space) \
    dUASSERT((space) == NULL || (space)->lock_count == 0, "invalid operation for locked space")

// Pose records: a one-record cache before the allocator.
dxPosR *dAllocPosr();
void dFreePosr(dxPosR *oldPosR);
// Releases the cached record (library shutdown).
void dClearPosrCache();

// The collider table.
struct dColliderEntry {
    dColliderFn *fn;  // null: no collider for the pair
    int reverse;      // nonzero: fn expects the two geoms in the opposite order
};
// Registers fn for the class pair (i, j) wherever the table has no collider yet: entry [i][j] as
// is, entry [j][i] reversed. setAllColliders does so for class i with every class.
void setAllColliders(int i, dColliderFn *fn);
void dInitColliders();
void dFinitColliders();
// Forgets the registered user geom classes (library shutdown).
void dFinitUserClasses();

// Empties the lists of the shared triangle-mesh colliders cache (library shutdown).
void pelzor_collider_cleanup();

#endif
