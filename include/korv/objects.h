/* Worlds and bodies. */
#ifndef KORV_OBJECTS_H
#define KORV_OBJECTS_H

#include <korv/common.h>
#include <korv/mass.h>
#include <korv/threading.h>

KORV_EXTERN_C_BEGIN

/* ---- World ---- */

KORV_API dWorldID dWorldCreate(void);
/* Destroys the bodies and the joints that are in no group; grouped joints are only detached. */
KORV_API void dWorldDestroy(dWorldID w);

KORV_API void dWorldSetData(dWorldID w, void *data);
KORV_API void *dWorldGetData(dWorldID w);

KORV_API void dWorldSetGravity(dWorldID w, dReal x, dReal y, dReal z);
KORV_API void dWorldGetGravity(dWorldID w, dVector3 gravity);
KORV_API void dWorldSetERP(dWorldID w, dReal erp);
KORV_API dReal dWorldGetERP(dWorldID w);
KORV_API void dWorldSetCFM(dWorldID w, dReal cfm);
KORV_API dReal dWorldGetCFM(dWorldID w);

/* Upper limit of islands stepped side by side; 0 means no limit. */
KORV_API void dWorldSetStepIslandsProcessingMaxThreadCount(dWorldID w, unsigned count);
KORV_API unsigned dWorldGetStepIslandsProcessingMaxThreadCount(dWorldID w);

/* Defaults that bodies copy when they are created (and on dBodySetAutoDisableDefaults). */
KORV_API dReal dWorldGetAutoDisableLinearThreshold(dWorldID w);
KORV_API void dWorldSetAutoDisableLinearThreshold(dWorldID w, dReal linear_average_threshold);
KORV_API dReal dWorldGetAutoDisableAngularThreshold(dWorldID w);
KORV_API void dWorldSetAutoDisableAngularThreshold(dWorldID w, dReal angular_average_threshold);
KORV_API int dWorldGetAutoDisableAverageSamplesCount(dWorldID w);
KORV_API void dWorldSetAutoDisableAverageSamplesCount(dWorldID w, unsigned int average_samples_count);
KORV_API int dWorldGetAutoDisableSteps(dWorldID w);
KORV_API void dWorldSetAutoDisableSteps(dWorldID w, int steps);
KORV_API dReal dWorldGetAutoDisableTime(dWorldID w);
KORV_API void dWorldSetAutoDisableTime(dWorldID w, dReal time);
/* The getter answers the flag bit itself (16), not 1. */
KORV_API int dWorldGetAutoDisableFlag(dWorldID w);
KORV_API void dWorldSetAutoDisableFlag(dWorldID w, int do_auto_disable);

/* Damping defaults that bodies copy (and take again on dBodySetDampingDefaults). */
KORV_API dReal dWorldGetLinearDampingThreshold(dWorldID w);
KORV_API void dWorldSetLinearDampingThreshold(dWorldID w, dReal threshold);
KORV_API dReal dWorldGetAngularDampingThreshold(dWorldID w);
KORV_API void dWorldSetAngularDampingThreshold(dWorldID w, dReal threshold);
KORV_API dReal dWorldGetLinearDamping(dWorldID w);
KORV_API void dWorldSetLinearDamping(dWorldID w, dReal scale);
KORV_API dReal dWorldGetAngularDamping(dWorldID w);
KORV_API void dWorldSetAngularDamping(dWorldID w, dReal scale);
KORV_API void dWorldSetDamping(dWorldID w, dReal linear_scale, dReal angular_scale);
KORV_API dReal dWorldGetMaxAngularSpeed(dWorldID w);
KORV_API void dWorldSetMaxAngularSpeed(dWorldID w, dReal max_speed);

KORV_API void dWorldSetQuickStepNumIterations(dWorldID w, int num);
KORV_API int dWorldGetQuickStepNumIterations(dWorldID w);
KORV_API void dWorldSetQuickStepW(dWorldID w, dReal over_relaxation);
KORV_API dReal dWorldGetQuickStepW(dWorldID w);

KORV_API void dWorldSetContactMaxCorrectingVel(dWorldID w, dReal vel);
KORV_API dReal dWorldGetContactMaxCorrectingVel(dWorldID w);
KORV_API void dWorldSetContactSurfaceLayer(dWorldID w, dReal depth);
KORV_API dReal dWorldGetContactSurfaceLayer(dWorldID w);

/* force = impulse / stepsize (the fourth element of force is left alone). */
KORV_API void dWorldImpulseToForce(dWorldID w, dReal stepsize, dReal ix, dReal iy, dReal iz, dVector3 force);

/* Consistency check of the world's object lists; stops with a debug report at the first fault.
   Exported by the Linux builds only. */
KORV_API void dWorldCheck(dWorldID w);
/* Self-test of the object lists that runs until the process is stopped. Exported by the Linux
   builds only. */
