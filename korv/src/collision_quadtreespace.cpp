// The quadtree space: a complete, fixed quadtree of blocks over an x-y rectangle; each member is
// listed in the deepest block whose region holds its bounding box, and a pair search tests a geom
// only against the geoms of the blocks above and below its own.

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <emmintrin.h>
#include <korv/collision.h>
#include <korv/memory.h>
#include "array.h"
#include "checks.h"
#include "collision_kernel.h"
#include "collision_space_internal.h"

namespace {

// One node of the tree. The ranges are half-open: a box lies inside when its minimum is >= the
// lower bound and its maximum is below the upper one. The second axis is y (named Z).
struct Block {
    dReal mMinX, mMaxX;
    dReal mMinZ, mMaxZ;
    dxGeom *mFirst;     // this block's own geoms, linked through next_ex
    int mGeomCount;     // geoms of this block and all blocks below it
    Block *mParent;     // null for the root
    Block *mChildren;   // the first of four contiguous children; null for a leaf
    bool mDeparted;     // some listed geom has been given another block by the clean step

    void Create(dReal MinX, dReal MaxX, dReal MinZ, dReal MaxZ, Block *Parent, int Depth, Block *&Blocks);

    bool Inside(const dReal *aabb) const
    {
        return aabb[0] >= mMinX && aabb[1] < mMaxX && aabb[2] >= mMinZ && aabb[3] < mMaxZ;
    }
    Block *GetBlock(const dReal *aabb);
    Block *GetBlockChild(const dReal *aabb);

    void AddObject(dxGeom *g);
    void DelObject(dxGeom *g);

