// Brute-force views and walks of the flattened layouts.

#include "tree_oracle.h"

#include <algorithm>

using namespace Pelzor;
using QirMaths::Point;

namespace pelzortest {

// Reduces node boxes and mesh triangles to plain min/max boxes, so that what a tree holds can be
// compared with the mesh itself. The viewTree overloads recurse from the root and record each
// node's box and triangles at the node's array position. walkQuery descends a tree with pruning,
// while scanQuery puts the same question to every triangle and needs no tree. One template pair
// serves the layout with leaf nodes and one the layout without, and the decoder passed in hides
// whether boxes are float or quantized.
Box boxOf(const CollisionAABB &b)
{
    return Box{b.mCenter - b.mExtents, b.mCenter + b.mExtents};
}

Box boxOf(const QirMaths::AABB &b)
{
    return Box{b.GetMin(), b.GetMax()};
}

// Scales the stored integers axis by axis. With a centre of 100 at coefficient 0.5 and an extent
// of 4 at 0.25, that axis spans 49 to 51.
Box decode(const QuantizedAABB &b, const Point &cc, const Point &ec)
{
    Point c, e;
    for (udword k = 0; k < 3; k++) {
        c[k] = float(b.mCenter[k]) * cc[k];
        e[k] = float(b.mExtents[k]) * ec[k];
    }
    return Box{c - e, c + e};
}

Box triangleBox(const MeshInterface &mesh, udword t)
{
    VertexPointers vp;
    ConversionArea vc;
    mesh.GetTriangle(vp, t, vc);
    Box b{*vp.Vertex[0], *vp.Vertex[0]};
    for (int k = 1; k < 3; k++) {
        b.min.Min(*vp.Vertex[k]);
        b.max.Max(*vp.Vertex[k]);
    }
    return b;
}

// The list must not be empty, because its first triangle seeds the union. Merging that triangle
// again in the loop changes nothing.
Box unionOfTriangles(const MeshInterface &mesh, const std::vector<udword> &triangles)
{
    Box u = triangleBox(mesh, triangles[0]);
    for (udword t : triangles) {
        const Box b = triangleBox(mesh, t);
        u.min.Min(b.min);
        u.max.Max(b.max);
    }
    return u;
}

namespace {

template <class Node, class Decoder>
void viewLeafLayout(const Node *base, const Node *node, std::vector<NodeView> &views, const Decoder &decodeBox,
                    std::vector<udword> &below)
{
    // The pointer difference is the node's array index, so base must be the start of the node
    // array and views must already have one entry per node.
    NodeView &v = views[size_t(node - base)];
    v.box = decodeBox(node->mAABB);
    if (node->IsLeaf()) {
        v.triangles.push_back(node->GetPrimitive());
    } else {
        std::vector<udword> pos, neg;
        viewLeafLayout(base, node->GetPos(), views, decodeBox, pos);
        viewLeafLayout(base, node->GetNeg(), views, decodeBox, neg);
        NodeView &again = views[size_t(node - base)];
        // Positive side first: callers see the triangles in walk order, not sorted.
        again.triangles = pos;
        again.triangles.insert(again.triangles.end(), neg.begin(), neg.end());
    }
    below = views[size_t(node - base)].triangles;
}

// Here a node has no leaf children: each side is either a triangle number or another node. A root
// with triangle 5 on its positive side and a child holding 2 and 7 on the other gives {2, 7} for
// the child and {5, 2, 7} for the root.
template <class Node, class Decoder>
void viewNoLeafLayout(const Node *base, const Node *node, std::vector<NodeView> &views, const Decoder &decodeBox,
                      std::vector<udword> &below)
{
    std::vector<udword> tris;
    if (node->HasPosLeaf()) {
        tris.push_back(node->GetPosPrimitive());
    } else {
        std::vector<udword> sub;
        viewNoLeafLayout(base, node->GetPos(), views, decodeBox, sub);
        tris.insert(tris.end(), sub.begin(), sub.end());
    }
    if (node->HasNegLeaf()) {
        tris.push_back(node->GetNegPrimitive());
    } else {
        std::vector<udword> sub;
        viewNoLeafLayout(base, node->GetNeg(), views, decodeBox, sub);
        tris.insert(tris.end(), sub.begin(), sub.end());
    }
    NodeView &v = views[size_t(node - base)];
    v.box = decodeBox(node->mAABB);
    v.triangles = tris;
    below = tris;
}

template <class Node, class Decoder>
void queryLeafLayout(const Node *node, const Decoder &decodeBox, const MeshInterface &mesh, const BoxQuery &q,
                     std::vector<udword> &out)
{
    // Only the pruning test uses the inflated box, so rounding in a rebuilt node box cannot hide a
    // triangle that just touches the query.
    if (!q.node(decodeBox(node->mAABB).inflated())) {
        return;
    }
    if (node->IsLeaf()) {
        // Acceptance depends on the triangle's own box, not the node's, which makes the result
        // comparable with scanQuery.
        if (q.node(triangleBox(mesh, node->GetPrimitive()))) {
            out.push_back(node->GetPrimitive());
        }
        return;
    }
    queryLeafLayout(node->GetPos(), decodeBox, mesh, q, out);
    queryLeafLayout(node->GetNeg(), decodeBox, mesh, q, out);
}

template <class Node, class Decoder>
void queryNoLeafLayout(const Node *node, const Decoder &decodeBox, const MeshInterface &mesh, const BoxQuery &q,
                       std::vector<udword> &out)
{
    if (!q.node(decodeBox(node->mAABB).inflated())) {
        return;
    }
    // A triangle stored directly in a node has no box of its own in the tree, so it goes straight
    // to the exact test.
    if (node->HasPosLeaf()) {
        if (q.node(triangleBox(mesh, node->GetPosPrimitive()))) out.push_back(node->GetPosPrimitive());
    } else {
        queryNoLeafLayout(node->GetPos(), decodeBox, mesh, q, out);
    }
    if (node->HasNegLeaf()) {
        if (q.node(triangleBox(mesh, node->GetNegPrimitive()))) out.push_back(node->GetNegPrimitive());
    } else {
        queryNoLeafLayout(node->GetNeg(), decodeBox, mesh, q, out);
    }
}

struct FloatDecoder {
    Box operator()(const CollisionAABB &b) const { return boxOf(b); }
};

// The coefficients belong to one tree, so a decoder must be built from the same tree whose nodes
// it reads.
struct QuantDecoder {
    Point cc, ec;
    Box operator()(const QuantizedAABB &b) const { return decode(b, cc, ec); }
};

} // namespace

std::vector<NodeView> viewTree(const AABBCollisionTree &tree)
{
    // Sized up front because the walk writes by index. A tree without nodes skips the walk, and an
    // entry the walk never reaches keeps an empty triangle list.
    std::vector<NodeView> views(tree.GetNbNodes());
    std::vector<udword> below;
    if (tree.GetNodes()) viewLeafLayout(tree.GetNodes(), tree.GetNodes(), views, FloatDecoder(), below);
    return views;
}

std::vector<NodeView> viewTree(const AABBNoLeafTree &tree)
{
    std::vector<NodeView> views(tree.GetNbNodes());
    std::vector<udword> below;
    if (tree.GetNodes()) viewNoLeafLayout(tree.GetNodes(), tree.GetNodes(), views, FloatDecoder(), below);
    return views;
}

std::vector<NodeView> viewTree(const AABBQuantizedTree &tree)
{
    std::vector<NodeView> views(tree.GetNbNodes());
    std::vector<udword> below;
    const QuantDecoder d{tree.mCenterCoeff, tree.mExtentsCoeff};
    if (tree.GetNodes()) viewLeafLayout(tree.GetNodes(), tree.GetNodes(), views, d, below);
    return views;
}

std::vector<NodeView> viewTree(const AABBQuantizedNoLeafTree &tree)
{
    std::vector<NodeView> views(tree.GetNbNodes());
    std::vector<udword> below;
    const QuantDecoder d{tree.mCenterCoeff, tree.mExtentsCoeff};
    if (tree.GetNodes()) viewNoLeafLayout(tree.GetNodes(), tree.GetNodes(), views, d, below);
    return views;
}

std::vector<NodeView> viewTree(const AABBOptimizedTree &tree, udword modelCode)
{
    // Other bits of the model code are masked off. The casts are unchecked, so the code must
    // describe the tree actually passed; the cast type then selects the overload.
    switch (modelCode & (PZR_NO_LEAF | PZR_QUANTIZED)) {
    case PZR_NO_LEAF | PZR_QUANTIZED: return viewTree(static_cast<const AABBQuantizedNoLeafTree &>(tree));
    case PZR_NO_LEAF: return viewTree(static_cast<const AABBNoLeafTree &>(tree));
    case PZR_QUANTIZED: return viewTree(static_cast<const AABBQuantizedTree &>(tree));
    default: return viewTree(static_cast<const AABBCollisionTree &>(tree));
    }
}

// The tree must have a root node, since the walkers read it at once.
std::vector<udword> walkQuery(const AABBOptimizedTree &tree, udword modelCode, const MeshInterface &mesh,
                              const BoxQuery &q)
{
    std::vector<udword> out;
    switch (modelCode & (PZR_NO_LEAF | PZR_QUANTIZED)) {
    case PZR_NO_LEAF | PZR_QUANTIZED: {
        const auto &t = static_cast<const AABBQuantizedNoLeafTree &>(tree);
        queryNoLeafLayout(t.GetNodes(), QuantDecoder{t.mCenterCoeff, t.mExtentsCoeff}, mesh, q, out);
        break;
    }
    case PZR_NO_LEAF:
        queryNoLeafLayout(static_cast<const AABBNoLeafTree &>(tree).GetNodes(), FloatDecoder(), mesh, q, out);
        break;
    case PZR_QUANTIZED: {
        const auto &t = static_cast<const AABBQuantizedTree &>(tree);
        queryLeafLayout(t.GetNodes(), QuantDecoder{t.mCenterCoeff, t.mExtentsCoeff}, mesh, q, out);
        break;
    }
    default:
        queryLeafLayout(static_cast<const AABBCollisionTree &>(tree).GetNodes(), FloatDecoder(), mesh, q, out);
        break;
    }
    // Walk order follows the tree's splits; sorting gives the ascending order scanQuery produces,
    // so the two vectors compare directly.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<udword> scanQuery(const MeshInterface &mesh, const BoxQuery &q)
{
    std::vector<udword> out;
    for (udword t = 0; t < mesh.GetNbTriangles(); t++) {
        if (q.node(triangleBox(mesh, t))) {
            out.push_back(t);
        }
    }
    return out;
}

// All copies share the same three vertices, so their boxes and centroids are exactly equal.
korvtest::TestMesh identicalTriangles(int copies)
{
    korvtest::TestMesh m;
    const uint32_t a = m.addVertex(0, 0, 0), b = m.addVertex(1, 0, 0), c = m.addVertex(0, 1, 0);
    for (int i = 0; i < copies; i++) m.addTriangle(a, b, c);
    return m;
}

korvtest::TestMesh concat(const korvtest::TestMesh &a, const korvtest::TestMesh &b)
{
    korvtest::TestMesh m = a;
    const uint32_t base = uint32_t(a.vertexCount());
    m.vertices.insert(m.vertices.end(), b.vertices.begin(), b.vertices.end());
    // Indices count vertices, not floats, hence the vertex count as offset: after a mesh of 8
    // vertices, triangle (0, 1, 2) becomes (8, 9, 10).
    for (uint32_t i : b.indices) m.indices.push_back(i + base);
    return m;
}

} // namespace pelzortest
