// Sphere, box, ray and plane against meshes, judged by the shapes' own colliders against a plane
// and by a double-precision brute force over all triangles.

#include <math.h>
#include <string.h>
#include <algorithm>
#include <random>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/library_fixture.h"
#include "support/mesh_geom.h"
#include "support/triangle_oracle.h"

namespace {

using namespace korvtest;

class MeshColliders : public LibraryFixture {};

const dReal kTol = 1e-4f;

bool SameVector(const dReal *a, const dReal *b, dReal tol)
{
    return fabs(a[0] - b[0]) <= tol && fabs(a[1] - b[1]) <= tol && fabs(a[2] - b[2]) <= tol;
}

// A sphere on the mesh of a plane is a sphere on the plane: every contact, and above all the
// deepest, matches the plane's depth and normal. Merged fully it is the one plane contact.
TEST_F(MeshColliders, SphereOnPlaneMeshesMatchesSphereOnPlane)
{
    struct Case {
        const char *name;
        TestMesh mesh;
    } cases[] = {{"two triangles", MakeSquare(10)}, {"20x20 grid", makeGrid(20, 20, 1.0f, -10.0f, -10.0f)}};
    const dReal centres[][3] = {{0.3f, 0.2f, 0.8f}, {0.0f, 0.0f, 0.9f}, {2.0f, -3.0f, 0.55f}, {-1.0f, 1.0f, 0.5f}};
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dGeomID sphere = dCreateSphere(NULL, 1);
    for (Case &c : cases) {
        MeshGeom mesh(c.mesh);
        for (const auto &p : centres) {
            SCOPED_TRACE(testing::Message() << c.name << " centre " << p[0] << "," << p[1] << "," << p[2]);
            dGeomSetPosition(sphere, p[0], p[1], p[2]);
            const std::vector<dContactGeom> ref = Collide(sphere, plane, 1);
            ASSERT_EQ(ref.size(), 1u);
            const std::vector<dContactGeom> got = Collide(sphere, mesh.geom);
            ASSERT_GE(got.size(), 1u);
            dReal deepest = 0;
            for (const dContactGeom &k : got) {
                EXPECT_TRUE(SameVector(k.normal, ref[0].normal, kTol));
                EXPECT_LE(k.depth, ref[0].depth + kTol);
                EXPECT_EQ(k.g1, sphere);
                EXPECT_EQ(k.side1, -1);
                EXPECT_GE(k.side2, 0);
                EXPECT_LT(k.side2, (int)c.mesh.triangleCount());
                deepest = std::max(deepest, k.depth);
            }
            EXPECT_NEAR(deepest, ref[0].depth, kTol);

            int full = dGeomColliderMergeContactsValue_Full, size = sizeof(int);
            ASSERT_TRUE(dGeomLowLevelControl(mesh.geom, dGeomColliderControlClass,
                                             dGeomColliderSetMergeSphereContactsControlCode, &full, &size));
            const std::vector<dContactGeom> merged = Collide(sphere, mesh.geom);
            ASSERT_EQ(merged.size(), 1u);
            EXPECT_NEAR(merged[0].depth, ref[0].depth, kTol);
            EXPECT_TRUE(SameVector(merged[0].normal, ref[0].normal, kTol));
            int none = dGeomColliderMergeContactsValue_None;
            dGeomLowLevelControl(mesh.geom, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode,
                                 &none, &size);
        }
    }
    dGeomDestroy(sphere);
    dGeomDestroy(plane);
}

// Over a shared edge without merging: two contacts at the same foot point, each r − d deep;
// merged fully without a merge callback: one, side −1. A sphere behind the faces gets nothing, and
// a centre exactly on a triangle gives a finite face contact.
TEST_F(MeshColliders, SphereOnSharedEdgeBehindAndOnTheFace)
{
    MeshGeom mesh(MakeSquare(2));
    dGeomID sphere = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(sphere, 0.3f, 0.3f, 0.4f);  // above the diagonal
    std::vector<dContactGeom> got = Collide(mesh.geom, sphere);
    ASSERT_EQ(got.size(), 2u);
    for (const dContactGeom &k : got) {
        EXPECT_NEAR(k.depth, 0.1f, kTol);
        EXPECT_NEAR(k.pos[0], 0.3f, kTol);
        EXPECT_NEAR(k.pos[1], 0.3f, kTol);
        EXPECT_NEAR(k.pos[2], 0.0f, kTol);
        EXPECT_NEAR(k.normal[2], -1.0f, kTol);
        EXPECT_EQ(k.side2, -1);
    }
    EXPECT_NE(got[0].side1, got[1].side1);
    int full = dGeomColliderMergeContactsValue_Full, size = sizeof(int);
    dGeomLowLevelControl(mesh.geom, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode, &full,
                         &size);
    got = Collide(mesh.geom, sphere);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].side1, -1);
    EXPECT_NEAR(got[0].depth, 0.1f, kTol);

    dGeomSetPosition(sphere, 0.5f, -0.7f, -0.3f);
    EXPECT_EQ(Collide(mesh.geom, sphere).size(), 0u);

    dGeomSetPosition(sphere, 0.5f, -0.7f, 0.0f);
    got = Collide(mesh.geom, sphere);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::isfinite(got[0].depth));
    EXPECT_NEAR(got[0].depth, 0.5f, kTol);
    EXPECT_NEAR(got[0].normal[2], -1.0f, kTol);
    dGeomDestroy(sphere);
}

