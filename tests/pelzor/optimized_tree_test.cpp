// The four flattened layouts over grid, terrain, soup, degenerate, cube and far-from-origin meshes:
// box containment, quantised containment, every triangle reached once, refit, and pruned walks
// answering box queries exactly like a scan of every triangle.

#include "tree_oracle.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

using namespace Pelzor;
using namespace pelzortest;
using QirMaths::Point;
using korvtest::TestMesh;

namespace {

// The name goes into the failure messages, since a single test loops over many meshes and the
// assertion alone would not tell which one failed.
struct NamedMesh {
    const char *name;
    TestMesh mesh;
};

// Builds the meshes anew on each call and returns them by value, so a caller has to keep the
// vector alive while a bound MeshInterface still reads one of them.
std::vector<NamedMesh> testMeshes()
{
    return {
        {"grid", korvtest::makeGrid(12, 9, 0.5f, -3.0f, -2.0f)},
        {"terrain", korvtest::makeTerrain(16, 14, 0.25f, [](float x, float y) { return sinf(x * 1.3f) * cosf(y); })},
        {"soup", korvtest::makeSoup(300, 7u)},
        {"degenerate", korvtest::makeDegenerate()},
        {"cube", korvtest::makeCube(1.0f, 2.0f, 0.5f, 3.0f, -1.0f, 2.0f)},
        {"far", korvtest::makeFarFromOrigin(64)},
        {"far-and-near", [] {
             // Adds one triangle spanning 100 units on each axis to the far mesh. A quantised tree
             // has one scale per axis for all its records, so this large box makes the quantum
             // coarse for the other triangles as well.
             TestMesh m = korvtest::makeFarFromOrigin(40);
             const uint32_t a = m.addVertex(-50, -50, -50), b = m.addVertex(50, -50, 0), c = m.addVertex(0, 50, 50);
             m.addTriangle(a, b, c);
             return m;
         }()},
        {"flat-offset", korvtest::makeGrid(7, 5, 0.37f, 11.3f, -4.1f)},
    };
}

// A flat grid lifted off z = 0: the centres do not quantise exactly on the flat axis.
TestMesh liftedGrid(float z)
{
    TestMesh m = korvtest::makeGrid(9, 6, 0.3f, 1.7f, -0.9f);
    for (size_t v = 0; v < m.vertexCount(); v++) {
        // Vertices are stored as consecutive x, y, z floats, so the z of vertex 2 is element 3 * 2
        // + 2 = 8.
        m.vertices[3 * v + 2] = z;
    }
    return m;
}

// The four layouts flattened from one source tree. Sharing the source is what lets the tests
// compare records of a float layout and its quantised counterpart index by index.
struct Layouts {
    AABBCollisionTree collision;
    AABBNoLeafTree noLeaf;
    AABBQuantizedTree quantized;
    AABBQuantizedNoLeafTree quantizedNoLeaf;

