// The mesh interface: fetching in single and double precision through strided records, the
// fetches that report vertex indices, pointer-width offsets, the degenerate count and remapping.

#include "tree_oracle.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

using namespace Pelzor;
using namespace pelzortest;
using QirMaths::IndexedTriangle;
using QirMaths::Point;
using korvtest::PackedMesh;
using korvtest::TestMesh;

namespace {

// The Point cast only carries the address; SetSingle decides whether the records are read as
// floats or doubles. An ASSERT in a helper leaves the helper alone, not the calling test, so a
// caller that depends on the binding checks it again with IsValid.
void bindPacked(MeshInterface &mi, const PackedMesh &p)
{
    mi.SetNbTriangles(p.triangleCount);
    mi.SetNbVertices(p.vertexCount);
    ASSERT_TRUE(mi.SetPointers(static_cast<const IndexedTriangle *>(p.indices()), static_cast<const Point *>(p.vertices())));
    ASSERT_TRUE(mi.SetStrides(p.triStride, p.vertexStride));
    mi.SetSingle(!p.doubles);
}

} // namespace

TEST(PelzorMeshInterface, EveryPrecisionAndStrideFetchesTheSameTrianglesAndBuildsTheSameTree)
{
    const TestMesh mesh = korvtest::makeTerrain(9, 7, 0.4f, [](float x, float y) { return 0.3f * x - 0.2f * y * y; });
    MeshInterface reference;
    bindMesh(reference, mesh);
    Model referenceModel;
    PELZORCREATE create;
    create.mIMesh = &reference;
    create.mSettings.mRules = kMeshRules;
    // The float no-leaf layout stores boxes without quantization, so they can be compared exactly
    // with those of the other bindings.
    create.mNoLeaf = true;
    create.mQuantized = false;
    ASSERT_TRUE(referenceModel.Build(create));
    const auto referenceNodes = viewTree(*referenceModel.GetTree(), referenceModel.GetModelCode());

    // Three floats take 12 bytes and three doubles 24, so these are the smallest strides for each
    // precision. Larger ones leave padding that a fetch has to step over.
    struct Layout {
        bool doubles;
        unsigned vertexStride;
    } layouts[] = {{false, 12}, {false, 16}, {false, 24}, {false, 32}, {true, 24}, {true, 32}};
    for (const Layout &l : layouts) {
        for (unsigned triStride : {12u, 16u, 24u, 32u}) {
            const PackedMesh packed = korvtest::packMesh(mesh, l.doubles, l.vertexStride, triStride);
            MeshInterface mi;
            bindPacked(mi, packed);
            ASSERT_TRUE(mi.IsValid());
            for (udword t = 0; t < mi.GetNbTriangles(); t++) {
                VertexPointers vp;
                // For doubles the fetched pointers lead into this area, so it must live as long as
                // they are used. The second fetch gets an area of its own and cannot overwrite the
                // first one's result.
                ConversionArea vc;
                mi.GetTriangle(vp, t, vc);
                VertexPointersEx vpe;
                ConversionArea vce;
                mi.GetExTriangle(vpe, t, vce);
                for (int k = 0; k < 3; k++) {
                    for (int a = 0; a < 3; a++) {
                        // Exact equality is right even for doubles: a float widened to double and
                        // rounded back is unchanged.
                        ASSERT_EQ((*vp.Vertex[k])[a], mesh.corner(t, k, a)) << l.doubles << " " << l.vertexStride;
                        ASSERT_EQ((*vpe.vp.Vertex[k])[a], mesh.corner(t, k, a));
                    }
                    ASSERT_EQ(vpe.Index[k], mesh.indices[3 * t + k]);
                    // Doubles are converted into the caller's area, while floats are not copied
                    // and the pointer goes straight to the host's record. With a stride of 16,
                    // vertex 5 lies 80 bytes from the start.
                    if (l.doubles) {
                        EXPECT_EQ(vp.Vertex[k], &vc[k]);
                        EXPECT_EQ(vpe.vp.Vertex[k], &vce[k]);
                    } else {
                        EXPECT_EQ(reinterpret_cast<const unsigned char *>(vp.Vertex[k]),
                                  static_cast<const unsigned char *>(packed.vertices()) +
                                      size_t(mesh.indices[3 * t + k]) * l.vertexStride);
                    }
                }
            }
            // The same triangles give the same tree, record for record.
            Model model;
            // Only the mesh changes in the record, so any difference between the trees comes from
            // fetching.
            create.mIMesh = &mi;
            ASSERT_TRUE(model.Build(create));
            const auto nodes = viewTree(*model.GetTree(), model.GetModelCode());
            // The sizes must agree before the loop indexes both lists with one counter.
            ASSERT_EQ(nodes.size(), referenceNodes.size());
            for (size_t i = 0; i < nodes.size(); i++) {
                ASSERT_TRUE(nodes[i].box.min == referenceNodes[i].box.min && nodes[i].box.max == referenceNodes[i].box.max);
                ASSERT_EQ(nodes[i].triangles, referenceNodes[i].triangles);
            }
        }
    }
}

