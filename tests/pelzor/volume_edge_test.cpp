// The settings and edge paths of the axis-aligned-box, capsule and plane-set colliders and of the
// hybrid colliders: the fat factor of a box cache, lists made stale by a refit or a change of
// mode, the plane limit and a failed plane array, single-node and mesh-less models, plain build
// trees, and memory balanced after every collider and cache is gone.

#include "PELZOR/PZR_AABBCollider.h"
#include "PELZOR/PZR_LSSCollider.h"
#include "PELZOR/PZR_PlanesAABBOverlap.h"
#include "PELZOR/PZR_PlanesCollider.h"
#include "PELZOR/PZR_PlanesTriOverlap.h"
#include "PELZOR/PZR_SphereCollider.h"

#include "tree_oracle.h"

#include "support/global_new.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Pelzor;
using namespace pelzortest;
using QirMaths::Point;
using korvtest::TestMesh;

namespace {

PELZORCREATE record(MeshInterface *mi, bool noLeaf, bool quantized)
{
    PELZORCREATE create;
    create.mIMesh = mi;
    create.mSettings.mRules = kMeshRules;
    create.mNoLeaf = noLeaf;
    create.mQuantized = quantized;
    return create;
}

std::vector<udword> sorted(const VolumeCollider &c)
{
    std::vector<udword> v(c.GetTouchedPrimitives(), c.GetTouchedPrimitives() + c.GetNbTouchedPrimitives());
    std::sort(v.begin(), v.end());
    return v;
}

// A flat 10 × 10 grid of 200 triangles in z = 0.
struct VolumeEdges : testing::Test {
    VolumeEdges() : mesh(korvtest::makeGrid(10, 10, 1.0f))
    {
        bindMesh(mi, mesh);
    }
    TestMesh mesh;
    MeshInterface mi;
};

TEST_F(VolumeEdges, BoxCacheStartsAtElevenTenthsAndNeverShrinksTheFatBox)
{
    AABBCache cache;
    EXPECT_FLOAT_EQ(cache.FatCoeff, 1.1f);
    EXPECT_EQ(cache.Model, nullptr);

    Model model;
    ASSERT_TRUE(model.Build(record(&mi, true, false)));
    AABBCollider exact, coherent;
    coherent.SetTemporalCoherence(true);
    AABBCache plain;
    const CollisionAABB box(Point(5.0f, 5.0f, 0.0f), Point(2.0f, 2.0f, 0.5f));
    ASSERT_TRUE(exact.Collide(plain, box, model));
    const std::vector<udword> want = sorted(exact);
    ASSERT_FALSE(want.empty());

    // A factor below 1 would make a fat box smaller than the query box and lose triangles.
    cache.FatCoeff = 0.5f;
    ASSERT_TRUE(coherent.Collide(cache, box, model));
    EXPECT_EQ(sorted(coherent), want);
    EXPECT_FLOAT_EQ(cache.FatBox.mExtents.x, 2.0f);
    // The same box again lies inside the fat box: answered from the cache without a walk.
    ASSERT_TRUE(coherent.Collide(cache, box, model));
    EXPECT_TRUE(coherent.TemporalHit());
    EXPECT_EQ(coherent.GetNbVolumeBVTests(), 0u);
    EXPECT_EQ(sorted(coherent), want);
}

TEST_F(VolumeEdges, RefitAndModeChangesMakeCachedListsStale)
{
    HybridModel model;
    ASSERT_TRUE(model.Build(record(&mi, true, false)));
    HybridLSSCollider coherent;
    coherent.SetTemporalCoherence(true);
    LSSCache cache;
    const QirMaths::LSS lss(QirMaths::Segment(Point(2, 2, 0.5f), Point(4, 2, 0.5f)), 0.6f);
    ASSERT_TRUE(coherent.Collide(cache, lss, model));
    ASSERT_GT(coherent.GetNbTouchedPrimitives(), 0u);
    ASSERT_TRUE(coherent.Collide(cache, lss, model));
    EXPECT_TRUE(coherent.TemporalHit());

    // The mesh sinks away from the capsule: after the refit the cached list is not reused.
    for (size_t v = 0; v < mesh.vertexCount(); v++) mesh.vertices[3 * v + 2] = -5.0f;
    ASSERT_TRUE(model.Refit());
    ASSERT_TRUE(coherent.Collide(cache, lss, model));
    EXPECT_FALSE(coherent.TemporalHit());
    EXPECT_EQ(coherent.GetNbTouchedPrimitives(), 0u);
    for (size_t v = 0; v < mesh.vertexCount(); v++) mesh.vertices[3 * v + 2] = 0.0f;
    ASSERT_TRUE(model.Refit());

    // An exact query (temporal coherence off) with the same cache leaves a list that belongs to no
    // fat capsule; turning coherence back on must not take it for the fat list.
    ASSERT_TRUE(coherent.Collide(cache, lss, model));
    const std::vector<udword> fat = sorted(coherent);
    coherent.SetTemporalCoherence(false);
    const QirMaths::LSS far(QirMaths::Segment(Point(8, 8, 0.5f), Point(8.5f, 8, 0.5f)), 0.3f);
    ASSERT_TRUE(coherent.Collide(cache, far, model));
    coherent.SetTemporalCoherence(true);
    ASSERT_TRUE(coherent.Collide(cache, lss, model));
    EXPECT_FALSE(coherent.TemporalHit());
    EXPECT_EQ(sorted(coherent), fat);
}

TEST_F(VolumeEdges, PlaneLimitAndFailedPlaneArray)
{
    Model model;
    ASSERT_TRUE(model.Build(record(&mi, false, true)));
    PlanesCollider planes;
    EXPECT_EQ(planes.ValidateSettings(), nullptr);
    planes.SetTemporalCoherence(true);
    EXPECT_STREQ(planes.ValidateSettings(), "Temporal coherence only works with First contact mode!");
    planes.SetTemporalCoherence(false);

    // 31 planes all keeping everything: every triangle; 32 planes cannot be masked and are refused.
    std::vector<QirMaths::Plane> set(32, QirMaths::Plane(Point(0, 0, 1), -1.0f));
    PlanesCache cache;
    ASSERT_TRUE(planes.Collide(cache, set.data(), 31, model));
    EXPECT_EQ(planes.GetNbTouchedPrimitives(), mi.GetNbTriangles());
    EXPECT_FALSE(planes.Collide(cache, set.data(), 32, model));
    HybridModel hybrid;
    ASSERT_TRUE(hybrid.Build(record(&mi, true, true)));
    HybridPlanesCollider hybridPlanes;
    EXPECT_FALSE(hybridPlanes.Collide(cache, set.data(), 32, hybrid));
    ASSERT_TRUE(hybridPlanes.Collide(cache, set.data(), 31, hybrid));
    EXPECT_EQ(hybridPlanes.GetNbTouchedPrimitives(), mi.GetNbTriangles());

    // A plane array that cannot grow: false, and the collider keeps no planes it does not have.
    PlanesCollider fresh;
    {
        korvtest::ScopedNewFailure failing(0);
        EXPECT_FALSE(fresh.Collide(cache, set.data(), 3, model));
    }
    ASSERT_TRUE(fresh.Collide(cache, set.data(), 0, model));
    EXPECT_EQ(fresh.GetNbTouchedPrimitives(), mi.GetNbTriangles());
    // One plane with the grid wholly outside it: nothing.
    const QirMaths::Plane below(Point(0, 0, -1), 1.0f);
    ASSERT_TRUE(fresh.Collide(cache, &below, 1, model));
    EXPECT_EQ(fresh.GetNbTouchedPrimitives(), 0u);
    EXPECT_FALSE(fresh.GetContactStatus());
}

TEST_F(VolumeEdges, MeshlessAndSingleNodeModels)
{
    HybridModel unbuilt;
    HybridAABBCollider hybrid;
    AABBCache cache;
    const CollisionAABB all(Point(5, 5, 0), Point(6, 6, 1));
    EXPECT_FALSE(hybrid.Collide(cache, all, unbuilt));
    EXPECT_TRUE(hybrid.SkipPrimitiveTests());

    // A mesh of 16 triangles or fewer is one group: every touched triangle is reported, also in
    // first-contact mode.
    const TestMesh small = mesh.firstTriangles(12);
    MeshInterface smallMi;
    bindMesh(smallMi, small);
    HybridModel single;
    ASSERT_TRUE(single.Build(record(&smallMi, true, true)));
    ASSERT_TRUE(single.HasSingleNode());
    hybrid.SetFirstContact(true);
    ASSERT_TRUE(hybrid.Collide(cache, all, single));
    EXPECT_EQ(hybrid.GetNbTouchedPrimitives(), 12u);
    EXPECT_EQ(hybrid.GetNbVolumePrimTests(), 12u);

    // The plain colliders over a one-triangle model with triangle tests off walk no tree.
    const TestMesh one = mesh.firstTriangles(1);
    MeshInterface oneMi;
    bindMesh(oneMi, one);
    Model tiny;
    ASSERT_TRUE(tiny.Build(record(&oneMi, true, false)));
    LSSCollider lss;
    lss.SetPrimitiveTests(false);
    LSSCache lssCache;
    ASSERT_TRUE(lss.Collide(lssCache, QirMaths::LSS(QirMaths::Segment(Point(0, 0, 1), Point(1, 1, 1)), 2.0f), tiny));
    EXPECT_EQ(lss.GetNbTouchedPrimitives(), 1u);
    PlanesCollider planes;
    planes.SetPrimitiveTests(false);
    PlanesCache planesCache;
    const QirMaths::Plane above(Point(0, 0, 1), -1.0f);
    ASSERT_TRUE(planes.Collide(planesCache, &above, 1, tiny));
    EXPECT_EQ(planes.GetNbTouchedPrimitives(), 1u);
}

TEST_F(VolumeEdges, PlainBuildTreeQueriesIgnoreTheLastModel)
{
    // A one-triangle model bound by an earlier query must not answer a query of a build tree.
    const TestMesh one = mesh.firstTriangles(1);
    MeshInterface oneMi;
    bindMesh(oneMi, one);
    Model tiny;
    ASSERT_TRUE(tiny.Build(record(&oneMi, true, false)));

    AABBTree tree;
    AABBTreeOfTrianglesBuilder builder;
    builder.mIMesh = &mi;
    builder.mSettings.mLimit = 4;
    builder.mSettings.mRules = kMeshRules;
    builder.mNbPrimitives = mi.GetNbTriangles();
    ASSERT_TRUE(tree.Build(&builder));

    AABBCollider box;
    AABBCache cache;
    const CollisionAABB all(Point(5, 5, 0), Point(6, 6, 1));
    ASSERT_TRUE(box.Collide(cache, all, tiny));
    ASSERT_TRUE(box.Collide(cache, all, &tree));
    EXPECT_EQ(box.GetNbTouchedPrimitives(), mi.GetNbTriangles());
    EXPECT_FALSE(box.Collide(cache, all, static_cast<const AABBTree *>(nullptr)));

    LSSCollider lss;
    LSSCache lssCache;
    const QirMaths::LSS capsule(QirMaths::Segment(Point(-1, 5, 0), Point(11, 5, 0)), 0.1f);
    ASSERT_TRUE(lss.Collide(lssCache, capsule, tiny));
    ASSERT_TRUE(lss.Collide(lssCache, capsule, &tree));
    // Every primitive of every leaf the capsule reaches, each once.
    std::vector<udword> got = sorted(lss);
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
    EXPECT_GE(got.size(), 20u);

    // A sphere around the whole mesh reaches every triangle, not the one the model answered with.
    SphereCollider sphere;
    SphereCache sphereCache;
    const QirMaths::Sphere around(Point(5, 5, 0), 20.0f);
    ASSERT_TRUE(sphere.Collide(sphereCache, around, tiny));
    ASSERT_TRUE(sphere.Collide(sphereCache, around, &tree));
    EXPECT_EQ(sphere.GetNbTouchedPrimitives(), mi.GetNbTriangles());
}

TEST_F(VolumeEdges, CollidersAndCachesReleaseEverything)
{
    const long before = korvtest::GlobalNew::liveBlocks();
    {
        HybridModel hybrid;
        ASSERT_TRUE(hybrid.Build(record(&mi, false, false)));
        HybridPlanesCollider planes;
        PlanesCache planesCache;
        std::vector<QirMaths::Plane> set(8, QirMaths::Plane(Point(0, 0, 1), -1.0f));
        ASSERT_TRUE(planes.Collide(planesCache, set.data(), 8, hybrid));
        HybridLSSCollider lss;
        LSSCache lssCache;
        ASSERT_TRUE(lss.Collide(lssCache, QirMaths::LSS(QirMaths::Segment(Point(0, 0, 0), Point(9, 9, 0)), 1.0f), hybrid));
        EXPECT_GT(korvtest::GlobalNew::liveBlocks(), before);
    }
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), before);
}

} // namespace
