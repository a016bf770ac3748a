// Tree-versus-tree queries against an all-pairs double-precision triangle-triangle oracle under
// random relative poses, on every layout and across layouts (one-triangle models included), with
// the full box and triangle-box tests on and off, first contact, the pair cache and the guarded
// corners.

#include "query_fixture.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

using namespace Pelzor;
using namespace pelzortest;
using korvtest::DTri;
using korvtest::DVec3;
using korvtest::TestMesh;
using QirMaths::Matrix4x4;
using QirMaths::Point;

namespace {

const double kMargin = 1e-3;

DTri shrunk(const DTri &t, double keep)
{
    const DVec3 c = (1.0 / 3.0) * (t.v[0] + t.v[1] + t.v[2]);
    DTri s;
    for (int k = 0; k < 3; k++) s.v[k] = c + keep * (t.v[k] - c);
    return s;
}

double radiusAbout(const DTri &t, const DVec3 &c)
{
    return std::max({korvtest::norm(t.v[0] - c), korvtest::norm(t.v[1] - c), korvtest::norm(t.v[2] - c)});
}

// Verdict of pair (i, j) at index i·n1 + j: overlapping even when both triangles are shrunk a
// little about their centroids (so not a grazing touch), apart by more than the margin, or either.
std::vector<Verdict> pairVerdicts(const MeshModel &m0, const Matrix4x4 *w0, const MeshModel &m1, const Matrix4x4 *w1)
{
    std::vector<DTri> a(m0.count()), b(m1.count());
    for (udword i = 0; i < m0.count(); i++) a[i] = m0.tri(i, w0);
    for (udword j = 0; j < m1.count(); j++) b[j] = m1.tri(j, w1);
    std::vector<Verdict> v(size_t(m0.count()) * m1.count(), kMustNot);
    for (udword i = 0; i < m0.count(); i++) {
        const DVec3 ca = (1.0 / 3.0) * (a[i].v[0] + a[i].v[1] + a[i].v[2]);
        const double ra = radiusAbout(a[i], ca);
        for (udword j = 0; j < m1.count(); j++) {
            const DVec3 cb = (1.0 / 3.0) * (b[j].v[0] + b[j].v[1] + b[j].v[2]);
            if (korvtest::norm(ca - cb) > ra + radiusAbout(b[j], cb) + kMargin) continue;
            Verdict &out = v[size_t(i) * m1.count() + j];
            if (korvtest::triangleTriangleDistance(a[i], b[j]) > kMargin) out = kMustNot;
            else if (korvtest::triangleTriangleDistance(shrunk(a[i], 0.999), shrunk(b[j], 0.999)) == 0.0) out = kMust;
            else out = kEither;
        }
    }
    return v;
}

std::vector<udword> pairIndices(const AABBTreeCollider &c, udword n1)
{
    std::vector<udword> ids;
    for (udword k = 0; k < c.GetNbPairs(); k++) ids.push_back(c.GetPairs()[k].id0 * n1 + c.GetPairs()[k].id1);
    return ids;
}

TestMesh shiftedSoup(int count, uint32_t seed, float extent, float dx)
{
    TestMesh m = korvtest::makeSoup(count, seed, extent);
    for (size_t v = 0; v < m.vertexCount(); v++) m.vertices[3 * v] += dx;
    return m;
}

} // namespace

