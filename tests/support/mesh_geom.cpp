/*
 * Packs a test mesh into host-style arrays, builds trimesh data over them and creates geoms on
 * that data. Construction runs pack, create, build, geom; destruction runs the other way, because
 * the derived destructor destroys its geom before the base destroys the data. A helper gathers the
 * contacts of one collision call, and another makes a two-triangle square.
 */
#include "support/mesh_geom.h"

namespace korvtest {

MeshData::MeshData(const TestMesh &mesh, bool doubles) : source(mesh)
{
    packed = packMesh(mesh, doubles, doubles ? 24 : 12, 12);
    data = dGeomTriMeshDataCreate();
    rebuild();
}

MeshData::~MeshData()
{
    dGeomTriMeshDataDestroy(data);
}

dGeomID MeshData::createGeom(dSpaceID space) const
{
    return dCreateTriMesh(space, data, NULL, NULL, NULL);
}

MeshGeom::MeshGeom(const TestMesh &mesh, dSpaceID space, bool doubles) : MeshData(mesh, doubles)
{
    geom = createGeom(space);
}

MeshGeom::~MeshGeom()
{
    dGeomDestroy(geom);
}

void MeshData::rebuild()
{
    if (packed.doubles) {
        // The third count is of indices, not triangles: the two-triangle square passes 6.
        dGeomTriMeshDataBuildDouble(data, packed.vertices(), (int)packed.vertexStride, (int)packed.vertexCount,
                                    packed.indices(), (int)packed.triangleCount * 3, (int)packed.triStride);
    } else {
        dGeomTriMeshDataBuildSingle(data, packed.vertices(), (int)packed.vertexStride, (int)packed.vertexCount,
                                    packed.indices(), (int)packed.triangleCount * 3, (int)packed.triStride);
    }
}

std::vector<dContactGeom> Collide(dGeomID g1, dGeomID g2, int budget, int extraFlags)
{
    std::vector<dContactGeom> contacts((size_t)budget);
    // Budget and flags share one int, so extraFlags must not overlap the budget's bits. The last
    // argument is the byte step between contact records.
    const int n = dCollide(g1, g2, budget | extraFlags, contacts.data(), (int)sizeof(dContactGeom));
    contacts.resize((size_t)n);
    return contacts;
}

TestMesh MakeSquare(float h)
{
    TestMesh mesh;
    const uint32_t a = mesh.addVertex(-h, -h, 0);
    const uint32_t b = mesh.addVertex(h, -h, 0);
    const uint32_t c = mesh.addVertex(h, h, 0);
    const uint32_t d = mesh.addVertex(-h, h, 0);
    mesh.addTriangle(a, b, c);
    mesh.addTriangle(a, c, d);
    return mesh;
}

} // namespace korvtest
