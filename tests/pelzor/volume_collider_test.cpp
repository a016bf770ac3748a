// The sphere and oriented-box colliders' own settings and corners, against brute force over every
// triangle with double-precision distances: temporal coherence (fat volumes, refits, changes of
// mode, stale lists), zero-area triangles, single-node models, the guarded corner cases, the
// settings check and the caches. Their answers on random scenes in every layout and mode are
// checked with the other volume kinds in volume_query_test.cpp.

#include "query_fixture.h"

#include "support/global_new.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

using namespace Pelzor;
using namespace pelzortest;
using korvtest::DBox;
using korvtest::DTri;
using korvtest::DVec3;
using korvtest::TestMesh;
using QirMaths::Matrix3x3;
using QirMaths::Point;

namespace {

// Distances closer than this to the tangency are not judged (single precision over meshes of
// size about 10).
const double kMargin = 2e-3;

// Per triangle: whether the sphere (in model space) must touch it, must not, or is too close to
// call.
std::vector<Verdict> sphereVerdicts(const MeshModel &m, const QirMaths::Sphere &sphere, double radius)
{
    const DVec3 c = toD(sphere.mCenter);
    std::vector<Verdict> v(m.count());
    for (udword t = 0; t < m.count(); t++) {
        const double d = korvtest::pointTriangleDistance(c, m.tri(t));
        v[t] = d < radius - kMargin ? kMust : (d > radius + kMargin ? kMustNot : kEither);
    }
    return v;
}

// The box (in model space) with its half sizes grown by `grow`.
DBox grownBox(const QirMaths::OBB &box, double grow)
{
    DBox b;
    b.c = toD(box.mCenter);
    for (int k = 0; k < 3; k++) {
        const DVec3 axis = toD(box.mRot.GetRow(k));
        for (int i = 0; i < 3; i++) {
            b.R[i][k] = axis[i];
        }
        b.side[k] = std::max(0.0, 2.0 * (double(box.mExtents[k]) + grow));
    }
    return b;
}

// Per triangle, for the box with its half sizes times `scale`.
std::vector<Verdict> boxVerdicts(const MeshModel &m, const QirMaths::OBB &box, double scale = 1.0)
{
    QirMaths::OBB scaled = box;
    scaled.mExtents *= float(scale);
    const DBox inner = grownBox(scaled, -kMargin);
    const DBox outer = grownBox(scaled, 0.0);
    const double boxRadius = 0.5 * korvtest::norm(outer.side);
    std::vector<Verdict> v(m.count());
    for (udword t = 0; t < m.count(); t++) {
        const DTri tri = m.tri(t);
        // Bounding spheres apart: no need for the exact distance.
        const DVec3 centroid = (1.0 / 3.0) * (tri.v[0] + tri.v[1] + tri.v[2]);
        const double triRadius = std::max({korvtest::norm(tri.v[0] - centroid), korvtest::norm(tri.v[1] - centroid),
                                           korvtest::norm(tri.v[2] - centroid)});
        if (korvtest::norm(centroid - outer.c) > boxRadius + triRadius + kMargin) v[t] = kMustNot;
        else if (korvtest::triangleBoxDistance(tri, inner) == 0.0) v[t] = kMust;
        else if (korvtest::triangleBoxDistance(tri, outer) > kMargin) v[t] = kMustNot;
        else v[t] = kEither;
    }
    return v;
}

bool anyMust(const std::vector<Verdict> &v)
{
    return std::find(v.begin(), v.end(), kMust) != v.end();
}

QirMaths::OBB randomBox(std::mt19937 &rng)
{
    QirMaths::OBB box;
    box.mCenter = randomPoint(rng, -5.0f, 5.0f);
    box.mExtents = randomPoint(rng, 0.05f, 2.0f);
    box.mRot = randomRotation(rng);
    return box;
}

// A unit vector in a random direction.
Point randomDirection(std::mt19937 &rng)
{
    Point d;
    do {
        d = randomPoint(rng, -1.0f, 1.0f);
    } while (d.SquareMagnitude() < 0.01f || d.SquareMagnitude() > 1.0f);
    return d.Normalize();
}

// Moves every vertex of the mesh (the model's interface reads the vertices in place).
void warp(MeshModel &m, float dz)
{
    for (size_t v = 0; v < m.mesh.vertexCount(); v++) {
        m.mesh.vertices[3 * v + 2] += dz * sinf(m.mesh.vertices[3 * v] + 0.3f * float(v));
    }
}

} // namespace

