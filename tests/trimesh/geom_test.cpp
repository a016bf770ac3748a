// The mesh geom: defaults, callbacks, coherence switches, the merge option through the control
// interface, the host's transform, world triangles and points, the world box, geoms without data,
// the shared colliders cache, and the argument reports.

#include <math.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/collision_trimesh.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include "support/library_fixture.h"
#include "support/reports.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

// Exercises a triangle-mesh geom through the public calls, and in places reads the library's
// internal state to confirm what those calls left behind. Most tests build a mesh with the
// MeshGeom helper, change one setting or pose, then read it back or collide the mesh with simple
// shapes. The space test instead starts from geoms without data and gives them data later. The
// colliders cache is shared by the whole library, so the cache test closes the library to see its
// lists emptied and must initialise it again before it ends.
class MeshGeomTest : public LibraryFixture {};

// These four stubs exist to have distinct addresses with the right signatures. The test that
// registers them compares pointers and runs no collision, so their bodies are not exercised there.
int KeepAll(dGeomID, dGeomID, int) { return 1; }
void SeeAll(dGeomID, dGeomID, const int *, int) {}
int KeepHit(dGeomID, dGeomID, int, dReal, dReal) { return 1; }
int MergeFirst(dGeomID, int a, int) { return a; }

// Reads the merge option through the control interface. The value starts at -1, so a call that
// fails without writing returns -1 as well as failing the expectation, which does not stop the
// test.
int GetMerge(dGeomID g)
{
    int value = -1, size = sizeof(int);
    EXPECT_TRUE(dGeomLowLevelControl(g, dGeomColliderControlClass, dGeomColliderGetMergeSphereContactsControlCode,
                                     &value, &size));
    return value;
}

