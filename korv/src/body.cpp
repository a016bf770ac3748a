// The body interface: creation and destruction, pose and velocities, mass, forces and torques,
// point and vector conversions, finite rotation, enabling, gravity, auto-disable and damping
// parameters, the speed limit, the moved callback and the gyroscopic mode.

#include <float.h>
#include <string.h>
#include <korv/objects.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "matrix.h"
#include "objects.h"
#include "joints/joint.h"
#include "collision_kernel.h"

// Creates, changes, queries and destroys the rigid bodies of a world. dBodyCreate links a body
// into the world's list and copies the world's defaults into it; later calls work directly on the
// body's fields. The pose setters keep the matrix and the quaternion in step and then report the
// attached geoms as moved, while dBodySetMass derives the inverse mass and inertia. Forces and
// torques are summed in world axes, so input given in body axes is rotated first. dBodyDestroy
// releases geoms and joints before it frees the body.
dxBody::dxBody(dxWorld *w) : dObject(w)
{
    // The sample rings are made for adis.average_samples samples; there are none yet.
    adis.average_samples = 0;
    // The pointers must be null from the start: dBodySetAutoDisableAverageSamplesCount runs
    // delete[] on both before it allocates, and dBodyCreate reaches it before any ring exists.
    average_lvel_buffer = NULL;
    average_avel_buffer = NULL;
}

// Called by the pose setters after the new pose is written. A body without geoms needs no notice,
// and the loop then does nothing.
static void MarkGeomsMoved(dxBody *b)
{
    for (dxGeom *geom = b->geom; geom != NULL; geom = dGeomGetBodyNext(geom)) {
        dGeomMoved(geom);
    }
}

