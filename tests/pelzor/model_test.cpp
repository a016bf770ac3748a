// Models: creation defaults, builds in the four layouts, rebuilds from 1 to N triangles, failed
// builds, refits, the collider base's flags and set-up, and the start-up hooks.

#include "tree_oracle.h"

#include "support/global_new.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Pelzor;
using namespace pelzortest;
using korvtest::TestMesh;

namespace {

// Sets the leaf limit explicitly, since Build refuses a limit of 2. Tests that need a refused or
// failing build start from this record and spoil one field.
PELZORCREATE meshRecord(MeshInterface *mi, bool noLeaf, bool quantized)
{
    PELZORCREATE create;
    create.mIMesh = mi;
    create.mSettings.mLimit = 1;
    create.mSettings.mRules = kMeshRules;
    create.mNoLeaf = noLeaf;
    create.mQuantized = quantized;
    return create;
}

// Needs a model with a tree, so single-node models must not come here. Sorting keeps duplicates,
// so comparing with 0 to n - 1 finds both missing and repeated triangles.
std::vector<udword> reached(const Model &model)
{
    std::vector<udword> tris = viewTree(*model.GetTree(), model.GetModelCode())[0].triangles;
    std::sort(tris.begin(), tris.end());
    return tris;
}

// A collider that exposes the base's query set-up.
class ProbeCollider : public Collider {
public:
    const char *ValidateSettings() override { return nullptr; }
    using Collider::InitQuery;
    using Collider::Setup;
    // Returned by reference so that a test can set the result bits without running a query.
    udword &flags() { return mFlags; }
    const BaseModel *model() const { return mCurrentModel; }
    const MeshInterface *mesh() const { return mIMesh; }
};

} // namespace

TEST(PelzorModel, CreationDefaults)
{
    const PELZORCREATE c;
    EXPECT_EQ(c.mIMesh, nullptr);
    EXPECT_EQ(c.mSettings.mLimit, 1u);
    // The creation record narrows the split rules to 34, while a BuildSettings on its own starts
    // with 0x7FFFFFFF, as checked below. Code that fills in bare settings therefore builds under
    // different rules.
    EXPECT_EQ(c.mSettings.mRules, 34u);
    EXPECT_TRUE(c.mNoLeaf);
    EXPECT_TRUE(c.mQuantized);
    EXPECT_FALSE(c.mKeepOriginal);
    EXPECT_FALSE(c.mCanRemap);
    const BuildSettings s;
    EXPECT_EQ(s.mLimit, 1u);
    EXPECT_EQ(s.mRules, 0x7FFFFFFFu);
}

