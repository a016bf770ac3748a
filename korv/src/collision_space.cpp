// Spaces: the space base class with its member list and the dirty and lock rules of moved geoms,
// the simple space that tests every pair, the hash space that finds pairs through grids of cells,
// and the pair searches dSpaceCollide and dSpaceCollide2.

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <vector>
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

    // Above a geom that already had both flags, every enclosing space has them too: a space is
    // cleaned only after its members, and its bounds are made good only together with theirs (the
    // quadtree and sweep-and-prune spaces, whose bounds never change, aside; nothing above them
    // depends on their members' bounds). So the walk ends there, after the lock of the space that
    // holds that geom, and each move costs the levels it makes dirty, not the depth of the nesting.
    while (geom != NULL) {
        const bool was_stale = (geom->gflags & (GEOM_DIRTY | GEOM_AABB_BAD)) == (GEOM_DIRTY | GEOM_AABB_BAD);
        geom->gflags |= GEOM_DIRTY | GEOM_AABB_BAD;
        CHECK_NOT_LOCKED(geom->parent_space);
        if (was_stale) {
            break;
        }
        geom = geom->parent_space;
    }
}

// ---- The space base ----

dxSpace::dxSpace(dSpaceID space)
    : dxGeom(space, 0), count(0), first(NULL), cleanup(1), sublevel(0), tls_kind(0), current_index(0),
      current_geom(NULL), lock_count(0)
{
}

// A member space that destroyDeep may empty in place before destroying it: one whose own
// destructor would destroy its members in list order (the sweep-and-prune space keeps an order of
// its own and is left to its destructor), that is not locked (its destructor reports that before
// touching a member) and that has members.
static bool emptiedInPlace(const dxGeom *g)
{
    if (g->type != dSimpleSpaceClass && g->type != dHashSpaceClass && g->type != dQuadTreeSpaceClass) {
        return false;
    }
    const dxSpace *space = (const dxSpace *)g;
    return space->cleanup && space->lock_count == 0 && space->first != NULL;
}

// Destroys the members of `top` in the order the destructors' recursion would: each member in list
// order, a member space's own members before the space itself. The recursion is replaced by a
// walk down into the member space and back up to its parent once it is empty, so that nesting of
// any depth is destroyed without growing the stack. A member space emptied in place still stands
// while its members go, as it would in its own destructor.
static void destroyDeep(dxSpace *top)
{
    dxSpace *current = top;
    for (;;) {
        dxGeom *g = current->first;
        if (g == NULL) {
            if (current == top) {
                return;
            }
            dxSpace *emptied = current;
            current = emptied->parent_space;
            dGeomDestroy(emptied);
        } else if (emptiedInPlace(g)) {
            if (g->type == dQuadTreeSpaceClass) {
                dQuadTreeSpaceReleaseBlocks((dxSpace *)g);
            }
            current = (dxSpace *)g;
        } else {
            // Its destructor takes it out of `current`.
            dGeomDestroy(g);
        }
    }
}

