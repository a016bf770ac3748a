// Ray and segment stabbing against a double-precision ray-triangle test over every triangle of a
// rotated soup, in every mode (all hits, closest hit, first contact, culling); shared edges, the
// segment bound, the single-node and temporal-coherence paths, the plain-tree query and the
// settings check.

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

struct OracleHit {
    bool plane = false; // the line meets the triangle's plane
    double t = 0, u = 0, v = 0;
    bool front = false;
};

// What the oracle says of one triangle for a ray (or a segment of length maxDist): a hit, no hit
// or too close to call (on an edge, at a segment end, at the origin or grazing the plane).
Verdict judge(const OracleHit &h, const DVec3 &dir, bool culling, bool segment, double maxDist, const DTri &tri)
{
    if (!h.plane) return kMustNot;
    if (culling && !h.front) return kMustNot;
    const double band = 2e-4;
    const double w = 1.0 - h.u - h.v;
    if (h.u < -band || h.v < -band || w < -band || h.t < -1e-4) return kMustNot;
    if (segment && h.t > maxDist + 1e-4 * maxDist) return kMustNot;
    if (h.u < band || h.v < band || w < band || h.t < 1e-4) return kEither;
    if (segment && h.t > maxDist - 1e-4 * maxDist) return kEither;
    // Grazing: the library refuses determinants below 1e-6 of the smaller squared edge.
    const DVec3 e1 = tri.v[1] - tri.v[0], e2 = tri.v[2] - tri.v[0];
    const double det = fabs(korvtest::dot(dir, korvtest::cross(e1, e2)));
    if (det < 1e-5 * std::min(korvtest::dot(e1, e1), korvtest::dot(e2, e2))) return kEither;
    return kMust;
}

struct RayCase {
    QirMaths::Ray ray;
    bool segment;
    float maxDist;
};

} // namespace

