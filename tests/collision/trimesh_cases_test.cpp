// The mesh pairs in the collider-invariants table, with the mesh's signed surface distance: the
// distance to the nearest triangle, negative behind that triangle's face.

#include <math.h>
#include <memory>
#include <vector>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/collider_invariants.h"
#include "support/mesh_builder.h"
#include "support/mesh_geom.h"
#include "support/triangle_oracle.h"

namespace {

using namespace korvtest;

double meshDistance(dGeomID g, const double p[3])
{
    const DVec3 q = {{p[0], p[1], p[2]}};
    double best = HUGE_VAL, sign = 1;
    const int n = dGeomTriMeshGetTriangleCount(g);
    for (int t = 0; t < n; t++) {
        dVector3 v[3];
        dGeomTriMeshGetTriangle(g, t, &v[0], &v[1], &v[2]);
        DTri tri;
        for (int k = 0; k < 3; k++) tri.v[k] = toD(v[k]);
        const double d = pointTriangleDistance(q, tri);
        if (d < best) {
            best = d;
            const DVec3 normal = cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
            sign = dot(normal, q - tri.v[0]) < 0 ? -1 : 1;
        }
    }
    return sign * best;
}

const int kMesh = RegisterSurfaceDistance(dTriMeshClass, &meshDistance);

// The meshes' host arrays and data, kept for the whole run and freed at its end.
struct KeptMeshes {
    std::vector<std::unique_ptr<MeshData>> meshes;
    std::vector<float> heights;
    dHeightfieldDataID field = NULL;
    ~KeptMeshes()
    {
        if (field != NULL) dGeomHeightfieldDataDestroy(field);
    }
};
KeptMeshes &kept()
{
    static KeptMeshes k;
    return k;
}

dGeomID MeshOf(const TestMesh &mesh)
{
    kept().meshes.emplace_back(new MeshData(mesh));
    return kept().meshes.back()->createGeom();
}

// The two triangles of the square [−h, h]² in the plane z = 0, counter-clockwise from +z.
dGeomID SquareMesh(float h)
{
    TestMesh mesh;
    const uint32_t a = mesh.addVertex(-h, -h, 0), b = mesh.addVertex(h, -h, 0);
    const uint32_t c = mesh.addVertex(h, h, 0), d = mesh.addVertex(-h, h, 0);
    mesh.addTriangle(a, b, c);
    mesh.addTriangle(a, c, d);
    return MeshOf(mesh);
}

dGeomID CubeMesh(float h) { return MeshOf(makeCube(h, h, h)); }

// A fixed heightfield (y up) of gentle hills over 8 × 8.
dGeomID Hills()
{
    KeptMeshes &k = kept();
    if (k.field == NULL) {
        for (int z = 0; z < 9; z++) {
            for (int x = 0; x < 9; x++) k.heights.push_back((float)(0.3 * sin(0.8 * x) * cos(0.6 * z)));
        }
        k.field = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(k.field, k.heights.data(), 0, 8, 8, 9, 9, 1, 0, 0, 0);
    }
    return dCreateHeightfield(NULL, k.field, 1);
}

} // namespace

