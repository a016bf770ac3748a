// Whole frames over a heightfield terrain on either stepper: the collision core's scene with its
// ground plane replaced by a placeable heightfield (a flat middle and a gentle slope), and
// cylinders, convex hulls, a box and a sphere dropped on it. Everything must come to rest on the
// terrain: slow, above the surface under it, and penetrating it by no more than the contacts' give.
#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "collision_kernel.h"
#include "heightfield.h"
#include "support/frame_scene.h"
#include "support/library_fixture.h"
#include "support/steppers.h"
#include "support/hull_fixtures.h"

namespace {

using korvtest::FrameScene;
using korvtest::Stepper;

const dReal kStep = REAL(0.01);
const int kSamples = 49;      // over 24 m: a spacing of 0.5 m, so the shapes span several cells
const dReal kExtent = 24;

// Local heights: flat for x <= 4, rising by 0.1 per metre beyond (a slope of about 6°).
double terrainHeight(double x) { return x > 4 ? 0.1 * (x - 4) : 0; }

class WholeFrameTerrain : public korvtest::LibraryFixture, public ::testing::WithParamInterface<Stepper> {};

double speed(const dReal *v) { return sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]); }

TEST_P(WholeFrameTerrain, CylindersHullsAndShapesComeToRestOnTheTerrain)
{
    FrameScene scene;
    dGeomDestroy(scene.ground);
    scene.ground = nullptr;

    std::vector<float> heights(kSamples * kSamples);
    for (int z = 0; z < kSamples; z++) {
        for (int x = 0; x < kSamples; x++) {
            heights[x + z * kSamples] = (float)terrainHeight(x * (kExtent / (kSamples - 1)) - kExtent / 2);
        }
    }
    dHeightfieldDataID data = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(data, heights.data(), 0, kExtent, kExtent, kSamples, kSamples, 1, 0, 1, 0);
    dGeomID terrain = dCreateHeightfield(scene.space, data, 1);
    // its up axis (local y) along world z: world (X, Y, Z) = (x, -z, y)
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, REAL(1.5707963));
    dGeomSetRotation(terrain, R);

    const hulltest::Hull cube = hulltest::unitCubeHull();
    const hulltest::Hull slab = hulltest::boxHull(REAL(0.9), REAL(0.7), REAL(0.4));
    dMatrix3 lyingR;
    dRFromAxisAndAngle(lyingR, 1, 0, 0, REAL(1.5707963));

    // on the flat middle
    dBodyID lying = scene.drop(dCreateCylinder(scene.space, REAL(0.3), 1), korvtest::CylinderMass(REAL(0.3), 1), -2, -2, 1);
    dBodySetRotation(lying, lyingR);
    scene.drop(dCreateCylinder(scene.space, REAL(0.4), REAL(0.8)), korvtest::CylinderMass(REAL(0.4), REAL(0.8)), 0, -2,
               REAL(1.2));
    scene.drop(cube.create(scene.space), korvtest::BoxMass(1, 1, 1), 2, -2, REAL(1.5));
    scene.drop(slab.create(scene.space), korvtest::BoxMass(REAL(0.9), REAL(0.7), REAL(0.4)), -2, 1, 1);
    scene.dropSphere(REAL(0.4), 0, 2, 1);
    // on the slope
    scene.drop(cube.create(scene.space), korvtest::BoxMass(1, 1, 1), 7, -1, REAL(1.8));
    scene.drop(dCreateCylinder(scene.space, REAL(0.4), REAL(0.6)), korvtest::CylinderMass(REAL(0.4), REAL(0.6)), 7, 2,
               REAL(1.6));
    scene.dropBox(REAL(0.8), REAL(0.8), REAL(0.5), 9, 0, 2);

    ASSERT_TRUE(scene.run(GetParam(), kStep, 1000));

    const dxHeightfieldData *d = (const dxHeightfieldData *)data;
    for (size_t i = 0; i < scene.bodies.size(); i++) {
        dBodyID b = scene.bodies[i];
        const dReal *p = dBodyGetPosition(b);
        EXPECT_LT(speed(dBodyGetLinearVel(b)), 0.05) << "body " << i;
        EXPECT_LT(speed(dBodyGetAngularVel(b)), 0.1) << "body " << i;
        // above the surface under its centre, and no more than the contacts' give into it
        const double surface = terrainHeight(p[0]);
        EXPECT_GT(p[2], surface + 0.15) << "body " << i;
        EXPECT_LT(p[2], surface + 1.0) << "body " << i;
        dGeomID g = dBodyGetFirstGeom(b);
        dContactGeom c[FrameScene::kMaxContacts];
        const int n = dCollide(g, terrain, FrameScene::kMaxContacts, c, sizeof c[0]);
        EXPECT_GT(n, 0) << "body " << i << " rests on the terrain";
        for (int k = 0; k < n; k++) {
            EXPECT_LT(c[k].depth, 0.05) << "body " << i;
            EXPECT_GT(c[k].normal[2], 0.9) << "body " << i;
        }
    }
    EXPECT_EQ(d->m_nWidthSamples, kSamples);
    dGeomHeightfieldDataDestroy(data);
}

INSTANTIATE_TEST_SUITE_P(Steppers, WholeFrameTerrain, ::testing::ValuesIn(korvtest::kSteppers),
                         korvtest::StepperTestName);

} // namespace
