// A capsule lying 0.4 deep on a flat mesh near the diagonal between its two triangles. The
// diagonal is an internal edge: as raw data the capsule collider tests its edge and vertex axes
// and some contacts push sideways across it; once the data is preprocessed (the flat diagonal
// marked as not to be used) every contact has the face normal.

#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/library_fixture.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshInternalEdge : public LibraryFixture {};

struct Lie {
    dReal ax, ay; // rotation axis (in the ground plane) that lays the capsule down
    dReal offset; // distance of the centre from the diagonal, across it
};

// Counts the contacts whose normal is not the face normal (0, 0, −1, mesh first).
int SidewaysNormals(const std::vector<dContactGeom> &cs)
{
    int n = 0;
    for (const dContactGeom &c : cs) {
        if (fabs(c.normal[2] + 1) > 1e-5) n++;
    }
    return n;
}

TEST_F(MeshInternalEdge, CapsuleNearThePreprocessedDiagonalHasTheFaceNormal)
{
    // along the diagonal and across it, the centre off the diagonal by offset/√2 per axis
    const Lie lies[] = {{1, -1, 0.01f}, {1, -1, 0.05f}, {1, -1, 0.1f}, {1, -1, 0.2f},
                        {1, -1, 0.3f},  {0, 1, 0.3f},   {0, 1, 0.25f}};
    MeshGeom raw(MakeSquare(3));
    MeshGeom preprocessed(MakeSquare(3));
    dGeomTriMeshDataPreprocess(preprocessed.data);
    dGeomID capsule = dCreateCapsule(NULL, 0.5f, 1.0f);
    int sidewaysRaw = 0;
    for (const Lie &l : lies) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, l.ax, l.ay, 0, 1.5707963f);
        dGeomSetRotation(capsule, R);
        dGeomSetPosition(capsule, l.offset, -l.offset, 0.1f);
        sidewaysRaw += SidewaysNormals(Collide(raw.geom, capsule, 16));
        const std::vector<dContactGeom> cs = Collide(preprocessed.geom, capsule, 16);
        ASSERT_GE(cs.size(), 2u) << l.offset;
        EXPECT_EQ(SidewaysNormals(cs), 0) << "offset " << l.offset << " axis " << l.ax << "," << l.ay;
        for (const dContactGeom &c : cs) {
            EXPECT_NEAR(c.depth, 0.4f, 1e-5) << l.offset;
            EXPECT_NEAR(c.pos[2], -0.4f, 1e-5) << l.offset;
        }
    }
    // the poses do reach the diagonal: the raw data's edge axes push sideways there
    EXPECT_GT(sidewaysRaw, 0);
    dGeomDestroy(capsule);
}

} // namespace
