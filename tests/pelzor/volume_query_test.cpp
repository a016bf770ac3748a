// The five volume colliders (axis-aligned box, sphere, oriented box, capsule, plane set) and their
// hybrid forms against a brute-force test of every triangle with double-precision oracles: on
// grid, soup and degenerate meshes, in every layout, exact, with triangle tests off, with the
// oriented box's partial box-box test, in first-contact mode (with triangle tests on and off),
// with temporal coherence (with and without first contact), with volume and model placed apart in
// the world and under a rigid motion of volume and model together.

#include "PELZOR/PZR_AABBCollider.h"
#include "PELZOR/PZR_BoxBoxOverlap.h"
#include "PELZOR/PZR_LSSCollider.h"
#include "PELZOR/PZR_OBBCollider.h"
#include "PELZOR/PZR_PlanesAABBOverlap.h"
#include "PELZOR/PZR_PlanesCollider.h"
#include "PELZOR/PZR_PlanesTriOverlap.h"
#include "PELZOR/PZR_SphereAABBOverlap.h"
#include "PELZOR/PZR_SphereCollider.h"
#include "PELZOR/PZR_SphereTriOverlap.h"

#include "query_fixture.h"

#include "support/global_new.h"
#include "support/triangle_oracle.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <set>
#include <type_traits>

using namespace Pelzor;
using namespace pelzortest;
using QirMaths::Point;
using korvtest::DVec3;
using korvtest::TestMesh;

namespace {

DVec3 d3(const Point &p) { return toD(p); }

enum Kind { kAABB, kSphere, kOBB, kLSS, kPlanes };

// One query volume of any kind, in model space.
struct Volume {
    Kind kind;
    Point c, e;           // box centre and half sizes; sphere centre
    QirMaths::Matrix3x3 rot; // oriented box: row k is axis k
    float r;              // sphere or capsule radius
    Point p0, p1;         // capsule axis
    std::vector<QirMaths::Plane> planes;

    // The fat volume temporal coherence builds: half sizes times f, squared radii times f.
    Volume inflated(float f) const
    {
        Volume v = *this;
        v.e *= f;
        v.r = sqrtf(r * r * f);
        return v;
    }
};

// Whether the oracle says the volume touches the triangle, grown (may) or shrunk (must) by eps, so
// rounding on a boundary never decides a test.
bool touches(const Volume &v, const korvtest::DTri &tri, double eps)
{
    switch (v.kind) {
    case kAABB:
    case kOBB: {
        // In the box's own frame (row k of rot is axis k) the box is centred at the origin.
        korvtest::DTri local = tri;
        if (v.kind == kOBB) {
            for (int k = 0; k < 3; k++) {
                const DVec3 q = tri.v[k] - d3(v.c);
                for (int j = 0; j < 3; j++) local.v[k][j] = korvtest::dot(q, d3(v.rot.GetRow(j)));
            }
        }
        const DVec3 h{{v.e.x + eps, v.e.y + eps, v.e.z + eps}};
        if (h[0] < 0 || h[1] < 0 || h[2] < 0) return false;
        return korvtest::triangleMeetsBox(local, v.kind == kOBB ? DVec3{{0, 0, 0}} : d3(v.c), h);
    }
    case kSphere:
        return korvtest::pointTriangleDistance(d3(v.c), tri) < v.r + eps;
    case kLSS:
        return korvtest::segmentTriangleDistance(d3(v.p0), d3(v.p1), tri) < v.r + eps;
    case kPlanes: {
        std::vector<std::array<double, 4>> p;
        for (const auto &q : v.planes) p.push_back({q.n.x, q.n.y, q.n.z, q.d});
        return korvtest::triangleOutsideMargin(tri, reinterpret_cast<const double(*)[4]>(p.data()), int(p.size())) <
               eps;
    }
    }
    return false;
}

struct Expected {
    std::set<udword> must, may;
};

Expected bruteForce(const Volume &v, const TestMesh &mesh)
{
    const double eps = 1e-3;
    Expected x;
    for (size_t t = 0; t < mesh.triangleCount(); t++) {
        korvtest::DTri tri;
        for (int k = 0; k < 3; k++) tri.v[k] = DVec3{{mesh.corner(t, k, 0), mesh.corner(t, k, 1), mesh.corner(t, k, 2)}};
        if (touches(v, tri, -eps)) x.must.insert(udword(t));
        if (touches(v, tri, eps)) x.may.insert(udword(t));
    }
    return x;
}

// Collider and cache of one kind, plain or hybrid, behind one interface.
class Runner {
public:
    virtual ~Runner() {}
    virtual Collider &collider() = 0;
    virtual VolumeCollider &volume() = 0;
    // Volume in its own frame placed by worldv (the planes: in the world), model placed by worldm.
    virtual bool run(const Volume &v, const QirMaths::Matrix4x4 *worldv, const QirMaths::Matrix4x4 *worldm) = 0;
    virtual void freshCache() = 0;
    // The collider as an oriented-box collider (plain or hybrid), null for the other kinds.
    virtual OBBCollider *orientedBox() = 0;

