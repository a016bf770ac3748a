// The soak: 1,000 bodies of every geom kind over a ground plane, a heightfield terrain and a mesh
// terrain, in each kind of space and with both steppers, with bodies destroyed and made again all
// along. No body may take a NaN, and after a warm-up the library's memory (through the hooks) and
// the global new/delete blocks (the collision tree and some buffers bypass the hooks) must not
// grow; after dCloseKORV the hooks must hold no block at all.
//
// The short variant runs in the test command; KORV_SOAK_STEPS=<n> runs n steps per case instead
// (the long run, see README.md in this folder).
#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include "support/frame_scene.h"
#include "support/global_new.h"
#include "support/hull_fixtures.h"
#include "support/memory.h"
#include "support/mesh_builder.h"
#include "support/mesh_geom.h"
#include "support/steppers.h"

namespace {

using korvtest::FrameScene;
using korvtest::SpaceKind;
using korvtest::Stepper;

const int kBodies = 1000;
const int kGrid = 32;          // bodies start on a 32 × 32 grid (the last 24 places stay empty)
const dReal kSpacing = 3;      // metres between grid places: most bodies rest alone
const dReal kStep = REAL(0.01);
const int kRecycleEvery = 20;  // steps between two rounds of destroying and remaking bodies
const int kRecycleCount = 25;  // bodies remade per round
const int kShortSteps = 300;
// Reusable buffers (the contact group's arena chunks, the colliders' scratch arrays) still reach a
// new high now and then after the warm-up, each time by one block of a doubled size, and stop. A
// leak of one block per body made exceeds these within two rounds (25 bodies a round).
const size_t kHighWaterBlocks = 16;
const size_t kHighWaterBytesShare = 8; // one eighth of the warm-up ceiling

// Kinds of dropped geom, in turn.
enum Kind { Sphere, Box, Capsule, Cylinder, Convex, Transformed, Mesh, Ray, KindCount };

// The bodies' shapes share these: the hull and the mesh cube's arrays outlive every geom on them.
struct SharedShapes {
    hulltest::Hull hull = hulltest::boxHull(REAL(0.6), REAL(0.6), REAL(0.6));
    std::unique_ptr<korvtest::MeshData> cube, terrain;
    std::vector<float> heights;
    dHeightfieldDataID heightData = nullptr;

    // After the scene, whose geoms use the data.
    ~SharedShapes()
    {
        cube.reset();
        terrain.reset();
        dGeomHeightfieldDataDestroy(heightData);
    }
};

class Soak {
public:
    Soak(SpaceKind kind, SharedShapes &shapes) : scene(korvtest::Broadphase::SpaceCollide, kind), shapes(shapes)
    {
        // The heightfield covers x in [-48, -8], the mesh terrain x in [8, 48]; the plane is under both.
        shapes.heights.resize(41 * 41);
        for (int z = 0; z < 41; ++z) {
            for (int x = 0; x < 41; ++x) {
                shapes.heights[x + 41 * z] = (float)(0.5 + 0.5 * sin(x * 0.4) * cos(z * 0.3));
            }
        }
        shapes.heightData = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(shapes.heightData, shapes.heights.data(), 0, 40, 96, 41, 41, 1, 0, 1, 0);
        dGeomID hf = dCreateHeightfield(scene.space, shapes.heightData, 1);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 1, 0, 0, REAL(1.5707963)); // local y up along world z
        dGeomSetRotation(hf, R);
        dGeomSetPosition(hf, -28, 0, 0);

        shapes.terrain.reset(new korvtest::MeshData(korvtest::makeTerrain(40, 96, 1, [](float x, float y) {
            return 0.5f + 0.5f * sinf(x * 0.3f) * cosf(y * 0.2f);
        })));
        dGeomSetPosition(shapes.terrain->createGeom(scene.space), 8, -48, 0);

        shapes.cube.reset(new korvtest::MeshData(korvtest::makeCube(REAL(0.3), REAL(0.3), REAL(0.3))));
    }

    ~Soak()
    {
        dJointGroupEmpty(scene.contacts);
        scene.bodies.clear();
    }

