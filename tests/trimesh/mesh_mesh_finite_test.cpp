// The mesh-versus-mesh collider on cube meshes turned alike that overlap deeply or coincide, where
// clipping a triangle by the edge planes of another meets edges parallel to a plane up to
// rounding: every contact must be finite, with a unit normal and a depth >= 0, and lie in both
// cubes.

#include <math.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/distance_oracle.h"
#include "support/library_fixture.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshMeshFinite : public LibraryFixture {};

// Two closed cubes of half-side h, both turned by `angle` about `axis`, the first at
// (base, base, base) and the second offset from it, collided in both orders with a budget and
// flags; temporal coherence on and one mesh preprocessed, as the fuzzer had them.
struct Case {
    float h;
    float axis[3];
    float angle;
    float base;
    float offset[3];
    int budget;
    int flags;
};

const int unimportant = (int)CONTACTS_UNIMPORTANT;
const Case kCases[] = {
        // the fuzzer's two: side 4.97, overlapping by a corner and nearly coincident
        {2.485f, {-1, -1, -1}, -4.78f, -6.125f, {-6.125f, -6.125f, 0}, 9, 0},
        {2.485f, {-1, -1, -1}, -4.78f, -6.125f, {-0.0625f, 0, 0}, 48, unimportant},
        // coincident cubes whose clipping met an edge parallel to a clipping plane, found by a
        // sweep over sizes, turns and places: the crossing came out infinite
        {4.71f, {-1, -1, -1}, -1.21f, -5.9375f, {0, 0, 0}, 64, 0},
        {3.995f, {-0.648470879f, 0.606174111f, 0.523219824f}, 5.88f, 4.125f, {0, 0, 0}, 64, 0},
        {3.895f, {0.590320349f, -0.419935822f, 0.966183782f}, -2.29f, -1.625f, {0, 0, 0}, 64, 0},
        {3.895f, {0.590320349f, -0.419935822f, 0.966183782f}, -2.29f, -1.625f, {0, 0, 0}, 12, unimportant},
        // coincident cubes where a near-parallel edge's crossing came out finite but far beyond
        // the edge, 80 m outside both cubes
        {4.595f, {-1, -1, -1}, 3.93f, 2.1875f, {0, 0, 0}, 16, 0},
};

// The contacts of one case in both orders, with either mesh preprocessed, each handed to `check`
// with the two cubes as solid boxes.
template <class Check>
void forEachContact(const Case &k, Check check)
{
    {
        for (int preprocessed = 0; preprocessed < 2; preprocessed++) {
            const TestMesh cube = makeCube(k.h, k.h, k.h);
            MeshGeom a(cube), b(cube);
            dGeomTriMeshDataPreprocess(preprocessed == 0 ? a.data : b.data);
            dMatrix3 R;
            dRFromAxisAndAngle(R, k.axis[0], k.axis[1], k.axis[2], k.angle);
            for (MeshGeom *m : {&a, &b}) {
                dGeomTriMeshEnableTC(m->geom, dTriMeshClass, 1);
                dGeomSetRotation(m->geom, R);
            }
            dGeomSetPosition(a.geom, k.base, k.base, k.base);
            dGeomSetPosition(b.geom, k.base + k.offset[0], k.base + k.offset[1], k.base + k.offset[2]);
            const dReal side[3] = {2 * k.h, 2 * k.h, 2 * k.h};
            const DBox boxes[2] = {toDBox(dGeomGetPosition(a.geom), R, side), toDBox(dGeomGetPosition(b.geom), R, side)};
            for (int order = 0; order < 2; order++) {
                const std::vector<dContactGeom> cs =
                    order == 0 ? Collide(a.geom, b.geom, k.budget, k.flags) : Collide(b.geom, a.geom, k.budget, k.flags);
                EXPECT_LE((int)cs.size(), k.budget);
                for (size_t i = 0; i < cs.size(); i++) {
                    check(cs[i], boxes, "h " + std::to_string(k.h) + " order " + std::to_string(order) + ": contact " +
                                            std::to_string(i) + " of " + std::to_string(cs.size()));
                }
            }
        }
    }
}

TEST_F(MeshMeshFinite, CubesTurnedAlikeGiveFiniteContacts)
{
    for (const Case &k : kCases) {
        forEachContact(k, [](const dContactGeom &c, const DBox *, const std::string &what) {
            bool finite = isfinite(c.depth);
            for (int j = 0; j < 3; j++) {
                finite = finite && isfinite(c.pos[j]) && isfinite(c.normal[j]);
            }
            EXPECT_TRUE(finite) << what << " at " << c.pos[0] << " " << c.pos[1] << " " << c.pos[2];
            EXPECT_NEAR(dCalcVectorLength3(c.normal), 1, 1e-5) << what;
            EXPECT_GE(c.depth, 0) << what;
        });
    }
}

// A contact point lies in both solids (up to its depth and single-precision rounding at this size).
TEST_F(MeshMeshFinite, ContactsLieInBothCubes)
{
    for (const Case &k : kCases) {
        forEachContact(k, [](const dContactGeom &c, const DBox *boxes, const std::string &what) {
            for (int m = 0; m < 2; m++) {
                EXPECT_LE(pointBoxDistance(boxes[m], toD(c.pos)), c.depth + 1e-3)
                    << what << " at " << c.pos[0] << " " << c.pos[1] << " " << c.pos[2] << " outside cube " << m;
            }
        });
    }
}

} // namespace