    std::vector<udword> result()
    {
        const udword *p = volume().GetTouchedPrimitives();
        return std::vector<udword>(p, p + volume().GetNbTouchedPrimitives());
    }
};

template <class C, class Cache, class M>
class RunnerT : public Runner {
public:
    explicit RunnerT(const M &model) : mModel(model), mCache(new Cache) {}
    Collider &collider() override { return mCollider; }
    VolumeCollider &volume() override { return mCollider; }
    void freshCache() override { mCache.reset(new Cache); }
    OBBCollider *orientedBox() override
    {
        if constexpr (std::is_base_of<OBBCollider, C>::value) {
            return &mCollider;
        } else {
            return nullptr;
        }
    }
    bool run(const Volume &v, const QirMaths::Matrix4x4 *worldv, const QirMaths::Matrix4x4 *worldm) override
    {
        return call(*mCache, v, worldv, worldm);
    }

private:
    bool call(AABBCache &cache, const Volume &v, const QirMaths::Matrix4x4 *, const QirMaths::Matrix4x4 *)
    {
        return mCollider.Collide(cache, CollisionAABB(v.c, v.e), mModel);
    }
    bool call(SphereCache &cache, const Volume &v, const QirMaths::Matrix4x4 *wv, const QirMaths::Matrix4x4 *wm)
    {
        return mCollider.Collide(cache, QirMaths::Sphere(v.c, v.r), mModel, wv, wm);
    }
    bool call(OBBCache &cache, const Volume &v, const QirMaths::Matrix4x4 *wv, const QirMaths::Matrix4x4 *wm)
    {
        return mCollider.Collide(cache, QirMaths::OBB(v.c, v.e, v.rot), mModel, wv, wm);
    }
    bool call(LSSCache &cache, const Volume &v, const QirMaths::Matrix4x4 *wv, const QirMaths::Matrix4x4 *wm)
    {
        return mCollider.Collide(cache, QirMaths::LSS(QirMaths::Segment(v.p0, v.p1), v.r), mModel, wv, wm);
    }
    bool call(PlanesCache &cache, const Volume &v, const QirMaths::Matrix4x4 *, const QirMaths::Matrix4x4 *wm)
    {
        return mCollider.Collide(cache, v.planes.data(), udword(v.planes.size()), mModel, wm);
    }

    const M &mModel;
    C mCollider;
    std::unique_ptr<Cache> mCache;
};

std::unique_ptr<Runner> makeRunner(Kind kind, const Model &m)
{
    switch (kind) {
    case kAABB: return std::unique_ptr<Runner>(new RunnerT<AABBCollider, AABBCache, Model>(m));
    case kSphere: return std::unique_ptr<Runner>(new RunnerT<SphereCollider, SphereCache, Model>(m));
    case kOBB: return std::unique_ptr<Runner>(new RunnerT<OBBCollider, OBBCache, Model>(m));
    case kLSS: return std::unique_ptr<Runner>(new RunnerT<LSSCollider, LSSCache, Model>(m));
    default: return std::unique_ptr<Runner>(new RunnerT<PlanesCollider, PlanesCache, Model>(m));
    }
}

std::unique_ptr<Runner> makeRunner(Kind kind, const HybridModel &m)
{
    switch (kind) {
    case kAABB: return std::unique_ptr<Runner>(new RunnerT<HybridAABBCollider, AABBCache, HybridModel>(m));
    case kSphere: return std::unique_ptr<Runner>(new RunnerT<HybridSphereCollider, SphereCache, HybridModel>(m));
    case kOBB: return std::unique_ptr<Runner>(new RunnerT<HybridOBBCollider, OBBCache, HybridModel>(m));
    case kLSS: return std::unique_ptr<Runner>(new RunnerT<HybridLSSCollider, LSSCache, HybridModel>(m));
    default: return std::unique_ptr<Runner>(new RunnerT<HybridPlanesCollider, PlanesCache, HybridModel>(m));
    }
}

// A mesh with its models in the four layouts, plain and hybrid.
struct Scene {
    std::string name;
    TestMesh mesh;
    MeshInterface mi;
    Model models[4];
    HybridModel hybrids[4];
    Point lo, hi;