KORV_API void dTestDataStructures(void);

/* ---- Stepping and step working memory ---- */

/* Advance the world by stepsize: the exact stepper (dWorldStep) or the iterative stepper
   (dWorldQuickStep). 1 on success; 0 when step memory cannot be obtained, the threading
   implementation cannot prepare its calls or a posted call fails (resting bodies may have been
   disabled or woken by then). */
KORV_API int dWorldStep(dWorldID w, dReal stepsize);
KORV_API int dWorldQuickStep(dWorldID w, dReal stepsize);

/* Step working memory outlives a step. Worlds may share one; they must then not be stepped at the
   same time. With from_world null, w gives up its working memory; otherwise w, which must hold
   none, takes a reference to that of from_world (made for from_world if it has none). 0 when no
   working memory could be had. */
KORV_API int dWorldUseSharedWorkingMemory(dWorldID w, dWorldID from_world);
/* Frees the step memory of w's working memory (for every world sharing it); the next step makes it
   again. */
KORV_API void dWorldCleanupWorkingMemory(dWorldID w);

/* Arenas are made reserve_factor times as large as they must be (at least 1), and never smaller
   than reserve_minimum bytes. */
typedef struct {
    unsigned struct_size; /* sizeof(dWorldStepReserveInfo) */
    float reserve_factor;
    unsigned reserve_minimum;
} dWorldStepReserveInfo;

/* A null policyinfo returns to the process default (factor 1.2, minimum 65536 bytes). */
KORV_API int dWorldSetStepMemoryReservationPolicy(dWorldID w, const dWorldStepReserveInfo *policyinfo);

/* The functions step memory blocks come from; shrink_block is never called. */
typedef struct {
    unsigned struct_size; /* sizeof(dWorldStepMemoryFunctionsInfo) */
    void *(*alloc_block)(dsizeint block_size);
    void *(*shrink_block)(void *block_pointer, dsizeint block_current_size, dsizeint block_smaller_size);
    void (*free_block)(void *block_pointer, dsizeint block_current_size);
} dWorldStepMemoryFunctionsInfo;

/* A null memfuncs returns to the library's memory hooks. Blocks held under the previous functions
   are given back through them before the change takes effect. */
KORV_API int dWorldSetStepMemoryManager(dWorldID w, const dWorldStepMemoryFunctionsInfo *memfuncs);

/* The threading implementation the world's steps post their work to; both null return to the
   process default. The world does not take ownership. */
KORV_API void dWorldSetStepThreadingImplementation(dWorldID w, const dThreadingFunctionsInfo *functions_info,
                                                   dThreadingImplementationID threading_impl);

/* ---- Body ---- */

KORV_API dBodyID dBodyCreate(dWorldID w);
/* Detaches the body's geoms and joints, then destroys the body. */
KORV_API void dBodyDestroy(dBodyID b);
KORV_API dWorldID dBodyGetWorld(dBodyID b);
KORV_API void dBodySetData(dBodyID b, void *data);
KORV_API void *dBodyGetData(dBodyID b);

KORV_API void dBodySetPosition(dBodyID b, dReal x, dReal y, dReal z);
KORV_API void dBodySetRotation(dBodyID b, const dMatrix3 R);
KORV_API void dBodySetQuaternion(dBodyID b, const dQuaternion q);
KORV_API void dBodySetLinearVel(dBodyID b, dReal x, dReal y, dReal z);
KORV_API void dBodySetAngularVel(dBodyID b, dReal x, dReal y, dReal z);
/* Pointers into the body, valid as long as it lives. */
KORV_API const dReal *dBodyGetPosition(dBodyID b);
KORV_API const dReal *dBodyGetRotation(dBodyID b);
KORV_API const dReal *dBodyGetQuaternion(dBodyID b);
KORV_API const dReal *dBodyGetLinearVel(dBodyID b);
KORV_API const dReal *dBodyGetAngularVel(dBodyID b);
KORV_API void dBodyCopyPosition(dBodyID b, dVector3 pos);
KORV_API void dBodyCopyRotation(dBodyID b, dMatrix3 R);
KORV_API void dBodyCopyQuaternion(dBodyID b, dQuaternion quat);

/* The centre of mass must be at the body origin. */
KORV_API void dBodySetMass(dBodyID b, const dMass *mass);
KORV_API void dBodyGetMass(dBodyID b, dMass *mass);
KORV_API void dBodySetKinematic(dBodyID b);
KORV_API void dBodySetDynamic(dBodyID b);
KORV_API int dBodyIsKinematic(dBodyID b);