    bool build(AABBTree &source)
    {
        // The chain stops at the first layout that fails and leaves the later ones unbuilt, so
        // callers assert the result before they read any of the trees.
        return collision.Build(&source) && noLeaf.Build(&source) && quantized.Build(&source) &&
               quantizedNoLeaf.Build(&source);
    }
    // Maps a combination of the two flag bits to its tree. Code 0 takes the default branch and
    // gives the plain collision layout. The reference is valid only as long as this Layouts
    // object.
    const AABBOptimizedTree &get(udword code) const
    {
        switch (code) {
        case PZR_NO_LEAF | PZR_QUANTIZED: return quantizedNoLeaf;
        case PZR_NO_LEAF: return noLeaf;
        case PZR_QUANTIZED: return quantized;
        default: return collision;
        }
    }
};

const udword kCodes[4] = {0, PZR_NO_LEAF, PZR_QUANTIZED, PZR_NO_LEAF | PZR_QUANTIZED};

// Builds the pointer-based source tree that the layouts are flattened from. The mesh must already
// be bound, because the triangle count is read from it here.
bool buildSource(AABBTree &tree, const MeshInterface &mi, udword rules)
{
    AABBTreeOfTrianglesBuilder builder;
    builder.mIMesh = &mi;
    // At most one triangle per leaf makes the tree complete, and the four layouts refuse a source
    // that is not.
    builder.mSettings.mLimit = 1;
    builder.mSettings.mRules = rules;
    builder.mNbPrimitives = mi.GetNbTriangles();
    return tree.Build(&builder);
}

// Binds the mesh and builds a complete source tree with the triangle meshes' rules.
bool bindAndBuild(MeshInterface &mi, AABBTree &source, const TestMesh &mesh)
{
    // Binding comes first because the build reads the triangle count through the interface. The
    // interface reads the mesh's own arrays rather than a copy, so the mesh must outlive it; the
    // refit tests rely on this when they move vertices in place.
    bindMesh(mi, mesh);
    return buildSource(source, mi, kMeshRules);
}

std::vector<udword> allTriangles(udword n)
{
    std::vector<udword> v(n);
    for (udword i = 0; i < n; i++) v[i] = i;
    return v;
}

// Every node box holds the boxes of the triangles below it, and the root reaches each triangle once.
void expectTreeInvariants(const std::vector<NodeView> &views, const MeshInterface &mi, const std::string &what)
{
    // A fatal assertion in a void helper ends only the helper, and the calling test goes on. It is
    // needed here because the next step reads the root from views[0].
    ASSERT_FALSE(views.empty()) << what;
    std::vector<udword> reached = views[0].triangles;
    std::sort(reached.begin(), reached.end());
    // Comparing the sorted list with 0 to n - 1 catches both losses and repeats: for three
    // triangles, 0, 2 and 0, 0, 2 both differ from 0, 1, 2.
    EXPECT_EQ(reached, allTriangles(mi.GetNbTriangles())) << what;
    for (size_t i = 0; i < views.size(); i++) {
        for (udword t : views[i].triangles) {
            // The node box is inflated before the comparison, which makes this check looser than
            // the direct containment test between quantised and float records.
            if (!views[i].box.inflated().contains(triangleBox(mi, t))) {
                ADD_FAILURE() << what << ": node " << i << " misses triangle " << t;
                // One miss is enough to fail, and returning here keeps a broken tree from
                // reporting a failure for each triangle of each node.
                return;
            }
        }
    }
}

// Draws a box that may lie inside, across or outside the given bounds, so that queries include
// misses. For bounds 0 to 10 the centre falls between -2 and 12 and the half size between 0 and 3,
// which keeps the box within -5 to 15.
Box randomBox(std::mt19937 &rng, const Box &around)
{
    Point size = around.max - around.min;
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    std::uniform_real_distribution<float> s(0.0f, 0.3f);
    Box b;
    for (udword k = 0; k < 3; k++) {
        const float c = around.min[k] + u(rng) * size[k];
        // On a flat axis the size is 0 and the centre lands exactly on the plane. Using 1 in place
        // of the size gives a half size of up to 0.3, so the box has some thickness around the
        // plane instead of collapsing onto it.
        const float h = s(rng) * (size[k] > 0 ? size[k] : 1.0f);
        b.min[k] = c - h;
        b.max[k] = c + h;
    }
    return b;
}

// Draws a point within the bounds. On an axis of zero size it returns the minimum exactly, so
// points for a flat mesh lie in its plane.
Point randomPoint(std::mt19937 &rng, const Box &around)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Point p;
    for (udword k = 0; k < 3; k++) p[k] = around.min[k] + u(rng) * (around.max[k] - around.min[k]);
    return p;
}

// Random box-overlap and point queries, plus a point at each triangle's first corner (always a hit).
void expectQueriesMatchScan(const AABBOptimizedTree &tree, udword code, const MeshInterface &mi,
                            const Box &bounds, const std::string &what)
{
    // The fixed seed gives each layout the same queries when the bounds are the same, so a failure
    // in one layout can be compared directly with the others.
    std::mt19937 rng(1234);
    for (int i = 0; i < 120; i++) {
        // Even rounds are point queries and odd rounds box queries, 60 of each. Both shapes are
        // drawn every time, and the braces guarantee that the point is drawn before the box.
        BoxQuery q{i % 2 == 0, randomPoint(rng, bounds), randomBox(rng, bounds)};
        ASSERT_EQ(walkQuery(tree, code, mi, q), scanQuery(mi, q)) << what << " query " << i;
    }
    // Samples every seventh triangle to limit the cost: 300 triangles give 43 queries. The point
    // used is the minimum corner of the triangle's box, so it lies right on the border, where a
    // box that is slightly too small would lose it.
    for (udword t = 0; t < mi.GetNbTriangles(); t += 7) {
        BoxQuery q{true, triangleBox(mi, t).min, Box()};
        const std::vector<udword> hits = walkQuery(tree, code, mi, q);
        ASSERT_EQ(hits, scanQuery(mi, q)) << what << " corner of " << t;
        // Equality with the scan would also hold if both missed the triangle, so its presence is
        // checked separately. The binary search relies on the hits being in ascending order.
        ASSERT_TRUE(std::binary_search(hits.begin(), hits.end(), t)) << what;
    }
}

} // namespace