    Scene(const std::string &n, const TestMesh &m, udword rules = kMeshRules) : name(n), mesh(m)
    {
        bindMesh(mi, mesh);
        for (int layout = 0; layout < 4; layout++) {
            PELZORCREATE create;
            create.mIMesh = &mi;
            create.mSettings.mRules = rules;
            create.mNoLeaf = layout & 1;
            create.mQuantized = layout & 2;
            EXPECT_TRUE(models[layout].Build(create));
            EXPECT_TRUE(hybrids[layout].Build(create));
        }
        lo = Point(1e30f, 1e30f, 1e30f);
        hi = -lo;
        for (size_t v = 0; v < mesh.vertexCount(); v++) {
            const Point p(&mesh.vertices[3 * v]);
            lo.Min(p);
            hi.Max(p);
        }
    }
};

TestMesh degenerateMesh()
{
    TestMesh m = concat(korvtest::makeDegenerate(), identicalTriangles(20));
    TestMesh shifted = korvtest::makeDegenerate();
    for (size_t i = 0; i < shifted.vertices.size(); i++) shifted.vertices[i] += (i % 3 == 0) ? 2.5f : 0.5f;
    return concat(concat(m, shifted), korvtest::makeSoup(30, 5u, 3.0f));
}

// Two chains of triangles in planes x = ±1, ±2.5, ±6.25, ...: split at its box's centre (about
// half its farthest triangle's x, where the next one sits at 0.4), a node of a chain keeps all but
// its farthest triangle on one side, so the tree is as deep as a chain is
// long. Beyond −1 the deep side is the one the walks take first, beyond +1 the one they take last.
TestMesh growingChains(int count)
{
    TestMesh m;
    for (int side = -1; side <= 1; side += 2) {
        float x = float(side);
        for (int i = 0; i < count; i++) {
            const uint32_t a = m.addVertex(x, -1.0f, -1.0f);
            const uint32_t b = m.addVertex(x, 1.0f, -1.0f);
            const uint32_t c = m.addVertex(x, 0.0f, 1.0f);
            m.addTriangle(a, b, c);
            x *= 2.5f;
        }
    }
    return m;
}

Volume randomVolume(Kind kind, const Scene &s, std::mt19937 &gen)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto inside = [&]() {
        return Point(s.lo.x - 1 + (s.hi.x - s.lo.x + 2) * u(gen), s.lo.y - 1 + (s.hi.y - s.lo.y + 2) * u(gen),
                     s.lo.z - 1 + (s.hi.z - s.lo.z + 2) * u(gen));
    };
    Volume v;
    v.kind = kind;
    v.c = inside();
    v.e = Point(0.1f + 3 * u(gen), 0.1f + 3 * u(gen), 0.1f + 3 * u(gen));
    v.rot = QirMaths::Matrix3x3(randomRigid(gen, 20.0f));
    v.r = 0.05f + 2.5f * u(gen);
    v.p0 = inside();
    v.p1 = u(gen) < 0.2f ? v.p0 : v.p0 + Point(u(gen) - 0.5f, u(gen) - 0.5f, u(gen) - 0.5f) * 8.0f;
    const int nb = int(u(gen) * 9); // 0 to 8 planes around the centre
    for (int i = 0; i < nb; i++) {
        Point n(u(gen) - 0.5f, u(gen) - 0.5f, u(gen) - 0.5f);
        n.Normalize();
        v.planes.push_back(QirMaths::Plane(n, -(n | v.c) - (0.2f + 4 * u(gen))));
    }
    return v;
}

// The volume moved a little, so that temporal coherence sees both hits and misses of the fat
// volume.
Volume nudged(const Volume &v, std::mt19937 &gen)
{
    std::uniform_real_distribution<float> u(-0.06f, 0.06f);
    Volume w = v;
    const Point d(u(gen), u(gen), u(gen));
    w.c += d;
    w.p0 += d;
    w.p1 += d;
    for (auto &p : w.planes) p.d -= p.n | d;
    return w;
}

