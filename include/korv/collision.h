/* Geoms and collision: the collision shapes, what bodies and their geoms share, and the contact
   points of a pair of geoms. */
#ifndef KORV_COLLISION_H
#define KORV_COLLISION_H

#include <stdint.h>
#include <korv/common.h>
#include <korv/contact.h>
#include <korv/collision_space.h>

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

/* Triangle and vertex indices of triangle meshes. */
typedef uint32_t dTriIndex;

/* Bit 31 of the collision flags: any contact will do, a collider may stop after its first one.
   The low 16 bits give the number of contact records the caller has room for. */
#define CONTACTS_UNIMPORTANT 0x80000000

/* A collider: writes at most (flags & 0xffff) contacts, `skip` bytes apart, and returns how many. */
typedef int dColliderFn(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip);

/* Low-level geom control (dGeomLowLevelControl). */
enum {
    dGeomCommonControlClass = 0,
    dGeomColliderControlClass = 1
};
enum {
    dGeomCommonAnyControlCode = 0,
    dGeomColliderSetMergeSphereContactsControlCode = 1,
    dGeomColliderGetMergeSphereContactsControlCode = 2
};
enum {
    dGeomColliderMergeContactsValue__Default = 0,
    dGeomColliderMergeContactsValue_None = 1,
    dGeomColliderMergeContactsValue_Normals = 2,
    dGeomColliderMergeContactsValue_Full = 3
};

/* ---- Any geom ---- */

KORV_API void dGeomDestroy(dGeomID geom);
KORV_API void dGeomSetData(dGeomID geom, void *data);
KORV_API void *dGeomGetData(dGeomID geom);

/* Attaches the geom to a body, or detaches it with a null body; a detached geom keeps the world
   pose it had on the body. A geom on a body is moved by moving the body. */
KORV_API void dGeomSetBody(dGeomID geom, dBodyID body);
KORV_API dBodyID dGeomGetBody(dGeomID geom);

KORV_API void dGeomSetPosition(dGeomID geom, dReal x, dReal y, dReal z);
KORV_API void dGeomSetRotation(dGeomID geom, const dMatrix3 R);
KORV_API void dGeomSetQuaternion(dGeomID geom, const dQuaternion q);
/* The geom's world position (dVector3) and rotation (dMatrix3), brought up to date first. */
KORV_API const dReal *dGeomGetPosition(dGeomID geom);
KORV_API void dGeomCopyPosition(dGeomID geom, dVector3 pos);
KORV_API const dReal *dGeomGetRotation(dGeomID geom);
/* Writes the 3x3 part; the fourth value of each row of R is left as it is. */
KORV_API void dGeomCopyRotation(dGeomID geom, dMatrix3 R);
KORV_API void dGeomGetQuaternion(dGeomID geom, dQuaternion result);

/* The bounds minx, maxx, miny, maxy, minz, maxz, brought up to date first. */
KORV_API void dGeomGetAABB(dGeomID geom, dReal aabb[6]);
KORV_API int dGeomIsSpace(dGeomID geom);
KORV_API dSpaceID dGeomGetSpace(dGeomID geom);
KORV_API int dGeomGetClass(dGeomID geom);

/* A pair is collided by a space when the category bits of either geom meet the collide bits of the
   other. Both are all ones for a new geom; 64 bits wide in the 64-bit Linux build, 32 elsewhere. */
KORV_API void dGeomSetCategoryBits(dGeomID geom, unsigned long bits);
KORV_API void dGeomSetCollideBits(dGeomID geom, unsigned long bits);
KORV_API unsigned long dGeomGetCategoryBits(dGeomID geom);
KORV_API unsigned long dGeomGetCollideBits(dGeomID geom);

/* A disabled geom takes no part in a space's pair search. */
KORV_API void dGeomEnable(dGeomID geom);
KORV_API void dGeomDisable(dGeomID geom);
KORV_API int dGeomIsEnabled(dGeomID geom);

/* Points and vectors between the geom's frame and the world; a geom without a pose (a plane, a
   space) returns its input. */
