// Mesh data: builds in both precisions, strides and counts, the local box, the use flags of
// preprocessing, the host's buffers, refits, and the argument reports.

#include <math.h>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include "support/global_new.h"
#include "support/library_fixture.h"
#include "support/reports.h"
#include "collision_trimesh_internal.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshData : public LibraryFixture {};

unsigned char FlagsOf(dTriMeshDataID data, int t)
{
    unsigned char *buf = NULL;
    int len = 0;
    dGeomTriMeshDataGetBuffer(data, &buf, &len);
    return buf != NULL && t < len ? buf[t] : 0;
}

// Boundary edges give all their bits; a convex shared edge goes to the triangle sorted first; a
// flat (or concave) shared edge goes to neither and takes its two vertices' bits everywhere.
TEST_F(MeshData, PreprocessUseFlags)
{
    TestMesh one;
    one.addTriangle(one.addVertex(0, 0, 0), one.addVertex(1, 0, 0), one.addVertex(0, 1, 0));
    MeshGeom single(one);
    unsigned char *buf = (unsigned char *)1;
    int len = -1;
    dGeomTriMeshDataGetBuffer(single.data, &buf, &len);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 1);
    dGeomTriMeshDataPreprocess(single.data);
    EXPECT_EQ(FlagsOf(single.data, 0), 63);

    MeshGeom square(MakeSquare(1));  // (a, b, c) and (a, c, d): the diagonal a-c is flat
    dGeomTriMeshDataPreprocess(square.data);
    EXPECT_EQ(FlagsOf(square.data, 0), dxTriMeshData::kEdge0 | dxTriMeshData::kEdge1 | dxTriMeshData::kVert1);
    EXPECT_EQ(FlagsOf(square.data, 1), 38);
    unsigned char *first = NULL;
    dGeomTriMeshDataGetBuffer(square.data, &first, &len);
    dGeomTriMeshDataPreprocess(square.data);
    unsigned char *again = NULL;
    dGeomTriMeshDataGetBuffer(square.data, &again, &len);
    EXPECT_EQ(first, again);

    // a ridge along a-c: b and d both below the other triangle's plane
    TestMesh ridge;
    const uint32_t a = ridge.addVertex(-1, -1, 0), b = ridge.addVertex(1, -1, -1);
    const uint32_t c = ridge.addVertex(1, 1, 0), d = ridge.addVertex(-1, 1, -1);
    ridge.addTriangle(a, b, c);
    ridge.addTriangle(a, c, d);
    MeshGeom folded(ridge);
    dGeomTriMeshDataPreprocess(folded.data);
    const unsigned char f0 = FlagsOf(folded.data, 0), f1 = FlagsOf(folded.data, 1);
    // one of them holds everything, the other all but its shared edge (edge 2 of 0, edge 0 of 1)
    EXPECT_TRUE((f0 == 63 && f1 == (63 & ~dxTriMeshData::kEdge0)) || (f1 == 63 && f0 == (63 & ~dxTriMeshData::kEdge2)))
        << int(f0) << " " << int(f1);
}

// A preprocessing that runs out of memory installs nothing, so it can be tried again.
TEST_F(MeshData, FailedPreprocessCanBeRetried)
{
    MeshGeom mesh(makeGrid(4, 4, 1.0f));
    {
        ScopedNewFailure fail(0);
        dGeomTriMeshDataPreprocess(mesh.data);
    }
    EXPECT_EQ(FlagsOf(mesh.data, 0), 0);
    unsigned char *buf = NULL;
    int len = 0;
    dGeomTriMeshDataGetBuffer(mesh.data, &buf, &len);
    EXPECT_EQ(buf, nullptr);
    dGeomTriMeshDataPreprocess(mesh.data);
    dGeomTriMeshDataGetBuffer(mesh.data, &buf, &len);
    EXPECT_NE(buf, nullptr);
}