// With cleanup on the members are destroyed (each leaves the space in its own destructor), else
// they live on outside any space.
dxSpace::~dxSpace()
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    if (cleanup) {
        destroyDeep(this);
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
    // A space inside itself would make every walk up the enclosing spaces endless. Only a space
    // with members can enclose another; skipping the walk for the others keeps building a deep
    // nesting from the outside in linear.
    const bool may_enclose = dIsSpaceClass(geom->type) && ((const dxSpace *)geom)->first != NULL;
    dAASSERT(geom != this && !(may_enclose && spaceEncloses(geom, this)));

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

// The clean step of the spaces that keep only the member list: the dirty members form a prefix,
// so the walk stops at the first clean one.
static void cleanDirtyPrefix(dxSpace *space)
{
    SpaceLock lock(space);
    for (dxGeom *g = space->first; g != NULL && (g->gflags & GEOM_DIRTY); g = g->next) {
        if (dIsSpaceClass(g->type)) {
            ((dxSpace *)g)->cleanGeoms();
        }
        g->recomputeAABB();
        g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    }
}

// Every member that takes part against an outside geom, the member first; the outside geom's own
// enabled and zero-sized flags are the caller's affair.
static void collideMembersWith(dxSpace *space, void *data, dxGeom *geom, dNearCallback *callback)
{
    SpaceLock lock(space);
    space->cleanGeoms();
    geom->recomputeAABB();
    for (dxGeom *g = space->first; g != NULL; g = g->next) {
        if (g->takesPartInCollision()) {
            collideAABBs(g, geom, data, callback);
        }
    }
}

void dxSimpleSpace::cleanGeoms()
{
    cleanDirtyPrefix(this);
}

// Every pair of members that take part, each pair once, in list order.
void dxSimpleSpace::collide(void *data, dNearCallback *callback)
{
    dAASSERT(callback);
    SpaceLock lock(this);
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
}

void dxSimpleSpace::collide2(void *data, dxGeom *geom, dNearCallback *callback)
{
    dAASSERT(geom && callback);
    collideMembersWith(this, data, geom, callback);
}

// ---- The hash space ----

// A hashed member of one search.
struct dxAABB {
    int level;       // its grid level
    int dbounds[6];  // cell index range xmin, xmax, ymin, ymax, zmin, zmax at that level
    dxGeom *geom;
    int index;       // position among the hashed boxes
};

// One (box, cell) entry of the hash table.
struct HashNode {
    HashNode *next;  // next entry of the same bucket
    int x, y, z;     // the cell
    dxAABB *aabb;
};

// Members are placed in grids of cubic cells, one grid per level L with cells of side 2^L; a box
// lives at the level whose cells are larger than its largest side, so it overlaps at most two cells
// per axis there. Boxes too large for the coarsest level, or unbounded, are "big boxes" tested
// against everything. The search's tables are built afresh on every search, in buffers the space
// keeps between searches so that a search of a scene that does not grow allocates nothing.
struct dxHashSpace : public dxSpace {
    int global_minlevel;
    int global_maxlevel;

    // Working buffers of the search (global allocation); only their capacity outlives a search.
    std::vector<dxAABB> hashed;
    std::vector<dxGeom *> big;
    std::vector<unsigned char> tested;
    std::vector<HashNode *> table;
    std::vector<HashNode> nodes;
    std::vector<size_t> heads;

    explicit dxHashSpace(dSpaceID space) : dxSpace(space), global_minlevel(-3), global_maxlevel(10)
    {
        type = dHashSpaceClass;
    }

    void setLevels(int minlevel, int maxlevel)
    {
        dAASSERT(minlevel <= maxlevel);
        global_minlevel = minlevel;
        global_maxlevel = maxlevel;
    }
    void getLevels(int *minlevel, int *maxlevel) const
    {
        if (minlevel != NULL) {
            *minlevel = global_minlevel;
        }
        if (maxlevel != NULL) {
            *maxlevel = global_maxlevel;
        }
    }

    void cleanGeoms() override;
    void collide(void *data, dNearCallback *callback) override;
    void collide2(void *data, dxGeom *geom, dNearCallback *callback) override;

private:
    int64_t sortMembers();
    void buildTable();
};

// Bucket counts: from the fourth on, the largest prime below 2^k for k = 3 .. 30.
static const unsigned long hash_primes[] = {
    1UL,        2UL,        3UL,        7UL,         13UL,        31UL,        61UL,        127UL,
    251UL,      509UL,      1021UL,     2039UL,      4093UL,      8191UL,      16381UL,     32749UL,
    65521UL,    131071UL,   262139UL,   524287UL,    1048573UL,   2097143UL,   4194301UL,   8388593UL,
    16777213UL, 33554393UL, 67108859UL, 134217689UL, 268435399UL, 536870909UL, 1073741789UL};

// The level of a box: the frexp exponent e of its largest side s (s = m 2^e, 0.5 <= m < 1, and 0
// for s = 0), so that the cell side 2^e is strictly larger than s. An unbounded box, or one whose
// side is too long for a float, has no level; nor has a box with a NaN bound (a geom at a NaN
// position): it has no cell to be hashed in, and as a big box it still meets every other box
// through the pair filter, whose comparisons let a NaN through, as in every other space kind.
static int findLevel(const dReal bounds[6])
{
    if (!(bounds[0] >= -FLT_MAX) || !(bounds[1] <= FLT_MAX) || !(bounds[2] >= -FLT_MAX) || !(bounds[3] <= FLT_MAX) ||
        !(bounds[4] >= -FLT_MAX) || !(bounds[5] <= FLT_MAX)) {
        return INT_MAX;
    }
    dReal size = bounds[1] - bounds[0];
    if (bounds[3] - bounds[2] > size) {
        size = bounds[3] - bounds[2];
    }
    if (bounds[5] - bounds[4] > size) {
        size = bounds[5] - bounds[4];
    }
    // Bounds near both ends of the float range have a side that overflows to infinity: such a box
    // fits no level, and hashed at some level it would span every cell index there.
    if (!(size <= FLT_MAX)) {
        return INT_MAX;
    }
    int exponent;
    frexp(size, &exponent);
    return exponent;
}

// The hash key of a cell: level·1000 + x·100 + y·10 + z in 32-bit arithmetic that wraps (done
// unsigned, where wrapping is defined), sign-extended. Cells that share a key share a bucket;
// entries are told apart by their cell and level.
static unsigned long getVirtualAddress(int level, int x, int y, int z)
{
    const uint32_t sum = (uint32_t)level * 1000u + (uint32_t)x * 100u + (uint32_t)y * 10u + (uint32_t)z;
    return (unsigned long)(int64_t)(int32_t)sum;
}

// The cell index of a coordinate at a level: floor(v / 2^level). The scaling by a power of two is
// exact (ldexp), so it matches the division it replaces wherever that is representable, and it is
// monotone; indices beyond the int range clamp to it, so boxes that overlap still share a cell.
// The level is clamped where 2^level would leave the double range, which keeps it monotone too.
// The bounds of a hashed box are never NaN (findLevel), so the conversion is always defined.
static int cellIndex(dReal v, int level)
{
    const int clamped_level = level < -1100 ? -1100 : (level > 1100 ? 1100 : level);
    const double q = floor(ldexp((double)v, -clamped_level));
    if (q <= (double)INT_MIN) {
        return INT_MIN;
    }
    if (q >= (double)INT_MAX) {
        return INT_MAX;
    }
    return (int)q;
}

// The range of a box's cells at a level.
static void cellBounds(const dReal bounds[6], int level, int dbounds[6])
{
    for (int i = 0; i < 6; i++) {
        dbounds[i] = cellIndex(bounds[i], level);
    }
}

// Clamped indices break the identity "the cells of level L + 1 are those of level L halved", so
// the coarser cells are worked out from the box itself; where nothing clamps this gives the halved
// indices exactly.
static void coarserCellBounds(const dxAABB &box, int level, int dbounds[6])
{
    cellBounds(box.geom->aabb, level, dbounds);
}

void dxHashSpace::cleanGeoms()
{
    cleanDirtyPrefix(this);
}

// The bit of the pair of hashed boxes a < b: bit b mod 8 of byte a·rowsize + b/8.
static void testAndMark(std::vector<unsigned char> &tested, size_t rowsize, const dxAABB &a, const dxAABB &b,
                        void *data, dNearCallback *callback)
{
    const dxAABB &lo = a.index < b.index ? a : b;
    const dxAABB &hi = a.index < b.index ? b : a;
    const size_t i = (size_t)lo.index * rowsize + (size_t)hi.index / 8;
    dIASSERT(i < tested.size());
    const unsigned char mask = (unsigned char)(1u << (hi.index % 8));
    if ((tested[i] & mask) == 0) {
        collideAABBs(a.geom, b.geom, data, callback);
    }
    tested[i] |= mask;
}

// Sorts the members that take part into hashed boxes and big boxes and returns the coarsest level
// in use; it starts below every level (in 64 bits, as global_minlevel may be INT_MIN).
int64_t dxHashSpace::sortMembers()
{
    hashed.clear();
    big.clear();
    int64_t maxlevel = (int64_t)global_minlevel - 1;
    for (dxGeom *g = first; g != NULL; g = g->next) {
        if (!g->takesPartInCollision()) {
            continue;
        }
        // An unbounded box is a big box even when maxlevel is INT_MAX: hashed, it would span
        // every cell index of every axis.
        const int found = findLevel(g->aabb);
        const int level = found < global_minlevel ? global_minlevel : found;
        if (found == INT_MAX || level > global_maxlevel) {
            big.push_back(g);
            continue;
        }
        dxAABB box;
        box.level = level;
        box.geom = g;
        box.index = (int)hashed.size();
        cellBounds(g->aabb, level, box.dbounds);
        if (level > maxlevel) {
            maxlevel = level;
        }
        hashed.push_back(box);
    }
    return maxlevel;
}

// The tested bitmap, cleared, and the bucket table with every hashed box entered at its own level.
void dxHashSpace::buildTable()
{
    const size_t n = hashed.size();
    tested.assign(n * ((n + 7) / 8), 0);

    size_t table_size = hash_primes[sizeof(hash_primes) / sizeof(hash_primes[0]) - 1];
    for (unsigned long prime : hash_primes) {
        if (prime >= 8 * n) {
            table_size = prime;
            break;
        }
    }
    table.assign(table_size, (HashNode *)NULL);
    nodes.clear();
    heads.clear();
    for (dxAABB &box : hashed) {
        for (int64_t x = box.dbounds[0]; x <= box.dbounds[1]; x++) {
            for (int64_t y = box.dbounds[2]; y <= box.dbounds[3]; y++) {
                for (int64_t z = box.dbounds[4]; z <= box.dbounds[5]; z++) {
                    HashNode node = {NULL, (int)x, (int)y, (int)z, &box};
                    nodes.push_back(node);
                    heads.push_back(getVirtualAddress(box.level, (int)x, (int)y, (int)z) % table_size);
                }
            }
        }
    }
    // Linked only now: the node array no longer moves. Later entries go to the front of a bucket.
    for (size_t k = 0; k < nodes.size(); k++) {
        nodes[k].next = table[heads[k]];
        table[heads[k]] = &nodes[k];
    }
}

// Every buffer is filled before the first pair reaches the host: a refused global allocation
// leaves the search before any pair, with the space unlocked and whole for the next search.
void dxHashSpace::collide(void *data, dNearCallback *callback)
{
    dAASSERT(callback);
    if (count < 2) {
        return;
    }
    SpaceLock lock(this);
    cleanGeoms();

    const int64_t maxlevel = sortMembers();
    buildTable();
    const size_t table_size = table.size();
    const size_t tested_rowsize = (hashed.size() + 7) / 8;

    // A box meets the boxes of its own and of coarser levels that share a cell with it.
    for (dxAABB &a : hashed) {
        for (int64_t level = a.level; level <= maxlevel; level++) {
            int db[6];
            if (level == a.level) {
                memcpy(db, a.dbounds, sizeof(db));
            } else {
                coarserCellBounds(a, (int)level, db);
            }
            for (int64_t x = db[0]; x <= db[1]; x++) {
                for (int64_t y = db[2]; y <= db[3]; y++) {
                    for (int64_t z = db[4]; z <= db[5]; z++) {
                        const size_t bucket = getVirtualAddress((int)level, (int)x, (int)y, (int)z) % table_size;
                        for (HashNode *node = table[bucket]; node != NULL; node = node->next) {
                            const dxAABB &b = *node->aabb;
                            if (&b == &a || b.level != level || node->x != x || node->y != y || node->z != z) {
                                continue;
                            }
                            testAndMark(tested, tested_rowsize, a, b, data, callback);
                        }
                    }
                }
            }
        }
    }

    for (const dxAABB &a : hashed) {
        for (dxGeom *g : big) {
            collideAABBs(a.geom, g, data, callback);
        }
    }
    for (size_t i = 0; i < big.size(); i++) {
        for (size_t j = i + 1; j < big.size(); j++) {
            collideAABBs(big[i], big[j], data, callback);
        }
    }
}

// No grid for one outside geom: it meets every member.
void dxHashSpace::collide2(void *data, dxGeom *geom, dNearCallback *callback)
{
    dAASSERT(geom && callback);
    collideMembersWith(this, data, geom, callback);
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

extern "C" dxSpace *dHashSpaceCreate(dxSpace *space)
{
    return new dxHashSpace(space);
}

extern "C" void dHashSpaceSetLevels(dxSpace *space, int minlevel, int maxlevel)
{
    dAASSERT(space);
    dUASSERT(minlevel <= maxlevel, "must have minlevel <= maxlevel");
    dUASSERT(reinterpret_cast<dxGeom *>(space)->type == dHashSpaceClass, "argument must be a hash space");
    ((dxHashSpace *)space)->setLevels(minlevel, maxlevel);
}

extern "C" void dHashSpaceGetLevels(dxSpace *space, int *minlevel, int *maxlevel)
{
    dAASSERT(space);
    dUASSERT(reinterpret_cast<dxGeom *>(space)->type == dHashSpaceClass, "argument must be a hash space");
    ((dxHashSpace *)space)->getLevels(minlevel, maxlevel);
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