// A null return leaves the world untouched, because the body is linked and counted only after the
// allocation has succeeded.
extern "C" dxBody *dBodyCreate(dxWorld *w)
{
    dAASSERT(w);
    dxBody *b = new dxBody(w);
    if (b == NULL) {
        return NULL;
    }
    b->firstjoint = NULL;
    // Must come before the default setters below, which set and clear single bits of this field.
    b->flags = 0;
    b->geom = NULL;

    // Unit mass centred on the origin with an identity inertia. Its inverse is the identity too,
    // so it is written directly instead of being computed.
    dMassSetParameters(&b->mass, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    _dSetZero(b->invI, 4 * 3);
    // Rows are four values wide, so the diagonal of the 3x3 part lies at 0, 5 and 10.
    b->invI[0] = 1;
    b->invI[5] = 1;
    b->invI[10] = 1;
    b->invMass = 1;

    _dSetZero(b->posr.pos, 4);
    // The identity quaternion, matching the identity matrix set below.
    b->q[0] = 1;
    b->q[1] = 0;
    b->q[2] = 0;
    b->q[3] = 0;
    dRSetIdentity(b->posr.R);
    _dSetZero(b->lvel, 4);
    _dSetZero(b->avel, 4);
    _dSetZero(b->facc, 4);
    _dSetZero(b->tacc, 4);
    _dSetZero(b->finite_rot_axis, 4);

    addObjectToList(b, (dObject **)&w->firstbody);
    w->nb++;

    dBodySetAutoDisableDefaults(b);
    // The countdowns start from the idle limits that dBodySetAutoDisableDefaults has just copied
    // from the world.
    b->adis_stepsleft = b->adis.idle_steps;
    b->adis_timeleft = b->adis.idle_time;
    b->average_counter = 0;
    b->average_ready = 0;
    dBodySetAutoDisableAverageSamplesCount(b, b->adis.average_samples);

    b->moved_callback = NULL;
    dBodySetDampingDefaults(b);

    // Only the speed limit bit is copied here; the auto-disable and damping bits have already come
    // through their own default setters.
    b->flags |= w->body_flags & dxBodyMaxAngularSpeed;
    b->max_angular_speed = w->max_angular_speed;

    // Gyroscopic mode starts on for a new body, whatever the world's flags say.
    b->flags |= dxBodyGyroscopic;
    return b;
}

extern "C" void dBodyDestroy(dxBody *b)
{
    dAASSERT(b);

    // Bodies do not own geoms: each one stays where the body was, on no body.
    dxGeom *next_geom;
    for (dxGeom *geom = b->geom; geom != NULL; geom = next_geom) {
        // The successor is read first, because dGeomSetBody takes the geom off this body's chain.
        next_geom = dGeomGetBodyNext(geom);
        dGeomSetBody(geom, NULL);
    }

    // Joints must let go while the body still exists; otherwise they would keep referring to freed
    // memory.
    dxDetachJointsOfBody(b);

    removeObjectFromList(b);
    b->world->nb--;

    delete[] b->average_lvel_buffer;
    b->average_lvel_buffer = NULL;
    delete[] b->average_avel_buffer;
    b->average_avel_buffer = NULL;

    delete b;
}

extern "C" dxWorld *dBodyGetWorld(dxBody *b)
{
    dAASSERT(b);
    return b->world;
}

extern "C" void dBodySetData(dxBody *b, void *data)
{
    dAASSERT(b);
    b->userdata = data;
}

extern "C" void *dBodyGetData(dxBody *b)
{
    dAASSERT(b);
    return b->userdata;
}

extern "C" void dBodySetPosition(dxBody *b, dReal x, dReal y, dReal z)
{
    dAASSERT(b);
    b->posr.pos[0] = x;
    b->posr.pos[1] = y;
    b->posr.pos[2] = z;
    MarkGeomsMoved(b);
}

// The quaternion is taken from the orthonormalised matrix, so that R and q always describe the
// same rotation, also for a matrix that was not quite orthonormal.
extern "C" void dBodySetRotation(dxBody *b, const dMatrix3 R)
{
    dAASSERT(b && R);
    memcpy(b->posr.R, R, sizeof(dMatrix3));
    dOrthogonalizeR(b->posr.R);
    dQfromR(b->q, b->posr.R);
    _dNormalize4(b->q);
    MarkGeomsMoved(b);
}

// Here the quaternion leads and the matrix follows, the reverse of dBodySetRotation. The input
// need not have unit length: (2, 0, 0, 0) is stored as (1, 0, 0, 0) and gives the identity matrix.
extern "C" void dBodySetQuaternion(dxBody *b, const dQuaternion q)
{
    dAASSERT(b && q);
    b->q[0] = q[0];
    b->q[1] = q[1];
    b->q[2] = q[2];
    b->q[3] = q[3];
    _dNormalize4(b->q);
    dRfromQ(b->posr.R, b->q);
    MarkGeomsMoved(b);
}

// Writes the velocity only. The flags are untouched, so a disabled body stays disabled.
extern "C" void dBodySetLinearVel(dxBody *b, dReal x, dReal y, dReal z)
{
    dAASSERT(b);
    b->lvel[0] = x;
    b->lvel[1] = y;
    b->lvel[2] = z;
}

extern "C" void dBodySetAngularVel(dxBody *b, dReal x, dReal y, dReal z)
{
    dAASSERT(b);
    b->avel[0] = x;
    b->avel[1] = y;
    b->avel[2] = z;
}

// The pointer refers to the body's own storage: it shows later changes of the position and dies
// with the body. dBodyCopyPosition gives an independent copy.
extern "C" const dReal *dBodyGetPosition(dxBody *b)
{
    dAASSERT(b);
    return b->posr.pos;
}

// Writes three components; the fourth element of the caller's vector keeps its value.
extern "C" void dBodyCopyPosition(dxBody *b, dVector3 pos)
{
    dAASSERT(b);
    pos[0] = b->posr.pos[0];
    pos[1] = b->posr.pos[1];
    pos[2] = b->posr.pos[2];
}

extern "C" const dReal *dBodyGetRotation(dxBody *b)
{
    dAASSERT(b);
    return b->posr.R;
}

extern "C" void dBodyCopyRotation(dxBody *b, dMatrix3 R)
{
    dAASSERT(b);
    memcpy(R, b->posr.R, sizeof(dMatrix3));
}

extern "C" const dReal *dBodyGetQuaternion(dxBody *b)
{
    dAASSERT(b);
    return b->q;
}

extern "C" void dBodyCopyQuaternion(dxBody *b, dQuaternion quat)
{
    dAASSERT(b);
    quat[0] = b->q[0];
    quat[1] = b->q[1];
    quat[2] = b->q[2];
    quat[3] = b->q[3];
}

extern "C" const dReal *dBodyGetLinearVel(dxBody *b)
{
    dAASSERT(b);
    return b->lvel;
}

extern "C" const dReal *dBodyGetAngularVel(dxBody *b)
{
    dAASSERT(b);
    return b->avel;
}

// Replaces the inverses as well as the mass, so calling it on a kinematic body makes that body
// dynamic again.
extern "C" void dBodySetMass(dxBody *b, const dMass *mass)
{
    dAASSERT(b && mass);
    dIASSERT(dMassCheck(mass));

    // The steppers work about the body origin, so the centre of mass must sit there.
    dUASSERT(dFabs(mass->c[0]) <= FLT_EPSILON && dFabs(mass->c[1]) <= FLT_EPSILON &&
                 dFabs(mass->c[2]) <= FLT_EPSILON,
             "The centre of mass must be at the origin.");

    memcpy(&b->mass, mass, sizeof(dMass));
    // If the inertia cannot be inverted, the identity is used as its inverse, while b->mass keeps
    // the inertia that was passed in.
    if (!_dInvertPDMatrix(b->mass.I, b->invI, 3, NULL)) {
        dDEBUGMSG("inertia must be positive definite!");
        dRSetIdentity(b->invI);
    }
    b->invMass = dRecip(b->mass.mass);
}

extern "C" void dBodyGetMass(dxBody *b, dMass *mass)
{
    dAASSERT(b && mass);
    memcpy(mass, &b->mass, sizeof(dMass));
}

// With zero inverse mass and inertia, forces and torques produce no acceleration. b->mass is left
// alone so that dBodySetDynamic can restore the inverses from it.
extern "C" void dBodySetKinematic(dxBody *b)
{
    dAASSERT(b);
    _dSetZero(b->invI, 4 * 3);
    b->invMass = 0;
}

extern "C" void dBodySetDynamic(dxBody *b)
{
    dAASSERT(b);
    dBodySetMass(b, &b->mass);
}

// Zero inverse mass is the mark of a kinematic body; there is no separate flag for it.
extern "C" int dBodyIsKinematic(dxBody *b)
{
    dAASSERT(b);
    return b->invMass == 0;
}

// The force is in world axes and acts at the body origin, so it adds no torque. Calls accumulate;
// dBodySetForce replaces the sum.
extern "C" void dBodyAddForce(dxBody *b, dReal fx, dReal fy, dReal fz)
{
    dAASSERT(b);
    b->facc[0] += fx;
    b->facc[1] += fy;
    b->facc[2] += fz;
}

extern "C" void dBodyAddTorque(dxBody *b, dReal fx, dReal fy, dReal fz)
{
    dAASSERT(b);
    b->tacc[0] += fx;
    b->tacc[1] += fy;
    b->tacc[2] += fz;
}

extern "C" void dBodyAddRelForce(dxBody *b, dReal fx, dReal fy, dReal fz)
{
    dAASSERT(b);
    const dVector3 t1 = {fx, fy, fz, 0};
    dVector3 t2;
    // R takes body axes to world axes. For a body turned 90 degrees about z, the relative force
    // (1, 0, 0) becomes (0, 1, 0) in the world.
    dMultiply0_331(t2, b->posr.R, t1);
    b->facc[0] += t2[0];
    b->facc[1] += t2[1];
    b->facc[2] += t2[2];
}

extern "C" void dBodyAddRelTorque(dxBody *b, dReal fx, dReal fy, dReal fz)
{
    dAASSERT(b);
    const dVector3 t1 = {fx, fy, fz, 0};
    dVector3 t2;
    dMultiply0_331(t2, b->posr.R, t1);
    b->tacc[0] += t2[0];
    b->tacc[1] += t2[1];
    b->tacc[2] += t2[2];
}

// A force f applied at a point at offset r from the body origin adds the torque r x f.
static void AddForceWithLever(dxBody *b, const dReal *f, const dReal *r)
{
    b->facc[0] += f[0];
    b->facc[1] += f[1];
    b->facc[2] += f[2];
    // The lever arm must already be in world axes, like the force. For r = (1, 0, 0) and f = (0,
    // 2, 0) this adds (0, 0, 2) to the torque.
    dAddVectorCross3(b->tacc, r, f);
}

// Force and point are both in world coordinates; subtracting the body position turns the point
// into a lever arm.
extern "C" void dBodyAddForceAtPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz)
{
    dAASSERT(b);
    const dVector3 f = {fx, fy, fz, 0};
    const dVector3 r = {px - b->posr.pos[0], py - b->posr.pos[1], pz - b->posr.pos[2], 0};
    AddForceWithLever(b, f, r);
}

