// Temporal coherence: meshes with and without it give the same contacts over many frames of
// moving shapes, also after the data is rebuilt in place or its vertices move and are refitted
// without clearing the records.

#include <math.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include "support/library_fixture.h"
#include "support/mesh_geom.h"

namespace {

using namespace korvtest;

class MeshCoherence : public LibraryFixture {};

// Contacts as a sorted list of rounded tuples, so that the order of the candidate lists (which
// coherence may change) does not count.
std::vector<std::vector<long>> Canonical(const std::vector<dContactGeom> &contacts, bool withSide)
{
    std::vector<std::vector<long>> out;
    for (const dContactGeom &c : contacts) {
        std::vector<long> key;
        for (int i = 0; i < 3; i++) key.push_back(lround(c.pos[i] * 1e4));
        for (int i = 0; i < 3; i++) key.push_back(lround(c.normal[i] * 1e4));
        key.push_back(lround(c.depth * 1e4));
        if (withSide) key.push_back(c.side1);
        out.push_back(key);
    }
    std::sort(out.begin(), out.end());
    return out;
}

float Hills(float x, float y) { return 0.6f * sinf(0.7f * x) * cosf(0.5f * y); }

struct Movers {
    dGeomID sphere[2];
    dGeomID box[2];
    void place(int frame)
    {
        const float t = 0.05f * (float)frame;
        dGeomSetPosition(sphere[0], 3 + 2 * sinf(t), 3 + 2 * cosf(0.7f * t), Hills(3, 3) + 0.3f);
        dGeomSetPosition(sphere[1], 5 + 0.02f * (float)frame, 2, 0.2f + 0.3f * sinf(2 * t));
        dGeomSetPosition(box[0], 4 + 1.5f * cosf(t), 5, 0.3f);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0.3f, 0.2f, 1, t);
        dGeomSetRotation(box[0], R);
        dGeomSetPosition(box[1], 2 + 0.03f * (float)frame, 6 - 0.02f * (float)frame, 0.1f + 0.2f * cosf(3 * t));
    }
};

void ExpectSameFrames(MeshGeom &withTC, MeshGeom &without, Movers &m, int frames, int &contactsSeen)
{
    for (int f = 0; f < frames; f++) {
        m.place(f);
        for (dGeomID s : m.sphere) {
            ASSERT_EQ(Canonical(Collide(withTC.geom, s), true), Canonical(Collide(without.geom, s), true)) << "frame " << f;
            contactsSeen += (int)Collide(without.geom, s).size();
        }
        for (dGeomID b : m.box) {
            ASSERT_EQ(Canonical(Collide(withTC.geom, b), false), Canonical(Collide(without.geom, b), false))
                << "frame " << f;
            contactsSeen += (int)Collide(without.geom, b).size();
        }
    }
}

TEST_F(MeshCoherence, OnAndOffGiveTheSameContacts)
{
    const TestMesh terrain = makeTerrain(16, 16, 0.5f, &Hills);
    MeshGeom withTC(terrain), without(terrain);
    dGeomTriMeshEnableTC(withTC.geom, dSphereClass, 1);
    dGeomTriMeshEnableTC(withTC.geom, dBoxClass, 1);
    Movers m;
    m.sphere[0] = dCreateSphere(NULL, 0.6f);
    m.sphere[1] = dCreateSphere(NULL, 0.4f);
    m.box[0] = dCreateBox(NULL, 0.8f, 0.6f, 0.5f);
    m.box[1] = dCreateBox(NULL, 1.0f, 1.0f, 0.4f);
    int seen = 0;
    ExpectSameFrames(withTC, without, m, 200, seen);
    EXPECT_GT(seen, 200);

    // Rebuilt in place over lifted vertices, records kept: still the same as a mesh without records.
    for (size_t v = 0; v < terrain.vertexCount(); v++) {
        withTC.vertex((uint32_t)v)[2] += 0.15f;
        without.vertex((uint32_t)v)[2] += 0.15f;
    }
    withTC.rebuild();
    without.rebuild();
    ExpectSameFrames(withTC, without, m, 50, seen);

    // Moved vertices and a refit, records kept.
    for (size_t v = 0; v < terrain.vertexCount(); v += 3) {
        withTC.vertex((uint32_t)v)[2] -= 0.3f;
        without.vertex((uint32_t)v)[2] -= 0.3f;
    }
    dGeomTriMeshDataUpdate(withTC.data);
    dGeomTriMeshDataUpdate(without.data);
    ExpectSameFrames(withTC, without, m, 50, seen);
    for (dGeomID g : m.sphere) dGeomDestroy(g);
    for (dGeomID g : m.box) dGeomDestroy(g);
}

dReal Deepest(const std::vector<dContactGeom> &contacts)
{
    dReal d = -1;
    for (const dContactGeom &c : contacts) d = std::max(d, c.depth);
    return d;
}

// Lifting the vertices and refitting moves the contacts with them: a sphere's depth grows by the
// lift, with coherence on and its record kept from before.
TEST_F(MeshCoherence, UpdateMovesTheContacts)
{
    MeshGeom mesh(makeGrid(8, 8, 1.0f));
    dGeomTriMeshEnableTC(mesh.geom, dSphereClass, 1);
    dGeomTriMeshEnableTC(mesh.geom, dBoxClass, 1);
    dGeomID sphere = dCreateSphere(NULL, 0.5f), box = dCreateBox(NULL, 1, 1, 1);
    dGeomSetPosition(sphere, 2.3f, 2.4f, 0.45f);
    dGeomSetPosition(box, 5.3f, 5.4f, 0.45f);
    std::vector<dContactGeom> s = Collide(mesh.geom, sphere), b = Collide(mesh.geom, box);
    ASSERT_GE(s.size(), 1u);
    ASSERT_GE(b.size(), 4u);
    EXPECT_NEAR(Deepest(s), 0.05f, 1e-4);
    EXPECT_NEAR(Deepest(b), 0.05f, 1e-4);
    for (size_t v = 0; v < mesh.source.vertexCount(); v++) mesh.vertex((uint32_t)v)[2] = 0.2f;
    dGeomTriMeshDataUpdate(mesh.data);
    s = Collide(mesh.geom, sphere);
    b = Collide(mesh.geom, box);
    ASSERT_GE(s.size(), 1u);
    for (const dContactGeom &c : s) EXPECT_NEAR(c.pos[2], 0.2f, 1e-4);
    EXPECT_NEAR(Deepest(s), 0.25f, 1e-4);
    ASSERT_GE(b.size(), 4u);
    EXPECT_NEAR(Deepest(b), 0.25f, 1e-4);
    // lifted above the sphere's reach: no stale list finds the old triangles
    for (size_t v = 0; v < mesh.source.vertexCount(); v++) mesh.vertex((uint32_t)v)[2] = -1.0f;
    dGeomTriMeshDataUpdate(mesh.data);
    EXPECT_EQ(Collide(mesh.geom, sphere).size(), 0u);
    EXPECT_EQ(Collide(mesh.geom, box).size(), 0u);
    dGeomDestroy(sphere);
    dGeomDestroy(box);
}

} // namespace