// The volume carried by the rigid motion m (row vectors: x -> x·m): its centre, capsule ends,
// oriented-box axes (rotation only) and planes move with it; half sizes and radii stay.
Volume carried(const Volume &v, const QirMaths::Matrix4x4 &m)
{
    Volume w = v;
    const QirMaths::Matrix3x3 rotation(m);
    w.c = v.c * m;
    w.p0 = v.p0 * m;
    w.p1 = v.p1 * m;
    for (udword k = 0; k < 3; k++) w.rot.SetRow(k, v.rot.GetRow(k) * rotation);
    for (size_t i = 0; i < v.planes.size(); i++) QirMaths::TransformPlane(w.planes[i], v.planes[i], m);
    return w;
}

// The model-space volume v with the model placed by worldm and the volume by worldv: a point x of
// the model is x·worldm in the world and x·worldm·worldv⁻¹ in the volume's frame. The plane-set
// collider takes its planes in the world.
Volume inVolumeFrame(const Volume &v, const QirMaths::Matrix4x4 &worldv, const QirMaths::Matrix4x4 &worldm)
{
    const Volume world = carried(v, worldm);
    if (v.kind == kPlanes) return world;
    QirMaths::Matrix4x4 inv;
    QirMaths::InvertPRMatrix(inv, worldv);
    return carried(world, inv);
}

const char *kKindNames[] = {"aabb", "sphere", "obb", "lss", "planes"};

// The groups a hybrid result came from.
std::set<udword> groupsOf(const HybridModel &model, const std::vector<udword> &tris)
{
    std::set<udword> groups;
    if (model.HasSingleNode()) {
        groups.insert(0);
        return groups;
    }
    for (udword g = 0; g < model.GetNbLeaves(); g++) {
        const LeafTriangles &l = model.GetLeafTriangles()[g];
        for (udword k = 0; k < l.GetNbTriangles(); k++) {
            if (std::find(tris.begin(), tris.end(), model.TriangleAt(l.GetTriangleIndex() + k)) != tris.end()) {
                groups.insert(g);
            }
        }
    }
    return groups;
}

void expectCovers(const std::vector<udword> &got, const Expected &x, const std::string &what)
{
    const std::set<udword> s(got.begin(), got.end());
    EXPECT_EQ(s.size(), got.size()) << what << ": a triangle reported twice";
    for (udword t : x.must) EXPECT_TRUE(s.count(t)) << what << ": missed triangle " << t;
}

void expectWithin(const std::vector<udword> &got, const Expected &x, const std::string &what)
{
    expectCovers(got, x, what);
    for (udword t : got) EXPECT_TRUE(x.may.count(t)) << what << ": invented triangle " << t;
}

// A first-contact answer: a touched triangle when one must be touched, none that may not be, at
// most one (the hybrid forms: the touched triangles of one group), flagged as a contact.
void expectFirstContact(Runner &r, const HybridModel *hybrid, const Expected &x, const std::string &what)
{
    const std::vector<udword> one = r.result();
    if (!x.must.empty()) {
        EXPECT_FALSE(one.empty()) << what;
    }
    if (hybrid) {
        EXPECT_LE(groupsOf(*hybrid, one).size(), size_t(1)) << what;
    } else {
        EXPECT_LE(one.size(), size_t(1)) << what;
    }
    for (udword t : one) EXPECT_TRUE(x.may.count(t)) << what;
    EXPECT_EQ(r.volume().GetContactStatus(), !one.empty()) << what << ": contact flag";
}

std::vector<std::unique_ptr<Scene>> &scenes()
{
    static std::vector<std::unique_ptr<Scene>> all;
    if (all.empty()) {
        all.emplace_back(new Scene("grid", korvtest::makeGrid(12, 12, 1.0f, -6.0f, -6.0f)));
        all.emplace_back(new Scene("soup", korvtest::makeSoup(200, 11u, 6.0f)));
        all.emplace_back(new Scene("degenerate", degenerateMesh()));
    }
    return all;
}

