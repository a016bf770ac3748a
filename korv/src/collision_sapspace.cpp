// The sweep-and-prune space: its pair search sorts the box minima along one axis with a radix sort
// that keeps its order from one pass to the next, sweeps the sorted list for boxes that overlap on
// that axis and keeps the pairs that overlap on the other two. Geoms unbounded on the sorting axis
// are set apart and paired with every other geom.
//
// Memory the host's allocator refuses is reported as a warning and leaves the space as it was: a
// geom that cannot be listed is not added, and a pair search that cannot get its scratch storage
// reports no pair. Every growth the lists can need later (a geom moving, the clean step) is
// reserved when the geom is added, so only adding and searching can meet a refusal.

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <new>
#include <emmintrin.h>
#include <korv/collision.h>
#include "array.h"
#include "checks.h"
#include "collision_kernel.h"
#include "collision_space_internal.h"

// ---- Radix sort of floats ----

// Sorts by the 32-bit patterns, one byte a pass, low byte first. Non-negative floats order like
// their patterns; negative ones order backwards and come before all non-negative ones, which the
// last pass arranges. The ranks of one sort are the starting order of the next: when the values
// are still in order, the sort costs one check.
class RaixSortContext {
public:
    RaixSortContext() : mCurrentSize(0), mCurrentUtilization(0), mRanksValid(false), mRanksBuffer(NULL), mPrimaryRanks(NULL) {}
    ~RaixSortContext() { FreeRanks(); }

    // The indices 0 .. nb − 1 in the order of increasing value; valid until the next sort. Null
    // when the rank buffer cannot be had; the context is then empty, as if new.
    const uint32_t *RadixSort(const float *input, uint32_t nb);

private:
    size_t mCurrentSize;          // capacity of each of the two rank halves
    size_t mCurrentUtilization;   // values given to the last sort
    bool mRanksValid;             // the primary ranks hold a sorted order
    uint32_t *mRanksBuffer;       // both halves in one allocation
    uint32_t *mPrimaryRanks;

    uint32_t *GetRanks1() const { return mPrimaryRanks; }
    uint32_t *GetRanks2() const { return mRanksBuffer + (mRanksBuffer + mCurrentSize - mPrimaryRanks); }
    void SwapRanks() { mPrimaryRanks = GetRanks2(); }
    bool AllocateRanks(size_t nb)
    {
        dIASSERT(mCurrentSize == 0);
        mRanksBuffer = new (std::nothrow) uint32_t[2 * nb];
        if (mRanksBuffer == NULL) {
            return false;
        }
        mPrimaryRanks = mRanksBuffer;
        mCurrentSize = nb;
        return true;
    }
    void FreeRanks()
    {
        delete[] mRanksBuffer;
        mRanksBuffer = NULL;
        mPrimaryRanks = NULL;
        mCurrentSize = 0;
    }
    bool ReallocateRanksIfNecessary(size_t nb)
    {
        if (nb == mCurrentUtilization) {
            return true;
        }
        mRanksValid = false;
        if (mCurrentSize < nb) {
            FreeRanks();
            if (!AllocateRanks(nb)) {
                mCurrentUtilization = 0;
                return false;
            }
        }
        mCurrentUtilization = nb;
        return true;
    }
};

static inline uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

