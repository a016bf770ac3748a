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

// Two triangles per cell of a grid of (cellsX + 1) x (cellsY + 1) points stored row by row.
inline void appendGridTriangles(int cellsX, int cellsY, std::vector<dTriIndex> *indices)
{
    const dTriIndex row = (dTriIndex)cellsX + 1;
    for (dTriIndex j = 0; j < (dTriIndex)cellsY; ++j) {
        for (dTriIndex i = 0; i < (dTriIndex)cellsX; ++i) {
            const dTriIndex a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            for (dTriIndex v : {a, b, d, a, d, c}) {
                indices->push_back(v);
            }
        }
    }
}

inline Mesh terrainMesh()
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
    appendGridTriangles(kCellsX, kCellsY, &m.indices);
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

// The creation record of a model over `mi` in a layout: one triangle per leaf and the splitting
// rules the library's triangle meshes build with.
inline Pelzor::PELZORCREATE modelRecord(Pelzor::MeshInterface &mi, bool noLeaf, bool quantized)
{
    Pelzor::PELZORCREATE create;
    create.mIMesh = &mi;
    create.mSettings.mLimit = 1;
    create.mSettings.mRules = Pelzor::SPLIT_SPLATTER_POINTS | Pelzor::SPLIT_BEST_AXIS | Pelzor::SPLIT_GEOM_CENTER;
    create.mNoLeaf = noLeaf;
    create.mQuantized = quantized;
    return create;
}

} // namespace

#endif
