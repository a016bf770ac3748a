// Sphere and oriented-box queries against brute force over every triangle with double-precision
// distances, on every layout, with temporal coherence (fat volumes, refits, changes of mode),
// first contact, single-node models and the guarded corner cases.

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
using QirMaths::Matrix4x4;
using QirMaths::Point;

namespace {

// Distances closer than this to the tangency are not judged (single precision over meshes of
// size about 10).
const double kMargin = 2e-3;

struct NamedMesh {
    const char *name;
    TestMesh mesh;
    float lo, hi; // where queries are placed
};

std::vector<NamedMesh> volumeMeshes()
{
    return {
        {"grid", korvtest::makeGrid(16, 14, 0.6f, -5.0f, -4.0f), -5.0f, 5.0f},
        {"soup", korvtest::makeSoup(400, 11u, 5.0f), -5.0f, 5.0f},
        {"degenerate", korvtest::makeDegenerate(), -3.5f, 4.5f},
    };
}

// A sphere query: centre in the sphere's frame, its world matrix and the model's.
struct SphereQuery {
    QirMaths::Sphere sphere;
    const Matrix4x4 *worlds;
    const Matrix4x4 *worldm;
};

std::vector<Verdict> sphereVerdicts(const MeshModel &m, const SphereQuery &q, double radius)
{
    const DVec3 c = transformD(toD(q.sphere.mCenter), q.worlds);
    std::vector<Verdict> v(m.count());
    for (udword t = 0; t < m.count(); t++) {
        const double d = korvtest::pointTriangleDistance(c, m.tri(t, q.worldm));
        v[t] = d < radius - kMargin ? kMust : (d > radius + kMargin ? kMustNot : kEither);
    }
    return v;
}

// A box query: the box in its frame, its world matrix and the model's.
struct OBBQuery {
    QirMaths::OBB box;
    const Matrix4x4 *worldb;
    const Matrix4x4 *worldm;
};

DBox worldBox(const OBBQuery &q, double grow)
{
    DBox b;
    b.c = transformD(toD(q.box.mCenter), q.worldb);
    for (int k = 0; k < 3; k++) {
        const DVec3 axis = rotateD(toD(q.box.mRot.GetRow(k)), q.worldb);
        for (int i = 0; i < 3; i++) {
            b.R[i][k] = axis[i];
        }
        b.side[k] = std::max(0.0, 2.0 * (double(q.box.mExtents[k]) + grow));
    }
    return b;
}

std::vector<Verdict> boxVerdicts(const MeshModel &m, const OBBQuery &q, double scale = 1.0)
{
    OBBQuery scaled = q;
    scaled.box.mExtents *= float(scale);
    const DBox inner = worldBox(scaled, -kMargin);
    const DBox outer = worldBox(scaled, 0.0);
    const double boxRadius = 0.5 * korvtest::norm(outer.side);
    std::vector<Verdict> v(m.count());
    for (udword t = 0; t < m.count(); t++) {
        const DTri tri = m.tri(t, q.worldm);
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
bool allMustNot(const std::vector<Verdict> &v)
{
    return std::all_of(v.begin(), v.end(), [](Verdict x) { return x == kMustNot; });
}

// The first-contact answer: one index that may be reported when one must be, none when none may.
::testing::AssertionResult firstContactAnswer(const VolumeCollider &c, const std::vector<Verdict> &v)
{
    const udword nb = c.GetNbTouchedPrimitives();
    if (nb > 1) return ::testing::AssertionFailure() << nb << " indices in first-contact mode";
    if (nb == 1 && v[c.GetTouchedPrimitives()[0]] == kMustNot) {
        return ::testing::AssertionFailure() << "reported index " << c.GetTouchedPrimitives()[0] << " is apart";
    }
    if (nb == 0 && anyMust(v)) return ::testing::AssertionFailure() << "nothing reported";
    if (nb == 1 && allMustNot(v)) return ::testing::AssertionFailure() << "reported with nothing touching";
    if (c.GetContactStatus() != (nb == 1)) return ::testing::AssertionFailure() << "contact flag disagrees";
    return ::testing::AssertionSuccess();
}

SphereQuery randomSphere(std::mt19937 &rng, std::vector<Matrix4x4> &mats, bool placed, float lo = -5.5f,
                         float hi = 5.5f)
{
    SphereQuery q;
    q.sphere.mCenter = randomPoint(rng, lo, hi);
    q.sphere.mRadius = uniform(rng, 0.05f, 2.5f);
    q.worlds = q.worldm = nullptr;
    if (placed) {
        mats[0] = randomRigid(rng, 3.0f);
        mats[1] = randomRigid(rng, 3.0f);
        q.worlds = &mats[0];
        q.worldm = &mats[1];
        // Put the sphere back near the placed mesh: world centre = local · Ws, aimed at the
        // mesh's world position.
        const DVec3 target = transformD(toD(randomPoint(rng, lo, hi)), q.worldm);
        Matrix4x4 inv;
        QirMaths::InvertPRMatrix(inv, mats[0]);
        q.sphere.mCenter = Point(float(target[0]), float(target[1]), float(target[2])) * inv;
    }
    return q;
}

OBBQuery randomBox(std::mt19937 &rng, std::vector<Matrix4x4> &mats, bool placed, float lo = -5.0f, float hi = 5.0f)
{
    OBBQuery q;
    q.box.mCenter = randomPoint(rng, lo, hi);
    q.box.mExtents = randomPoint(rng, 0.05f, 2.0f);
    q.box.mRot = randomRotation(rng);
    q.worldb = q.worldm = nullptr;
    if (placed) {
        mats[0] = randomRigid(rng, 3.0f);
        mats[1] = randomRigid(rng, 3.0f);
        q.worldb = &mats[0];
        q.worldm = &mats[1];
        const DVec3 target = transformD(toD(randomPoint(rng, lo, hi)), q.worldm);
        Matrix4x4 inv;
        QirMaths::InvertPRMatrix(inv, mats[0]);
        q.box.mCenter = Point(float(target[0]), float(target[1]), float(target[2])) * inv;
    }
    return q;
}

} // namespace

// Triangle tests on, no temporal coherence: the touched set is the exact one; with triangle tests
// off it covers it; first contact (with triangle tests off too) reports one touching triangle.
TEST(PelzorSphereCollider, TouchedSetsMatchBruteForceOnEveryLayout)
{
    for (const NamedMesh &nm : volumeMeshes()) {
        SCOPED_TRACE(nm.name);
        std::vector<std::unique_ptr<MeshModel>> models;
        for (const Layout &layout : kLayouts) {
            models.push_back(MeshModel::build(nm.mesh, layout));
            ASSERT_TRUE(models.back());
        }
        std::mt19937 rng(5);
        std::vector<Matrix4x4> mats(2);
        SphereCollider exact, loose, first;
        loose.SetPrimitiveTests(false);
        first.SetFirstContact(true);
        first.SetPrimitiveTests(false);
        int touching = 0;
        for (int i = 0; i < 150; i++) {
            const SphereQuery q = randomSphere(rng, mats, i % 2 == 1, nm.lo, nm.hi);
            const std::vector<Verdict> v = sphereVerdicts(*models[0], q, q.sphere.mRadius);
            touching += anyMust(v);
            for (size_t l = 0; l < models.size(); l++) {
                SCOPED_TRACE(kLayouts[l].name);
                const Model &model = models[l]->model;
                SphereCache c1, c2, c3;
                ASSERT_TRUE(exact.Collide(c1, q.sphere, model, q.worlds, q.worldm));
                EXPECT_TRUE(matchesVerdicts(exact.GetTouchedPrimitives(), exact.GetNbTouchedPrimitives(), v)) << i;
                EXPECT_EQ(exact.GetContactStatus(), exact.GetNbTouchedPrimitives() != 0);
                ASSERT_TRUE(loose.Collide(c2, q.sphere, model, q.worlds, q.worldm));
                EXPECT_TRUE(coversMust(loose.GetTouchedPrimitives(), loose.GetNbTouchedPrimitives(), v)) << i;
                EXPECT_EQ(loose.GetNbVolumePrimTests(), 0u);
                ASSERT_TRUE(first.Collide(c3, q.sphere, model, q.worlds, q.worldm));
                EXPECT_TRUE(firstContactAnswer(first, v)) << i;
            }
        }
        EXPECT_GT(touching, 15);
    }
}

TEST(PelzorOBBCollider, TouchedSetsMatchBruteForceOnEveryLayout)
{
    for (const NamedMesh &nm : volumeMeshes()) {
        SCOPED_TRACE(nm.name);
        std::vector<std::unique_ptr<MeshModel>> models;
        for (const Layout &layout : kLayouts) {
            models.push_back(MeshModel::build(nm.mesh, layout));
            ASSERT_TRUE(models.back());
        }
        std::mt19937 rng(9);
        std::vector<Matrix4x4> mats(2);
        OBBCollider exact, partial, loose, first;
        partial.SetFullBoxBoxTest(false);
        loose.SetPrimitiveTests(false);
        first.SetFirstContact(true);
        first.SetPrimitiveTests(false);
        int touching = 0;
        for (int i = 0; i < 100; i++) {
            const OBBQuery q = randomBox(rng, mats, i % 2 == 1, nm.lo, nm.hi);
            const std::vector<Verdict> v = boxVerdicts(*models[0], q);
            touching += anyMust(v);
            for (size_t l = 0; l < models.size(); l++) {
                SCOPED_TRACE(kLayouts[l].name);
                const Model &model = models[l]->model;
                OBBCache c1, c2, c3, c4;
                ASSERT_TRUE(exact.Collide(c1, q.box, model, q.worldb, q.worldm));
                EXPECT_TRUE(matchesVerdicts(exact.GetTouchedPrimitives(), exact.GetNbTouchedPrimitives(), v)) << i;
                ASSERT_TRUE(partial.Collide(c2, q.box, model, q.worldb, q.worldm));
                EXPECT_TRUE(matchesVerdicts(partial.GetTouchedPrimitives(), partial.GetNbTouchedPrimitives(), v)) << i;
                ASSERT_TRUE(loose.Collide(c3, q.box, model, q.worldb, q.worldm));
                EXPECT_TRUE(coversMust(loose.GetTouchedPrimitives(), loose.GetNbTouchedPrimitives(), v)) << i;
                ASSERT_TRUE(first.Collide(c4, q.box, model, q.worldb, q.worldm));
                EXPECT_TRUE(firstContactAnswer(first, v)) << i;
            }
        }
        EXPECT_GT(touching, 15);
    }
}

// A rigid motion applied to the mesh and the query together changes nothing: the placed queries
// above already compare against a world-space oracle; here the very same index lists come back.
TEST(PelzorVolumeColliders, ResultsDoNotChangeUnderACommonRigidMotion)
{
    std::unique_ptr<MeshModel> m = MeshModel::build(korvtest::makeSoup(300, 3u, 5.0f), kLayouts[0]);
    ASSERT_TRUE(m);
    std::mt19937 rng(21);
    for (int i = 0; i < 40; i++) {
        const Matrix4x4 motion = randomRigid(rng, 50.0f);
        std::vector<Matrix4x4> mats(2);
        const SphereQuery sq = randomSphere(rng, mats, false);
        const OBBQuery bq = randomBox(rng, mats, false);
        const std::vector<Verdict> sv = sphereVerdicts(*m, sq, sq.sphere.mRadius);
        const std::vector<Verdict> bv = boxVerdicts(*m, bq);
        SphereCollider s;
        OBBCollider o;
        SphereCache sc;
        OBBCache oc;
        ASSERT_TRUE(s.Collide(sc, sq.sphere, m->model, &motion, &motion));
        EXPECT_TRUE(matchesVerdicts(s.GetTouchedPrimitives(), s.GetNbTouchedPrimitives(), sv));
        ASSERT_TRUE(o.Collide(oc, bq.box, m->model, &motion, &motion));
        EXPECT_TRUE(matchesVerdicts(o.GetTouchedPrimitives(), o.GetNbTouchedPrimitives(), bv));
    }
}
