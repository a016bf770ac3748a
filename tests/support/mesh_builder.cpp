// Test meshes and their packing into strided host records.

#include "mesh_builder.h"

#include <assert.h>
#include <string.h>

#include <random>

namespace korvtest {

// Vertices lie flat, three floats each, and the result is the index to pass to addTriangle.
// Nothing is merged: equal coordinates get a new index.
uint32_t TestMesh::addVertex(float x, float y, float z)
{
    vertices.push_back(x);
    vertices.push_back(y);
    vertices.push_back(z);
    return uint32_t(vertexCount() - 1);
}

void TestMesh::addTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

// Keeps all vertices, including those no longer used, so the copied indices stay valid unchanged.
// n must not exceed the number of triangles.
TestMesh TestMesh::firstTriangles(size_t n) const
{
    TestMesh m;
    m.vertices = vertices;
    m.indices.assign(indices.begin(), indices.begin() + 3 * n);
    return m;
}

// Yields (nx + 1) * (ny + 1) vertices, row by row along x, and 2 * nx * ny triangles. With a
// positive cell they are wound counter-clockwise seen from +z, so the normals point up.
TestMesh makeTerrain(int nx, int ny, float cell, const std::function<float(float, float)> &height)
{
    TestMesh m;
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            const float x = float(i) * cell;
            const float y = float(j) * cell;
            m.addVertex(x, y, height(x, y));
        }
    }
    const uint32_t row = uint32_t(nx + 1);
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            // For nx = 2 a row has 3 vertices, so the first cell has corners 0, 1, 4, 3 and gives
            // triangles (0, 1, 4) and (0, 4, 3), split along the diagonal 0-4.
            const uint32_t a = uint32_t(j) * row + uint32_t(i);
            m.addTriangle(a, a + 1, a + row + 1);
            m.addTriangle(a, a + row + 1, a + row);
        }
    }
    return m;
}

TestMesh makeGrid(int nx, int ny, float cell, float x0, float y0)
{
    TestMesh m = makeTerrain(nx, ny, cell, [](float, float) { return 0.0f; });
    for (size_t v = 0; v < m.vertexCount(); v++) {
        m.vertices[3 * v] += x0;
        m.vertices[3 * v + 1] += y0;
    }
    return m;
}

TestMesh makeSoup(int count, uint32_t seed, float extent)
{
    // The generator is local and starts from the seed, so earlier calls do not influence the soup.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-extent, extent);
    TestMesh m;
    for (int t = 0; t < count; t++) {
        const uint32_t a = m.addVertex(coord(rng), coord(rng), coord(rng));
        const uint32_t b = m.addVertex(coord(rng), coord(rng), coord(rng));
        const uint32_t c = m.addVertex(coord(rng), coord(rng), coord(rng));
        // No two triangles share a vertex index, so there is no connectivity to find.
        m.addTriangle(a, b, c);
    }
    return m;
}

TestMesh makeDegenerate()
{
    TestMesh m;
    // An ordinary triangle and a copy of it over duplicate vertices.
    const uint32_t a = m.addVertex(0, 0, 0), b = m.addVertex(1, 0, 0), c = m.addVertex(0, 1, 0);
    const uint32_t a2 = m.addVertex(0, 0, 0), b2 = m.addVertex(1, 0, 0), c2 = m.addVertex(0, 1, 0);
    m.addTriangle(a, b, c);
    m.addTriangle(a2, b2, c2);
    // Collinear corners: zero area.
    const uint32_t l0 = m.addVertex(2, 2, 2), l1 = m.addVertex(3, 3, 3), l2 = m.addVertex(4, 4, 4);
    m.addTriangle(l0, l1, l2);
    // A repeated index and a single point.
    m.addTriangle(b, b, c);
    m.addTriangle(l1, l1, l1);
    // Two corners at equal coordinates under different indices.
    m.addTriangle(a, a2, c);
    // The same triangle several times.
    for (int i = 0; i < 4; i++) {
        // With the first triangle above, this makes five over the same three indices.
        m.addTriangle(a, b, c);
    }
    // A few ordinary ones elsewhere.
    const uint32_t p = m.addVertex(-3, 1, 0.5f), q = m.addVertex(-2, 1, 0.5f), r = m.addVertex(-3, 2, 1);
    m.addTriangle(p, q, r);
    // Shares the edge q-r with the triangle before it and reaches over to a corner of the
    // collinear one.
    m.addTriangle(q, r, l0);
    return m;
}