const uint32_t *RaixSortContext::RadixSort(const float *input, uint32_t nb)
{
    if (!ReallocateRanksIfNecessary(nb)) {
        return NULL;
    }

    uint32_t histogram[4][256];
    memset(histogram, 0, sizeof(histogram));

    // Count the bytes, checking on the way whether the values are already in order (in the order
    // of the previous ranks when they are valid). At the first value out of order the check stops
    // and the rest is counted in input order.
    bool sorted = true;
    {
        const uint32_t *ranks = mRanksValid ? GetRanks1() : NULL;
        uint32_t i = 0;
        float previous = nb > 0 ? input[ranks ? ranks[0] : 0] : 0;
        for (; i < nb; i++) {
            const uint32_t idx = ranks ? ranks[i] : i;
            const float value = input[idx];
            if (value < previous) {
                sorted = false;
                break;
            }
            previous = value;
            const uint32_t bits = FloatBits(input[i]);
            for (int b = 0; b < 4; b++) {
                histogram[b][(bits >> (8 * b)) & 0xff]++;
            }
        }
        for (; i < nb; i++) {
            const uint32_t bits = FloatBits(input[i]);
            for (int b = 0; b < 4; b++) {
                histogram[b][(bits >> (8 * b)) & 0xff]++;
            }
        }
    }
    if (sorted) {
        if (!mRanksValid) {
            for (uint32_t i = 0; i < nb; i++) {
                GetRanks1()[i] = i;
            }
        }
        return GetRanks1();
    }

    uint32_t negatives = 0;
    for (int k = 128; k < 256; k++) {
        negatives += histogram[3][k];
    }

    const uint32_t firstBits = FloatBits(input[0]);
    for (int pass = 0; pass < 4; pass++) {
        const uint32_t *count = histogram[pass];
        const uint32_t firstByte = (firstBits >> (8 * pass)) & 0xff;
        if (count[firstByte] == nb) {
            // Every value shares this byte: the pass would not change the order. For the top byte
            // of all-negative values the order must still be turned around.
            if (pass == 3 && firstByte >= 128) {
                uint32_t *dst = GetRanks2();
                if (!mRanksValid) {
                    for (uint32_t i = 0; i < nb; i++) {
                        dst[i] = nb - 1 - i;
                    }
                    mRanksValid = true;
                } else {
                    const uint32_t *src = GetRanks1();
                    for (uint32_t i = 0; i < nb; i++) {
                        dst[i] = src[nb - 1 - i];
                    }
                }
                SwapRanks();
            }
            continue;
        }

        uint32_t *dst = GetRanks2();
        if (pass < 3) {
            // Bucket k starts after all entries of the lower buckets.
            uint32_t *link[256];
            link[0] = dst;
            for (int k = 1; k < 256; k++) {
                link[k] = link[k - 1] + count[k - 1];
            }
            for (uint32_t i = 0; i < nb; i++) {
                const uint32_t idx = mRanksValid ? GetRanks1()[i] : i;
                *link[(FloatBits(input[idx]) >> (8 * pass)) & 0xff]++ = idx;
            }
        } else {
            // Non-negative buckets 0..127 follow all negative values in increasing order; negative
            // buckets, largest pattern (most negative) first, are filled from their ends backwards,
            // which reverses the order inside each.
            uint32_t *link[256];
            link[0] = dst + negatives;
            for (int k = 1; k < 128; k++) {
                link[k] = link[k - 1] + count[k - 1];
            }
            // The bucket of pattern 255 comes first; each link points one past its bucket's end.
            link[255] = dst + count[255];
            for (int k = 254; k >= 128; k--) {
                link[k] = link[k + 1] + count[k];
            }
            for (uint32_t i = 0; i < nb; i++) {
                const uint32_t idx = mRanksValid ? GetRanks1()[i] : i;
                const uint32_t top = FloatBits(input[idx]) >> 24;
                if (top < 128) {
                    *link[top]++ = idx;
                } else {
                    *(--link[top]) = idx;
                }
            }
        }
        mRanksValid = true;
        SwapRanks();
    }
    return GetRanks1();
}

// ---- Lists whose growth may be refused ----

// A dArray that can be made to hold n elements ahead of time, through the same allocation hooks
// and with the same capacities (powers of two); a refusal leaves the elements and the storage as
// they were. Once reserved, setSize and push up to n cannot allocate.
template <class T> class dxReservableArray : public dArray<T> {
public:
    bool reserve(int n)
    {
        if (n <= this->_anum) {
            return true;
        }
        dIASSERT(n <= (1 << 30));
        int anum = 1;
        while (anum < n) {
            anum <<= 1;
        }
        const size_t oldBytes = (size_t)this->_anum * sizeof(T), newBytes = (size_t)anum * sizeof(T);
        void *grown = this->_data != NULL ? dRealloc(this->_data, oldBytes, newBytes) : dAlloc(newBytes);
        if (grown == NULL) {
            return false;
        }
        this->_data = grown;
        this->_anum = anum;
        return true;
    }
};

// ---- The sweep's copy of the boxes ----

// The sweep tests its candidates four at a time in the processor's four-lane float vectors, which
// every build has (the 32-bit builds are compiled for SSE2 as well). The vector comparisons are
// the scalar ones lane by lane, so the pairs are the same.
#if !defined(__SSE2__)
#error "the sweep-and-prune space needs SSE2"
#endif