// Rebuilding one model over 1, 2, ... N triangles in each layout: the code names the layout of the
// present build only, and the tree reaches every triangle once.
TEST(PelzorModel, RebuildFromOneToNTrianglesReachesEveryTriangle)
{
    const TestMesh mesh = korvtest::makeSoup(40, 17u);
    for (int layout = 0; layout < 4; layout++) {
        const bool noLeaf = (layout & 1) != 0, quantized = (layout & 2) != 0;
        // Declared outside the loop over n, so each build replaces the one before it and leftover
        // state would show.
        Model model;
        for (size_t n = 1; n <= mesh.triangleCount(); n++) {
            const TestMesh part = mesh.firstTriangles(n);
            MeshInterface mi;
            bindMesh(mi, part);
            ASSERT_TRUE(model.Build(meshRecord(&mi, noLeaf, quantized))) << n;
            // The model keeps the interface's address, so the interface has to outlive any refit
            // or query on that build. Here the next build replaces the address before the model is
            // used again.
            EXPECT_EQ(model.GetMeshInterface(), &mi);
            // One triangle needs no tree, whatever layout was asked for. The continue is needed
            // because the checks below dereference the tree.
            if (n == 1) {
                EXPECT_EQ(model.GetModelCode(), udword(PZR_SINGLE_NODE));
                EXPECT_EQ(model.GetTree(), nullptr);
                EXPECT_EQ(model.GetUsedBytes(), 0u);
                EXPECT_FALSE(model.Refit());
                continue;
            }
            // PZR_QUANTIZED is 1 and PZR_NO_LEAF is 2, so a no-leaf quantized build must give
            // exactly 3.
            const udword code = (noLeaf ? udword(PZR_NO_LEAF) : 0u) | (quantized ? udword(PZR_QUANTIZED) : 0u);
            ASSERT_EQ(model.GetModelCode(), code) << n;
            EXPECT_FALSE(model.HasSingleNode());
            EXPECT_EQ(model.HasLeafNodes(), !noLeaf);
            EXPECT_EQ(model.IsQuantized(), quantized);
            ASSERT_NE(model.GetTree(), nullptr);
            // The record does not ask to keep the source tree, so it has to be gone once the build
            // returns.
            EXPECT_EQ(model.GetSourceTree(), nullptr);
            EXPECT_EQ(reached(model), std::vector<udword>([n] {
                          std::vector<udword> v(n);
                          for (size_t i = 0; i < n; i++) v[i] = udword(i);
                          return v;
                      }()));
            EXPECT_EQ(model.GetUsedBytes(), model.GetTree()->GetUsedBytes());
            EXPECT_EQ(model.Refit(), noLeaf && !quantized);
        }
        // Back to one triangle: the layout bits of the earlier build are gone.
        const TestMesh one = mesh.firstTriangles(1);
        MeshInterface mi;
        bindMesh(mi, one);
        // The last build had 40 triangles and set the layout bits; a build that only added the
        // single-node bit would fail the next check.
        ASSERT_TRUE(model.Build(meshRecord(&mi, noLeaf, quantized)));
        EXPECT_EQ(model.GetModelCode(), udword(PZR_SINGLE_NODE));
        EXPECT_EQ(model.GetTree(), nullptr);
    }
}

// The triangle meshes' record over two triangles: a no-leaf float tree of one node, no source.
TEST(PelzorModel, TriangleMeshRecordOverTwoTrianglesAndKeepingTheSource)
{
    const TestMesh mesh = korvtest::makeSoup(2, 5u);
    MeshInterface mi;
    bindMesh(mi, mesh);
    Model model;
    PELZORCREATE create = meshRecord(&mi, true, false);
    ASSERT_TRUE(model.Build(create));
    EXPECT_EQ(model.GetModelCode(), udword(PZR_NO_LEAF));
    // Two triangles make a full binary tree of 2 · 2 - 1 = 3 nodes, two of them leaves. The
    // no-leaf layout stores only the inner nodes, which leaves one.
    EXPECT_EQ(model.GetTree()->GetNbNodes(), 1u);
    EXPECT_EQ(model.GetSourceTree(), nullptr);

    create.mKeepOriginal = true;
    ASSERT_TRUE(model.Build(create));
    ASSERT_NE(model.GetSourceTree(), nullptr);
    // The kept source tree still has its leaves: one root and two leaves.
    EXPECT_EQ(model.GetSourceTree()->GetNbNodes(), 3u);
}

TEST(PelzorModel, RefusedBuildsLeaveTheEarlierModelUntouched)
{
    const TestMesh mesh = korvtest::makeSoup(10, 6u);
    MeshInterface mi;
    bindMesh(mi, mesh);
    Model model;
    ASSERT_TRUE(model.Build(meshRecord(&mi, true, false)));
    // The address is remembered to show that a refused build does not even free and remake the
    // tree.
    const AABBOptimizedTree *tree = model.GetTree();

    MeshInterface empty;
    // The refused inputs come in turn: an interface never filled in, one with counts but no
    // pointers, a null interface, and a leaf limit of 2. All are turned down before anything of
    // the earlier model is released.
    PELZORCREATE bad = meshRecord(&empty, true, false);
    EXPECT_FALSE(model.Build(bad));
    MeshInterface noVerts;
    noVerts.SetNbTriangles(10);
    noVerts.SetNbVertices(30);
    bad.mIMesh = &noVerts;
    EXPECT_FALSE(model.Build(bad));
    bad.mIMesh = nullptr;
    EXPECT_FALSE(model.Build(bad));
    PELZORCREATE limit = meshRecord(&mi, true, false);
    limit.mSettings.mLimit = 2;
    EXPECT_FALSE(model.Build(limit));

    EXPECT_EQ(model.GetTree(), tree);
    EXPECT_EQ(model.GetMeshInterface(), &mi);
    EXPECT_EQ(model.GetModelCode(), udword(PZR_NO_LEAF));
    // Refit needs both the tree and the mesh, so its success shows that the two still belong
    // together.
    EXPECT_TRUE(model.Refit());
}

