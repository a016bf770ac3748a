// The plane geom: an infinite half-space given by its four parameters, with its bounds and
// interface.

#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "korvmath.h"

// Scaling all four parameters by 1/|(a, b, c)| keeps the plane in place and makes its normal
// unit length. A normal so long or so short that its squared length overflows or underflows is
// first divided, with d, by its largest magnitude, which keeps the plane too. A zero normal
// describes no plane; it becomes x = 0, whatever d was.
static void make_sure_plane_normal_has_unit_length(dxPlane *g)
{
    dReal l = g->p[0] * g->p[0] + g->p[1] * g->p[1] + g->p[2] * g->p[2];
    if (!_dSumOfSquaresIsSafe(l) && _dDivideByLargestMagnitude(g->p, 3, 4)) {
        l = g->p[0] * g->p[0] + g->p[1] * g->p[1] + g->p[2] * g->p[2];
    }
    if (l > 0) {
        const dReal f = dRecipSqrt(l);
        g->p[0] *= f;
        g->p[1] *= f;
        g->p[2] *= f;
        g->p[3] *= f;
    } else {
        g->p[0] = 1;
        g->p[1] = 0;
        g->p[2] = 0;
        g->p[3] = 0;
    }
}

dxPlane::dxPlane(dSpaceID space, dReal a, dReal b, dReal c, dReal d) : dxGeom(space, 0)
{
    type = dPlaneClass;
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
    make_sure_plane_normal_has_unit_length(this);
}

// Unbounded, except along a coordinate axis when the normal is that axis: then the box ends at
// the plane and encloses the solid side.
void dxPlane::computeAABB()
{
    dInfiniteAABB(this, aabb);

    if (p[1] == 0.0f && p[2] == 0.0f) {
        // normal along x
        aabb[0] = p[0] > 0 ? -dInfinity : -p[3];
        aabb[1] = p[0] > 0 ? p[3] : dInfinity;
    } else if (p[0] == 0.0f && p[2] == 0.0f) {
        // normal along y
        aabb[2] = p[1] > 0 ? -dInfinity : -p[3];
        aabb[3] = p[1] > 0 ? p[3] : dInfinity;
    } else if (p[0] == 0.0f && p[1] == 0.0f) {
        // normal along z
        aabb[4] = p[2] > 0 ? -dInfinity : -p[3];
        aabb[5] = p[2] > 0 ? p[3] : dInfinity;
    }
}

extern "C" dxGeom *dCreatePlane(dxSpace *space, dReal a, dReal b, dReal c, dReal d)
{
    return new dxPlane(space, a, b, c, d);
}

extern "C" void dGeomPlaneSetParams(dxGeom *g, dReal a, dReal b, dReal c, dReal d)
{
    dUASSERT(g && g->type == dPlaneClass, "argument not a plane");
    dxPlane *plane = (dxPlane *)g;
    plane->p[0] = a;
    plane->p[1] = b;
    plane->p[2] = c;
    plane->p[3] = d;
    make_sure_plane_normal_has_unit_length(plane);
    dGeomMoved(g);
}

extern "C" void dGeomPlaneGetParams(dxGeom *g, dVector4 result)
{
    dUASSERT(g && g->type == dPlaneClass, "argument not a plane");
    const dxPlane *plane = (const dxPlane *)g;
    result[0] = plane->p[0];
    result[1] = plane->p[1];
    result[2] = plane->p[2];
    result[3] = plane->p[3];
}

extern "C" dReal dGeomPlanePointDepth(dxGeom *g, dReal x, dReal y, dReal z)
{
    dUASSERT(g && g->type == dPlaneClass, "argument not a plane");
    const dxPlane *plane = (const dxPlane *)g;
    return plane->p[3] - plane->p[0] * x - plane->p[1] * y - plane->p[2] * z;
}