// The force is in world axes but the point is in body coordinates, so only the point is rotated.
// Body coordinates already start at the origin, so no position is subtracted.
extern "C" void dBodyAddForceAtRelPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz)
{
    dAASSERT(b);
    const dVector3 f = {fx, fy, fz, 0};
    const dVector3 prel = {px, py, pz, 0};
    dVector3 r;
    dMultiply0_331(r, b->posr.R, prel);
    AddForceWithLever(b, f, r);
}

// The reverse mix: the force is in body axes and is rotated, while the point is in world
// coordinates and only has the position subtracted.
extern "C" void dBodyAddRelForceAtPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz)
{
    dAASSERT(b);
    const dVector3 frel = {fx, fy, fz, 0};
    dVector3 f;
    dMultiply0_331(f, b->posr.R, frel);
    const dVector3 r = {px - b->posr.pos[0], py - b->posr.pos[1], pz - b->posr.pos[2], 0};
    AddForceWithLever(b, f, r);
}

extern "C" void dBodyAddRelForceAtRelPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py,
                                         dReal pz)
{
    dAASSERT(b);
    const dVector3 frel = {fx, fy, fz, 0};
    const dVector3 prel = {px, py, pz, 0};
    dVector3 f, r;
    dMultiply0_331(f, b->posr.R, frel);
    dMultiply0_331(r, b->posr.R, prel);
    AddForceWithLever(b, f, r);
}