// A build that fails after it started (no split rule gives an incomplete tree that no layout
// accepts; an allocation refused on the way) leaves a model without trees and without mesh, which
// a collider's set-up refuses, so no query walks a tree that is not there.
TEST(PelzorModel, FailedBuildLeavesAModelThatQueriesRefuse)
{
    const TestMesh mesh = korvtest::makeSoup(12, 6u);
    MeshInterface mi;
    bindMesh(mi, mesh);
    for (int layout = 0; layout < 4; layout++) {
        Model model;
        // A good build comes first, so that the failing one has a tree and a mesh to clear.
        ASSERT_TRUE(model.Build(meshRecord(&mi, layout & 1, layout & 2)));
        PELZORCREATE noRules = meshRecord(&mi, layout & 1, layout & 2);
        // This record gets past the checks at the start of Build, unlike those in the previous
        // test, so the earlier model is already given up when the build fails.
        noRules.mSettings.mRules = SPLIT_GEOM_CENTER;
        EXPECT_FALSE(model.Build(noRules));
        EXPECT_EQ(model.GetTree(), nullptr);
        EXPECT_EQ(model.GetSourceTree(), nullptr);
        // 0 is also the code of a float tree with leaves, so the code alone does not tell a failed
        // build. The null mesh interface does.
        EXPECT_EQ(model.GetModelCode(), 0u);
        EXPECT_EQ(model.GetMeshInterface(), nullptr);
        EXPECT_FALSE(model.Refit());
        ProbeCollider collider;
        EXPECT_FALSE(collider.Setup(&model));
        // Setup stores the model even when it refuses it, so callers must go by its result and not
        // by the stored pointer.
        EXPECT_EQ(collider.model(), &model);
        // The model builds again normally afterwards.
        ASSERT_TRUE(model.Build(meshRecord(&mi, layout & 1, layout & 2)));
        EXPECT_TRUE(collider.Setup(&model));
        EXPECT_EQ(collider.mesh(), &mi);
    }

    // Refused allocations at every step of a build: the build fails cleanly or succeeds whole.
    for (long budget = 0; budget < 12; budget++) {
        Model model;
        bool built;
        {
            // Ends before the checks, because reached allocates vectors itself.
            korvtest::ScopedNewFailure failing(budget);
            built = model.Build(meshRecord(&mi, true, true));
        }
        if (built) {
            EXPECT_EQ(reached(model).size(), 12u);
        } else {
            EXPECT_EQ(model.GetTree(), nullptr);
            EXPECT_EQ(model.GetMeshInterface(), nullptr);
        }
    }
}

