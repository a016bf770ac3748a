// The cylinder, the convex hull and the heightfield in the collider-invariants table: their signed
// surface distances in double precision, and cases for every pair of them with the other shapes
// that has a collider (sides, caps, rims, faces, slopes, peaks, touching and tilted poses).
#include <math.h>
#include <algorithm>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "heightfield.h"
#include "support/collider_invariants.h"
#include "support/distance_oracle.h"
#include "support/hull_fixtures.h"
#include "shape_fixtures.h"

using korvtest::DVec3;

namespace {

DVec3 pointD(const double p[3]) { return DVec3{{p[0], p[1], p[2]}}; }

// The point in the geom's own frame (row-major R, columns are the local axes).
DVec3 toLocal(dGeomID g, const double p[3])
{
    const dReal *R = dGeomGetRotation(g), *c = dGeomGetPosition(g);
    const DVec3 d = pointD(p) - korvtest::toD(c);
    DVec3 l;
    for (int j = 0; j < 3; j++) {
        l[j] = R[j] * d[0] + R[4 + j] * d[1] + R[8 + j] * d[2];
    }
    return l;
}

// Outside the cylinder: the distance to the nearest point of the solid (radial and axial excess
// combined); inside: minus the distance to the nearest of side and caps.
double cylinderDistance(dGeomID g, const double p[3])
{
    dReal radius, length;
    dGeomCylinderGetParams(g, &radius, &length);
    const DVec3 l = toLocal(g, p);
    const double radial = hypot(l[0], l[1]) - radius;
    const double axial = fabs(l[2]) - 0.5 * length;
    if (radial <= 0 && axial <= 0) {
        return std::max(radial, axial);
    }
    return hypot(std::max(radial, 0.0), std::max(axial, 0.0));
}

// The hull's faces as world planes; the largest plane distance is the distance inside and a lower
// bound of it outside (which only makes the outside check more lenient).
double convexDistance(dGeomID g, const double p[3])
{
    const dxConvex *cvx = (const dxConvex *)g;
    const DVec3 l = toLocal(g, p);
    double best = -HUGE_VAL;
    for (unsigned int i = 0; i < cvx->planecount; i++) {
        const dReal *pl = cvx->planes + 4 * i;
        const double len = sqrt((double)pl[0] * pl[0] + (double)pl[1] * pl[1] + (double)pl[2] * pl[2]);
        best = std::max(best, (pl[0] * l[0] + pl[1] * l[1] + pl[2] * l[2] - pl[3]) / len);
    }
    return best;
}

// Above the surface of the cell's triangle under the point, measured along that triangle's
// normal: the height above it times the normal's vertical part.
double heightfieldDistance(dGeomID g, const double p[3])
{
    const dxHeightfield *hf = (const dxHeightfield *)g;
    const dxHeightfieldData *d = hf->m_p_data;
    DVec3 l = pointD(p);
    if (hf->gflags & GEOM_PLACEABLE) {
        l = toLocal(g, p);
    }
    const double x = (l[0] + d->m_fHalfWidth) / d->m_fSampleWidth, z = (l[2] + d->m_fHalfDepth) / d->m_fSampleDepth;
    const int i = (int)floor(x), k = (int)floor(z);
    const double fx = x - i, fz = z - k;
    double h, gx, gz;  // height and its slopes per sample
    if (fx + fz <= 1) {
        const double h0 = d->GetHeight(i, k);
        gx = d->GetHeight(i + 1, k) - h0;
        gz = d->GetHeight(i, k + 1) - h0;
        h = h0 + fx * gx + fz * gz;
    } else {
        const double h0 = d->GetHeight(i + 1, k + 1);
        gx = h0 - d->GetHeight(i, k + 1);
        gz = h0 - d->GetHeight(i + 1, k);
        h = h0 - (1 - fx) * gx - (1 - fz) * gz;
    }
    gx /= d->m_fSampleWidth;
    gz /= d->m_fSampleDepth;
    return (l[1] - h) / sqrt(1 + gx * gx + gz * gz);
}

const int kCylinder = korvtest::RegisterSurfaceDistance(dCylinderClass, &cylinderDistance);
const int kConvex = korvtest::RegisterSurfaceDistance(dConvexClass, &convexDistance);
const int kHeightfield = korvtest::RegisterSurfaceDistance(dHeightfieldClass, &heightfieldDistance);

// The hulls and heightfield data outlive the cases' geoms: the table destroys only the geoms.
const hulltest::Hull &cubeHull()
{
    static const hulltest::Hull h = hulltest::unitCubeHull();
    return h;
}
const hulltest::Hull &octahedron()
{
    static const hulltest::Hull h = hulltest::octahedronHull(0.7f);
    return h;
}

// The two data objects of the terrain, kept for the whole run and freed at its end.
struct TerrainData {
    std::vector<float> heights;
    dHeightfieldDataID data[2] = {NULL, NULL};
    ~TerrainData()
    {
        for (dHeightfieldDataID d : data) {
            if (d != NULL) {
                dGeomHeightfieldDataDestroy(d);
            }
        }
    }
};

// Rolling terrain of 9 × 9 samples over 8 × 8, heights 0 to 1.2.
dHeightfieldDataID terrain(bool wrap)
{
    static TerrainData t;
    std::vector<float> &heights = t.heights;
    dHeightfieldDataID *data = t.data;
    if (heights.empty()) {
        for (int z = 0; z < 9; z++) {
            for (int x = 0; x < 9; x++) {
                heights.push_back((float)(0.6 + 0.4 * sin(0.9 * x) * cos(0.7 * z) + 0.2 * ((x + 2 * z) % 3 == 0)));
            }
        }
    }
    if (data[wrap] == NULL) {
        data[wrap] = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildSingle(data[wrap], heights.data(), 0, 8, 8, 9, 9, 1, 0, 0, wrap);
    }
    return data[wrap];
}

// A placeable terrain turned so that its up axis is world z, or a fixed one (y up).
dGeomID makeTerrain(bool placeable, bool wrap = false)
{
    dGeomID hf = dCreateHeightfield(NULL, terrain(wrap), placeable);
    if (placeable) {
        shapetest::posed(hf, 0.3f, -0.2f, 0.1f, 1, 0, 0, 1.5707963f);
    }
    return hf;
}

// A point `above` over local grid point (x, z) of the terrain, in world coordinates.
void overTerrain(dGeomID hf, dGeomID g, dReal x, dReal z, dReal above)
{
    const dxHeightfieldData *d = ((const dxHeightfield *)hf)->m_p_data;
    const dReal gx = x + d->m_fHalfWidth, gz = z + d->m_fHalfDepth;
    const dReal h = d->GetHeight(gx, gz);
    if (((dxGeom *)hf)->gflags & GEOM_PLACEABLE) {
        dVector3 w;
        dGeomGetRelPointPos(hf, x, h + above, z, w);
        dGeomSetPosition(g, w[0], w[1], w[2]);
    } else {
        dGeomSetPosition(g, x, h + above, z);
    }
}

} // namespace

