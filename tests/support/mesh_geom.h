// Meshes as a host sets them up: the host's arrays kept in place with the data built over them
// (geoms made on it share it), or one mesh geom that owns its data and arrays; and a collision
// call that returns the contacts as a vector.
#ifndef KORV_TESTS_SUPPORT_MESH_GEOM_H
#define KORV_TESTS_SUPPORT_MESH_GEOM_H

#include <memory>
#include <vector>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include "support/mesh_builder.h"

namespace korvtest {

// The host side of a mesh: its arrays (kept alive and in place: vertices 12 bytes apart, or 24
// in double precision, triangles 12) and the data built over them. Geoms made on it with
// createGeom must be destroyed before it.
struct MeshData {
    explicit MeshData(const TestMesh &mesh, bool doubles = false);
    ~MeshData();
    MeshData(const MeshData &) = delete;
    MeshData &operator=(const MeshData &) = delete;

    // Rebuilds the data from the current arrays (after the host changed them).
    void rebuild();
    dGeomID createGeom(dSpaceID space = NULL) const;
    // Vertex `index` in the host's float array (single precision, stride 12).
    float *vertex(uint32_t index) { return (float *)packed.mutableVertices() + 3 * index; }

    TestMesh source;
    PackedMesh packed;
    dTriMeshDataID data = NULL;
};

// One mesh geom on data of its own.
struct MeshGeom : MeshData {
    MeshGeom(const TestMesh &mesh, dSpaceID space = NULL, bool doubles = false);
    ~MeshGeom();

    dGeomID geom = NULL;
};

// dCollide with room for `budget` contacts.
std::vector<dContactGeom> Collide(dGeomID g1, dGeomID g2, int budget = 64, int extraFlags = 0);

// The two triangles of the square [−h, h]² in the plane z = 0, counter-clockwise from +z.
TestMesh MakeSquare(float h);

} // namespace korvtest

#endif