TEST(PelzorModel, CreateTreeSetsOnlyTheLayoutBits)
{
    Model model;
    // The first argument is no-leaf and the second quantized. One model runs through all four
    // combinations, so each call also has to clear the bits of the call before, down to 0 for the
    // last.
    ASSERT_TRUE(model.CreateTree(false, true));
    EXPECT_EQ(model.GetModelCode(), 1u);
    EXPECT_NE(dynamic_cast<const AABBQuantizedTree *>(model.GetTree()), nullptr);
    ASSERT_TRUE(model.CreateTree(true, true));
    EXPECT_EQ(model.GetModelCode(), 3u);
    EXPECT_NE(dynamic_cast<const AABBQuantizedNoLeafTree *>(model.GetTree()), nullptr);
    ASSERT_TRUE(model.CreateTree(true, false));
    EXPECT_NE(dynamic_cast<const AABBNoLeafTree *>(model.GetTree()), nullptr);
    ASSERT_TRUE(model.CreateTree(false, false));
    EXPECT_EQ(model.GetModelCode(), 0u);
    EXPECT_NE(dynamic_cast<const AABBCollisionTree *>(model.GetTree()), nullptr);
    // An empty tree without a mesh refits nothing.
    EXPECT_FALSE(Model().Refit());
}

TEST(PelzorModel, ModelsReleaseEverythingTheyAllocate)
{
    const TestMesh mesh = korvtest::makeSoup(60, 2u);
    MeshInterface mi;
    bindMesh(mi, mesh);
    // Counted after the mesh is made, so that only the model's own blocks can change the number.
    const long before = korvtest::GlobalNew::liveBlocks();
    {
        Model model;
        PELZORCREATE create = meshRecord(&mi, true, true);
        create.mKeepOriginal = true;
        ASSERT_TRUE(model.Build(create));
        // The second build replaces a model that also holds a source tree, so both trees must be
        // released here and not only in the destructor.
        ASSERT_TRUE(model.Build(meshRecord(&mi, false, false)));
        // Shows that the counter sees the model's blocks; otherwise the final comparison could
        // pass without measuring anything.
        EXPECT_GT(korvtest::GlobalNew::liveBlocks(), before);
    }
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), before);
}

TEST(PelzorCollider, FlagsAndSetup)
{
    ProbeCollider c;
    EXPECT_EQ(c.GetFlags(), 0u);
    EXPECT_EQ(c.model(), nullptr);
    EXPECT_EQ(c.mesh(), nullptr);
    c.SetFirstContact(true);
    c.SetTemporalCoherence(true);
    // The stored flag is the negative one: switching primitive tests off sets
    // PZR_NO_PRIMITIVE_TESTS.
    c.SetPrimitiveTests(false);
    EXPECT_EQ(c.GetFlags(), udword(PZR_FIRST_CONTACT | PZR_TEMPORAL_COHERENCE | PZR_NO_PRIMITIVE_TESTS));
    EXPECT_TRUE(c.FirstContactEnabled() && c.TemporalCoherenceEnabled() && c.SkipPrimitiveTests());
    EXPECT_FALSE(c.ContactFound());
    c.flags() |= PZR_CONTACT | PZR_TEMPORAL_HIT;
    EXPECT_TRUE(c.ContactFound() && c.GetContactStatus() && c.TemporalHit());
    ASSERT_EQ(c.GetFlags(), 0x1Fu);
    c.InitQuery();
    // InitQuery clears only the two result bits, contact and temporal hit: 0x1F less 0x0C leaves
    // 0x13. The three settings last from one query to the next.
    EXPECT_EQ(c.GetFlags(), 0x13u);
    c.SetPrimitiveTests(true);
    c.SetFirstContact(false);
    c.SetTemporalCoherence(false);
    EXPECT_EQ(c.GetFlags(), 0u);

    EXPECT_FALSE(c.Setup(nullptr));
    Model empty;
    // A model that was never built has no mesh interface, so it is refused just like one whose
    // build failed.
    EXPECT_FALSE(c.Setup(&empty));
    EXPECT_EQ(c.model(), &empty);
}

TEST(PelzorStartup, HooksAlwaysSucceed)
{
    // Closing comes before the first start and starting comes twice, so the hooks need no pairing
    // or order to report success.
    EXPECT_TRUE(ClosePelzor());
    EXPECT_TRUE(InitPelzor());
    EXPECT_TRUE(InitPelzor());
    EXPECT_TRUE(ClosePelzor());
}