extern "C" const dReal *dBodyGetForce(dxBody *b)
{
    dAASSERT(b);
    return b->facc;
}

extern "C" const dReal *dBodyGetTorque(dxBody *b)
{
    dAASSERT(b);
    return b->tacc;
}

// Discards whatever has been accumulated so far; passing zeros clears the force.
extern "C" void dBodySetForce(dxBody *b, dReal x, dReal y, dReal z)
{
    dAASSERT(b);
    b->facc[0] = x;
    b->facc[1] = y;
    b->facc[2] = z;
}

extern "C" void dBodySetTorque(dxBody *b, dReal x, dReal y, dReal z)
{
    dAASSERT(b);
    b->tacc[0] = x;
    b->tacc[1] = y;
    b->tacc[2] = z;
}

// Rotates first and translates second; dBodyGetPosRelPoint undoes the two steps in the opposite
// order.
extern "C" void dBodyGetRelPointPos(dxBody *b, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(b && result);
    const dVector3 prel = {px, py, pz, 0};
    dVector3 p;
    dMultiply0_331(p, b->posr.R, prel);
    result[0] = p[0] + b->posr.pos[0];
    result[1] = p[1] + b->posr.pos[1];
    result[2] = p[2] + b->posr.pos[2];
}

// The velocity of a point of the body at offset r from its origin is v + w x r.
extern "C" void dBodyGetRelPointVel(dxBody *b, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(b && result);
    const dVector3 prel = {px, py, pz, 0};
    dVector3 r;
    dMultiply0_331(r, b->posr.R, prel);
    // With w = (0, 0, 1) and r = (1, 0, 0) the cross product is (0, 1, 0); a linear velocity of
    // (3, 0, 0) then makes the result (3, 1, 0).
    dCalcVectorCross3(result, b->avel, r);
    result[0] += b->lvel[0];
    result[1] += b->lvel[1];
    result[2] += b->lvel[2];
}

// Same formula as dBodyGetRelPointVel, but the point is in world coordinates. It need not lie
// inside the body: it is treated as moving rigidly with it.
extern "C" void dBodyGetPointVel(dxBody *b, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(b && result);
    const dVector3 r = {px - b->posr.pos[0], py - b->posr.pos[1], pz - b->posr.pos[2], 0};
    dCalcVectorCross3(result, b->avel, r);
    result[0] += b->lvel[0];
    result[1] += b->lvel[1];
    result[2] += b->lvel[2];
}

extern "C" void dBodyGetPosRelPoint(dxBody *b, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(b && result);
    const dVector3 r = {px - b->posr.pos[0], py - b->posr.pos[1], pz - b->posr.pos[2], 0};
    // Multiplies by the transpose of R, which is its inverse because the pose setters keep R
    // orthonormal.
    dMultiply1_331(result, b->posr.R, r);
}

