// The all-pairs space oracle: the pairs a pair search must report, worked out from the rules over
// every pair of members (enabled and not zero-sized, not on one body, category meeting collide
// bits either way, boxes overlapping or touching, both geoms' finer tests accepting), with nested
// spaces taking part as geoms whose bounds are the union of their members' bounds. It works for
// every space kind; PairRecorder collects what a search actually reported.
#ifndef KORV_TESTS_SUPPORT_SPACE_ORACLE_H
#define KORV_TESTS_SUPPORT_SPACE_ORACLE_H

#include <set>
#include <utility>
#include <vector>
#include <korv/collision.h>

namespace korvtest {

typedef std::pair<dGeomID, dGeomID> GeomPair;

// An unordered pair, the lower address first.
GeomPair Unordered(dGeomID a, dGeomID b);

// The bounds a space must use for a geom: the geom's own for a plain geom, the union of the
// members' (all zero for an empty space) for a space, and infinite ones for a quadtree or
// sweep-and-prune space, whose bounds are fixed at creation.
void OracleBounds(dGeomID g, double bounds[6]);

// Whether the pair filter must pass the pair (g1, g2), neither participation test included;
// without the box comparison when `compareBoxes` is false.
bool OracleFilterPasses(dGeomID g1, dGeomID g2, bool compareBoxes = true);
bool OracleTakesPart(dGeomID g);

// The unordered pairs dSpaceCollide(space) must report. A sweep-and-prune space compares no boxes
// for a geom unbounded on its sorting axis: such a geom pairs with every other that takes part,
// subject to the rest of the filter; `sapSortAxis` (0, 1, 2 for x, y, z) names that axis and is
// required for that kind, ignored for the others.
std::set<GeomPair> OracleSpacePairs(dSpaceID space, int sapSortAxis = -1);
// The ordered pairs (member, geom) a space's collide2 with an outside geom must report; the
// outside geom's own participation is not tested.
std::set<GeomPair> OracleMemberPairs(dSpaceID space, dGeomID geom);

// A near callback that records the pairs in the order they arrive.
struct PairRecorder {
    std::vector<GeomPair> pairs;
    static void callback(void *data, dGeomID o1, dGeomID o2);
    std::set<GeomPair> unordered() const;
    std::set<GeomPair> ordered() const;
    // Whether some pair arrived twice (in either order).
    bool hasRepeats() const;
};

} // namespace korvtest

#endif
