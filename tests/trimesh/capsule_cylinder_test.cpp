// The capsule- and cylinder-versus-mesh colliders: on a flat mesh they give the contacts of their
// plane colliders; the upright capsule's axis point and the cylinder's octagon corners; one-sided
// triangles; the merge of near contacts; the largest budget without a stack-sized array; no
// contact (and no stale list) from an empty mesh or NaN input.

#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/contact_checks.h"
#include "support/library_fixture.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshCapsuleCylinder : public LibraryFixture {};

bool byPosition(const dContactGeom &a, const dContactGeom &b)
{
    for (int k = 0; k < 3; k++) {
        if (fabs(a.pos[k] - b.pos[k]) > 1e-4) return a.pos[k] < b.pos[k];
    }
    return false;
}

// A capsule lying on a flat mesh, turned and tilted a little, against the same capsule on the
// plane z = 0: the same two contacts (the lowest points of the end spheres), depths and normal.
TEST_F(MeshCapsuleCylinder, CapsuleOnAFlatMeshGivesThePlaneContacts)
{
    // the capsule over one triangle of the grid (each triangle cuts the line at its own edges)
    MeshGeom mesh(makeGrid(1, 1, 8.0f, -4.0f, -4.0f));
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dGeomID capsule = dCreateCapsule(NULL, 0.5f, 1.5f);
    const float tilts[] = {0.0f, 0.04f, -0.04f};
    for (float tilt : tilts) {
        dMatrix3 R, Rz, Ry;
        dRFromAxisAndAngle(Ry, 0, 1, 0, 1.5707963f + tilt);
        dRFromAxisAndAngle(Rz, 0, 0, 1, 0.7f);
        dMultiply0_333(R, Rz, Ry);
        dGeomSetRotation(capsule, R);
        dGeomSetPosition(capsule, 1.51f, -1.47f, 0.45f);
        std::vector<dContactGeom> fromMesh = Collide(mesh.geom, capsule, 16);
        std::vector<dContactGeom> fromPlane = Collide(capsule, plane, 16);
        ASSERT_EQ(fromMesh.size(), 2u) << tilt;
        ASSERT_EQ(fromPlane.size(), 2u) << tilt;
        std::sort(fromMesh.begin(), fromMesh.end(), byPosition);
        std::sort(fromPlane.begin(), fromPlane.end(), byPosition);
        for (int i = 0; i < 2; i++) {
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(fromMesh[i].pos[k], fromPlane[i].pos[k], 1e-5) << tilt;
                // mesh first: the normal points into the mesh, the plane's out of it
                EXPECT_NEAR(fromMesh[i].normal[k], -fromPlane[i].normal[k], 1e-6);
            }
            EXPECT_NEAR(fromMesh[i].depth, fromPlane[i].depth, 1e-5) << tilt;
            EXPECT_EQ(fromMesh[i].g1, mesh.geom);
            EXPECT_EQ(fromMesh[i].g2, capsule);
            EXPECT_GE(fromMesh[i].side1, 0);
            EXPECT_EQ(fromMesh[i].side2, -1);
        }
        // reversed order: normals out of the mesh, sides swapped
        const std::vector<dContactGeom> reversed = Collide(capsule, mesh.geom, 16);
        ASSERT_EQ(reversed.size(), 2u);
        EXPECT_NEAR(reversed[0].normal[2], 1, 1e-5);
        EXPECT_EQ(reversed[0].side1, -1);
    }
    dGeomDestroy(capsule);
    dGeomDestroy(plane);
}

