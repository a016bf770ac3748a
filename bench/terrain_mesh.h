// The 100,000-triangle terrain mesh the collision-tree benchmarks build and query: a 250 x 200 grid
// of 0.5 m cells, two triangles each, heights from a few waves plus a little noise. Shared by
// trees.cpp and rays.cpp.
#ifndef KORV_BENCH_TERRAIN_MESH_H
#define KORV_BENCH_TERRAIN_MESH_H

#include <math.h>
#include <random>
#include <vector>
#include <korv/collision.h>
#include "PELZOR/Pelzor.h"

namespace {

const int kCellsX = 250, kCellsY = 200; // 100,000 triangles

struct Mesh {
    std::vector<float> vertices;  // x, y, z
    std::vector<dTriIndex> indices; // three per triangle
    size_t triangles() const { return indices.size() / 3; }
    size_t points() const { return vertices.size() / 3; }
};

inline Mesh terrain()
{
    Mesh m;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int j = 0; j <= kCellsY; ++j) {
        for (int i = 0; i <= kCellsX; ++i) {
            const float x = 0.5f * (float)i, y = 0.5f * (float)j;
            m.vertices.push_back(x);
            m.vertices.push_back(y);
            m.vertices.push_back(2.0f * sinf(0.1f * x) * cosf(0.13f * y) + 0.5f * sinf(0.7f * x + 0.3f * y) + noise(rng));
        }
    }
    const dTriIndex row = kCellsX + 1;
    for (dTriIndex j = 0; j < (dTriIndex)kCellsY; ++j) {
        for (dTriIndex i = 0; i < (dTriIndex)kCellsX; ++i) {
            const dTriIndex a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            for (dTriIndex v : {a, b, d, a, d, c}) {
                m.indices.push_back(v);
            }
        }
    }
    return m;
}

// The collision component's view of the mesh (single precision, packed records).
inline void bindMesh(Pelzor::MeshInterface &mi, const Mesh &mesh)
{
    mi.SetNbTriangles((udword)mesh.triangles());
    mi.SetNbVertices((udword)mesh.points());
    mi.SetPointers(reinterpret_cast<const QirMaths::IndexedTriangle *>(mesh.indices.data()),
                   reinterpret_cast<const QirMaths::Point *>(mesh.vertices.data()));
    mi.SetStrides(12, 12);
    mi.SetSingle(true);
}

} // namespace

#endif