/* Accumulated until the next step; "Rel" forces and positions are in the body frame. */
KORV_API void dBodyAddForce(dBodyID b, dReal fx, dReal fy, dReal fz);
KORV_API void dBodyAddTorque(dBodyID b, dReal fx, dReal fy, dReal fz);
KORV_API void dBodyAddRelForce(dBodyID b, dReal fx, dReal fy, dReal fz);
KORV_API void dBodyAddRelTorque(dBodyID b, dReal fx, dReal fy, dReal fz);
KORV_API void dBodyAddForceAtPos(dBodyID b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz);
KORV_API void dBodyAddForceAtRelPos(dBodyID b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz);
KORV_API void dBodyAddRelForceAtPos(dBodyID b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz);
KORV_API void dBodyAddRelForceAtRelPos(dBodyID b, dReal fx, dReal fy, dReal fz, dReal px, dReal py,
                                       dReal pz);
KORV_API const dReal *dBodyGetForce(dBodyID b);
KORV_API const dReal *dBodyGetTorque(dBodyID b);
KORV_API void dBodySetForce(dBodyID b, dReal x, dReal y, dReal z);
KORV_API void dBodySetTorque(dBodyID b, dReal x, dReal y, dReal z);

KORV_API void dBodyGetRelPointPos(dBodyID b, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dBodyGetRelPointVel(dBodyID b, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dBodyGetPointVel(dBodyID b, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dBodyGetPosRelPoint(dBodyID b, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dBodyVectorToWorld(dBodyID b, dReal px, dReal py, dReal pz, dVector3 result);
KORV_API void dBodyVectorFromWorld(dBodyID b, dReal px, dReal py, dReal pz, dVector3 result);

KORV_API void dBodySetFiniteRotationMode(dBodyID b, int mode);
KORV_API void dBodySetFiniteRotationAxis(dBodyID b, dReal x, dReal y, dReal z);
KORV_API int dBodyGetFiniteRotationMode(dBodyID b);
KORV_API void dBodyGetFiniteRotationAxis(dBodyID b, dVector3 result);

KORV_API int dBodyGetNumJoints(dBodyID b);
KORV_API dJointID dBodyGetJoint(dBodyID b, int index);
KORV_API dGeomID dBodyGetFirstGeom(dBodyID b);
KORV_API dGeomID dBodyGetNextGeom(dGeomID geom);

KORV_API void dBodyEnable(dBodyID b);
KORV_API void dBodyDisable(dBodyID b);
KORV_API int dBodyIsEnabled(dBodyID b);
KORV_API void dBodySetGravityMode(dBodyID b, int mode);
KORV_API int dBodyGetGravityMode(dBodyID b);

KORV_API dReal dBodyGetAutoDisableLinearThreshold(dBodyID b);
KORV_API void dBodySetAutoDisableLinearThreshold(dBodyID b, dReal linear_average_threshold);
KORV_API dReal dBodyGetAutoDisableAngularThreshold(dBodyID b);
KORV_API void dBodySetAutoDisableAngularThreshold(dBodyID b, dReal angular_average_threshold);
KORV_API int dBodyGetAutoDisableAverageSamplesCount(dBodyID b);
KORV_API void dBodySetAutoDisableAverageSamplesCount(dBodyID b, unsigned int average_samples_count);
KORV_API int dBodyGetAutoDisableSteps(dBodyID b);
KORV_API void dBodySetAutoDisableSteps(dBodyID b, int steps);
KORV_API dReal dBodyGetAutoDisableTime(dBodyID b);
KORV_API void dBodySetAutoDisableTime(dBodyID b, dReal time);
KORV_API int dBodyGetAutoDisableFlag(dBodyID b);
KORV_API void dBodySetAutoDisableFlag(dBodyID b, int do_auto_disable);
KORV_API void dBodySetAutoDisableDefaults(dBodyID b);

KORV_API dReal dBodyGetLinearDamping(dBodyID b);
KORV_API void dBodySetLinearDamping(dBodyID b, dReal scale);
KORV_API dReal dBodyGetAngularDamping(dBodyID b);
KORV_API void dBodySetAngularDamping(dBodyID b, dReal scale);
KORV_API void dBodySetDamping(dBodyID b, dReal linear_scale, dReal angular_scale);
KORV_API dReal dBodyGetLinearDampingThreshold(dBodyID b);
KORV_API void dBodySetLinearDampingThreshold(dBodyID b, dReal threshold);
KORV_API dReal dBodyGetAngularDampingThreshold(dBodyID b);
KORV_API void dBodySetAngularDampingThreshold(dBodyID b, dReal threshold);
KORV_API void dBodySetDampingDefaults(dBodyID b);

KORV_API dReal dBodyGetMaxAngularSpeed(dBodyID b);
KORV_API void dBodySetMaxAngularSpeed(dBodyID b, dReal max_speed);

/* Called by a step after it moved the body; null removes the callback. */
KORV_API void dBodySetMovedCallback(dBodyID b, void (*callback)(dBodyID));

/* The getter answers the flag bit itself (256), not 1. */
KORV_API int dBodyGetGyroscopicMode(dBodyID b);
KORV_API void dBodySetGyroscopicMode(dBodyID b, int enabled);

/* ---- Joints ---- */

/* Joint types, as dJointGetType answers them. */
typedef enum {
    dJointTypeNone = 0,
    dJointTypeBall,
    dJointTypeHinge,
    dJointTypeSlider,
    dJointTypeContact,
    dJointTypeUniversal,
    dJointTypeHinge2,
    dJointTypeFixed,
    dJointTypeNull,
    dJointTypeAMotor,
    dJointTypeLMotor,
    dJointTypePlane2D,
    dJointTypePR,
    dJointTypePU,
    dJointTypePiston,
    dJointTypeDBall,
    dJointTypeDHinge,
    dJointTypeTransmission
} dJointType;

/* Joint parameters: an index within a group plus the group of the axis (0, 0x100, 0x200). The
   names without a digit are those of the first axis. */
#define dParamGroup 0x100
#define dParamsInGroup 14
#define KORV_JOINT_PARAMS(group, suffix)                 \
    dParamLoStop##suffix = (group) + 0,                  \
    dParamHiStop##suffix = (group) + 1,                  \
    dParamVel##suffix = (group) + 2,                     \
    dParamLoVel##suffix = (group) + 3,                   \
    dParamHiVel##suffix = (group) + 4,                   \
    dParamFMax##suffix = (group) + 5,                    \
    dParamFudgeFactor##suffix = (group) + 6,             \
    dParamBounce##suffix = (group) + 7,                  \
    dParamCFM##suffix = (group) + 8,                     \
    dParamStopERP##suffix = (group) + 9,                 \
    dParamStopCFM##suffix = (group) + 10,                \
    dParamSuspensionERP##suffix = (group) + 11,          \
    dParamSuspensionCFM##suffix = (group) + 12,          \
    dParamERP##suffix = (group) + 13
enum {
    dParamGroup1 = 0x000,
    KORV_JOINT_PARAMS(0x000, ),
    KORV_JOINT_PARAMS(0x000, 1),
    dParamGroup2 = 0x100,
    KORV_JOINT_PARAMS(0x100, 2),
    dParamGroup3 = 0x200,
    KORV_JOINT_PARAMS(0x200, 3)
};
#undef KORV_JOINT_PARAMS

/* Forces and torques that a joint's constraint rows applied to its bodies in the last step, in
   world coordinates. Owned by the host; f2 and t2 are written only for a joint with two bodies. */
typedef struct dJointFeedback {
    dVector3 f1;
    dVector3 t1;
    dVector3 f2;
    dVector3 t2;
} dJointFeedback;

struct dContact;

/* Creation: with a null group the joint is allocated on its own and lives until dJointDestroy or
   dWorldDestroy; in a group it lives until the group is emptied or destroyed. A new joint is
   unattached, enabled, without feedback and without host data. */
KORV_API dJointID dJointCreateBall(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreateHinge(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreateSlider(dWorldID w, dJointGroupID group);
/* Two bodies or none: attaching a hinge-2 joint to exactly one body is refused. */
KORV_API dJointID dJointCreateHinge2(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreateFixed(dWorldID w, dJointGroupID group);
/* A joint without rows: it only links its bodies (connectivity, islands). */
KORV_API dJointID dJointCreateNull(dWorldID w, dJointGroupID group);
/* The contact record is copied into the joint. */
KORV_API dJointID dJointCreateContact(dWorldID w, dJointGroupID group, const struct dContact *c);
KORV_API dJointID dJointCreateUniversal(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreatePR(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreatePU(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreatePiston(dWorldID w, dJointGroupID group);

/* A grouped joint is left alone: its group owns it. */
KORV_API void dJointDestroy(dJointID j);

/* The argument is ignored. */
KORV_API dJointGroupID dJointGroupCreate(int max_size);
KORV_API void dJointGroupDestroy(dJointGroupID group);
/* Destroys the group's joints, the most recently created first; the group can be refilled. */
KORV_API void dJointGroupEmpty(dJointGroupID group);

/* Attaches to two bodies, to one body and the world (one of them null), or detaches (both null).
   dJointGetBody reports the bodies in the order given here. */
KORV_API void dJointAttach(dJointID joint, dBodyID body1, dBodyID body2);
KORV_API int dJointGetNumBodies(dJointID joint);
KORV_API void dJointEnable(dJointID joint);
KORV_API void dJointDisable(dJointID joint);
KORV_API int dJointIsEnabled(dJointID joint);
KORV_API void dJointSetData(dJointID joint, void *data);
KORV_API void *dJointGetData(dJointID joint);
KORV_API dJointType dJointGetType(dJointID joint);
/* index 0 or 1; any other index gives null. */
KORV_API dBodyID dJointGetBody(dJointID joint, int index);
/* Null switches feedback off. */
KORV_API void dJointSetFeedback(dJointID joint, dJointFeedback *f);
KORV_API dJointFeedback *dJointGetFeedback(dJointID joint);

/* Connectivity through the bodies' joint lists (most recently attached first); a null body stands
   for the world. Disabled joints count. */
KORV_API int dAreConnected(dBodyID b1, dBodyID b2);
KORV_API int dAreConnectedExcluding(dBodyID b1, dBodyID b2, int joint_type);
KORV_API dJointID dConnectingJoint(dBodyID in_b1, dBodyID in_b2);
/* out_list needs room for every joint attached to the searched body. */
KORV_API int dConnectingJointList(dBodyID in_b1, dBodyID in_b2, dJointID *out_list);

/* Ball joint: one point of each body (or of a body and the world) held together. */
KORV_API void dJointSetBallAnchor(dJointID j, dReal x, dReal y, dReal z);
/* Stored as given: in body 2's frame with body 2, a world point without it. */
KORV_API void dJointSetBallAnchor2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetBallAnchor(dJointID j, dVector3 result);
KORV_API void dJointGetBallAnchor2(dJointID j, dVector3 result);
/* dParamCFM and dParamERP; other parameters are ignored (and read as 0). */
KORV_API void dJointSetBallParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetBallParam(dJointID j, int parameter);

/* Creation of the angular motor, linear motor, plane-2D, double ball, double hinge and
   transmission joints (see dJointCreateBall). */
KORV_API dJointID dJointCreateAMotor(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreateLMotor(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreatePlane2D(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreateDBall(dWorldID w, dJointGroupID group);
KORV_API dJointID dJointCreateDHinge(dWorldID w, dJointGroupID group);
/* Needs two bodies (or none): attaching it to one body is refused. */
KORV_API dJointID dJointCreateTransmission(dWorldID w, dJointGroupID group);

/* Angular motor: drives and limits relative rotation about up to three axes. In user mode the
   host chooses the axes (rel 0 world, 1 body 1, 2 body 2) and supplies the angles; in Euler mode
   axis 0 is fixed in body 1, axis 2 in body 2, and the joint measures the three angles itself.
   Parameters of axis n are those of group n + 1 (dParamVel2, dParamFMax3 ...). */
enum { dAMotorUser = 0, dAMotorEuler = 1 };
KORV_API void dJointSetAMotorNumAxes(dJointID j, int num);
KORV_API int dJointGetAMotorNumAxes(dJointID j);
KORV_API void dJointSetAMotorAxis(dJointID j, int anum, int rel, dReal x, dReal y, dReal z);
/* In Euler mode the directions the rows act along. */
KORV_API void dJointGetAMotorAxis(dJointID j, int anum, dVector3 result);
KORV_API int dJointGetAMotorAxisRel(dJointID j, int anum);
/* User mode only. */
KORV_API void dJointSetAMotorAngle(dJointID j, int anum, dReal angle);
/* In Euler mode the angles measured by the last step. */
KORV_API dReal dJointGetAMotorAngle(dJointID j, int anum);
KORV_API dReal dJointGetAMotorAngleRate(dJointID j, int anum);
KORV_API void dJointSetAMotorParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetAMotorParam(dJointID j, int parameter);
KORV_API void dJointSetAMotorMode(dJointID j, int mode);
KORV_API int dJointGetAMotorMode(dJointID j);
/* Refused on a joint attached to a second body only. */
KORV_API void dJointAddAMotorTorques(dJointID j, dReal torque1, dReal torque2, dReal torque3);

/* Linear motor: drives relative linear velocity along up to three axes (motors only; stops are
   stored without effect). */
KORV_API void dJointSetLMotorNumAxes(dJointID j, int num);
KORV_API int dJointGetLMotorNumAxes(dJointID j);
KORV_API void dJointSetLMotorAxis(dJointID j, int anum, int rel, dReal x, dReal y, dReal z);
/* The stored axis in its own frame, not mapped into the world. */
KORV_API void dJointGetLMotorAxis(dJointID j, int anum, dVector3 result);
KORV_API void dJointSetLMotorParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetLMotorParam(dJointID j, int parameter);

/* Plane-2D joint: keeps body 1 in the plane z = 0, turning only about z; motors along x, along y
   and about z take the parameter numbers of one group (dParamVel, dParamFMax ...). */
KORV_API void dJointSetPlane2DXParam(dJointID j, int parameter, dReal value);
KORV_API void dJointSetPlane2DYParam(dJointID j, int parameter, dReal value);
KORV_API void dJointSetPlane2DAngleParam(dJointID j, int parameter, dReal value);

/* Double ball joint: two anchors held at a distance, taken when an anchor is set or the joint is
   attached. These functions also accept a double hinge. */
KORV_API void dJointSetDBallAnchor1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetDBallAnchor2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetDBallAnchor1(dJointID j, dVector3 result);
KORV_API void dJointGetDBallAnchor2(dJointID j, dVector3 result);
KORV_API dReal dJointGetDBallDistance(dJointID j);
/* dist must be >= 0. */
KORV_API void dJointSetDBallDistance(dJointID j, dReal dist);
/* dParamCFM and dParamERP. */
KORV_API void dJointSetDBallParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetDBallParam(dJointID j, int parameter);

/* Double hinge joint: a double ball whose bodies also keep an axis parallel. The axis functions
   need body 1. */
KORV_API void dJointSetDHingeAxis(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetDHingeAxis(dJointID j, dVector3 result);
KORV_API void dJointSetDHingeAnchor1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetDHingeAnchor2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetDHingeAnchor1(dJointID j, dVector3 result);
KORV_API void dJointGetDHingeAnchor2(dJointID j, dVector3 result);
KORV_API dReal dJointGetDHingeDistance(dJointID j);
KORV_API void dJointSetDHingeParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetDHingeParam(dJointID j, int parameter);

/* Transmission joint: couples the rotations of two gears about their axes. Parallel axes (spur
   gears with a ratio), intersecting axes (bevel gears, one axis per gear) or a chain drive (the
   host's radii, both gears turning the same way); backlash is free play along the pitch circles.
   Contact points and angles read as zeros until the first step. */
enum { dTransmissionParallelAxes = 0, dTransmissionIntersectingAxes = 1, dTransmissionChainDrive = 2 };
KORV_API void dJointSetTransmissionMode(dJointID j, int mode);
KORV_API int dJointGetTransmissionMode(dJointID j);
KORV_API void dJointSetTransmissionAxis(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetTransmissionAxis1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetTransmissionAxis2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetTransmissionAxis(dJointID j, dVector3 result);
KORV_API void dJointGetTransmissionAxis1(dJointID j, dVector3 result);
KORV_API void dJointGetTransmissionAxis2(dJointID j, dVector3 result);
KORV_API void dJointSetTransmissionAnchor1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetTransmissionAnchor2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetTransmissionAnchor1(dJointID j, dVector3 result);
KORV_API void dJointGetTransmissionAnchor2(dJointID j, dVector3 result);
KORV_API void dJointGetTransmissionContactPoint1(dJointID j, dVector3 result);
KORV_API void dJointGetTransmissionContactPoint2(dJointID j, dVector3 result);
KORV_API void dJointSetTransmissionRatio(dJointID j, dReal ratio);
KORV_API dReal dJointGetTransmissionRatio(dJointID j);
KORV_API void dJointSetTransmissionRadius1(dJointID j, dReal radius);
KORV_API void dJointSetTransmissionRadius2(dJointID j, dReal radius);
KORV_API dReal dJointGetTransmissionRadius1(dJointID j);
KORV_API dReal dJointGetTransmissionRadius2(dJointID j);
KORV_API dReal dJointGetTransmissionAngle1(dJointID j);
KORV_API dReal dJointGetTransmissionAngle2(dJointID j);
KORV_API void dJointSetTransmissionBacklash(dJointID j, dReal backlash);
KORV_API dReal dJointGetTransmissionBacklash(dJointID j);
KORV_API void dJointSetTransmissionParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetTransmissionParam(dJointID j, int parameter);
/* Hinge joint: one common axis through one common point. The angle is 0 where the geometry was
   last set (or the joint attached) and grows as body 1 turns about the axis relative to body 2. */
KORV_API void dJointSetHingeAnchor(dJointID j, dReal x, dReal y, dReal z);
/* Against the world, the fixed point is the anchor moved by (dx, dy, dz). */
KORV_API void dJointSetHingeAnchorDelta(dJointID j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz);
KORV_API void dJointSetHingeAxis(dJointID j, dReal x, dReal y, dReal z);
/* As dJointSetHingeAxis, with the angle reading dangle at the current pose. */
KORV_API void dJointSetHingeAxisOffset(dJointID j, dReal x, dReal y, dReal z, dReal dangle);
KORV_API void dJointGetHingeAnchor(dJointID j, dVector3 result);
KORV_API void dJointGetHingeAnchor2(dJointID j, dVector3 result);
KORV_API void dJointGetHingeAxis(dJointID j, dVector3 result);
/* The limit and motor about the axis: parameters of the first group. */
KORV_API void dJointSetHingeParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetHingeParam(dJointID j, int parameter);
KORV_API dReal dJointGetHingeAngle(dJointID j);
KORV_API dReal dJointGetHingeAngleRate(dJointID j);
/* Torque about the axis: +torque on body 1, -torque on body 2. */
KORV_API void dJointAddHingeTorque(dJointID j, dReal torque);

/* Slider joint: relative motion along one axis only, no relative rotation. The position is 0
   where the axis was last set (or the joint attached) and grows as body 1 moves along the axis
   relative to body 2. */
KORV_API void dJointSetSliderAxis(dJointID j, dReal x, dReal y, dReal z);
/* Against the world, the reference position is body 1's moved by (dx, dy, dz). */
KORV_API void dJointSetSliderAxisDelta(dJointID j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz);
KORV_API void dJointGetSliderAxis(dJointID j, dVector3 result);
/* The limit and motor along the axis: parameters of the first group. */
KORV_API void dJointSetSliderParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetSliderParam(dJointID j, int parameter);
KORV_API dReal dJointGetSliderPosition(dJointID j);
KORV_API dReal dJointGetSliderPositionRate(dJointID j);
/* Force along the axis: +force on body 1, -force on body 2. */
KORV_API void dJointAddSliderForce(dJointID j, dReal force);

/* Fixed joint: holds the relative pose recorded by dJointSetFixed (call it after attaching). */
KORV_API void dJointSetFixed(dJointID j);
/* dParamCFM and dParamERP of the position rows; other parameters are ignored (and read as 0). */
KORV_API void dJointSetFixedParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetFixedParam(dJointID j, int parameter);

/* Hinge-2 joint: body 2 turns about axis 1 (fixed in body 1) and about axis 2 (fixed in body 2),
   the two meeting at the anchor; along axis 1 the anchor is held by a soft suspension. */
KORV_API void dJointSetHinge2Anchor(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetHinge2Axis1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetHinge2Axis2(dJointID j, dReal x, dReal y, dReal z);
/* Group 1: stops and motor about axis 1, dParamSuspensionERP and dParamSuspensionCFM; group 2:
   the motor about axis 2. */
KORV_API void dJointSetHinge2Param(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetHinge2Param(dJointID j, int parameter);
KORV_API void dJointGetHinge2Anchor(dJointID j, dVector3 result);
KORV_API void dJointGetHinge2Anchor2(dJointID j, dVector3 result);
KORV_API void dJointGetHinge2Axis1(dJointID j, dVector3 result);
KORV_API void dJointGetHinge2Axis2(dJointID j, dVector3 result);
KORV_API dReal dJointGetHinge2Angle1(dJointID j);
KORV_API dReal dJointGetHinge2Angle2(dJointID j);
KORV_API dReal dJointGetHinge2Angle1Rate(dJointID j);
/* (ω1 − ω2)·axis 2: the velocity the axis-2 motor drives, the opposite of angle 2's derivative. */
KORV_API dReal dJointGetHinge2Angle2Rate(dJointID j);
/* torque1 about axis 1 and torque2 about axis 2: + on body 1, - on body 2. */
KORV_API void dJointAddHinge2Torques(dJointID j, dReal torque1, dReal torque2);

/* Universal joint: one common anchor; body 2 turns about axis 1 (fixed in body 1) and axis 2
   (fixed in body 2), which the joint holds perpendicular. Parameters of group 1 act on angle 1,
   those of group 2 on angle 2. On a joint attached as (null, B) the functions about axis 1 answer
   with axis 2's data and the other way round. */
KORV_API void dJointSetUniversalAnchor(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetUniversalAxis1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetUniversalAxis2(dJointID j, dReal x, dReal y, dReal z);
/* Set an axis and the references so that the angles read offset1 and offset2 at once. */
KORV_API void dJointSetUniversalAxis1Offset(dJointID j, dReal x, dReal y, dReal z, dReal offset1, dReal offset2);
KORV_API void dJointSetUniversalAxis2Offset(dJointID j, dReal x, dReal y, dReal z, dReal offset1, dReal offset2);
KORV_API void dJointGetUniversalAnchor(dJointID j, dVector3 result);
KORV_API void dJointGetUniversalAnchor2(dJointID j, dVector3 result);
KORV_API void dJointGetUniversalAxis1(dJointID j, dVector3 result);
KORV_API void dJointGetUniversalAxis2(dJointID j, dVector3 result);
KORV_API void dJointSetUniversalParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetUniversalParam(dJointID j, int parameter);
KORV_API void dJointGetUniversalAngles(dJointID j, dReal *angle1, dReal *angle2);
KORV_API dReal dJointGetUniversalAngle1(dJointID j);
KORV_API dReal dJointGetUniversalAngle2(dJointID j);
KORV_API dReal dJointGetUniversalAngle1Rate(dJointID j);
KORV_API dReal dJointGetUniversalAngle2Rate(dJointID j);
KORV_API void dJointAddUniversalTorques(dJointID j, dReal torque1, dReal torque2);

/* Prismatic-universal joint: body 1's anchor slides along the prismatic axis (axis 3, fixed in body
   1); at body 2's anchor the bodies turn about the universal axes 1 and 2. Parameter groups 1, 2
   and 3 act on angle 1, angle 2 and the position. */
KORV_API void dJointSetPUAnchor(dJointID j, dReal x, dReal y, dReal z);
/* Body 1's anchor at (x, y, z) + (dx, dy, dz), body 2's at (x, y, z); the bodies do not move. */
KORV_API void dJointSetPUAnchorOffset(dJointID j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz);
/* Body 1's anchor at (x, y, z) − (dx, dy, dz), body 2's at (x, y, z). */
KORV_API void dJointSetPUAnchorDelta(dJointID j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz);
KORV_API void dJointSetPUAxis1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetPUAxis2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetPUAxis3(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetPUAxisP(dJointID j, dReal x, dReal y, dReal z);
/* The anchor carried by body 2. */
KORV_API void dJointGetPUAnchor(dJointID j, dVector3 result);
KORV_API void dJointGetPUAxis1(dJointID j, dVector3 result);
KORV_API void dJointGetPUAxis2(dJointID j, dVector3 result);
KORV_API void dJointGetPUAxis3(dJointID j, dVector3 result);
KORV_API void dJointGetPUAxisP(dJointID j, dVector3 result);
KORV_API void dJointSetPUParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetPUParam(dJointID j, int parameter);
KORV_API dReal dJointGetPUPosition(dJointID j);
KORV_API dReal dJointGetPUPositionRate(dJointID j);
KORV_API void dJointGetPUAngles(dJointID j, dReal *angle1, dReal *angle2);
KORV_API dReal dJointGetPUAngle1(dJointID j);
KORV_API dReal dJointGetPUAngle2(dJointID j);
KORV_API dReal dJointGetPUAngle1Rate(dJointID j);
KORV_API dReal dJointGetPUAngle2Rate(dJointID j);

/* Prismatic-rotoide joint: body 2's anchor slides along the prismatic axis (axis 1, fixed in body
   1) and body 2 turns about the rotoide axis (axis 2). Parameter group 1 acts on the position,
   group 2 on the angle. */
KORV_API void dJointSetPRAnchor(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetPRAxis1(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetPRAxis2(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointSetPRParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetPRParam(dJointID j, int parameter);
/* The anchor carried by body 2. */
KORV_API void dJointGetPRAnchor(dJointID j, dVector3 result);
KORV_API void dJointGetPRAxis1(dJointID j, dVector3 result);
KORV_API void dJointGetPRAxis2(dJointID j, dVector3 result);
KORV_API dReal dJointGetPRPosition(dJointID j);
KORV_API dReal dJointGetPRPositionRate(dJointID j);
KORV_API dReal dJointGetPRAngle(dJointID j);
KORV_API dReal dJointGetPRAngleRate(dJointID j);
KORV_API void dJointAddPRTorque(dJointID j, dReal torque);

/* Piston joint: the bodies slide along one common axis and turn about it. Parameter group 1 acts
   on the position, group 2 on the angle. */
KORV_API void dJointSetPistonAnchor(dJointID j, dReal x, dReal y, dReal z);
/* Body 1's anchor at (x, y, z) + (dx, dy, dz), body 2's at (x, y, z); the bodies do not move. */
KORV_API void dJointSetPistonAnchorOffset(dJointID j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz);
KORV_API void dJointGetPistonAnchor(dJointID j, dVector3 result);
KORV_API void dJointGetPistonAnchor2(dJointID j, dVector3 result);
KORV_API void dJointSetPistonAxis(dJointID j, dReal x, dReal y, dReal z);
KORV_API void dJointGetPistonAxis(dJointID j, dVector3 result);
KORV_API void dJointSetPistonParam(dJointID j, int parameter, dReal value);
KORV_API dReal dJointGetPistonParam(dJointID j, int parameter);
/* Without body 1 the position warns and reads 0. */
KORV_API dReal dJointGetPistonPosition(dJointID j);
KORV_API dReal dJointGetPistonPositionRate(dJointID j);
KORV_API dReal dJointGetPistonAngle(dJointID j);
KORV_API dReal dJointGetPistonAngleRate(dJointID j);
/* Pushes body 1 by +force and body 2 by −force along the axis. */
KORV_API void dJointAddPistonForce(dJointID j, dReal force);

KORV_EXTERN_C_END

#ifdef __cplusplus
/* C++ only, exported by the Linux builds alone: sets the axis as dJointSetPistonAxis and then body
   1's anchor to p1 − p2 − (dx, dy, dz) (p1 − (dx, dy, dz) without body 2) in body 1's frame. */
void dJointSetPistonAxisDelta(dJointID j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz);
#endif

#endif
