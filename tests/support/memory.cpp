/*
 * Counts and checks the memory that the library takes through its allocation hooks, refuses chosen
 * requests, and drives scenarios through such refusals. The hooks are static, so they reach the
 * installed allocator and its map of live blocks through globals under one lock. A sweep first
 * runs a scenario without refusals to learn how many requests it makes, then repeats it once per
 * request and refusal mode. Each run goes through start-up, the scenario with refusals on,
 * teardown with memory again, shutdown and the balance checks, in that order. The frame scenario
 * keeps its handles in a shared object, so that teardown can release whatever a broken-off run
 * managed to create.
 */
#include "support/memory.h"

#include <stdlib.h>
#include <map>
#include <mutex>

namespace korvtest {

// One allocator is active at a time; the hooks are plain functions, so they find it here. Steps
// may allocate from several threads, hence the lock.
static CountingAllocator *g_active = NULL;
static std::mutex g_lock;
// Live blocks with the size each was asked for. The map takes its nodes from the global new, not
// from the hooks, so it neither counts itself nor tries to take the lock again from inside a hook.
static std::map<void *, size_t> *g_blocks = NULL;

CountingAllocator::CountingAllocator()
    : m_prevAlloc(dGetAllocHandler()), m_prevRealloc(dGetReallocHandler()), m_prevFree(dGetFreeHandler())
{
    // A hook called from another thread while the handlers are being swapped waits here until the
    // map and the active pointer are both set. The previous handlers were already read in the
    // initialiser list.
    std::lock_guard<std::mutex> guard(g_lock);
    g_active = this;
    g_blocks = new std::map<void *, size_t>();
    dSetAllocHandler(&CountingAllocator::alloc);
    dSetReallocHandler(&CountingAllocator::realloc);
    dSetFreeHandler(&CountingAllocator::free);
}

// Whatever was allocated through these hooks should be released before this runs: afterwards a
// release goes to the previous handler, and the map that knows the block's size is gone.
CountingAllocator::~CountingAllocator()
{
    std::lock_guard<std::mutex> guard(g_lock);
    dSetAllocHandler(m_prevAlloc);
    dSetReallocHandler(m_prevRealloc);
    dSetFreeHandler(m_prevFree);
    // Blocks still alive are leaked on purpose: the test has already failed on them, and
    // freeing them here could hide a later double release.
    delete g_blocks;
    g_blocks = NULL;
    g_active = NULL;
}

size_t CountingAllocator::liveBlocks() const
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_blocks->size();
}

size_t CountingAllocator::liveBytes() const
{
    std::lock_guard<std::mutex> guard(g_lock);
    size_t total = 0;
    for (const auto &block : *g_blocks) {
        total += block.second;
    }
    return total;
}

// Both switches count down, with -1 as off. After failAfter(2) two requests pass (2, 1, 0), and
// the third and all later ones are refused because 0 is never decremented. The lock is not
// recursive, so this must not take it itself.
bool CountingAllocator::refusesNext()
{
    if (m_failAfter == 0) {
        ++m_refusals;
        return true;
    }
    if (m_failAfter > 0) {
        --m_failAfter;
    }
    // The post-decrement makes this switch fire once: refuseOnly(2) goes 2, 1, 0, the third
    // request finds 0 and is refused, and the value left behind is -1, which is off.
    if (m_refuseOnly >= 0 && m_refuseOnly-- == 0) {
        ++m_refusals;
        return true;
    }
    return false;
}

void *CountingAllocator::alloc(size_t size)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CountingAllocator *self = g_active;
    if (self->refusesNext()) {
        return NULL;
    }
    // A request for 0 bytes still gets a block of its own, since malloc(0) may return null and
    // would look like a refusal. The map keeps the 0, so the release must name 0 too.
    void *p = ::malloc(size ? size : 1);
    (*g_blocks)[p] = size;
    ++self->m_allocations;
    return p;
}