// The entries of the sorted ranks, end marker included, copied in that order, one array for each
// value the sweep reads, with three more entries behind the last so that a group of four
// candidates starting at any entry can be loaded at once.
//
// Two boxes overlap on an axis when each one's minimum is at most the other's maximum. Written
// with the candidate's bounds on the left of both comparisons, the second test, max ≥ min of the
// geom, becomes −max ≤ −min: negation flips only the sign bit, so it is exact (−0 and +0 still
// compare equal, infinities swap) and a NaN still fails. So a candidate keeps four lanes (min₁,
// −max₁, min₂, −max₂ on the two pruning axes), the geom whose candidates are walked gives the
// limits (max₁, −min₁, max₂, −min₂), and a candidate pairs when each lane is at most its limit.
// The end marker's lanes are NaN, which no limit passes.
struct SweepCopy {
    enum { kGroup = 4 };
    dxReservableArray<float> min0;     // minima on the sorting axis
    dxReservableArray<float> max0;     // maxima on the sorting axis
    dxReservableArray<uint32_t> id;    // indices into TmpGeomList; the marker's is m
    dxReservableArray<float> lane[4];  // min₁, −max₁, min₂, −max₂

    // Room for the entries and the three behind them; false when memory was refused.
    bool resize(int entries)
    {
        const int n = entries + kGroup - 1;
        dxReservableArray<float> *floats[] = {&min0, &max0, &lane[0], &lane[1], &lane[2], &lane[3]};
        for (dxReservableArray<float> *a : floats) {
            if (!a->reserve(n)) {
                return false;
            }
        }
        if (!id.reserve(n)) {
            return false;
        }
        for (dxReservableArray<float> *a : floats) {
            a->setSize(n);
        }
        id.setSize(n);
        return true;
    }
};

// Bit i: candidate q + i overlaps the geom on both pruning axes.
static inline int OverlapsOnPruningAxes(const SweepCopy &copy, int q, const __m128 limits[4])
{
    __m128 within = _mm_cmple_ps(_mm_loadu_ps(copy.lane[0].data() + q), limits[0]);
    for (int k = 1; k < 4; k++) {
        within = _mm_and_ps(within, _mm_cmple_ps(_mm_loadu_ps(copy.lane[k].data() + q), limits[k]));
    }
    return _mm_movemask_ps(within);
}

// Bit i: candidate q + i has its minimum beyond the geom's maximum on the sorting axis, which ends
// the walk (a NaN minimum does not).
static inline int BeyondExtent(const SweepCopy &copy, int q, __m128 max0)
{
    return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(copy.min0.data() + q), max0));
}

// ---- The space ----

struct dxSAPSpace : public dxSpace {
    dxReservableArray<dxGeom *> DirtyList;       // added or moved since the last clean step
    dxReservableArray<dxGeom *> GeomList;        // with current bounds
    dxReservableArray<dxGeom *> TmpGeomList;     // one pass: taking part, bounded on the sorting axis
    dxReservableArray<dxGeom *> TmpInfGeomList;  // one pass: taking part, unbounded on the sorting axis
    uint32_t ax0idx, ax1idx, ax2idx;             // bounds positions of the sorting and the two pruning axes
    dxReservableArray<float> poslist;            // the minima to sort, and an end marker
    RaixSortContext sortContext;
    SweepCopy sorted;                            // one pass: the boxes in sorted order

    struct Pair {
        uint32_t id0, id1;  // indices into TmpGeomList
    };

    dxSAPSpace(dSpaceID space, int axisorder);
    ~dxSAPSpace();

    void computeAABB() override {}
    dxGeom *getGeom(int i) override;
    void add(dxGeom *g) override;
    void remove(dxGeom *g) override;
    void dirty(dxGeom *g) override;
    void cleanGeoms() override;
    void collide(void *data, dNearCallback *callback) override;
    void collide2(void *data, dxGeom *geom, dNearCallback *callback) override;

    // False when memory was refused; the pairs found so far are then incomplete.
    bool BoxPruning(int count, dxReservableArray<Pair> &pairs);
    // The m geoms and the marker into the sorted copies; false when memory was refused.
    bool copyInSortedOrder(int m, const uint32_t *ranks);
    // The taking-part geoms into the two scratch lists; false when memory was refused.
    bool sortOutTakingPart();
};