// One query kind over every scene and layout, plain and hybrid: exact; for the plain colliders
// with triangle tests off (a hybrid collider always tests the triangles of the groups it
// gathers), alone and in first-contact mode; the oriented box with its partial box-box test; first
// contact; volume and model placed apart in the world, and both under one rigid motion; and
// temporal coherence over a sequence of nudged volumes.
void checkKind(Kind kind)
{
    const int kQueries = 20;
    std::mt19937 gen(4242u + kind);
    for (auto &scene : scenes()) {
        int touching = 0;
        for (int layout = 0; layout < 4; layout++) {
            for (int hybrid = 0; hybrid < 2; hybrid++) {
                const HybridModel &hm = scene->hybrids[layout];
                const Model &pm = scene->models[layout];
                auto make = [&]() { return hybrid ? makeRunner(kind, hm) : makeRunner(kind, pm); };
                std::unique_ptr<Runner> exact = make(), loose = make(), partial = make(), first = make(),
                                        firstLoose = make(), placedApart = make(), moved = make(),
                                        coherent = make(), coherentFirst = make();
                loose->collider().SetPrimitiveTests(false);
                if (partial->orientedBox()) {
                    partial->orientedBox()->SetFullBoxBoxTest(false);
                }
                first->collider().SetFirstContact(true);
                firstLoose->collider().SetFirstContact(true);
                firstLoose->collider().SetPrimitiveTests(false);
                std::vector<udword> last;
                coherent->collider().SetTemporalCoherence(true);
                coherentFirst->collider().SetTemporalCoherence(true);
                coherentFirst->collider().SetFirstContact(true);
                for (int i = 0; i < kQueries; i++) {
                    const Volume v = randomVolume(kind, *scene, gen);
                    const Expected x = bruteForce(v, scene->mesh);
                    touching += !x.must.empty();
                    const std::string what = scene->name + " " + kKindNames[kind] + (hybrid ? " hybrid" : "") +
                                             " layout " + std::to_string(layout) + " query " + std::to_string(i);
                    ASSERT_TRUE(exact->run(v, nullptr, nullptr));
                    expectWithin(exact->result(), x, what);
                    EXPECT_EQ(exact->volume().GetContactStatus(), exact->result().size() != 0) << what;

                    // Triangle tests off: every leaf the walk reaches is reported untested, so the
                    // answer covers the exact one; first contact still tests the triangle it reports.
                    if (!hybrid) {
                        ASSERT_TRUE(loose->run(v, nullptr, nullptr));
                        expectCovers(loose->result(), x, what + " triangle tests off");
                        EXPECT_EQ(loose->volume().GetNbVolumePrimTests(), 0u) << what << " triangle tests off";
                        ASSERT_TRUE(firstLoose->run(v, nullptr, nullptr));
                        expectFirstContact(*firstLoose, nullptr, x, what + " first contact, triangle tests off");
                    }
                    if (kind == kOBB) {
                        ASSERT_TRUE(partial->run(v, nullptr, nullptr));
                        expectWithin(partial->result(), x, what + " partial box-box test");
                    }

                    ASSERT_TRUE(first->run(v, nullptr, nullptr));
                    expectFirstContact(*first, hybrid ? &hm : nullptr, x, what + " first contact");

                    if (kind != kAABB) {
                        // Volume and model each placed at random in the world: the answer of
                        // model space.
                        const QirMaths::Matrix4x4 worldv = randomRigid(gen, 20.0f), worldm = randomRigid(gen, 20.0f);
                        ASSERT_TRUE(placedApart->run(inVolumeFrame(v, worldv, worldm), &worldv, &worldm));
                        expectWithin(placedApart->result(), x, what + " placed apart");
                        // Volume and model under one rigid motion: the same answer.
                        const QirMaths::Matrix4x4 m = randomRigid(gen, 50.0f);
                        ASSERT_TRUE(moved->run(kind == kPlanes ? carried(v, m) : v, &m, &m));
                        expectWithin(moved->result(), x, what + " moved");
                    }

                    // Temporal coherence: a list built afresh holds what the fat volume touches, a
                    // reused one is the list of the last refill, and either holds what the query
                    // volume touches. With first contact: a touched triangle, cached or found anew.
                    Volume w = v;
                    for (int step = 0; step < 4; step++, w = nudged(w, gen)) {
                        const Expected now = bruteForce(w, scene->mesh);
                        ASSERT_TRUE(coherent->run(w, nullptr, nullptr));
                        const std::vector<udword> got = coherent->result();
                        if (kind == kPlanes) {
                            expectWithin(got, now, what + " coherent planes");
                        } else if (coherent->volume().GetNbVolumeBVTests() == 0 &&
                                   coherent->volume().GetNbVolumePrimTests() == 0) {
                            // Answered from the cache (flagged as a hit when the list is not empty).
                            EXPECT_EQ(coherent->volume().TemporalHit(), !got.empty()) << what;
                            EXPECT_EQ(got, last) << what << " reused list";
                            for (udword t : now.must) EXPECT_TRUE(std::count(got.begin(), got.end(), t)) << what;
                        } else {
                            expectWithin(got, bruteForce(w.inflated(1.1f), scene->mesh), what + " fat list step " + std::to_string(step));
                            for (udword t : now.must) EXPECT_TRUE(std::count(got.begin(), got.end(), t)) << what;
                        }
                        last = got;

                        ASSERT_TRUE(coherentFirst->run(w, nullptr, nullptr));
                        const std::vector<udword> f = coherentFirst->result();
                        if (!now.must.empty()) {
                            EXPECT_FALSE(f.empty()) << what << " coherent first contact";
                        }
                        for (udword t : f) EXPECT_TRUE(now.may.count(t)) << what << " coherent first contact";
                    }
                }
            }
        }
        // Enough of the random volumes touch the mesh for the checks above to mean something.
        EXPECT_GT(touching, 8 * kQueries / 10) << scene->name;
    }
}