void *CountingAllocator::realloc(void *ptr, size_t oldsize, size_t newsize)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CountingAllocator *self = g_active;
    // A null pointer skips the lookup and is no mismatch: it asks for a new block, whatever old
    // size comes with it.
    auto it = ptr != NULL ? g_blocks->find(ptr) : g_blocks->end();
    if (ptr != NULL && (it == g_blocks->end() || it->second != oldsize)) {
        ++self->m_sizeMismatches;
    }
    // This comes before the entry is erased, so after a refusal the map still matches the block
    // the caller goes on holding.
    if (self->m_countReallocations && self->refusesNext()) {
        return NULL; // the old block stays where it was, with its size
    }
    // The block may move, so its old address leaves the map before the new one is entered.
    // Otherwise a moved block would be counted twice.
    if (it != g_blocks->end()) {
        g_blocks->erase(it);
    }
    if (ptr != NULL) {
        ++self->m_reallocations;
    } else {
        ++self->m_allocations;
    }
    void *p = ::realloc(ptr, newsize ? newsize : 1);
    (*g_blocks)[p] = newsize;
    return p;
}

void CountingAllocator::free(void *ptr, size_t size)
{
    std::lock_guard<std::mutex> guard(g_lock);
    CountingAllocator *self = g_active;
    auto it = g_blocks->find(ptr);
    // A pointer that is not in the map, for instance one already released, is counted here but not
    // passed on to ::free, so the test can go on and report it.
    if (it == g_blocks->end() || it->second != size) {
        ++self->m_sizeMismatches;
    }
    if (it != g_blocks->end()) {
        g_blocks->erase(it);
        ++self->m_releases;
        ::free(ptr);
    }
}

} // namespace korvtest

// ---- Sweeps of refused allocations ----

#include <math.h>
#include <memory>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvinit.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/hull_fixtures.h"
#include "support/mesh_builder.h"
#include "support/reports.h"