// For directions, not points: the body position plays no part, so a vector keeps its length.
extern "C" void dBodyVectorToWorld(dxBody *b, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(b && result);
    const dVector3 p = {px, py, pz, 0};
    dMultiply0_331(result, b->posr.R, p);
}

extern "C" void dBodyVectorFromWorld(dxBody *b, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(b && result);
    const dVector3 p = {px, py, pz, 0};
    dMultiply1_331(result, b->posr.R, p);
}

// A NaN component of the axis counts as nonzero.
extern "C" void dBodySetFiniteRotationMode(dxBody *b, int mode)
{
    dAASSERT(b);
    // Both bits are cleared and worked out afresh, so an axis stored before the mode was switched
    // on still takes effect.
    b->flags &= ~(dxBodyFlagFiniteRotation | dxBodyFlagFiniteRotationAxis);
    if (mode) {
        b->flags |= dxBodyFlagFiniteRotation;
        if (b->finite_rot_axis[0] != 0 || b->finite_rot_axis[1] != 0 || b->finite_rot_axis[2] != 0) {
            b->flags |= dxBodyFlagFiniteRotationAxis;
        }
    }
}

extern "C" void dBodySetFiniteRotationAxis(dxBody *b, dReal x, dReal y, dReal z)
{
    dAASSERT(b);
    b->finite_rot_axis[0] = x;
    b->finite_rot_axis[1] = y;
    b->finite_rot_axis[2] = z;
    // A nonzero axis is stored with unit length, so (0, 0, 2) becomes (0, 0, 1). A zero axis is
    // stored unscaled and clears the axis bit. The mode bit is not changed in either case.
    if (x != 0 || y != 0 || z != 0) {
        _dNormalize3(b->finite_rot_axis);
        b->flags |= dxBodyFlagFiniteRotationAxis;
    } else {
        b->flags &= ~dxBodyFlagFiniteRotationAxis;
    }
}

extern "C" int dBodyGetFiniteRotationMode(dxBody *b)
{
    dAASSERT(b);
    return (b->flags & dxBodyFlagFiniteRotation) != 0;
}

extern "C" void dBodyGetFiniteRotationAxis(dxBody *b, dVector3 result)
{
    dAASSERT(b && result);
    result[0] = b->finite_rot_axis[0];
    result[1] = b->finite_rot_axis[1];
    result[2] = b->finite_rot_axis[2];
}

extern "C" int dBodyGetNumJoints(dxBody *b)
{
    dAASSERT(b);
    int count = 0;
    for (dxJointNode *n = b->firstjoint; n != NULL; n = n->next) {
        count++;
    }
    return count;
}

// Walks the list from its head, so the cost grows with the index. A negative index or one past the
// last joint gives null.
extern "C" dxJoint *dBodyGetJoint(dxBody *b, int index)
{
    dAASSERT(b);
    if (index < 0) {
        return NULL;
    }
    int i = 0;
    for (dxJointNode *n = b->firstjoint; n != NULL; n = n->next, i++) {
        if (i == index) {
            return n->joint;
        }
    }
    return NULL;
}

extern "C" dxGeom *dBodyGetFirstGeom(dxBody *b)
{
    dAASSERT(b);
    return b->geom;
}

extern "C" dxGeom *dBodyGetNextGeom(dxGeom *geom)
{
    dAASSERT(geom);
    return dGeomGetBodyNext(geom);
}

// Refilling the countdowns gives the body its full idle allowance again; with expired ones it
// could fall asleep at the next idle step. The velocity rings are kept.
extern "C" void dBodyEnable(dxBody *b)
{
    dAASSERT(b);
    b->flags &= ~dxBodyDisabled;
    b->adis_stepsleft = b->adis.idle_steps;
    b->adis_timeleft = b->adis.idle_time;
}

// Unlike the auto-disable pass, this leaves the velocities as they are.
extern "C" void dBodyDisable(dxBody *b)
{
    dAASSERT(b);
    b->flags |= dxBodyDisabled;
}

extern "C" int dBodyIsEnabled(dxBody *b)
{
    dAASSERT(b);
    return (b->flags & dxBodyDisabled) == 0;
}

