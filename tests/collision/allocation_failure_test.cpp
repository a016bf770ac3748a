// Refused memory: every creator, and a whole frame in a simple space, with each allocation through
// the library's hooks refused in turn, must survive, hand out null for what it could not make and
// give every block back; offsets that cannot get their records are refused with a warning; a hull
// whose edge list cannot grow releases what it had; a mesh that cannot keep a temporal-coherence
// record collides as without one; a geom leaves its body without asking for memory.

#include <string.h>
#include <new>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "support/global_new.h"
#include "support/hull_fixtures.h"
#include "support/memory.h"
#include "support/mesh_builder.h"
#include "support/reports.h"

namespace {

using namespace korvtest;

dSpaceID simpleSpace(dSpaceID parent) { return dSimpleSpaceCreate(parent); }

void boxAABB(dGeomID g, dReal aabb[6])
{
    const dReal *p = dGeomGetPosition(g);
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = p[i] - 1;
        aabb[2 * i + 1] = p[i] + 1;
    }
}
dColliderFn *noCollider(int) { return nullptr; }
int g_userDtorCalls;
void countingDtor(dGeomID) { g_userDtorCalls++; }

const hulltest::Hull &unitHull()
{
    static const hulltest::Hull hull = hulltest::boxHull(1, 1, 1);
    return hull;
}

const TestMesh &slab()
{
    static const TestMesh mesh = makeCube(2, 2, REAL(0.5));
    return mesh;
}

// The slab's vertices as dVector3 records.
const std::vector<dReal> &slabVertices()
{
    static const std::vector<dReal> records = [] {
        std::vector<dReal> v;
        for (size_t i = 0; i < slab().vertexCount(); i++) {
            v.insert(v.end(), {slab().vertices[3 * i], slab().vertices[3 * i + 1], slab().vertices[3 * i + 2], 0});
        }
        return v;
    }();
    return records;
}

// Whatever a creator hands out that is not null must be whole: placeable geoms have a pose and a
// box, and every geom is in the space it was made in.
void expectWholeGeom(dGeomID g, dSpaceID space)
{
    if (g == nullptr) {
        return;
    }
    EXPECT_EQ(dGeomGetSpace(g), space);
    dReal aabb[6];
    dGeomGetAABB(g, aabb);
    if (dGeomGetClass(g) != dPlaneClass && dGeomGetClass(g) != dHeightfieldClass) {
        const dReal *p = dGeomGetPosition(g);
        EXPECT_EQ(p[0], 0);
        EXPECT_LE(aabb[0], aabb[1]);
    }
}

struct GeomCreator {
    const char *name;
    dGeomID (*create)(dSpaceID space);
};

const GeomCreator kGeomCreators[] = {
    {"sphere", [](dSpaceID s) { return dCreateSphere(s, 1); }},
    {"box", [](dSpaceID s) { return dCreateBox(s, 1, 2, 3); }},
    {"capsule", [](dSpaceID s) { return dCreateCapsule(s, 1, 2); }},
    {"cylinder", [](dSpaceID s) { return dCreateCylinder(s, 1, 2); }},
    {"plane", [](dSpaceID s) { return dCreatePlane(s, 0, 0, 1, 0); }},
    {"ray", [](dSpaceID s) { return dCreateRay(s, 5); }},
    {"convex", [](dSpaceID s) { return unitHull().create(s); }},
    {"transform", [](dSpaceID s) {
         dGeomID t = dCreateGeomTransform(s);
         dGeomID inner = dCreateBox(nullptr, 1, 1, 1);
         if (t != nullptr && inner != nullptr) {
             dGeomTransformSetCleanup(t, 1);
             dGeomTransformSetGeom(t, inner);
         } else if (inner != nullptr) {
             dGeomDestroy(inner);
         }
         return t;
     }},
    {"user class", [](dSpaceID s) {
         const dGeomClass c = {24, &noCollider, &boxAABB, nullptr, &countingDtor};
         dGeomID g = dCreateGeom(dCreateGeomClass(&c));
         if (g != nullptr) {
             dSpaceAdd(s, g);
         }
         return g;
     }},
};

