// Spaces: the space base class with its member list and the dirty and lock rules of moved geoms,
// the simple space that tests every pair, the hash space that finds pairs through grids of cells,
// and the pair searches dSpaceCollide and dSpaceCollide2.

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <algorithm>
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

// A member space that DestroyDeep may empty in place before destroying it: one whose own
// destructor would destroy its members in list order (the sweep-and-prune space keeps an order of
// its own and is left to its destructor), that is not locked (its destructor reports that before
// touching a member) and that has members.
static bool EmptiedInPlace(const dxGeom *g)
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
static void DestroyDeep(dxSpace *top)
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
        } else if (EmptiedInPlace(g)) {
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
        DestroyDeep(this);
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
static bool SpaceEncloses(const dxGeom *space, const dxGeom *geom)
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
    dAASSERT(geom != this && !(may_enclose && SpaceEncloses(geom, this)));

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
static void CleanDirtyPrefix(dxSpace *space)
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
static void CollideMembersWith(dxSpace *space, void *data, dxGeom *geom, dNearCallback *callback)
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
    CleanDirtyPrefix(this);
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
    CollideMembersWith(this, data, geom, callback);
}

// ---- The hash space ----

// A hashed member of one search.
struct dxAABB {
    int level;       // its grid level
    int dbounds[6];  // cell index range xmin, xmax, ymin, ymax, zmin, zmax at that level
    dxGeom *geom;
    int index;       // position among the hashed boxes
};

// A cell of one level's grid, the key of the search's cell table.
struct HashCell {
    int level, x, y, z;
    bool operator==(const HashCell &o) const { return level == o.level && x == o.x && y == o.y && z == o.z; }
};

// The cells of one level in use. Where the range of the cells its boxes occupy is small beside
// the number of entries, every cell of the range gets a number, base + its place in the range
// (x outermost), and a cell is found by arithmetic alone; otherwise its cells are numbered through
// the cell table.
struct HashLevel {
    int level;
    int lo[3], hi[3];  // the range of cells its boxes occupy
    bool dense;
    int base;          // a dense level's first cell number
    int n[3];          // a dense level's range, cells per axis
    size_t entries;    // (box, cell) entries at this level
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
    std::vector<dReal> box_bounds;   // per hashed box, a copy of its six bounds, read by the search
    std::vector<int> box_entry;      // per hashed box, its first entry in entry_cell
    std::vector<dxGeom *> big;
    std::vector<HashLevel> levels;   // the levels in use, increasing
    std::vector<int> box_level;      // per hashed box, the place of its level in levels
    std::vector<HashCell> slots;     // open-addressed cell table: the cells of the sparse levels
    std::vector<int> slot_cell;      // per slot, the cell's number, -1 for an empty slot
    std::vector<int> cell_start;     // per cell number, its first entry in cell_boxes (and one past)
    std::vector<int> entry_cell;     // per (box, cell) entry in insertion order, the cell's number
    std::vector<int> cell_boxes;     // the boxes of each cell, in insertion order
    unsigned slot_bits = 0;          // the cell table has 2^slot_bits slots
    std::vector<int> tested_by;      // per box, the last box whose search filtered the pair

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
    void sortMembers();
    void layOutLevels();
    void buildTable();
    int findCell(const HashCell &cell) const;
    int addCell(const HashCell &cell, int &cells);
    int cellNumber(const HashLevel &grid, int x, int y, int z) const;
    void searchOwnCell(int a, int c, void *data, dNearCallback *callback);
    void searchCoarserCell(int a, int c, void *data, dNearCallback *callback);
    void searchCoarserLevel(int a, const HashLevel &grid, void *data, dNearCallback *callback);
};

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
    // A normal float's exponent field e' gives size = m 2^(e' - 126) with 0.5 <= m < 1: frexp's
    // exponent without the call. Zero and subnormal sides take frexp itself.
    uint32_t bits;
    memcpy(&bits, &size, sizeof(bits));
    const int field = (int)((bits >> 23) & 0xff);
    if (field != 0) {
        return field - 126;
    }
    int exponent;
    frexp(size, &exponent);
    return exponent;
}

// The slot of a cell in a table of 2^bits slots: the four indices mixed by odd multipliers and
// the high bits of the product taken, so that neighbouring cells spread over the table.
static size_t CellSlot(const HashCell &c, unsigned bits)
{
    uint64_t h = (uint64_t)(uint32_t)c.x * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)(uint32_t)c.y * 0xC2B2AE3D27D4EB4Full;
    h ^= (uint64_t)(uint32_t)c.z * 0x165667B19E3779F9ull;
    h ^= (uint64_t)(uint32_t)c.level * 0x27D4EB2F165667C5ull;
    h *= 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> (64 - bits));
}