TEST(PelzorOptimizedTree, AllLayoutsContainTheirTrianglesAndAnswerQueriesLikeAScan)
{
    // The vector returned by the call lives until the loop ends, so the mesh bound inside the body
    // stays valid.
    for (const NamedMesh &nm : testMeshes()) {
        MeshInterface mi;
        bindMesh(mi, nm.mesh);
        // The casts give the list a single element type, which a braced list in a range loop
        // requires. Different split rules give differently shaped trees over the same triangles.
        for (udword rules : {kMeshRules, udword(SPLIT_LARGEST_AXIS), udword(SPLIT_BALANCED | SPLIT_GEOM_CENTER)}) {
            AABBTree source;
            ASSERT_TRUE(buildSource(source, mi, rules)) << nm.name;
            ASSERT_TRUE(source.IsComplete()) << nm.name;
            Layouts layouts;
            ASSERT_TRUE(layouts.build(source)) << nm.name;
            // A binary tree with n single-triangle leaves has n - 1 inner nodes and 2n - 1 nodes
            // in total. With 12 triangles the layouts with leaves hold 23 records and the no-leaf
            // ones 11.
            EXPECT_EQ(layouts.collision.GetNbNodes(), 2 * mi.GetNbTriangles() - 1);
            EXPECT_EQ(layouts.noLeaf.GetNbNodes(), mi.GetNbTriangles() - 1);
            EXPECT_EQ(layouts.quantized.GetNbNodes(), 2 * mi.GetNbTriangles() - 1);
            EXPECT_EQ(layouts.quantizedNoLeaf.GetNbNodes(), mi.GetNbTriangles() - 1);

            const Box bounds = boxOf(*source.GetAABB());
            for (udword code : kCodes) {
                const std::string what = std::string(nm.name) + " rules " + std::to_string(rules) + " layout " +
                                         std::to_string(code);
                // The code passed along must match the tree it selects, because the base reference
                // alone does not tell the helper how to read the records.
                expectTreeInvariants(viewTree(layouts.get(code), code), mi, what);
                expectQueriesMatchScan(layouts.get(code), code, mi, bounds, what);
            }

            // The quantised records decode to boxes holding the float records of the same index.
            const auto floatLeaf = viewTree(layouts.collision), quantLeaf = viewTree(layouts.quantized);
            const auto floatNoLeaf = viewTree(layouts.noLeaf), quantNoLeaf = viewTree(layouts.quantizedNoLeaf);
            for (size_t i = 0; i < floatLeaf.size(); i++) {
                // No inflation here: the decoded box must hold the float box exactly, so
                // quantising may only ever enlarge a box.
                ASSERT_TRUE(quantLeaf[i].box.contains(floatLeaf[i].box)) << nm.name << " leaf record " << i;
            }
            for (size_t i = 0; i < floatNoLeaf.size(); i++) {
                ASSERT_TRUE(quantNoLeaf[i].box.contains(floatNoLeaf[i].box)) << nm.name << " no-leaf record " << i;
            }
        }
    }
}