    void Collide(void *data, dNearCallback *callback);
    void Collide(dxGeom *g1, dxGeom *start, void *data, dNearCallback *callback);
    void CollideLocal(dxGeom *g, void *data, dNearCallback *callback);
};

// The block that lists a geom, kept in its tome_ex field.
inline Block *BlockOf(dxGeom *g) { return (Block *)g->tome_ex; }

// Children: 0 low x low y, 1 low x high y, 2 high x low y, 3 high x high y. A high half ends at the
// parent's own maximum, so rounding cannot open a gap between the halves and the parent's bound.
void Block::Create(dReal MinX, dReal MaxX, dReal MinZ, dReal MaxZ, Block *Parent, int Depth, Block *&Blocks)
{
    dIASSERT(MinX <= MaxX);
    dIASSERT(MinZ <= MaxZ);
    mGeomCount = 0;
    mFirst = NULL;
    mDeparted = false;
    mMinX = MinX;
    mMaxX = MaxX;
    mMinZ = MinZ;
    mMaxZ = MaxZ;
    mParent = Parent;
    if (Depth > 0) {
        mChildren = Blocks;
        Blocks += 4;
        const dReal hx = (MaxX - MinX) / 2;
        const dReal hz = (MaxZ - MinZ) / 2;
        mChildren[0].Create(MinX, MinX + hx, MinZ, MinZ + hz, this, Depth - 1, Blocks);
        mChildren[1].Create(MinX, MinX + hx, MinZ + hz, MaxZ, this, Depth - 1, Blocks);
        mChildren[2].Create(MinX + hx, MaxX, MinZ, MinZ + hz, this, Depth - 1, Blocks);
        mChildren[3].Create(MinX + hx, MaxX, MinZ + hz, MaxZ, this, Depth - 1, Blocks);
    } else {
        mChildren = NULL;
    }
}

// Up to the first block that holds the box, then down as deep as it fits; a box outside the root
// rectangle stays in the root.
Block *Block::GetBlock(const dReal *aabb)
{
    if (Inside(aabb)) {
        return GetBlockChild(aabb);
    }
    if (mParent != NULL) {
        return mParent->GetBlock(aabb);
    }
    return this;
}

Block *Block::GetBlockChild(const dReal *aabb)
{
    if (mChildren != NULL) {
        for (int i = 0; i < 4; i++) {
            if (mChildren[i].Inside(aabb)) {
                return mChildren[i].GetBlockChild(aabb);
            }
        }
    }
    return this;
}

void Block::AddObject(dxGeom *g)
{
    g->next_ex = mFirst;
    mFirst = g;
    g->tome_ex = (dxGeom **)this;
    for (Block *b = this; b != NULL; b = b->mParent) {
        b->mGeomCount++;
    }
}

void Block::DelObject(dxGeom *g)
{
    dxGeom **link = &mFirst;
    while (*link != NULL && *link != g) {
        link = &(*link)->next_ex;
    }
    if (*link == g) {
        *link = g->next_ex;
    }
    g->tome_ex = NULL;
    g->next_ex = NULL;
    for (Block *b = this; b != NULL; b = b->mParent) {
        b->mGeomCount--;
    }
}

// Every pair of geoms whose blocks lie on one root-to-leaf path, once: each geom against the rest
// of its own list and the blocks below; subtrees with fewer than two geoms hold no pair.
void Block::Collide(void *data, dNearCallback *callback)
{
    for (dxGeom *g = mFirst; g != NULL; g = g->next_ex) {
        if (g->takesPartInCollision()) {
            Collide(g, g->next_ex, data, callback);
        }
    }
    if (mChildren != NULL) {
        for (int i = 0; i < 4; i++) {
            if (mChildren[i].mGeomCount > 1) {
                mChildren[i].Collide(data, callback);
            }
        }
    }
}

// g1 against the list from `start` and every child subtree its box reaches; a subtree of one geom
// is entered without the rectangle test, which would cost as much as the pair test itself.
void Block::Collide(dxGeom *g1, dxGeom *start, void *data, dNearCallback *callback)
{
    for (dxGeom *g2 = start; g2 != NULL; g2 = g2->next_ex) {
        if (g2->takesPartInCollision()) {
            collideAABBs(g1, g2, data, callback);
        }
    }
    if (mChildren != NULL) {
        const dReal *b = g1->aabb;
        for (int i = 0; i < 4; i++) {
            Block &child = mChildren[i];
            if (child.mGeomCount == 0) {
                continue;
            }
            if (child.mGeomCount == 1 ||
                (b[0] < child.mMaxX && b[1] >= child.mMinX && b[2] < child.mMaxZ && b[3] >= child.mMinZ)) {
                child.Collide(g1, child.mFirst, data, callback);
            }
        }
    }
}

void Block::CollideLocal(dxGeom *g, void *data, dNearCallback *callback)
{
    for (dxGeom *h = mFirst; h != NULL; h = h->next_ex) {
        if (h->takesPartInCollision()) {
            collideAABBs(h, g, data, callback);
        }
    }
}

// (4^(depth+1) − 1)/3 blocks: 1 + 4 + ... + 4^depth.
size_t numNodes(int depth)
{
    return (((size_t)1 << (2 * depth + 2)) - 1) / 3;
}

// Whether a tree of this depth can be counted and sized without overflow: the shift must stay
// inside size_t and the block array's byte size must be representable.
bool DepthFits(int depth)
{
    if (depth < 0 || 2 * (int64_t)depth + 2 >= (int64_t)(8 * sizeof(size_t))) {
        return false;
    }
    return numNodes(depth) <= SIZE_MAX / sizeof(Block) && (size_t)depth + 1 <= SIZE_MAX / sizeof(int);
}

// A growable array whose growth the host's allocator may refuse; a refused push leaves the list
// as it was.
template <class T> class TryQueue : public dArray<T> {
public:
    bool tryPush(T item)
    {
        if (this->_size == this->_anum) {
            // The capacity doubles, as the array's own growth does, so its release names the size.
            const int grown_anum = this->_anum == 0 ? 1 : 2 * this->_anum;
            const size_t bytes = (size_t)grown_anum * sizeof(T);
            void *grown = this->_data != NULL ? dRealloc(this->_data, (size_t)this->_anum * sizeof(T), bytes)
                                              : dAlloc(bytes);
            if (grown == NULL) {
                return false;
            }
            this->_data = grown;
            this->_anum = grown_anum;
        }
        ((T *)this->_data)[this->_size++] = item;
        return true;
    }
};

typedef TryQueue<dxGeom *> GeomQueue;

#if !defined(__SSE2__)
#error "the quadtree space needs SSE2"
#endif

// A geom of a block's list as the search reads it: a copy of its box beside the geom.
struct ListedBox {
    dReal aabb[6];
    dxGeom *geom;
};

// The copies once more, each bound in a lane of its own (lane k holds bound k of every copy, in the
// copies' order) and kPad more entries at the end, so that four neighbours' bounds load at once.
struct ListedLanes {
    enum { kPad = 3 };
    float *lane[6];
};

// The copies and their lanes for `capacity` geoms, in one allocation.
size_t ListedBytes(int capacity)
{
    return (size_t)capacity * sizeof(ListedBox) + 6 * ((size_t)capacity + ListedLanes::kPad) * sizeof(float);
}

// The pairs whose boxes overlap, held back a few at a time before the rest of the pair filter
// and the callback take them, in the order they were found: the geoms of a held pair are fetched
// from memory while the pairs before it are filtered and handed on, instead of at the moment the
// filter reads them. The search reads only the copies and the blocks, which the callbacks cannot
// change while the space is locked, so holding pairs back changes nothing a caller sees.
class HeldPairs {
public:
    HeldPairs(void *data, dNearCallback *callback) : data_(data), callback_(callback) {}