// Upright, the capsule's deepest line runs along its axis and is cut by the triangle's plane:
// the lowest point with the penetration, and the axis point on the plane with depth 0.
TEST_F(MeshCapsuleCylinder, UprightCapsuleGivesItsLowestPointAndTheAxisPointOnThePlane)
{
    MeshGeom mesh(MakeSquare(3));
    dGeomID capsule = dCreateCapsule(NULL, 0.3f, 0.8f);
    dGeomSetPosition(capsule, -0.4f, 0.5f, 0.65f);
    std::vector<dContactGeom> cs = Collide(mesh.geom, capsule, 8);
    ASSERT_EQ(cs.size(), 2u);
    std::sort(cs.begin(), cs.end(), [](const dContactGeom &a, const dContactGeom &b) { return a.depth > b.depth; });
    EXPECT_NEAR(cs[0].pos[2], -0.05f, 1e-5);
    EXPECT_NEAR(cs[0].depth, 0.05f, 1e-5);
    EXPECT_NEAR(cs[1].pos[2], 0, 1e-5);
    EXPECT_EQ(cs[1].depth, 0);
    for (const dContactGeom &c : cs) {
        EXPECT_NEAR(c.pos[0], -0.4f, 1e-5);
        EXPECT_NEAR(c.normal[2], -1, 1e-6);
    }
    // behind the triangle's plane: nothing from it
    dGeomSetPosition(capsule, -0.4f, 0.5f, -0.1f);
    EXPECT_EQ(Collide(mesh.geom, capsule, 8).size(), 0u);
    dGeomDestroy(capsule);
}

// A cylinder on a flat mesh against the same cylinder on the plane: upright the cap path gives
// the corners of the octagon around the cap circle at r/cos(π/8), every one with the plane
// collider's depth and normal; lying down the side path gives the two ends of its lowest line.
TEST_F(MeshCapsuleCylinder, CylinderOnAFlatMeshGivesThePlaneDepthAndNormal)
{
    MeshGeom mesh(makeGrid(1, 1, 8.0f, -4.0f, -4.0f));
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    const dReal r = 0.5f, l = 1.2f, d = 0.04f;
    dGeomID cylinder = dCreateCylinder(NULL, r, l);
    dGeomSetPosition(cylinder, 0.3f, 0.2f, l / 2 - d);
    // one triangle under the whole cap: the grid's two triangles would split the octagon
    dGeomSetPosition(cylinder, -1.5f, 1.5f, l / 2 - d);
    const std::vector<dContactGeom> cap = Collide(cylinder, mesh.geom, 16);
    const std::vector<dContactGeom> capPlane = Collide(cylinder, plane, 16);
    ASSERT_EQ(cap.size(), 8u);
    ASSERT_GE(capPlane.size(), 1u);
    for (const dContactGeom &c : cap) {
        EXPECT_NEAR(c.depth, capPlane[0].depth, 1e-5);
        EXPECT_NEAR(c.depth, d, 1e-5);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c.normal[k], capPlane[0].normal[k], 1e-6);
        EXPECT_NEAR(c.pos[2], 0, 1e-5);
        const double radial = hypot(c.pos[0] + 1.5, c.pos[1] - 1.5);
        EXPECT_NEAR(radial, r / cos(3.14159265358979 / 8), 1e-4);
        EXPECT_EQ(c.g1, cylinder);
        EXPECT_EQ(c.side1, -1);
        EXPECT_GE(c.side2, 0);
    }
    // a budget below 8 takes the first points of the clipped polygon
    EXPECT_EQ(Collide(cylinder, mesh.geom, 3).size(), 3u);

    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, 1.5707963f);
    dGeomSetRotation(cylinder, R);
    dGeomSetPosition(cylinder, 0.3f, -1.5f, r - d);
    std::vector<dContactGeom> side = Collide(cylinder, mesh.geom, 16);
    std::vector<dContactGeom> sidePlane = Collide(cylinder, plane, 16);
    ASSERT_EQ(side.size(), 2u);
    ASSERT_EQ(sidePlane.size(), 2u);
    std::sort(side.begin(), side.end(), byPosition);
    std::sort(sidePlane.begin(), sidePlane.end(), byPosition);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(side[i].depth, sidePlane[i].depth, 1e-5);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(side[i].normal[k], sidePlane[i].normal[k], 1e-5);
            EXPECT_NEAR(side[i].pos[k], sidePlane[i].pos[k], 1e-4);
        }
    }
    dGeomDestroy(cylinder);
    dGeomDestroy(plane);
}