// The mesh colliders' settings for spheres (temporal coherence, triangle tests off): a move inside
// the fat sphere keeps a list that covers the exact answer, without a walk; a refit of the model
// makes the list stale and the next query walks again.
TEST(PelzorSphereCollider, FatSphereListCoversEveryMoveInsideItAndARefitRebuildsIt)
{
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        std::unique_ptr<MeshModel> m = MeshModel::build(korvtest::makeGrid(16, 14, 0.6f, -5.0f, -4.0f), layout);
        ASSERT_TRUE(m);
        SphereCollider c;
        c.SetTemporalCoherence(true);
        c.SetPrimitiveTests(false);
        std::mt19937 rng(31);
        int hits = 0;
        for (int i = 0; i < 40; i++) {
            SphereCache cache;
            QirMaths::Sphere s(Point(uniform(rng, -5, 5), uniform(rng, -4, 4), uniform(rng, -1.5f, 1.5f)),
                               uniform(rng, 0.3f, 2.0f));
            ASSERT_TRUE(c.Collide(cache, s, m->model));
            EXPECT_FALSE(c.TemporalHit());
            EXPECT_EQ(cache.Model, &m->model);
            EXPECT_EQ(cache.FatRadius2, s.mRadius * s.mRadius * 1.1f);
            const float room = sqrtf(cache.FatRadius2) - s.mRadius;
            for (int k = 0; k < 5; k++) {
                QirMaths::Sphere moved(cache.Center + randomDirection(rng) * (room * uniform(rng, 0.0f, 0.9f)),
                                       s.mRadius);
                ASSERT_TRUE(c.Collide(cache, moved, m->model));
                EXPECT_EQ(c.GetNbVolumeBVTests(), 0u);
                EXPECT_EQ(c.TemporalHit(), c.GetNbTouchedPrimitives() != 0);
                hits += c.TemporalHit();
                EXPECT_TRUE(coversMust(c.GetTouchedPrimitives(), c.GetNbTouchedPrimitives(),
                                       sphereVerdicts(*m, moved, moved.mRadius)));
            }
            if (layout.noLeaf && !layout.quantized) {
                warp(*m, 0.8f);
                ASSERT_TRUE(m->model.Refit());
                ASSERT_TRUE(c.Collide(cache, s, m->model));
                EXPECT_FALSE(c.TemporalHit());
                EXPECT_TRUE(coversMust(c.GetTouchedPrimitives(), c.GetNbTouchedPrimitives(),
                                       sphereVerdicts(*m, s, s.mRadius)));
            }
        }
        EXPECT_GT(hits, 40);
    }
}

