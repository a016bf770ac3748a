// Mass of a closed mesh: a box mesh has the mass of the box, its centroid, and the box's inertia
// moved once by the parallel-axis theorem.

#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/collision_trimesh.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "support/library_fixture.h"
#include "support/mesh_geom.h"
#include "support/reports.h"

namespace {

using namespace korvtest;

class MeshMass : public LibraryFixture {};

void ExpectSameMass(const dMass &got, const dMass &want, double tol)
{
    EXPECT_NEAR(got.mass, want.mass, tol);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got.c[i], want.c[i], tol) << "c" << i;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(got.I[i * 4 + j], want.I[i * 4 + j], tol) << "I" << i << j;
    }
}

// The unit cube [0, 1]³ of density 1: mass 1, c = (½, ½, ½), and the inertia of dMassSetBox moved
// by dMassTranslate(½, ½, ½): diagonal 2/3, products −1/4; moved back by −c it is the centroidal 1/6.
TEST_F(MeshMass, BoxMeshHasTheBoxMass)
{
    MeshGeom cube(makeCube(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f));
    dMass got, want;
    dMassSetTrimesh(&got, 1, cube.geom);
    dMassSetBox(&want, 1, 1, 1, 1);
    dMassTranslate(&want, 0.5f, 0.5f, 0.5f);
    ExpectSameMass(got, want, 1e-5);
    EXPECT_NEAR(got.I[0], 2.0 / 3.0, 1e-5);
    EXPECT_NEAR(got.I[1], -0.25, 1e-5);
    dMassTranslate(&got, -got.c[0], -got.c[1], -got.c[2]);
    EXPECT_NEAR(got.I[0], 1.0 / 6.0, 1e-5);
    EXPECT_NEAR(got.I[1], 0.0, 1e-5);

    // A box of other sides, placed and turned in the world, with a given total mass.
    MeshGeom box(makeCube(1.0f, 0.5f, 1.5f));
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 1, 0, 0.6f);
    dGeomSetRotation(box.geom, R);
    dGeomSetPosition(box.geom, 1, -2, 3);
    dMassSetTrimeshTotal(&got, 5, box.geom);
    dMassSetBoxTotal(&want, 5, 2, 1, 3);
    dMassRotate(&want, R);
    dMassTranslate(&want, 1, -2, 3);
    ExpectSameMass(got, want, 1e-3);
}

TEST_F(MeshMass, ArgumentReports)
{
    dMass m;
    dGeomID sphere = dCreateSphere(NULL, 1);
    EXPECT_KORV_DEBUG(dMassSetTrimesh(&m, 1, sphere), 2, "argument not a trimesh in dMassSetTrimesh()");
    EXPECT_KORV_DEBUG(dMassSetTrimeshTotal(&m, 1, NULL), 2, "argument not a trimesh in dMassSetTrimeshTotal()");
    dGeomDestroy(sphere);
}

} // namespace