// Merging fully in a concave corner where the two normals are opposite-ish: when a normal makes
// no positive angle with the merged one, the merge gives up and leaves every contact as written.
TEST_F(MeshColliders, SphereFullMergeThatGivesUpLeavesContactsUnmerged)
{
    // two faces meeting at a right-angled valley along the y axis (x = 0, z = 0)
    TestMesh m;
    const uint32_t a = m.addVertex(-1, -2, 1), b = m.addVertex(0, -2, 0), c = m.addVertex(0, 2, 0);
    const uint32_t d = m.addVertex(-1, 2, 1), e = m.addVertex(1, -2, 1), f = m.addVertex(1, 2, 1);
    m.addTriangle(a, b, c);
    m.addTriangle(a, c, d);
    m.addTriangle(b, e, f);
    m.addTriangle(b, f, c);
    MeshGeom mesh(m);
    dGeomID sphere = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(sphere, 0.0f, 0.0f, 0.6f);
    const std::vector<dContactGeom> plain = Collide(mesh.geom, sphere);
    ASSERT_GE(plain.size(), 2u);
    int full = dGeomColliderMergeContactsValue_Full, size = sizeof(int);
    dGeomLowLevelControl(mesh.geom, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode, &full,
                         &size);
    const std::vector<dContactGeom> merged = Collide(mesh.geom, sphere);
    ASSERT_EQ(merged.size(), 1u);
    // the valley's normals (±1, 0, −1)/√2 merge to (0, 0, −1); each depth over cos 45° wins
    EXPECT_NEAR(merged[0].normal[2], -1.0f, kTol);
    dReal expected = 0;
    for (const dContactGeom &k : plain) expected = std::max(expected, k.depth / (dReal)0.70710678118654752);
    EXPECT_NEAR(merged[0].depth, expected, 1e-3f);
    dGeomDestroy(sphere);

    // a thin ridge seen from both flanks: merged normals cancel, nothing is half merged
    TestMesh ridge;
    const uint32_t p = ridge.addVertex(-1, -2, 0), q = ridge.addVertex(0, -2, 0), r = ridge.addVertex(0, 2, 0);
    const uint32_t s = ridge.addVertex(1, -2, 0);
    ridge.addTriangle(p, q, r);  // faces +z
    ridge.addTriangle(s, q, r);  // faces −z: a sphere at z=0 centred on x=0 touches both fronts
    MeshGeom sheet(ridge);
    dGeomID ball = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(ball, 0.0f, 0.0f, 0.0f);
    const std::vector<dContactGeom> before = Collide(sheet.geom, ball);
    dGeomLowLevelControl(sheet.geom, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode,
                         &full, &size);
    const std::vector<dContactGeom> after = Collide(sheet.geom, ball);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_TRUE(SameVector(after[i].pos, before[i].pos, kTol)) << i;
        EXPECT_TRUE(SameVector(after[i].normal, before[i].normal, kTol)) << i;
        EXPECT_EQ(after[i].side1, before[i].side1) << i;
        EXPECT_EQ(after[i].depth, before[i].depth) << i;
    }
    dGeomDestroy(ball);
}