// The cell index of a coordinate at a level: floor(v / 2^level). The scaling by a power of two is
// exact (ldexp), so it matches the division it replaces wherever that is representable, and it is
// monotone; indices beyond the int range clamp to it, so boxes that overlap still share a cell.
// The level is clamped where 2^level would leave the double range, which keeps it monotone too.
// The bounds of a hashed box are never NaN (findLevel), so the conversion is always defined.
static int CellIndex(dReal v, int level)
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

// floor(x) clamped to the int range, as CellIndex gives it: x is truncated towards zero and
// lowered by one where that rounded it up; beyond the int range the clamps decide alone.
static inline int ClampedFloor(double x)
{
    if (x <= (double)INT_MIN) {
        return INT_MIN;
    }
    if (x >= (double)INT_MAX) {
        return INT_MAX;
    }
    int64_t t = (int64_t)x;
    if ((double)t > x) {
        t--;
    }
    return t < INT_MIN ? INT_MIN : (int)t;
}

// The range of a box's cells at a level. Within +-1000 levels, 2^-level is a normal double and
// v·2^-level is the correctly rounded product ldexp gives, so the cells are those of CellIndex.
static void CellBounds(const dReal bounds[6], int level, int dbounds[6])
{
    if (level < -1000 || level > 1000) {
        for (int i = 0; i < 6; i++) {
            dbounds[i] = CellIndex(bounds[i], level);
        }
        return;
    }
    const uint64_t scale_bits = (uint64_t)(1023 - level) << 52;
    double scale;
    memcpy(&scale, &scale_bits, sizeof(scale));
    for (int i = 0; i < 6; i++) {
        dbounds[i] = ClampedFloor((double)bounds[i] * scale);
    }
}

void dxHashSpace::cleanGeoms()
{
    CleanDirtyPrefix(this);
}

// Sorts the members that take part into hashed boxes and big boxes, and lists the levels in use
// with the range of cells each one's boxes occupy.
void dxHashSpace::sortMembers()
{
    hashed.clear();
    box_bounds.clear();
    big.clear();
    levels.clear();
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
        CellBounds(g->aabb, level, box.dbounds);
        hashed.push_back(box);
        box_bounds.insert(box_bounds.end(), g->aabb, g->aabb + 6);
        if (levels.empty() || levels.back().level != level) {
            bool known = false;
            for (const HashLevel &grid : levels) {
                known = known || grid.level == level;
            }
            if (!known) {
                HashLevel grid = {};
                grid.level = level;
                levels.push_back(grid);
            }
        }
    }
    std::sort(levels.begin(), levels.end(), [](const HashLevel &p, const HashLevel &q) { return p.level < q.level; });

    box_level.resize(hashed.size());
    for (HashLevel &grid : levels) {
        for (int axis = 0; axis < 3; axis++) {
            grid.lo[axis] = INT_MAX;
            grid.hi[axis] = INT_MIN;
        }
    }
    for (const dxAABB &box : hashed) {
        size_t li = 0;
        while (levels[li].level != box.level) {
            li++;
        }
        box_level[(size_t)box.index] = (int)li;
        HashLevel &grid = levels[li];
        for (int axis = 0; axis < 3; axis++) {
            grid.lo[axis] = std::min(grid.lo[axis], box.dbounds[2 * axis]);
            grid.hi[axis] = std::max(grid.hi[axis], box.dbounds[2 * axis + 1]);
        }
        grid.entries += (size_t)((int64_t)box.dbounds[1] - box.dbounds[0] + 1) *
                        (size_t)((int64_t)box.dbounds[3] - box.dbounds[2] + 1) *
                        (size_t)((int64_t)box.dbounds[5] - box.dbounds[4] + 1);
    }
}

// A level is dense when its range holds at most 8 cells per entry, or at most 4096 cells however
// few its entries: then the range costs one count per cell, a few times what the entries cost,
// and finding a cell costs no probe of the table. Ranges beyond 2^26 cells, or beyond what is left
// of half the int range for the cell numbers, stay in the table.
void dxHashSpace::layOutLevels()
{
    const uint64_t most = (uint64_t)1 << 26;
    int base = 0;
    for (HashLevel &grid : levels) {
        const uint64_t limit = std::min(most, std::max((uint64_t)4096, 8 * (uint64_t)grid.entries));
        uint64_t volume = 1;
        grid.dense = true;
        for (int axis = 0; axis < 3 && grid.dense; axis++) {
            const uint64_t side = (uint64_t)((int64_t)grid.hi[axis] - grid.lo[axis] + 1);
            grid.n[axis] = (int)std::min(side, most);
            volume *= side;
            grid.dense = side <= limit && volume <= limit;
        }
        grid.dense = grid.dense && volume <= (uint64_t)(INT_MAX / 2 - base);
        grid.base = base;
        if (grid.dense) {
            base += (int)volume;
        }
    }
}

