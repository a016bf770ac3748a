// Heightfield against mesh through both of the heightfield's paths: mesh vertices below a plane
// (a flat zone, and the planes of sloped cells), and rays from heightfield vertices into the mesh.
// Each contact names the mesh triangle on the mesh's side.

#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include "support/library_fixture.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshHeightfield : public LibraryFixture {};

// The mesh's triangle `t` has a corner at world point p (the mesh is only moved).
bool TriangleHasCorner(dGeomID mesh, int t, const dReal *p, dReal tol)
{
    dVector3 v[3];
    dGeomTriMeshGetTriangle(mesh, t, &v[0], &v[1], &v[2]);
    for (const dVector3 &c : v) {
        if (fabs(c[0] - p[0]) < tol && fabs(c[1] - p[1]) < tol && fabs(c[2] - p[2]) < tol) return true;
    }
    return false;
}

// 8 × 8 m over 9 × 9 samples, y up; `peak` lifts the centre sample.
dGeomID MakeField(std::vector<float> &heights, float base, float slope, float peak, dHeightfieldDataID &data)
{
    heights.assign(81, base);
    for (int z = 0; z < 9; z++) {
        for (int x = 0; x < 9; x++) heights[(size_t)(z * 9 + x)] += slope * (float)x;
    }
    heights[4 * 9 + 4] += peak;
    data = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(data, heights.data(), 0, 8, 8, 9, 9, 1, 0, 0, 0);
    return dCreateHeightfield(NULL, data, 1);
}

TEST_F(MeshHeightfield, MeshVerticesBelowAFlatOrSlopedField)
{
    for (float slope : {0.0f, 0.05f}) {
        SCOPED_TRACE(slope == 0 ? "flat zone" : "sloped planes");
        std::vector<float> heights;
        dHeightfieldDataID data;
        dGeomID hf = MakeField(heights, 0, slope, 0, data);
        MeshGeom cube(makeCube(0.5f, 0.5f, 0.5f));
        // the field's height under x is slope·(x + 4)
        const dReal x = 0.3f, z = 0.4f, ground = slope * (x + 4);
        dGeomSetPosition(cube.geom, x, ground + 0.2f, z);
        const std::vector<dContactGeom> got = Collide(hf, cube.geom, 16);
        ASSERT_GE(got.size(), 2u);
        for (const dContactGeom &c : got) {
            EXPECT_EQ(c.g1, hf);
            EXPECT_EQ(c.g2, cube.geom);
            ASSERT_GE(c.side2, 0);
            ASSERT_LT(c.side2, 12);
            EXPECT_TRUE(TriangleHasCorner(cube.geom, c.side2, c.pos, 1e-4f)) << c.pos[0] << "," << c.pos[1];
            const dReal surface = slope * (c.pos[0] + 4);
            EXPECT_NEAR(c.pos[1], ground - 0.3f, 1e-3);
            EXPECT_NEAR(c.depth, (surface - c.pos[1]) / sqrt(1 + slope * slope), 2e-3);
            EXPECT_NEAR(c.normal[1], -1 / sqrt(1 + slope * slope), 1e-3);
        }
        if (slope == 0) {
            EXPECT_EQ(got.size(), 4u);
        }
        dGeomDestroy(hf);
        dGeomHeightfieldDataDestroy(data);
    }
}

TEST_F(MeshHeightfield, FieldPeakProbesTheMeshWithARay)
{
    std::vector<float> heights;
    dHeightfieldDataID data;
    dGeomID hf = MakeField(heights, 0, 0, 1.0f, data);
    MeshGeom block(makeCube(3.0f, 2.0f, 3.0f));
    dGeomSetPosition(block.geom, 0.2f, 2.5f, 0.1f);  // lower face at y = 0.5, its corners off the field
    const std::vector<dContactGeom> got = Collide(hf, block.geom, 16);
    ASSERT_GE(got.size(), 1u);
    bool peak = false;
    for (const dContactGeom &c : got) {
        ASSERT_GE(c.side2, 0);
        ASSERT_LT(c.side2, 12);
        dVector3 v[3];
        dGeomTriMeshGetTriangle(block.geom, c.side2, &v[0], &v[1], &v[2]);
        if (fabs(c.pos[0]) < 1e-3 && fabs(c.pos[2]) < 1e-3) {
            peak = true;
            // the probe runs against the normal of the peak's cell plane up to the lower face
            EXPECT_NEAR(c.depth, 0.5f / fabs(c.normal[1]), 1e-3);
            // the probed triangle is one of the lower face's
            EXPECT_NEAR(v[0][1], 0.5f, 1e-4);
            EXPECT_NEAR(v[1][1], 0.5f, 1e-4);
            EXPECT_NEAR(v[2][1], 0.5f, 1e-4);
        }
    }
    EXPECT_TRUE(peak);
    dGeomDestroy(hf);
    dGeomHeightfieldDataDestroy(data);
}

} // namespace