// 10,000 rays and segments against the 2,000 triangles of a soup placed by a rotation and a
// translation: the stabbed set, t, u and v agree with the oracle in every mode.
TEST(PelzorRayCollider, StabbedFacesMatchADoublePrecisionTestOverEveryTriangle)
{
    std::vector<std::unique_ptr<MeshModel>> layouts;
    for (const Layout &layout : kLayouts) {
        layouts.push_back(MeshModel::build(korvtest::makeSoup(2000, 23u, 10.0f), layout));
        ASSERT_TRUE(layouts.back());
    }
    const std::unique_ptr<MeshModel> &m = layouts[0];
    std::mt19937 rng(77);
    const Matrix4x4 world = randomRigid(rng, 20.0f);
    std::vector<DTri> tris(m->count());
    for (udword t = 0; t < m->count(); t++) tris[t] = m->tri(t, &world);

    CollisionFaces faces;
    RayCollider all, culled, closest, first;
    for (RayCollider *c : {&all, &culled, &closest, &first}) c->SetDestination(&faces);
    all.SetCulling(false);
    closest.SetCulling(false);
    closest.SetClosestHit(true);
    first.SetCulling(false);
    first.SetFirstContact(true);

    long reported = 0, multi = 0;
    for (int i = 0; i < 10000; i++) {
        RayCase rc;
        const Point target = randomPoint(rng, -10.0f, 10.0f) * world;
        const Point origin = randomPoint(rng, -25.0f, 25.0f) * world;
        rc.ray = QirMaths::Ray(origin, (target - origin).Normalize());
        rc.segment = i % 2 == 1;
        rc.maxDist = rc.segment ? uniform(rng, 5.0f, 40.0f) : QIR_MAX_FLOAT;

        std::vector<OracleHit> hits(tris.size());
        for (size_t t = 0; t < tris.size(); t++) {
            OracleHit &h = hits[t];
            h.plane = korvtest::rayPlaneHit(toD(rc.ray.mOrig), toD(rc.ray.mDir), tris[t], &h.t, &h.u, &h.v, &h.front);
        }
        const auto verdicts = [&](bool culling) {
            std::vector<Verdict> v(tris.size());
            for (size_t t = 0; t < tris.size(); t++) v[t] = judge(hits[t], toD(rc.ray.mDir), culling, rc.segment, rc.maxDist, tris[t]);
            return v;
        };
        const std::vector<Verdict> open = verdicts(false), front = verdicts(true);

        const auto faceIds = [&]() {
            std::vector<udword> ids;
            for (udword k = 0; k < faces.GetNbFaces(); k++) ids.push_back(faces.GetFaces()[k].mFaceID);
            return ids;
        };
        const auto checkValues = [&]() {
            for (udword k = 0; k < faces.GetNbFaces(); k++) {
                const CollisionFace &f = faces.GetFaces()[k];
                const OracleHit &h = hits[f.mFaceID];
                ASSERT_TRUE(h.plane);
                const DTri &tri = tris[f.mFaceID];
                const DVec3 n = korvtest::cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
                // At grazing angles (under 3 degrees) the single-precision ray moved into model
                // space is not good for 1e-4 in u and v; the face must still be a hit.
                if (fabs(korvtest::dot(toD(rc.ray.mDir), n)) < 0.05 * korvtest::norm(n)) continue;
                EXPECT_NEAR(f.mU, h.u, 1e-4) << i;
                EXPECT_NEAR(f.mV, h.v, 1e-4) << i;
                EXPECT_NEAR(f.mDistance, h.t, 1e-4 * std::max(1.0, h.t)) << i;
            }
        };

        for (RayCollider *c : {&all, &culled, &closest, &first}) c->SetMaxDist(rc.maxDist);
        ASSERT_TRUE(all.Collide(rc.ray, m->model, &world));
        std::vector<udword> ids = faceIds();
        EXPECT_TRUE(matchesVerdicts(ids.data(), udword(ids.size()), open)) << i;
        EXPECT_EQ(all.GetContactStatus(), !ids.empty());
        EXPECT_EQ(all.GetNbIntersections(), ids.size());
        checkValues();
        const udword allCount = udword(ids.size());
        reported += allCount;
        multi += allCount > 1;

        // The other layouts stab the same faces.
        for (size_t l = 1; l < layouts.size(); l++) {
            ASSERT_TRUE(all.Collide(rc.ray, layouts[l]->model, &world));
            const std::vector<udword> other = faceIds();
            EXPECT_TRUE(matchesVerdicts(other.data(), udword(other.size()), open)) << i << " " << kLayouts[l].name;
        }

        ASSERT_TRUE(culled.Collide(rc.ray, m->model, &world));
        ids = faceIds();
        EXPECT_TRUE(matchesVerdicts(ids.data(), udword(ids.size()), front)) << i;
        checkValues();

        ASSERT_TRUE(closest.Collide(rc.ray, m->model, &world));
        ASSERT_LE(faces.GetNbFaces(), 1u);
        EXPECT_EQ(closest.GetNbIntersections(), allCount);
        EXPECT_EQ(faces.GetNbFaces(), allCount ? 1u : 0u);
        if (faces.GetNbFaces()) {
            double nearest = 1e300;
            for (size_t t = 0; t < tris.size(); t++) {
                if (open[t] == kMust) nearest = std::min(nearest, hits[t].t);
            }
            EXPECT_NE(open[faces.GetFaces()[0].mFaceID], kMustNot);
            EXPECT_LE(faces.GetFaces()[0].mDistance, nearest + 1e-4 * std::max(1.0, nearest)) << i;
            checkValues();
        }

        ASSERT_TRUE(first.Collide(rc.ray, m->model, &world));
        ASSERT_LE(faces.GetNbFaces(), 1u);
        EXPECT_EQ(faces.GetNbFaces(), allCount ? 1u : 0u);
        if (faces.GetNbFaces()) {
            EXPECT_NE(open[faces.GetFaces()[0].mFaceID], kMustNot);
            checkValues();
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(reported, 5000);
    EXPECT_GT(multi, 500);
}

// A ray through the diagonal two grid triangles share is never lost: the closest hit and the
// first contact report it exactly once, all hits once or twice, always at the right distance.
TEST(PelzorRayCollider, SharedDiagonalIsHitExactlyOnce)
{
    for (const Layout &layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        std::unique_ptr<MeshModel> m = MeshModel::build(korvtest::makeGrid(6, 5, 1.0f, -3.0f, -2.0f), layout);
        ASSERT_TRUE(m);
        CollisionFaces faces;
        RayCollider all, closest, first;
        for (RayCollider *c : {&all, &closest, &first}) {
            c->SetDestination(&faces);
            c->SetCulling(false);
        }
        closest.SetClosestHit(true);
        first.SetFirstContact(true);
        std::mt19937 rng(3);
        for (udword cell = 0; cell < m->count() / 2; cell++) {
            // The two corners the cell's triangles share.
            const uint32_t *a = &m->mesh.indices[6 * cell], *b = a + 3;
            std::vector<uint32_t> shared;
            for (int i = 0; i < 3; i++) {
                if (std::find(b, b + 3, a[i]) != b + 3) shared.push_back(a[i]);
            }
            ASSERT_EQ(shared.size(), 2u);
            const float s = uniform(rng, 0.05f, 0.95f);
            const float *p = &m->mesh.vertices[3 * shared[0]], *q = &m->mesh.vertices[3 * shared[1]];
            const QirMaths::Ray ray(Point(p[0] + s * (q[0] - p[0]), p[1] + s * (q[1] - p[1]), 3.0f), Point(0, 0, -1));
            const auto check = [&](RayCollider &c, udword lo, udword hi) {
                ASSERT_TRUE(c.Collide(ray, m->model));
                EXPECT_GE(faces.GetNbFaces(), lo);
                EXPECT_LE(faces.GetNbFaces(), hi);
                for (udword k = 0; k < faces.GetNbFaces(); k++) {
                    EXPECT_EQ(faces.GetFaces()[k].mFaceID / 2, cell);
                    EXPECT_NEAR(faces.GetFaces()[k].mDistance, 3.0f, 1e-5f);
                }
            };
            check(all, 1, 2);
            check(closest, 1, 1);
            check(first, 1, 1);
        }
    }
}

// The segment bound is strict, culling keeps front faces only, a single-node model is answered
// from its triangle (also with triangle tests off), and the one-face cache answers a repeated
// first-contact query with one triangle test, ignoring a face number the mesh does not have.
TEST(PelzorRayCollider, SegmentBoundCullingSingleNodeAndFaceCache)
{
    TestMesh oneMesh;
    oneMesh.addVertex(0, 0, 0);
    oneMesh.addVertex(1, 0, 0);
    oneMesh.addVertex(0, 1, 0);
    oneMesh.addTriangle(0, 1, 2);
    std::unique_ptr<MeshModel> one = MeshModel::build(oneMesh, kLayouts[0]);
    std::unique_ptr<MeshModel> grid = MeshModel::build(korvtest::makeGrid(8, 8, 1.0f), kLayouts[0]);
    ASSERT_TRUE(one && grid && one->model.HasSingleNode());

    CollisionFaces faces;
    RayCollider c;
    c.SetDestination(&faces);
    const QirMaths::Ray down(Point(0.2f, 0.3f, 2.0f), Point(0, 0, -1));
    const QirMaths::Ray up(Point(0.2f, 0.3f, -2.0f), Point(0, 0, 1));
    for (const Model *model : {&one->model, &grid->model}) {
        c.SetMaxDist(2.0f);
        ASSERT_TRUE(c.Collide(down, *model));
        EXPECT_EQ(faces.GetNbFaces(), 0u);
        c.SetMaxDist(2.0001f);
        ASSERT_TRUE(c.Collide(down, *model));
        ASSERT_EQ(faces.GetNbFaces(), 1u);
        EXPECT_FLOAT_EQ(faces.GetFaces()[0].mDistance, 2.0f);
        if (model == &one->model) {
            EXPECT_NEAR(faces.GetFaces()[0].mU, 0.2f, 1e-6f);
            EXPECT_NEAR(faces.GetFaces()[0].mV, 0.3f, 1e-6f);
        }
        c.SetMaxDist(0.0f);
        ASSERT_TRUE(c.Collide(down, *model));
        EXPECT_EQ(faces.GetNbFaces(), 0u);
        c.SetMaxDist();
        ASSERT_TRUE(c.Collide(up, *model));
        EXPECT_EQ(faces.GetNbFaces(), 0u);
        c.SetCulling(false);
        ASSERT_TRUE(c.Collide(up, *model));
        EXPECT_EQ(faces.GetNbFaces(), 1u);
        c.SetCulling(true);
    }

    // Triangle tests off (which the check refuses): a single-node model has no tree, its one
    // triangle is still tested.
    c.SetPrimitiveTests(false);
    EXPECT_STREQ(c.ValidateSettings(), "SkipPrimitiveTests not possible for RayCollider ! (not implemented)");
    ASSERT_TRUE(c.Collide(down, one->model));
    EXPECT_EQ(faces.GetNbFaces(), 1u);
    c.SetPrimitiveTests(true);

    RayCollider tc;
    tc.SetDestination(&faces);
    tc.SetFirstContact(true);
    tc.SetTemporalCoherence(true);
    udword cache = 0xFFFFFFFFu;
    ASSERT_TRUE(tc.Collide(down, grid->model, nullptr, &cache));
    ASSERT_EQ(faces.GetNbFaces(), 1u);
    EXPECT_EQ(cache, faces.GetFaces()[0].mFaceID);
    ASSERT_TRUE(tc.Collide(down, grid->model, nullptr, &cache));
    EXPECT_TRUE(tc.TemporalHit());
    EXPECT_EQ(tc.GetNbRayPrimTests(), 1u);
    EXPECT_EQ(tc.GetNbRayBVTests(), 0u);
    cache = 5000; // another model's face
    ASSERT_TRUE(tc.Collide(down, grid->model, nullptr, &cache));
    EXPECT_FALSE(tc.TemporalHit());
    ASSERT_EQ(faces.GetNbFaces(), 1u);
    EXPECT_EQ(cache, faces.GetFaces()[0].mFaceID);

    Model empty;
    EXPECT_FALSE(tc.Collide(down, empty));
}

// The plain build tree: the leaves the ray crosses, appended after what the list held; the ray
// form flags a contact, the segment form does not.
TEST(PelzorRayCollider, PlainTreeQueryReportsTheCrossedLeaves)
{
    std::unique_ptr<MeshModel> m = MeshModel::build(korvtest::makeSoup(300, 5u, 5.0f), kLayouts[0]);
    ASSERT_TRUE(m && m->model.GetSourceTree());
    std::mt19937 rng(8);
    RayCollider c;
    for (int i = 0; i < 200; i++) {
        const Point origin = randomPoint(rng, -8.0f, 8.0f);
        const QirMaths::Ray ray(origin, (randomPoint(rng, -4.0f, 4.0f) - origin).Normalize());
        const bool segment = i % 2 == 1;
        c.SetMaxDist(segment ? 6.0f : QIR_MAX_FLOAT);
        QirCore::Container boxes;
        boxes.Add(udword(12345));
        ASSERT_TRUE(c.Collide(ray, m->model.GetSourceTree(), boxes));
        ASSERT_GE(boxes.GetNbEntries(), 1u);
        EXPECT_EQ(boxes.GetEntry(0), 12345u);
        EXPECT_EQ(c.GetContactStatus(), !segment && boxes.GetNbEntries() > 1);
        // Every triangle the ray or segment stabs, culling off, lies in a reported leaf.
        std::vector<Verdict> v(m->count(), kMustNot);
        for (udword t = 0; t < m->count(); t++) {
            OracleHit h;
            h.plane = korvtest::rayPlaneHit(toD(ray.mOrig), toD(ray.mDir), m->tri(t), &h.t, &h.u, &h.v, &h.front);
            v[t] = judge(h, toD(ray.mDir), false, segment, 6.0, m->tri(t)) == kMust ? kMust : kMustNot;
        }
        EXPECT_TRUE(coversMust(boxes.GetEntries() + 1, boxes.GetNbEntries() - 1, v)) << i;
    }
    QirCore::Container boxes;
    EXPECT_FALSE(c.Collide(QirMaths::Ray(Point(0, 0, 0), Point(1, 0, 0)), nullptr, boxes));
}

TEST(PelzorRayCollider, SettingsChecks)
{
    RayCollider c;
    EXPECT_EQ(c.ValidateSettings(), nullptr);
    c.SetMaxDist(-1.0f);
    EXPECT_STREQ(c.ValidateSettings(), "Higher distance bound must be positive!");
    c.SetMaxDist();
    c.SetTemporalCoherence(true);
    c.SetClosestHit(true);
    EXPECT_STREQ(c.ValidateSettings(), "Temporal coherence only works with First contact mode!");
    c.SetTemporalCoherence(false);
    c.SetFirstContact(true);
    EXPECT_STREQ(c.ValidateSettings(), "Closest hit doesn't work with First contact mode!");
    c.SetFirstContact(false);
    c.SetTemporalCoherence(true);
    c.SetFirstContact(true);
    c.SetClosestHit(false);
    EXPECT_EQ(c.ValidateSettings(), nullptr);
}