// ---- Cylinder ----

KORV_COLLIDER_CASE(CylinderSphereSide)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 2);
    c.g2 = dCreateSphere(NULL, 0.4f);
    shapetest::posed(c.g1, 0, 0, 0, 1, 1, 0, 0.5f);
    dVector3 p;
    dGeomGetRelPointPos(c.g1, 0.7f, 0.1f, 0.3f, p);
    shapetest::posed(c.g2, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CylinderSphereCap)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 2);
    c.g2 = dCreateSphere(NULL, 0.4f);
    shapetest::posed(c.g2, 0.1f, 0.2f, 1.3f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CylinderSphereRim)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 2);
    c.g2 = dCreateSphere(NULL, 0.4f);
    shapetest::posed(c.g1, 0, 0, 0, 0, 1, 0, 0.8f);
    dVector3 p;
    dGeomGetRelPointPos(c.g1, 0.7f, 0, -1.2f, p);
    shapetest::posed(c.g2, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
// The box face clipped by the octagon about the cap: its corners lie outside the round cap by up
// to r·(1/cos(π/8) − 1), which the surface tolerance allows.
KORV_COLLIDER_CASE(CylinderBoxUpright)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 1);
    c.g2 = dCreateBox(NULL, 3, 3, 1);
    shapetest::posed(c.g1, 0.2f, 0.1f, 0.95f, 1, 0, 0, 0.05f);
    c.surfaceTolerance = 0.5 * (1 / cos(3.14159265358979 / 8) - 1) + 1e-3;
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CylinderBoxLying)
{
    c.g1 = dCreateCylinder(NULL, 0.4f, 2);
    c.g2 = dCreateBox(NULL, 1, 3, 1);
    shapetest::posed(c.g1, 0.1f, 0, 0.85f, 0.1f, 1, 0, 1.4f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CylinderBoxCorner)
{
    c.g1 = dCreateCylinder(NULL, 0.4f, 1);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    shapetest::posed(c.g2, 0, 0, 0, 1, 1, 1, 0.6f);
    shapetest::posed(c.g1, 0.55f, 0.5f, 0.6f, 1, -1, 0, 0.9f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CylinderPlaneUpright)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 2);
    c.g2 = dCreatePlane(NULL, 0, 0, 1, 0);
    shapetest::posed(c.g1, 1, 2, 0.9f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CylinderPlaneTilted)
{
    c.g1 = dCreateCylinder(NULL, 0.5f, 2);
    c.g2 = dCreatePlane(NULL, 0.1f, 0.3f, 1, 0.2f);
    shapetest::posed(c.g1, 0, 0, 1.1f, 1, 0.4f, 0, 0.6f);
    c.touch = korvtest::Touch::Overlap;
}

// ---- Convex ----

KORV_COLLIDER_CASE(ConvexSphereFace)
{
    c.g1 = dCreateSphere(NULL, 0.4f);
    c.g2 = cubeHull().create();
    shapetest::posed(c.g2, 0, 0, 0, 1, 2, 3, 0.5f);
    dVector3 p;
    dGeomGetRelPointPos(c.g2, 0.1f, -0.2f, 0.75f, p);
    shapetest::posed(c.g1, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexSphereEdge)
{
    c.g1 = dCreateSphere(NULL, 0.4f);
    c.g2 = octahedron().create();
    dVector3 p;
    shapetest::posed(c.g2, 0.2f, 0, 0, 0, 1, 0, 0.3f);
    dGeomGetRelPointPos(c.g2, 0.5f, 0.5f, 0.05f, p);
    shapetest::posed(c.g1, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexSphereCentreInside)
{
    c.g1 = dCreateSphere(NULL, 0.3f);
    c.g2 = cubeHull().create();
    shapetest::posed(c.g1, 0.1f, 0.25f, -0.15f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexPlaneTilted)
{
    c.g1 = cubeHull().create();
    c.g2 = dCreatePlane(NULL, 0.2f, -0.1f, 1, 0.3f);
    shapetest::posed(c.g1, 0, 0, 0.6f, 1, 1, 0, 0.7f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexPlaneWhollyBehind)
{
    c.g1 = octahedron().create();
    c.g2 = dCreatePlane(NULL, 0, 0, 1, 0);
    shapetest::posed(c.g1, 0, 0, -0.9f, 1, 0, 0, 0.2f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexConvexStacked)
{
    c.g1 = cubeHull().create();
    c.g2 = cubeHull().create();
    shapetest::posed(c.g2, 0.1f, 0.2f, 0.9f, 0, 0, 1, 0.3f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexConvexOctahedronOnCube)
{
    c.g1 = cubeHull().create();
    c.g2 = octahedron().create();
    shapetest::posed(c.g2, 0.05f, -0.1f, 1.1f, 1, 0, 0, 0.1f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(ConvexBoxReportsNothing)
{
    c.g1 = cubeHull().create();
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    shapetest::posed(c.g2, 0, 0, 0.8f);
    c.touch = korvtest::Touch::NeverReported;
}
KORV_COLLIDER_CASE(ConvexCapsuleReportsNothing)
{
    c.g1 = cubeHull().create();
    c.g2 = dCreateCapsule(NULL, 0.3f, 1);
    shapetest::posed(c.g2, 0, 0, 0.9f);
    c.touch = korvtest::Touch::NeverReported;
}

// ---- Heightfield ----

KORV_COLLIDER_CASE(HeightfieldSphere)
{
    c.g1 = makeTerrain(true);
    c.g2 = dCreateSphere(NULL, 0.45f);
    overTerrain(c.g1, c.g2, 0.7f, -1.3f, 0.35f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(HeightfieldSphereWrapped)
{
    c.g1 = makeTerrain(false, true);
    c.g2 = dCreateSphere(NULL, 0.45f);
    overTerrain(c.g1, c.g2, 6.3f, -1.3f, 0.35f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(HeightfieldBox)
{
    c.g1 = makeTerrain(false);
    c.g2 = dCreateBox(NULL, 1.8f, 0.6f, 1.6f);
    shapetest::posed(c.g2, 0, 0, 0, 0, 1, 0, 0.3f);
    overTerrain(c.g1, c.g2, 0.4f, 0.2f, 0.25f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(HeightfieldCapsule)
{
    c.g1 = makeTerrain(true);
    c.g2 = dCreateCapsule(NULL, 0.3f, 2);
    shapetest::posed(c.g2, 0, 0, 0, 1, 0, 0, 0.2f);
    overTerrain(c.g1, c.g2, -1.1f, 0.9f, 0.25f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(HeightfieldCylinder)
{
    c.g1 = makeTerrain(false);
    c.g2 = dCreateCylinder(NULL, 0.9f, 0.6f);
    shapetest::posed(c.g2, 0, 0, 0, 1, 0, 0, 1.5707963f);
    overTerrain(c.g1, c.g2, 1.2f, 1.6f, 0.2f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(HeightfieldConvex)
{
    c.g1 = makeTerrain(true);
    c.g2 = cubeHull().create();
    shapetest::posed(c.g2, 0, 0, 0, 1, 1, 0, 0.4f);
    overTerrain(c.g1, c.g2, -0.6f, -0.4f, 0.5f);
    c.touch = korvtest::Touch::Overlap;
}
