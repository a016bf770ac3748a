// Shapes on a ground of two huge triangles (half-size H up to 100 km): the sphere's and the
// capsule's contacts match the closed form and the plane collider as on a small ground, and
// dropped shapes come to rest as they do on a small ground (an upright capsule stays upright).
// Single precision cannot hold a vertex at 1e5 closer than 8 mm, so the colliders must not carry
// the triangle's far corners through the arithmetic that places a contact near the shape.

#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "support/frame_scene.h"
#include "support/library_fixture.h"
#include "support/mesh_geom.h"
#include "support/steppers.h"

namespace {

using namespace korvtest;

class MeshLargeTriangles : public LibraryFixture, public ::testing::WithParamInterface<float> {};

const float kHalfSizes[] = {10.0f, 100.0f, 500.0f, 1000.0f, 2000.0f, 10000.0f, 100000.0f};

bool byPosition(const dContactGeom &a, const dContactGeom &b)
{
    for (int k = 0; k < 3; k++) {
        if (fabs(a.pos[k] - b.pos[k]) > 1e-2) return a.pos[k] < b.pos[k];
    }
    return false;
}

// The contacts pair up by position, each pair with the same depth and position within 1e-3 and
// the normals equal (normalSign −1: the two calls put the geoms in opposite orders).
void ExpectSameContacts(std::vector<dContactGeom> a, std::vector<dContactGeom> b, dReal normalSign, float H)
{
    ASSERT_EQ(a.size(), b.size()) << H;
    std::sort(a.begin(), a.end(), byPosition);
    std::sort(b.begin(), b.end(), byPosition);
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(a[i].depth, b[i].depth, 1e-3) << H << " class " << dGeomGetClass(a[i].g2);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(a[i].pos[k], b[i].pos[k], 1e-3) << H << " class " << dGeomGetClass(a[i].g2);
            EXPECT_NEAR(a[i].normal[k], normalSign * b[i].normal[k], 1e-5) << H;
        }
    }
}

// A sphere 0.05 deep over the face of one triangle: one contact at the foot of the centre, depth
// r − z, the negated face normal (mesh first).
TEST_P(MeshLargeTriangles, SphereDepthAndPointAreTheClosedForm)
{
    const float H = GetParam();
    MeshGeom mesh(MakeSquare(H));
    dGeomID sphere = dCreateSphere(NULL, 0.5f);
    const dReal centres[][3] = {{0.3f, -0.2f, 0.45f}, {-0.7f, 0.4f, 0.48f}, {1.9f, -3.1f, 0.2f}};
    for (const auto &c : centres) {
        dGeomSetPosition(sphere, c[0], c[1], c[2]);
        const std::vector<dContactGeom> cs = Collide(mesh.geom, sphere, 8);
        ASSERT_EQ(cs.size(), 1u) << H;
        EXPECT_NEAR(cs[0].depth, 0.5 - c[2], 1e-3) << H;
        EXPECT_NEAR(cs[0].pos[0], c[0], 1e-3) << H;
        EXPECT_NEAR(cs[0].pos[1], c[1], 1e-3) << H;
        EXPECT_NEAR(cs[0].pos[2], 0, 1e-3) << H;
        EXPECT_NEAR(cs[0].normal[2], -1, 1e-6) << H;
    }
    dGeomDestroy(sphere);
}

// A capsule lying over one triangle (its two end contacts), tilted a little, and one standing
// upright (its lowest point and the axis point on the plane), against the plane collider.
TEST_P(MeshLargeTriangles, CapsuleContactsAreThePlaneContacts)
{
    const float H = GetParam();
    MeshGeom mesh(MakeSquare(H));
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dGeomID capsule = dCreateCapsule(NULL, 0.5f, 1.0f);
    struct Pose {
        float angle; // about y, from upright
        float x, y, z;
    };
    const Pose poses[] = {{1.5707963f, 0.9f, -0.6f, 0.4f},
                          {1.5307963f, 0.9f, -0.6f, 0.43f},
                          {0.0f, 0.3f, -0.2f, 0.9f},
                          {0.0f, -0.6f, 0.5f, 0.97f}};
    for (const Pose &p : poses) {
        dMatrix3 R, Rz, Ry;
        dRFromAxisAndAngle(Ry, 0, 1, 0, p.angle);
        dRFromAxisAndAngle(Rz, 0, 0, 1, -0.7853982f); // along the diagonal, clear of it
        dMultiply0_333(R, Rz, Ry);
        dGeomSetRotation(capsule, R);
        dGeomSetPosition(capsule, p.x, p.y, p.z);
        std::vector<dContactGeom> fromMesh = Collide(mesh.geom, capsule, 16);
        std::vector<dContactGeom> fromPlane = Collide(capsule, plane, 16);
        ASSERT_GE(fromPlane.size(), 1u);
        ASSERT_GE(fromMesh.size(), fromPlane.size()) << H;
        // the upright capsule's second contact (axis point on the plane, depth 0) has no twin in
        // the plane collider: judge the deepest ones
        std::sort(fromMesh.begin(), fromMesh.end(),
                  [](const dContactGeom &a, const dContactGeom &b) { return a.depth > b.depth; });
        fromMesh.resize(fromPlane.size());
        ExpectSameContacts(fromMesh, fromPlane, -1, H);
    }
    dGeomDestroy(capsule);
    dGeomDestroy(plane);
}