// Each geom creator, alone in a simple space: a refusal gives null or a whole geom.
TEST(AllocationFailure, EveryGeomCreatorSurvivesEachRefusal)
{
    for (const GeomCreator &creator : kGeomCreators) {
        SCOPED_TRACE(creator.name);
        SpaceScenario scenario;
        scenario.run = [&](dSpaceID space) { expectWholeGeom(creator.create(space), space); };
        scenario.teardown = [](dSpaceID) {};
        EXPECT_GE(sweepAllocationFailures(&simpleSpace, scenario), 2u);
    }
}

// The mesh data and its geom, and the heightfield geom, whose data lives outside the hooks.
TEST(AllocationFailure, MeshAndHeightfieldCreatorsSurviveEachRefusal)
{
    dTriMeshDataID data = nullptr;
    dHeightfieldDataID heights = nullptr;
    SpaceScenario scenario;
    scenario.run = [&](dSpaceID space) {
        data = dGeomTriMeshDataCreate();
        if (data != nullptr) {
            dGeomTriMeshDataBuildSimple(data, slabVertices().data(), (int)slab().vertexCount(),
                                        slab().indices.data(), (int)slab().indices.size());
            dGeomTriMeshDataPreprocess(data);
            unsigned char *flags = new unsigned char[slab().triangleCount()]();
            dGeomTriMeshDataSetBuffer(data, flags);
            unsigned char *installed = nullptr;
            int len = 0;
            dGeomTriMeshDataGetBuffer(data, &installed, &len);
            if (installed != flags) {
                delete[] flags;  // refused: still the host's
            }
        }
        dGeomID mesh = dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
        expectWholeGeom(mesh, space);
        if (mesh != nullptr && data != nullptr) {
            EXPECT_EQ(dGeomTriMeshGetTriangleCount(mesh), 12);
        }
        heights = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildCallback(heights, nullptr, [](void *, int, int) { return (dReal)0; }, 4, 4, 5, 5,
                                          1, 0, 1, 0);
        expectWholeGeom(dCreateHeightfield(space, heights, 1), space);
        expectWholeGeom(dCreateHeightfield(space, heights, 0), space);
    };
    scenario.teardown = [&](dSpaceID space) {
        while (dSpaceGetNumGeoms(space) > 0) {
            dGeomDestroy(dSpaceGetGeom(space, 0));
        }
        dGeomTriMeshDataDestroy(data);
        dGeomHeightfieldDataDestroy(heights);
    };
    EXPECT_GE(sweepAllocationFailures(&simpleSpace, scenario), 4u);
}

// The host's destructor of a user class runs for every geom it was handed, and only for those.
TEST(AllocationFailure, UserClassDestructorSeesOnlyGeomsHandedOut)
{
    int handedOut = 0;
    SpaceScenario scenario;
    scenario.run = [&](dSpaceID space) {
        g_userDtorCalls = 0;
        handedOut = kGeomCreators[8].create(space) != nullptr ? 1 : 0;
        EXPECT_EQ(g_userDtorCalls, 0);
    };
    scenario.teardown = [&](dSpaceID space) {
        while (dSpaceGetNumGeoms(space) > 0) {
            dGeomDestroy(dSpaceGetGeom(space, 0));
        }
        EXPECT_EQ(g_userDtorCalls, handedOut);
    };
    EXPECT_GE(sweepAllocationFailures(&simpleSpace, scenario), 3u);
}