// The float layouts copy the build tree's boxes: each record's box is exactly its source node's.
TEST(PelzorOptimizedTree, FloatLayoutsKeepTheSourceBoxes)
{
    const TestMesh mesh = korvtest::makeSoup(50, 3u);
    MeshInterface mi;
    AABBTree source;
    ASSERT_TRUE(bindAndBuild(mi, source, mesh));
    AABBCollisionTree tree;
    ASSERT_TRUE(tree.Build(&source));
    const auto views = viewTree(tree);
    for (const NodeView &v : views) {
        // The union of the triangles' boxes is the box the builder computed for that slice.
        const Box u = unionOfTriangles(mi, v.triangles);
        // The expected box takes the same route through centre and extents as the stored one, so
        // both carry the same rounding and can be compared with ==. Comparing with the raw minimum
        // and maximum could fail in the last bit.
        QirMaths::AABB expected;
        expected.SetMinMax(u.min, u.max);
        const Box e = boxOf(expected);
        EXPECT_TRUE(e.min == v.box.min && e.max == v.box.max);
    }
}

// A zero extent on a flat axis, centres that do not quantise exactly, and boxes smaller than one
// centre quantum: the decoded boxes still hold their triangles.
TEST(PelzorOptimizedTree, QuantisedBoxesContainTheirTrianglesForZeroAndTinyExtents)
{
    struct Case {
        const char *name;
        TestMesh mesh;
    } cases[] = {
        {"flat at z = 0", korvtest::makeGrid(9, 6, 0.3f, 1.7f, -0.9f)},
        {"flat at z = 5.3", liftedGrid(5.3f)},
        {"flat at z = -1234.567", liftedGrid(-1234.567f)},
        {"1 cm at x = 1000", korvtest::makeFarFromOrigin(200)},
        {"1 mm at x = 3000", korvtest::makeFarFromOrigin(100, 3000.0f, 0.001f)},
    };
    for (const Case &c : cases) {
        MeshInterface mi;
        bindMesh(mi, c.mesh);
        AABBTree source;
        ASSERT_TRUE(buildSource(source, mi, kMeshRules));
        Layouts layouts;
        ASSERT_TRUE(layouts.build(source));
        // Only the quantised layouts are examined for containment of triangles; the float
        // collision tree below serves as the reference for their boxes.
        for (udword code : {udword(PZR_QUANTIZED), udword(PZR_QUANTIZED | PZR_NO_LEAF)}) {
            expectTreeInvariants(viewTree(layouts.get(code), code), mi, c.name);
        }
        const auto floatLeaf = viewTree(layouts.collision), quantLeaf = viewTree(layouts.quantized);
        for (size_t i = 0; i < floatLeaf.size(); i++) {
            ASSERT_TRUE(quantLeaf[i].box.contains(floatLeaf[i].box)) << c.name << " record " << i;
        }
    }

    // A mesh in the plane z = 0 has nothing to scale on z: coefficient 0, every z extent the widest.
    const TestMesh flat = korvtest::makeGrid(5, 4, 1.0f);
    MeshInterface mi;
    bindMesh(mi, flat);
    AABBTree source;
    ASSERT_TRUE(buildSource(source, mi, kMeshRules));
    AABBQuantizedTree tree;
    ASSERT_TRUE(tree.Build(&source));
    EXPECT_EQ(tree.mExtentsCoeff.z, 0.0f);
    for (udword i = 0; i < tree.GetNbNodes(); i++) {
        // The stored extent is multiplied by the coefficient when decoded, and 0xFFFF * 0 is still
        // 0, so the box stays flat on z whatever the stored value.
        EXPECT_EQ(tree.GetNodes()[i].mAABB.mExtents[2], 0xFFFF);
    }
    // Off the flat axis the factors are the reciprocals of 32767 over the largest value.
    float maxE = 0.0f;
    AABBCollisionTree floatTree;
    ASSERT_TRUE(floatTree.Build(&source));
    // The float tree built from the same source supplies the largest x extent, as its records are
    // not quantised. If that were 2.5, the expected factor would be 2.5 / 32767, about 0.0000763.
    for (udword i = 0; i < floatTree.GetNbNodes(); i++) maxE = std::max(maxE, floatTree.GetNodes()[i].mAABB.mExtents.x);
    EXPECT_FLOAT_EQ(tree.mExtentsCoeff.x, maxE / 32767.0f);
}