// The number of cell (x, y, z) of a level's range: dense levels by its place in the range, the
// others through the table, -1 for a cell that holds no box.
inline int dxHashSpace::cellNumber(const HashLevel &grid, int x, int y, int z) const
{
    if (grid.dense) {
        return grid.base + (int)(((int64_t)(x - grid.lo[0]) * grid.n[1] + (y - grid.lo[1])) * grid.n[2] + (z - grid.lo[2]));
    }
    const HashCell cell = {grid.level, x, y, z};
    return findCell(cell);
}

int dxHashSpace::findCell(const HashCell &cell) const
{
    const size_t mask = slots.size() - 1;
    for (size_t k = CellSlot(cell, slot_bits);; k = (k + 1) & mask) {
        const int id = slot_cell[k];
        if (id < 0 || slots[k] == cell) {
            return id;
        }
    }
}

// The number of the cell, given the next free number when it is new.
int dxHashSpace::addCell(const HashCell &cell, int &cells)
{
    const size_t mask = slots.size() - 1;
    for (size_t k = CellSlot(cell, slot_bits);; k = (k + 1) & mask) {
        if (slot_cell[k] < 0) {
            slots[k] = cell;
            slot_cell[k] = cells;
            return cells++;
        }
        if (slots[k] == cell) {
            return slot_cell[k];
        }
    }
}

// Every hashed box entered under each cell it overlaps at its own level (x outermost, z innermost),
// the boxes of a cell kept in the order they were entered. Each cell is a number of its own, so a
// search reads the boxes of exactly the cell it asks for.
void dxHashSpace::buildTable()
{
    layOutLevels();
    size_t sparse_entries = 0, entries = 0;
    int cells = 0;
    for (const HashLevel &grid : levels) {
        entries += grid.entries;
        if (grid.dense) {
            cells = grid.base + grid.n[0] * grid.n[1] * grid.n[2];
        } else {
            sparse_entries += grid.entries;
        }
    }
    // At most half the slots in use keeps the probe sequences short.
    size_t table_size = 16;
    slot_bits = 4;
    while (table_size < 2 * sparse_entries) {
        table_size *= 2;
        slot_bits++;
    }
    slots.resize(table_size);
    slot_cell.assign(table_size, -1);
    entry_cell.resize(entries);
    box_entry.resize(hashed.size() + 1);
    size_t e = 0;
    for (const dxAABB &box : hashed) {
        box_entry[(size_t)box.index] = (int)e;
        const HashLevel &grid = levels[(size_t)box_level[(size_t)box.index]];
        for (int64_t x = box.dbounds[0]; x <= box.dbounds[1]; x++) {
            for (int64_t y = box.dbounds[2]; y <= box.dbounds[3]; y++) {
                for (int64_t z = box.dbounds[4]; z <= box.dbounds[5]; z++) {
                    if (grid.dense) {
                        entry_cell[e++] = cellNumber(grid, (int)x, (int)y, (int)z);
                    } else {
                        const HashCell cell = {box.level, (int)x, (int)y, (int)z};
                        entry_cell[e++] = addCell(cell, cells);
                    }
                }
            }
        }
    }
    box_entry[hashed.size()] = (int)e;
    // The entries grouped by cell (a counting sort): each cell's count, summed up to its end, and
    // the entries placed from the last one back, so that each cell keeps its insertion order.
    cell_start.assign((size_t)cells + 1, 0);
    for (int c : entry_cell) {
        cell_start[(size_t)c]++;
    }
    for (size_t c = 1; c <= (size_t)cells; c++) {
        cell_start[c] += cell_start[c - 1];
    }
    cell_boxes.resize(entries);
    for (size_t i = hashed.size(); i-- > 0;) {
        for (int k = box_entry[i + 1]; k-- > box_entry[i];) {
            cell_boxes[(size_t)--cell_start[(size_t)entry_cell[(size_t)k]]] = (int)i;
        }
    }
    tested_by.assign(hashed.size(), -1);
}

// The comparison of collideAABBs on the copies of the bounds, without a branch per axis: apart on
// no axis. A hashed box has no NaN bound, so the negated comparisons are the same tests.
static inline bool BoundsOverlap(const dReal *b1, const dReal *b2)
{
    return (int)(b1[0] <= b2[1]) & (int)(b1[1] >= b2[0]) & (int)(b1[2] <= b2[3]) & (int)(b1[3] >= b2[2]) &
           (int)(b1[4] <= b2[5]) & (int)(b1[5] >= b2[4]);
}

