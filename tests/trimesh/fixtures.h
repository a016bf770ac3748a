// Shared set-up of the triangle-mesh tests: a mesh geom that owns its data and the host's arrays,
// and a collision call that returns the contacts as a vector.
#ifndef KORV_TESTS_TRIMESH_FIXTURES_H
#define KORV_TESTS_TRIMESH_FIXTURES_H

#include <memory>
#include <vector>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include "support/mesh_builder.h"

namespace korvtest {

// The host side of a mesh: its arrays (kept alive and in place), the data built over them and
// one geom on that data.
struct MeshGeom {
    MeshGeom(const TestMesh &mesh, dSpaceID space = NULL, bool doubles = false);
    ~MeshGeom();
    MeshGeom(const MeshGeom &) = delete;
    MeshGeom &operator=(const MeshGeom &) = delete;

    // Rebuilds the data from the current arrays (after the host changed them).
    void rebuild();
    // Vertex `index` in the host's float array (single precision, stride 12).
    float *vertex(uint32_t index) { return (float *)packed.mutableVertices() + 3 * index; }

    TestMesh source;
    PackedMesh packed;
    dTriMeshDataID data = NULL;
    dGeomID geom = NULL;
};

// dCollide with room for `budget` contacts.
std::vector<dContactGeom> Collide(dGeomID g1, dGeomID g2, int budget = 64, int extraFlags = 0);

// The two triangles of the square [−h, h]² in the plane z = 0, counter-clockwise from +z.
TestMesh MakeSquare(float h);

} // namespace korvtest

#endif
