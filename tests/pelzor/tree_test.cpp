// The generic build tree: subdivision rules, invalid splits, pools, walks, refits and the builders.

#include "tree_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Pelzor;
using namespace pelzortest;
using QirMaths::AABB;
using QirMaths::Point;
using korvtest::TestMesh;

namespace {

// Builds the generic tree over triangles, boxes and points, then checks its shape, its primitive
// slices and its boxes. The triangle tests go through one helper that keeps mesh interface,
// builder and tree together, since the builder points at the interface and a refit needs the
// builder again. The mesh is bound first, the settings follow, and only then is the tree built.
// Walk callbacks and a recursive leaf collector inspect the result.
struct TriangleTree {
    MeshInterface mi;
    AABBTreeOfTrianglesBuilder builder;
    AABBTree tree;

    // The default limit of 1 asks for one primitive per leaf. The interface keeps pointers into
    // the mesh's arrays, so a test that refits must keep the mesh alive, while one that reads only
    // the finished tree may pass a temporary.
    bool build(const TestMesh &mesh, udword rules, udword limit = 1)
    {
        bindMesh(mi, mesh);
        // This address is inside the same object, so a copied TriangleTree would still refer to
        // the original's interface.
        builder.mIMesh = &mi;
        builder.mSettings.mLimit = limit;
        builder.mSettings.mRules = rules;
        builder.mNbPrimitives = mi.GetNbTriangles();
        return tree.Build(&builder);
    }
};

// Leaves in walk order with their primitives, and a check that every node's slice is the
// concatenation of its children's.
void collectLeaves(const AABBTreeNode *node, std::vector<udword> &prims)
{
    if (node->IsLeaf()) {
        prims.insert(prims.end(), node->GetPrimitives(), node->GetPrimitives() + node->GetNbPrimitives());
        return;
    }
    const AABBTreeNode *p = node->GetPos(), *n = node->GetNeg();
    // Children own no index lists; they share the parent's. If 5 primitives split into 2 and 3,
    // the positive slice starts at the parent's offset 0 and the negative one at offset 2.
    EXPECT_EQ(p->GetPrimitives(), node->GetPrimitives());
    EXPECT_EQ(n->GetPrimitives(), node->GetPrimitives() + p->GetNbPrimitives());
    EXPECT_EQ(p->GetNbPrimitives() + n->GetNbPrimitives(), node->GetNbPrimitives());
    EXPECT_TRUE(p->GetNbPrimitives() > 0 && n->GetNbPrimitives() > 0);
    collectLeaves(p, prims);
    collectLeaves(n, prims);
}

bool countNodes(const AABBTreeNode *, udword, void *user)
{
    ++*static_cast<udword *>(user);
    // Returning true lets the walk carry on below this node.
    return true;
}

} // namespace

TEST(PelzorBuildTree, CompleteTreesPermuteThePrimitivesAndTakeEveryNodeFromThePool)
{
    for (const TestMesh &mesh : {korvtest::makeSoup(257, 4u), korvtest::makeDegenerate(), korvtest::makeCube(1, 1, 1)}) {
        for (udword rules : {kMeshRules, udword(SPLIT_LARGEST_AXIS), udword(SPLIT_BALANCED), udword(SPLIT_BEST_AXIS),
                             udword(SPLIT_FIFTY), udword(SPLIT_SPLATTER_POINTS)}) {
            TriangleTree t;
            ASSERT_TRUE(t.build(mesh, rules));
            const udword n = udword(mesh.triangleCount());
            EXPECT_TRUE(t.tree.IsComplete());
            // A binary tree with n one-primitive leaves has n - 1 inner nodes: 257 triangles give
            // 513 nodes.
            EXPECT_EQ(t.tree.GetNbNodes(), 2 * n - 1);
            std::vector<udword> prims;
            collectLeaves(&t.tree, prims);
            EXPECT_EQ(prims.size(), size_t(n));
            std::sort(prims.begin(), prims.end());
            // After sorting, entry i must be i, which rules out both lost and repeated primitives.
            for (udword i = 0; i < n; i++) ASSERT_EQ(prims[i], i);
            udword visited = 0;
            t.tree.Walk(countNodes, &visited);
            EXPECT_EQ(visited, 2 * n - 1);
            // Pool pairs sit above their parents; the last record stays a spare.
            for (udword i = 0; i + 1 < 2 * n - 1; i++) {
                const AABBTreeNode &node = t.tree.mPool[i];
                if (!node.IsLeaf()) {
                    EXPECT_GT(node.GetPos(), &node);
                }
            }
            // The root is the tree object itself and not a pool record, so only 2n - 2 of the 2n -
            // 1 records are taken.
            EXPECT_EQ(t.tree.mPool[2 * n - 2].GetNbPrimitives(), 0u);
            // One pool of nodes plus 4 bytes per primitive index: for 257 triangles, 513 records
            // and 1028 bytes.
            EXPECT_EQ(t.tree.GetUsedBytes(), (2 * n - 1) * udword(sizeof(AABBTreeNode)) + 4 * n);
        }
    }
}