// A pair of hashed boxes is filtered once, at its first meeting: a box meets boxes of its own level
// and of coarser ones, so a pair of two levels meets only in the search of the finer box, where
// tested_by keeps it from being filtered again in a later cell; a pair of one level meets in both
// boxes' searches (they share the same cells), and only the search of the lower index, the earlier
// one, filters it. The filter's box comparison is made first, on the copies: the filter's parts
// read nothing but the geoms, so a pair it would drop there is dropped unread.
//
// A cell of the box's own level: the boxes entered after a (higher indices, most recent first).
// Those before a, and a itself, come last in the walk and are never filtered here.
void dxHashSpace::searchOwnCell(int a, int c, void *data, dNearCallback *callback)
{
    const dReal *ab = &box_bounds[6 * (size_t)a];
    for (int k = cell_start[(size_t)c + 1] - 1; k >= cell_start[(size_t)c]; k--) {
        const int bi = cell_boxes[(size_t)k];
        if (bi <= a) {
            break;
        }
        if (tested_by[(size_t)bi] == a) {
            continue;
        }
        tested_by[(size_t)bi] = a;
        if (BoundsOverlap(ab, &box_bounds[6 * (size_t)bi])) {
            collideAABBs(hashed[(size_t)a].geom, hashed[(size_t)bi].geom, data, callback);
        }
    }
}

// A cell of a coarser level: all its boxes, the most recently entered first.
void dxHashSpace::searchCoarserCell(int a, int c, void *data, dNearCallback *callback)
{
    const dReal *ab = &box_bounds[6 * (size_t)a];
    for (int k = cell_start[(size_t)c + 1] - 1; k >= cell_start[(size_t)c]; k--) {
        const int bi = cell_boxes[(size_t)k];
        if (tested_by[(size_t)bi] == a) {
            continue;
        }
        tested_by[(size_t)bi] = a;
        if (BoundsOverlap(ab, &box_bounds[6 * (size_t)bi])) {
            collideAABBs(hashed[(size_t)a].geom, hashed[(size_t)bi].geom, data, callback);
        }
    }
}

// The cells of box a at a coarser level, x outermost. Clamped indices break the identity "the
// cells of level L + 1 are those of level L halved", so they are worked out from the box's bounds;
// where nothing clamps this gives the halved indices exactly. Only cells within the range the
// level's boxes occupy can hold a box, so the walk is cut to that range (the cells it leaves out
// are empty, and the others keep their order).
void dxHashSpace::searchCoarserLevel(int a, const HashLevel &grid, void *data, dNearCallback *callback)
{
    int db[6];
    CellBounds(&box_bounds[6 * (size_t)a], grid.level, db);
    for (int axis = 0; axis < 3; axis++) {
        db[2 * axis] = std::max(db[2 * axis], grid.lo[axis]);
        db[2 * axis + 1] = std::min(db[2 * axis + 1], grid.hi[axis]);
    }
    for (int64_t x = db[0]; x <= db[1]; x++) {
        for (int64_t y = db[2]; y <= db[3]; y++) {
            for (int64_t z = db[4]; z <= db[5]; z++) {
                const int c = cellNumber(grid, (int)x, (int)y, (int)z);
                if (c >= 0) {
                    searchCoarserCell(a, c, data, callback);
                }
            }
        }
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

    sortMembers();
    buildTable();

    // A box meets the boxes of its own and of coarser levels that share a cell with it. At its
    // own level its cells are those it was entered under, in the same order; levels that hold no
    // box hold no cell and are passed over.
    const int n = (int)hashed.size();
    for (int a = 0; a < n; a++) {
        for (int k = box_entry[(size_t)a]; k < box_entry[(size_t)a + 1]; k++) {
            searchOwnCell(a, entry_cell[(size_t)k], data, callback);
        }
        for (size_t li = (size_t)box_level[(size_t)a] + 1; li < levels.size(); li++) {
            searchCoarserLevel(a, levels[li], data, callback);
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
    CollideMembersWith(this, data, geom, callback);
}

// ---- Interface functions ----

// The host may hand any geom where a space is asked for, so the class is read through the geom
// base, without taking the object for a space before the check has passed.
static inline bool IsSpace(const dxSpace *space)
{
    return dIsSpaceClass(reinterpret_cast<const dxGeom *>(space)->type);
}

#define CHECK_SPACE(space)                                         \
    do {                                                           \
        dAASSERT(space);                                           \
        dUASSERT(IsSpace(space), "argument not a space");          \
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
    dUASSERT(IsSpace(space), "argument not a space");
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
