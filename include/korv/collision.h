/* Geoms: the collision shapes, and what bodies and their geoms share. */
#ifndef KORV_COLLISION_H
#define KORV_COLLISION_H

#include <korv/common.h>

KORV_EXTERN_C_BEGIN

/* Geom class numbers. */
enum {
    dSphereClass = 0,
    dBoxClass,
    dCapsuleClass,
    dCylinderClass,
    dPlaneClass,
    dRayClass,
    dConvexClass,
    dGeomTransformClass,
    dTriMeshClass,
    dHeightfieldClass,

    dFirstSpaceClass,
    dSimpleSpaceClass = dFirstSpaceClass,
    dHashSpaceClass,
    dSweepAndPruneSpaceClass,
    dQuadTreeSpaceClass,
    dLastSpaceClass = dQuadTreeSpaceClass,

    dFirstUserClass,
    dLastUserClass = dFirstUserClass + 4 - 1,
    dGeomNumClasses
};

#define dMaxUserClasses 4

struct dContactGeom;
/* A collider: writes at most (flags & 0xffff) contacts, `skip` bytes apart, and returns how many. */
typedef int dColliderFn(dGeomID o1, dGeomID o2, int flags, struct dContactGeom *contact, int skip);

/* Attaches the geom to a body, or detaches it with a null body; a detached geom keeps the world
   pose it had on the body. */
KORV_API void dGeomSetBody(dGeomID geom, dBodyID body);
/* The geom's world position (dVector3) and rotation (dMatrix3), brought up to date first. */
KORV_API const dReal *dGeomGetPosition(dGeomID geom);
KORV_API const dReal *dGeomGetRotation(dGeomID geom);

/* Marks the geom moved: its pose and bounds are recomputed when next needed (Linux builds only). */
KORV_API void dGeomMoved(dGeomID geom);
/* The next geom on the same body, null after the last (Linux builds only). */
KORV_API dGeomID dGeomGetBodyNext(dGeomID geom);

KORV_EXTERN_C_END

#endif