// The largest budget (65,535 records) runs without a local array of that size in the stack
// frame (under AddressSanitizer a 2.5 MB frame overflows the stack); its contacts are the small
// budget's when that one has room for all.
TEST_F(MeshCapsuleCylinder, LargestBudgetRunsWithoutAStackSizedArray)
{
    MeshGeom mesh(makeGrid(8, 8, 0.25f, -1.0f, -1.0f));
    dGeomID capsule = dCreateCapsule(NULL, 0.4f, 1.0f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 1.5707963f);
    dGeomSetRotation(capsule, R);
    dGeomSetPosition(capsule, 0.1f, 0.05f, 0.35f);
    dGeomID cylinder = dCreateCylinder(NULL, 0.4f, 1.0f);
    dGeomSetPosition(cylinder, -0.1f, 0.1f, 0.45f);
    const int kBudget = 65535;
    for (dGeomID other : {capsule, cylinder}) {
        const std::vector<dContactGeom> all = Collide(mesh.geom, other, kBudget);
        const std::vector<dContactGeom> few = Collide(mesh.geom, other, 4096);
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all.size(), few.size());
        korvtest::ExpectContactsWellFormed(all);
        const std::vector<dContactGeom> unmerged = Collide(mesh.geom, other, kBudget, CONTACTS_UNIMPORTANT);
        EXPECT_GE(unmerged.size(), all.size());
    }
    dGeomDestroy(capsule);
    dGeomDestroy(cylinder);
}

// Contacts of neighbouring triangles on one spot merge unless the caller is content with some:
// a capsule lying across the grid's shared edges.
TEST_F(MeshCapsuleCylinder, NearContactsOfNeighbouringTrianglesMerge)
{
    MeshGeom mesh(makeGrid(2, 2, 1.0f, -1.0f, -1.0f));
    dGeomID capsule = dCreateCapsule(NULL, 0.3f, 1.0f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 1.5707963f);
    dGeomSetRotation(capsule, R);
    // the straight part from y = −0.5 to 0.5 along x = 0, the grid's shared column of edges
    dGeomSetPosition(capsule, 0.0f, 0.0f, 0.25f);
    const std::vector<dContactGeom> merged = Collide(mesh.geom, capsule, 32);
    const std::vector<dContactGeom> unmerged = Collide(mesh.geom, capsule, 32, CONTACTS_UNIMPORTANT);
    EXPECT_GT(unmerged.size(), merged.size());
    for (size_t i = 0; i < merged.size(); i++) {
        for (size_t j = i + 1; j < merged.size(); j++) {
            const double gap = dCalcPointsDistance3(merged[i].pos, merged[j].pos);
            EXPECT_GT(gap, 1e-4);
        }
    }
    korvtest::ExpectContactsWellFormed(merged);
    dGeomDestroy(capsule);
}

// A mesh without triangles answers 0 even right after a query that found triangles (whose list
// the shared collider still holds); NaN poses give no contact instead of a failed check.
TEST_F(MeshCapsuleCylinder, EmptyMeshAndNaNInputGiveNoContact)
{
    MeshGeom full(MakeSquare(3));
    MeshGeom empty(TestMesh{});
    dGeomID capsule = dCreateCapsule(NULL, 0.4f, 1.0f);
    dGeomSetPosition(capsule, 0, 0, 0.5f);
    dGeomID cylinder = dCreateCylinder(NULL, 0.4f, 1.0f);
    dGeomSetPosition(cylinder, 0, 0, 0.45f);
    for (dGeomID other : {capsule, cylinder}) {
        ASSERT_GT(Collide(full.geom, other).size(), 0u);
        EXPECT_EQ(Collide(empty.geom, other).size(), 0u);
        EXPECT_EQ(Collide(other, empty.geom).size(), 0u);
    }
    const float nan = NAN;
    dGeomSetPosition(capsule, nan, 0, 0.5f);
    dGeomSetPosition(cylinder, 0, nan, 0.45f);
    for (dGeomID other : {capsule, cylinder}) {
        const std::vector<dContactGeom> cs = Collide(full.geom, other);
        EXPECT_EQ(cs.size(), 0u);
    }
    dGeomDestroy(capsule);
    dGeomDestroy(cylinder);
}

} // namespace