TEST(PelzorOptimizedTree, NoLeafRefitGivesEveryNodeTheBoxOfItsMovedTriangles)
{
    // The loop variable is a copy on purpose: its vertices are moved below, and the interface is
    // bound to this copy.
    for (TestMesh mesh : {korvtest::makeTerrain(12, 12, 0.5f, [](float x, float y) { return x * y * 0.1f; }),
                          korvtest::makeSoup(200, 11u)}) {
        MeshInterface mi;
        bindMesh(mi, mesh);
        AABBTree source;
        ASSERT_TRUE(buildSource(source, mi, kMeshRules));
        AABBNoLeafTree tree;
        ASSERT_TRUE(tree.Build(&source));

        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-1.5f, 1.5f);
        // Each coordinate moves independently by up to 1.5, so triangles change shape as well as
        // place. The vertex count and the triangle indices stay the same, and so does the tree's
        // structure; only the boxes have to follow.
        for (float &v : mesh.vertices) v += d(rng);
        ASSERT_TRUE(tree.Refit(&mi));

        const auto views = viewTree(tree);
        // The query bounds come from the refitted root, since the source tree still has the boxes
        // of the unmoved mesh.
        Box bounds = views[0].box;
        for (size_t i = 0; i < views.size(); i++) {
            const Box u = unionOfTriangles(mi, views[i].triangles);
            // Rebuilt from children's centre ± extents, the bounds may differ from the exact
            // minimum and maximum by rounding only.
            for (udword k = 0; k < 3; k++) {
                // The tolerance grows with the size of the coordinates, as rounding does: for a
                // minimum of -3 and a maximum of 2 it is 1e-5 * (1 + 3 + 2) = 6e-5.
                const float tol = 1e-5f * (1.0f + fabsf(u.min[k]) + fabsf(u.max[k]));
                EXPECT_NEAR(views[i].box.min[k], u.min[k], tol) << "node " << i;
                EXPECT_NEAR(views[i].box.max[k], u.max[k], tol) << "node " << i;
            }
        }
        expectQueriesMatchScan(tree, PZR_NO_LEAF, mi, bounds, "refitted");
        // The other layouts cannot be refitted and leave their boxes alone.
        AABBCollisionTree c;
        AABBQuantizedTree q;
        AABBQuantizedNoLeafTree qn;
        ASSERT_TRUE(c.Build(&source) && q.Build(&source) && qn.Build(&source));
        EXPECT_FALSE(c.Refit(&mi));
        EXPECT_FALSE(q.Refit(&mi));
        EXPECT_FALSE(qn.Refit(&mi));
        // Even the layout that supports refitting returns false when it is given no mesh.
        EXPECT_FALSE(tree.Refit(nullptr));
    }
}

TEST(PelzorOptimizedTree, TwoTrianglesFlattenIntoTheExpectedRecords)
{
    // Two unit triangles with centroids at x = 1/3 and x = 13/3. They are apart only on x, which
    // makes the split, and so the record order, predictable.
    TestMesh mesh;
    mesh.addVertex(0, 0, 0);
    mesh.addVertex(1, 0, 0);
    mesh.addVertex(0, 1, 0);
    mesh.addVertex(4, 0, 0);
    mesh.addVertex(5, 0, 0);
    mesh.addVertex(4, 1, 0);
    mesh.addTriangle(0, 1, 2);
    mesh.addTriangle(3, 4, 5);
    MeshInterface mi;
    AABBTree source;
    ASSERT_TRUE(bindAndBuild(mi, source, mesh));

    AABBCollisionTree c;
    ASSERT_TRUE(c.Build(&source));
    ASSERT_EQ(c.GetNbNodes(), 3u);
    const AABBCollisionNode *n = c.GetNodes();
    // The root's children occupy the two records right after it, the positive one first.
    EXPECT_EQ(n[0].GetPos(), &n[1]);
    EXPECT_EQ(n[0].GetNeg(), &n[2]);
    // The triangle with the larger centroid x goes to the positive side.
    EXPECT_EQ(n[1].mData, size_t(3));
    // Leaf data holds twice the triangle index plus one: triangle 1 gives 3 in the positive record
    // and triangle 0 gives 1 in this one.
    EXPECT_EQ(n[2].mData, size_t(1));

    AABBNoLeafTree nl;
    ASSERT_TRUE(nl.Build(&source));
    ASSERT_EQ(nl.GetNbNodes(), 1u);
    // Both children are leaves, so the root is the only record and holds both triangle indices
    // itself.
    EXPECT_TRUE(nl.GetNodes()[0].HasPosLeaf() && nl.GetNodes()[0].HasNegLeaf());
    EXPECT_EQ(nl.GetNodes()[0].GetPosPrimitive(), 1u);
    EXPECT_EQ(nl.GetNodes()[0].GetNegPrimitive(), 0u);

    // Moving one corner far out: the single record takes the box of all six corners.
    mesh.vertices[3 * 2 + 2] = 7.0f;
    ASSERT_TRUE(nl.Refit(&mi));
    const Box b = boxOf(nl.GetNodes()[0].mAABB);
    EXPECT_FLOAT_EQ(b.min.x, 0.0f);
    EXPECT_FLOAT_EQ(b.max.x, 5.0f);
    EXPECT_FLOAT_EQ(b.max.y, 1.0f);
    EXPECT_FLOAT_EQ(b.min.z, 0.0f);
    EXPECT_FLOAT_EQ(b.max.z, 7.0f);
}