KORV_COLLIDER_CASE(MeshSphereOnFace)
{
    c.g1 = SquareMesh(3);
    c.g2 = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(c.g2, 0.7f, -0.4f, 0.35f);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(MeshSphereOverSharedEdge)
{
    c.g1 = SquareMesh(3);
    c.g2 = dCreateSphere(NULL, 0.5f);
    dGeomSetPosition(c.g2, 0.4f, 0.4f, 0.2f);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(MeshBoxTurnedOnFace)
{
    c.g1 = SquareMesh(4);
    c.g2 = dCreateBox(NULL, 1, 1.5f, 0.8f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, 0.4f);
    dGeomSetRotation(c.g2, R);
    dGeomSetPosition(c.g2, 0.3f, 0.2f, 0.3f);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(MeshBoxCornerDown)
{
    c.g1 = SquareMesh(4);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 1, 0, 0.9f);
    dGeomSetRotation(c.g2, R);
    dGeomSetPosition(c.g2, -0.5f, 0.8f, 0.7f);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(MeshBoxOverTheRim)
{
    c.g1 = SquareMesh(1);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    dGeomSetPosition(c.g2, 1.2f, 0.0f, 0.4f);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(CubeMeshIntoPlane)
{
    c.g1 = CubeMesh(0.5f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 0.3f);
    dGeomSetRotation(c.g1, R);
    dGeomSetPosition(c.g1, 1, 2, 0.45f);
    c.g2 = dCreatePlane(NULL, 0, 0, 1, 0);
    c.touch = korvtest::Touch::Overlap;
}

// Two crossing meshes: the mesh-versus-mesh pair has a collider (its own slice), whatever it finds
// must keep the contract too.
KORV_COLLIDER_CASE(MeshAgainstMesh)
{
    c.g1 = SquareMesh(2);
    c.g2 = SquareMesh(2);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 1.2f);
    dGeomSetRotation(c.g2, R);
    c.touch = korvtest::Touch::Overlap;
}

// The pairs whose colliders other parts of the library own: a capsule, a cylinder and a convex
// hull lying in a mesh, and a mesh cube sunk into hills.
KORV_COLLIDER_CASE(MeshCapsule)
{
    c.g1 = SquareMesh(3);
    c.g2 = dCreateCapsule(NULL, 0.4f, 1.0f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, 1.5707963f);
    dGeomSetRotation(c.g2, R);
    dGeomSetPosition(c.g2, 0.2f, 0.3f, 0.3f);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(CylinderMesh)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 1.0f);
    dGeomSetPosition(c.g1, 0.2f, -0.3f, 0.4f);
    c.g2 = SquareMesh(3);
    // The cap path reports the corners of the octagon around the cap circle, up to
    // r·(1/cos(π/8) − 1) outside the cylinder.
    c.surfaceTolerance = 0.5 * 0.0824 + 1e-3;
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(ConvexMesh)
{
    static dReal planes[] = {1, 0, 0, 0.5f, -1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, -1, 0, 0.5f, 0, 0, 1, 0.5f, 0, 0, -1, 0.5f};
    static dReal points[] = {0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f,
                             0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f};
    static unsigned polygons[] = {4, 0, 3, 7, 4, 4, 1, 5, 6, 2, 4, 0, 4, 5, 1, 4, 3, 2, 6, 7, 4, 0, 1, 2, 3, 4, 4, 7, 6, 5};
    c.g1 = dCreateConvex(NULL, planes, 6, points, 8, polygons);
    dGeomSetPosition(c.g1, 0, 0, 0.4f);
    c.g2 = SquareMesh(3);
    c.touch = korvtest::Touch::NeverReported;
}

KORV_COLLIDER_CASE(HeightfieldMesh)
{
    c.g1 = Hills();
    c.g2 = CubeMesh(0.5f);
    dGeomSetPosition(c.g2, 0.3f, 0.35f, -0.2f);
    c.touch = korvtest::Touch::Overlap;
}

// The colliders of cylinders and meshes against meshes on their other paths (a capsule standing
// on its cap reports a depth-0 point inside it, where its axis meets the plane, and is tested with
// its collider): a cylinder lying on its side and one tilted onto its rim, a small cube mesh
// resting in a larger one's top face.
KORV_COLLIDER_CASE(CylinderMeshOnItsSide)
{
    c.g1 = dCreateCylinder(NULL, 0.4f, 1.2f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, 1.5707963f);
    dGeomSetRotation(c.g1, R);
    dGeomSetPosition(c.g1, 0.3f, 0.1f, 0.35f);
    c.g2 = SquareMesh(3);
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(CylinderMeshOnItsRim)
{
    c.g1 = dCreateCylinder(NULL, 0.4f, 1.0f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 1, 0, 0.3f);
    dGeomSetRotation(c.g1, R);
    dGeomSetPosition(c.g1, -0.2f, 0.3f, 0.55f);
    c.g2 = SquareMesh(3);
    c.surfaceTolerance = 0.4 * 0.0824 + 1e-3;
    c.touch = korvtest::Touch::Overlap;
}

KORV_COLLIDER_CASE(CubeMeshOnCubeMesh)
{
    c.g1 = CubeMesh(0.5f);
    c.g2 = CubeMesh(0.3f);
    dGeomSetPosition(c.g2, 0.05f, -0.1f, 0.75f);
    c.touch = korvtest::Touch::Overlap;
}
