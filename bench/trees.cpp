// Build time of the collision tree over a 100,000-triangle mesh in each of the four node layouts
// of the collision component's model (leaf nodes or not, floats or quantized boxes), next to a
// peer engine's bounding-volume tree build over the same mesh (Bullet 3's btBvhTriangleMeshShape,
// quantized, its default).
//
// The mesh is a terrain: a 250 x 200 grid of 0.5 m cells, two triangles each, heights from a few
// waves plus a little noise. The model is built with one triangle per leaf and the splitting rules
// the library's triangle meshes use; Bullet's build includes its pass over the triangles for their
// boxes, as the model's build does. The five builds take turns, one build each per round, for
// `rounds` rounds (default 7); printed: the mean and the fastest build per layout and their ratios
// to Bullet's.
//
//   korv_bench_trees [rounds]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <btBulletCollisionCommon.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "PELZOR/Pelzor.h"
#include "terrain_mesh.h"
#include "turns.h"

namespace {

struct Layout {
    const char *name;
    bool noLeaf, quantized;
};
const Layout kLayouts[4] = {
    {"leaf nodes, floats", false, false},
    {"no-leaf, floats", true, false},
    {"leaf nodes, quantized", false, true},
    {"no-leaf, quantized", true, true},
};

// One build of the model in a layout; its size in bytes, 0 if the build failed.
unsigned buildModel(Pelzor::MeshInterface &mi, const Layout &layout)
{
    const Pelzor::PELZORCREATE create = modelRecord(mi, layout.noLeaf, layout.quantized);
    Pelzor::Model model;
    return model.Build(create) ? model.GetUsedBytes() : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 7;
    if (!dInitKORV2(0) || rounds < 1) {
        fprintf(stderr, "usage: korv_bench_trees [rounds >= 1]\n");
        return 1;
    }
    Mesh mesh = terrainMesh();
    Pelzor::MeshInterface mi;
    bindMesh(mi, mesh);
    btTriangleIndexVertexArray bulletMesh((int)mesh.triangles(), reinterpret_cast<int *>(mesh.indices.data()),
                                          3 * (int)sizeof(dTriIndex), (int)mesh.points(), mesh.vertices.data(),
                                          3 * (int)sizeof(float));

    const int lanes = 5; // the four layouts, then Bullet
    double fastest[lanes], seconds[lanes] = {};
    int builds[lanes] = {};
    unsigned bytes[4] = {};
    bool ok = true;
    for (double &f : fastest) {
        f = 1e30;
    }
    std::vector<StepLane> turns;
    for (int l = 0; l < 4; ++l) {
        turns.push_back([&, l] {
            const double t0 = threadSeconds();
            bytes[l] = buildModel(mi, kLayouts[l]);
            fastest[l] = fmin(fastest[l], threadSeconds() - t0);
            return bytes[l] != 0;
        });
    }
    turns.push_back([&] {
        const double t0 = threadSeconds();
        std::unique_ptr<btBvhTriangleMeshShape> shape(new btBvhTriangleMeshShape(&bulletMesh, true, true));
        fastest[4] = fmin(fastest[4], threadSeconds() - t0);
        return shape->getOptimizedBvh() != nullptr;
    });
    ok = takeTurns(turns, std::vector<int>(lanes, rounds), 1, seconds, builds);
    if (!ok) {
        fprintf(stderr, "a build failed\n");
        return 1;
    }
    printf("Tree build over %zu triangles, %d rounds (ms; ratio = the model's time / Bullet's)\n\n", mesh.triangles(),
           rounds);
    printf("| layout | bytes | mean | fastest | mean ratio | fastest ratio |\n|---|---:|---:|---:|---:|---:|\n");
    const double bulletMean = seconds[4] / builds[4];
    for (int l = 0; l < 4; ++l) {
        const double mean = seconds[l] / builds[l];
        printf("| %s | %u | %.1f | %.1f | %.2f | %.2f |\n", kLayouts[l].name, bytes[l], 1e3 * mean, 1e3 * fastest[l],
               mean / bulletMean, fastest[l] / fastest[4]);
    }
    printf("| Bullet btBvhTriangleMeshShape (quantized) | - | %.1f | %.1f | 1 | 1 |\n", 1e3 * bulletMean,
           1e3 * fastest[4]);
    dCloseKORV();
    return 0;
}