    void hold(dxGeom *g1, dxGeom *g2)
    {
        if (held_ == kHeld) {
            filterFirst();
        }
        PrefetchGeom(g1);
        PrefetchGeom(g2);
        Pair &p = pairs_[(first_ + held_) % kHeld];
        p.g1 = g1;
        p.g2 = g2;
        held_++;
    }
    void filterAll()
    {
        while (held_ > 0) {
            filterFirst();
        }
    }

private:
    enum { kHeld = 8 };
    struct Pair {
        dxGeom *g1, *g2;
    };

    void filterFirst()
    {
        const Pair p = pairs_[first_];
        first_ = (first_ + 1) % kHeld;
        held_--;
        CollideOverlapping(p.g1, p.g2, data_, callback_);
    }

    void *data_;
    dNearCallback *callback_;
    Pair pairs_[kHeld];
    unsigned first_ = 0, held_ = 0;
};

// A block a search can reach (one with geoms in or below it) as the search reads it, the blocks in
// the order of the tree side by side: the block's region, its geom count, the copies of its own
// list, and its children with geoms.
struct ListedBlock {
    dReal minX, maxX, minZ, maxZ;
    int geomCount;    // the block's mGeomCount
    int first, end;   // its copies
    int children[4];  // the listed blocks of its children, in the children's order; -1 for one without geoms
};

// The search over contiguous copies of the blocks' lists: for each block, the geoms of its own list
// that take part, in list order. It visits the blocks and pairs exactly as Block::Collide does,
// reading the blocks and the boxes from the copies instead of through the tree and the geoms' links.
struct ListedSearch {
    const ListedBlock *blocks;
    const ListedBox *listed;
    const ListedLanes *lanes;
    HeldPairs *found;