bool HasContactAt(const std::vector<dContactGeom> &contacts, const dReal *pos, dReal depth)
{
    for (const dContactGeom &k : contacts) {
        if (SameVector(k.pos, pos, 1e-3f) && fabs(k.depth - depth) < 1e-3f) return true;
    }
    return false;
}

// A box resting 0.1 deep on the mesh of a plane gives the box-on-plane corners at their depth,
// also when its face spans the diagonal shared by the two triangles; every other contact lies on
// the box's lower face at the same depth (points where the diagonal crosses it).
TEST_F(MeshColliders, BoxOnPlaneMeshGivesTheFourCorners)
{
    MeshGeom mesh(MakeSquare(10));
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    dGeomID box = dCreateBox(NULL, 1, 1.5f, 2);
    struct Pose {
        dReal x, y, angle;
    } poses[] = {{3, -5, 0}, {0, 0, 0}, {1, 1, 0.3f}, {-4, 4, 1.2f}};
    for (const Pose &pose : poses) {
        SCOPED_TRACE(testing::Message() << "box at " << pose.x << "," << pose.y << " turned " << pose.angle);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, pose.angle);
        dGeomSetRotation(box, R);
        dGeomSetPosition(box, pose.x, pose.y, 0.9f);
        const std::vector<dContactGeom> ref = Collide(box, plane, 8);
        ASSERT_EQ(ref.size(), 4u);
        const std::vector<dContactGeom> got = Collide(box, mesh.geom, 16);
        ASSERT_GE(got.size(), 4u);
        for (const dContactGeom &r : ref) {
            EXPECT_TRUE(HasContactAt(got, r.pos, r.depth)) << r.pos[0] << "," << r.pos[1] << "," << r.pos[2];
        }
        for (const dContactGeom &k : got) {
            EXPECT_NEAR(k.depth, 0.1f, 1e-3f);
            EXPECT_NEAR(k.pos[2], -0.1f, 1e-3f);
            EXPECT_TRUE(SameVector(k.normal, ref[0].normal, kTol));
            EXPECT_EQ(k.g1, box);
            EXPECT_EQ(k.g2, mesh.geom);
            EXPECT_EQ(k.side1, -1);
            EXPECT_TRUE(k.side2 == 0 || k.side2 == 1);
        }
    }
    dGeomDestroy(box);
    dGeomDestroy(plane);
}

