// The quadtree space: a complete, fixed quadtree of blocks over an x-y rectangle; each member is
// listed in the deepest block whose region holds its bounding box, and a pair search tests a geom
// only against the geoms of the blocks above and below its own.

#include <math.h>
#include <stdint.h>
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

    void Create(dReal MinX, dReal MaxX, dReal MinZ, dReal MaxZ, Block *Parent, int Depth, Block *&Blocks);

    bool Inside(const dReal *aabb) const
    {
        return aabb[0] >= mMinX && aabb[1] < mMaxX && aabb[2] >= mMinZ && aabb[3] < mMaxZ;
    }
    Block *GetBlock(const dReal *aabb);
    Block *GetBlockChild(const dReal *aabb);

    void AddObject(dxGeom *g);
    void DelObject(dxGeom *g);
    void Traverse(dxGeom *g);

    void Collide(void *data, dNearCallback *callback);
    void Collide(dxGeom *g1, dxGeom *start, void *data, dNearCallback *callback);
    void CollideLocal(dxGeom *g, void *data, dNearCallback *callback);
};

// The block that lists a geom, kept in its tome_ex field.
inline Block *blockOf(dxGeom *g) { return (Block *)g->tome_ex; }

// Children: 0 low x low y, 1 low x high y, 2 high x low y, 3 high x high y. A high half ends at the
// parent's own maximum, so rounding cannot open a gap between the halves and the parent's bound.
void Block::Create(dReal MinX, dReal MaxX, dReal MinZ, dReal MaxZ, Block *Parent, int Depth, Block *&Blocks)
{
    dIASSERT(MinX <= MaxX);
    dIASSERT(MinZ <= MaxZ);
    mGeomCount = 0;
    mFirst = NULL;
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

void Block::Traverse(dxGeom *g)
{
    Block *target = GetBlock(g->aabb);
    if (target != this) {
        DelObject(g);
        target->AddObject(g);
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
bool depthFits(int depth)
{
    if (depth < 0 || 2 * (int64_t)depth + 2 >= (int64_t)(8 * sizeof(size_t))) {
        return false;
    }
    return numNodes(depth) <= SIZE_MAX / sizeof(Block) && (size_t)depth + 1 <= SIZE_MAX / sizeof(int);
}

} // namespace

struct dxQuadTreeSpace : public dxSpace {
    Block *Blocks;
    dArray<dxGeom *> DirtyList;
    // A cursor for walking the geoms block by block; nothing reads it, the member list serves.
    Block *CurrentBlock;
    int *CurrentChild;
    int CurrentLevel;
    dxGeom *CurrentObject;
    int CurrentIndex;
    int Depth;

    dxQuadTreeSpace(dSpaceID space, const dVector3 Center, const dVector3 Extents, int depth);
    ~dxQuadTreeSpace();

    void computeAABB() override {}
    void add(dxGeom *g) override;
    void remove(dxGeom *g) override;
    void dirty(dxGeom *g) override;
    void cleanGeoms() override;
    void collide(void *data, dNearCallback *callback) override;
    void collide2(void *data, dxGeom *geom, dNearCallback *callback) override;
};

// The root's upper bounds are pushed one float up, so that a box reaching Center + Extents exactly
// still counts as inside.
dxQuadTreeSpace::dxQuadTreeSpace(dSpaceID space, const dVector3 Center, const dVector3 Extents, int depth)
    : dxSpace(space)
{
    type = dQuadTreeSpaceClass;
    Depth = depth;
    Blocks = (Block *)dAlloc(numNodes(depth) * sizeof(Block));
    Block *free_blocks = Blocks + 1;
    Blocks[0].Create(Center[0] - Extents[0], nextafterf(Center[0] + Extents[0], dInfinity), Center[1] - Extents[1],
                     nextafterf(Center[1] + Extents[1], dInfinity), NULL, depth, free_blocks);
    CurrentBlock = NULL;
    CurrentChild = (int *)dAlloc(((size_t)depth + 1) * sizeof(int));
    CurrentLevel = 0;
    CurrentObject = NULL;
    CurrentIndex = -1;
    for (int i = 0; i < 6; i++) {
        aabb[i] = (i % 2 == 0) ? -dInfinity : dInfinity;
    }
}

// The members' block links go first, so that the base destructor's removal or destruction finds
// them in no block.
dxQuadTreeSpace::~dxQuadTreeSpace()
{
    for (dxGeom *g = first; g != NULL; g = g->next) {
        g->tome_ex = NULL;
        g->next_ex = NULL;
    }
    dFree(Blocks, numNodes(Depth) * sizeof(Block));
    dFree(CurrentChild, ((size_t)Depth + 1) * sizeof(int));
    // Blocks are gone: the base destructor's removals must not touch them.
    Blocks = NULL;
}

void dxQuadTreeSpace::add(dxGeom *g)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(g);
    dUASSERT(g->tome_ex == NULL && g->next_ex == NULL, "geom is already in a space");
    DirtyList.push(g);
    Blocks[0].GetBlock(g->aabb)->AddObject(g);
    dxSpace::add(g);
}

void dxQuadTreeSpace::remove(dxGeom *g)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(g);
    dUASSERT(g->parent_space == this, "object is not in this space");
    if (Blocks != NULL && blockOf(g) != NULL) {
        blockOf(g)->DelObject(g);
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
    DirtyList.push(g);
}

void dxQuadTreeSpace::cleanGeoms()
{
    lock_count++;
    for (int i = 0; i < DirtyList.size(); i++) {
        dxGeom *g = DirtyList[i];
        if (dIsSpaceClass(g->type)) {
            ((dxSpace *)g)->cleanGeoms();
        }
        g->recomputeAABB();
        g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
        blockOf(g)->Traverse(g);
    }
    DirtyList.setSize(0);
    lock_count--;
}

void dxQuadTreeSpace::collide(void *data, dNearCallback *callback)
{
    dAASSERT(callback);
    lock_count++;
    cleanGeoms();
    Blocks[0].Collide(data, callback);
    lock_count--;
}

// A member of this space meets its own block and those below it through Collide, and the blocks
// above it through CollideLocal; an outside geom meets the whole tree from the root.
void dxQuadTreeSpace::collide2(void *data, dxGeom *geom, dNearCallback *callback)
{
    dAASSERT(geom && callback);
    lock_count++;
    cleanGeoms();
    geom->recomputeAABB();
    DataCallback dc = {data, callback};
    if (geom->parent_space == this) {
        Block *block = blockOf(geom);
        block->Collide(geom, block->mFirst, &dc, &swap_callback);
        for (Block *b = block->mParent; b != NULL; b = b->mParent) {
            b->CollideLocal(geom, data, callback);
        }
    } else {
        Blocks[0].Collide(geom, Blocks[0].mFirst, &dc, &swap_callback);
    }
    lock_count--;
}

// A depth whose tree cannot even be counted is refused; any other is built as asked.
extern "C" dxSpace *dQuadTreeSpaceCreate(dxSpace *space, const dVector3 Center, const dVector3 Extents, int Depth)
{
    dAASSERT(depthFits(Depth));
    return new dxQuadTreeSpace(space, Center, Extents, Depth);
}