    void collide(int b) const;
    void collide(const ListedBox &g1, int b, int from) const;
};

// The copies j .. j + 3 that g1's box is not apart from on any axis, one bit each (bit i for j + i):
// the comparisons of collideAABBs (touching boxes overlap), four copies at a time. A NaN bound fails
// every comparison, as it does there, and leaves the pair to the rest of the filter.
inline int NotApart(const dReal *b1, const ListedLanes &lanes, int j)
{
    __m128 apart = _mm_cmpgt_ps(_mm_set1_ps(b1[0]), _mm_loadu_ps(lanes.lane[1] + j));
    apart = _mm_or_ps(apart, _mm_cmplt_ps(_mm_set1_ps(b1[1]), _mm_loadu_ps(lanes.lane[0] + j)));
    apart = _mm_or_ps(apart, _mm_cmpgt_ps(_mm_set1_ps(b1[2]), _mm_loadu_ps(lanes.lane[3] + j)));
    apart = _mm_or_ps(apart, _mm_cmplt_ps(_mm_set1_ps(b1[3]), _mm_loadu_ps(lanes.lane[2] + j)));
    apart = _mm_or_ps(apart, _mm_cmpgt_ps(_mm_set1_ps(b1[4]), _mm_loadu_ps(lanes.lane[5] + j)));
    apart = _mm_or_ps(apart, _mm_cmplt_ps(_mm_set1_ps(b1[5]), _mm_loadu_ps(lanes.lane[4] + j)));
    return ~_mm_movemask_ps(apart) & 0xf;
}

void ListedSearch::collide(int b) const
{
    const ListedBlock &block = blocks[b];
    for (int i = block.first; i < block.end; i++) {
        collide(listed[i], b, i + 1);
    }
    for (int i = 0; i < 4; i++) {
        const int c = block.children[i];
        if (c >= 0 && blocks[c].geomCount > 1) {
            collide(c);
        }
    }
}

void ListedSearch::collide(const ListedBox &g1, int b, int from) const
{
    const ListedBlock &block = blocks[b];
    const int end = block.end;
    for (int j = from; j < end; j += 4) {
        // Bits of the copies past the list's end are cleared; the lanes are padded for the load.
        const int left = end - j;
        int overlap = NotApart(g1.aabb, *lanes, j) & (left < 4 ? (1 << left) - 1 : 0xf);
        while (overlap != 0) {
            const int i = __builtin_ctz((unsigned)overlap);
            found->hold(g1.geom, listed[j + i].geom);
            overlap &= overlap - 1;
        }
    }
    const dReal *r = g1.aabb;
    for (int i = 0; i < 4; i++) {
        const int c = block.children[i];
        if (c < 0) {
            continue;
        }
        const ListedBlock &child = blocks[c];
        if (child.geomCount == 1 ||
            (r[0] < child.maxX && r[1] >= child.minX && r[2] < child.maxZ && r[3] >= child.minZ)) {
            collide(g1, c, child.first);
        }
    }
}

} // namespace

struct dxQuadTreeSpace : public dxSpace {
    Block *Blocks;
    GeomQueue DirtyList;
    // The geoms the clean step gives another block, in the order it takes them, and the blocks
    // they leave (each once, marked by its mDeparted).
    GeomQueue Movers;
    TryQueue<Block *> DepartedBlocks;
    // Some dirty geom is not on DirtyList, whose growth was refused: the next clean step looks
    // for dirty geoms through the member list as well.
    bool DirtyListIncomplete;
    // A cursor for walking the geoms block by block; nothing reads it, the member list serves.
    Block *CurrentBlock;
    int *CurrentChild;
    int CurrentLevel;
    dxGeom *CurrentObject;
    int CurrentIndex;
    int Depth;

    dxQuadTreeSpace(dSpaceID space, const dVector3 Center, const dVector3 Extents, int depth, Block *blocks,
                    int *cursor);
    ~dxQuadTreeSpace();

    void releaseBlocks();
    void queueDirty(dxGeom *g);
    void cleanOne(dxGeom *g);
    void moveTakenGeoms();
    bool listBlocks();
    int listBlock(const Block *b, int &n, int &listed);

    // The search's copies of the blocks' lists (host allocation, kept between searches; without
    // them the search walks the lists themselves).
    ListedBox *Listed = NULL;  // ListedCapacity copies, then the lanes in the same allocation
    ListedLanes Lanes;
    int ListedCapacity = 0;
    ListedBlock *ListedBlocks = NULL;
    size_t ListedBlocksCapacity = 0;

    void computeAABB() override {}
    void add(dxGeom *g) override;
    void remove(dxGeom *g) override;
    void dirty(dxGeom *g) override;
    void cleanGeoms() override;
    void collide(void *data, dNearCallback *callback) override;
    void collide2(void *data, dxGeom *geom, dNearCallback *callback) override;
};

