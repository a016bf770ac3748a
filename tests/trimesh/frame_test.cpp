// A whole frame on a mesh terrain: spheres and boxes, and then also capsules, cylinders and small
// cube meshes, dropped on a 20,000-triangle sine terrain settle with either stepper, and none
// falls through (judged against the terrain's height function at every step).

#include <math.h>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/objects.h>
#include "support/frame_scene.h"
#include "support/library_fixture.h"
#include "support/mesh_geom.h"
#include "support/steppers.h"

namespace {

using namespace korvtest;

class MeshFrame : public LibraryFixture, public ::testing::WithParamInterface<Stepper> {};

float Terrain(float x, float y) { return 4.0f + 1.5f * sinf(0.2f * x) * cosf(0.25f * y); }

TEST_P(MeshFrame, ShapesSettleOnASineTerrainAndNoneFallsThrough)
{
    FrameScene scene;
    const TestMesh terrain = makeTerrain(100, 100, 1.0f, &Terrain);
    ASSERT_EQ(terrain.triangleCount(), 20000u);
    MeshGeom mesh(terrain, scene.space);
    dGeomTriMeshEnableTC(mesh.geom, dSphereClass, 1);
    dGeomTriMeshEnableTC(mesh.geom, dBoxClass, 1);

    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            const dReal x = 30 + 12 * (dReal)i, y = 30 + 12 * (dReal)j;
            const dReal z = Terrain(x, y) + 3;
            if ((i + j) % 2 == 0) {
                scene.dropSphere(0.5f, x, y, z);
            } else {
                scene.dropBox(1.0f, 1.5f, 2.0f, x, y, z);
            }
        }
    }
    const Stepper &stepper = GetParam();
    for (int step = 0; step < 900; step++) {
        ASSERT_TRUE(scene.step(stepper, REAL(1.0) / 60));
        for (dBodyID b : scene.bodies) {
            const dReal *p = dBodyGetPosition(b);
            ASSERT_TRUE(std::isfinite(p[2]));
            ASSERT_GT(p[2], Terrain(p[0], p[1])) << "step " << step << " at " << p[0] << "," << p[1];
        }
    }
    // settled: every body resting on the terrain, the boxes at rest (a sphere may still roll
    // along a valley, nothing damps rolling)
    for (size_t k = 0; k < scene.bodies.size(); k++) {
        dBodyID b = scene.bodies[k];
        const dReal *p = dBodyGetPosition(b);
        EXPECT_LT(p[2], Terrain(p[0], p[1]) + 1.2f) << k;
        EXPECT_GE(scene.contactCount(b), 1) << k;
        if (dGeomGetClass(dBodyGetFirstGeom(b)) == dBoxClass) {
            const dReal *v = dBodyGetLinearVel(b);
            EXPECT_LT(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.3) << k;
        }
    }
}

// Every shape that collides with meshes: capsules (half height 0.75, radius 0.5), cylinders, small
// cube meshes (mesh against mesh, also with each other), spheres and boxes, in a 5 × 5 pattern.
TEST_P(MeshFrame, EveryShapeKindSettlesOnTheTerrainAndNoneFallsThrough)
{
    FrameScene scene;
    const TestMesh terrain = makeTerrain(100, 100, 1.0f, &Terrain);
    MeshGeom mesh(terrain, scene.space);
    dGeomTriMeshEnableTC(mesh.geom, dSphereClass, 1);
    dGeomTriMeshEnableTC(mesh.geom, dBoxClass, 1);
    std::vector<std::unique_ptr<MeshGeom>> cubes;
    const TestMesh cube = makeCube(0.4f, 0.4f, 0.4f);

    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 5; j++) {
            const dReal x = 26 + 10 * (dReal)i, y = 26 + 10 * (dReal)j;
            const dReal z = Terrain(x, y) + 3;
            switch ((i + 2 * j) % 5) {
            case 0: scene.dropCapsule(0.5f, 1.5f, x, y, z); break;
            case 1: scene.drop(dCreateCylinder(scene.space, 0.5f, 1.0f), CylinderMass(0.5f, 1.0f), x, y, z); break;
            case 2:
                cubes.emplace_back(new MeshGeom(cube, scene.space));
                scene.drop(cubes.back()->geom, BoxMass(0.8f, 0.8f, 0.8f), x, y, z);
                break;
            case 3: scene.dropSphere(0.5f, x, y, z); break;
            default: scene.dropBox(1.0f, 1.5f, 2.0f, x, y, z); break;
            }
        }
    }
    // two cube meshes dropped onto one another
    cubes.emplace_back(new MeshGeom(cube, scene.space));
    scene.drop(cubes.back()->geom, BoxMass(0.8f, 0.8f, 0.8f), 70, 70, Terrain(70, 70) + 1.5f);
    cubes.emplace_back(new MeshGeom(cube, scene.space));
    scene.drop(cubes.back()->geom, BoxMass(0.8f, 0.8f, 0.8f), 70.1f, 69.9f, Terrain(70, 70) + 3.5f);

    const Stepper &stepper = GetParam();
    for (int step = 0; step < 900; step++) {
        ASSERT_TRUE(scene.step(stepper, REAL(1.0) / 60));
        for (size_t k = 0; k < scene.bodies.size(); k++) {
            const dReal *p = dBodyGetPosition(scene.bodies[k]);
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << k;
            ASSERT_GT(p[2], Terrain(p[0], p[1])) << "body " << k << " step " << step;
        }
    }
    for (size_t k = 0; k < scene.bodies.size(); k++) {
        dBodyID b = scene.bodies[k];
        const dReal *p = dBodyGetPosition(b);
        EXPECT_LT(p[2], Terrain(p[0], p[1]) + 2.5f) << k;
        const int cls = dGeomGetClass(dBodyGetFirstGeom(b));
        // a sphere may still be rolling down a slope and hop over a crease
        if (cls != dSphereClass) {
            EXPECT_GE(scene.contactCount(b), 1) << k;
        }
        if (cls == dBoxClass || cls == dTriMeshClass) {
            const dReal *v = dBodyGetLinearVel(b);
            EXPECT_LT(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.3) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothSteppers, MeshFrame, ::testing::ValuesIn(kSteppers), StepperTestName);

} // namespace