// While a geom is in this space one of its two spare fields holds its index, the other −1:
// next_ex its index in DirtyList, or tome_ex its index in GeomList.
static inline int DirtyIndex(const dxGeom *g) { return (int)(intptr_t)g->next_ex; }
static inline int CleanIndex(const dxGeom *g) { return (int)(intptr_t)g->tome_ex; }
static inline void SetDirtyIndex(dxGeom *g, int i) { g->next_ex = (dxGeom *)(intptr_t)i; }
static inline void SetCleanIndex(dxGeom *g, int i) { g->tome_ex = (dxGeom **)(intptr_t)i; }

dxSAPSpace::dxSAPSpace(dSpaceID space, int axisorder) : dxSpace(space)
{
    type = dSweepAndPruneSpaceClass;
    for (int i = 0; i < 6; i++) {
        aabb[i] = (i % 2 == 0) ? -dInfinity : dInfinity;
    }
    ax0idx = ((axisorder) & 3) << 1;
    ax1idx = ((axisorder >> 2) & 3) << 1;
    ax2idx = ((axisorder >> 4) & 3) << 1;
}

// The geoms leave through the lists (the base destructor then finds the space empty).
dxSAPSpace::~dxSAPSpace()
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    if (cleanup) {
        while (DirtyList.size() > 0) {
            dGeomDestroy(DirtyList[0]);
        }
        while (GeomList.size() > 0) {
            dGeomDestroy(GeomList[0]);
        }
    } else {
        while (DirtyList.size() > 0) {
            remove(DirtyList[0]);
        }
        while (GeomList.size() > 0) {
            remove(GeomList[0]);
        }
    }
}

// Dirty geoms first, then clean ones.
dxGeom *dxSAPSpace::getGeom(int i)
{
    dUASSERT(i >= 0 && i < count, "index out of range");
    const int d = DirtyList.size();
    return i < d ? DirtyList[i] : GeomList[i - d];
}

void dxSAPSpace::add(dxGeom *g)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(g);
    dUASSERT(g->tome_ex == NULL && g->next_ex == NULL, "geom is already in a space");
    // Room for every member in either list: a geom that moves joins DirtyList and the clean step
    // moves them all to GeomList, neither of which may then fail.
    if (!DirtyList.reserve(count + 1) || !GeomList.reserve(count + 1)) {
        dDEBUGMSG("out of memory, geom not added");
        return;
    }
    SetDirtyIndex(g, DirtyList.size());
    SetCleanIndex(g, -1);
    DirtyList.push(g);
    dxSpace::add(g);
}

// The last geom of a list fills the gap a geom leaves.
static void RemoveFromList(dArray<dxGeom *> &list, int index, void (*setIndex)(dxGeom *, int))
{
    const int last = list.size() - 1;
    if (index != last) {
        list[index] = list[last];
        setIndex(list[index], index);
    }
    list.setSize(last);
}

void dxSAPSpace::remove(dxGeom *g)
{
    dUASSERT(lock_count == 0, "invalid operation for locked space");
    dAASSERT(g);
    dUASSERT(g->parent_space == this, "object is not in this space");
    const int dirtyIdx = DirtyIndex(g), cleanIdx = CleanIndex(g);
    const bool inClean = dirtyIdx == -1 && cleanIdx >= 0 && cleanIdx < GeomList.size();
    const bool inDirty = cleanIdx == -1 && dirtyIdx >= 0 && dirtyIdx < DirtyList.size();
    dUASSERT(inClean || inDirty, "geom indices messed up");
    if (inDirty) {
        RemoveFromList(DirtyList, dirtyIdx, &SetDirtyIndex);
    } else {
        RemoveFromList(GeomList, cleanIdx, &SetCleanIndex);
    }
    g->next_ex = NULL;
    g->tome_ex = NULL;
    dxSpace::remove(g);
}

void dxSAPSpace::dirty(dxGeom *g)
{
    dAASSERT(g);
    dUASSERT(g->parent_space == this, "object is not in this space");
    if (DirtyIndex(g) != -1) {
        return;
    }
    const int cleanIdx = CleanIndex(g);
    dUASSERT(cleanIdx >= 0 && cleanIdx < GeomList.size(), "geom indices messed up");
    RemoveFromList(GeomList, cleanIdx, &SetCleanIndex);
    SetCleanIndex(g, -1);
    SetDirtyIndex(g, DirtyList.size());
    DirtyList.push(g);
}