// The root's upper bounds are pushed one float up, so that a box reaching Center + Extents exactly
// still counts as inside. The block array and the cursor come allocated.
dxQuadTreeSpace::dxQuadTreeSpace(dSpaceID space, const dVector3 Center, const dVector3 Extents, int depth,
                                 Block *blocks, int *cursor)
    : dxSpace(space), Blocks(blocks), DirtyListIncomplete(false)
{
    type = dQuadTreeSpaceClass;
    Depth = depth;
    Block *free_blocks = Blocks + 1;
    Blocks[0].Create(Center[0] - Extents[0], nextafterf(Center[0] + Extents[0], dInfinity), Center[1] - Extents[1],
                     nextafterf(Center[1] + Extents[1], dInfinity), NULL, depth, free_blocks);
    CurrentBlock = NULL;
    CurrentChild = cursor;
    CurrentLevel = 0;
    CurrentObject = NULL;
    CurrentIndex = -1;
    for (int i = 0; i < 6; i++) {
        aabb[i] = (i % 2 == 0) ? -dInfinity : dInfinity;
    }
}

// The members' block links go, the blocks and the dirty list with them: what is left of the space
// is its member list, from which removals take geoms at the base's cost.
void dxQuadTreeSpace::releaseBlocks()
{
    for (dxGeom *g = first; g != NULL; g = g->next) {
        g->tome_ex = NULL;
        g->next_ex = NULL;
    }
    dFree(Blocks, numNodes(Depth) * sizeof(Block));
    // Blocks are gone: later removals must not touch them.
    Blocks = NULL;
    DirtyList.setSize(0);
    DirtyListIncomplete = false;
}

void dQuadTreeSpaceReleaseBlocks(dxSpace *space)
{
    dIASSERT(space->type == dQuadTreeSpaceClass);
    ((dxQuadTreeSpace *)space)->releaseBlocks();
}

// The members' block links go first, so that the base destructor's removal or destruction finds
// them in no block.
dxQuadTreeSpace::~dxQuadTreeSpace()
{
    dFree(Listed, ListedBytes(ListedCapacity));
    dFree(ListedBlocks, ListedBlocksCapacity * sizeof(ListedBlock));
    releaseBlocks();
    dFree(CurrentChild, ((size_t)Depth + 1) * sizeof(int));
}

// The geom's GEOM_DIRTY flag, which the base sets with every call here, lets a clean step find it
// when the list could not take it.
void dxQuadTreeSpace::queueDirty(dxGeom *g)
{
    if (!DirtyList.tryPush(g)) {
        DirtyListIncomplete = true;
    }
}

void dxQuadTreeSpace::add(dxGeom *g)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(g);
    dUASSERT(g->tome_ex == NULL && g->next_ex == NULL, "geom is already in a space");
    queueDirty(g);
    Blocks[0].GetBlock(g->aabb)->AddObject(g);
    dxSpace::add(g);
}

void dxQuadTreeSpace::remove(dxGeom *g)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(g);
    dUASSERT(g->parent_space == this, "object is not in this space");
    if (Blocks != NULL && BlockOf(g) != NULL) {
        BlockOf(g)->DelObject(g);
    }
    for (int i = DirtyList.size() - 1; i >= 0; i--) {
        if (DirtyList[i] == g) {
            DirtyList.remove(i);
        }
    }
    dxSpace::remove(g);
}

void dxQuadTreeSpace::dirty(dxGeom *g)
{
    queueDirty(g);
}