// World, body, joint group and every joint type, alone and grouped.
TEST(AllocationFailure, DynamicsCreatorsSurviveEachRefusal)
{
    typedef dJointID JointCreator(dWorldID, dJointGroupID);
    JointCreator *const joints[] = {
        &dJointCreateBall, &dJointCreateHinge, &dJointCreateSlider, &dJointCreateHinge2, &dJointCreateUniversal,
        &dJointCreateFixed, &dJointCreateNull, &dJointCreateAMotor, &dJointCreateLMotor, &dJointCreatePlane2D,
        &dJointCreatePR, &dJointCreatePU, &dJointCreatePiston, &dJointCreateDBall, &dJointCreateDHinge,
        &dJointCreateTransmission};
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;
    AllocationScenario scenario;
    scenario.run = [&]() {
        world = dWorldCreate();
        group = dJointGroupCreate(0);
        if (world == nullptr) {
            return;
        }
        dBodyID a = dBodyCreate(world), b = dBodyCreate(world);
        for (JointCreator *create : joints) {
            for (dJointGroupID g : {(dJointGroupID) nullptr, group}) {
                dJointID j = create(world, g);
                if (j != nullptr && a != nullptr && b != nullptr && create != &dJointCreatePlane2D) {
                    dJointAttach(j, a, b);
                }
            }
        }
        dContact c = {};
        c.geom.normal[2] = 1;
        if (group != nullptr) {
            dJointID j = dJointCreateContact(world, group, &c);
            if (j != nullptr) {
                dJointAttach(j, a, nullptr);
            }
        }
    };
    scenario.teardown = [&]() {
        if (group != nullptr) {
            dJointGroupDestroy(group);
        }
        if (world != nullptr) {
            dWorldDestroy(world);
        }
        world = nullptr;
        group = nullptr;
    };
    EXPECT_GE(sweepAllocationFailures(scenario), 21u);
}

// A whole frame: creation, dSpaceCollide, contact joints, both steppers.
TEST(AllocationFailure, WholeFrameInSimpleSpaceSurvivesEachRefusal)
{
    EXPECT_GE(sweepAllocationFailures(&simpleSpace, FrameScenario()), 20u);
}