KORV_API void dGeomGetRelPointPos(dGeomID geom, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dGeomGetPosRelPoint(dGeomID geom, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dGeomVectorToWorld(dGeomID geom, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dGeomVectorFromWorld(dGeomID geom, dReal px, dReal py, dReal pz, dVector3 result);

/* Class-specific control requests; *dataSize is in and out. Returns 1 on success. */
KORV_API int dGeomLowLevelControl(dGeomID geom, int controlClass, int controlCode, void *dataValue,
                                  int *dataSize);

/* Marks the geom moved: its pose and bounds are recomputed when next needed (Linux builds only). */
KORV_API void dGeomMoved(dGeomID geom);
/* The next geom on the same body, null after the last (Linux builds only). */
KORV_API dGeomID dGeomGetBodyNext(dGeomID geom);

/* ---- Offsets ---- */

/* A geom on a body may sit at a fixed pose relative to the body instead of at the body's pose. The
   setters need a placeable geom on a body and create the offset when there is none; the world
   setters choose the offset that gives the geom the wanted world pose now, without moving the body. */
KORV_API void dGeomSetOffsetPosition(dGeomID geom, dReal x, dReal y, dReal z);
KORV_API void dGeomSetOffsetRotation(dGeomID geom, const dMatrix3 R);
KORV_API void dGeomSetOffsetQuaternion(dGeomID geom, const dQuaternion Q);
KORV_API void dGeomSetOffsetWorldPosition(dGeomID geom, dReal x, dReal y, dReal z);
KORV_API void dGeomSetOffsetWorldRotation(dGeomID geom, const dMatrix3 R);
KORV_API void dGeomSetOffsetWorldQuaternion(dGeomID geom, const dQuaternion Q);
/* The geom returns to the body's pose. */
KORV_API void dGeomClearOffset(dGeomID geom);
KORV_API int dGeomIsOffset(dGeomID geom);
/* Without an offset: position zero, rotation identity, quaternion (1, 0, 0, 0). */
KORV_API const dReal *dGeomGetOffsetPosition(dGeomID geom);
KORV_API void dGeomCopyOffsetPosition(dGeomID geom, dVector3 pos);
KORV_API const dReal *dGeomGetOffsetRotation(dGeomID geom);
/* Writes the 3x3 part; the fourth value of each row of R is left as it is. */
KORV_API void dGeomCopyOffsetRotation(dGeomID geom, dMatrix3 R);
KORV_API void dGeomGetOffsetQuaternion(dGeomID geom, dQuaternion result);

/* ---- Collision ---- */

/* The contacts of two geoms: at most flags & 0xffff records, `skip` bytes apart; returns how many.
   Each normal points from o2 towards o1. A geom given twice, two geoms on one body and a pair of
   classes without a collider give 0. */
KORV_API int dCollide(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip);
/* Installs fn for the class pair (i, j) in both orders; a null fn removes the pair. */
KORV_API void dSetColliderOverride(int i, int j, dColliderFn *fn);

/* ---- Shapes ---- */

/* Sphere (class dSphereClass): centred on the geom's position. */
KORV_API dGeomID dCreateSphere(dSpaceID space, dReal radius);
KORV_API void dGeomSphereSetRadius(dGeomID sphere, dReal radius);
KORV_API dReal dGeomSphereGetRadius(dGeomID sphere);
/* Radius minus the distance from the centre: positive inside, negative outside. */
KORV_API dReal dGeomSpherePointDepth(dGeomID sphere, dReal x, dReal y, dReal z);

/* Box (class dBoxClass): full side lengths along the geom's local axes. */
KORV_API dGeomID dCreateBox(dSpaceID space, dReal lx, dReal ly, dReal lz);
KORV_API void dGeomBoxSetLengths(dGeomID box, dReal lx, dReal ly, dReal lz);
KORV_API void dGeomBoxGetLengths(dGeomID box, dVector3 result);
/* Inside: the distance to the nearest face. Outside: minus the largest of the six face distances,
   which is not the distance to the box. */
KORV_API dReal dGeomBoxPointDepth(dGeomID box, dReal x, dReal y, dReal z);

/* Plane (class dPlaneClass): the half-space a·x + b·y + c·z <= d; the normal is made unit length,
   and a zero normal gives the plane x = 0. Planes are not placeable. */
KORV_API dGeomID dCreatePlane(dSpaceID space, dReal a, dReal b, dReal c, dReal d);
KORV_API void dGeomPlaneSetParams(dGeomID plane, dReal a, dReal b, dReal c, dReal d);
KORV_API void dGeomPlaneGetParams(dGeomID plane, dVector4 result);
/* d - (a, b, c)·point: positive inside the solid. */
KORV_API dReal dGeomPlanePointDepth(dGeomID plane, dReal x, dReal y, dReal z);

/* Capsule (class dCapsuleClass): the points within `radius` of a segment of `length` along the
   local z axis, centred on the geom's position. */
KORV_API dGeomID dCreateCapsule(dSpaceID space, dReal radius, dReal length);
KORV_API void dGeomCapsuleSetParams(dGeomID ccylinder, dReal radius, dReal length);
KORV_API void dGeomCapsuleGetParams(dGeomID ccylinder, dReal *radius, dReal *length);
KORV_API dReal dGeomCapsulePointDepth(dGeomID ccylinder, dReal x, dReal y, dReal z);

/* Cylinder (class dCylinderClass): flat ends, axis along the local z axis, `length` end to end. */
KORV_API dGeomID dCreateCylinder(dSpaceID space, dReal radius, dReal length);
KORV_API void dGeomCylinderSetParams(dGeomID cylinder, dReal radius, dReal length);
KORV_API void dGeomCylinderGetParams(dGeomID cylinder, dReal *radius, dReal *length);

/* Ray (class dRayClass): a segment of `length` from the geom's position along the third column of
   its rotation. Its colliders report at most one contact, the first point on the other shape's
   surface, with the distance along the ray as the depth. */
KORV_API dGeomID dCreateRay(dSpaceID space, dReal length);
KORV_API void dGeomRaySetLength(dGeomID ray, dReal length);
KORV_API dReal dGeomRayGetLength(dGeomID ray);
/* Moves the ray to (px, py, pz) and turns its frame by the shortest arc that takes its third axis
   to the normalised direction (dx, dy, dz); a ray on a body moves the body. */
KORV_API void dGeomRaySet(dGeomID ray, dReal px, dReal py, dReal pz, dReal dx, dReal dy, dReal dz);
KORV_API void dGeomRayGet(dGeomID ray, dVector3 start, dVector3 dir);
/* Options read by the triangle-mesh ray collider: stop at any hit, ignore back faces, report only
   the nearest hit. */
KORV_API void dGeomRaySetFirstContact(dGeomID g, int firstContact);
KORV_API int dGeomRayGetFirstContact(dGeomID g);
KORV_API void dGeomRaySetBackfaceCull(dGeomID g, int backfaceCull);
KORV_API int dGeomRayGetBackfaceCull(dGeomID g);
KORV_API void dGeomRaySetClosestHit(dGeomID g, int closestHit);
KORV_API int dGeomRayGetClosestHit(dGeomID g);

/* Convex hull (class dConvexClass): the host's arrays, used in place: `planecount` planes
   (nx, ny, nz, d) with outward unit normals, `pointcount` vertices (x, y, z, packed by three) and
   for each face a vertex count followed by that many vertex indices, counterclockwise seen from
   outside. Convex-box and convex-capsule report no contacts. */
KORV_API dGeomID dCreateConvex(dSpaceID space, const dReal *_planes, unsigned int _planecount, const dReal *_points,
                               unsigned int _pointcount, const unsigned int *_polygons);
KORV_API void dGeomSetConvex(dGeomID g, const dReal *_planes, unsigned int _count, const dReal *_points,
                             unsigned int _pointcount, const unsigned int *_polygons);

/* Heightfield (class dHeightfieldClass): a grid of height samples over the local x-z plane, y up,
   centred on the geom's origin. The data object holds the samples and the grid's geometry. */
struct dxHeightfieldData;
typedef struct dxHeightfieldData *dHeightfieldDataID;
/* The raw height of sample (x, z), before scale and offset. */
typedef dReal dHeightfieldGetHeight(void *p_user_data, int x, int z);

KORV_API dGeomID dCreateHeightfield(dSpaceID space, dHeightfieldDataID data, int bPlaceable);
KORV_API dHeightfieldDataID dGeomHeightfieldDataCreate(void);
KORV_API void dGeomHeightfieldDataDestroy(dHeightfieldDataID d);
KORV_API void dGeomHeightfieldDataBuildCallback(dHeightfieldDataID d, void *pUserData,
                                                dHeightfieldGetHeight *pCallback, dReal width, dReal depth,
                                                int widthSamples, int depthSamples, dReal scale, dReal offset,
                                                dReal thickness, int bWrap);
KORV_API void dGeomHeightfieldDataBuildByte(dHeightfieldDataID d, const unsigned char *pHeightData,
                                            int bCopyHeightData, dReal width, dReal depth, int widthSamples,
                                            int depthSamples, dReal scale, dReal offset, dReal thickness,
                                            int bWrap);
KORV_API void dGeomHeightfieldDataBuildShort(dHeightfieldDataID d, const short *pHeightData, int bCopyHeightData,
                                             dReal width, dReal depth, int widthSamples, int depthSamples,
                                             dReal scale, dReal offset, dReal thickness, int bWrap);
KORV_API void dGeomHeightfieldDataBuildSingle(dHeightfieldDataID d, const float *pHeightData, int bCopyHeightData,
                                              dReal width, dReal depth, int widthSamples, int depthSamples,
                                              dReal scale, dReal offset, dReal thickness, int bWrap);
KORV_API void dGeomHeightfieldDataBuildDouble(dHeightfieldDataID d, const double *pHeightData,
                                              int bCopyHeightData, dReal width, dReal depth, int widthSamples,
                                              int depthSamples, dReal scale, dReal offset, dReal thickness,
                                              int bWrap);
/* Raw height bounds, scaled and offset like the samples (the lower one lowered by the thickness). */
KORV_API void dGeomHeightfieldDataSetBounds(dHeightfieldDataID d, dReal minHeight, dReal maxHeight);
KORV_API void dGeomHeightfieldSetHeightfieldData(dGeomID g, dHeightfieldDataID d);
KORV_API dHeightfieldDataID dGeomHeightfieldGetHeightfieldData(dGeomID g);

/* ---- User geom classes ---- */

/* The collider for (this class, class num), or null for none. */
typedef dColliderFn *dGetColliderFnFn(int num);
/* Writes the geom's bounds minx, maxx, miny, maxy, minz, maxz. */
typedef void dGetAABBFn(dGeomID geom, dReal aabb[6]);
/* A finer test after the boxes overlapped: 0 drops the pair. */
typedef int dAABBTestFn(dGeomID o1, dGeomID o2, dReal aabb[6]);
/* Called when a geom of the class is destroyed, before its data block goes. */
typedef void dGeomDtorFn(dGeomID o);

typedef struct dGeomClass {
    int bytes;                  /* size of each geom's zeroed data block */
    dGetColliderFnFn *collider; /* required */
    dGetAABBFn *aabb;           /* required */
    dAABBTestFn *aabb_test;     /* null: always 1 */
    dGeomDtorFn *dtor;          /* may be null */
} dGeomClass;

/* Registers a class (at most four) and returns its number, dFirstUserClass upwards. */
KORV_API int dCreateGeomClass(const dGeomClass *classptr);
/* A new placeable geom of a registered class, in no space, at the origin. */
KORV_API dGeomID dCreateGeom(int classnum);
KORV_API void *dGeomGetClassData(dGeomID geom);

/* ---- Geometric helpers ---- */

/* The closest points cp1 on the segment a1-a2 and cp2 on the segment b1-b2. */
KORV_API void dClosestLineSegmentPoints(const dVector3 a1, const dVector3 a2, const dVector3 b1,
                                        const dVector3 b2, dVector3 cp1, dVector3 cp2);
/* 1 when the two oriented boxes (centre, rotation, full sides) intersect or touch, else 0. */
KORV_API int dBoxTouchesBox(const dVector3 p1, const dMatrix3 R1, const dVector3 side1, const dVector3 p2,
                            const dMatrix3 R2, const dVector3 side2);
/* Contacts of two oriented boxes, written `skip` bytes apart (pos and depth only); `normal`
   receives the normal from box 1 towards box 2, `depth` the penetration along it and
   `return_code` the separating-axis code (1 to 15). Returns the number of contacts. */
KORV_API int dBoxBox(const dVector3 p1, const dMatrix3 R1, const dVector3 side1, const dVector3 p2,
                     const dMatrix3 R2, const dVector3 side2, dVector3 normal, dReal *depth, int *return_code,
                     int flags, dContactGeom *contact, int skip);
/* Writes an infinite box; the geom is not used (the form of a user class's bounds function). */
KORV_API void dInfiniteAABB(dGeomID geom, dReal aabb[6]);

KORV_EXTERN_C_END

#ifdef __cplusplus
/* Both ray options in one call; these two have C++ linkage (Linux builds only). */
void dGeomRaySetParams(dGeomID g, int FirstContact, int BackfaceCull);
void dGeomRayGetParams(dGeomID g, int *FirstContact, int *BackfaceCull);
/* ---- Geom transform ----
   A placeable geom that wraps one other geom (in no space and on no body), which keeps its pose
   relative to the transform. These functions have C++ linkage and are exported by the Linux builds
   only. */
KORV_API dGeomID dCreateGeomTransform(dSpaceID space);
/* Sets the wrapped geom (null for none); with cleanup on, the one held before is destroyed. */
KORV_API void dGeomTransformSetGeom(dGeomID g, dGeomID obj);
KORV_API dGeomID dGeomTransformGetGeom(dGeomID g);
/* Nonzero: the transform owns the wrapped geom and destroys it with itself. */
KORV_API void dGeomTransformSetCleanup(dGeomID g, int mode);
KORV_API int dGeomTransformGetCleanup(dGeomID g);
/* Nonzero: contacts name the transform as g1 instead of the wrapped geom. */
KORV_API void dGeomTransformSetInfo(dGeomID g, int mode);
KORV_API int dGeomTransformGetInfo(dGeomID g);
#endif

#endif
