// The sphere, box, capsule and plane in the collider-invariants table: their signed surface
// distances in double precision, and cases for every pair of them that has a collider (faces,
// edges, corners, touching, deep and tilted poses).
#include <math.h>
#include <algorithm>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "support/collider_invariants.h"
#include "support/distance_oracle.h"

using korvtest::DBox;
using korvtest::DVec3;

namespace {

// ---- Signed distances: negative inside, positive outside ----

DVec3 pointD(const double p[3]) { return DVec3{{p[0], p[1], p[2]}}; }

// A point at the centre gives minus the radius, the lowest value this can take.
double sphereDistance(dGeomID g, const double p[3])
{
    return korvtest::norm(pointD(p) - korvtest::toD(dGeomGetPosition(g))) - dGeomSphereGetRadius(g);
}

// Outside, the exact distance from the shared oracle is used. It gives no positive value for a
// point in or on the box, so there the depth under the nearest face is worked out here and
// negated.
double boxDistance(dGeomID g, const double p[3])
{
    dVector3 side;
    dGeomBoxGetLengths(g, side);
    const DBox box = korvtest::toDBox(dGeomGetPosition(g), dGeomGetRotation(g), side);
    const double outside = korvtest::pointBoxDistance(box, pointD(p));
    if (outside > 0) {
        return outside;
    }
    // inside: minus the distance to the nearest face, in the box frame
    const DVec3 d = pointD(p) - box.c;
    double nearest = HUGE_VAL;
    for (int j = 0; j < 3; j++) {
        // Column j of R is the box's axis j in world coordinates, so q is the point's coordinate
        // along that axis, measured from the centre.
        const double q = box.R[0][j] * d[0] + box.R[1][j] * d[1] + box.R[2][j] * d[2];
        nearest = std::min(nearest, 0.5 * box.side[j] - fabs(q));
    }
    return -nearest;
}

// The distance to the nearest point of the inner segment, less the radius. The length leaves out
// the caps: radius 0.5 and length 2 reach 1.5 from the centre.
double capsuleDistance(dGeomID g, const double p[3])
{
    dReal radius, length;
    dGeomCapsuleGetParams(g, &radius, &length);
    const dReal *c = dGeomGetPosition(g), *R = dGeomGetRotation(g);
    // The third column of the 3 × 4 row-major rotation: the capsule's own z axis.
    const DVec3 axis{{R[2], R[6], R[10]}};
    const DVec3 d = pointD(p) - korvtest::toD(c);
    // Clamping to the segment's ends is what makes the caps round; without it this would be an
    // endless cylinder.
    const double t = std::max(-0.5 * length, std::min(0.5 * length, korvtest::dot(d, axis)));
    return korvtest::norm(d - t * axis) - radius;
}

// No division by the normal's length is needed, because a plane's parameters are normalised when
// they are set.
double planeDistance(dGeomID g, const double p[3])
{
    dVector4 n;
    dGeomPlaneGetParams(g, n);
    return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - n[3];
}

// Initialising these constants makes the registrations during static initialisation, one function
// per geom class.
const int kSphere = korvtest::RegisterSurfaceDistance(dSphereClass, &sphereDistance);
const int kBox = korvtest::RegisterSurfaceDistance(dBoxClass, &boxDistance);
const int kCapsule = korvtest::RegisterSurfaceDistance(dCapsuleClass, &capsuleDistance);
const int kPlane = korvtest::RegisterSurfaceDistance(dPlaneClass, &planeDistance);

// Sets the whole pose: leaving out the axis and angle resets the rotation to identity. Not for
// planes, which are not placeable.
void pose(dGeomID g, dReal x, dReal y, dReal z, dReal ax = 0, dReal ay = 0, dReal az = 1, dReal angle = 0)
{
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    dGeomSetRotation(g, R);
    dGeomSetPosition(g, x, y, z);
}

} // namespace

// ---- Sphere ----

