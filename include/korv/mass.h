/* Mass properties: total mass, centre of mass and inertia tensor of a body, built for primitive
   shapes and transformed before they are set on a body. */
#ifndef KORV_MASS_H
#define KORV_MASS_H

#include <korv/common.h>

KORV_EXTERN_C_BEGIN

struct dMass;
typedef struct dMass dMass;

/* 1 when the record is physically consistent, else 0 after a warning. */
KORV_API int dMassCheck(const dMass *m);

KORV_API void dMassSetZero(dMass *m);
KORV_API void dMassSetParameters(dMass *m, dReal themass, dReal cgx, dReal cgy, dReal cgz, dReal I11,
                                 dReal I22, dReal I33, dReal I12, dReal I13, dReal I23);

KORV_API void dMassSetSphere(dMass *m, dReal density, dReal radius);
KORV_API void dMassSetSphereTotal(dMass *m, dReal total_mass, dReal radius);

/* direction: 1 = x, 2 = y, 3 = z, the axis of the shape. */
KORV_API void dMassSetCapsule(dMass *m, dReal density, int direction, dReal radius, dReal length);
KORV_API void dMassSetCapsuleTotal(dMass *m, dReal total_mass, int direction, dReal radius, dReal length);
KORV_API void dMassSetCylinder(dMass *m, dReal density, int direction, dReal radius, dReal length);
KORV_API void dMassSetCylinderTotal(dMass *m, dReal total_mass, int direction, dReal radius, dReal length);

KORV_API void dMassSetBox(dMass *m, dReal density, dReal lx, dReal ly, dReal lz);
KORV_API void dMassSetBoxTotal(dMass *m, dReal total_mass, dReal lx, dReal ly, dReal lz);

/* The closed solid bounded by a triangle-mesh geom's triangles (wound counter-clockwise seen from
   outside), in world coordinates: c is its centroid, I its inertia about the world origin. */
KORV_API void dMassSetTrimesh(dMass *m, dReal density, dGeomID g);
KORV_API void dMassSetTrimeshTotal(dMass *m, dReal total_mass, dGeomID g);

KORV_API void dMassAdjust(dMass *m, dReal newmass);
KORV_API void dMassTranslate(dMass *m, dReal x, dReal y, dReal z);
KORV_API void dMassRotate(dMass *m, const dMatrix3 R);
/* a += b; both tensors must refer to the same reference point. */
KORV_API void dMassAdd(dMass *a, const dMass *b);

/* Older names of the capsule functions (exported by the Linux builds only). */
KORV_API void dMassSetCappedCylinder(dMass *m, dReal density, int direction, dReal radius, dReal length);
KORV_API void dMassSetCappedCylinderTotal(dMass *m, dReal total_mass, int direction, dReal radius,
                                          dReal length);

struct dMass {
    dReal mass; /* total mass */
    dVector3 c; /* centre of mass relative to the reference point */
    dMatrix3 I; /* inertia tensor about the reference point, element (i, j) at 4i + j */
#ifdef __cplusplus
    dMass() { dMassSetZero(this); }
#endif
};

KORV_EXTERN_C_END

#endif
