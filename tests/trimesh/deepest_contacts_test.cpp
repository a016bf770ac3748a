// With a small contact budget the capsule- and cylinder-versus-mesh colliders still report the
// deepest contact among all candidate triangles, judged against a brute force that collides with
// each triangle of a terrain alone, and for the capsule also against the double-precision
// segment-triangle distance oracle.

#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/library_fixture.h"
#include "support/mesh_geom.h"
#include "support/triangle_oracle.h"

namespace {

using namespace korvtest;

class MeshDeepestContacts : public LibraryFixture {};

float Bumps(float x, float y) { return 0.06f * sinf(2.1f * x) * cosf(1.7f * y) + 0.03f * sinf(5.3f * x + 1.1f * y); }

// The per-triangle filter lets through only the triangle whose index the mesh geom's data holds.
int OnlySelected(dGeomID mesh, dGeomID, int index) { return index == *(const int *)dGeomGetData(mesh); }

dReal Deepest(const std::vector<dContactGeom> &cs)
{
    dReal d = -1;
    for (const dContactGeom &c : cs) d = std::max(d, c.depth);
    return d;
}

// The deepest contact over every triangle collided alone, with room for all its contacts.
dReal BruteForceDeepest(MeshGeom &mesh, dGeomID shape)
{
    int selected = 0;
    dGeomSetData(mesh.geom, &selected);
    dGeomTriMeshSetCallback(mesh.geom, &OnlySelected);
    dReal deepest = -1;
    for (selected = 0; selected < (int)mesh.source.triangleCount(); selected++) {
        deepest = std::max(deepest, Deepest(Collide(mesh.geom, shape, 64)));
    }
    dGeomTriMeshSetCallback(mesh.geom, NULL);
    dGeomSetData(mesh.geom, NULL);
    return deepest;
}

// r − the distance from the capsule's segment to the nearest triangle: how deep its surface
// reaches into the terrain while the segment stays above it.
double OracleCapsuleDepth(const TestMesh &terrain, dGeomID capsule)
{
    dReal radius, length;
    dGeomCapsuleGetParams(capsule, &radius, &length);
    const DVec3 c = toD(dGeomGetPosition(capsule));
    const dReal *R = dGeomGetRotation(capsule);
    const DVec3 axis = {{R[2], R[6], R[10]}};
    const DVec3 p0 = c + (0.5 * length) * axis, p1 = c - (0.5 * length) * axis;
    double nearest = 1e30;
    for (size_t t = 0; t < terrain.triangleCount(); t++) {
        DTri tri;
        for (int k = 0; k < 3; k++) {
            for (int a = 0; a < 3; a++) tri.v[k][a] = terrain.corner(t, k, a);
        }
        nearest = std::min(nearest, segmentTriangleDistance(p0, p1, tri));
    }
    return radius - nearest;
}

struct Pose {
    float tiltX, tiltY; // radians, the shape's axis from upright
    float x, y, z;
};

void Place(dGeomID g, const Pose &p)
{
    dMatrix3 Rx, Ry, R;
    dRFromAxisAndAngle(Rx, 1, 0, 0, p.tiltX);
    dRFromAxisAndAngle(Ry, 0, 1, 0, p.tiltY);
    dMultiply0_333(R, Ry, Rx);
    dGeomSetRotation(g, R);
    dGeomSetPosition(g, p.x, p.y, p.z);
}

// A toppling cylinder and a leaning capsule pressed into a bumpy terrain of small triangles: the
// tree's list holds far more touched triangles than the budget of 4 has room for.
TEST_F(MeshDeepestContacts, SmallBudgetKeepsTheDeepestContact)
{
    const TestMesh terrain = makeTerrain(24, 24, 0.125f, &Bumps);
    MeshGeom mesh(terrain);
    const Pose poses[] = {{0.9f, 0.2f, 1.4f, 1.6f, 0.28f},
                          {0.4f, -0.5f, 1.1f, 1.3f, 0.33f},
                          {1.2f, 0.6f, 1.7f, 1.2f, 0.2f},
                          {1.5707963f, 0.0f, 1.5f, 1.5f, 0.2f}};
    dGeomID cylinder = dCreateCylinder(NULL, 0.3f, 0.8f);
    dGeomID capsule = dCreateCapsule(NULL, 0.25f, 0.8f);
    for (const Pose &p : poses) {
        for (dGeomID shape : {cylinder, capsule}) {
            Place(shape, p);
            const dReal truth = BruteForceDeepest(mesh, shape);
            ASSERT_GT(truth, 0.02f) << "the pose must press the shape into the terrain";
            const std::vector<dContactGeom> few = Collide(mesh.geom, shape, 4);
            ASSERT_GE(few.size(), 1u);
            EXPECT_LE(few.size(), 4u);
            EXPECT_NEAR(Deepest(few), truth, 1e-6) << dGeomGetClass(shape) << " tilt " << p.tiltX;
            // room for all: the same deepest contact
            EXPECT_NEAR(Deepest(Collide(mesh.geom, shape, 64)), truth, 1e-6);
            for (const dContactGeom &c : few) {
                EXPECT_GE(c.depth, 0);
                EXPECT_NEAR(dCalcVectorLength3(c.normal), 1, 1e-5);
            }
            if (shape == capsule) {
                EXPECT_NEAR(Deepest(few), OracleCapsuleDepth(terrain, capsule), 2e-3) << "tilt " << p.tiltX;
            }
        }
    }
    dGeomDestroy(capsule);
    dGeomDestroy(cylinder);
}

// A caller content with some contacts still gets them from the first triangles: the search stops
// once the budget is full.
TEST_F(MeshDeepestContacts, UnimportantContactsStopAtTheBudget)
{
    MeshGeom mesh(makeTerrain(24, 24, 0.125f, &Bumps));
    dGeomID cylinder = dCreateCylinder(NULL, 0.3f, 0.8f);
    Place(cylinder, {0.9f, 0.2f, 1.4f, 1.6f, 0.28f});
    const std::vector<dContactGeom> some = Collide(mesh.geom, cylinder, 4, CONTACTS_UNIMPORTANT);
    EXPECT_EQ(some.size(), 4u);
    dGeomDestroy(cylinder);
}

} // namespace