// An offset needs two records of its own; without them the setter warns and changes nothing.
TEST(AllocationFailure, OffsetWithoutRecordsIsRefusedWithWarning)
{
    CountingAllocator memory;
    ASSERT_EQ(dInitKORV2(0), 1);
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    dBodySetPosition(body, 1, 2, 3);
    dGeomID g = dCreateSphere(nullptr, 1);
    dGeomSetBody(g, body);
    // the first record from the cache and the second refused; then, the cache emptied, the first
    for (bool cacheEmpty : {false, true}) {
        MessageRecorder warnings;
        dGeomID taker = cacheEmpty ? dCreateSphere(nullptr, 1) : nullptr;
        memory.failAfter(0);
        dGeomSetOffsetPosition(g, 5, 0, 0);
        dGeomSetOffsetWorldRotation(g, dBodyGetRotation(body));
        memory.failAfter(-1);
        if (taker != nullptr) {
            dGeomDestroy(taker);
        }
        EXPECT_EQ(warnings.countContaining("offset not set: out of memory in dGeomSetOffsetPosition() "
                                           "[korv/src/collision_kernel:"),
                  1u);
        EXPECT_EQ(warnings.countContaining("offset not set: out of memory in dGeomSetOffsetWorldRotation() "
                                           "[korv/src/collision_kernel:"),
                  1u);
        ASSERT_EQ(warnings.count(), 2u);
        EXPECT_EQ(warnings.reports()[0].num, 2);
        EXPECT_FALSE(dGeomIsOffset(g));
        EXPECT_EQ(dGeomGetPosition(g), dBodyGetPosition(body)) << "still the body's own record";
    }
    dGeomSetOffsetPosition(g, 5, 0, 0);
    EXPECT_TRUE(dGeomIsOffset(g));
    EXPECT_FLOAT_EQ(dGeomGetPosition(g)[0], 6);
    dGeomDestroy(g);
    dWorldDestroy(world);
    dCloseKORV();
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

// The edge list of a hull grows with the global allocation; when a growth fails the failure
// reaches the caller and nothing of the list stays behind, at creation and at replacement.
TEST(AllocationFailure, HullEdgeListGivesBackWhatItHadWhenGrowthFails)
{
    ASSERT_EQ(dInitKORV2(0), 1);
    const hulltest::Hull &hull = unitHull();
    const long before = GlobalNew::liveBlocks();
    int failures = 0;
    for (long allowed = 0;; allowed++) {
        dGeomID g = nullptr;
        bool threw = false;
        try {
            ScopedNewFailure refuse(allowed);
            g = hull.create();
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        if (!threw) {
            ASSERT_NE(g, nullptr);
            // a replacement that fails leaves a geom without edges, and nothing leaked
            for (long again = 0; again < allowed; again++) {
                try {
                    ScopedNewFailure refuse(again);
                    dGeomSetConvex(g, hull.planes.data(), hull.planecount(), hull.points.data(), hull.pointcount(),
                                   hull.polygons.data());
                    ADD_FAILURE() << "replacement with " << again << " allocations did not fail";
                } catch (const std::bad_alloc &) {
                }
            }
            dGeomDestroy(g);
            EXPECT_EQ(GlobalNew::liveBlocks(), before);
            break;
        }
        failures++;
        EXPECT_EQ(GlobalNew::liveBlocks(), before) << "after a failure with " << allowed << " allocations";
        ASSERT_LT(allowed, 100);
    }
    EXPECT_EQ(failures, 12) << "a cube has twelve edges";
    dCloseKORV();
}

// ---- Temporal-coherence records of a mesh ----

// The contacts of one pair, compared field by field and bit for bit.
struct PairContacts {
    std::vector<dContactGeom> found;

    static PairContacts of(dGeomID mesh, dGeomID other)
    {
        PairContacts pair;
        dContactGeom buffer[8];
        const int n = dCollide(mesh, other, 8, buffer, sizeof(dContactGeom));
        pair.found.assign(buffer, buffer + n);
        return pair;
    }
    bool operator==(const PairContacts &o) const
    {
        if (found.size() != o.found.size()) {
            return false;
        }
        for (size_t i = 0; i < found.size(); i++) {
            const dContactGeom &a = found[i], &b = o.found[i];
            if (memcmp(a.pos, b.pos, 3 * sizeof(dReal)) != 0 || memcmp(a.normal, b.normal, 3 * sizeof(dReal)) != 0 ||
                memcmp(&a.depth, &b.depth, sizeof(dReal)) != 0 || a.side1 != b.side1 || a.side2 != b.side2) {
                return false;
            }
        }
        return true;
    }
};

// The slab with two spheres and a capsule resting on it: the spheres use the sphere records, the
// capsule a box record; the second sphere makes the sphere records grow by reallocation.
struct MeshOnSlab {
    dTriMeshDataID data = nullptr;
    dGeomID mesh = nullptr;
    std::vector<dGeomID> others;

    void make(bool coherent)
    {
        data = dGeomTriMeshDataCreate();
        if (data == nullptr) {
            return;
        }
        dGeomTriMeshDataBuildSimple(data, slabVertices().data(), (int)slab().vertexCount(), slab().indices.data(),
                                    (int)slab().indices.size());
        mesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
        if (mesh == nullptr) {
            return;
        }
        dGeomTriMeshEnableTC(mesh, dSphereClass, coherent ? 1 : 0);
        dGeomTriMeshEnableTC(mesh, dBoxClass, coherent ? 1 : 0);
        const dReal places[][4] = {{-1, 0, REAL(0.9), 0}, {1, REAL(0.5), REAL(0.95), 0}, {0, -1, REAL(1.2), 1}};
        for (const dReal *p : places) {
            dGeomID g = p[3] == 0 ? dCreateSphere(nullptr, REAL(0.5)) : dCreateCapsule(nullptr, REAL(0.3), 1);
            if (g != nullptr) {
                dGeomSetPosition(g, p[0], p[1], p[2]);
                others.push_back(g);
            }
        }
    }
    // Two rounds over the geoms: the first makes the records, the second reads them.
    std::vector<PairContacts> collide() const
    {
        std::vector<PairContacts> all;
        for (int round = 0; round < 2; round++) {
            for (dGeomID g : others) {
                all.push_back(PairContacts::of(mesh, g));
            }
        }
        return all;
    }
    void destroy()
    {
        for (dGeomID g : others) {
            dGeomDestroy(g);
        }
        others.clear();
        if (mesh != nullptr) {
            dGeomDestroy(mesh);
        }
        dGeomTriMeshDataDestroy(data);
        mesh = nullptr;
        data = nullptr;
    }
};

// What the pairs give without temporal coherence, and with it when memory is plentiful.
std::vector<PairContacts> slabContacts(bool coherent)
{
    EXPECT_EQ(dInitKORV2(0), 1);
    MeshOnSlab scene;
    scene.make(coherent);
    EXPECT_EQ(scene.others.size(), 3u);
    const std::vector<PairContacts> all = scene.collide();
    scene.destroy();
    dCloseKORV();
    return all;
}

// A mesh that cannot keep a record for a geom collides with it as without temporal coherence:
// the contacts are those of a mesh without it, bit for bit. Each geom of the slab touches it.
TEST(AllocationFailure, MeshWithoutCoherenceRecordCollidesAsWithoutCoherence)
{
    const std::vector<PairContacts> plain = slabContacts(false);
    ASSERT_EQ(plain.size(), 6u);
    for (const PairContacts &pair : plain) {
        EXPECT_GE(pair.found.size(), 1u);
    }
    ASSERT_TRUE(slabContacts(true) == plain) << "the scene is one where coherence changes no contact";

    MeshOnSlab scene;
    AllocationScenario scenario;
    scenario.run = [&]() {
        scene.make(true);
        if (scene.mesh == nullptr || scene.others.size() != 3) {
            return;
        }
        EXPECT_TRUE(scene.collide() == plain);
    };
    scenario.teardown = [&]() { scene.destroy(); };
    EXPECT_GE(sweepAllocationFailures(scenario), 10u);

    // every record refused, with the records' arrays empty and then with some storage
    CountingAllocator memory;
    ASSERT_EQ(dInitKORV2(0), 1);
    scene.make(true);
    ASSERT_EQ(scene.others.size(), 3u);
    memory.countReallocations(true);
    memory.failAfter(0);
    EXPECT_TRUE(scene.collide() == plain);
    EXPECT_EQ(memory.refusals(), 6u) << "each pair asks for its record in each round";
    memory.failAfter(1);
    EXPECT_TRUE(scene.collide() == plain);
    memory.failAfter(-1);
    EXPECT_TRUE(scene.collide() == plain);
    scene.destroy();
    dCloseKORV();
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

// ---- Leaving a body ----

struct Pose {
    dReal pos[3];
    dReal R[12];
};

Pose poseOf(dGeomID g)
{
    Pose p;
    memcpy(p.pos, dGeomGetPosition(g), sizeof(p.pos));
    memcpy(p.R, dGeomGetRotation(g), sizeof(p.R));
    return p;
}

void expectPose(dGeomID g, const Pose &expected)
{
    EXPECT_EQ(dGeomGetBody(g), nullptr);
    const Pose now = poseOf(g);
    EXPECT_EQ(memcmp(now.pos, expected.pos, sizeof(now.pos)), 0);
    EXPECT_EQ(memcmp(now.R, expected.R, sizeof(now.R)), 0);
}

// A body at a pose of its own, or null.
dBodyID turnedBody(dWorldID world, dReal x)
{
    dBodyID b = dBodyCreate(world);
    if (b != nullptr) {
        dBodySetPosition(b, x, REAL(0.25), -1);
        dMatrix3 R;
        dRFromEulerAngles(R, REAL(0.3), -REAL(0.2), x);
        dBodySetRotation(b, R);
    }
    return b;
}

// A geom on a body and detached through dGeomSetBody, geoms that leave with dBodyDestroy, with and
// without an offset, one moved from body to body, and geoms that leave with dWorldDestroy: each
// keeps the world pose it had on its body, bit for bit, whatever the allocator refuses.
TEST(AllocationFailure, GeomsLeaveTheirBodiesWithoutMemory)
{
    std::vector<dGeomID> geoms;
    AllocationScenario scenario;
    scenario.run = [&]() {
        dWorldID world = dWorldCreate();
        if (world == nullptr) {
            return;
        }
        dBodyID bodies[3] = {turnedBody(world, 1), turnedBody(world, 2), turnedBody(world, 3)};
        // geom k sits on body k % 3; geom 4 gets an offset, geom 5 moves to body 1 first
        for (int k = 0; k < 6; k++) {
            dGeomID g = dCreateSphere(nullptr, 1);
            if (g == nullptr) {
                continue;
            }
            geoms.push_back(g);
            if (bodies[k % 3] == nullptr) {
                continue;
            }
            dGeomSetBody(g, bodies[k % 3]);
            if (k == 4) {
                dGeomSetOffsetPosition(g, 0, 1, 0);
            }
            if (k == 5 && bodies[1] != nullptr) {
                dGeomSetBody(g, bodies[1]);
            }
        }
        std::vector<Pose> before;
        for (dGeomID g : geoms) {
            before.push_back(poseOf(g));
        }
        for (size_t k = 0; k < geoms.size(); k++) {
            if (dGeomGetBody(geoms[k]) == bodies[0]) {
                dGeomSetBody(geoms[k], nullptr);
            }
        }
        if (bodies[1] != nullptr) {
            dBodyDestroy(bodies[1]);
        }
        dWorldDestroy(world);
        for (size_t k = 0; k < geoms.size(); k++) {
            SCOPED_TRACE(testing::Message() << "geom " << k);
            expectPose(geoms[k], before[k]);
        }
    };
    scenario.teardown = [&]() {
        for (dGeomID g : geoms) {
            dGeomDestroy(g);
        }
        geoms.clear();
    };
    EXPECT_GE(sweepAllocationFailures(scenario), 12u);
}

// With nothing left to allocate and the record cache empty, detaching, destroying a body and
// destroying a world with geoms on their bodies ask for nothing and leave each geom in place.
TEST(AllocationFailure, DetachingNeedsNoAllocation)
{
    CountingAllocator memory;
    ASSERT_EQ(dInitKORV2(0), 1);
    dWorldID world = dWorldCreate();
    dBodyID bodies[3] = {turnedBody(world, 1), turnedBody(world, 2), turnedBody(world, 3)};
    dGeomID geoms[3];
    Pose before[3];
    for (int k = 0; k < 3; k++) {
        geoms[k] = dCreateSphere(nullptr, 1);
        dGeomSetBody(geoms[k], bodies[k]);
        before[k] = poseOf(geoms[k]);
    }
    dGeomID taker = dCreateSphere(nullptr, 1); // takes the record the cache may hold
    const size_t allocations = memory.allocations();
    memory.failAfter(0);
    dGeomSetBody(geoms[0], nullptr);
    dBodyDestroy(bodies[1]);
    dWorldDestroy(world);
    EXPECT_EQ(memory.refusals(), 0u);
    EXPECT_EQ(memory.allocations(), allocations);
    memory.failAfter(-1);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(testing::Message() << "geom " << k);
        expectPose(geoms[k], before[k]);
        dGeomDestroy(geoms[k]);
    }
    dGeomDestroy(taker);
    dCloseKORV();
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

} // namespace