// The mesh colliders' settings for boxes (temporal coherence, triangle tests on) at fat factors
// 1.1 and 1.0: moves inside the fat box reuse a covering list; after a refit the list is the exact
// answer for the new fat box.
TEST(PelzorOBBCollider, FatBoxListCoversEveryMoveInsideItAndARefitRebuildsIt)
{
    for (const float factor : {1.1f, 1.0f}) {
        SCOPED_TRACE(factor > 1.0f ? "factor 1.1" : "factor 1.0");
        std::vector<std::unique_ptr<MeshModel>> models;
        for (const Layout &layout : kLayouts) {
            models.push_back(MeshModel::build(korvtest::makeSoup(300, 17u, 5.0f), layout));
            ASSERT_TRUE(models.back());
        }
        std::unique_ptr<MeshModel> refitted = MeshModel::build(korvtest::makeSoup(300, 17u, 5.0f), kLayouts[0]);
        ASSERT_TRUE(refitted);
        OBBCollider c;
        c.SetTemporalCoherence(true);
        std::mt19937 rng(41);
        int hits = 0;
        for (int i = 0; i < 12; i++) {
            OBBCache caches[4];
            const QirMaths::OBB q = randomBox(rng);
            const std::vector<Verdict> fat = boxVerdicts(*models[0], q, factor);
            for (size_t l = 0; l < 4; l++) {
                SCOPED_TRACE(kLayouts[l].name);
                caches[l].FatCoeff = factor;
                ASSERT_TRUE(c.Collide(caches[l], q, models[l]->model));
                EXPECT_FALSE(c.TemporalHit());
                EXPECT_EQ(caches[l].FatBox.mExtents, q.mExtents * factor);
                EXPECT_TRUE(matchesVerdicts(c.GetTouchedPrimitives(), c.GetNbTouchedPrimitives(), fat));
            }
            for (int k = 0; k < 4; k++) {
                // Shrunk by 10 % and moved by at most 8 % of each half size along the box's own
                // axes: inside the fat box at either factor.
                QirMaths::OBB moved = q;
                moved.mExtents *= 0.9f;
                for (udword j = 0; j < 3; j++) {
                    moved.mCenter += q.mRot.GetRow(j) * (q.mExtents[j] * uniform(rng, -0.08f, 0.08f));
                }
                const std::vector<Verdict> exact = boxVerdicts(*models[0], moved);
                for (size_t l = 0; l < 4; l++) {
                    SCOPED_TRACE(kLayouts[l].name);
                    ASSERT_TRUE(c.Collide(caches[l], moved, models[l]->model));
                    EXPECT_EQ(c.GetNbVolumeBVTests(), 0u);
                    EXPECT_EQ(c.TemporalHit(), c.GetNbTouchedPrimitives() != 0);
                    hits += c.TemporalHit();
                    EXPECT_TRUE(coversMust(c.GetTouchedPrimitives(), c.GetNbTouchedPrimitives(), exact));
                }
            }
            // Only the no-leaf float layout refits; a model of its own keeps the others' meshes.
            OBBCache refitCache;
            refitCache.FatCoeff = factor;
            ASSERT_TRUE(c.Collide(refitCache, q, refitted->model));
            warp(*refitted, 0.6f);
            ASSERT_TRUE(refitted->model.Refit());
            ASSERT_TRUE(c.Collide(refitCache, q, refitted->model));
            EXPECT_FALSE(c.TemporalHit());
            EXPECT_TRUE(matchesVerdicts(c.GetTouchedPrimitives(), c.GetNbTouchedPrimitives(),
                                        boxVerdicts(*refitted, q, factor)));
        }
        EXPECT_GT(hits, 40);
    }
}

// A list written without a fat volume (temporal coherence off, first-contact mode, a single-node
// answer) is never reused as if it were one; a factor below 1 is taken as 1.
TEST(PelzorVolumeColliders, StaleListsAreNeverReusedAndFatFactorsAreAtLeastOne)
{
    std::unique_ptr<MeshModel> m = MeshModel::build(korvtest::makeGrid(16, 14, 0.6f, -5.0f, -4.0f), kLayouts[0]);
    ASSERT_TRUE(m);
    const QirMaths::Sphere a(Point(-2.0f, -1.0f, 0.2f), 1.0f);
    const QirMaths::Sphere far(Point(4.0f, 3.0f, 0.2f), 0.5f);
    const std::vector<Verdict> va = sphereVerdicts(*m, a, a.mRadius);
    ASSERT_TRUE(anyMust(va));

    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode == 0 ? "coherence off between" : "first contact between");
        SphereCollider c;
        SphereCache cache;
        c.SetTemporalCoherence(true);
        ASSERT_TRUE(c.Collide(cache, a, m->model));
        if (mode == 0) {
            c.SetTemporalCoherence(false);
        } else {
            c.SetFirstContact(true);
        }
        ASSERT_TRUE(c.Collide(cache, far, m->model));
        c.SetTemporalCoherence(true);
        c.SetFirstContact(false);
        ASSERT_TRUE(c.Collide(cache, a, m->model));
        EXPECT_FALSE(c.TemporalHit());
        EXPECT_TRUE(matchesVerdicts(c.GetTouchedPrimitives(), c.GetNbTouchedPrimitives(),
                                    sphereVerdicts(*m, a, a.mRadius * sqrtf(1.1f))));
    }

    SphereCollider s;
    s.SetTemporalCoherence(true);
    SphereCache sc;
    sc.FatCoeff = 0.5f;
    ASSERT_TRUE(s.Collide(sc, a, m->model));
    EXPECT_EQ(sc.FatRadius2, a.mRadius * a.mRadius);
    EXPECT_TRUE(matchesVerdicts(s.GetTouchedPrimitives(), s.GetNbTouchedPrimitives(), va));

    OBBCollider o;
    o.SetTemporalCoherence(true);
    OBBCache oc;
    oc.FatCoeff = -3.0f;
    const QirMaths::OBB box(Point(1.0f, 0.5f, 0.0f), Point(0.7f, 0.4f, 0.3f), Matrix3x3().Identity());
    ASSERT_TRUE(o.Collide(oc, box, m->model));
    EXPECT_EQ(oc.FatBox.mExtents, box.mExtents);
    ASSERT_TRUE(o.Collide(oc, box, m->model));
    EXPECT_EQ(o.TemporalHit(), o.GetNbTouchedPrimitives() != 0);
}