extern "C" void dBodySetGravityMode(dxBody *b, int mode)
{
    dAASSERT(b);
    // The stored bit has the opposite sense: it is set when gravity is off, so a body with cleared
    // flags feels gravity.
    dxAssignFlags(b->flags, dxBodyNoGravity, mode == 0);
}

extern "C" int dBodyGetGravityMode(dxBody *b)
{
    dAASSERT(b);
    return (b->flags & dxBodyNoGravity) == 0;
}

// New rings, and the averaging starts again.
extern "C" void dBodySetAutoDisableAverageSamplesCount(dxBody *b, unsigned int average_samples_count)
{
    dAASSERT(b);
    b->adis.average_samples = average_samples_count;
    delete[] b->average_lvel_buffer;
    b->average_lvel_buffer = NULL;
    delete[] b->average_avel_buffer;
    b->average_avel_buffer = NULL;
    // A count of 0 leaves both pointers null, and the auto-disable pass skips such a body.
    if (average_samples_count > 0) {
        b->average_lvel_buffer = new dVector3[average_samples_count];
        b->average_avel_buffer = new dVector3[average_samples_count];
    }
    // The new rings hold no samples yet. Clearing average_ready keeps the auto-disable pass from
    // averaging them until every slot has been written.
    b->average_counter = 0;
    b->average_ready = 0;
}

extern "C" int dBodyGetAutoDisableFlag(dxBody *b)
{
    dAASSERT(b);
    return (b->flags & dxBodyAutoDisable) != 0;
}

// Switching auto-disabling off also enables the body and takes the world's countdowns and sample
// count again; the thresholds stay.
extern "C" void dBodySetAutoDisableFlag(dxBody *b, int do_auto_disable)
{
    dAASSERT(b);
    // Switching on sets just the bit; limits, countdowns and rings stay as they are.
    if (do_auto_disable) {
        b->flags |= dxBodyAutoDisable;
    } else {
        b->flags &= ~dxBodyAutoDisable;
        b->flags &= ~dxBodyDisabled;
        b->adis.idle_steps = dWorldGetAutoDisableSteps(b->world);
        b->adis.idle_time = dWorldGetAutoDisableTime(b->world);
        dBodySetAutoDisableAverageSamplesCount(b, dWorldGetAutoDisableAverageSamplesCount(b->world));
    }
}

extern "C" void dBodySetAutoDisableDefaults(dxBody *b)
{
    dAASSERT(b);
    dxWorld *w = b->world;
    // Must be read before the next line, which overwrites the count with the world's while the
    // rings still have their old length. With rings of 4 and a world count of 10, the check below
    // sees the difference and rebuilds them.
    const unsigned int rings_samples = b->adis.average_samples;
    b->adis = w->adis;
    const int world_flag = w->body_flags & dxBodyAutoDisable;
    dBodySetAutoDisableFlag(b, world_flag);
    // Switching the flag off has rebuilt the rings already; with it on, the rings must still be
    // made to hold exactly the copied number of samples.
    if (world_flag && b->adis.average_samples != rings_samples) {
        dBodySetAutoDisableAverageSamplesCount(b, b->adis.average_samples);
    }
}

extern "C" void dBodySetDampingDefaults(dxBody *b)
{
    dAASSERT(b);
    dxWorld *w = b->world;
    b->dampingp = w->dampingp;
    const unsigned mask = dxBodyLinearDamping | dxBodyAngularDamping;
    // Both bits are cleared first, so damping that is off in the world is also switched off in the
    // body.
    b->flags &= ~mask;
    b->flags |= w->body_flags & mask;
}

// A body holds one callback: a new one replaces the old, and null, the value at creation, removes
// it.
extern "C" void dBodySetMovedCallback(dxBody *b, void (*callback)(dxBody *))
{
    dAASSERT(b);
    b->moved_callback = callback;
}

extern "C" int dBodyGetGyroscopicMode(dxBody *b)
{
    dAASSERT(b);
    // Returns the flag bit itself, so callers should test for nonzero rather than compare with 1.
    return b->flags & dxBodyGyroscopic;
}

extern "C" void dBodySetGyroscopicMode(dxBody *b, int enabled)
{
    dAASSERT(b);
    dxAssignFlags(b->flags, dxBodyGyroscopic, enabled != 0);
}
