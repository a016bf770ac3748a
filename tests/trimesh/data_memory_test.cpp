// Mesh data without memory and with indices past its vertices: a build whose collision tree cannot
// be had is reported and leaves a mesh that collides with nothing until a build succeeds; a
// preprocessing without memory leaks nothing; the links that keep dropped buffers may be refused;
// an index at or beyond the vertex count is a bad argument.

#include <stdarg.h>
#include <stdio.h>
#include <new>
#include <string>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvinit.h>
#include "support/global_new.h"
#include "support/library_fixture.h"
#include "support/memory.h"
#include "support/reports.h"
#include "collision_trimesh_internal.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshDataMemory : public LibraryFixture {};

// Records the last warning without allocating: the reports under test come while the global
// allocation is failing, where MessageRecorder could not store them.
class FixedMessageRecorder {
public:
    FixedMessageRecorder() : m_previous(dGetMessageHandler()) { s_count = 0; dSetMessageHandler(&handler); }
    ~FixedMessageRecorder() { dSetMessageHandler(m_previous); }
    int count() const { return s_count; }
    int num() const { return s_num; }
    std::string text() const { return s_text; }

private:
    static void handler(int num, const char *msg, va_list ap)
    {
        s_count++;
        s_num = num;
        vsnprintf(s_text, sizeof(s_text), msg, ap);
    }
    dMessageFunction *m_previous;
    static int s_count, s_num;
    static char s_text[512];
};
int FixedMessageRecorder::s_count, FixedMessageRecorder::s_num;
char FixedMessageRecorder::s_text[512];

const char kRefusedBuild[] = "mesh data could not be built: out of memory in ";

std::string refusedBuildIn(const char *function)
{
    return std::string(kRefusedBuild) + function + "() [korv/src/collision_trimesh_pelzor:";
}

// A sphere sunk into the middle of the grid: contacts while the mesh has its tree.
size_t contactsWithSphere(dGeomID mesh)
{
    dGeomID sphere = dCreateSphere(NULL, REAL(0.5));
    dGeomSetPosition(sphere, REAL(2.1), REAL(1.9), REAL(0.3));
    const size_t n = Collide(mesh, sphere).size();
    dGeomDestroy(sphere);
    return n;
}

// Every global allocation of a build refused in turn, in both precisions: each refused build
// reports once, names its builder, holds no triangles and collides with nothing, leaks nothing,
// and the next build with memory collides again.
TEST_F(MeshDataMemory, BuildWithoutMemoryIsReportedAndCollidesWithNothing)
{
    for (bool doubles : {false, true}) {
        SCOPED_TRACE(doubles ? "doubles" : "singles");
        MeshGeom mesh(makeGrid(4, 4, 1.0f), NULL, doubles);
        ASSERT_GT(contactsWithSphere(mesh.geom), 0u);
        // the blocks of the tree: a refused build holds none of them, and nothing else
        const long built = GlobalNew::liveBlocks();
        dGeomTriMeshDataBuildSingle(mesh.data, NULL, 12, 0, NULL, 0, 12);
        const long treeBlocks = built - GlobalNew::liveBlocks();
        ASSERT_GT(treeBlocks, 0);
        int refused = 0;
        for (long allowed = 0;; allowed++) {
            mesh.rebuild();
            const long before = GlobalNew::liveBlocks();
            FixedMessageRecorder reports;
            {
                ScopedNewFailure failing(allowed);
                mesh.rebuild();
            }
            if (reports.count() == 0) {
                EXPECT_EQ(GlobalNew::liveBlocks(), before);
                EXPECT_EQ(dGeomTriMeshGetTriangleCount(mesh.geom), 32);
                break;
            }
            refused++;
            EXPECT_EQ(GlobalNew::liveBlocks(), before - treeBlocks) << allowed;
            ASSERT_EQ(reports.count(), 1);
            EXPECT_EQ(reports.num(), 2);
            EXPECT_EQ(reports.text().find(refusedBuildIn(doubles ? "dGeomTriMeshDataBuildDouble1"
                                                                 : "dGeomTriMeshDataBuildSingle1")),
                      0u)
                << reports.text();
            EXPECT_EQ(dGeomTriMeshGetTriangleCount(mesh.geom), 0);
            EXPECT_EQ(contactsWithSphere(mesh.geom), 0u);
            ASSERT_LT(allowed, 1000);
        }
        EXPECT_GE(refused, 3) << "the tree build allocates its index list, node pool and flat tree";
        EXPECT_GT(contactsWithSphere(mesh.geom), 0u);
    }
}

