/* Collision spaces: geoms that hold other geoms and report the pairs among them whose bounding
   boxes touch. */
#ifndef KORV_COLLISION_SPACE_H
#define KORV_COLLISION_SPACE_H

#include <korv/common.h>

KORV_EXTERN_C_BEGIN

/* Receives each candidate pair of a pair search, synchronously, while the space is locked: the
   callback may collide the pair but must not change the space or move its members. */
typedef void dNearCallback(void *data, dGeomID o1, dGeomID o2);

/* A space that tests every pair of its members; added to `space` when one is given. */
KORV_API dSpaceID dSimpleSpaceCreate(dSpaceID space);
/* A space that finds pairs through grids of cubic cells of side 2^level, minlevel to maxlevel
   (defaults -3 and 10); larger boxes are tested against all others. */
KORV_API dSpaceID dHashSpaceCreate(dSpaceID space);
KORV_API void dHashSpaceSetLevels(dSpaceID space, int minlevel, int maxlevel);
/* Writes each level whose pointer is not null. */
KORV_API void dHashSpaceGetLevels(dSpaceID space, int *minlevel, int *maxlevel);
/* A space over a fixed quadtree of the x-y rectangle Center +- Extents, Depth levels below the
   root (0 or more). */
KORV_API dSpaceID dQuadTreeSpaceCreate(dSpaceID space, const dVector3 Center, const dVector3 Extents,
                                       int Depth);

/* A space that sorts the boxes along one axis and sweeps; axisorder holds three 2-bit axis numbers
   (0 x, 1 y, 2 z), the sorting axis in the lowest bits. */
KORV_API dSpaceID dSweepAndPruneSpaceCreate(dSpaceID space, int axisorder);

/* Destroys the space, and its members too while cleanup is on (the default). */
KORV_API void dSpaceDestroy(dSpaceID space);

KORV_API void dSpaceSetCleanup(dSpaceID space, int mode);
KORV_API int dSpaceGetCleanup(dSpaceID space);
/* The nesting level that dSpaceCollide2 uses to decide which of two spaces is walked. */
KORV_API void dSpaceSetSublevel(dSpaceID space, int sublevel);
KORV_API int dSpaceGetSublevel(dSpaceID space);
/* Collision data is never kept per thread here, so the getter always answers 1. */
KORV_API void dSpaceSetManualCleanup(dSpaceID space, int mode);
KORV_API int dSpaceGetManualCleanup(dSpaceID space);

KORV_API void dSpaceAdd(dSpaceID space, dGeomID geom);
KORV_API void dSpaceRemove(dSpaceID space, dGeomID geom);
KORV_API int dSpaceQuery(dSpaceID space, dGeomID geom);
/* Brings the members' poses and bounds up to date. */
KORV_API void dSpaceClean(dSpaceID space);
KORV_API int dSpaceGetNumGeoms(dSpaceID space);
/* Walking the indices 0, 1, 2, ... costs one step each. */
KORV_API dGeomID dSpaceGetGeom(dSpaceID space, int i);
KORV_API int dSpaceGetClass(dSpaceID space);

/* Reports every candidate pair among the space's members to the callback. */
KORV_API void dSpaceCollide(dSpaceID space, void *data, dNearCallback *callback);
/* Reports the candidate pairs of o1 (a geom or a space) against o2, o1's side first. */
KORV_API void dSpaceCollide2(dGeomID o1, dGeomID o2, void *data, dNearCallback *callback);

KORV_EXTERN_C_END

#endif
