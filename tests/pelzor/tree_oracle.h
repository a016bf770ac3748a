// Brute-force views of the four flattened layouts for the collision-tree tests: every node's
// decoded box with the triangles below it, a pruned walk answering box queries, and the boxes of
// the mesh's triangles to compare against.
#ifndef KORV_TESTS_PELZOR_TREE_ORACLE_H
#define KORV_TESTS_PELZOR_TREE_ORACLE_H

#include "PELZOR/Pelzor.h"
#include "support/mesh_builder.h"

#include <math.h>

#include <vector>

namespace pelzortest {

struct Box {
    QirMaths::Point min, max;

    bool contains(const Box &b) const
    {
        return min.x <= b.min.x && min.y <= b.min.y && min.z <= b.min.z && max.x >= b.max.x &&
               max.y >= b.max.y && max.z >= b.max.z;
    }
    bool overlaps(const Box &b) const
    {
        return min.x <= b.max.x && b.min.x <= max.x && min.y <= b.max.y && b.min.y <= max.y &&
               min.z <= b.max.z && b.min.z <= max.z;
    }
    bool containsPoint(const QirMaths::Point &p) const
    {
        return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
    }
    // A node box is kept as centre and extents; rebuilding min and max from them can miss the
    // exact bounds by rounding. The inflated box allows for that (a few units in the last place).
    Box inflated() const
    {
        Box b = *this;
        for (udword k = 0; k < 3; k++) {
            const float tol = 1e-6f * (1.0f + fabsf(min[k]) + fabsf(max[k]));
            b.min[k] -= tol;
            b.max[k] += tol;
        }
        return b;
    }
};

// A node of any layout: its box (decoded for the quantised layouts) and every triangle below it,
// in walk order (positive side first).
struct NodeView {
    Box box;
    std::vector<udword> triangles;
};

Box boxOf(const Pelzor::CollisionAABB &b);
Box boxOf(const QirMaths::AABB &b);
Box decode(const Pelzor::QuantizedAABB &b, const QirMaths::Point &cc, const QirMaths::Point &ec);
Box triangleBox(const Pelzor::MeshInterface &mesh, udword t);
Box unionOfTriangles(const Pelzor::MeshInterface &mesh, const std::vector<udword> &triangles);

// Node views in array order; the triangles below node 0 are every triangle the tree reaches.
std::vector<NodeView> viewTree(const Pelzor::AABBCollisionTree &tree);
std::vector<NodeView> viewTree(const Pelzor::AABBNoLeafTree &tree);
std::vector<NodeView> viewTree(const Pelzor::AABBQuantizedTree &tree);
std::vector<NodeView> viewTree(const Pelzor::AABBQuantizedNoLeafTree &tree);
std::vector<NodeView> viewTree(const Pelzor::AABBOptimizedTree &tree, udword modelCode);

// The triangles whose boxes pass `test`, found by a walk that skips every node whose box fails
// `nodeTest`; sorted.
struct BoxQuery {
    bool point;            // point-in-box query (else box overlap)
    QirMaths::Point p;     // the point
    Box box;               // the box
    bool node(const Box &b) const { return point ? b.containsPoint(p) : b.overlaps(box); }
};
std::vector<udword> walkQuery(const Pelzor::AABBOptimizedTree &tree, udword modelCode,
                              const Pelzor::MeshInterface &mesh, const BoxQuery &q);
std::vector<udword> scanQuery(const Pelzor::MeshInterface &mesh, const BoxQuery &q);


// Points a single-precision, stride-12 mesh interface at a test mesh's arrays.
inline void bindMesh(Pelzor::MeshInterface &mi, const korvtest::TestMesh &mesh)
{
    mi.SetNbTriangles(udword(mesh.triangleCount()));
    mi.SetNbVertices(udword(mesh.vertexCount()));
    mi.SetPointers(reinterpret_cast<const QirMaths::IndexedTriangle *>(mesh.indices.data()),
                   reinterpret_cast<const QirMaths::Point *>(mesh.vertices.data()));
    mi.SetStrides(12, 12);
    mi.SetSingle(true);
}

// `copies` of one triangle: no split can tell them apart, so a build tree keeps them in one leaf
// whatever its limit.
korvtest::TestMesh identicalTriangles(int copies);
// The triangles of `b` after those of `a`, over both vertex sets.
korvtest::TestMesh concat(const korvtest::TestMesh &a, const korvtest::TestMesh &b);

// The splitting rules the triangle meshes build with.
const udword kMeshRules = Pelzor::SPLIT_SPLATTER_POINTS | Pelzor::SPLIT_BEST_AXIS | Pelzor::SPLIT_GEOM_CENTER;

} // namespace pelzortest

#endif