// The use flags of a closed box (twelve triangles), with every global allocation of the
// preprocessing refused in turn: nothing leaks and nothing is installed, so a later call works.
TEST_F(MeshDataMemory, PreprocessWithoutMemoryLeaksNothing)
{
    MeshGeom mesh(makeCube(1, 1, 1));
    int refused = 0;
    for (long allowed = 0;; allowed++) {
        const long before = GlobalNew::liveBlocks();
        bool threw = false;
        try {
            ScopedNewFailure failing(allowed);
            dGeomTriMeshDataPreprocess(mesh.data);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        unsigned char *buf = NULL;
        int len = 0;
        dGeomTriMeshDataGetBuffer(mesh.data, &buf, &len);
        if (buf != NULL) {
            EXPECT_FALSE(threw);
            EXPECT_EQ(GlobalNew::liveBlocks(), before + 1) << "the flags alone stay";
            break;
        }
        refused++;
        EXPECT_EQ(GlobalNew::liveBlocks(), before) << "after " << allowed << " allocations";
        ASSERT_LT(allowed, 100);
    }
    EXPECT_EQ(refused, 3) << "flags, edge records and the marks of concave vertices";
}

// A build drops the installed buffer onto a list the data keeps; when the allocator refuses the
// link the build is refused as out of memory and the buffer stays installed over an empty mesh;
// installing a buffer over one that cannot be dropped is refused the same way. Nothing leaks.
TEST(MeshDataLinks, RefusedLinkRefusesBuildOrInstall)
{
    CountingAllocator memory;
    const long globalBefore = GlobalNew::liveBlocks();
    ASSERT_EQ(dInitKORV2(0), 1);
    {
        MeshGeom mesh(MakeSquare(1));
        dGeomTriMeshDataPreprocess(mesh.data);
        unsigned char *installed = NULL;
        int len = 0;
        dGeomTriMeshDataGetBuffer(mesh.data, &installed, &len);
        ASSERT_NE(installed, nullptr);

        MessageRecorder reports;
        memory.failAfter(0);
        mesh.rebuild();
        unsigned char *mine = new unsigned char[2]{1, 2};
        dGeomTriMeshDataSetBuffer(mesh.data, mine);
        memory.failAfter(-1);
        ASSERT_EQ(reports.count(), 2u);
        EXPECT_EQ(reports.reports()[0].text.find(refusedBuildIn("dGeomTriMeshDataBuildSingle1")), 0u);
        EXPECT_EQ(reports.reports()[1].text.find("buffer not installed: out of memory in dGeomTriMeshDataSetBuffer() "
                                                 "[korv/src/collision_trimesh_pelzor:"),
                  0u)
            << reports.reports()[1].text;
        unsigned char *buf = NULL;
        dGeomTriMeshDataGetBuffer(mesh.data, &buf, &len);
        EXPECT_EQ(buf, installed);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(dGeomTriMeshGetTriangleCount(mesh.geom), 0);
        delete[] mine;  // refused, so still the host's

        mesh.rebuild();
        EXPECT_EQ(dGeomTriMeshGetTriangleCount(mesh.geom), 2);
        dGeomTriMeshDataGetBuffer(mesh.data, &buf, &len);
        EXPECT_EQ(buf, nullptr);
        dGeomTriMeshDataSetBuffer(mesh.data, installed);  // the dropped buffer, installed again
        dGeomTriMeshDataGetBuffer(mesh.data, &buf, &len);
        EXPECT_EQ(buf, installed);
    }
    dCloseKORV();
    EXPECT_EQ(GlobalNew::liveBlocks(), globalBefore);
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
}

// Every corner must name a vertex: the tree build and each triangle fetch read the vertex an
// index names. Only the three indices of each record count (the padding after them is 0xFF).
TEST_F(MeshDataMemory, IndexAtOrPastVertexCountIsBadArgument)
{
    TestMesh square = MakeSquare(1);
    PackedMesh wide = packMesh(square, false, 16, 16);
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(data, wide.vertices(), 16, 4, wide.indices(), 6, 16);
    EXPECT_EQ(data->Mesh.GetNbTriangles(), 2u) << "padding is not an index";

    // the last corner of the second triangle names vertex 4 of 4
    uint32_t *second = (uint32_t *)((unsigned char *)wide.mutableIndices() + 16);
    second[2] = 4;
    EXPECT_KORV_DEBUG(dGeomTriMeshDataBuildSingle(data, wide.vertices(), 16, 4, wide.indices(), 6, 16), 2,
                      "Bad argument(s) in dGeomTriMeshDataBuildSingle1()");
    PackedMesh doubles = packMesh(square, true, 24, 12);
    ((uint32_t *)doubles.mutableIndices())[0] = 0xFFFFFFFFu;
    EXPECT_KORV_DEBUG(dGeomTriMeshDataBuildDouble(data, doubles.vertices(), 24, 4, doubles.indices(), 6, 12), 2,
                      "Bad argument(s) in dGeomTriMeshDataBuildDouble1()");
    // a vertex count one short of what the indices name
    const dReal verts[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    const dTriIndex idx[] = {0, 1, 2};
    EXPECT_KORV_DEBUG(dGeomTriMeshDataBuildSimple(data, verts, 2, idx, 3), 2,
                      "Bad argument(s) in dGeomTriMeshDataBuildSingle1()");
    dGeomTriMeshDataBuildSimple(data, verts, 3, idx, 3);
    EXPECT_EQ(data->Mesh.GetNbTriangles(), 1u);
    dGeomTriMeshDataDestroy(data);
}

} // namespace
