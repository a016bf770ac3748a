// The geom base class, the space base class and the collider table: what every geom class and
// every space kind builds on.
#ifndef KORV_SRC_COLLISION_KERNEL_H
#define KORV_SRC_COLLISION_KERNEL_H

#include <korv/common.h>
#include <korv/collision.h>
#include "objects.h"

// Bits of dxGeom::gflags. The ray geom keeps three options of its own in the same word.
enum {
    GEOM_DIRTY = 1,         // moved since its space last brought it up to date
    GEOM_POSR_BAD = 2,      // final_posr must be recomputed from the body pose and the offset
    GEOM_AABB_BAD = 4,      // aabb must be recomputed
    GEOM_PLACEABLE = 8,     // has a pose and may be attached to a body
    GEOM_ENABLED = 16,      // takes part in space collision
    GEOM_ZERO_SIZED = 32,   // has zero size

    // A geom takes part in a space's pair search when it is enabled and not zero-sized.
    GEOM_ENABLE_TEST_MASK = GEOM_ENABLED | GEOM_ZERO_SIZED,
    GEOM_ENABLE_TEST_VALUE = GEOM_ENABLED,

    RAY_FIRSTCONTACT = 0x10000,  // any hit will do
    RAY_BACKFACECULL = 0x20000,  // ignore triangles whose back faces the ray
    RAY_CLOSEST_HIT = 0x40000    // report only the nearest hit
};

// The low 16 bits of the collision flags: the number of contact records the caller has room for.
#define NUMC_MASK (0xffff)

struct dxSpace;

struct dxGeom : public dBase {
    int type;                  // class number; -1 until the derived constructor sets it
    int gflags;
    void *data;                // the host's data
    dBodyID body;              // the body the geom is attached to, or null
    dxGeom *body_next;         // next geom on the same body
    dxPosR *final_posr;        // world pose; the body's own record on a body without offset
    dxPosR *offset_posr;       // pose relative to the body, or null
    dxGeom *next;              // links of the parent space's member list; tome holds the address
    dxGeom **tome;             // of the pointer that points at this geom
    dxGeom *next_ex;           // second pair of links, free for a space kind's own structures
    dxGeom **tome_ex;
    dxSpace *parent_space;
    dReal aabb[6];             // minx, maxx, miny, maxy, minz, maxz
    unsigned long category_bits;
    unsigned long collide_bits;
    // On a body: the record the geom gave up for the body's, kept for the day it leaves the body,
    // so that leaving (dGeomSetBody to null, dBodyDestroy, dWorldDestroy) never needs memory;
    // null on no body.
    dxPosR *spare_posr;

    // Joins the space when one is given; the derived constructor then sets type and the shape.
    dxGeom(dSpaceID space, int is_placeable);
    virtual ~dxGeom();

    // Low-level control; the base class treats every request as a bad argument.
    virtual bool controlGeometry(int controlClass, int controlCode, void *dataValue, int *dataSize);
    // Writes aabb from the current final_posr and the shape.
    virtual void computeAABB() = 0;
    // A finer test after the bounding boxes overlapped; nonzero keeps the pair.
    virtual int AABBTest(dxGeom *o, dReal aabb[6]);

    bool checkControlValueSizeValidity(void *dataValue, int *dataSize, int iRequiresSize);

    // False when the allocator refused the pose record of a placeable geom under construction.
    bool hasItsRecords() const { return !(gflags & GEOM_PLACEABLE) || final_posr != NULL; }

    int isEnabled() const { return (gflags & GEOM_ENABLED) != 0; }
    // Enabled and not zero-sized.
    bool takesPartInCollision() const { return (gflags & GEOM_ENABLE_TEST_MASK) == GEOM_ENABLE_TEST_VALUE; }
    void updateZeroSizedFlag(bool is_zero_sized)
    {
        gflags = is_zero_sized ? (gflags | GEOM_ZERO_SIZED) : (gflags & ~GEOM_ZERO_SIZED);
    }
    unsigned getParentSpaceTLSKind() const;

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

    // The parent space's member list: link at the head *first_ptr, and unlink (the geom's own
    // next and tome are left as they were).
    void spaceAdd(dxGeom **first_ptr)
    {
        next = *first_ptr;
        tome = first_ptr;
        if (*first_ptr != NULL) {
            (*first_ptr)->tome = &next;
        }
        *first_ptr = this;
    }
    void spaceRemove()
    {
        if (next != NULL) {
            next->tome = tome;
        }
        *tome = next;
    }
};

// What a creator hands out for `new G(...)`: the geom, or null when the allocator refused the
// object, its pose record or (`complete` false) a part of the class's own. An incomplete geom is
// destroyed, which gives back whatever it did get and takes it out of its space.
dxGeom *dGeomCreated(dxGeom *g, bool complete = true);

inline bool dIsSpaceClass(int type) { return type >= dFirstSpaceClass && type <= dLastSpaceClass; }

// The space base class: a geom that holds other geoms, is told when one of them becomes dirty and
// refuses changes while it cleans its members or searches pairs. The members with GEOM_DIRTY set
// always form a prefix of the member list.
struct dxSpace : public dxGeom {
    int count;                // number of geoms directly in the space
    dxGeom *first;            // head of the member list
    int cleanup;              // 1: destroying the space destroys its members
    int sublevel;             // nesting level used by dSpaceCollide2
    unsigned tls_kind;        // kind of per-thread collision data; always 0
    int current_index;        // cache of getGeom
    dxGeom *current_geom;     // null when the cache is void
    int lock_count;           // above 0 while the space searches pairs or cleans its members

    explicit dxSpace(dSpaceID space);
    ~dxSpace();

    // Union of the members' bounds; all zero for an empty space.
    void computeAABB() override;

    void setCleanup(int mode) { cleanup = (mode != 0); }
    int getCleanup() const { return cleanup; }
    void setSublevel(int value) { sublevel = value; }
    int getSublevel() const { return sublevel; }
    void setManulCleanup(int /*mode*/) { tls_kind = 0; }
    int getManualCleanup() const { return tls_kind == 0 ? 1 : 0; }
    int query(dxGeom *geom) const;
    int getNumGeoms() const { return count; }

    // The i-th member; the next index after the last answer costs one step.
    virtual dxGeom *getGeom(int i);
    virtual void add(dxGeom *geom);
    virtual void remove(dxGeom *geom);
    // A member became dirty (dGeomMoved): it moves to the front of the list.
    virtual void dirty(dxGeom *geom);
    // Brings every dirty member up to date.
    virtual void cleanGeoms() = 0;
    // Reports the candidate pairs among the members.
    virtual void collide(void *data, dNearCallback *callback) = 0;
    // Reports the candidate pairs of each member with an outside geom, the member first.
    virtual void collide2(void *data, dxGeom *geom, dNearCallback *callback) = 0;
};

// Changing a space while it cleans its members or searches pairs is refused.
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
// is, entry [j][i] reversed. setAllColliders does so for class i with every class in turn.
void setCollider(int i, int j, dColliderFn *fn);
void setAllColliders(int i, dColliderFn *fn);
// The entry of a class pair, for inspection.
const dColliderEntry &dGetColliderEntry(int i, int j);
void dInitColliders();
void dFinitColliders();
// Forgets the registered user geom classes (library shutdown).
void dFinitUserClasses();

// The collider of every pair that involves a space: it collides the space's members.
int dCollideSpaceGeom(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// Empties the lists of the shared triangle-mesh colliders cache (library shutdown).
void pelzor_collider_cleanup();

#endif