// Zero-area triangles are at their edge distance: a sphere that crosses the remaining edge of a
// collinear triangle, or of one with a repeated corner, touches it without holding a corner.
TEST(PelzorSphereCollider, ZeroAreaTrianglesAreAtTheirEdgeDistance)
{
    struct Case {
        const char *name;
        Point v[3];
    } cases[] = {
        {"collinear", {Point(0, 0, 0), Point(2, 0, 0), Point(1, 0, 0)}},
        {"repeated corner", {Point(0, 0, 0), Point(0, 0, 0), Point(2, 0, 0)}},
        {"repeated last corner", {Point(2, 0, 0), Point(0, 0, 0), Point(0, 0, 0)}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        TestMesh one;
        for (const Point &p : cs.v) one.addVertex(p.x, p.y, p.z);
        one.addTriangle(0, 1, 2);
        TestMesh many = korvtest::makeGrid(2, 2, 0.5f, 5.0f, 5.0f);
        const uint32_t base = uint32_t(many.vertexCount());
        for (const Point &p : cs.v) many.addVertex(p.x, p.y, p.z);
        many.addTriangle(base, base + 1, base + 2);

        std::unique_ptr<MeshModel> single = MeshModel::build(one, kLayouts[0]);
        std::unique_ptr<MeshModel> tree = MeshModel::build(many, kLayouts[2]);
        ASSERT_TRUE(single && tree);
        ASSERT_TRUE(single->model.HasSingleNode());
        SphereCollider c;
        for (const float r : {0.35f, 0.25f}) {
            const QirMaths::Sphere s(Point(1.5f, 0.3f, 0.0f), r);
            const bool touches = r > 0.3f;
            SphereCache c1, c2;
            ASSERT_TRUE(c.Collide(c1, s, single->model));
            EXPECT_EQ(c.GetNbTouchedPrimitives(), touches ? 1u : 0u);
            ASSERT_TRUE(c.Collide(c2, s, tree->model));
            EXPECT_EQ(c.GetNbTouchedPrimitives(), touches ? 1u : 0u);
            if (c.GetNbTouchedPrimitives()) {
                EXPECT_EQ(c.GetTouchedPrimitives()[0], tree->count() - 1);
            }
        }
    }
}

// The guarded corners: a single-node model queried with triangle tests off (no tree to walk), a
// first-contact cache handed over from a larger model (its index is out of range here), a
// plain-tree query on a collider that never bound a mesh, and a model without a mesh interface.
TEST(PelzorVolumeColliders, GuardedCornersReadNothingThatIsNotThere)
{
    TestMesh oneMesh;
    oneMesh.addVertex(0, 0, 0);
    oneMesh.addVertex(1, 0, 0);
    oneMesh.addVertex(0, 1, 0);
    oneMesh.addTriangle(0, 1, 2);
    std::unique_ptr<MeshModel> one = MeshModel::build(oneMesh, kLayouts[1]);
    std::unique_ptr<MeshModel> big = MeshModel::build(korvtest::makeGrid(16, 14, 0.6f, -5.0f, -4.0f), kLayouts[0]);
    ASSERT_TRUE(one && big);
    ASSERT_TRUE(one->model.HasSingleNode());
    ASSERT_EQ(one->model.GetTree(), nullptr);

    const QirMaths::Sphere touching(Point(0.2f, 0.2f, 0.1f), 0.2f), apart(Point(0.2f, 0.2f, 0.5f), 0.2f);
    const QirMaths::OBB boxTouching(Point(0.2f, 0.2f, 0.1f), Point(0.2f, 0.2f, 0.2f), Matrix3x3().Identity());
    const QirMaths::OBB boxApart(Point(0.2f, 0.2f, 0.5f), Point(0.2f, 0.2f, 0.2f), Matrix3x3().Identity());
    for (const bool coherence : {false, true}) {
        SCOPED_TRACE(coherence ? "temporal coherence" : "no temporal coherence");
        SphereCollider s;
        OBBCollider o;
        s.SetPrimitiveTests(false);
        o.SetPrimitiveTests(false);
        s.SetTemporalCoherence(coherence);
        o.SetTemporalCoherence(coherence);
        SphereCache sc;
        OBBCache oc;
        ASSERT_TRUE(s.Collide(sc, touching, one->model));
        EXPECT_EQ(s.GetNbTouchedPrimitives(), 1u);
        ASSERT_TRUE(s.Collide(sc, apart, one->model));
        EXPECT_EQ(s.GetNbTouchedPrimitives(), 0u);
        ASSERT_TRUE(o.Collide(oc, boxTouching, one->model));
        EXPECT_EQ(o.GetNbTouchedPrimitives(), 1u);
        EXPECT_TRUE(o.GetContactStatus());
        ASSERT_TRUE(o.Collide(oc, boxApart, one->model));
        EXPECT_EQ(o.GetNbTouchedPrimitives(), 0u);
    }

    // A first-contact cache that names triangle 200 (of some larger model), used on a model of two
    // triangles.
    std::unique_ptr<MeshModel> two = MeshModel::build(korvtest::makeGrid(1, 1, 1.0f), kLayouts[0]);
    ASSERT_TRUE(two);
    SphereCollider s;
    OBBCollider o;
    s.SetTemporalCoherence(true);
    s.SetFirstContact(true);
    o.SetTemporalCoherence(true);
    o.SetFirstContact(true);
    SphereCache sc;
    OBBCache oc;
    sc.TouchedPrimitives.Add(udword(200));
    oc.TouchedPrimitives.Add(udword(200));
    ASSERT_TRUE(s.Collide(sc, touching, two->model));
    ASSERT_EQ(s.GetNbTouchedPrimitives(), 1u);
    EXPECT_LT(s.GetTouchedPrimitives()[0], 2u);
    EXPECT_FALSE(s.TemporalHit());
    ASSERT_TRUE(o.Collide(oc, boxTouching, two->model));
    ASSERT_EQ(o.GetNbTouchedPrimitives(), 1u);
    EXPECT_LT(o.GetTouchedPrimitives()[0], 2u);

    // A fresh collider over a plain build tree, with a cache that holds an entry: no mesh is bound,
    // so nothing is fetched; the tree's leaves under the sphere are reported.
    SphereCollider fresh;
    fresh.SetTemporalCoherence(true);
    fresh.SetFirstContact(true);
    SphereCache tc;
    tc.TouchedPrimitives.Add(udword(5));
    ASSERT_NE(big->model.GetSourceTree(), nullptr);
    ASSERT_TRUE(fresh.Collide(tc, touching, big->model.GetSourceTree()));
    EXPECT_TRUE(coversMust(fresh.GetTouchedPrimitives(), fresh.GetNbTouchedPrimitives(),
                           sphereVerdicts(*big, touching, touching.mRadius)));
    EXPECT_FALSE(fresh.Collide(tc, touching, static_cast<const AABBTree *>(nullptr)));

    // A model without a mesh interface: false, and the previous answer stays.
    Model empty;
    ASSERT_TRUE(o.Collide(oc, boxTouching, two->model));
    const udword before = o.GetNbTouchedPrimitives();
    EXPECT_FALSE(o.Collide(oc, boxTouching, empty));
    EXPECT_FALSE(s.Collide(sc, touching, empty));
    EXPECT_EQ(o.GetNbTouchedPrimitives(), before);
}

// The settings check: the box collider refuses temporal coherence without first contact (and still
// runs it); the sphere collider accepts everything.
TEST(PelzorVolumeColliders, SettingsChecks)
{
    OBBCollider o;
    SphereCollider s;
    EXPECT_EQ(o.ValidateSettings(), nullptr);
    o.SetTemporalCoherence(true);
    s.SetTemporalCoherence(true);
    EXPECT_STREQ(o.ValidateSettings(), "Temporal coherence only works with First contact mode!");
    EXPECT_EQ(s.ValidateSettings(), nullptr);
    o.SetFirstContact(true);
    EXPECT_EQ(o.ValidateSettings(), nullptr);
}

// New caches start with an empty list, no model and the usual factor; a query allocates nothing
// but the list's growth, and destroying the cache gives that back.
TEST(PelzorVolumeCaches, DefaultsAndMemory)
{
    const SphereCache sphere;
    EXPECT_EQ(sphere.Model, nullptr);
    EXPECT_EQ(sphere.TouchedPrimitives.GetNbEntries(), 0u);
    EXPECT_EQ(sphere.Center, Point(0, 0, 0));
    EXPECT_EQ(sphere.FatRadius2, 0.0f);
    EXPECT_EQ(sphere.FatCoeff, 1.1f);
    const OBBCache box;
    EXPECT_EQ(box.FatBox.mCenter, Point(0, 0, 0));
    EXPECT_EQ(box.FatBox.mExtents, Point(0, 0, 0));
    EXPECT_EQ(box.FatBox.mRot.GetRow(1), Point(0, 1, 0));
    EXPECT_EQ(box.FatCoeff, 1.1f);
    const LSSCache lss;
    EXPECT_EQ(lss.Previous.mP1, Point(0, 0, 0));
    EXPECT_EQ(lss.Previous.mRadius, 0.0f);
    EXPECT_EQ(lss.FatCoeff, 1.1f);
    const AABBCache aabb;
    EXPECT_EQ(aabb.FatCoeff, 1.1f);
    const PlanesCache planes;
    EXPECT_EQ(planes.Model, nullptr);

    std::unique_ptr<MeshModel> m = MeshModel::build(korvtest::makeGrid(16, 14, 0.6f, -5.0f, -4.0f), kLayouts[0]);
    ASSERT_TRUE(m);
    const long before = korvtest::GlobalNew::liveBlocks();
    {
        SphereCollider s;
        OBBCollider o;
        SphereCache sc;
        OBBCache oc;
        ASSERT_TRUE(s.Collide(sc, QirMaths::Sphere(Point(0, 0, 0), 2.0f), m->model));
        ASSERT_TRUE(o.Collide(oc, QirMaths::OBB(Point(0, 0, 0), Point(2, 2, 2), Matrix3x3().Identity()), m->model));
        EXPECT_GT(s.GetNbTouchedPrimitives(), 10u);
        EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), before + 2);
        // A single-node answer counts one triangle test and no box test.
        TestMesh oneMesh = korvtest::makeGrid(1, 1, 1.0f).firstTriangles(1);
        std::unique_ptr<MeshModel> one = MeshModel::build(oneMesh, kLayouts[0]);
        ASSERT_TRUE(o.Collide(oc, QirMaths::OBB(Point(0, 0, 0), Point(2, 2, 2), Matrix3x3().Identity()), one->model));
        EXPECT_EQ(o.GetNbVolumeBVTests(), 0u);
        EXPECT_EQ(o.GetNbVolumePrimTests(), 1u);
        EXPECT_EQ(o.GetNbTouchedPrimitives(), 1u);
    }
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), before);
}