TEST_F(MeshGeomTest, DefaultsCallbacksAndSwitches)
{
    MeshGeom mesh(MakeSquare(1));
    dGeomID g = mesh.geom;
    EXPECT_EQ(dGeomGetClass(g), dTriMeshClass);
    for (int cls : {dSphereClass, dBoxClass, dCapsuleClass, dCylinderClass}) EXPECT_EQ(dGeomTriMeshIsTCEnabled(g, cls), 0);
    EXPECT_EQ(GetMerge(g), dGeomColliderMergeContactsValue_None);
    const dReal *last = dGeomTriMeshGetLastTransform(g);
    for (int i = 0; i < 16; i++) EXPECT_EQ(last[i], 0);
    EXPECT_EQ(dGeomTriMeshGetTriMergeCallback(g), nullptr);
    EXPECT_EQ(dGeomTriMeshGetData(g), mesh.data);
    EXPECT_EQ(dGeomTriMeshGetTriMeshDataID(g), mesh.data);

    dGeomTriMeshSetCallback(g, &KeepAll);
    dGeomTriMeshSetArrayCallback(g, &SeeAll);
    dGeomTriMeshSetRayCallback(g, &KeepHit);
    dGeomTriMeshSetTriMergeCallback(g, &MergeFirst);
    EXPECT_EQ(dGeomTriMeshGetCallback(g), &KeepAll);
    EXPECT_EQ(dGeomTriMeshGetArrayCallback(g), &SeeAll);
    EXPECT_EQ(dGeomTriMeshGetRayCallback(g), &KeepHit);
    EXPECT_EQ(dGeomTriMeshGetTriMergeCallback(g), &MergeFirst);
    // The three callbacks can also be given at creation, in the order per-triangle, array, ray.
    // Reading each back from its own getter would expose a swapped pair.
    dGeomID made = dCreateTriMesh(NULL, mesh.data, &KeepAll, &SeeAll, &KeepHit);
    EXPECT_EQ(dGeomTriMeshGetCallback(made), &KeepAll);
    EXPECT_EQ(dGeomTriMeshGetArrayCallback(made), &SeeAll);
    EXPECT_EQ(dGeomTriMeshGetRayCallback(made), &KeepHit);
    dGeomDestroy(made);

    // Passing 2 does not switch coherence on: the box flag still reads 0, whereas 1 switches it on
    // for capsules and spheres below.
    dGeomTriMeshEnableTC(g, dBoxClass, 2);
    EXPECT_EQ(dGeomTriMeshIsTCEnabled(g, dBoxClass), 0);
    // Cylinders have no coherence switch that sticks: the call is accepted, but the flag keeps
    // reading 0.
    dGeomTriMeshEnableTC(g, dCylinderClass, 1);
    EXPECT_EQ(dGeomTriMeshIsTCEnabled(g, dCylinderClass), 0);
    dGeomTriMeshEnableTC(g, dCapsuleClass, 1);
    EXPECT_EQ(dGeomTriMeshIsTCEnabled(g, dCapsuleClass), 1);
    dGeomTriMeshEnableTC(g, dSphereClass, 1);
    EXPECT_EQ(dGeomTriMeshIsTCEnabled(g, dSphereClass), 1);

    dMatrix4 t;
    // Sixteen different values, so a transposed, shifted or partial copy would fail the byte
    // comparison.
    for (int i = 0; i < 16; i++) t[i] = (dReal)i;
    dGeomTriMeshSetLastTransform(g, t);
    EXPECT_EQ(memcmp(dGeomTriMeshGetLastTransform(g), t, sizeof(t)), 0);

    // Setting 0 succeeds and reads back as the None value.
    int value = 0, size = sizeof(int);
    ASSERT_TRUE(dGeomLowLevelControl(g, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode,
                                     &value, &size));
    EXPECT_EQ(GetMerge(g), dGeomColliderMergeContactsValue_None);
    value = dGeomColliderMergeContactsValue_Normals;
    dGeomLowLevelControl(g, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode, &value, &size);
    EXPECT_EQ(GetMerge(g), dGeomColliderMergeContactsValue_Normals);
    value = dGeomColliderMergeContactsValue_Full;
    // A size that does not match an int makes the call fail. It writes the size it needs, 4, back
    // into the variable and leaves the option at Normals although value holds Full.
    size = 8;
    EXPECT_FALSE(dGeomLowLevelControl(g, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode,
                                      &value, &size));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(GetMerge(g), dGeomColliderMergeContactsValue_Normals);
    size = 4;
    // The "any" code asks only whether the control class is supported. It takes no data, so a null
    // pointer is accepted and the size comes back as 0.
    EXPECT_TRUE(dGeomLowLevelControl(g, dGeomColliderControlClass, dGeomCommonAnyControlCode, NULL, &size));
    EXPECT_EQ(size, 0);
}

// World triangles and points, and a world box after a quarter turn about z.
TEST_F(MeshGeomTest, WorldTrianglesPointsAndBox)
{
    TestMesh m;
    // The quarter turn maps (x, y) to (−y, x), so after the move the corners are (10, 20, 30),
    // (10, 24, 30) and (8, 20, 31). The box therefore spans 2 in x, 4 in y and 30 to 31 in z.
    m.addTriangle(m.addVertex(0, 0, 0), m.addVertex(4, 0, 0), m.addVertex(0, 2, 1));
    MeshGeom mesh(m);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, (dReal)1.5707963267948966);
    dGeomSetRotation(mesh.geom, R);
    dGeomSetPosition(mesh.geom, 10, 20, 30);
    dReal aabb[6];
    dGeomGetAABB(mesh.geom, aabb);
    EXPECT_NEAR(aabb[1] - aabb[0], 2, 1e-5);  // x half-width from the data's y extent
    EXPECT_NEAR(aabb[3] - aabb[2], 4, 1e-5);
    EXPECT_NEAR(aabb[4], 30, 1e-5);
    EXPECT_NEAR(aabb[5], 31, 1e-5);

    dVector3 v0, v2;
    // The fourth component starts non-zero, so the later check for 0 proves that the call writes
    // it.
    v0[3] = v2[3] = 7;
    // A null output skips that corner; the other two are still filled.
    dGeomTriMeshGetTriangle(mesh.geom, 0, &v0, NULL, &v2);
    EXPECT_NEAR(v0[0], 10, 1e-5);
    EXPECT_NEAR(v2[0], 8, 1e-5);  // (0, 2, 1) turned: (−2, 0, 1)
    EXPECT_NEAR(v2[2], 31, 1e-5);
    EXPECT_EQ(v0[3], 0);
    // The pairs name corners 0, 1 and 2 in turn: u is the weight of the second corner and v that
    // of the third, so each point must equal the matching corner.
    const dReal uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    dVector3 corners[3];
    dGeomTriMeshGetTriangle(mesh.geom, 0, &corners[0], &corners[1], &corners[2]);
    for (int k = 0; k < 3; k++) {
        dVector3 p;
        p[3] = 5;
        dGeomTriMeshGetPoint(mesh.geom, 0, uv[k][0], uv[k][1], p);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], corners[k][i], 1e-5);
        EXPECT_EQ(p[3], 0);
    }
}