TEST(PelzorOptimizedTree, RefusesIncompleteSourcesAndReusesFloatArraysOfTheSameSize)
{
    const TestMesh mesh = korvtest::makeSoup(20, 9u);
    MeshInterface mi;
    bindMesh(mi, mesh);

    // A tree whose leaves hold several triangles cannot be flattened, and the arrays stay as they were.
    AABBTree coarse;
    AABBTreeOfTrianglesBuilder builder;
    builder.mIMesh = &mi;
    // With up to four triangles allowed per leaf, 20 triangles leave some leaves unsplit, which is
    // the incomplete source wanted here.
    builder.mSettings.mLimit = 4;
    builder.mSettings.mRules = kMeshRules;
    builder.mNbPrimitives = 20;
    ASSERT_TRUE(coarse.Build(&builder));
    ASSERT_FALSE(coarse.IsComplete());
    AABBCollisionTree c;
    AABBNoLeafTree nl;
    AABBQuantizedTree q;
    AABBQuantizedNoLeafTree qn;
    EXPECT_FALSE(c.Build(&coarse));
    EXPECT_FALSE(nl.Build(&coarse));
    EXPECT_FALSE(q.Build(&coarse));
    EXPECT_FALSE(qn.Build(&coarse));
    EXPECT_FALSE(c.Build(nullptr));
    // A layout that has never been built successfully stays empty, with a null array and a count
    // of 0.
    EXPECT_EQ(c.GetNodes(), nullptr);
    EXPECT_EQ(nl.GetNbNodes(), 0u);

    AABBTree full;
    ASSERT_TRUE(buildSource(full, mi, kMeshRules));
    ASSERT_TRUE(nl.Build(&full));
    // Keeps the address of the 19 records. The next source also has 20 triangles and needs 19
    // records, so an unchanged address shows that the array was reused.
    const AABBNoLeafNode *first = nl.GetNodes();
    AABBTree other;
    const TestMesh shuffled = korvtest::makeSoup(20, 10u);
    MeshInterface mi2;
    bindMesh(mi2, shuffled);
    ASSERT_TRUE(buildSource(other, mi2, kMeshRules));
    ASSERT_TRUE(nl.Build(&other));
    EXPECT_EQ(nl.GetNodes(), first);
    // The address alone would not show that the records were rewritten, so their boxes and
    // triangles are checked against the new mesh.
    expectTreeInvariants(viewTree(nl), mi2, "rebuilt in place");

    const TestMesh bigger = korvtest::makeSoup(33, 10u);
    MeshInterface mi3;
    bindMesh(mi3, bigger);
    AABBTree third;
    ASSERT_TRUE(buildSource(third, mi3, kMeshRules));
    ASSERT_TRUE(nl.Build(&third));
    // 33 triangles need 32 records, which do not fit the old size of 19. Only the count and the
    // contents are checked, not the address.
    EXPECT_EQ(nl.GetNbNodes(), 32u);
    expectTreeInvariants(viewTree(nl), mi3, "rebuilt larger");

    // A single triangle has no inner node for the no-leaf layouts.
    const TestMesh one = korvtest::makeSoup(1, 1u);
    MeshInterface mi1;
    bindMesh(mi1, one);
    AABBTree single;
    ASSERT_TRUE(buildSource(single, mi1, kMeshRules));
    // With n = 1 the no-leaf count n - 1 is 0, so these layouts refuse to build, whereas the
    // collision layout still has 2 * 1 - 1 = 1 record.
    EXPECT_FALSE(AABBNoLeafTree().Build(&single));
    EXPECT_FALSE(AABBQuantizedNoLeafTree().Build(&single));
    EXPECT_TRUE(AABBCollisionTree().Build(&single));
}