// Same-kind models on every layout, under random poses: the pairs are the oracle's, whatever the
// full box and triangle-box switches say, and a common rigid motion of both changes nothing.
TEST(PelzorTreeCollider, TouchingPairsMatchAnAllPairsOracleOnEveryLayout)
{
    const TestMesh mesh0 = korvtest::makeSoup(220, 4u, 3.0f);
    const TestMesh mesh1 = korvtest::makeTerrain(12, 10, 0.5f, [](float x, float y) { return sinf(x) * cosf(y); });
    std::vector<std::unique_ptr<MeshModel>> m0, m1;
    for (const Layout &layout : kLayouts) {
        m0.push_back(MeshModel::build(mesh0, layout));
        m1.push_back(MeshModel::build(mesh1, layout));
        ASSERT_TRUE(m0.back() && m1.back());
    }
    std::mt19937 rng(13);
    AABBTreeCollider full, partial, loose;
    partial.SetFullBoxBoxTest(false);
    loose.SetFullBoxBoxTest(false);
    loose.SetFullPrimBoxTest(false);
    long pairs = 0;
    for (int pose = 0; pose < 16; pose++) {
        const Matrix4x4 w0 = randomRigid(rng, 1.0f), w1 = randomRigid(rng, 1.5f);
        const Matrix4x4 motion = randomRigid(rng, 40.0f);
        const Matrix4x4 w0m = w0 * motion, w1m = w1 * motion;
        const std::vector<Verdict> v = pairVerdicts(*m0[0], &w0, *m1[0], &w1);
        for (size_t l = 0; l < 4; l++) {
            SCOPED_TRACE(kLayouts[l].name);
            BVTCache cache;
            cache.Model0 = &m0[l]->model;
            cache.Model1 = &m1[l]->model;
            ASSERT_TRUE(full.Collide(cache, &w0, &w1));
            const std::vector<udword> got = pairIndices(full, m1[l]->count());
            EXPECT_TRUE(matchesVerdicts(got.data(), udword(got.size()), v)) << pose;
            EXPECT_EQ(full.GetContactStatus(), !got.empty());
            pairs += long(got.size());
            for (AABBTreeCollider *other : {&partial, &loose}) {
                ASSERT_TRUE(other->Collide(cache, &w0, &w1));
                EXPECT_EQ(pairIndices(*other, m1[l]->count()), got) << pose;
                EXPECT_GE(other->GetNbBVBVTests(), full.GetNbBVBVTests());
            }
            ASSERT_TRUE(full.Collide(cache, &w0m, &w1m));
            const std::vector<udword> moved = pairIndices(full, m1[l]->count());
            EXPECT_TRUE(matchesVerdicts(moved.data(), udword(moved.size()), v)) << pose;
        }
    }
    EXPECT_GT(pairs, 200);
}

// Models of different kinds, and one-triangle models without a tree, still report their pairs.
TEST(PelzorTreeCollider, ModelsOfDifferentKindsAndOneTriangleModelsReportTheirPairs)
{
    TestMesh oneMesh;
    oneMesh.addVertex(-2, -2, 0.1f);
    oneMesh.addVertex(3, -1, 0.4f);
    oneMesh.addVertex(0, 3, -0.3f);
    oneMesh.addTriangle(0, 1, 2);
    const TestMesh soup = korvtest::makeSoup(200, 9u, 2.5f);
    std::unique_ptr<MeshModel> one = MeshModel::build(oneMesh, kLayouts[0]);
    std::unique_ptr<MeshModel> other = MeshModel::build(shiftedSoup(1, 2u, 2.0f, 0.5f), kLayouts[2]);
    std::vector<std::unique_ptr<MeshModel>> soups;
    for (const Layout &layout : kLayouts) {
        soups.push_back(MeshModel::build(soup, layout));
        ASSERT_TRUE(soups.back());
    }
    ASSERT_TRUE(one && other && one->model.HasSingleNode() && other->model.HasSingleNode());

    std::mt19937 rng(19);
    AABBTreeCollider c;
    long found = 0;
    const auto run = [&](const MeshModel &a, const MeshModel &b, const Matrix4x4 &wa, const Matrix4x4 &wb) {
        BVTCache cache;
        cache.Model0 = &a.model;
        cache.Model1 = &b.model;
        ASSERT_TRUE(c.Collide(cache, &wa, &wb));
        const std::vector<udword> got = pairIndices(c, b.count());
        EXPECT_TRUE(matchesVerdicts(got.data(), udword(got.size()), pairVerdicts(a, &wa, b, &wb)));
        found += long(got.size());
    };
    for (int pose = 0; pose < 3; pose++) {
        const Matrix4x4 wa = randomRigid(rng, 0.5f), wb = randomRigid(rng, 0.5f);
        for (size_t l = 0; l < 4; l++) {
            SCOPED_TRACE(kLayouts[l].name);
            run(*one, *soups[l], wa, wb);
            run(*soups[l], *one, wa, wb);
            run(*soups[l], *soups[(l + 1) % 4], wa, wb);
        }
        run(*one, *other, wa, wb);
    }
    EXPECT_GT(found, 100);
}