// No data: an empty box at the geom's position and no contacts with anything.
TEST_F(MeshGeomTest, GeomWithoutDataCollidesWithNothing)
{
    dGeomID g = dCreateTriMesh(NULL, NULL, NULL, NULL, NULL);
    dGeomSetPosition(g, 1, 2, 3);
    dReal aabb[6];
    dGeomGetAABB(g, aabb);
    // The box is ordered min x, max x, min y, max y, min z, max z; equal pairs make it a single
    // point.
    const dReal expected[6] = {1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(aabb[i], expected[i]);
    EXPECT_EQ(dGeomTriMeshGetTriangleCount(g), 0);
    // The sphere and the plane's half-space both contain the geom's position (distance √14 ≈ 3.74
    // is below 5, and z = 3 is below 10), so for these the zero contacts come from the lack of
    // triangles, not from distance.
    dGeomID others[] = {dCreateSphere(NULL, 5), dCreateBox(NULL, 5, 5, 5), dCreatePlane(NULL, 0, 0, 1, 10),
                        dCreateRay(NULL, 10)};
    for (dGeomID o : others) {
        // Both argument orders are tried, because dCollide accepts the pair either way round.
        EXPECT_EQ(Collide(g, o, 8).size(), 0u);
        EXPECT_EQ(Collide(o, g, 8).size(), 0u);
        dGeomDestroy(o);
    }
    dGeomDestroy(g);
}

// Totals for one dSpaceCollide pass, handed to the callback through its untyped data pointer. They
// accumulate, so a new pass needs a fresh object.
struct PairCount {
    int pairs = 0;
    int contacts = 0;
};
// Counts the pair before colliding it, so pairs measures what the space reported and contacts what
// the colliders found.
void CountNear(void *data, dGeomID o1, dGeomID o2)
{
    PairCount *count = (PairCount *)data;
    count->pairs++;
    dContactGeom c[8];
    count->contacts += dCollide(o1, o2, 8, c, sizeof(dContactGeom));
}

// Setting the data marks the geom moved, so a space brings its box up to date instead of
// aborting on a stale one; the new mesh then finds the sphere.
TEST_F(MeshGeomTest, SetDataInASpaceKeepsTheSpaceUpToDate)
{
    struct Kind {
        const char *name;
        dSpaceID (*make)();
    } kinds[] = {{"simple", [] { return dSimpleSpaceCreate(NULL); }},
                 {"hash", [] { return dHashSpaceCreate(NULL); }},
                 {"quadtree",
                  [] {
                      const dVector3 centre = {0, 0, 0, 0}, extents = {20, 20, 20, 0};
                      return dQuadTreeSpaceCreate(NULL, centre, extents, 4);
                  }},
                 {"sweep and prune", [] { return dSweepAndPruneSpaceCreate(NULL, 0 | (1 << 2) | (2 << 4)); }}};
    // The helper's own geom is in no space and adds no pair. Its data is shared by the mesh geoms
    // of all four rounds, so it has to outlive them.
    MeshGeom source(MakeSquare(3));
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        dSpaceID space = kind.make();
        dGeomID g = dCreateTriMesh(space, NULL, NULL, NULL, NULL);
        dGeomID sphere = dCreateSphere(space, 0.5f);
        dGeomSetPosition(sphere, 0.5f, 0.5f, 0.4f);
        PairCount count;
        dSpaceCollide(space, &count, &CountNear);
        // Only contacts are checked here. The empty mesh's point box at the origin touches the
        // sphere's box, which starts at x = 0 and y = 0, so a space may still report the pair.
        EXPECT_EQ(count.contacts, 0);
        // The sphere's centre is 0.4 above the square and its radius is 0.5, so it reaches 0.1
        // below the plane and must touch once the data is set.
        dGeomTriMeshSetData(g, source.data);
        count = PairCount();
        dSpaceCollide(space, &count, &CountNear);
        EXPECT_EQ(count.pairs, 1);
        EXPECT_GE(count.contacts, 1);
        dSpaceDestroy(space);
    }
}