TEST(PelzorBuildTree, OnePrimitiveIsACompleteSingleLeaf)
{
    TriangleTree t;
    ASSERT_TRUE(t.build(korvtest::makeSoup(1, 2u), kMeshRules));
    EXPECT_TRUE(t.tree.IsLeaf());
    EXPECT_EQ(t.tree.GetNbNodes(), 1u);
    EXPECT_TRUE(t.tree.IsComplete());
    // With limit 1 the pool exists even though the root never splits. Depth counts the root as
    // level 1.
    ASSERT_NE(t.tree.mPool, nullptr);
    EXPECT_EQ(t.tree.ComputeDepth(), 1u);
}

TEST(PelzorBuildTree, TwoTrianglesSplitAlongXLargerCentroidFirst)
{
    TestMesh m;
    m.addVertex(0, 0, 0), m.addVertex(1, 0, 0), m.addVertex(0, 1, 0);
    m.addVertex(3, 0, 0), m.addVertex(4, 0, 0), m.addVertex(3, 1, 0);
    m.addTriangle(0, 1, 2);
    m.addTriangle(3, 4, 5);
    TriangleTree t;
    ASSERT_TRUE(t.build(m, kMeshRules));
    EXPECT_EQ(t.tree.GetNbNodes(), 3u);
    ASSERT_FALSE(t.tree.IsLeaf());
    // The centroids differ only in x, 1/3 against 10/3, so any split value between them puts
    // triangle 1 on the positive side.
    EXPECT_EQ(t.tree.GetPos()->GetPrimitives()[0], 1u);
    EXPECT_EQ(t.tree.GetNeg()->GetPrimitives()[0], 0u);
}

TEST(PelzorBuildTree, IdenticalTrianglesAreHalvedForACompleteTreeAndLeftWholeOtherwise)
{
    TriangleTree t;
    ASSERT_TRUE(t.build(identicalTriangles(9), kMeshRules));
    // No plane separates equal centroids, so each of the 8 inner nodes of a 9-leaf tree counts one
    // invalid split before being halved.
    EXPECT_EQ(t.builder.GetNbInvalidSplits(), 8u);
    EXPECT_TRUE(t.tree.IsComplete());
    // Halving: n >> 1 positive, the rest negative.
    EXPECT_EQ(t.tree.GetPos()->GetNbPrimitives(), 4u);
    EXPECT_EQ(t.tree.GetNeg()->GetNbPrimitives(), 5u);

    TriangleTree four;
    ASSERT_TRUE(four.build(identicalTriangles(4), kMeshRules));
    // Four halve into 2 and 2, then into single triangles: three levels with the root.
    EXPECT_EQ(four.tree.ComputeDepth(), 3u);

    TriangleTree limited;
    ASSERT_TRUE(limited.build(identicalTriangles(9), kMeshRules, 2));
    // With a limit above 1 an invalid split is not forced, so the root keeps all 9 triangles
    // despite the limit of 2, and no pool is left.
    EXPECT_TRUE(limited.tree.IsLeaf());
    EXPECT_EQ(limited.tree.GetNbPrimitives(), 9u);
    EXPECT_EQ(limited.tree.mPool, nullptr);
}

TEST(PelzorBuildTree, WithoutASplitRuleTheRootStaysALeaf)
{
    for (udword rules : {0u, udword(SPLIT_GEOM_CENTER)}) {
        TriangleTree t;
        // The build still succeeds: SPLIT_GEOM_CENTER alone chooses no axis, so six triangles stay
        // in one leaf and the tree is not complete.
        ASSERT_TRUE(t.build(korvtest::makeSoup(6, 1u), rules));
        EXPECT_EQ(t.tree.GetNbNodes(), 1u);
        EXPECT_FALSE(t.tree.IsComplete());
    }
    AABBTree tree;
    EXPECT_FALSE(tree.Build(nullptr));
    AABBTreeOfTrianglesBuilder empty;
    EXPECT_FALSE(tree.Build(&empty));
}