// Installed buffers belong to the data: a build drops the installed one without releasing it, the
// host may install it again, installing the installed pointer again does nothing, and all of them
// are released with the data (global blocks balance to zero).
TEST_F(MeshData, BuffersAreOwnedAndNeverLeaked)
{
    const long before = GlobalNew::liveBlocks();
    {
        MeshGeom mesh(MakeSquare(1));
        unsigned char *mine = new unsigned char[2]{7, 9};
        dGeomTriMeshDataSetBuffer(mesh.data, mine);
        dGeomTriMeshDataSetBuffer(mesh.data, mine);
        EXPECT_EQ(FlagsOf(mesh.data, 1), 9);
        mesh.rebuild();
        EXPECT_EQ(FlagsOf(mesh.data, 0), 0);
        dGeomTriMeshDataSetBuffer(mesh.data, mine);  // held across the build, installed again
        EXPECT_EQ(FlagsOf(mesh.data, 0), 7);
        dGeomTriMeshDataPreprocess(mesh.data);       // a buffer is installed: nothing happens
        EXPECT_EQ(FlagsOf(mesh.data, 0), 7);
        dGeomTriMeshDataSetBuffer(mesh.data, new unsigned char[2]{1, 1});  // the first stays owned
        mesh.rebuild();
        dGeomTriMeshDataPreprocess(mesh.data);
    }
    EXPECT_EQ(GlobalNew::liveBlocks(), before);
}

// Counts, strides and the local box: IndexCount 7 is two triangles, unusable strides or arrays
// leave an empty mesh with a finite empty box, doubles give the rounded bounds.
TEST_F(MeshData, BuildsCountsStridesAndBox)
{
    const dReal verts[] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0};
    const dTriIndex idx[] = {0, 1, 2, 0, 2, 1, 0};
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSimple(data, verts, 4, idx, 7);
    dGeomID g = dCreateTriMesh(NULL, data, NULL, NULL, NULL);
    EXPECT_EQ(dGeomTriMeshGetTriangleCount(g), 2);
    dReal aabb[6];
    dGeomGetAABB(g, aabb);
    EXPECT_FLOAT_EQ(aabb[1], 2);
    EXPECT_FLOAT_EQ(aabb[3], 2);
    EXPECT_FLOAT_EQ(aabb[5], 3);

    // A stride below 12 is unusable: the mesh is empty, the strides in force stay, the box is finite.
    dGeomTriMeshDataBuildSingle(data, verts, 8, 4, idx, 6, 12);
    EXPECT_EQ(dGeomTriMeshGetTriangleCount(g), 0);
    EXPECT_EQ(data->Mesh.mVertexStride, 16u);
    dGeomTriMeshDataBuildSingle(data, NULL, 0, 0, NULL, 0, 12);
    dGeomSetPosition(g, 1, 2, 3);
    dGeomGetAABB(g, aabb);
    for (int i = 0; i < 6; i++) EXPECT_TRUE(std::isfinite(aabb[i])) << i;
    EXPECT_EQ(aabb[0], aabb[1]);

    // A stride change with new counts: the new strides read the new arrays.
    const float wide[] = {0, 0, 0, 99, 5, 0, 0, 99, 0, 5, 0, 99};
    const dTriIndex tri[] = {0, 1, 2, 77};
    dGeomTriMeshDataBuildSingle(data, wide, 16, 3, tri, 3, 16);
    dGeomSetPosition(g, 0, 0, 0);
    dVector3 v1;
    dGeomTriMeshGetTriangle(g, 0, NULL, &v1, NULL);
    EXPECT_EQ(v1[0], 5);
    EXPECT_EQ(v1[1], 0);
    dGeomGetAABB(g, aabb);
    EXPECT_FLOAT_EQ(aabb[1], 5);

    // Doubles: bounds compared in double precision, stored rounded.
    const double dv[] = {0.1, 0, 0, 1e-9, 1, 0, 0.30000000000000004, 0, 1};
    dGeomTriMeshDataBuildDouble(data, dv, 24, 3, tri, 3, 16);
    EXPECT_EQ(data->AABBCenter[0], (dReal)(((dReal)0.30000000000000004 + (dReal)1e-9) * 0.5f));
    dGeomDestroy(g);
    dGeomTriMeshDataDestroy(data);
}