// First contact stops at one pair of the oracle's set; with temporal coherence the cached pair is
// re-tested first (one triangle test, no box test), a cached pair the meshes do not have is skipped.
TEST(PelzorTreeCollider, FirstContactAndThePairCache)
{
    std::unique_ptr<MeshModel> a = MeshModel::build(korvtest::makeSoup(150, 1u, 2.0f), kLayouts[0]);
    std::unique_ptr<MeshModel> b = MeshModel::build(korvtest::makeSoup(150, 2u, 2.0f), kLayouts[0]);
    ASSERT_TRUE(a && b);
    const Matrix4x4 id = Matrix4x4().Identity();
    const std::vector<Verdict> v = pairVerdicts(*a, &id, *b, &id);
    ASSERT_NE(std::count(v.begin(), v.end(), kMust), 0);

    AABBTreeCollider c;
    EXPECT_EQ(c.ValidateSettings(), nullptr);
    c.SetFirstContact(true);
    BVTCache cache;
    EXPECT_EQ(cache.id0, 0u);
    EXPECT_EQ(cache.id1, 1u);
    cache.Model0 = &a->model;
    cache.Model1 = &b->model;
    ASSERT_TRUE(c.Collide(cache));
    ASSERT_EQ(c.GetNbPairs(), 1u);
    std::vector<udword> got = pairIndices(c, b->count());
    EXPECT_TRUE(matchesVerdicts(got.data(), 1, std::vector<Verdict>(v.size(), kEither)));
    EXPECT_NE(v[got[0]], kMustNot);
    EXPECT_EQ(cache.id0, c.GetPairs()[0].id0);
    EXPECT_EQ(cache.id1, c.GetPairs()[0].id1);

    c.SetTemporalCoherence(true);
    ASSERT_TRUE(c.Collide(cache));
    EXPECT_EQ(c.GetNbPairs(), 1u);
    EXPECT_EQ(c.GetNbPrimPrimTests(), 1u);
    EXPECT_EQ(c.GetNbBVBVTests(), 0u);

    cache.id0 = 100000;
    cache.id1 = 7;
    ASSERT_TRUE(c.Collide(cache));
    EXPECT_EQ(c.GetNbPairs(), 1u);
    EXPECT_LT(cache.id0, a->count());

    c.SetFirstContact(false);
    EXPECT_STREQ(c.ValidateSettings(), "Temporal coherence only works with First contact mode!");
    ASSERT_TRUE(c.Collide(cache));
    got = pairIndices(c, b->count());
    EXPECT_TRUE(matchesVerdicts(got.data(), udword(got.size()), v));

    // Missing models or meshes: false, and the last result stays readable.
    const udword before = c.GetNbPairs();
    BVTCache none;
    EXPECT_FALSE(c.Collide(none));
    Model empty;
    none.Model0 = &a->model;
    none.Model1 = &empty;
    EXPECT_FALSE(c.Collide(none));
    EXPECT_EQ(c.GetNbPairs(), before);
    AABBTreeCollider fresh;
    EXPECT_FALSE(fresh.Collide(static_cast<const AABBNoLeafTree *>(a->model.GetTree()),
                               static_cast<const AABBNoLeafTree *>(b->model.GetTree()), nullptr, nullptr, nullptr));
}