// The one-triangle example: four contacts at the corners of the box's lower face, in that order.
TEST_F(MeshColliders, BoxOnOneTriangleGivesTheClippedFaceInOrder)
{
    TestMesh m;
    m.addTriangle(m.addVertex(0, 0, 0), m.addVertex(8, 0, 0), m.addVertex(0, 8, 0));
    MeshGeom mesh(m);
    dGeomID box = dCreateBox(NULL, 2, 2, 2);
    dGeomSetPosition(box, 2, 2, 0.75f);
    const std::vector<dContactGeom> got = Collide(mesh.geom, box, 8);
    const dReal expected[4][3] = {{3, 1, -0.25f}, {1, 1, -0.25f}, {1, 3, -0.25f}, {3, 3, -0.25f}};
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(SameVector(got[i].pos, expected[i], kTol)) << i;
        EXPECT_NEAR(got[i].normal[2], -1.0f, kTol);
        EXPECT_NEAR(got[i].depth, 0.25f, kTol);
        EXPECT_EQ(got[i].side1, 0);
        EXPECT_EQ(got[i].side2, -1);
    }
    // Budget 1 with CONTACTS_UNIMPORTANT: the first contact ends the search.
    EXPECT_EQ(Collide(mesh.geom, box, 1, CONTACTS_UNIMPORTANT).size(), 1u);
    // Budget 2 without: the two deepest stay (all equal here: the first two are kept).
    EXPECT_EQ(Collide(mesh.geom, box, 2).size(), 2u);

    // One-sided: wholly in front gets nothing, and wholly behind the plane (lined up) nothing.
    dGeomSetPosition(box, 2, 2, 1.5f);
    EXPECT_EQ(Collide(mesh.geom, box, 8).size(), 0u);
    dGeomSetPosition(box, 2, 2, -1.5f);
    EXPECT_EQ(Collide(mesh.geom, box, 8).size(), 0u);
    dGeomDestroy(box);
}

// Wholly behind a large triangle's plane, also turned so that no box axis lines up with the
// triangle: no contact. Crossing the plane from behind: contacts along the triangle normal, deep
// enough to push the box out through the front.
TEST_F(MeshColliders, BoxBehindATriangleGetsNoContact)
{
    TestMesh m;
    m.addTriangle(m.addVertex(-20, -20, 0), m.addVertex(20, -20, 0), m.addVertex(0, 20, 0));
    MeshGeom mesh(m);
    dGeomID box = dCreateBox(NULL, 1, 1, 1);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 1, 0.3f, 0.6f);
    dGeomSetRotation(box, R);
    // the turned box reaches at most √3/2 from its centre
    for (dReal z : {-0.9f, -1.0f, -2.0f, -5.0f}) {
        dGeomSetPosition(box, 0, -2, z);
        EXPECT_EQ(Collide(mesh.geom, box, 8).size(), 0u) << z;
    }
    dGeomSetPosition(box, 0, -2, -0.5f);
    const std::vector<dContactGeom> got = Collide(mesh.geom, box, 8);
    ASSERT_GE(got.size(), 1u);
    // moving the box up by its reach below the centre plus 0.5 clears the plane
    const dReal reach = 0.5f * (fabs(R[8]) + fabs(R[9]) + fabs(R[10]));
    dReal deepest = 0;
    for (const dContactGeom &k : got) {
        EXPECT_NEAR(k.normal[2], -1.0f, kTol);
        EXPECT_LE(k.depth, reach + 0.5f + 1e-4f);
        deepest = std::max(deepest, k.depth);
    }
    EXPECT_GT(deepest, 0.5f);
    dGeomDestroy(box);
}

// Rays against a soup: the nearest hit (closest-hit mode) at the double-precision brute-force
// distance, with its triangle and barycentric coordinates; the normal is the negated face normal.
struct RayRecord {
    int count = 0;
    int tri = -1;
    dReal u = 0, v = 0;
};
RayRecord g_rayRecord;
int RecordRayHit(dGeomID, dGeomID, int tri, dReal u, dReal v)
{
    g_rayRecord.count++;
    g_rayRecord.tri = tri;
    g_rayRecord.u = u;
    g_rayRecord.v = v;
    return 1;
}