TEST(PelzorMeshInterface, DoublesAreRoundedToTheNearestFloat)
{
    // The values are chosen to be inexact as floats: 1 + 1e-9 rounds to 1, 1e-40 falls in the
    // subnormal range, and 16777217, which is 2 to the 24th plus 1, lies halfway between two
    // floats and goes to 16777216.
    const double verts[9] = {0.1, 1.0 + 1e-9, -2.5, 1e-40, 3.0000001, 16777217.0, 0, 0, 0};
    const dTriIndex tri[3] = {0, 1, 2};
    MeshInterface mi;
    mi.SetNbTriangles(1);
    mi.SetNbVertices(3);
    ASSERT_TRUE(mi.SetPointers(reinterpret_cast<const IndexedTriangle *>(tri), reinterpret_cast<const Point *>(verts)));
    ASSERT_TRUE(mi.SetStrides(12, 24));
    mi.SetSingle(false);
    VertexPointers vp;
    ConversionArea vc;
    mi.GetTriangle(vp, 0, vc);
    for (int k = 0; k < 3; k++) {
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ((*vp.Vertex[k])[a], float(verts[3 * k + a]));
        }
    }
    EXPECT_EQ(mi.CheckTopology(), 0u);
}

TEST(PelzorMeshInterface, SettersRefuseBadValuesAndKeepTheOldOnes)
{
    MeshInterface mi;
    EXPECT_FALSE(mi.IsValid());
    EXPECT_EQ(mi.GetTriStride(), 12u);
    EXPECT_EQ(mi.GetVertexStride(), 12u);
    // These values differ from the defaults of 12, so the later checks can tell a kept stride from
    // a reset one.
    EXPECT_TRUE(mi.SetStrides(16, 20));
    // Each refused call has one bad value and one good one. Neither may be stored: the pair is
    // taken whole or not at all, and 16 and 20 remain.
    EXPECT_FALSE(mi.SetStrides(11, 12));
    EXPECT_FALSE(mi.SetStrides(12, 11));
    EXPECT_EQ(mi.GetTriStride(), 16u);
    EXPECT_EQ(mi.GetVertexStride(), 20u);
    const dTriIndex tri[3] = {0, 1, 2};
    const float v[9] = {};
    // One null pointer refuses both, so the valid one is not stored either.
    EXPECT_FALSE(mi.SetPointers(nullptr, reinterpret_cast<const Point *>(v)));
    EXPECT_FALSE(mi.SetPointers(reinterpret_cast<const IndexedTriangle *>(tri), nullptr));
    EXPECT_EQ(mi.GetTris(), nullptr);
    EXPECT_EQ(mi.GetVerts(), nullptr);
}

