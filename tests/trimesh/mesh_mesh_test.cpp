// The mesh-versus-mesh collider and its contact set: a small cube mesh resting on a larger one,
// a cube mesh sunk into a flat grid, the lateral contacts of cube meshes sharing a face, the
// merge rules of the set (equal normals summed, opposing normals cancelled, the deeper point
// winning), the bucket-overflow warning, and no contact from an empty mesh or NaN input.

#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "korv/src/collision_std.h"
#include "korv/src/collision_trimesh_colliders.h"
#include "support/contact_checks.h"
#include "support/library_fixture.h"
#include "support/mesh_geom.h"
#include "support/reports.h"

dContactGeom *PushNewContact(dxGeom *g1, dxGeom *g2, int TriIndex1, int TriIndex2, const dVector3 point,
                             dVector3 normal, dReal depth, int Flags, CONTACT_KEY_HASH_TABLE &hashcontactset,
                             dContactGeom *Contacts, int Stride, int &contactcount);

namespace {

using namespace korvtest;

class MeshMesh : public LibraryFixture {};

TEST_F(MeshMesh, SmallCubeOnALargerCubeGivesItsFourBottomCorners)
{
    MeshGeom a(makeCube(0.5f, 0.5f, 0.5f));
    MeshGeom b(makeCube(0.3f, 0.3f, 0.3f));
    dGeomSetPosition(b.geom, 0, 0, 0.75f);
    const std::vector<dContactGeom> cs = Collide(a.geom, b.geom, 64);
    ASSERT_EQ(cs.size(), 4u);
    ExpectContactsWellFormed(cs, a.geom, b.geom);
    int corners = 0;
    for (const dContactGeom &c : cs) {
        EXPECT_NEAR(fabs(c.pos[0]), 0.3f, 1e-5);
        EXPECT_NEAR(fabs(c.pos[1]), 0.3f, 1e-5);
        EXPECT_NEAR(c.pos[2], 0.45f, 1e-5);
        EXPECT_NEAR(c.depth, 0.05f, 1e-5);
        EXPECT_NEAR(c.normal[0], 0, 1e-6);
        EXPECT_NEAR(c.normal[1], 0, 1e-6);
        EXPECT_NEAR(c.normal[2], -1, 1e-6);
        EXPECT_EQ(c.pos[3], 1);
        EXPECT_GE(c.normal[3], 1);
        corners |= 1 << ((c.pos[0] > 0) + 2 * (c.pos[1] > 0));
    }
    EXPECT_EQ(corners, 15);
}

// The pair list of the mesh-mesh query is taken with the global new: closing the library gives
// it back, so no block outlives dCloseKORV (found by the soak's global new/delete count).
TEST(MeshMeshMemory, ClosingReleasesThePairList)
{
    ASSERT_EQ(dInitKORV2(0), 1);
    {
        MeshGeom a(makeCube(0.5f, 0.5f, 0.5f));
        MeshGeom b(makeCube(0.3f, 0.3f, 0.3f));
        dGeomSetPosition(b.geom, 0, 0, 0.75f);
        EXPECT_EQ(Collide(a.geom, b.geom, 64).size(), 4u);
    }
    EXPECT_NE(GetTrimeshCollidersCache(0)->_AABBTreeCollider.GetNbPairs(), 0u);
    dCloseKORV();
    EXPECT_EQ(GetTrimeshCollidersCache(0)->_AABBTreeCollider.GetPairs(), nullptr);
}

// Sunk by d into a flat grid, a small cube's contacts lie on its bottom face with depth about d
// and the grid's normal; contacts of its vertical faces, if any, hold a lateral normal.
TEST_F(MeshMesh, CubeSunkIntoAGridGivesTheSinkingDepthAlongThePlaneNormal)
{
    MeshGeom grid(makeGrid(8, 8, 0.5f, -2.0f, -2.0f));
    MeshGeom cube(makeCube(0.2f, 0.2f, 0.2f));
    const dReal depths[] = {0.01f, 0.03f, 0.06f};
    for (dReal d : depths) {
        dGeomSetPosition(cube.geom, 0.13f, -0.21f, 0.2f - d);
        const std::vector<dContactGeom> cs = Collide(grid.geom, cube.geom, 64);
        ExpectContactsWellFormed(cs, grid.geom, cube.geom);
        int vertical = 0;
        for (const dContactGeom &c : cs) {
            if (fabs(c.normal[2]) > 0.99f) {
                vertical++;
                EXPECT_NEAR(c.normal[2], -1, 1e-5) << d;
                EXPECT_NEAR(c.depth, d, 1e-4) << d;
                EXPECT_NEAR(c.pos[2], -d, 1e-4) << d;
            }
        }
        EXPECT_GE(vertical, 4) << d;
    }
}

// Cube meshes sharing a face: besides the face's own contacts, the side triangles of each cube
// reach across the shared plane and the two-way clipping reports them with lateral normals and
// the depth of the whole overlap across them. The method does this by itself; it is kept and
// recorded here.
TEST_F(MeshMesh, FaceSharingCubesGiveLateralDeepContacts)
{
    MeshGeom a(makeCube(0.5f, 0.5f, 0.5f));
    MeshGeom b(makeCube(0.5f, 0.5f, 0.5f));
    dGeomSetPosition(b.geom, 0, 0, 0.99f);
    const std::vector<dContactGeom> cs = Collide(a.geom, b.geom, 256);
    ExpectContactsWellFormed(cs, a.geom, b.geom);
    int lateralDeep = 0;
    for (const dContactGeom &c : cs) {
        if (fabs(c.normal[2]) < 0.1f && c.depth > 0.1f) lateralDeep++;
    }
    EXPECT_GT(lateralDeep, 0);
}

// The set through PushNewContact directly: equal normals on one spot sum (weight 2), a deeper
// point takes over normal, depth and triangles but keeps the position, a shallower one changes
// nothing, and an opposing normal cancels the contact, the last record moving into its slot.
TEST_F(MeshMesh, ContactSetMergesReplacesAndCancels)
{
    MeshGeom a(MakeSquare(1));
    MeshGeom b(MakeSquare(1));
    CONTACT_KEY_HASH_TABLE *set = new CONTACT_KEY_HASH_TABLE();
    std::vector<dContactGeom> out(8);
    const int flags = 8, stride = (int)sizeof(dContactGeom);
    int count = 0;
    dxGeom *g1 = (dxGeom *)a.geom, *g2 = (dxGeom *)b.geom;
    dVector3 p = {0.5f, -0.25f, 1, 0}, q = {1, 2, 3, 0};
    dVector3 up = {0, 0, 1, 0}, down = {0, 0, -1, 0}, side = {1, 0, 0, 0};

    PushNewContact(g1, g2, 1, 2, p, up, 0.1f, flags, *set, out.data(), stride, count);
    PushNewContact(g1, g2, 3, 4, q, side, 0.2f, flags, *set, out.data(), stride, count);
    ASSERT_EQ(count, 2);
    dVector3 p2 = {0.50001f, -0.25f, 1, 0};  // same 1e-4 cell
    PushNewContact(g1, g2, 5, 6, p2, up, 0.1f, flags, *set, out.data(), stride, count);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(out[0].normal[3], 2);
    EXPECT_FLOAT_EQ(out[0].normal[2], 1);
    EXPECT_EQ(out[0].side1, -1);  // no merge callbacks
    EXPECT_EQ(out[0].side2, -1);

    PushNewContact(g1, g2, 7, 8, p2, side, 0.3f, flags, *set, out.data(), stride, count);
    EXPECT_FLOAT_EQ(out[0].depth, 0.3f);
    EXPECT_FLOAT_EQ(out[0].normal[0], 1);
    EXPECT_FLOAT_EQ(out[0].normal[3], 1);
    EXPECT_EQ(out[0].side1, 7);
    EXPECT_FLOAT_EQ(out[0].pos[0], 0.5f);
    PushNewContact(g1, g2, 9, 9, p, up, 0.1f, flags, *set, out.data(), stride, count);
    EXPECT_FLOAT_EQ(out[0].depth, 0.3f);
    EXPECT_EQ(out[0].side1, 7);

    // opposing normals at equal depth cancel: the contact goes and q's record moves into slot 0
    dVector3 minusSide = {-1, 0, 0, 0};
    PushNewContact(g1, g2, 9, 9, p, minusSide, 0.3f, flags, *set, out.data(), stride, count);
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(out[0].pos[0], 1);
    EXPECT_FLOAT_EQ(out[0].depth, 0.2f);
    // the moved record is still found at its spot
    PushNewContact(g1, g2, 3, 4, q, side, 0.2f, flags, *set, out.data(), stride, count);
    EXPECT_EQ(count, 1);
    EXPECT_FLOAT_EQ(out[0].normal[3], 2);

    // a normal that is not unit (or NaN) is dropped, not a failed check
    dVector3 bad = {0, 0, 2, 0}, nanNormal = {NAN, 0, 0, 0};
    EXPECT_EQ(PushNewContact(g1, g2, 0, 0, p, bad, 0.1f, flags, *set, out.data(), stride, count), nullptr);
    EXPECT_EQ(PushNewContact(g1, g2, 0, 0, p, nanNormal, 0.1f, flags, *set, out.data(), stride, count), nullptr);
    EXPECT_EQ(count, 1);
    (void)down;
    delete set;
}

// More distinct spots than the 256 buckets of 4 hold: each point that finds its bucket full is
// reported with the warning, byte for byte, and still kept.
TEST_F(MeshMesh, FullBucketsReportTheOverflowWarning)
{
    MeshGeom a(MakeSquare(1));
    CONTACT_KEY_HASH_TABLE *set = new CONTACT_KEY_HASH_TABLE();
    const int kPoints = 1500;
    std::vector<dContactGeom> out(kPoints);
    int count = 0;
    dVector3 up = {0, 0, 1, 0};
    MessageRecorder recorder;
    for (int i = 0; i < kPoints; i++) {
        dVector3 p = {0.01f * (float)(i % 40), 0.01f * (float)(i / 40), 0, 0};
        PushNewContact((dxGeom *)a.geom, (dxGeom *)a.geom, i, i, p, up, 0.1f, kPoints, *set, out.data(),
                       (int)sizeof(dContactGeom), count);
    }
    EXPECT_EQ(count, kPoints);
    const size_t warnings = recorder.countContaining(
        "Trimesh-trimesh contach hash table bucket overflow - close contacts might not be culled in "
        "AddContactToNode() [korv/src/collision_trimesh_trimesh_new:");
    EXPECT_GE(warnings, (size_t)(kPoints - 4 * 256));
    EXPECT_EQ(warnings, recorder.count());
    delete set;
}

// Without triangles on either side the answer is 0, also right after a query that found pairs;
// a NaN vertex (the host's array changed without an update) gives no NaN contact.
TEST_F(MeshMesh, EmptyMeshAndNaNVertexGiveNoBadContact)
{
    MeshGeom a(makeCube(0.5f, 0.5f, 0.5f));
    MeshGeom b(makeCube(0.3f, 0.3f, 0.3f));
    MeshGeom empty(TestMesh{});
    dGeomSetPosition(b.geom, 0, 0, 0.75f);
    ASSERT_EQ(Collide(a.geom, b.geom).size(), 4u);
    EXPECT_EQ(Collide(a.geom, empty.geom).size(), 0u);
    EXPECT_EQ(Collide(empty.geom, b.geom).size(), 0u);

    for (uint32_t v = 0; v < b.source.vertexCount(); v++) b.vertex(v)[0] = NAN;
    const std::vector<dContactGeom> cs = Collide(a.geom, b.geom);
    for (const dContactGeom &c : cs) {
        EXPECT_TRUE(std::isfinite(c.normal[0]) && std::isfinite(c.normal[1]) && std::isfinite(c.normal[2]));
    }
}

TEST_F(MeshMesh, CheckReports)
{
    MeshGeom a(makeCube(0.5f, 0.5f, 0.5f));
    MeshGeom b(makeCube(0.3f, 0.3f, 0.3f));
    dContactGeom c[4];
    EXPECT_KORV_DEBUG(dCollideTTL((dxGeom *)a.geom, (dxGeom *)b.geom, 0, c, sizeof(dContactGeom)), 1,
                      "assertion \"(Flags & NUMC_MASK) >= 1\" failed in dCollideTTL() "
                      "[korv/src/collision_trimesh_trimesh_new:");
    dGeomID capsule = dCreateCapsule(NULL, 0.3f, 1);
    EXPECT_KORV_DEBUG(dCollide(a.geom, capsule, 4, c, 4), 1,
                      "failed in dCollideCCTL() [korv/src/collision_trimesh_ccylinder:");
    dGeomDestroy(capsule);
}

} // namespace