TEST_F(MeshColliders, RaysHitAtBruteForceDistances)
{
    const TestMesh soup = makeSoup(200, 7, 5.0f);
    MeshGeom mesh(soup);
    dGeomSetPosition(mesh.geom, 1.0f, -2.0f, 0.5f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 2, 3, 0.7f);
    dGeomSetRotation(mesh.geom, R);
    dGeomTriMeshSetRayCallback(mesh.geom, &RecordRayHit);

    std::vector<DTri> world(soup.triangleCount());
    for (size_t t = 0; t < soup.triangleCount(); t++) {
        dVector3 v[3];
        dGeomTriMeshGetTriangle(mesh.geom, (int)t, &v[0], &v[1], &v[2]);
        for (int k = 0; k < 3; k++) world[t].v[k] = toD(v[k]);
    }
    dGeomID ray = dCreateRay(NULL, 30);
    dGeomRaySetClosestHit(ray, 1);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 200; i++) {
        const dReal o[3] = {1 + 12 * U(rng), -2 + 12 * U(rng), 0.5f + 12 * U(rng)};
        dReal d[3] = {-(o[0] - 1) + 3 * U(rng), -(o[1] + 2) + 3 * U(rng), -(o[2] - 0.5f) + 3 * U(rng)};
        const dReal len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (dReal &c : d) c /= len;
        dGeomRaySet(ray, o[0], o[1], o[2], d[0], d[1], d[2]);

        // brute force: the nearest triangle hit within the length, margins clear of edges
        const DVec3 od = {{o[0], o[1], o[2]}}, dd = {{d[0], d[1], d[2]}};
        double best = 1e30, second = 1e30;
        int bestTri = -1;
        bool nearEdge = false;
        for (size_t t = 0; t < world.size(); t++) {
            double tt, uu, vv;
            bool front;
            if (!rayPlaneHit(od, dd, world[t], &tt, &uu, &vv, &front)) continue;
            if (tt < 0 || tt > 30) continue;
            const double m = std::min(std::min(uu, vv), 1 - uu - vv);
            if (fabs(m) < 1e-4) nearEdge = true;
            if (m < 0) continue;
            if (tt < best) {
                second = best;
                best = tt;
                bestTri = (int)t;
            } else if (tt < second) {
                second = tt;
            }
        }
        if (nearEdge || second - best < 1e-3) continue;  // ambiguous in single precision
        g_rayRecord = RayRecord();
        const std::vector<dContactGeom> got = Collide(mesh.geom, ray, 4);
        if (bestTri < 0) {
            EXPECT_EQ(got.size(), 0u) << i;
            continue;
        }
        hits++;
        ASSERT_EQ(got.size(), 1u) << i;
        EXPECT_EQ(got[0].side1, bestTri) << i;
        EXPECT_NEAR(got[0].depth, best, 1e-3 * (1 + best)) << i;
        const DVec3 n = cross(world[bestTri].v[1] - world[bestTri].v[0], world[bestTri].v[2] - world[bestTri].v[0]);
        const double nl = norm(n);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(got[0].normal[k], -n[k] / nl, 1e-3) << i;
            EXPECT_NEAR(got[0].pos[k], o[k] + best * d[k], 2e-3 * (1 + best)) << i;
        }
        EXPECT_EQ(g_rayRecord.tri, bestTri);
        double tt, uu, vv;
        bool front;
        rayPlaneHit(od, dd, world[bestTri], &tt, &uu, &vv, &front);
        EXPECT_NEAR(g_rayRecord.u, uu, 1e-3) << i;
        EXPECT_NEAR(g_rayRecord.v, vv, 1e-3) << i;
    }
    EXPECT_GT(hits, 20);
    dGeomDestroy(ray);
}

