// The all-pairs space oracle and the pair recorder.

#include "support/space_oracle.h"

#include <float.h>
#include <math.h>
#include <gtest/gtest.h>

#include "collision_kernel.h"

namespace korvtest {

// Gives (a, b) and (b, a) the same key, so a set holds the pair once.
GeomPair Unordered(dGeomID a, dGeomID b) { return a < b ? GeomPair(a, b) : GeomPair(b, a); }

void OracleBounds(dGeomID g, double bounds[6])
{
    // These kinds are given bounds that overlap every box, whatever their members are, so the box
    // comparison cannot reject them.
    if (dGeomIsSpace(g) && (dSpaceGetClass((dSpaceID)g) == dQuadTreeSpaceClass ||
                            dSpaceGetClass((dSpaceID)g) == dSweepAndPruneSpaceClass)) {
        for (int i = 0; i < 6; i++) {
            bounds[i] = (i % 2 == 0) ? -INFINITY : INFINITY;
        }
        return;
    }
    if (!dGeomIsSpace(g)) {
        dReal aabb[6];
        dGeomGetAABB(g, aabb);
        for (int i = 0; i < 6; i++) {
            bounds[i] = aabb[i];
        }
        return;
    }
    dSpaceID space = (dSpaceID)g;
    const int n = dSpaceGetNumGeoms(space);
    for (int i = 0; i < 6; i++) {
        bounds[i] = 0;
    }
    // Nested spaces are resolved by recursion. The first member replaces the zeros set above
    // instead of joining them; otherwise a lone member spanning [2, 3] would give [0, 3].
    for (int k = 0; k < n; k++) {
        double member[6];
        OracleBounds(dSpaceGetGeom(space, k), member);
        for (int axis = 0; axis < 3; axis++) {
            if (k == 0 || member[2 * axis] < bounds[2 * axis]) {
                bounds[2 * axis] = member[2 * axis];
            }
            if (k == 0 || member[2 * axis + 1] > bounds[2 * axis + 1]) {
                bounds[2 * axis + 1] = member[2 * axis + 1];
            }
        }
    }
}

bool OracleTakesPart(dGeomID g)
{
    return dGeomIsEnabled(g) && (((dxGeom *)g)->gflags & GEOM_ZERO_SIZED) == 0;
}

bool OracleFilterPasses(dGeomID g1, dGeomID g2, bool compareBoxes)
{
    // Two geoms without a body both return NULL, which must not count as sharing one.
    if (dGeomGetBody(g1) != NULL && dGeomGetBody(g1) == dGeomGetBody(g2)) {
        return false;
    }
    // One matching direction is enough. Category 1 with collide bits 2 meets category 2 with
    // collide bits 0: the first test gives 0, the second 2, so the pair stays.
    if ((dGeomGetCategoryBits(g1) & dGeomGetCollideBits(g2)) == 0 &&
        (dGeomGetCategoryBits(g2) & dGeomGetCollideBits(g1)) == 0) {
        return false;
    }
    double b1[6], b2[6];
    OracleBounds(g1, b1);
    OracleBounds(g2, b2);
    // The comparisons are strict, so [0, 1] and [1, 2] touch and still pass. Without compareBoxes
    // the loop ends before its first axis.
    for (int axis = 0; compareBoxes && axis < 3; axis++) {
        if (b1[2 * axis] > b2[2 * axis + 1] || b1[2 * axis + 1] < b2[2 * axis]) {
            return false;
        }
    }
    // The bounds began as dReal values or infinities, so narrowing them back loses nothing. Each
    // geom then tests the other's box, and either one can refuse the pair.
    dReal a1[6], a2[6];
    for (int i = 0; i < 6; i++) {
        a1[i] = (dReal)b1[i];
        a2[i] = (dReal)b2[i];
    }
    return ((dxGeom *)g1)->AABBTest(g2, a2) != 0 && ((dxGeom *)g2)->AABBTest(g1, a1) != 0;
}

// Whether a geom's bounds reach beyond the largest float on the axis (the maximum is +infinity).
static bool unboundedOn(dGeomID g, int axis)
{
    double b[6];
    OracleBounds(g, b);
    return b[2 * axis + 1] > FLT_MAX;
}

std::set<GeomPair> OracleSpacePairs(dSpaceID space, int sapSortAxis)
{
    const bool sap = dSpaceGetClass(space) == dSweepAndPruneSpaceClass;
    EXPECT_TRUE(!sap || (sapSortAxis >= 0 && sapSortAxis < 3)) << "a sweep-and-prune space needs its sorting axis";
    std::vector<dGeomID> members;
    for (int k = 0; k < dSpaceGetNumGeoms(space); k++) {
        members.push_back(dSpaceGetGeom(space, k));
    }
    std::vector<bool> unbounded(members.size(), false);
    // For other kinds of space the flags stay false, so their boxes are always compared.
    for (size_t i = 0; sap && i < members.size(); i++) {
        unbounded[i] = unboundedOn(members[i], sapSortAxis);
    }
    std::set<GeomPair> pairs;
    for (size_t i = 0; i < members.size(); i++) {
        for (size_t j = i + 1; j < members.size(); j++) {
            // One unbounded member on either side is enough to drop the box comparison for the
            // pair; the body, category and finer tests still apply.
            if (OracleTakesPart(members[i]) && OracleTakesPart(members[j]) &&
                OracleFilterPasses(members[i], members[j], !(unbounded[i] || unbounded[j]))) {
                pairs.insert(Unordered(members[i], members[j]));
            }
        }
    }
    return pairs;
}

std::set<GeomPair> OracleMemberPairs(dSpaceID space, dGeomID geom)
{
    std::set<GeomPair> pairs;
    for (int k = 0; k < dSpaceGetNumGeoms(space); k++) {
        dGeomID m = dSpaceGetGeom(space, k);
        if (OracleTakesPart(m) && OracleFilterPasses(m, geom)) {
            // Kept as (member, geom) rather than sorted by address, so it compares with the
            // recorder's ordered() and not with unordered().
            pairs.insert(GeomPair(m, geom));
        }
    }
    return pairs;
}

// The data pointer given to the search must be the address of the recorder itself.
void PairRecorder::callback(void *data, dGeomID o1, dGeomID o2)
{
    ((PairRecorder *)data)->pairs.push_back(GeomPair(o1, o2));
}

std::set<GeomPair> PairRecorder::unordered() const
{
    std::set<GeomPair> s;
    for (const GeomPair &p : pairs) {
        s.insert(Unordered(p.first, p.second));
    }
    return s;
}

std::set<GeomPair> PairRecorder::ordered() const { return std::set<GeomPair>(pairs.begin(), pairs.end()); }

// The set merges repeats while the vector keeps them: (a, b) followed by (b, a) leaves 1 against
// 2.
bool PairRecorder::hasRepeats() const { return unordered().size() != pairs.size(); }

} // namespace korvtest
