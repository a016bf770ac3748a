// A recorded scene of 200 frames whose contacts and body states are the same bits in every build:
// one of each shape (sphere, box, capsule, cylinder, convex hull, a box in a geom transform, a
// mesh cube, a ray on a body) dropped on a heightfield, a mesh terrain and the ground plane,
// collided through a hash space and stepped by either stepper. Each frame's contacts (position,
// normal, depth, in the order they were made) and every body's position, orientation and
// velocities are folded into one hash, compared with a table recorded once on linux64.
//
// The table holds in linux64, linux32, win64, win32 and the clang build alike: the builds share
// -ffp-contract=off and SSE2 arithmetic (no x87 intermediates), the library's steppers and
// colliders use only the correctly rounded square root of the maths routines on this path, and the
// scene's own input avoids the C libraries' sine and cosine (their last bits differ between glibc
// and msvcrt), so every turn is set from exact quaternions or matrices.
//
// KORV_PRINT_FRAME_HASHES=1 prints the tables anew.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/frame_scene.h"
#include "support/golden_bits.h"
#include "support/hull_fixtures.h"
#include "support/library_fixture.h"
#include "support/mesh_builder.h"
#include "support/mesh_geom.h"
#include "support/steppers.h"
#include "recorded_frames_table.h"

namespace {

using korvtest::FrameScene;
using korvtest::Stepper;

const int kFrames = 200;
const dReal kStep = REAL(0.01);

// Heights of the heightfield and the mesh terrain from sums and products only: a system sine
// would make the scene's input differ between the C libraries before the library runs.
float bump(int i, int j) { return (float)(((i * 7 + j * 13) % 11) * 0.05); }

// The shape data, released after the scene whose geoms use it.
struct SceneData {
    dHeightfieldDataID heights = dGeomHeightfieldDataCreate();
    std::unique_ptr<korvtest::MeshData> terrain, cube;
    ~SceneData()
    {
        cube.reset();
        terrain.reset();
        dGeomHeightfieldDataDestroy(heights);
    }
};

class RecordedFrames : public korvtest::LibraryFixture, public ::testing::WithParamInterface<Stepper> {};

TEST_P(RecordedFrames, EveryFrameHasTheRecordedBits)
{
    const Stepper stepper = GetParam();
    SceneData data;
    FrameScene scene(korvtest::Broadphase::SpaceCollide, korvtest::SpaceKind::Hash);

    std::vector<float> heights(17 * 17);
    for (int z = 0; z < 17; ++z) {
        for (int x = 0; x < 17; ++x) {
            heights[x + 17 * z] = bump(x, z);
        }
    }
    dHeightfieldDataID hdata = data.heights;
    dGeomHeightfieldDataBuildSingle(hdata, heights.data(), 0, 8, 8, 17, 17, 1, 0, 1, 0);
    dGeomID hf = dCreateHeightfield(scene.space, hdata, 1);
    dMatrix3 R;
    dRSetIdentity(R);
    R[5] = 0; R[6] = -1; R[9] = 1; R[10] = 0; // local y up along world z, built exactly
    dGeomSetRotation(hf, R);
    dGeomSetPosition(hf, -4, 0, 0);

    data.terrain.reset(new korvtest::MeshData(korvtest::makeTerrain(8, 8, 1, [](float x, float y) {
        return bump((int)x, (int)y);
    })));
    dGeomSetPosition(data.terrain->createGeom(scene.space), 1, -4, 0);

    data.cube.reset(new korvtest::MeshData(korvtest::makeCube(REAL(0.3), REAL(0.3), REAL(0.3))));
    const hulltest::Hull hull = hulltest::boxHull(REAL(0.5), REAL(0.5), REAL(0.5));

    scene.dropSphere(REAL(0.3), -5, -1, 1);
    scene.dropBox(REAL(0.6), REAL(0.4), REAL(0.3), -3, 1, REAL(1.2));
    scene.dropCapsule(REAL(0.2), REAL(0.5), -2, -2, REAL(1.4));
    scene.drop(dCreateCylinder(scene.space, REAL(0.3), REAL(0.4)), korvtest::CylinderMass(REAL(0.3), REAL(0.4)),
               3, -1, REAL(1.1));
    scene.drop(hull.create(scene.space), korvtest::BoxMass(REAL(0.5), REAL(0.5), REAL(0.5)), 5, 1, REAL(1.3));
    dGeomID transform = dCreateGeomTransform(scene.space);
    dGeomTransformSetCleanup(transform, 1);
    dGeomTransformSetInfo(transform, 1);
    dGeomID inner = dCreateBox(nullptr, REAL(0.4), REAL(0.4), REAL(0.2));
    dGeomSetPosition(inner, REAL(0.1), 0, 0);
    dGeomTransformSetGeom(transform, inner);
    scene.drop(transform, korvtest::BoxMass(REAL(0.4), REAL(0.4), REAL(0.2)), 2, 2, REAL(1.5));
    scene.drop(data.cube->createGeom(scene.space),
               korvtest::BoxMass(REAL(0.6), REAL(0.6), REAL(0.6)), 0, 3, REAL(1.0));
    scene.drop(dCreateSphere(scene.space, REAL(0.25)), korvtest::SphereMass(REAL(0.25)), -1, 0, 2);
    dGeomID ray = dCreateRay(scene.space, 1);
    dGeomSetBody(ray, scene.bodies.back());
    // A slight turn on every body, made of exact values, so faces meet at angles.
    for (size_t i = 0; i < scene.bodies.size(); ++i) {
        const dQuaternion q = {REAL(0.96), REAL(0.2) - REAL(0.05) * (dReal)i, REAL(0.1), REAL(0.15)};
        dBodySetQuaternion(scene.bodies[i], q);
    }

    std::vector<uint64_t> hashes;
    int contacts = 0;
    for (int f = 0; f < kFrames; ++f) {
        ASSERT_TRUE(scene.step(stepper, kStep));
        korvtest::BitHash h;
        for (const dContactGeom &c : scene.frameGeoms) {
            h.reals(c.pos, 3);
            h.reals(c.normal, 3);
            h.reals(&c.depth, 1);
        }
        contacts += (int)scene.frameGeoms.size();
        for (dBodyID b : scene.bodies) {
            h.reals(dBodyGetPosition(b), 3);
            h.reals(dBodyGetQuaternion(b), 4);
            h.reals(dBodyGetLinearVel(b), 3);
            h.reals(dBodyGetAngularVel(b), 3);
        }
        hashes.push_back(h.value());
    }
    EXPECT_GT(contacts, 8 * kFrames / 2) << "the scene must be in contact for most frames";

    const uint64_t *table = stepper.isExact() ? kExactFrameHashes : kIterativeFrameHashes;
    if (getenv("KORV_PRINT_FRAME_HASHES")) {
        printf("static const uint64_t k%sFrameHashes[%d] = {\n", stepper.isExact() ? "Exact" : "Iterative", kFrames);
        for (int f = 0; f < kFrames; ++f) {
            printf("    0x%016llxull,\n", (unsigned long long)hashes[f]);
        }
        printf("};\n");
    }
    int firstDiffering = -1;
    for (int f = 0; f < kFrames && firstDiffering < 0; ++f) {
        if (hashes[f] != table[f]) {
            firstDiffering = f;
        }
    }
    EXPECT_EQ(firstDiffering, -1) << "first frame whose bits differ from the recorded ones";
}

INSTANTIATE_TEST_SUITE_P(Steppers, RecordedFrames, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