// A cylinder lying on the ground takes its side line, clipped to the triangle's prism as the
// capsule's is: the two ends of its lowest line, as from the plane.
TEST_P(MeshLargeTriangles, LyingCylinderContactsAreThePlaneContacts)
{
    const float H = GetParam();
    MeshGeom mesh(MakeSquare(H));
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dGeomID cylinder = dCreateCylinder(NULL, 0.5f, 1.2f);
    dMatrix3 R, Rz, Ry;
    dRFromAxisAndAngle(Ry, 0, 1, 0, 1.5707963f);
    dRFromAxisAndAngle(Rz, 0, 0, 1, -0.7853982f);
    dMultiply0_333(R, Rz, Ry);
    dGeomSetRotation(cylinder, R);
    dGeomSetPosition(cylinder, 0.9f, -0.6f, 0.46f);
    const std::vector<dContactGeom> fromPlane = Collide(cylinder, plane, 16);
    ASSERT_EQ(fromPlane.size(), 2u);
    ExpectSameContacts(Collide(cylinder, mesh.geom, 16), fromPlane, 1, H);
    dGeomDestroy(cylinder);
    dGeomDestroy(plane);
}

// A box (resting tilted on its face, on an edge, and lying flat) and an upright cylinder (its
// cap's octagon) against the same shapes on a ground of half-size 10.
TEST_P(MeshLargeTriangles, BoxAndCylinderCapContactsAreTheSmallGroundContacts)
{
    const float H = GetParam();
    MeshGeom mesh(MakeSquare(H));
    MeshGeom small(MakeSquare(10.0f));
    dGeomID box = dCreateBox(NULL, 1.0f, 0.6f, 0.4f);
    dGeomID cylinder = dCreateCylinder(NULL, 0.4f, 1.0f);
    struct Pose {
        dGeomID g;
        float ax, ay, az, angle;
        float x, y, z;
    };
    const Pose poses[] = {{box, 0.1f, 0.2f, 1.0f, 0.4f, 0.31f, -0.73f, 0.15f},
                          {box, 1.0f, 0.0f, 0.0f, 0.7853982f, -0.4f, -1.1f, 0.25f},
                          {box, 0.0f, 0.0f, 1.0f, 0.3f, 0.9f, -0.6f, 0.17f},
                          {cylinder, 0.0f, 0.0f, 1.0f, 0.2f, 0.31f, -0.73f, 0.47f},
                          {cylinder, 1.0f, 0.3f, 0.0f, 0.05f, -0.8f, 1.9f, 0.47f}};
    for (const Pose &p : poses) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, p.ax, p.ay, p.az, p.angle);
        dGeomSetRotation(p.g, R);
        dGeomSetPosition(p.g, p.x, p.y, p.z);
        const std::vector<dContactGeom> reference = Collide(small.geom, p.g, 16);
        ASSERT_GE(reference.size(), 1u);
        ExpectSameContacts(Collide(mesh.geom, p.g, 16), reference, 1, H);
    }
    dGeomDestroy(cylinder);
    dGeomDestroy(box);
}

// Where a shape comes to rest on the ground of half-size H: a sphere and an upright capsule
// dropped from 0.3 above it, ten seconds of the iterative stepper, the scene's plane removed so
// the mesh alone holds them. Returns the final positions and the capsule's axis z component.
struct Rest {
    dReal sphere[3];
    dReal capsule[3];
    dReal capsuleUp;
    dReal lowestSphere;
};

Rest RestOnGround(float H)
{
    FrameScene scene;
    dGeomDestroy(scene.ground);
    scene.ground = nullptr;
    MeshGeom mesh(MakeSquare(H), scene.space);
    dBodyID sphere = scene.dropSphere(0.5f, 0.3f, -0.2f, 0.8f);
    dBodyID capsule = scene.dropCapsule(0.3f, 1.0f, -0.6f, 0.9f, 1.1f);
    Rest rest;
    rest.lowestSphere = 1;
    for (int i = 0; i < 600; i++) {
        scene.step(kSteppers[1], REAL(1.0) / 60);
        rest.lowestSphere = std::min(rest.lowestSphere, dBodyGetPosition(sphere)[2]);
    }
    for (int k = 0; k < 3; k++) {
        rest.sphere[k] = dBodyGetPosition(sphere)[k];
        rest.capsule[k] = dBodyGetPosition(capsule)[k];
    }
    rest.capsuleUp = dBodyGetRotation(capsule)[10];
    // the mesh goes before the space that holds it
    return rest;
}

TEST_P(MeshLargeTriangles, DroppedShapesRestAsOnASmallGround)
{
    const Rest small = RestOnGround(10.0f);
    const Rest large = RestOnGround(GetParam());
    ASSERT_GT(small.sphere[2], 0.4f);
    ASSERT_GT(small.capsuleUp, 0.99f);
    EXPECT_GT(large.lowestSphere, 0.4f);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(large.sphere[k], small.sphere[k], 2e-3) << k;
        EXPECT_NEAR(large.capsule[k], small.capsule[k], 2e-3) << k;
    }
    EXPECT_GT(large.capsuleUp, 0.99f);
}

INSTANTIATE_TEST_SUITE_P(HalfSizes, MeshLargeTriangles, ::testing::ValuesIn(kHalfSizes),
                         [](const ::testing::TestParamInfo<float> &info) {
                             return "H" + std::to_string((long)info.param);
                         });

} // namespace
