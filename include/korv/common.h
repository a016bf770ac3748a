/* Shared numeric types, handles and small helpers of the interface. */
#ifndef KORV_COMMON_H
#define KORV_COMMON_H

#include <math.h>
#include <korv/korvconfig.h>
#include <korv/error.h>

KORV_EXTERN_C_BEGIN

typedef float dReal;

/* Row stride of a dense matrix with n columns: n below 2, otherwise n rounded up to a multiple
   of four. */
#define dPAD(a) (((a) > 1) ? ((((a) - 1) | 3) + 1) : (a))

/* x, y, z and a fourth element that no helper needs. */
typedef dReal dVector3[4];
typedef dReal dVector4[4];
/* Three rows of four; element (i, j) at 4i + j, the fourth column belongs to no column. */
typedef dReal dMatrix3[4 * 3];
typedef dReal dMatrix4[4 * 4];
typedef dReal dMatrix6[8 * 6];
/* (w, x, y, z) */
typedef dReal dQuaternion[4];

#define REAL(x) (x##f)
#define dRecip(x) ((1.0f / (x)))
#define dSqrt(x) (sqrtf(x))
#define dRecipSqrt(x) ((1.0f / sqrtf(x)))
#define dSin(x) (sinf(x))
#define dCos(x) (cosf(x))
#define dFabs(x) (fabsf(x))
#define dAtan2(y, x) (atan2f(y, x))
#define dAsin(x) (asinf(x))
#define dAcos(x) (acosf(x))
#define dFMod(a, b) (fmodf(a, b))
#define dFloor(x) (floorf(x))
#define dCeil(x) (ceilf(x))
#define dCopySign(a, b) (copysignf(a, b))
#define dNextAfter(x, y) (nextafterf(x, y))
#define dIsNan(x) (isnan(x))

/* Opaque handles. */
struct dxWorld;
struct dxSpace;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxJointGroup;
struct dxTriMeshData;
struct dxHeightfieldData;
typedef struct dxWorld *dWorldID;
typedef struct dxSpace *dSpaceID;
typedef struct dxBody *dBodyID;
typedef struct dxGeom *dGeomID;
typedef struct dxJoint *dJointID;
typedef struct dxJointGroup *dJointGroupID;
typedef struct dxTriMeshData *dTriMeshDataID;
typedef struct dxHeightfieldData *dHeightfieldDataID;

KORV_EXTERN_C_END

#endif
