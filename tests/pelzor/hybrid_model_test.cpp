// Hybrid models: the triangle groups (1 to 16 triangles each, every triangle in exactly one group,
// whatever the leaf sizes the build tree makes), the group tree and its boxes in the four layouts,
// remapping, the bytes used, refits, rebuilds and failed builds.

#include "PELZOR/PZR_HybridModel.h"

#include "tree_oracle.h"

#include "support/global_new.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Pelzor;
using namespace pelzortest;
using korvtest::TestMesh;

namespace {

// Every other field keeps the record's default, so the leaf limit stays 1 and no source tree is
// kept. Callers pass layout & 1 and layout & 2 straight in as flags: any nonzero value converts to
// true, so layout 2 means quantized with leaf nodes.
PELZORCREATE hybridRecord(MeshInterface *mi, bool noLeaf, bool quantized, bool remap = false)
{
    PELZORCREATE create;
    create.mIMesh = mi;
    create.mSettings.mRules = kMeshRules;
    create.mNoLeaf = noLeaf;
    create.mQuantized = quantized;
    create.mCanRemap = remap;
    return create;
}

// Checks the groups and the group tree of a built model over `mesh`; returns the number of
// groups.
udword checkGroups(const HybridModel &model, const MeshInterface &mi)
{
    const udword n = mi.GetNbTriangles();
    // A single-node model has no tree and no group array, so this branch must return before the
    // code below dereferences either. The whole mesh then counts as one implied group.
    if (model.HasSingleNode()) {
        EXPECT_LE(n, 16u);
        EXPECT_EQ(model.GetNbLeaves(), 1u);
        EXPECT_EQ(model.GetLeafTriangles(), nullptr);
        EXPECT_EQ(model.GetIndices(), nullptr);
        EXPECT_EQ(model.GetTree(), nullptr);
        EXPECT_EQ(model.GetUsedBytes(), 0u);
        return 1;
    }
    const LeafTriangles *groups = model.GetLeafTriangles();
    // Counts visits per triangle: 0 at the end means a triangle was lost, 2 or more that groups
    // overlap.
    std::vector<int> seen(n, 0);
    std::vector<std::vector<udword>> members(model.GetNbLeaves());
    for (udword g = 0; g < model.GetNbLeaves(); g++) {
        EXPECT_GE(groups[g].GetNbTriangles(), 1u);
        EXPECT_LE(groups[g].GetNbTriangles(), 16u);
        for (udword k = 0; k < groups[g].GetNbTriangles(); k++) {
            // A group stores a start position and a length in group order, not triangle numbers.
            // TriangleAt turns each position into the mesh's triangle number.
            const udword t = model.TriangleAt(groups[g].GetTriangleIndex() + k);
            EXPECT_LT(t, n);
            // EXPECT_LT does not stop the function, so this guard keeps a wrong index from writing
            // past the end of seen.
            if (t < n) seen[t]++;
            members[g].push_back(t);
        }
    }
    for (udword t = 0; t < n; t++) EXPECT_EQ(seen[t], 1) << "triangle " << t;

    // Every group is a leaf of the tree exactly once, under boxes that hold its triangles.
    const std::vector<NodeView> views = viewTree(*model.GetTree(), model.GetModelCode());
    // The tree is built over groups, so what the view calls triangles are group numbers here. The
    // root's list must hold all of them; once sorted it has to read 0, 1, 2 and so on, which rules
    // out gaps and repeats together.
    std::vector<udword> leaves = views[0].triangles;
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves.size(), size_t(model.GetNbLeaves()));
    for (udword g = 0; g < leaves.size(); g++) EXPECT_EQ(leaves[g], g);
    for (const NodeView &v : views) {
        std::vector<udword> tris;
        for (udword g : v.triangles) tris.insert(tris.end(), members[g].begin(), members[g].end());
        // This checks containment only: a box that is too large passes. The refit test below also
        // checks the other direction.
        EXPECT_TRUE(v.box.inflated().contains(unionOfTriangles(mi, tris)));
    }
    // Each group takes 4 bytes, and so does each entry of the order the model keeps for itself.
    // With 100 triangles and no remapping, the kept order adds 400 bytes to the tree and the
    // groups.
    udword bytes = model.GetTree()->GetUsedBytes() + 4 * model.GetNbLeaves();
    if (model.GetIndices()) bytes += 4 * model.GetNbPrimitives();
    EXPECT_EQ(model.GetUsedBytes(), bytes);
    return model.GetNbLeaves();
}