// Back-face culling drops a hit from behind; the normal stays the negated face normal without
// it. A negative length reaches nothing. A ray callback that refuses drops the hit.
TEST_F(MeshColliders, RayCullingLengthAndCallbacks)
{
    MeshGeom mesh(MakeSquare(1));
    dGeomID ray = dCreateRay(NULL, 5);
    dGeomRaySet(ray, 0.2f, 0.1f, -2.0f, 0, 0, 1);  // from behind
    std::vector<dContactGeom> got = Collide(mesh.geom, ray, 4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].depth, 2.0f, kTol);
    EXPECT_NEAR(got[0].normal[2], -1.0f, kTol);
    dGeomRaySetBackfaceCull(ray, 1);
    EXPECT_EQ(Collide(mesh.geom, ray, 4).size(), 0u);
    dGeomRaySet(ray, 0.2f, 0.1f, 2.0f, 0, 0, -1);  // from the front
    ASSERT_EQ(Collide(mesh.geom, ray, 4).size(), 1u);
    dGeomRaySetLength(ray, 1.5f);
    EXPECT_EQ(Collide(mesh.geom, ray, 4).size(), 0u);
    dGeomRaySetLength(ray, -3.0f);
    EXPECT_EQ(Collide(mesh.geom, ray, 4).size(), 0u);
    dGeomRaySetLength(ray, 5.0f);
    dGeomTriMeshSetRayCallback(mesh.geom, [](dGeomID, dGeomID, int, dReal, dReal) { return 0; });
    EXPECT_EQ(Collide(mesh.geom, ray, 4).size(), 0u);
    dGeomDestroy(ray);
}

// A closed cube half sunk into a floor: one contact per bottom vertex, each once, with the plane
// normal, the depth and the first triangle through which the vertex was met.
TEST_F(MeshColliders, CubeMeshAgainstPlaneReportsEachVertexOnce)
{
    for (bool doubles : {false, true}) {
        SCOPED_TRACE(doubles ? "doubles" : "singles");
        const TestMesh cube = makeCube(0.5f, 0.5f, 0.5f);
        MeshGeom mesh(cube, NULL, doubles);
        dGeomSetPosition(mesh.geom, 3, 4, 0.4f);
        dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
        const std::vector<dContactGeom> got = Collide(mesh.geom, plane, 16);
        ASSERT_EQ(got.size(), 4u);
        for (const dContactGeom &k : got) {
            EXPECT_NEAR(k.depth, 0.1f, kTol);
            EXPECT_NEAR(k.pos[2], -0.1f, kTol);
            EXPECT_NEAR(fabs(k.pos[0] - 3), 0.5f, kTol);
            EXPECT_NEAR(fabs(k.pos[1] - 4), 0.5f, kTol);
            EXPECT_EQ(k.normal[2], 1.0f);
            EXPECT_EQ(k.side2, -1);
            // the first triangle in index order that uses the vertex
            int first = -1;
            for (size_t t = 0; t < cube.triangleCount() && first < 0; t++) {
                for (int c = 0; c < 3; c++) {
                    if (fabs(cube.corner(t, c, 0) + 3 - k.pos[0]) < 1e-4 && fabs(cube.corner(t, c, 1) + 4 - k.pos[1]) < 1e-4 &&
                        cube.corner(t, c, 2) < 0) {
                        first = (int)t;
                    }
                }
            }
            EXPECT_EQ(k.side1, first);
        }
        for (size_t i = 0; i < got.size(); i++) {
            for (size_t j = i + 1; j < got.size(); j++) EXPECT_FALSE(SameVector(got[i].pos, got[j].pos, kTol));
        }
        EXPECT_EQ(Collide(mesh.geom, plane, 2).size(), 2u);
        dGeomSetPosition(mesh.geom, 3, 4, 0.5f);  // bottom exactly on the plane
        EXPECT_EQ(Collide(mesh.geom, plane, 16).size(), 0u);
        dGeomDestroy(plane);
    }
}