namespace korvtest {

namespace {

enum class Refusal { None, OnlyThat, FromThatOn };

const char *RefusalName(Refusal r)
{
    return r == Refusal::None ? "none" : r == Refusal::OnlyThat ? "only that one" : "that one and all after it";
}

// Requests made by the scenario's run part, the refused ones included, and how many of them were
// refused.
struct RunCount {
    size_t allocations;
    size_t refusals;
};

// One run from start-up to shutdown with allocation n of `run` refused as `mode` says.
RunCount runRefusing(long n, Refusal mode, const AllocationScenario &scenario)
{
    SCOPED_TRACE(testing::Message() << "allocation " << n << " refused, " << RefusalName(mode));
    RunCount count = {0, 0};
    // Must exist before dInitKORV2, so that the blocks taken at start-up are in the map when
    // dCloseKORV gives them back.
    CountingAllocator memory;
    MessageRecorder warnings; // what the library says about the refusals is not the point here
    if (dInitKORV2(0) != 1) {
        ADD_FAILURE() << "start-up failed";
        return count;
    }
    memory.countReallocations(true);
    // Start-up requests are subtracted later, and the switches are set only after this point, so
    // index 0 is the first request of the scenario itself.
    const size_t before = memory.allocations() + memory.reallocations();
    if (mode == Refusal::OnlyThat) {
        memory.refuseOnly(n);
    } else if (mode == Refusal::FromThatOn) {
        memory.failAfter(n);
    }
    scenario.run();
    // Teardown and shutdown must not meet refusals: they have to release everything for the
    // balance below to mean anything.
    memory.refuseOnly(-1);
    memory.failAfter(-1);
    // The hooks count granted requests only, so the refused ones are added. With 10 requests at
    // start-up, 13 at the end and 1 refusal, the run made 13 - 10 + 1 = 4.
    count.allocations = memory.allocations() + memory.reallocations() - before + memory.refusals();
    count.refusals = memory.refusals();
    scenario.teardown();
    dCloseKORV();
    // Checked after dCloseKORV because the library may hold blocks of its own until then.
    EXPECT_EQ(memory.liveBlocks(), 0u) << memory.liveBytes() << " bytes not given back";
    EXPECT_EQ(memory.sizeMismatches(), 0u);
    return count;
}

} // namespace

size_t sweepAllocationFailures(const AllocationScenario &scenario)
{
    const size_t total = runRefusing(-1, Refusal::None, scenario).allocations;
    EXPECT_GT(total, 0u) << "a scenario that allocates nothing sweeps nothing";
    // A total of 3 gives n = 0, 1, 2 in two modes, so 6 runs after the first one.
    for (long n = 0; n < (long)total; n++) {
        for (Refusal mode : {Refusal::OnlyThat, Refusal::FromThatOn}) {
            const RunCount count = runRefusing(n, mode, scenario);
            EXPECT_GE(count.refusals, 1u) << "allocation " << n << " was not reached: the scenario differs between runs";
            // Only fatal failures end the sweep; after a failed EXPECT it goes on, so one sweep
            // can report several bad positions.
            if (::testing::Test::HasFatalFailure()) {
                return total;
            }
        }
    }
    return total;
}

size_t sweepAllocationFailures(SpaceMaker *makeSpace, const SpaceScenario &scenario)
{
    // Both closures copy this pointer and so share one handle: the space that run makes is the one
    // teardown destroys. A refused space leaves it null, and then neither part of the scenario is
    // called.
    auto space = std::make_shared<dSpaceID>(nullptr);
    AllocationScenario inSpace;
    inSpace.run = [=]() {
        *space = makeSpace(nullptr);
        if (*space != nullptr) {
            scenario.run(*space);
        }
    };
    inSpace.teardown = [=]() {
        if (*space != nullptr) {
            scenario.teardown(*space);
            dSpaceDestroy(*space);
            *space = nullptr;
        }
    };
    return sweepAllocationFailures(inSpace);
}

const CountingAllocator *CountingAllocator::active()
{
    return g_active;
}

// ---- The frame ----

namespace {

// Limit of contacts per pair, and the size of the buffer that dCollide fills.
const int kFrameContacts = 4;

// Null marks what was not created, and teardown relies on that. The hull and the cube are built
// once with the frame and serve every run; the other members are reset after each.
struct Frame {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;
    dTriMeshDataID meshData = nullptr;
    dHeightfieldDataID heightData = nullptr;
    dGeomID mesh = nullptr;
    dGeomID heightfield = nullptr;
    hulltest::Hull hull = hulltest::boxHull(1, 1, 1);
    TestMesh cube = makeCube(2, 2, REAL(0.5));
    std::vector<dReal> meshVertices;
    std::vector<dBodyID> bodies;
};

dReal flatHeight(void *, int, int) { return 0; }

void userAABB(dGeomID g, dReal aabb[6])
{
    const dReal *p = dGeomGetPosition(g);
    for (int i = 0; i < 3; i++) {
        // The order is min and max per axis: a position of x = 3 gives 2.5 and 3.5 in the first
        // two slots.
        aabb[2 * i] = p[i] - REAL(0.5);
        aabb[2 * i + 1] = p[i] + REAL(0.5);
    }
}

dColliderFn *noUserCollider(int) { return nullptr; }

// Pairs on one body, or on no body at all, make no joints.
void frameNearCallback(void *data, dGeomID o1, dGeomID o2)
{
    Frame &frame = *(Frame *)data;
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    // Two geoms without a body compare equal as null, so this one test covers both cases.
    if (b1 == b2) {
        return;
    }
    dContactGeom found[kFrameContacts];
    const int n = dCollide(o1, o2, kFrameContacts, found, sizeof(dContactGeom));
    for (int i = 0; i < n; i++) {
        dContact c = {};
        c.surface.mode = dContactApprox1;
        c.surface.mu = REAL(0.5);
        c.geom = found[i];
        dJointID j = frame.contacts != nullptr ? dJointCreateContact(frame.world, frame.contacts, &c) : nullptr;
        if (j != nullptr) {
            dJointAttach(j, b1, b2);
        }
    }
}

// A body for the geom at (x, y, z); a refused body leaves the geom static there.
dBodyID place(Frame &frame, dGeomID g, const dMass &m, dReal x, dReal y, dReal z)
{
    if (g == nullptr) {
        return nullptr;
    }
    dBodyID b = dBodyCreate(frame.world);
    if (b == nullptr) {
        dGeomSetPosition(g, x, y, z);
        return nullptr;
    }
    dBodySetMass(b, &m);
    // The geom is attached before the body is moved, so it follows to (x, y, z) and needs no
    // position of its own.
    dGeomSetBody(g, b);
    dBodySetPosition(b, x, y, z);
    frame.bodies.push_back(b);
    return b;
}

dMass unitSphereMass()
{
    dMass m;
    dMassSetSphereTotal(&m, 1, REAL(0.5));
    return m;
}

// A step that met a refusal fails; one that met none succeeds.
void checkedStep(int (*step)(dWorldID, dReal), dWorldID world)
{
    // Only refusals during this step matter. Earlier ones in the same run, such as a refused geom,
    // must not excuse a failing step.
    const size_t before = CountingAllocator::active()->refusals();
    const int ok = step(world, REAL(0.01));
    if (CountingAllocator::active()->refusals() > before) {
        EXPECT_EQ(ok, 0) << "a step that could not get its memory reports success";
    } else {
        EXPECT_EQ(ok, 1);
    }
}

void runFrame(Frame &frame, dSpaceID space)
{
    frame.world = dWorldCreate();
    if (frame.world == nullptr) {
        return;
    }
    dWorldSetGravity(frame.world, 0, 0, REAL(-9.81));
    frame.contacts = dJointGroupCreate(0);
    const dMass m = unitSphereMass();

    dCreatePlane(space, 0, 0, 1, 0);
    // The sphere's radius is 0.5 and its centre is at 0.45, so it reaches 0.05 below the plane and
    // the first step already has a contact to solve.
    dBodyID ball = place(frame, dCreateSphere(space, REAL(0.5)), m, 0, 0, REAL(0.45));
    dBodyID crate = place(frame, dCreateBox(space, 1, 1, 1), m, 2, 0, REAL(0.45));
    place(frame, dCreateCapsule(space, REAL(0.3), 1), m, 4, 0, REAL(0.25));
    dGeomID drum = dCreateCylinder(space, REAL(0.5), 1);
    // An offset is relative to a body, so it is set only when the drum got one.
    if (place(frame, drum, m, 6, 0, REAL(0.45)) != nullptr) {
        dGeomSetOffsetPosition(drum, 0, 0, REAL(0.01));
    }
    place(frame, frame.hull.create(space), m, 8, 0, REAL(0.45));
    dGeomID wrapped = dCreateSphere(nullptr, REAL(0.5));
    dGeomID transform = dCreateGeomTransform(space);
    if (transform != nullptr && wrapped != nullptr) {
        dGeomTransformSetCleanup(transform, 1);
        dGeomTransformSetGeom(transform, wrapped);
        place(frame, transform, m, 10, 0, REAL(0.45));
    } else if (wrapped != nullptr) {
        // The wrapped sphere is in no space. Without a transform to own it, nothing else would
        // destroy it and it would count as a leak.
        dGeomDestroy(wrapped);
    }
    dGeomID ray = dCreateRay(space, 2);
    if (ray != nullptr) {
        dGeomRaySet(ray, 0, 0, 2, 0, 0, -1);
    }

    // a sphere resting on a mesh slab at x = 12
    for (size_t v = 0; v < frame.cube.vertexCount(); v++) {
        for (int i = 0; i < 3; i++) {
            frame.meshVertices.push_back(frame.cube.vertices[3 * v + i]);
        }
        // Each vertex takes four values, the last one padding, so the 8 corners of the cube become
        // 32.
        frame.meshVertices.push_back(0);
    }
    frame.meshData = dGeomTriMeshDataCreate();
    if (frame.meshData != nullptr) {
        dGeomTriMeshDataBuildSimple(frame.meshData, frame.meshVertices.data(), (int)frame.cube.vertexCount(),
                                    frame.cube.indices.data(), (int)frame.cube.indices.size());
        dGeomTriMeshDataPreprocess(frame.meshData);
        frame.mesh = dCreateTriMesh(space, frame.meshData, nullptr, nullptr, nullptr);
        if (frame.mesh != nullptr) {
            // The slab's half height is 0.5, so its top face lies at z = 0.
            dGeomSetPosition(frame.mesh, 12, 0, -REAL(0.5));
        }
    }
    place(frame, dCreateSphere(space, REAL(0.5)), m, 12, 0, REAL(0.45));

    frame.heightData = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildCallback(frame.heightData, nullptr, &flatHeight, 4, 4, 5, 5, 1, 0, 1, 0);
    frame.heightfield = dCreateHeightfield(space, frame.heightData, 1);
    if (frame.heightfield != nullptr) {
        dGeomSetPosition(frame.heightfield, 14, 0, 0);
    }

    const dGeomClass user = {16, &noUserCollider, &userAABB, nullptr, nullptr};
    dGeomID custom = dCreateGeom(dCreateGeomClass(&user));
    if (custom != nullptr) {
        // The geom was created outside any space; once added, it is destroyed with this one.
        dSpaceAdd(space, custom);
    }

    if (ball != nullptr && crate != nullptr) {
        dJointID hinge = dJointCreateHinge(frame.world, nullptr);
        if (hinge != nullptr) {
            dJointAttach(hinge, ball, crate);
        }
    }
    // Left unattached. It goes into the contact group, if there is one, and disappears when that
    // is emptied after the first step.
    dJointCreateBall(frame.world, frame.contacts);

    for (int (*step)(dWorldID, dReal) : {&dWorldStep, &dWorldQuickStep}) {
        // Contacts are found anew before each step and dropped after it, since the bodies have
        // moved.
        dSpaceCollide(space, &frame, &frameNearCallback);
        checkedStep(step, frame.world);
        if (frame.contacts != nullptr) {
            dJointGroupEmpty(frame.contacts);
        }
    }
    for (dBodyID b : frame.bodies) {
        const dReal *p = dBodyGetPosition(b);
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    }
}

void tearDownFrame(Frame &frame)
{
    if (frame.contacts != nullptr) {
        dJointGroupDestroy(frame.contacts);
    }
    if (frame.world != nullptr) {
        dWorldDestroy(frame.world);
    }
    // the geoms go before their data; the space takes the rest
    if (frame.mesh != nullptr) {
        dGeomDestroy(frame.mesh);
    }
    if (frame.heightfield != nullptr) {
        dGeomDestroy(frame.heightfield);
    }
    dGeomTriMeshDataDestroy(frame.meshData);
    if (frame.heightData != nullptr) {
        dGeomHeightfieldDataDestroy(frame.heightData);
    }
    // The same frame serves the next run. If that run stops early, say on a refused world, handles
    // left here would be destroyed a second time, and old vertices would stay in front of the new
    // ones.
    frame.world = nullptr;
    frame.contacts = nullptr;
    frame.meshData = nullptr;
    frame.heightData = nullptr;
    frame.mesh = nullptr;
    frame.heightfield = nullptr;
    frame.meshVertices.clear();
    frame.bodies.clear();
}

} // namespace

SpaceScenario FrameScenario()
{
    // Both closures hold the frame, so it lives as long as the scenario or a copy of it.
    auto frame = std::make_shared<Frame>();
    SpaceScenario scenario;
    scenario.run = [frame](dSpaceID space) { runFrame(*frame, space); };
    scenario.teardown = [frame](dSpaceID) { tearDownFrame(*frame); };
    return scenario;
}

} // namespace korvtest