KORV_COLLIDER_CASE(SphereSphereOverlapping)
{
    c.g1 = dCreateSphere(NULL, 1);
    c.g2 = dCreateSphere(NULL, 0.7f);
    // The centres are √1.7 ≈ 1.304 apart and the radii add up to 1.7, so the depth is about 0.396.
    pose(c.g2, 0.5f, -0.9f, 0.8f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(SphereSphereTouching)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    c.g2 = dCreateSphere(NULL, 0.5f);
    pose(c.g2, 0, 1, 0);
    // The centre distance equals the sum of the radii, so rounding may decide either way.
    c.touch = korvtest::Touch::TooCloseToCall;
}
// Both centres stay at the origin, so they give no direction for the normal.
KORV_COLLIDER_CASE(SphereSphereConcentric)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    c.g2 = dCreateSphere(NULL, 0.25f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(SpherePlaneTilted)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    // The normal has length √1.13, so the sphere's centre is (0.6 - 0.5) / 1.063 ≈ 0.094 above the
    // plane.
    c.g2 = dCreatePlane(NULL, 0.3f, -0.2f, 1, 0.5f);
    pose(c.g1, 1, 2, 0.7f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(SphereBoxFace)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    c.g2 = dCreateBox(NULL, 1, 2, 3);
    pose(c.g2, 0, 0, 0, 1, 2, 3, 0.7f);
    dVector3 p;
    // In the box frame, so the turn doesn't matter: 1.8 is 0.3 beyond the z face at 1.5, which
    // leaves a depth of 0.2.
    dGeomGetRelPointPos(c.g2, 0.1f, 0.3f, 1.8f, p);
    pose(c.g1, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(SphereBoxEdge)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    c.g2 = dCreateBox(NULL, 1, 2, 3);
    pose(c.g2, 1, 1, 1, -1, 1, 0, 0.4f);
    dVector3 p;
    // Beyond both the x and z faces by 0.2: √0.08 ≈ 0.283 from the edge, within the radius.
    dGeomGetRelPointPos(c.g2, 0.7f, 0.2f, 1.7f, p);
    pose(c.g1, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(SphereBoxCorner)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    c.g2 = dCreateBox(NULL, 1, 2, 3);
    pose(c.g2, 0, 0, 0, 0, 1, 1, 1.1f);
    dVector3 p;
    // 0.2 beyond a face on all three axes: √0.12 ≈ 0.346 from the corner.
    dGeomGetRelPointPos(c.g2, -0.7f, 1.2f, -1.7f, p);
    pose(c.g1, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(SphereBoxCentreInside)
{
    c.g1 = dCreateSphere(NULL, 0.5f);
    c.g2 = dCreateBox(NULL, 1, 2, 3);
    pose(c.g2, 0, 0, 0, 1, 1, 1, 0.3f);
    dVector3 p;
    // The x and y faces are both 0.3 away and the z face 0.4, a near tie for the nearest face.
    dGeomGetRelPointPos(c.g2, 0.2f, -0.7f, 1.1f, p);
    pose(c.g1, p[0], p[1], p[2]);
    c.touch = korvtest::Touch::Overlap;
}

// ---- Box ----

KORV_COLLIDER_CASE(BoxBoxStacked)
{
    c.g1 = dCreateBox(NULL, 1, 1, 1);
    c.g2 = dCreateBox(NULL, 0.8f, 1.2f, 1);
    pose(c.g2, 0.1f, 0.05f, 0.93f, 0, 0, 1, 0.5f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(BoxBoxTilted)
{
    c.g1 = dCreateBox(NULL, 2, 2, 1);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    pose(c.g2, 0.2f, -0.1f, 1.0f, 1, 0.5f, 0, 0.3f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(BoxBoxCrossedEdges)
{
    c.g1 = dCreateBox(NULL, 1, 1, 1);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    pose(c.g1, 0, 0, 0, 1, 0, 0, 0.785398f);
    // Each cube has an edge 0.7071 from its centre, one along x and one along y, so they overlap
    // by 1.4142 - 1.364 ≈ 0.05.
    pose(c.g2, 0, 0, 1.364f, 0, 1, 0, 0.785398f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(BoxPlaneResting)
{
    c.g1 = dCreateBox(NULL, 1, 2, 3);
    c.g2 = dCreatePlane(NULL, 0, 0, 1, 0);
    pose(c.g1, 2, 1, 1.49f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(BoxPlaneTilted)
{
    c.g1 = dCreateBox(NULL, 1, 1, 1);
    c.g2 = dCreatePlane(NULL, 0.1f, 0.2f, 1, 0);
    // The centre is 0.5 / √1.05 ≈ 0.488 from the plane; a unit cube reaches at least 0.5 in every
    // direction, so it overlaps however it is turned.
    pose(c.g1, 0, 0, 0.5f, 1, 2, 0.5f, 0.6f);
    c.touch = korvtest::Touch::Overlap;
}

// ---- Capsule ----

KORV_COLLIDER_CASE(CapsuleSphereSide)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreateSphere(NULL, 0.4f);
    pose(c.g1, 0, 0, 0, 1, 1, 0, 0.5f);
    pose(c.g2, 0.7f, -0.3f, 0.2f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsuleSphereCap)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreateSphere(NULL, 0.4f);
    // 0.7 past the segment's end at z = 1, so the cap's round end decides: √0.54 ≈ 0.735 against
    // radii of 0.9.
    pose(c.g2, 0.2f, 0.1f, 1.7f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsuleBoxOutside)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    // The segment's lower end is at z ≈ 0.845, about 0.345 above the top face and so outside the
    // box.
    pose(c.g1, 0.2f, 0.1f, 1.8f, 1, 0, 0, 0.3f);
    c.touch = korvtest::Touch::Overlap;
}
// The segment dips into the box: the capsule is taken as its enclosing box, whose corners lie
// outside the rounded capsule by up to r·(√3 - 1); the surface tolerance allows exactly that.
KORV_COLLIDER_CASE(CapsuleBoxDeep)
{
    c.g1 = dCreateCapsule(NULL, 0.25f, 0.6f);
    c.g2 = dCreateBox(NULL, 1, 1, 1);
    pose(c.g1, 0.1f, 0, 0.45f, 0, 1, 0, 1.5707963f);
    c.surfaceTolerance = 0.25 * (sqrt(3.0) - 1) + 1e-3;
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsuleCapsuleParallel)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreateCapsule(NULL, 0.5f, 2);
    // The segments share z from -0.5 to 1 at a distance of 0.9, so the contact is 0.1 deep along a
    // stretch, not at one point.
    pose(c.g2, 0.9f, 0, 0.5f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsuleCapsuleCrossed)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreateCapsule(NULL, 0.3f, 1.5f);
    pose(c.g2, 0.1f, 0.7f, 0.3f, 1, 0, 0, 1.2f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsuleCapsuleEndToEnd)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreateCapsule(NULL, 0.5f, 2);
    // The facing ends are √0.82 ≈ 0.906 apart, just under the radii's sum of 1.
    pose(c.g2, 0.1f, 0, 2.9f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsulePlaneLying)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreatePlane(NULL, 0, 0, 1, 0);
    // The quarter turn about y lays the axis along x, so both ends are 0.1 deep.
    pose(c.g1, 0, 0, 0.4f, 0, 1, 0, 1.5707963f);
    c.touch = korvtest::Touch::Overlap;
}
KORV_COLLIDER_CASE(CapsulePlaneTilted)
{
    c.g1 = dCreateCapsule(NULL, 0.5f, 2);
    c.g2 = dCreatePlane(NULL, 0.2f, 0, 1, 0.1f);
    // Only the lower cap reaches the plane: the upper end is about 1.69 above it.
    pose(c.g1, 0, 0, 0.9f, 1, 0, 0, 0.4f);
    c.touch = korvtest::Touch::Overlap;
}