// A geom that changes block leaves its old list and goes to the front of its new one, geom after
// geom in the order of the clean step. Unlinking it there one at a time walks the old list to it,
// which made the first clean after many adds (every new geom starts in the root) quadratic in
// their number. The clean step instead gives each mover its new block at once and moves the geoms
// later, in one pass: since every geom is cleaned once (a second entry finds it where it belongs
// and stays), no geom that arrives in a block in this step leaves it again, so each list ends as
// the geoms that arrived, the last first, before those that stayed, in their old order, which is
// what the moves one at a time leave. The counts of the blocks above are sums and do not depend on
// the order. When the host's allocator refuses the records of the moves, those taken so far are
// made and the geom moves by itself.
void dxQuadTreeSpace::cleanOne(dxGeom *g)
{
    if (dIsSpaceClass(g->type)) {
        ((dxSpace *)g)->cleanGeoms();
    }
    g->recomputeAABB();
    g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
    Block *from = BlockOf(g);
    Block *to = from->GetBlock(g->aabb);
    if (to == from) {
        return;
    }
    // A block recorded without its mark has no mover yet, and its walk finds nothing to take out.
    if ((!from->mDeparted && !DepartedBlocks.tryPush(from)) || !Movers.tryPush(g)) {
        moveTakenGeoms();
        from->DelObject(g);
        to->AddObject(g);
        return;
    }
    from->mDeparted = true;
    g->tome_ex = (dxGeom **)to;
}

// Each left list loses the geoms now given another block, in one walk; then the movers join their
// new lists in the order they were taken.
void dxQuadTreeSpace::moveTakenGeoms()
{
    for (int i = 0; i < DepartedBlocks.size(); i++) {
        Block *b = DepartedBlocks[i];
        int left = 0;
        dxGeom **link = &b->mFirst;
        while (*link != NULL) {
            dxGeom *g = *link;
            if (BlockOf(g) != b) {
                *link = g->next_ex;
                g->next_ex = NULL;
                left++;
            } else {
                link = &g->next_ex;
            }
        }
        for (Block *p = b; p != NULL; p = p->mParent) {
            p->mGeomCount -= left;
        }
        b->mDeparted = false;
    }
    DepartedBlocks.setSize(0);
    for (int i = 0; i < Movers.size(); i++) {
        dxGeom *g = Movers[i];
        BlockOf(g)->AddObject(g);
    }
    Movers.setSize(0);
}

// The dirty geoms in the order they became dirty; those the list could not take after them, in
// member-list order.
void dxQuadTreeSpace::cleanGeoms()
{
    SpaceLock lock(this);
    for (int i = 0; i < DirtyList.size(); i++) {
        PrefetchForCleaning(DirtyList.data(), i, DirtyList.size());
        cleanOne(DirtyList[i]);
    }
    DirtyList.setSize(0);
    if (DirtyListIncomplete) {
        for (dxGeom *g = first; g != NULL; g = g->next) {
            if (g->gflags & GEOM_DIRTY) {
                cleanOne(g);
            }
        }
        DirtyListIncomplete = false;
    }
    moveTakenGeoms();
}

// The copies of the lists of the blocks a search can reach (those with geoms in or below them),
// block by block in the order of the tree; the answer is the block's place among the listed blocks.
int dxQuadTreeSpace::listBlock(const Block *b, int &n, int &listed)
{
    const int self = listed++;
    ListedBlock &block = ListedBlocks[self];
    block.minX = b->mMinX;
    block.maxX = b->mMaxX;
    block.minZ = b->mMinZ;
    block.maxZ = b->mMaxZ;
    block.geomCount = b->mGeomCount;
    block.first = n;
    for (dxGeom *g = b->mFirst; g != NULL; g = g->next_ex) {
        if (g->takesPartInCollision()) {
            dIASSERT((g->gflags & GEOM_AABB_BAD) == 0);
            memcpy(Listed[n].aabb, g->aabb, sizeof(Listed[n].aabb));
            Listed[n].geom = g;
            for (int k = 0; k < 6; k++) {
                Lanes.lane[k][n] = g->aabb[k];
            }
            n++;
        }
    }
    block.end = n;
    for (int i = 0; i < 4; i++) {
        const bool reached = b->mChildren != NULL && b->mChildren[i].mGeomCount > 0;
        block.children[i] = reached ? listBlock(&b->mChildren[i], n, listed) : -1;
    }
    return self;
}