TEST(HybridModel, GroupsHoldEveryTriangleOnceForEveryMeshSizeAndLayout)
{
    const TestMesh soup = korvtest::makeSoup(80, 7u);
    // Bit 0 of layout selects no-leaf and bit 1 quantized: 0 is neither, 1 no-leaf, 2 quantized, 3
    // both.
    for (int layout = 0; layout < 4; layout++) {
        for (size_t n = 1; n <= soup.triangleCount(); n++) {
            const TestMesh mesh = soup.firstTriangles(n);
            MeshInterface mi;
            bindMesh(mi, mesh);
            HybridModel model;
            ASSERT_TRUE(model.Build(hybridRecord(&mi, layout & 1, layout & 2)));
            SCOPED_TRACE(testing::Message() << "layout " << layout << " n " << n);
            const udword groups = checkGroups(model, mi);
            // The switch from one node to a tree lies exactly between 16 and 17 triangles.
            EXPECT_EQ(groups == 1, n <= 16);
            // The lower bound is n / 16 rounded up: 16 gives 31 / 16 = 1, 17 gives 32 / 16 = 2. It
            // is no upper bound, because groups may be partly filled.
            EXPECT_GE(groups, udword((n + 15) / 16));
        }
    }
}

TEST(HybridModel, LeavesThatCannotBeSplitAreCutIntoGroupsOfSixteen)
{
    // Identical triangles share one centre, so no split position separates them and they stay
    // together in an oversized leaf. Forty of them need at least three groups, 33 need three with
    // one triangle over, and 17 need two.
    const TestMesh meshes[] = {identicalTriangles(40), concat(identicalTriangles(33), korvtest::makeDegenerate()),
                               concat(korvtest::makeGrid(6, 6, 1.0f), identicalTriangles(17))};
    for (const TestMesh &mesh : meshes) {
        for (int layout = 0; layout < 4; layout++) {
            MeshInterface mi;
            bindMesh(mi, mesh);
            HybridModel model;
            ASSERT_TRUE(model.Build(hybridRecord(&mi, layout & 1, layout & 2)));
            EXPECT_FALSE(model.HasSingleNode());
            checkGroups(model, mi);
        }
    }
}

TEST(HybridModel, RemappingPutsTheHostsTrianglesIntoGroupOrder)
{
    const TestMesh original = korvtest::makeSoup(100, 3u);
    // Remapping writes through the interface into this mesh's index array, so the untouched
    // original is needed for the comparison.
    TestMesh mesh = original;
    MeshInterface mi;
    bindMesh(mi, mesh);
    HybridModel model;
    ASSERT_TRUE(model.Build(hybridRecord(&mi, true, true, true)));
    // The host's array now is the group order, so the model stores no indices and reports no
    // primitives.
    EXPECT_EQ(model.GetIndices(), nullptr);
    EXPECT_EQ(model.GetNbPrimitives(), 0u);
    checkGroups(model, mi);
    // Same triangles, new order.
    auto sortedTriangles = [](const TestMesh &m) {
        // Only the order of the triples is sorted away. The corners keep their order inside each
        // triple, so a remap that turned or flipped a triangle would still show.
        std::vector<std::vector<uint32_t>> t;
        for (size_t i = 0; i < m.triangleCount(); i++)
            t.push_back({m.indices[3 * i], m.indices[3 * i + 1], m.indices[3 * i + 2]});
        std::sort(t.begin(), t.end());
        return t;
    };
    EXPECT_EQ(sortedTriangles(mesh), sortedTriangles(original));
    // Without this check a remap that moved nothing would pass the comparison above.
    EXPECT_NE(mesh.indices, original.indices);

    // Without remapping the model keeps its own copy of the order.
    TestMesh mesh2 = original;
    MeshInterface mi2;
    bindMesh(mi2, mesh2);
    HybridModel kept;
    ASSERT_TRUE(kept.Build(hybridRecord(&mi2, true, true)));
    EXPECT_EQ(kept.GetNbPrimitives(), 100u);
    EXPECT_NE(kept.GetIndices(), nullptr);
    EXPECT_EQ(mesh2.indices, original.indices);
}

