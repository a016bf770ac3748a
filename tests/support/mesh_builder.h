// Triangle meshes for the collision-tree and triangle-mesh tests: a flat grid, a terrain from a
// height function, a random soup, degenerate triangles, a closed cube and tiny triangles far from
// the origin, as plain vertex and index arrays; and their packing into the strided single- or
// double-precision records a host hands to the library.
#ifndef KORV_TESTS_SUPPORT_MESH_BUILDER_H
#define KORV_TESTS_SUPPORT_MESH_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

namespace korvtest {

struct TestMesh {
    std::vector<float> vertices;   // x, y, z per vertex
    std::vector<uint32_t> indices; // three vertex indices per triangle

    size_t vertexCount() const { return vertices.size() / 3; }
    size_t triangleCount() const { return indices.size() / 3; }
    uint32_t addVertex(float x, float y, float z);
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);
    // Coordinate `axis` of corner `k` of triangle `t`.
    float corner(size_t t, int k, int axis) const { return vertices[3 * indices[3 * t + k] + axis]; }
    // The first `n` triangles (all vertices kept).
    TestMesh firstTriangles(size_t n) const;
};

// nx × ny cells of two triangles each in the plane z = 0, from (x0, y0), counter-clockwise seen
// from +z.
TestMesh makeGrid(int nx, int ny, float cell, float x0 = 0.0f, float y0 = 0.0f);
// The same grid with each vertex lifted to z = height(x, y).
TestMesh makeTerrain(int nx, int ny, float cell, const std::function<float(float, float)> &height);
// `count` independent triangles with corners drawn uniformly in [−extent, extent]³ (fixed seed).
TestMesh makeSoup(int count, uint32_t seed, float extent = 10.0f);
// Zero-area triangles (collinear corners, one point repeated), triangles repeating a vertex index,
// duplicate vertices at equal coordinates under different indices, between ordinary triangles.
TestMesh makeDegenerate();
// A closed box of twelve triangles with outward winding.
TestMesh makeCube(float hx, float hy, float hz, float cx = 0.0f, float cy = 0.0f, float cz = 0.0f);
// A strip of `count` triangles with 1 cm edges around x = `x`.
TestMesh makeFarFromOrigin(int count, float x = 1000.0f, float size = 0.01f);

// A mesh laid out in host records: vertex records of `vertexStride` bytes holding x, y, z as
// floats or doubles, triangle records of `triStride` bytes starting with three 32-bit indices.
// Bytes between the values are filled with 0xFF, so reading the wrong bytes shows as NaN or as an
// index far out of range.
struct PackedMesh {
    std::vector<uint64_t> vertexStorage;
    std::vector<uint64_t> indexStorage;
    bool doubles = false;
    unsigned vertexStride = 12;
    unsigned triStride = 12;
    unsigned vertexCount = 0;
    unsigned triangleCount = 0;

    const void *vertices() const { return vertexStorage.data(); }
    const void *indices() const { return indexStorage.data(); }
    void *mutableVertices() { return vertexStorage.data(); }
    void *mutableIndices() { return indexStorage.data(); }
};

// Doubles need vertexStride >= 24; all strides must be multiples of 4.
PackedMesh packMesh(const TestMesh &mesh, bool doubles, unsigned vertexStride, unsigned triStride);

} // namespace korvtest

#endif