// One cache for every kind, configured at load; the last close empties its lists.
TEST_F(MeshGeomTest, SharedCollidersCache)
{
    // The argument does not select a cache: 0, 1 and 77 all return the same object.
    TrimeshCollidersCache *cache = GetTrimeshCollidersCache(0);
    EXPECT_EQ(GetTrimeshCollidersCache(1), cache);
    EXPECT_EQ(GetTrimeshCollidersCache(77), cache);
    // the collider's own triangle tests stay off: the sphere collider tests the candidates itself
    EXPECT_TRUE(cache->_SphereCollider.SkipPrimitiveTests());

    MeshGeom mesh(MakeSquare(1));
    dGeomID ray = dCreateRay(NULL, 5);
    // The ray goes straight down from z = 1 and is 5 long, so it crosses the square. (0.3, −0.2)
    // lies on neither diagonal, so just one of the two triangles is hit.
    dGeomRaySet(ray, 0.3f, -0.2f, 1, 0, 0, -1);
    EXPECT_EQ(Collide(mesh.geom, ray, 2).size(), 1u);
    // The list has to be non-empty here, or finding it empty after the close would prove nothing.
    EXPECT_GT(cache->Faces.GetNbFaces(), 0u);
    dGeomDestroy(ray);
    dCloseKORV();
    EXPECT_EQ(cache->Faces.GetNbEntries(), 0u);
    EXPECT_EQ(cache->Faces.GetEntries(), nullptr);
    EXPECT_EQ(cache->defaultSphereCache.TouchedPrimitives.GetEntries(), nullptr);
    EXPECT_EQ(cache->defaultBoxCache.TouchedPrimitives.GetEntries(), nullptr);
    EXPECT_EQ(cache->VertexUses.GetElementCount(), 0u);
    // The library must be running again before the test ends, because the mesh is still alive and
    // is destroyed on leaving the scope.
    ASSERT_EQ(dInitKORV2(0), 1);

    VertexUseCache uses;
    EXPECT_TRUE(uses.ResizeAndResetVertexUSEDFlags(0));
    EXPECT_EQ(uses.GetElementCount(), 0u);
    // One bit per vertex, rounded up to whole bytes: 9 flags need 2.
    EXPECT_TRUE(uses.ResizeAndResetVertexUSEDFlags(9));
    EXPECT_EQ(uses.GetElementCount(), 2u);
    // Flag 9 is bit 1 of byte 1 (9 = 8 + 1), which is why that byte reads 2 below; flag 3 falls in
    // byte 0.
    uses.SetVertexUSEDFlag(9);
    uses.SetVertexUSEDFlag(3);
    EXPECT_TRUE(uses.GetVertexUSEDFlag(9));
    EXPECT_FALSE(uses.GetVertexUSEDFlag(8));
    EXPECT_EQ(uses.GetBits()[1], 2);
    // Eight flags fit in one byte, so just byte 0 is cleared. The storage does not shrink, and
    // byte 1 keeps its old value of 2.
    EXPECT_TRUE(uses.ResizeAndResetVertexUSEDFlags(8));
    EXPECT_EQ(uses.GetElementCount(), 2u);
    EXPECT_EQ(uses.GetBits()[0], 0);
    EXPECT_EQ(uses.GetBits()[1], 2);
}