// Record offsets are formed in the pointer width: a triangle record 4 GiB and more from the array's
// start is found where it is, not at the 32-bit remainder of its offset. Only a 64-bit build can
// address such records.
#if UINTPTR_MAX > 0xFFFFFFFFu
TEST(PelzorMeshInterface, OffsetsBeyondFourGigabytesDoNotWrap)
{
    const float verts[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    const dTriIndex tri[3] = {0, 1, 2};
    // Times 16 this gives 0x400000010, whose low 32 bits are only 0x10. An offset formed in 32
    // bits would land 16 bytes after the base instead of at the record.
    const udword index = 0x40000001u;
    const udword stride = 16; // index × stride = 0x4'0000'0010: above 2³²
    const uint64_t offset = uint64_t(index) * stride;
    // The base is moved back by the full offset so that record number index falls exactly on tri.
    // No lower record has memory behind it, so only this one may be fetched.
    const uintptr_t base = reinterpret_cast<uintptr_t>(tri) - uintptr_t(offset);
    MeshInterface mi;
    // The count has to exceed the index for the fetched record to be in range.
    mi.SetNbTriangles(index + 1);
    mi.SetNbVertices(4);
    ASSERT_TRUE(mi.SetPointers(reinterpret_cast<const IndexedTriangle *>(base), reinterpret_cast<const Point *>(verts)));
    ASSERT_TRUE(mi.SetStrides(stride, 12));
    VertexPointers vp;
    ConversionArea vc;
    mi.GetTriangle(vp, index, vc);
    // Indices 0, 1 and 2 at a stride of 12 bytes start at floats 0, 3 and 6.
    EXPECT_EQ(vp.Vertex[0], reinterpret_cast<const Point *>(&verts[0]));
    EXPECT_EQ(vp.Vertex[1], reinterpret_cast<const Point *>(&verts[3]));
    EXPECT_EQ(vp.Vertex[2], reinterpret_cast<const Point *>(&verts[6]));

    // The same for a vertex record: vertex 0x40000001 at stride 16.
    const dTriIndex farTri[3] = {0x40000001u, 0x40000001u, 0x40000001u};
    // Vertex 0x40000001 falls on the fourth point, at float 9. All three corners name it, so
    // checking one of them is enough.
    const uintptr_t vbase = reinterpret_cast<uintptr_t>(&verts[9]) - uintptr_t(uint64_t(0x40000001u) * 16);
    MeshInterface mv;
    mv.SetNbTriangles(1);
    mv.SetNbVertices(0x40000002u);
    ASSERT_TRUE(mv.SetPointers(reinterpret_cast<const IndexedTriangle *>(farTri), reinterpret_cast<const Point *>(vbase)));
    ASSERT_TRUE(mv.SetStrides(12, 16));
    mv.GetTriangle(vp, 0, vc);
    EXPECT_EQ(vp.Vertex[0], reinterpret_cast<const Point *>(&verts[9]));
}
#endif

TEST(PelzorMeshInterface, CheckTopologyCountsRepeatedIndicesInSinglePrecisionOnly)
{
    TestMesh mesh;
    for (int i = 0; i < 8; i++) mesh.addVertex(float(i), float(i * i), 1.0f);
    // One triangle has three different indices; the others repeat the first pair, the outer pair
    // and all three. Each counts once however many indices agree, which gives 3.
    mesh.addTriangle(0, 1, 2);
    mesh.addTriangle(5, 5, 7);
    mesh.addTriangle(3, 4, 3);
    mesh.addTriangle(6, 6, 6);
    MeshInterface mi;
    bindMesh(mi, mesh);
    EXPECT_EQ(mi.CheckTopology(), 3u);
    const PackedMesh packed = korvtest::packMesh(mesh, true, 24, 12);
    MeshInterface md;
    bindPacked(md, packed);
    // The same mesh in doubles reports 0, so a zero from a double-precision mesh says nothing
    // about repeated indices.
    EXPECT_EQ(md.CheckTopology(), 0u);
}

TEST(PelzorMeshInterface, RemapClientReordersTheHostsTriangles)
{
    TestMesh mesh = korvtest::makeSoup(3, 1u);
    PackedMesh packed = korvtest::packMesh(mesh, false, 12, 16);
    MeshInterface mi;
    bindPacked(mi, packed);
    // Entry i names the old triangle that moves to place i: the new order is old 2, old 0, old 1.
    const dTriIndex perm[3] = {2, 0, 1};
    ASSERT_TRUE(mi.RemapClient(3, perm));
    const unsigned char *records = static_cast<const unsigned char *>(packed.indices());
    for (int i = 0; i < 3; i++) {
        // A record is 16 bytes, three indices and one extra word, so reading four words shows
        // whether the remap moved or overwrote the padding.
        dTriIndex got[4];
        memcpy(got, records + 16 * i, 16);
        for (int k = 0; k < 3; k++) EXPECT_EQ(got[k], mesh.indices[3 * perm[i] + k]);
        EXPECT_EQ(got[3], 0xFFFFFFFFu) << "the bytes after the indices stay in place";
    }
    // Taken after the successful remap, so that a refused call that still moved something would
    // show. A count other than the mesh's 3, a null permutation and a zero count are each refused.
    std::vector<uint64_t> before = packed.indexStorage;
    EXPECT_FALSE(mi.RemapClient(2, perm));
    EXPECT_FALSE(mi.RemapClient(3, nullptr));
    EXPECT_FALSE(mi.RemapClient(0, perm));
    EXPECT_EQ(packed.indexStorage, before);
}
