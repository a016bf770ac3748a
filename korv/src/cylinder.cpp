// The cylinder geom (flat ends, axis along the local z axis): its class, bounds and interface.
// Its colliders are in files of their own, one per pair (collision_cylinder_box.cpp,
// collision_cylinder_sphere.cpp, collision_cylinder_plane.cpp, collision_cylinder_trimesh.cpp),
// except the ray's, which is in ray.cpp with the other ray colliders; collision_std.h has the map.

#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

dxCylinder::dxCylinder(dSpaceID space, dReal _radius, dReal _length) : dxGeom(space, 1)
{
    dAASSERT(_radius >= 0 && _length >= 0);
    type = dCylinderClass;
    radius = _radius;
    lz = _length;
    updateZeroSizedFlag(!_radius || !_length);
}

// With a_i the axis's component on world axis i, an end disc of radius r reaches r·√(1 - a_i²)
// across the axis on world axis i, and the length adds |lz·a_i|/2 along it. Rounding can put a
// component slightly above 1 in magnitude, hence the clamp at 0.
void dxCylinder::computeAABB()
{
    const dReal *R = final_posr->R;
    const dReal *pos = final_posr->pos;
    for (int i = 0; i < 3; i++) {
        const dReal a = R[i * 4 + 2];
        const dReal across = REAL(1.0) - a * a;
        const dReal e = radius * dSqrt(across > 0 ? across : 0) + dFabs(lz * a * REAL(0.5));
        aabb[2 * i] = pos[i] - e;
        aabb[2 * i + 1] = pos[i] + e;
    }
}

extern "C" dxGeom *dCreateCylinder(dxSpace *space, dReal radius, dReal length)
{
    return dGeomCreated(new dxCylinder(space, radius, length));
}

extern "C" void dGeomCylinderSetParams(dxGeom *g, dReal radius, dReal length)
{
    dUASSERT(g && g->type == dCylinderClass, "argument not a ccylinder");
    dAASSERT(radius >= 0 && length >= 0);
    dxCylinder *c = (dxCylinder *)g;
    c->radius = radius;
    c->lz = length;
    c->updateZeroSizedFlag(!radius || !length);
    dGeomMoved(g);
}

extern "C" void dGeomCylinderGetParams(dxGeom *g, dReal *radius, dReal *length)
{
    dUASSERT(g && g->type == dCylinderClass, "argument not a ccylinder");
    const dxCylinder *c = (const dxCylinder *)g;
    *radius = c->radius;
    *length = c->lz;
}