namespace {

// Counter passed to the walk as user data. A negative stopAfter means no limit.
struct WalkCount {
    int visits = 0;
    int stopAfter = -1;
};

// Ignores the record pointer, so the same callback serves all four record types.
bool countVisit(const void *, void *user)
{
    WalkCount *w = static_cast<WalkCount *>(user);
    w->visits++;
    // The visit is counted before the test: with stopAfter = 1 the root raises the count to 1, 1 <
    // 1 is false, and the walk does not go on to the root's children.
    return w->stopAfter < 0 || w->visits < w->stopAfter;
}

} // namespace

TEST(PelzorOptimizedTree, WalkVisitsEveryRecordUnlessTheCallbackStops)
{
    const TestMesh mesh = korvtest::makeGrid(6, 5, 1.0f);
    MeshInterface mi;
    AABBTree source;
    ASSERT_TRUE(bindAndBuild(mi, source, mesh));
    Layouts layouts;
    ASSERT_TRUE(layouts.build(source));
    for (udword code : kCodes) {
        const AABBOptimizedTree &tree = layouts.get(code);
        WalkCount all;
        EXPECT_TRUE(tree.Walk(countVisit, &all));
        EXPECT_EQ(udword(all.visits), tree.GetNbNodes()) << code;
        WalkCount rootOnly;
        rootOnly.stopAfter = 1;
        // The walk returns true even when the callback ends it early; false is expected below for
        // a null callback.
        EXPECT_TRUE(tree.Walk(countVisit, &rootOnly));
        EXPECT_EQ(rootOnly.visits, 1);
        EXPECT_FALSE(tree.Walk(nullptr, nullptr));
    }
    // Quantising shrinks a layout's records, and folding the leaves into their parents shrinks it
    // further.
    EXPECT_LT(layouts.get(PZR_QUANTIZED).GetUsedBytes(), layouts.get(0).GetUsedBytes());
    EXPECT_LT(layouts.get(PZR_NO_LEAF | PZR_QUANTIZED).GetUsedBytes(), layouts.get(PZR_NO_LEAF).GetUsedBytes());
    EXPECT_LT(layouts.get(PZR_NO_LEAF).GetUsedBytes(), layouts.get(0).GetUsedBytes());
}

// Every record lies after its parent: the order the refit's single backward pass relies on.
TEST(PelzorOptimizedTree, ChildrenLieAfterTheirParents)
{
    const TestMesh mesh = korvtest::makeSoup(120, 21u);
    MeshInterface mi;
    AABBTree source;
    ASSERT_TRUE(bindAndBuild(mi, source, mesh));
    Layouts layouts;
    ASSERT_TRUE(layouts.build(source));
    const AABBNoLeafNode *nl = layouts.noLeaf.GetNodes();
    for (udword i = 0; i < layouts.noLeaf.GetNbNodes(); i++) {
        if (!nl[i].HasPosLeaf()) {
            // The strict comparison also rules out a record that points to itself. A child pointer
            // is read only once the leaf test has shown that the field does not hold a triangle.
            EXPECT_GT(nl[i].GetPos(), &nl[i]);
        }
        if (!nl[i].HasNegLeaf()) {
            // With two inner children the negative record must come after the positive one, and so
            // after the parent too. If the positive side is a leaf it has no record to compare
            // with, and the parent's own address is used.
            EXPECT_GT(nl[i].GetNeg(), nl[i].HasPosLeaf() ? &nl[i] : nl[i].GetPos());
        }
    }
    const AABBQuantizedNode *q = layouts.quantized.GetNodes();
    for (udword i = 0; i < layouts.quantized.GetNbNodes(); i++) {
        // Leaf records carry a triangle in place of a child address, so they are skipped before
        // GetPos is read.
        if (!q[i].IsLeaf()) {
            EXPECT_GT(q[i].GetPos(), &q[i]);
        }
    }
}