TEST(HybridModel, RefitRebuildsTheNoLeafFloatTreeOnly)
{
    TestMesh mesh = korvtest::makeTerrain(12, 12, 1.0f, [](float x, float y) { return 0.1f * x * y; });
    MeshInterface mi;
    bindMesh(mi, mesh);
    for (int layout = 0; layout < 4; layout++) {
        HybridModel model;
        ASSERT_TRUE(model.Build(hybridRecord(&mi, layout & 1, layout & 2)));
        // Only layout 1, no-leaf without quantization, can refit; the other three answer false.
        EXPECT_EQ(model.Refit(), layout == 1) << "layout " << layout;
    }
    HybridModel model;
    ASSERT_TRUE(model.Build(hybridRecord(&mi, true, false)));
    // Only the heights change, and they change in the array the interface already points to, so
    // Refit sees them without a new bind. The connectivity and the groups stay as built.
    for (size_t v = 0; v < mesh.vertexCount(); v++) {
        mesh.vertices[3 * v + 2] = 3.0f * sinf(mesh.vertices[3 * v]) + mesh.vertices[3 * v + 1];
    }
    ASSERT_TRUE(model.Refit());
    const std::vector<NodeView> views = viewTree(*model.GetTree(), model.GetModelCode());
    for (const NodeView &v : views) {
        std::vector<udword> tris;
        for (udword g : v.triangles) {
            const LeafTriangles &group = model.GetLeafTriangles()[g];
            for (udword k = 0; k < group.GetNbTriangles(); k++) tris.push_back(model.TriangleAt(group.GetTriangleIndex() + k));
        }
        const Box want = unionOfTriangles(mi, tris);
        // The two checks together pin the box from both sides: the first fails if it is too small
        // for the moved triangles, the second if it kept slack from the old shape.
        EXPECT_TRUE(v.box.inflated().contains(want));
        EXPECT_TRUE(want.inflated().contains(v.box));
    }
    HybridModel empty;
    EXPECT_FALSE(empty.Refit());
}

TEST(HybridModel, RebuildClearsTheSingleNodeBitAndFailedBuildsLeaveNothing)
{
    const TestMesh small = korvtest::makeSoup(10, 1u), large = korvtest::makeSoup(100, 2u);
    MeshInterface smallMi, largeMi;
    bindMesh(smallMi, small);
    bindMesh(largeMi, large);
    {
        HybridModel model;
        ASSERT_TRUE(model.Build(hybridRecord(&smallMi, true, true)));
        EXPECT_TRUE(model.HasSingleNode());
        // Going from 10 to 100 triangles has to drop the single-node bit. Layout 0 is chosen
        // because its code is 0, so any leftover bit shows in the next check.
        ASSERT_TRUE(model.Build(hybridRecord(&largeMi, false, false)));
        EXPECT_FALSE(model.HasSingleNode());
        EXPECT_EQ(model.GetModelCode(), 0u);
        checkGroups(model, largeMi);
        ASSERT_TRUE(model.Build(hybridRecord(&smallMi, true, false)));
        // A single-node model carries no layout bits, even though no-leaf was asked for.
        EXPECT_EQ(model.GetModelCode(), udword(PZR_SINGLE_NODE));
        EXPECT_FALSE(model.Build(hybridRecord(nullptr, true, false)));
    }

    // Every allocation of a build may fail: the build answers false, keeps no mesh interface (so
    // no collider queries a half-built model) and leaks nothing.
    const long before = korvtest::GlobalNew::liveBlocks();
    bool succeeded = false;
    // The budget grows by one until a build gets through, so the failure moves step by step along
    // the build. Odd budgets ask for remapping, which puts both paths under failure; 400 only
    // bounds the loop.
    for (long budget = 0; budget < 400 && !succeeded; budget++) {
        HybridModel model;
        {
            // The failure must end with this inner scope, because checkGroups allocates vectors of
            // its own.
            korvtest::ScopedNewFailure failing(budget);
            succeeded = model.Build(hybridRecord(&largeMi, true, true, budget % 2 == 1));
        }
        if (succeeded) {
            checkGroups(model, largeMi);
        } else {
            EXPECT_EQ(model.GetMeshInterface(), nullptr);
            EXPECT_EQ(model.GetTree(), nullptr);
            EXPECT_EQ(model.GetLeafTriangles(), nullptr);
        }
    }
    // Guards against a loop in which every build failed and the whole-model checks never ran.
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), before);
}

} // namespace