// Records per other geom: one per sphere, found again; cleared by ClearTCCache and appended anew.
TEST_F(MeshGeomTest, CoherenceRecordsPerOtherGeom)
{
    MeshGeom mesh(makeGrid(4, 4, 1.0f));
    dxTriMesh *tm = (dxTriMesh *)mesh.geom;
    dGeomTriMeshEnableTC(mesh.geom, dSphereClass, 1);
    dGeomTriMeshEnableTC(mesh.geom, dBoxClass, 1);
    dGeomID s1 = dCreateSphere(NULL, 0.5f), s2 = dCreateSphere(NULL, 0.5f), box = dCreateBox(NULL, 1, 1, 1);
    dGeomSetPosition(s1, 1, 1, 0.3f);
    dGeomSetPosition(s2, 2, 2, 0.3f);
    dGeomSetPosition(box, 2, 1, 0.4f);
    Collide(mesh.geom, s1);
    Collide(mesh.geom, s2);
    // The second collision with s1 must reuse its record, giving two sphere records rather than
    // three.
    Collide(mesh.geom, s1);
    Collide(mesh.geom, box);
    EXPECT_EQ(tm->SphereTCCache.size(), 2);
    EXPECT_EQ(tm->BoxTCCache.size(), 1);
    EXPECT_FLOAT_EQ(tm->BoxTCCache[0].FatCoeff, 1.1f);
    dGeomTriMeshClearTCCache(mesh.geom);
    EXPECT_EQ(tm->SphereTCCache.size(), 0);
    EXPECT_EQ(tm->BoxTCCache.size(), 0);
    // Clearing drops the records but not the switch: the box gets a new record without coherence
    // being enabled again.
    Collide(mesh.geom, box);
    EXPECT_EQ(tm->BoxTCCache.size(), 1);
    dGeomDestroy(s1);
    dGeomDestroy(s2);
    dGeomDestroy(box);
}

TEST_F(MeshGeomTest, ArgumentReports)
{
    MeshGeom mesh(MakeSquare(1));
    dGeomID sphere = dCreateSphere(NULL, 1);
    dVector3 v;
    // The square has triangles 0 and 1, so 2 is the first index out of range.
    EXPECT_KORV_DEBUG(dGeomTriMeshGetTriangle(mesh.geom, 2, &v, NULL, NULL), 2,
                      "Bad argument(s) in dGeomTriMeshGetTriangle()");
    EXPECT_KORV_DEBUG(dGeomTriMeshGetPoint(mesh.geom, -1, 0, 0, v), 2, "Bad argument(s) in dGeomTriMeshGetPoint()");
    EXPECT_KORV_DEBUG(dGeomTriMeshGetTriMeshDataID(NULL), 2,
                      "argument not a trimesh in dGeomTriMeshGetTriMeshDataID()");
    EXPECT_KORV_DEBUG(dGeomTriMeshGetTriangleCount(sphere), 2,
                      "argument not a trimesh in dGeomTriMeshGetTriangleCount()");
    EXPECT_KORV_DEBUG(dGeomTriMeshSetLastTransform(sphere, NULL), 2,
                      "geom not trimesh in dGeomTriMeshSetLastTransform()");
    // The size is correct here, so it is the value 4 that gets rejected.
    int value = 4, size = sizeof(int);
    EXPECT_KORV_DEBUG(dGeomLowLevelControl(mesh.geom, dGeomColliderControlClass,
                                           dGeomColliderSetMergeSphereContactsControlCode, &value, &size),
                      2, "Bad argument(s) in controlGeometry_SetMergeSphereContacts()");
    dContactGeom c[2];
    // Calling the collider directly bypasses dCollide's handling of argument order, so the mesh
    // must come first. Passing the sphere first trips the assertion, reported as number 1 where
    // the argument reports above give 2.
    EXPECT_KORV_DEBUG(dCollideBTL(sphere, mesh.geom, 1, c, sizeof(dContactGeom)), 1,
                      "assertion \"g1->type == dTriMeshClass\" failed in dCollideBTL()");
    dGeomDestroy(sphere);
}

} // namespace