// Cleaned geoms follow the clean ones in the order they became dirty.
void dxSAPSpace::cleanGeoms()
{
    const int k = DirtyList.size();
    if (k == 0) {
        return;
    }
    lock_count++;
    const int n = GeomList.size();
    GeomList.setSize(n + k);
    for (int i = 0; i < k; i++) {
        PrefetchForCleaning(DirtyList.data(), i, k);
        dxGeom *g = DirtyList[i];
        if (dIsSpaceClass(g->type)) {
            ((dxSpace *)g)->cleanGeoms();
        }
        g->recomputeAABB();
        g->gflags &= ~(GEOM_DIRTY | GEOM_AABB_BAD);
        SetDirtyIndex(g, -1);
        SetCleanIndex(g, n + i);
        GeomList[n + i] = g;
    }
    DirtyList.setSize(0);
    lock_count--;
}

// The sweep compared the boxes already; the rest of the pair filter remains.
static void collideGeomsNoAABBs(dxGeom *g1, dxGeom *g2, void *data, dNearCallback *callback)
{
    dIASSERT((g1->gflags & GEOM_AABB_BAD)==0);
    dIASSERT((g2->gflags & GEOM_AABB_BAD)==0);
    if (MayPair(g1, g2) && FinerTestsAccept(g1, g2)) {
        callback(data, g1, g2);
    }
}

bool dxSAPSpace::sortOutTakingPart()
{
    TmpGeomList.setSize(0);
    TmpInfGeomList.setSize(0);
    if (!TmpGeomList.reserve(GeomList.size())) {
        return false;
    }
    for (int i = 0; i < GeomList.size(); i++) {
        dxGeom *g = GeomList[i];
        if (!g->takesPartInCollision()) {
            continue;
        }
        if (g->aabb[ax0idx + 1] > FLT_MAX) {
            if (!TmpInfGeomList.reserve(TmpInfGeomList.size() + 1)) {
                return false;
            }
            TmpInfGeomList.push(g);
        } else {
            TmpGeomList.push(g);
        }
    }
    return true;
}

// Every pair is found before the first reaches the callback, so a refusal on the way reports no
// pair at all rather than some of them.
void dxSAPSpace::collide(void *data, dNearCallback *callback)
{
    dAASSERT(callback);
    lock_count++;
    cleanGeoms();
    dUASSERT(GeomList.size() == count, "geom counts messed up");

    dxReservableArray<Pair> pairs;
    if (!sortOutTakingPart()) {
        dDEBUGMSG("out of memory, no pairs reported");
        lock_count--;
        return;
    }
    const int m = TmpGeomList.size();
    if (m > 0 && (!poslist.reserve(m + 1) || !BoxPruning(m, pairs))) {
        dDEBUGMSG("out of memory, no pairs reported");
        lock_count--;
        return;
    }
    // The geoms of a pair are fetched a few pairs before the filter reads them.
    const int kAhead = 8;
    for (int i = 0; i < pairs.size(); i++) {
        if (i + kAhead < pairs.size()) {
            PrefetchGeom(TmpGeomList[pairs[i + kAhead].id0]);
            PrefetchGeom(TmpGeomList[pairs[i + kAhead].id1]);
        }
        collideGeomsNoAABBs(TmpGeomList[pairs[i].id0], TmpGeomList[pairs[i].id1], data, callback);
    }

    const int infCount = TmpInfGeomList.size();
    for (int a = 0; a < infCount; a++) {
        dxGeom *ga = TmpInfGeomList[a];
        for (int b = a + 1; b < infCount; b++) {
            collideGeomsNoAABBs(ga, TmpInfGeomList[b], data, callback);
        }
        for (int c = 0; c < m; c++) {
            collideGeomsNoAABBs(ga, TmpGeomList[c], data, callback);
        }
    }
    lock_count--;
}

// The marker and the padding behind it get NaN lanes, which pair with nothing.
bool dxSAPSpace::copyInSortedOrder(int m, const uint32_t *ranks)
{
    if (!sorted.resize(m + 1)) {
        return false;
    }
    const float nan = NAN;
    for (int k = 0; k < m + 1 + SweepCopy::kGroup - 1; k++) {
        const uint32_t id = k < m + 1 ? ranks[k] : (uint32_t)m;
        sorted.min0[k] = k < m + 1 ? poslist[id] : FLT_MAX;
        sorted.id[k] = id;
        if (id == (uint32_t)m) {
            sorted.max0[k] = FLT_MAX;
            for (int i = 0; i < 4; i++) {
                sorted.lane[i][k] = nan;
            }
        } else {
            const dReal *aabb = TmpGeomList[id]->aabb;
            sorted.max0[k] = (float)aabb[ax0idx + 1];
            sorted.lane[0][k] = aabb[ax1idx];
            sorted.lane[1][k] = -aabb[ax1idx + 1];
            sorted.lane[2][k] = aabb[ax2idx];
            sorted.lane[3][k] = -aabb[ax2idx + 1];
        }
    }
    return true;
}