// Indices at or beyond the declared vertex count name no vertex bit: such a vertex is looked at
// in every triangle that has it, and nothing is written past the bits (the host's array holds more
// vertices than it declared, so the fetch itself stays inside it). A build refuses such indices,
// so the host writes them into its array after the build.
TEST_F(MeshColliders, PlaneIndicesBeyondTheVertexCount)
{
    std::vector<float> verts;
    for (int i = 0; i < 16; i++) {
        verts.push_back((float)i);
        verts.push_back(0);
        verts.push_back(i >= 12 ? -1.0f : 1.0f);
    }
    const dTriIndex beyond[] = {0, 1, 12, 13, 2, 12, 14, 13, 3};
    dTriIndex idx[] = {0, 1, 4, 5, 2, 4, 6, 5, 3};
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(data, verts.data(), 12, 8, idx, 9, 12);
    memcpy(idx, beyond, sizeof(idx));
    dGeomID mesh = dCreateTriMesh(NULL, data, NULL, NULL, NULL);
    dGeomID plane = dCreatePlane(NULL, 0, 0, 1, 0);
    const std::vector<dContactGeom> got = Collide(mesh, plane, 16);
    // vertex 12 twice (triangles 0 and 1), 13 twice (1 and 2), 14 once
    ASSERT_EQ(got.size(), 5u);
    const int sides[5] = {0, 1, 1, 2, 2};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].side1, sides[i]) << i;
        EXPECT_NEAR(got[i].depth, 1.0f, kTol);
    }
    dGeomDestroy(plane);
    dGeomDestroy(mesh);
    dGeomTriMeshDataDestroy(data);
}

// A query that cannot run (data never built) leaves no list to read: after a sphere found
// triangles on one mesh, a mesh without built data reports nothing for the same sphere.
TEST_F(MeshColliders, NoEarlierListIsReadWhenTheQueryCannotRun)
{
    MeshGeom full(MakeSquare(2));
    dTriMeshDataID empty = dGeomTriMeshDataCreate();
    dGeomID bare = dCreateTriMesh(NULL, empty, NULL, NULL, NULL);
    dGeomID sphere = dCreateSphere(NULL, 0.5f), box = dCreateBox(NULL, 1, 1, 1);
    dGeomSetPosition(sphere, 0.2f, 0.1f, 0.3f);
    dGeomSetPosition(box, 0.2f, 0.1f, 0.3f);
    ASSERT_GE(Collide(full.geom, sphere).size(), 1u);
    EXPECT_EQ(Collide(bare, sphere).size(), 0u);
    ASSERT_GE(Collide(full.geom, box).size(), 1u);
    EXPECT_EQ(Collide(bare, box).size(), 0u);
    dGeomTriMeshEnableTC(bare, dSphereClass, 1);
    dGeomTriMeshEnableTC(bare, dBoxClass, 1);
    EXPECT_EQ(Collide(bare, sphere).size(), 0u);
    EXPECT_EQ(Collide(bare, box).size(), 0u);
    dGeomDestroy(sphere);
    dGeomDestroy(box);
    dGeomDestroy(bare);
    dGeomTriMeshDataDestroy(empty);
}

// Convex against mesh: no contacts in either order.
TEST_F(MeshColliders, ConvexAgainstMeshReportsNothing)
{
    MeshGeom mesh(MakeSquare(2));
    dReal planes[] = {1, 0, 0, 1, -1, 0, 0, 1, 0, 1, 0, 1, 0, -1, 0, 1, 0, 0, 1, 1, 0, 0, -1, 1};
    dReal points[] = {1, 1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1, 1, 1, -1, -1, 1, -1, -1, -1, -1, 1, -1, -1};
    unsigned polygons[] = {4, 0, 3, 7, 4, 4, 1, 5, 6, 2, 4, 0, 4, 5, 1, 4, 3, 2, 6, 7, 4, 0, 1, 2, 3, 4, 4, 7, 6, 5};
    dGeomID convex = dCreateConvex(NULL, planes, 6, points, 8, polygons);
    EXPECT_EQ(Collide(convex, mesh.geom, 8).size(), 0u);
    EXPECT_EQ(Collide(mesh.geom, convex, 8).size(), 0u);
    dGeomDestroy(convex);
}

} // namespace