// False when the host's allocator refuses the copies' storage.
bool dxQuadTreeSpace::listBlocks()
{
    // Each geom has at most Depth + 1 blocks above and at its own, and the root is always listed.
    const size_t reachable = (size_t)count * ((size_t)Depth + 1) + 1;
    const size_t blocks = reachable < numNodes(Depth) ? reachable : numNodes(Depth);
    if (blocks > SIZE_MAX / sizeof(ListedBlock)) {
        return false;
    }
    if (ListedBlocksCapacity < blocks) {
        ListedBlock *grown = (ListedBlock *)dAlloc(blocks * sizeof(ListedBlock));
        if (grown == NULL) {
            return false;
        }
        dFree(ListedBlocks, ListedBlocksCapacity * sizeof(ListedBlock));
        ListedBlocks = grown;
        ListedBlocksCapacity = blocks;
    }
    if (ListedCapacity < count) {
        ListedBox *grown = (ListedBox *)dAlloc(ListedBytes(count));
        if (grown == NULL) {
            return false;
        }
        dFree(Listed, ListedBytes(ListedCapacity));
        Listed = grown;
        ListedCapacity = count;
        float *lanes = (float *)(Listed + count);
        for (int k = 0; k < 6; k++) {
            Lanes.lane[k] = lanes + (size_t)k * ((size_t)count + ListedLanes::kPad);
        }
        // The padding is read, never used: it is given a value once.
        for (float *f = lanes; f < lanes + 6 * ((size_t)count + ListedLanes::kPad); f++) {
            *f = 0;
        }
    }
    int n = 0, listed = 0;
    listBlock(&Blocks[0], n, listed);
    return true;
}

void dxQuadTreeSpace::collide(void *data, dNearCallback *callback)
{
    dAASSERT(callback);
    SpaceLock lock(this);
    cleanGeoms();
    if (listBlocks()) {
        HeldPairs found(data, callback);
        const ListedSearch search = {ListedBlocks, Listed, &Lanes, &found};
        search.collide(0);
        found.filterAll();
    } else {
        Blocks[0].Collide(data, callback);
    }
}

// A member of this space meets its own block and those below it through Collide, and the blocks
// above it through CollideLocal; an outside geom meets the whole tree from the root.
void dxQuadTreeSpace::collide2(void *data, dxGeom *geom, dNearCallback *callback)
{
    dAASSERT(geom && callback);
    SpaceLock lock(this);
    cleanGeoms();
    geom->recomputeAABB();
    DataCallback dc = {data, callback};
    if (geom->parent_space == this) {
        Block *block = BlockOf(geom);
        block->Collide(geom, block->mFirst, &dc, &swap_callback);
        for (Block *b = block->mParent; b != NULL; b = b->mParent) {
            b->CollideLocal(geom, data, callback);
        }
    } else {
        Blocks[0].Collide(geom, Blocks[0].mFirst, &dc, &swap_callback);
    }
}

// A depth whose tree cannot even be counted is refused; any other is built as asked. The blocks
// and the cursor are taken before the space, so that when the host's allocator refuses any of the
// three nothing is left behind (no half-built space in the parent) and the answer is null.
extern "C" dxSpace *dQuadTreeSpaceCreate(dxSpace *space, const dVector3 Center, const dVector3 Extents, int Depth)
{
    dAASSERT(DepthFits(Depth));
    const size_t block_bytes = numNodes(Depth) * sizeof(Block);
    const size_t cursor_bytes = ((size_t)Depth + 1) * sizeof(int);
    Block *blocks = (Block *)dAlloc(block_bytes);
    int *cursor = blocks != NULL ? (int *)dAlloc(cursor_bytes) : NULL;
    dxQuadTreeSpace *quad = cursor != NULL ? new dxQuadTreeSpace(space, Center, Extents, Depth, blocks, cursor) : NULL;
    if (quad == NULL) {
        dFree(cursor, cursor_bytes);
        dFree(blocks, block_bytes);
    }
    return quad;
}