// Sort the minima along the sorting axis, with FLT_MAX as end marker; each geom meets the geoms
// that follow it in the sorted order while their minima lie within its extent, and keeps those
// that overlap it on both pruning axes (closed comparisons: touching boxes pair). A box that
// reaches FLT_MAX is not ended by the marker, so the walk is also bounded by the ranks themselves,
// and the marker's own rank is never taken for a geom.
//
// The walk reads the boxes from the copies in sorted order rather than through the geoms, four
// candidates at a time: a mask of those beyond the extent (or past the ranks) ends the walk at the
// first of them, a mask of those overlapping on both pruning axes picks the pairs among the ones
// before it. No branch depends on a single candidate; a group with a pair writes all four lanes in
// order and counts only the pairs, so the pairs come out in the order of a walk one by one.
bool dxSAPSpace::BoxPruning(int m, dxReservableArray<Pair> &pairs)
{
    poslist.setSize(m + 1);
    for (int i = 0; i < m; i++) {
        poslist[i] = (float)TmpGeomList[i]->aabb[ax0idx];
    }
    poslist[m] = FLT_MAX;

    const uint32_t *ranks = sortContext.RadixSort(poslist.data(), (uint32_t)(m + 1));
    if (ranks == NULL || !copyInSortedOrder(m, ranks)) {
        return false;
    }
    const uint32_t end = (uint32_t)m;  // the marker's index
    const int entries = m + 1;
    int found = pairs.size();
    for (int p = 0; p < entries; p++) {
        const uint32_t id0 = sorted.id[p];
        if (id0 == end) {
            continue;
        }
        const __m128 max0 = _mm_set1_ps(sorted.max0[p]);
        const __m128 limits[4] = {_mm_set1_ps(-sorted.lane[1][p]), _mm_set1_ps(-sorted.lane[0][p]),
                                  _mm_set1_ps(-sorted.lane[3][p]), _mm_set1_ps(-sorted.lane[2][p])};
        for (int q = p + 1; q < entries; q += SweepCopy::kGroup) {
            // Bits below the lowest bit of `stop` are the lanes before the walk's end.
            const int left = entries - q;
            const int stop = BeyondExtent(sorted, q, max0) | (left < 4 ? (0xf << left) & 0xf : 0);
            const int taking = stop != 0 ? (stop & -stop) - 1 : 0xf;
            const int hits = OverlapsOnPruningAxes(sorted, q, limits) & taking;
            if (hits != 0) {
                if (!pairs.reserve(found + SweepCopy::kGroup)) {
                    return false;
                }
                Pair *out = pairs.data();
                for (int i = 0; i < SweepCopy::kGroup; i++) {
                    out[found].id0 = id0;
                    out[found].id1 = sorted.id[q + i];
                    found += (hits >> i) & 1;
                }
            }
            if (stop != 0) {
                break;
            }
        }
    }
    pairs.setSize(found);
    return true;
}

void dxSAPSpace::collide2(void *data, dxGeom *geom, dNearCallback *callback)
{
    dAASSERT(geom && callback);
    lock_count++;
    cleanGeoms();
    geom->recomputeAABB();
    for (int i = 0; i < GeomList.size(); i++) {
        dxGeom *g = GeomList[i];
        if (g->takesPartInCollision()) {
            collideAABBs(g, geom, data, callback);
        }
    }
    lock_count--;
}

// An axis field of 3 names no axis: its bounds positions would lie beyond the six box values.
static bool AxisOrderValid(int axisorder)
{
    return (axisorder & 3) != 3 && ((axisorder >> 2) & 3) != 3 && ((axisorder >> 4) & 3) != 3;
}

// Null when the space cannot be allocated or its parent cannot take it (the parent reported that).
extern "C" dxSpace *dSweepAndPruneSpaceCreate(dxSpace *space, int axisorder)
{
    dAASSERT(AxisOrderValid(axisorder));
    dxSAPSpace *sap = new dxSAPSpace(space, axisorder);
    if (sap != NULL && space != NULL && sap->parent_space != space) {
        delete sap;
        return NULL;
    }
    return sap;
}