TEST(PelzorBuildTree, RuleChoicesOnBoxes)
{
    // Largest axis with extents (2, 2, 1): x wins the tie with y.
    std::vector<AABB> boxes(4);
    const float xs[4] = {-2, -1, 1, 2};
    // The y values run against x and reach only 1.98, so splitting on y would put boxes 0 and 1 on
    // the positive side instead of 2 and 3. The result therefore shows which of the two axes was
    // used.
    for (int i = 0; i < 4; i++) boxes[i].SetCenterExtents(Point(xs[i], xs[3 - i] * 0.99f, 0.5f * xs[i]), Point(0, 0, 0));
    AABBTreeOfAABBsBuilder builder;
    builder.mAABBArray = boxes.data();
    builder.mNbPrimitives = 4;
    builder.mSettings.mRules = SPLIT_LARGEST_AXIS;
    AABBTree tree;
    ASSERT_TRUE(tree.Build(&builder));
    // Positive side: the boxes above the centre along x (indices 2 and 3).
    std::vector<udword> pos(tree.GetPos()->GetPrimitives(), tree.GetPos()->GetPrimitives() + 2);
    std::sort(pos.begin(), pos.end());
    EXPECT_EQ(pos, (std::vector<udword>{2, 3}));

    // Balanced: x and y both split 2 against 2, x is taken.
    builder.mSettings.mRules = SPLIT_BALANCED;
    ASSERT_TRUE(tree.Build(&builder));
    // The slice is fetched again because the tree has been rebuilt. Using its real count makes an
    // uneven split fail the comparison.
    pos.assign(tree.GetPos()->GetPrimitives(), tree.GetPos()->GetPrimitives() + tree.GetPos()->GetNbPrimitives());
    std::sort(pos.begin(), pos.end());
    EXPECT_EQ(pos, (std::vector<udword>{2, 3}));
}

TEST(PelzorBuildTree, BothRefitsRestoreTheBoxesAfterTheTrianglesMove)
{
    TestMesh mesh = korvtest::makeSoup(80, 8u);
    TriangleTree t;
    ASSERT_TRUE(t.build(mesh, kMeshRules));
    for (float &v : mesh.vertices) v = v * 1.5f + 3.0f;
    t.mi.SetPointers(reinterpret_cast<const QirMaths::IndexedTriangle *>(mesh.indices.data()),
                     reinterpret_cast<const Point *>(mesh.vertices.data()));

    // Refit recomputes every box from its slice: exactly the builder's box.
    ASSERT_TRUE(t.tree.Refit(&t.builder));
    struct Check {
        // A static member converts to the plain function pointer Walk takes; the builder travels
        // through the user argument.
        static bool node(const AABBTreeNode *n, udword, void *user)
        {
            const AABBTreeOfTrianglesBuilder *b = static_cast<const AABBTreeOfTrianglesBuilder *>(user);
            AABB expected;
            b->ComputeGlobalBox(n->GetPrimitives(), n->GetNbPrimitives(), expected);
            const Box e = boxOf(expected), got = boxOf(*n->GetAABB());
            // Containment is tested both ways, because one direction alone would accept a box that
            // is too large or too small.
            EXPECT_TRUE(e.inflated().contains(got) && got.inflated().contains(e))
                << n->GetNbPrimitives() << " primitives: expected " << e.min.x << " " << e.min.y << " " << e.min.z
                << " / " << e.max.x << " " << e.max.y << " " << e.max.z << ", got " << got.min.x << " " << got.min.y
                << " " << got.min.z << " / " << got.max.x << " " << got.max.y << " " << got.max.z;
            return true;
        }
    };
    t.tree.Walk(Check::node, &t.builder);

    // Negation swaps the roles of min and max: a span of 2 to 5 becomes -5 to -2. The array is
    // changed in place, so the pointers set earlier still reach it.
    for (float &v : mesh.vertices) v = -v;
    ASSERT_TRUE(t.tree.Refit2(&t.builder));
    t.tree.Walk(Check::node, &t.builder);
    EXPECT_FALSE(t.tree.Refit(nullptr));
    EXPECT_FALSE(t.tree.Refit2(nullptr));
}

TEST(PelzorBuildTree, VertexBuilderSplitsPointsAtTheirMean)
{
    std::vector<Point> pts = {Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0), Point(10, 0, 0)};
    AABBTreeOfVerticesBuilder builder;
    builder.mVertexArray = pts.data();
    builder.mNbPrimitives = 4;
    builder.mSettings.mRules = SPLIT_LARGEST_AXIS | SPLIT_GEOM_CENTER;
    AABBTree tree;
    ASSERT_TRUE(tree.Build(&builder));
    // Mean 3.25: only the point at 10 lies above it.
    EXPECT_EQ(tree.GetPos()->GetNbPrimitives(), 1u);
    EXPECT_EQ(tree.GetPos()->GetPrimitives()[0], 3u);
    // The points 0, 1 and 2 go on splitting, first about their mean of 1, until each leaf holds
    // one.
    EXPECT_TRUE(tree.IsComplete());
}