TestMesh makeCube(float hx, float hy, float hz, float cx, float cy, float cz)
{
    TestMesh m;
    for (int i = 0; i < 8; i++) {
        // The bits of i choose the signs for x, y and z: corner 5 (binary 101) is at +hx, -hy,
        // +hz. The face table below depends on this numbering.
        m.addVertex(cx + ((i & 1) ? hx : -hx), cy + ((i & 2) ? hy : -hy), cz + ((i & 4) ? hz : -hz));
    }
    // Faces −x, +x, −y, +y, −z, +z, each as two triangles wound outward.
    static const uint32_t faces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                                          {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
    for (const auto &f : faces) {
        m.addTriangle(f[0], f[1], f[2]);
    }
    return m;
}

// x must leave room for size in float precision: at x = 16777216 a size of 1 is rounded away, and
// the first two corners coincide.
TestMesh makeFarFromOrigin(int count, float x, float size)
{
    TestMesh m;
    for (int t = 0; t < count; t++) {
        // Eight triangles to a row along y, then the next row in z, spaced 1.5 sizes apart so that
        // they do not touch. With size 2, t = 9 lands at y = 3, z = 3.
        const float y = float(t % 8) * size * 1.5f;
        const float z = float(t / 8) * size * 1.5f;
        const uint32_t a = m.addVertex(x, y, z);
        const uint32_t b = m.addVertex(x + size, y, z);
        const uint32_t c = m.addVertex(x, y + size, z + size * 0.5f);
        m.addTriangle(a, b, c);
    }
    return m;
}

PackedMesh packMesh(const TestMesh &mesh, bool doubles, unsigned vertexStride, unsigned triStride)
{
    assert(vertexStride % 4 == 0 && triStride % 4 == 0);
    assert(vertexStride >= (doubles ? 24u : 12u) && triStride >= 12u);
    PackedMesh p;
    p.doubles = doubles;
    p.vertexStride = vertexStride;
    p.triStride = triStride;
    p.vertexCount = unsigned(mesh.vertexCount());
    p.triangleCount = unsigned(mesh.triangleCount());

    const size_t vertexBytes = size_t(vertexStride) * p.vertexCount;
    // Whole 64-bit words keep the start aligned for doubles, and one spare word follows the data,
    // so even an empty mesh has storage. Three 12-byte records take 36 bytes: 5 words plus 1. The
    // all-ones fill reads as NaN, so a reader that strays into the padding gets no plausible
    // coordinate.
    p.vertexStorage.assign((vertexBytes + 7) / 8 + 1, ~uint64_t(0));
    unsigned char *vb = reinterpret_cast<unsigned char *>(p.vertexStorage.data());
    for (size_t v = 0; v < mesh.vertexCount(); v++) {
        unsigned char *record = vb + v * vertexStride;
        for (int k = 0; k < 3; k++) {
            if (doubles) {
                const double d = mesh.vertices[3 * v + k];
                // Copied bytewise because a stride need only be a multiple of 4: with 28, the
                // second record's doubles are not 8-byte aligned.
                memcpy(record + 8 * k, &d, sizeof(d));
            } else {
                memcpy(record + 4 * k, &mesh.vertices[3 * v + k], sizeof(float));
            }
        }
    }

    const size_t indexBytes = size_t(triStride) * p.triangleCount;
    // In the gaps an index reads as 0xFFFFFFFF, far beyond the vertex count of a test mesh.
    p.indexStorage.assign((indexBytes + 7) / 8 + 1, ~uint64_t(0));
    unsigned char *ib = reinterpret_cast<unsigned char *>(p.indexStorage.data());
    for (size_t t = 0; t < mesh.triangleCount(); t++) {
        // With a stride of 16, triangle 2 starts at byte 32 and the last 4 bytes of its record
        // keep the fill.
        memcpy(ib + t * triStride, &mesh.indices[3 * t], 3 * sizeof(uint32_t));
    }
    return p;
}

} // namespace korvtest