    // Drops a body of the next kind at grid place `place`, a little above the terrain.
    void make(int place)
    {
        const int kind = made++ % KindCount;
        const dReal x = (place % kGrid - kGrid / 2 + REAL(0.5)) * kSpacing;
        const dReal y = (place / kGrid - kGrid / 2 + REAL(0.5)) * kSpacing;
        const dReal z = 2 + (made % 7) * REAL(0.3);
        dSpaceID s = scene.space;
        dGeomID g = nullptr;
        dMass m;
        switch (kind) {
        case Sphere: g = dCreateSphere(s, REAL(0.4)); m = korvtest::SphereMass(REAL(0.4)); break;
        case Box: g = dCreateBox(s, REAL(0.8), REAL(0.6), REAL(0.4)); m = korvtest::BoxMass(REAL(0.8), REAL(0.6), REAL(0.4)); break;
        case Capsule: g = dCreateCapsule(s, REAL(0.25), REAL(0.6)); m = korvtest::CapsuleMass(REAL(0.25), REAL(0.6)); break;
        case Cylinder: g = dCreateCylinder(s, REAL(0.3), REAL(0.5)); m = korvtest::CylinderMass(REAL(0.3), REAL(0.5)); break;
        case Convex: g = shapes.hull.create(s); m = korvtest::BoxMass(REAL(0.6), REAL(0.6), REAL(0.6)); break;
        case Transformed: {
            g = dCreateGeomTransform(s);
            dGeomTransformSetCleanup(g, 1);
            dGeomTransformSetInfo(g, 1);
            dGeomID inner = dCreateBox(nullptr, REAL(0.5), REAL(0.5), REAL(0.3));
            dGeomSetPosition(inner, 0, 0, REAL(0.1));
            dGeomTransformSetGeom(g, inner);
            m = korvtest::BoxMass(REAL(0.5), REAL(0.5), REAL(0.3));
            break;
        }
        case Mesh:
            g = shapes.cube->createGeom(s);
            m = korvtest::BoxMass(REAL(0.6), REAL(0.6), REAL(0.6));
            break;
        default: // a downward ray on a body with a small sphere: its contacts make joints like any other
            g = dCreateRay(s, REAL(1.5));
            m = korvtest::SphereMass(REAL(0.3));
            break;
        }
        dBodyID b = scene.drop(g, m, x, y, z);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 1, REAL(0.3), REAL(0.2), REAL(0.1) * (made % 13));
        dBodySetRotation(b, R);
        if (kind == Ray) {
            dRSetIdentity(R);
            R[5] = -1; R[10] = -1; // along -z
            dBodySetRotation(b, R);
            dBodySetAngularDamping(b, REAL(0.5));
            dGeomSetBody(dCreateSphere(s, REAL(0.3)), b);
        }
        places.push_back(place);
    }

    // Destroys the oldest `n` bodies (their geoms first) and drops new ones in their places.
    void recycle(int n)
    {
        for (int i = 0; i < n && !scene.bodies.empty(); ++i) {
            dBodyID b = scene.bodies.front();
            while (dGeomID g = dBodyGetFirstGeom(b)) {
                dGeomDestroy(g);
            }
            dBodyDestroy(b);
            scene.bodies.erase(scene.bodies.begin());
            const int place = places.front();
            places.erase(places.begin());
            make(place);
        }
    }

    bool allFinite() const
    {
        for (dBodyID b : scene.bodies) {
            const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b);
            const dReal *v = dBodyGetLinearVel(b), *w = dBodyGetAngularVel(b);
            for (int i = 0; i < 3; ++i) {
                if (!std::isfinite(p[i]) || !std::isfinite(v[i]) || !std::isfinite(w[i]) || !std::isfinite(q[i])) {
                    return false;
                }
            }
        }
        return true;
    }

    FrameScene scene;
    SharedShapes &shapes;
    std::vector<int> places; // grid place of each body, oldest first
    int made = 0;
};

int soakSteps()
{
    const char *env = getenv("KORV_SOAK_STEPS");
    return env && atoi(env) > 0 ? atoi(env) : kShortSteps;
}

// Live blocks and bytes through the hooks, and live global new blocks.
struct MemoryPoint {
    size_t hookBlocks, hookBytes;
    long newBlocks;
};

class SoakTest : public ::testing::TestWithParam<std::tuple<SpaceKind, Stepper>> {};

