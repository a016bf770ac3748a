// A 9 × 9 heightfield with samples 1 apart and the same surface as a triangle mesh, for judging
// the field's contacts against the mesh collider and double-precision oracles.
#ifndef KORV_TESTS_COLLISION_HEIGHTFIELD_SURFACE_H
#define KORV_TESTS_COLLISION_HEIGHTFIELD_SURFACE_H

#include <vector>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include "support/mesh_builder.h"
#include "support/triangle_oracle.h"

namespace shapetest {

const int kSurfaceSamples = 9;

// The field (not placeable, so centred on the origin) and the same surface as a mesh: the mesh
// builder's terrain over (x, y) turned so that its z is the field's y and its y runs against the
// field's z, which puts its cell diagonals where the field's are.
struct HeightfieldSurface {
    std::vector<float> raw;
    dHeightfieldDataID data = dGeomHeightfieldDataCreate();
    dGeomID field;
    korvtest::TestMesh terrain;
    dTriMeshDataID meshData = dGeomTriMeshDataCreate();
    dGeomID mesh;
    std::vector<korvtest::DTri> triangles;  // the mesh's triangles in the world

    explicit HeightfieldSurface(float (*height)(int, int))
    {
        const int n = kSurfaceSamples;
        raw.resize(n * n);
        for (int z = 0; z < n; z++) {
            for (int x = 0; x < n; x++) {
                raw[x + n * z] = height(x, z);
            }
        }
        dGeomHeightfieldDataBuildSingle(data, raw.data(), 0, n - 1, n - 1, n, n, 1, 0, 1, 0);
        field = dCreateHeightfield(NULL, data, 0);
        terrain = korvtest::makeTerrain(n - 1, n - 1, 1, [height](float x, float y) {
            return height((int)x, kSurfaceSamples - 1 - (int)y);
        });
        dGeomTriMeshDataBuildSingle(meshData, terrain.vertices.data(), 12, (int)terrain.vertexCount(),
                                    terrain.indices.data(), (int)terrain.indices.size(), 12);
        mesh = dCreateTriMesh(NULL, meshData, NULL, NULL, NULL);
        const dMatrix3 R = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};  // mesh (x, y, z) -> world (x, z, -y)
        dGeomSetRotation(mesh, R);
        dGeomSetPosition(mesh, (dReal)-half(), 0, (dReal)half());
        for (size_t t = 0; t < terrain.triangleCount(); t++) {
            korvtest::DTri tri;
            for (int k = 0; k < 3; k++) {
                tri.v[k] = korvtest::DVec3{
                    {terrain.corner(t, k, 0) - half(), terrain.corner(t, k, 2), -terrain.corner(t, k, 1) + half()}};
            }
            triangles.push_back(tri);
        }
    }
    ~HeightfieldSurface()
    {
        dGeomDestroy(mesh);
        dGeomDestroy(field);
        dGeomTriMeshDataDestroy(meshData);
        dGeomHeightfieldDataDestroy(data);
    }
    static double half() { return (kSurfaceSamples - 1) / 2.0; }
};

} // namespace shapetest

#endif
