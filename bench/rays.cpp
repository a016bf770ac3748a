// Closest-hit rays against a 100,000-triangle mesh (bench/terrain_mesh.h): the collision
// component's ray collider over the model in the layout the library's triangle meshes use
// (no-leaf, quantized) against a peer engine's triangle-mesh tree ray test (Bullet 3's
// btBvhTriangleMeshShape::performRaycast, quantized, with its triangle ray callback keeping the
// closest hit). 1 million random rays, origins 2 to 10 m above the terrain's box anywhere over it,
// directions random with a downward component, 100 m long; the engines take turns in blocks of
// 10,000 rays. Printed: rays per second of processor time on one core, the ratio of times, and
// the hits each found (the same rays, so the counts should agree).
//
//   korv_bench_rays [rays]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <random>
#include <vector>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <korv/korvinit.h>
#include "terrain_mesh.h"
#include "turns.h"

namespace {

const float kLength = 100;

struct RayCase {
    float from[3], dir[3];
};

std::vector<RayCase> randomRays(size_t n)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<RayCase> rays(n);
    for (RayCase &r : rays) {
        r.from[0] = 125.0f * unit(rng);
        r.from[1] = 100.0f * unit(rng);
        r.from[2] = 5.0f + 8.0f * unit(rng);
        float d[3] = {2 * unit(rng) - 1, 2 * unit(rng) - 1, -0.05f - unit(rng)};
        const float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) {
            r.dir[k] = d[k] / len;
        }
    }
    return rays;
}

// Keeps the closest hit: returning the hit's fraction shortens the ray for the triangles after it.
class ClosestTriangleHit : public btTriangleRaycastCallback {
public:
    ClosestTriangleHit(const btVector3 &from, const btVector3 &to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3 &, btScalar hitFraction, int, int) override
    {
        hit = true;
        return hitFraction;
    }
    bool hit = false;
};

} // namespace

int main(int argc, char **argv)
{
    const long count = argc > 1 ? atol(argv[1]) : 1000000;
    if (!dInitKORV2(0) || count < 1) {
        fprintf(stderr, "usage: korv_bench_rays [rays >= 1]\n");
        return 1;
    }
    Mesh mesh = terrainMesh();
    Pelzor::MeshInterface mi;
    bindMesh(mi, mesh);
    const Pelzor::PELZORCREATE create = modelRecord(mi, true, true);
    Pelzor::Model model;
    if (!model.Build(create)) {
        fprintf(stderr, "the model could not be built\n");
        return 1;
    }
    btTriangleIndexVertexArray bulletMesh((int)mesh.triangles(), reinterpret_cast<int *>(mesh.indices.data()),
                                          3 * (int)sizeof(dTriIndex), (int)mesh.points(), mesh.vertices.data(),
                                          3 * (int)sizeof(float));
    btBvhTriangleMeshShape shape(&bulletMesh, true, true);

    const std::vector<RayCase> rays = randomRays((size_t)count);
    Pelzor::RayCollider collider;
    Pelzor::CollisionFaces faces;
    collider.SetDestination(&faces);
    collider.SetCulling(false);
    collider.SetClosestHit(true);
    collider.SetMaxDist(kLength);
    long hits[2] = {}, next[2] = {};
    const std::vector<StepLane> lanes = {
        [&] {
            const RayCase &r = rays[(size_t)next[0]++];
            const QirMaths::Ray ray(QirMaths::Point(r.from), QirMaths::Point(r.dir));
            faces.Reset();
            const bool ok = collider.Collide(ray, model);
            hits[0] += faces.GetNbFaces() > 0;
            return ok;
        },
        [&] {
            const RayCase &r = rays[(size_t)next[1]++];
            const btVector3 from(r.from[0], r.from[1], r.from[2]);
            const btVector3 to = from + kLength * btVector3(r.dir[0], r.dir[1], r.dir[2]);
            ClosestTriangleHit callback(from, to);
            shape.performRaycast(&callback, from, to);
            hits[1] += callback.hit;
            return true;
        },
    };
    double seconds[2] = {};
    int done[2] = {};
    if (!takeTurns(lanes, {(int)count, (int)count}, 10000, seconds, done)) {
        fprintf(stderr, "a ray query failed\n");
        return 1;
    }
    printf("%ld closest-hit rays of %.0f m against %zu triangles, one core\n\n", count, kLength, mesh.triangles());
    printf("| engine | rays per second | hits |\n|---|---:|---:|\n");
    printf("| korv ray collider (no-leaf, quantized) | %.0f | %ld |\n", done[0] / seconds[0], hits[0]);
    printf("| Bullet performRaycast (quantized) | %.0f | %ld |\n", done[1] / seconds[1], hits[1]);
    printf("\nratio (korv time / Bullet time): %.2f\n", seconds[0] / seconds[1]);
    dCloseKORV();
    return 0;
}