TEST_P(SoakTest, ThousandBodiesStayFiniteAndMemoryStopsGrowing)
{
    const SpaceKind kind = std::get<0>(GetParam());
    const Stepper stepper = std::get<1>(GetParam());
    const int steps = soakSteps();
    const int warmup = std::max(3 * kRecycleEvery, steps / 4); // then the ceiling over as long again
    korvtest::CountingAllocator counter;
    const long newBefore = korvtest::GlobalNew::liveBlocks(); // the counter's own table counts from here
    ASSERT_EQ(dInitKORV2(0), 1);
    {
        SharedShapes shapes;
        Soak soak(kind, shapes);
        soak.scene.surface.mode |= dContactSoftCFM;
        soak.scene.surface.soft_cfm = REAL(1e-4);
        for (int i = 0; i < kBodies; ++i) {
            soak.make(i);
        }
        ASSERT_EQ((int)soak.scene.bodies.size(), kBodies);

        MemoryPoint ceiling = {0, 0, 0}; // the most seen over the second warm-up span
        int over = 0;
        std::string firstOver;
        for (int s = 1; s <= steps; ++s) {
            ASSERT_TRUE(soak.scene.step(stepper, kStep)) << "step " << s;
            if (s % kRecycleEvery != 0) {
                continue;
            }
            soak.recycle(kRecycleCount);
            ASSERT_TRUE(soak.allFinite()) << "a body is not finite after step " << s;
            const MemoryPoint now = {counter.liveBlocks(), counter.liveBytes(),
                                     korvtest::GlobalNew::liveBlocks() - newBefore};
            if (getenv("KORV_SOAK_TRACE") || (getenv("KORV_SOAK_STEPS") && s % 5000 == 0)) {
                printf("step %d: %d bodies, hook blocks %zu, hook bytes %zu, new blocks %ld\n", s,
                       (int)soak.scene.bodies.size(), now.hookBlocks, now.hookBytes, now.newBlocks);
                fflush(stdout);
            }
            if (s <= warmup) {
                continue;
            }
            if (s <= 2 * warmup) {
                ceiling.hookBlocks = std::max(ceiling.hookBlocks, now.hookBlocks);
                ceiling.hookBytes = std::max(ceiling.hookBytes, now.hookBytes);
                ceiling.newBlocks = std::max(ceiling.newBlocks, now.newBlocks);
                continue;
            }
            if (now.hookBlocks > ceiling.hookBlocks + kHighWaterBlocks ||
                now.hookBytes > ceiling.hookBytes + ceiling.hookBytes / kHighWaterBytesShare ||
                now.newBlocks > ceiling.newBlocks + (long)kHighWaterBlocks) {
                if (over++ == 0) {
                    firstOver = "step " + std::to_string(s) + ": hook blocks " + std::to_string(now.hookBlocks) +
                                " (ceiling " + std::to_string(ceiling.hookBlocks) + "), hook bytes " +
                                std::to_string(now.hookBytes) + " (ceiling " + std::to_string(ceiling.hookBytes) +
                                "), new blocks " + std::to_string(now.newBlocks) + " (ceiling " +
                                std::to_string(ceiling.newBlocks) + ")";
                }
            }
        }
        EXPECT_EQ(over, 0) << "memory grew after the warm-up, first at " << firstOver;
        if (getenv("KORV_SOAK_STEPS")) {
            printf("soak %s %s: %d steps, %d bodies made, hook ceiling %zu blocks %zu bytes, new ceiling %ld blocks\n",
                   korvtest::SpaceKindName(kind), stepper.name, steps, soak.made, ceiling.hookBlocks,
                   ceiling.hookBytes, ceiling.newBlocks);
        }
    }
    dCloseKORV();
    EXPECT_EQ(counter.liveBlocks(), 0u);
    EXPECT_EQ(counter.sizeMismatches(), 0u);
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), newBefore);
}

std::string soakName(const ::testing::TestParamInfo<std::tuple<SpaceKind, Stepper>> &info)
{
    return std::string(korvtest::SpaceKindName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Spaces, SoakTest,
                         ::testing::Combine(::testing::ValuesIn(korvtest::kSpaceKinds),
                                            ::testing::ValuesIn(korvtest::kSteppers)),
                         soakName);

} // namespace