TEST(VolumeQueries, AxisAlignedBox) { checkKind(kAABB); }
TEST(VolumeQueries, Capsule) { checkKind(kLSS); }
TEST(VolumeQueries, PlaneSet) { checkKind(kPlanes); }
TEST(VolumeQueries, Sphere) { checkKind(kSphere); }
TEST(VolumeQueries, OrientedBox) { checkKind(kOBB); }

// Chains far deeper than the walk's stack of pending sides: volumes about their small ends reach
// their deepest nodes, where the axis-aligned and the oriented boxes, in every layout and mode,
// still give the brute-force answer. (The chains reach 2.5^89: there the sphere's, the capsule's
// and the plane set's node tests round past the oracle's margin, whatever the walk's form.)
TEST(VolumeQueries, ChainsDeeperThanTheWalkStack)
{
    Scene chain("chains", growingChains(90), SPLIT_LARGEST_AXIS);
    chain.lo.x = -12.0f; // about the first four triangles of each chain, the deepest of the tree
    chain.hi.x = 12.0f;
    std::mt19937 gen(977u);
    for (int kind : {kAABB, kOBB}) {
        for (int layout = 0; layout < 4; layout++) {
            for (int hybrid = 0; hybrid < 2; hybrid++) {
                auto make = [&]() {
                    return hybrid ? makeRunner(Kind(kind), chain.hybrids[layout])
                                  : makeRunner(Kind(kind), chain.models[layout]);
                };
                std::unique_ptr<Runner> exact = make(), first = make(), loose = make();
                first->collider().SetFirstContact(true);
                loose->collider().SetPrimitiveTests(false);
                int touching = 0;
                udword deepest = 0;
                for (int i = 0; i < 40; i++) {
                    const Volume v = randomVolume(Kind(kind), chain, gen);
                    const Expected x = bruteForce(v, chain.mesh);
                    touching += !x.must.empty();
                    const std::string what = std::string(kKindNames[kind]) + (hybrid ? " hybrid" : "") + " layout " +
                                             std::to_string(layout) + " query " + std::to_string(i);
                    ASSERT_TRUE(exact->run(v, nullptr, nullptr));
                    expectWithin(exact->result(), x, what);
                    deepest = std::max(deepest, exact->volume().GetNbVolumeBVTests());
                    ASSERT_TRUE(first->run(v, nullptr, nullptr));
                    expectFirstContact(*first, hybrid ? &chain.hybrids[layout] : nullptr, x, what + " first contact");
                    if (!hybrid) {
                        ASSERT_TRUE(loose->run(v, nullptr, nullptr));
                        expectCovers(loose->result(), x, what + " triangle tests off");
                    }
                }
                EXPECT_GT(touching, 10) << kKindNames[kind] << " layout " << layout;
                if (!hybrid) {
                    // the walk went down most of a chain, past its stack
                    EXPECT_GT(deepest, 80u) << kKindNames[kind] << " layout " << layout;
                }
            }
        }
    }
}

} // namespace