// An update refits the tree and the local box to the moved vertices; with no tree (one
// triangle) it does nothing.
TEST_F(MeshData, UpdateFollowsMovedVertices)
{
    MeshGeom mesh(makeGrid(3, 3, 1.0f));
    mesh.vertex(5)[2] = 2.0f;
    dGeomTriMeshDataUpdate(mesh.data);
    EXPECT_FLOAT_EQ(mesh.data->AABBCenter[2] + mesh.data->AABBExtents[2], 2.0f);
    dGeomSetPosition(mesh.geom, 0, 0, 0);
    dReal aabb[6];
    dGeomGetAABB(mesh.geom, aabb);
    EXPECT_FLOAT_EQ(aabb[5], 2.0f);

    TestMesh one;
    one.addTriangle(one.addVertex(0, 0, 0), one.addVertex(1, 0, 0), one.addVertex(0, 1, 0));
    MeshGeom single(one);
    single.vertex(0)[2] = 1.0f;
    dGeomTriMeshDataUpdate(single.data);
    EXPECT_FLOAT_EQ(single.data->AABBExtents[2], 0.0f);
}

TEST_F(MeshData, FacesNormalsAreKept)
{
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    int normals[3];
    dGeomTriMeshDataSet(data, TRIMESH_FACE_NORMALS, normals);
    EXPECT_EQ(dGeomTriMeshDataGet(data, TRIMESH_FACE_NORMALS), (void *)normals);
    const dReal verts[] = {0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0};
    const dTriIndex idx[] = {0, 1, 2};
    dGeomTriMeshDataBuildSimple1(data, verts, 3, idx, 3, normals + 1);
    EXPECT_EQ(dGeomTriMeshDataGet(data, TRIMESH_FACE_NORMALS), (void *)(normals + 1));
    dGeomTriMeshDataBuildSingle1(data, verts, 16, 3, idx, 3, 12, NULL);
    EXPECT_EQ(dGeomTriMeshDataGet(data, TRIMESH_FACE_NORMALS), nullptr);
    dGeomTriMeshDataBuildDouble1(data, NULL, 24, 0, idx, 3, 12, normals);
    EXPECT_EQ(dGeomTriMeshDataGet(data, TRIMESH_FACE_NORMALS), (void *)normals);
    dGeomTriMeshDataDestroy(data);
    dGeomTriMeshDataDestroy(NULL);
}

// A 100 × 100 flat grid (20,000 triangles): every shared edge is flat and goes to neither
// triangle, so exactly the edges along the grid's rim keep their bits, in every triangle.
TEST_F(MeshData, LargeGridKeepsExactlyItsRimEdges)
{
    const TestMesh grid = makeGrid(100, 100, 1.0f);
    MeshGeom mesh(grid);
    dGeomTriMeshDataPreprocess(mesh.data);
    int rimEdges = 0;
    for (size_t t = 0; t < grid.triangleCount(); t++) {
        const unsigned char flags = FlagsOf(mesh.data, (int)t);
        for (int k = 0; k < 3; k++) {
            const int l = (k + 1) % 3;
            const float xa = grid.corner(t, k, 0), ya = grid.corner(t, k, 1);
            const float xb = grid.corner(t, l, 0), yb = grid.corner(t, l, 1);
            const bool rim = (xa == xb && (xa == 0 || xa == 100)) || (ya == yb && (ya == 0 || ya == 100));
            rimEdges += rim;
            ASSERT_EQ((flags >> k) & 1, rim ? 1 : 0) << "triangle " << t << " edge " << k;
        }
    }
    EXPECT_EQ(rimEdges, 400);
}

TEST_F(MeshData, ArgumentReports)
{
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    const dReal verts[] = {0, 0, 0, 0};
    const dTriIndex idx[] = {0, 0, 0};
    EXPECT_KORV_DEBUG(dGeomTriMeshDataBuildSimple(NULL, verts, 1, idx, 3), 2,
                      "argument not trimesh data in dGeomTriMeshDataBuildSingle1()");
    EXPECT_KORV_DEBUG(dGeomTriMeshDataSet(data, 1, NULL), 2, "invalid data type in dGeomTriMeshDataSet()");
    EXPECT_KORV_DEBUG(dGeomTriMeshDataBuildDouble(data, verts, 24, -3, idx, 3, 12), 2,
                      "Bad argument(s) in dGeomTriMeshDataBuildDouble1()");
    dGeomTriMeshDataDestroy(data);
}

} // namespace
