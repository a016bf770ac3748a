// Worlds and bodies: the object lists, the world's parameters and defaults, the body interface,
// the consistency check and its self-test; joints as objects: creation, attachment, groups and
// connectivity.

#include <float.h>
#include <string.h>
#include <korv/objects.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include <korv/threading_impl.h>
#include "checks.h"
#include "korvmath.h"
#include "matrix.h"
#include "objects.h"
#include "joints/joints.h"
#include "collision_kernel.h"

// ---- Object lists ----

void addObjectToList(dObject *obj, dObject **first)
{
    obj->next = *first;
    obj->tome = first;
    if (*first != NULL) {
        (*first)->tome = &obj->next;
    }
    *first = obj;
}

void removeObjectFromList(dObject *obj)
{
    if (obj->next != NULL) {
        obj->next->tome = obj->tome;
    }
    *(obj->tome) = obj->next;
    obj->next = NULL;
    obj->tome = NULL;
}

// ---- Parameter records: the world's defaults ----

// Thresholds are kept squared, so the public default 0.01 is stored as 1e-4.
dxAutoDisable::dxAutoDisable(void *)
    : idle_time(REAL(0.0)), idle_steps(10), average_samples(1), linear_average_threshold(REAL(0.01) * REAL(0.01)),
      angular_average_threshold(REAL(0.01) * REAL(0.01))
{
}

dxDampingParameters::dxDampingParameters(void *)
    : linear_scale(REAL(0.0)), angular_scale(REAL(0.0)), linear_threshold(REAL(0.01) * REAL(0.01)),
      angular_threshold(REAL(0.01) * REAL(0.01))
{
}

dxQuickStepParameters::dxQuickStepParameters(void *) : num_iterations(20), w(REAL(1.3)) {}

dxContactParameters::dxContactParameters(void *) : max_vel(dInfinity), min_depth(REAL(0.0)) {}

// ---- The world ----

dThreadingImplementationID g_world_default_threading_impl = NULL;
const dxThreadingFunctionsInfo *g_world_default_threading_functions = NULL;
static int g_world_check_tag_generator = 0;

dxWorld::dxWorld()
    : dBase(), dxThreadingBase(), dxIThreadingDefaultImplProvider(), firstbody(NULL), firstjoint(NULL), nb(0),
      nj(0), global_erp(REAL(0.2)), global_cfm(REAL(1e-5)), adis(NULL), body_flags(0), islands_max_threads(0),
      wmem(NULL), qs(NULL), contactp(NULL), dampingp(NULL), max_angular_speed(dInfinity), userdata(NULL)
{
    for (int i = 0; i < 4; i++) {
        gravity[i] = 0;
    }
    SetThreadingDefaultImplProvider(this);
}

dxWorld::~dxWorld()
{
    dxReleaseWorkingMemoryOfWorld(this);
}

const dxThreadingFunctionsInfo *dxWorld::RetrieveThreadingDefaultImpl(dThreadingImplementationID &out_default_impl)
{
    out_default_impl = g_world_default_threading_impl;
    return g_world_default_threading_functions;
}

bool dxWorld::InitializeDefaultThreading()
{
    dIASSERT(g_world_default_threading_impl == NULL);
    dThreadingImplementationID threading_impl = dThreadingAllocateSelfThreadedImplementation();
    if (threading_impl == NULL) {
        return false;
    }
    g_world_default_threading_impl = threading_impl;
    g_world_default_threading_functions = dThreadingImplementationGetFunctions(threading_impl);
    return true;
}

void dxWorld::FinalizeDefaultThreading()
{
    dThreadingImplementationID threading_impl = g_world_default_threading_impl;
    if (threading_impl != NULL) {
        dThreadingFreeImplementation(threading_impl);
        g_world_default_threading_impl = NULL;
        g_world_default_threading_functions = NULL;
    }
}

void dxWorld::AssignThreadingImpl(const dxThreadingFunctionsInfo *functions_info,
                                  dThreadingImplementationID threading_impl)
{
    // Objects made through the old implementation must go back to it.
    dxCleanupWorkingMemoryWorldReferences(this);
    dxThreadingBase::AssignThreadingImpl(functions_info, threading_impl);
}

unsigned dxWorld::GetThreadingIslandsMaxThreadsCount(unsigned *out_active_thread_count_ptr) const
{
    unsigned active_thread_count = RetrieveThreadingThreadCount();
    if (out_active_thread_count_ptr != NULL) {
        *out_active_thread_count_ptr = active_thread_count;
    }
    return islands_max_threads == 0 || islands_max_threads >= active_thread_count ? active_thread_count
                                                                                   : islands_max_threads;
}

extern "C" dxWorld *dWorldCreate()
{
    // A failed allocation yields no world (the allocation function does not throw).
    return new dxWorld();
}

extern "C" void dWorldDestroy(dxWorld *w)
{
    dAASSERT(w);

    // Destroying the bodies detaches every joint from them.
    dxBody *nextb;
    for (dxBody *b = w->firstbody; b != NULL; b = nextb) {
        nextb = (dxBody *)b->next;
        dBodyDestroy(b);
    }
    dxDestroyJointsOfWorld(w);
    delete w;
}

extern "C" void dWorldSetData(dxWorld *w, void *data)
{
    dAASSERT(w);
    w->userdata = data;
}

extern "C" void *dWorldGetData(dxWorld *w)
{
    dAASSERT(w);
    return w->userdata;
}

extern "C" void dWorldSetGravity(dxWorld *w, dReal x, dReal y, dReal z)
{
    dAASSERT(w);
    w->gravity[0] = x;
    w->gravity[1] = y;
    w->gravity[2] = z;
}

extern "C" void dWorldGetGravity(dxWorld *w, dVector3 g)
{
    dAASSERT(w);
    g[0] = w->gravity[0];
    g[1] = w->gravity[1];
    g[2] = w->gravity[2];
}

extern "C" void dWorldSetERP(dxWorld *w, dReal erp)
{
    dAASSERT(w);
    w->global_erp = erp;
}

extern "C" dReal dWorldGetERP(dxWorld *w)
{
    dAASSERT(w);
    return w->global_erp;
}

extern "C" void dWorldSetCFM(dxWorld *w, dReal cfm)
{
    dAASSERT(w);
    w->global_cfm = cfm;
}

extern "C" dReal dWorldGetCFM(dxWorld *w)
{
    dAASSERT(w);
    return w->global_cfm;
}

extern "C" void dWorldSetStepIslandsProcessingMaxThreadCount(dxWorld *w, unsigned count)
{
    dAASSERT(w);
    w->islands_max_threads = count;
}

extern "C" unsigned dWorldGetStepIslandsProcessingMaxThreadCount(dxWorld *w)
{
    dAASSERT(w);
    return w->islands_max_threads;
}

extern "C" dReal dWorldGetAutoDisableLinearThreshold(dxWorld *w)
{
    dAASSERT(w);
    return dSqrt(w->adis.linear_average_threshold);
}

extern "C" void dWorldSetAutoDisableLinearThreshold(dxWorld *w, dReal linear_average_threshold)
{
    dAASSERT(w);
    w->adis.linear_average_threshold = linear_average_threshold * linear_average_threshold;
}

extern "C" dReal dWorldGetAutoDisableAngularThreshold(dxWorld *w)
{
    dAASSERT(w);
    return dSqrt(w->adis.angular_average_threshold);
}

extern "C" void dWorldSetAutoDisableAngularThreshold(dxWorld *w, dReal angular_average_threshold)
{
    dAASSERT(w);
    w->adis.angular_average_threshold = angular_average_threshold * angular_average_threshold;
}

extern "C" int dWorldGetAutoDisableAverageSamplesCount(dxWorld *w)
{
    dAASSERT(w);
    return w->adis.average_samples;
}

extern "C" void dWorldSetAutoDisableAverageSamplesCount(dxWorld *w, unsigned int average_samples_count)
{
    dAASSERT(w);
    w->adis.average_samples = average_samples_count;
}

extern "C" int dWorldGetAutoDisableSteps(dxWorld *w)
{
    dAASSERT(w);
    return w->adis.idle_steps;
}

extern "C" void dWorldSetAutoDisableSteps(dxWorld *w, int steps)
{
    dAASSERT(w);
    w->adis.idle_steps = steps;
}

extern "C" dReal dWorldGetAutoDisableTime(dxWorld *w)
{
    dAASSERT(w);
    return w->adis.idle_time;
}

extern "C" void dWorldSetAutoDisableTime(dxWorld *w, dReal time)
{
    dAASSERT(w);
    w->adis.idle_time = time;
}

extern "C" int dWorldGetAutoDisableFlag(dxWorld *w)
{
    dAASSERT(w);
    return w->body_flags & dxBodyAutoDisable;
}

extern "C" void dWorldSetAutoDisableFlag(dxWorld *w, int do_auto_disable)
{
    dAASSERT(w);
    if (do_auto_disable) {
        w->body_flags |= dxBodyAutoDisable;
    } else {
        w->body_flags &= ~dxBodyAutoDisable;
    }
}

extern "C" dReal dWorldGetLinearDampingThreshold(dxWorld *w)
{
    dAASSERT(w);
    return dSqrt(w->dampingp.linear_threshold);
}

extern "C" void dWorldSetLinearDampingThreshold(dxWorld *w, dReal threshold)
{
    dAASSERT(w);
    w->dampingp.linear_threshold = threshold * threshold;
}

extern "C" dReal dWorldGetAngularDampingThreshold(dxWorld *w)
{
    dAASSERT(w);
    return dSqrt(w->dampingp.angular_threshold);
}

extern "C" void dWorldSetAngularDampingThreshold(dxWorld *w, dReal threshold)
{
    dAASSERT(w);
    w->dampingp.angular_threshold = threshold * threshold;
}

extern "C" dReal dWorldGetLinearDamping(dxWorld *w)
{
    dAASSERT(w);
    return w->dampingp.linear_scale;
}

// A scale other than 0 (a NaN too) switches the damping on.
extern "C" void dWorldSetLinearDamping(dxWorld *w, dReal scale)
{
    dAASSERT(w);
    if (scale != 0) {
        w->body_flags |= dxBodyLinearDamping;
    } else {
        w->body_flags &= ~dxBodyLinearDamping;
    }
    w->dampingp.linear_scale = scale;
}

extern "C" dReal dWorldGetAngularDamping(dxWorld *w)
{
    dAASSERT(w);
    return w->dampingp.angular_scale;
}

extern "C" void dWorldSetAngularDamping(dxWorld *w, dReal scale)
{
    dAASSERT(w);
    if (scale != 0) {
        w->body_flags |= dxBodyAngularDamping;
    } else {
        w->body_flags &= ~dxBodyAngularDamping;
    }
    w->dampingp.angular_scale = scale;
}

extern "C" void dWorldSetDamping(dxWorld *w, dReal linear_scale, dReal angular_scale)
{
    dAASSERT(w);
    dWorldSetLinearDamping(w, linear_scale);
    dWorldSetAngularDamping(w, angular_scale);
}

extern "C" dReal dWorldGetMaxAngularSpeed(dxWorld *w)
{
    dAASSERT(w);
    return w->max_angular_speed;
}

// Every finite limit (a negative one too) is active; +infinity and NaN switch the limit off.
extern "C" void dWorldSetMaxAngularSpeed(dxWorld *w, dReal max_speed)
{
    dAASSERT(w);
    if (max_speed <= FLT_MAX) {
        w->body_flags |= dxBodyMaxAngularSpeed;
    } else {
        w->body_flags &= ~dxBodyMaxAngularSpeed;
    }
    w->max_angular_speed = max_speed;
}

extern "C" void dWorldSetQuickStepNumIterations(dxWorld *w, int num)
{
    dAASSERT(w);
    w->qs.num_iterations = num;
}

extern "C" int dWorldGetQuickStepNumIterations(dxWorld *w)
{
    dAASSERT(w);
    return w->qs.num_iterations;
}

extern "C" void dWorldSetQuickStepW(dxWorld *w, dReal param)
{
    dAASSERT(w);
    w->qs.w = param;
}

extern "C" dReal dWorldGetQuickStepW(dxWorld *w)
{
    dAASSERT(w);
    return w->qs.w;
}

extern "C" void dWorldSetContactMaxCorrectingVel(dxWorld *w, dReal vel)
{
    dAASSERT(w);
    w->contactp.max_vel = vel;
}

extern "C" dReal dWorldGetContactMaxCorrectingVel(dxWorld *w)
{
    dAASSERT(w);
    return w->contactp.max_vel;
}

extern "C" void dWorldSetContactSurfaceLayer(dxWorld *w, dReal depth)
{
    dAASSERT(w);
    w->contactp.min_depth = depth;
}

extern "C" dReal dWorldGetContactSurfaceLayer(dxWorld *w)
{
    dAASSERT(w);
    return w->contactp.min_depth;
}

extern "C" void dWorldImpulseToForce(dxWorld *w, dReal stepsize, dReal ix, dReal iy, dReal iz, dVector3 force)
{
    dAASSERT(w);
    const dReal r = dRecip(stepsize);
    force[0] = r * ix;
    force[1] = r * iy;
    force[2] = r * iz;
}

// ---- Consistency check ----

// Floyd's cycle test: the fast pointer advances every turn, the slow one every second turn, so on
// a loop the fast one catches up with the slow one.
static bool listHasLoops(dObject *first)
{
    if (first == NULL || first->next == NULL) {
        return false;
    }
    dObject *a = first;
    dObject *b = first->next;
    int skip = 0;
    while (b != NULL) {
        if (a == b) {
            return true;
        }
        b = b->next;
        if (skip) {
            a = a->next;
        }
        skip ^= 1;
    }
    return false;
}

static bool listHasBadTomes(dObject *first)
{
    for (dObject *o = first; o != NULL; o = o->next) {
        if (o->next != NULL && o->next->tome != &o->next) {
            return true;
        }
    }
    return false;
}

static int listCount(dObject *first)
{
    int n = 0;
    for (dObject *o = first; o != NULL; o = o->next) {
        n++;
    }
    return n;
}

void checkWorld(dxWorld *w)
{
    dObject *const bodies = w->firstbody;
    dObject *const joints = dxFirstJointObject(w);

    if (listHasLoops(bodies)) {
        dDebug(0, "body list has loops");
    }
    if (listHasLoops(joints)) {
        dDebug(0, "joint list has loops");
    }
    if (listHasBadTomes(bodies)) {
        dDebug(0, "bad tome pointer in body list");
    }
    if (listHasBadTomes(joints)) {
        dDebug(0, "bad tome pointer in joint list");
    }
    if (listCount(bodies) != w->nb) {
        dDebug(0, "body count incorrect");
    }
    if (listCount(joints) != w->nj) {
        dDebug(0, "joint count incorrect");
    }

    // A fresh tag marks what belongs to this world's lists.
    const int check_tag = ++g_world_check_tag_generator;
    for (dObject *o = bodies; o != NULL; o = o->next) {
        o->tag = check_tag;
    }
    for (dObject *o = joints; o != NULL; o = o->next) {
        o->tag = check_tag;
    }

    for (dObject *o = bodies; o != NULL; o = o->next) {
        if (o->world != w) {
            dDebug(0, "bad world pointer in body list");
        }
    }
    for (dObject *o = joints; o != NULL; o = o->next) {
        if (o->world != w) {
            dDebug(0, "bad world pointer in joint list");
        }
    }

    dxCheckJointNodesOfWorld(w, check_tag);
}

extern "C" void dWorldCheck(dxWorld *w)
{
    checkWorld(w);
}

// Random creations and destructions, each followed by the consistency check, until the process
// is stopped.
extern "C" void dTestDataStructures()
{
    enum { NUM = 100 };
    dxBody *body[NUM] = {};
    dxJoint *joint[NUM] = {};
    int nb = 0;
    int nj = 0;

    dxWorld *w = dWorldCreate();
    checkWorld(w);

    for (;;) {
        if (nb < NUM && dRandReal() > 0.5) {
            body[nb] = dBodyCreate(w);
            nb++;
            checkWorld(w);
        }
        if (nj < NUM && nb > 2 && dRandReal() > 0.5) {
            dxBody *b1 = body[dRand() % (unsigned long)nb];
            dxBody *b2 = body[dRand() % (unsigned long)nb];
            if (b1 != b2) {
                joint[nj] = dJointCreateBall(w, NULL);
                checkWorld(w);
                dJointAttach(joint[nj], b1, b2);
                nj++;
                checkWorld(w);
            }
        }
        if (nj > 0 && nb > 2 && dRandReal() > 0.5) {
            dxBody *b1 = body[dRand() % (unsigned long)nb];
            dxBody *b2 = body[dRand() % (unsigned long)nb];
            if (b1 != b2) {
                const int k = (int)(dRand() % (unsigned long)nj);
                dJointAttach(joint[k], b1, b2);
                checkWorld(w);
            }
        }
        if (nb > 0 && dRandReal() > 0.5) {
            int k = (int)(dRand() % (unsigned long)nb);
            dBodyDestroy(body[k]);
            checkWorld(w);
            for (; k < NUM - 1; k++) {
                body[k] = body[k + 1];
            }
            nb--;
        }
        if (nj > 0 && dRandReal() > 0.5) {
            int k = (int)(dRand() % (unsigned long)nj);
            dJointDestroy(joint[k]);
            checkWorld(w);
            for (; k < NUM - 1; k++) {
                joint[k] = joint[k + 1];
            }
            nj--;
        }
    }
}

// ---- Bodies ----

dxBody::dxBody(dxWorld *w) : dObject(w)
{
    // The sample rings are made for adis.average_samples samples; there are none yet.
    adis.average_samples = 0;
    average_lvel_buffer = NULL;
    average_avel_buffer = NULL;
}

static void markGeomsMoved(dxBody *b)
{
    for (dxGeom *geom = b->geom; geom != NULL; geom = dGeomGetBodyNext(geom)) {
        dGeomMoved(geom);
    }
}

extern "C" dxBody *dBodyCreate(dxWorld *w)
{
    dAASSERT(w);
    dxBody *b = new dxBody(w);
    if (b == NULL) {
        return NULL;
    }
    b->firstjoint = NULL;
    b->flags = 0;
    b->geom = NULL;

    dMassSetParameters(&b->mass, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    _dSetZero(b->invI, 4 * 3);
    b->invI[0] = 1;
    b->invI[5] = 1;
    b->invI[10] = 1;
    b->invMass = 1;

    _dSetZero(b->posr.pos, 4);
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
    b->adis_stepsleft = b->adis.idle_steps;
    b->adis_timeleft = b->adis.idle_time;
    b->average_counter = 0;
    b->average_ready = 0;
    dBodySetAutoDisableAverageSamplesCount(b, b->adis.average_samples);

    b->moved_callback = NULL;
    dBodySetDampingDefaults(b);

    b->flags |= w->body_flags & dxBodyMaxAngularSpeed;
    b->max_angular_speed = w->max_angular_speed;

    b->flags |= dxBodyGyroscopic;
    return b;
}

extern "C" void dBodyDestroy(dxBody *b)
{
    dAASSERT(b);

    // Bodies do not own geoms: each one stays where the body was, on no body.
    dxGeom *next_geom;
    for (dxGeom *geom = b->geom; geom != NULL; geom = next_geom) {
        next_geom = dGeomGetBodyNext(geom);
        dGeomSetBody(geom, NULL);
    }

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
    markGeomsMoved(b);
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
    markGeomsMoved(b);
}

extern "C" void dBodySetQuaternion(dxBody *b, const dQuaternion q)
{
    dAASSERT(b && q);
    b->q[0] = q[0];
    b->q[1] = q[1];
    b->q[2] = q[2];
    b->q[3] = q[3];
    _dNormalize4(b->q);
    dRfromQ(b->posr.R, b->q);
    markGeomsMoved(b);
}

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

extern "C" const dReal *dBodyGetPosition(dxBody *b)
{
    dAASSERT(b);
    return b->posr.pos;
}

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

extern "C" void dBodySetMass(dxBody *b, const dMass *mass)
{
    dAASSERT(b && mass);
    dIASSERT(dMassCheck(mass));

    // The steppers work about the body origin, so the centre of mass must sit there.
    dUASSERT(dFabs(mass->c[0]) <= FLT_EPSILON && dFabs(mass->c[1]) <= FLT_EPSILON &&
                 dFabs(mass->c[2]) <= FLT_EPSILON,
             "The centre of mass must be at the origin.");

    memcpy(&b->mass, mass, sizeof(dMass));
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

extern "C" int dBodyIsKinematic(dxBody *b)
{
    dAASSERT(b);
    return b->invMass == 0;
}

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
static void addForceWithLever(dxBody *b, const dReal *f, const dReal *r)
{
    b->facc[0] += f[0];
    b->facc[1] += f[1];
    b->facc[2] += f[2];
    dAddVectorCross3(b->tacc, r, f);
}

extern "C" void dBodyAddForceAtPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz)
{
    dAASSERT(b);
    const dVector3 f = {fx, fy, fz, 0};
    const dVector3 r = {px - b->posr.pos[0], py - b->posr.pos[1], pz - b->posr.pos[2], 0};
    addForceWithLever(b, f, r);
}

extern "C" void dBodyAddForceAtRelPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz)
{
    dAASSERT(b);
    const dVector3 f = {fx, fy, fz, 0};
    const dVector3 prel = {px, py, pz, 0};
    dVector3 r;
    dMultiply0_331(r, b->posr.R, prel);
    addForceWithLever(b, f, r);
}

extern "C" void dBodyAddRelForceAtPos(dxBody *b, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz)
{
    dAASSERT(b);
    const dVector3 frel = {fx, fy, fz, 0};
    dVector3 f;
    dMultiply0_331(f, b->posr.R, frel);
    const dVector3 r = {px - b->posr.pos[0], py - b->posr.pos[1], pz - b->posr.pos[2], 0};
    addForceWithLever(b, f, r);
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
    addForceWithLever(b, f, r);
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
    dCalcVectorCross3(result, b->avel, r);
    result[0] += b->lvel[0];
    result[1] += b->lvel[1];
    result[2] += b->lvel[2];
}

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
    dMultiply1_331(result, b->posr.R, r);
}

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

extern "C" void dBodyEnable(dxBody *b)
{
    dAASSERT(b);
    b->flags &= ~dxBodyDisabled;
    b->adis_stepsleft = b->adis.idle_steps;
    b->adis_timeleft = b->adis.idle_time;
}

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
    if (mode) {
        b->flags &= ~dxBodyNoGravity;
    } else {
        b->flags |= dxBodyNoGravity;
    }
}

extern "C" int dBodyGetGravityMode(dxBody *b)
{
    dAASSERT(b);
    return (b->flags & dxBodyNoGravity) == 0;
}

extern "C" dReal dBodyGetAutoDisableLinearThreshold(dxBody *b)
{
    dAASSERT(b);
    return dSqrt(b->adis.linear_average_threshold);
}

extern "C" void dBodySetAutoDisableLinearThreshold(dxBody *b, dReal linear_average_threshold)
{
    dAASSERT(b);
    b->adis.linear_average_threshold = linear_average_threshold * linear_average_threshold;
}

extern "C" dReal dBodyGetAutoDisableAngularThreshold(dxBody *b)
{
    dAASSERT(b);
    return dSqrt(b->adis.angular_average_threshold);
}

extern "C" void dBodySetAutoDisableAngularThreshold(dxBody *b, dReal angular_average_threshold)
{
    dAASSERT(b);
    b->adis.angular_average_threshold = angular_average_threshold * angular_average_threshold;
}

extern "C" int dBodyGetAutoDisableAverageSamplesCount(dxBody *b)
{
    dAASSERT(b);
    return b->adis.average_samples;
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
    if (average_samples_count > 0) {
        b->average_lvel_buffer = new dVector3[average_samples_count];
        b->average_avel_buffer = new dVector3[average_samples_count];
    }
    b->average_counter = 0;
    b->average_ready = 0;
}

extern "C" int dBodyGetAutoDisableSteps(dxBody *b)
{
    dAASSERT(b);
    return b->adis.idle_steps;
}

extern "C" void dBodySetAutoDisableSteps(dxBody *b, int steps)
{
    dAASSERT(b);
    b->adis.idle_steps = steps;
}

extern "C" dReal dBodyGetAutoDisableTime(dxBody *b)
{
    dAASSERT(b);
    return b->adis.idle_time;
}

extern "C" void dBodySetAutoDisableTime(dxBody *b, dReal time)
{
    dAASSERT(b);
    b->adis.idle_time = time;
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

extern "C" dReal dBodyGetLinearDamping(dxBody *b)
{
    dAASSERT(b);
    return b->dampingp.linear_scale;
}

// A scale other than 0 (a NaN too) switches the damping on.
extern "C" void dBodySetLinearDamping(dxBody *b, dReal scale)
{
    dAASSERT(b);
    if (scale != 0) {
        b->flags |= dxBodyLinearDamping;
    } else {
        b->flags &= ~dxBodyLinearDamping;
    }
    b->dampingp.linear_scale = scale;
}

extern "C" dReal dBodyGetAngularDamping(dxBody *b)
{
    dAASSERT(b);
    return b->dampingp.angular_scale;
}

extern "C" void dBodySetAngularDamping(dxBody *b, dReal scale)
{
    dAASSERT(b);
    if (scale != 0) {
        b->flags |= dxBodyAngularDamping;
    } else {
        b->flags &= ~dxBodyAngularDamping;
    }
    b->dampingp.angular_scale = scale;
}

extern "C" void dBodySetDamping(dxBody *b, dReal linear_scale, dReal angular_scale)
{
    dAASSERT(b);
    dBodySetLinearDamping(b, linear_scale);
    dBodySetAngularDamping(b, angular_scale);
}

extern "C" dReal dBodyGetLinearDampingThreshold(dxBody *b)
{
    dAASSERT(b);
    return dSqrt(b->dampingp.linear_threshold);
}

extern "C" void dBodySetLinearDampingThreshold(dxBody *b, dReal threshold)
{
    dAASSERT(b);
    b->dampingp.linear_threshold = threshold * threshold;
}

extern "C" dReal dBodyGetAngularDampingThreshold(dxBody *b)
{
    dAASSERT(b);
    return dSqrt(b->dampingp.angular_threshold);
}

extern "C" void dBodySetAngularDampingThreshold(dxBody *b, dReal threshold)
{
    dAASSERT(b);
    b->dampingp.angular_threshold = threshold * threshold;
}

extern "C" void dBodySetDampingDefaults(dxBody *b)
{
    dAASSERT(b);
    dxWorld *w = b->world;
    b->dampingp = w->dampingp;
    const unsigned mask = dxBodyLinearDamping | dxBodyAngularDamping;
    b->flags &= ~mask;
    b->flags |= w->body_flags & mask;
}

extern "C" dReal dBodyGetMaxAngularSpeed(dxBody *b)
{
    dAASSERT(b);
    return b->max_angular_speed;
}

// Every finite limit (a negative one too) is active; +infinity and NaN switch the limit off.
extern "C" void dBodySetMaxAngularSpeed(dxBody *b, dReal max_speed)
{
    dAASSERT(b);
    if (max_speed <= FLT_MAX) {
        b->flags |= dxBodyMaxAngularSpeed;
    } else {
        b->flags &= ~dxBodyMaxAngularSpeed;
    }
    b->max_angular_speed = max_speed;
}

extern "C" void dBodySetMovedCallback(dxBody *b, void (*callback)(dxBody *))
{
    dAASSERT(b);
    b->moved_callback = callback;
}

extern "C" int dBodyGetGyroscopicMode(dxBody *b)
{
    dAASSERT(b);
    return b->flags & dxBodyGyroscopic;
}

extern "C" void dBodySetGyroscopicMode(dxBody *b, int enabled)
{
    dAASSERT(b);
    if (enabled) {
        b->flags |= dxBodyGyroscopic;
    } else {
        b->flags &= ~dxBodyGyroscopic;
    }
}

// ---- The joint side ----

// For each node in the body's list, the joint forgets this body first (so that the unlinking below
// leaves the list being walked alone), then leaves its other body's list too.
void dxDetachJointsOfBody(dxBody *b)
{
    dxJointNode *n = b->firstjoint;
    while (n != NULL) {
        dxJoint *j = n->joint;
        if (n == &j->node[0]) {
            j->node[1].body = NULL;
        } else {
            j->node[0].body = NULL;
        }
        dxJointNode *next = n->next;
        n->next = NULL;
        removeJointReferencesFromAttachedBodies(j);
        n = next;
    }
    b->firstjoint = NULL;
}

// The bodies are gone, so every joint is detached already. The list goes away with the world: heap
// joints are destroyed without unlinking, grouped ones are cut loose for their group.
void dxDestroyJointsOfWorld(dxWorld *w)
{
    dxJoint *nextj;
    for (dxJoint *j = w->firstjoint; j != NULL; j = nextj) {
        nextj = (dxJoint *)j->next;
        if (j->flags & dJOINT_INGROUP) {
            j->world = NULL;
            j->node[0].body = NULL;
            j->node[0].next = NULL;
            j->node[1].body = NULL;
            j->node[1].next = NULL;
            dMessage(0, "warning: destroying world containing grouped joints");
        } else {
            const size_t joint_size = j->size();
            j->~dxJoint();
            dFree(j, joint_size);
        }
    }
}

// Every attached body lists its joints, every listed node belongs to a joint of this world that
// names the body on its other node, and no joint ties a body to itself or to a stranger.
void dxCheckJointNodesOfWorld(dxWorld *w, int check_tag)
{
    for (dxJoint *j = w->firstjoint; j != NULL; j = (dxJoint *)j->next) {
        for (int i = 0; i < 2; i++) {
            dxBody *body = j->node[i].body;
            if (body != NULL) {
                bool found = false;
                for (dxJointNode *n = body->firstjoint; n != NULL; n = n->next) {
                    if (n->joint == j) {
                        found = true;
                    }
                }
                if (!found) {
                    dDebug(0, "joint not in joint list of attached body");
                }
            }
        }
    }

    for (dxBody *b = w->firstbody; b != NULL; b = (dxBody *)b->next) {
        for (dxJointNode *n = b->firstjoint; n != NULL; n = n->next) {
            dxJoint *j = n->joint;
            if (n == &j->node[0]) {
                if (j->node[1].body != b) {
                    dDebug(0, "bad body pointer in joint node of body list (1)");
                }
            } else {
                if (j->node[0].body != b) {
                    dDebug(0, "bad body pointer in joint node of body list (2)");
                }
            }
            if (j->tag != check_tag) {
                dDebug(0, "bad joint node pointer in body");
            }
        }
    }

    for (dxJoint *j = w->firstjoint; j != NULL; j = (dxJoint *)j->next) {
        if (j->node[0].body != NULL && j->node[0].body == j->node[1].body) {
            dDebug(0, "non-distinct body pointers in joint");
        }
        if ((j->node[0].body != NULL && j->node[0].body->tag != check_tag) ||
            (j->node[1].body != NULL && j->node[1].body->tag != check_tag)) {
            dDebug(0, "bad body pointer in joint");
        }
    }
}

// ---- Joints as objects: creation, attachment, groups, connectivity ----


size_t dxJointGroup::exportJoints(dxJoint **jlist)
{
    size_t i = 0;
    dxJoint *j = (dxJoint *)m_stack.rewind();
    while (j != NULL) {
        jlist[i++] = j;
        j = (dxJoint *)m_stack.next(j->size());
    }
    return i;
}

void dxJointGroup::freeAll()
{
    m_num = 0;
    m_stack.freeAll();
}

void removeJointReferencesFromAttachedBodies(dxJoint *j)
{
    for (int i = 0; i < 2; i++) {
        dxBody *body = j->node[i].body;
        if (body != NULL) {
            dxJointNode **link = &body->firstjoint;
            for (dxJointNode *n = *link; n != NULL; n = *link) {
                if (n->joint == j) {
                    *link = n->next;
                    break;
                }
                link = &n->next;
            }
        }
    }
    j->node[0].body = NULL;
    j->node[0].next = NULL;
    j->node[1].body = NULL;
    j->node[1].next = NULL;
}

void FinalizeAndDestroyJointInstance(dxJoint *j, bool delete_it)
{
    // A joint that outlived its world is already detached and out of every list.
    if (j->world != NULL) {
        removeJointReferencesFromAttachedBodies(j);
        removeObjectFromList(j);
        j->world->nj--;
    }
    if (delete_it) {
        delete j;
    } else {
        j->~dxJoint();
    }
}

extern "C" dxJoint *dJointCreateBall(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointBall>(w, group);
}

extern "C" dxJoint *dJointCreateContact(dxWorld *w, dxJointGroup *group, const dContact *c)
{
    dAASSERT(w && c);
    dxJointContact *j = createJoint<dxJointContact>(w, group);
    if (j != NULL) {
        j->contact = *c;
    }
    return j;
}

extern "C" void dJointDestroy(dxJoint *j)
{
    dAASSERT(j);
    if (j->flags & dJOINT_INGROUP) {
        return;
    }
    FinalizeAndDestroyJointInstance(j, true);
}

extern "C" dxJointGroup *dJointGroupCreate(int /*max_size*/)
{
    return new dxJointGroup;
}

extern "C" void dJointGroupDestroy(dxJointGroup *group)
{
    dAASSERT(group);
    dJointGroupEmpty(group);
    delete group;
}

// The last joint made is destroyed first, so a joint never outlives one created after it. The
// pointer list normally fits on the stack; a large group that cannot get a list from the heap is
// destroyed in creation order instead.
extern "C" void dJointGroupEmpty(dxJointGroup *group)
{
    dAASSERT(group);

    const size_t num_joints = group->getJointCount();
    if (num_joints == 0) {
        return;
    }

    enum { STACK_LIST_SIZE = 1024 };
    dxJoint *stack_list[STACK_LIST_SIZE];
    const size_t list_bytes = num_joints * sizeof(dxJoint *);
    dxJoint **jlist = num_joints <= STACK_LIST_SIZE ? stack_list : (dxJoint **)dAlloc(list_bytes);

    if (jlist != NULL) {
        const size_t num_exported = group->exportJoints(jlist);
        dIASSERT(num_exported == num_joints);
        for (size_t i = num_joints; i-- > 0;) {
            FinalizeAndDestroyJointInstance(jlist[i], false);
        }
    } else {
        dxJoint *j = group->beginEnum();
        while (j != NULL) {
            const size_t joint_bytes = j->size();
            FinalizeAndDestroyJointInstance(j, false);
            j = group->continueEnum(joint_bytes);
        }
    }

    group->freeAll();

    if (jlist != NULL && jlist != stack_list) {
        dFree(jlist, list_bytes);
    }
}

extern "C" void dJointAttach(dxJoint *joint, dxBody *body1, dxBody *body2)
{
    dUASSERT(joint, "bad joint argument");
    dUASSERT(body1 == NULL || body1 != body2, "can't have body1==body2");
    dxWorld *world = joint->world;
    dUASSERT((body1 == NULL || body1->world == world) && (body2 == NULL || body2->world == world),
             "joint and bodies must be in same world");
    dUASSERT(!(joint->flags & dJOINT_TWOBODIES) || ((body1 != NULL) == (body2 != NULL)),
             "joint can not be attached to just one body");

    if (joint->node[0].body != NULL || joint->node[1].body != NULL) {
        removeJointReferencesFromAttachedBodies(joint);
    }

    // A joint tied to the world always holds its body as body 1; the flag remembers that the host
    // named it second.
    if (body1 != NULL) {
        joint->flags &= ~dJOINT_REVERSE;
        joint->node[0].body = body1;
        joint->node[1].body = body2;
    } else {
        joint->flags |= dJOINT_REVERSE;
        joint->node[0].body = body2;
        joint->node[1].body = NULL;
    }

    // Each body's list holds the node that names the other body.
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 != NULL) {
        joint->node[1].next = b1->firstjoint;
        b1->firstjoint = &joint->node[1];
    } else {
        joint->node[1].next = NULL;
    }
    if (b2 != NULL) {
        joint->node[0].next = b2->firstjoint;
        b2->firstjoint = &joint->node[0];
    } else {
        joint->node[0].next = NULL;
    }

    if (b1 != NULL || b2 != NULL) {
        joint->setRelativeValues();
    }
}

extern "C" int dJointGetNumBodies(dxJoint *joint)
{
    dUASSERT(joint, "bad joint argument");
    if (joint->node[0].body == NULL) {
        return 0;
    }
    return joint->node[1].body != NULL ? 2 : 1;
}

extern "C" void dJointEnable(dxJoint *joint)
{
    dAASSERT(joint);
    joint->flags &= ~dJOINT_DISABLED;
}

extern "C" void dJointDisable(dxJoint *joint)
{
    dAASSERT(joint);
    joint->flags |= dJOINT_DISABLED;
}

extern "C" int dJointIsEnabled(dxJoint *joint)
{
    dAASSERT(joint);
    return (joint->flags & dJOINT_DISABLED) == 0;
}

extern "C" void dJointSetData(dxJoint *joint, void *data)
{
    dAASSERT(joint);
    joint->userdata = data;
}

extern "C" void *dJointGetData(dxJoint *joint)
{
    dAASSERT(joint);
    return joint->userdata;
}

extern "C" dJointType dJointGetType(dxJoint *joint)
{
    dAASSERT(joint);
    return (dJointType)joint->type();
}

extern "C" dxBody *dJointGetBody(dxJoint *joint, int index)
{
    dAASSERT(joint);
    if (index == 0 || index == 1) {
        if (joint->flags & dJOINT_REVERSE) {
            return joint->node[1 - index].body;
        }
        return joint->node[index].body;
    }
    return NULL;
}

extern "C" void dJointSetFeedback(dxJoint *joint, dJointFeedback *f)
{
    dAASSERT(joint);
    joint->feedback = f;
}

extern "C" dJointFeedback *dJointGetFeedback(dxJoint *joint)
{
    dAASSERT(joint);
    return joint->feedback;
}

// The nodes in a body's list name the other body of each joint, null for the world.
extern "C" dxJoint *dConnectingJoint(dxBody *in_b1, dxBody *in_b2)
{
    dAASSERT(in_b1 || in_b2);
    dxBody *b1 = in_b1 != NULL ? in_b1 : in_b2;
    dxBody *b2 = in_b1 != NULL ? in_b2 : NULL;
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2) {
            return n->joint;
        }
    }
    return NULL;
}

extern "C" int dConnectingJointList(dxBody *in_b1, dxBody *in_b2, dxJoint **out_list)
{
    dAASSERT(in_b1 || in_b2);
    dxBody *b1 = in_b1 != NULL ? in_b1 : in_b2;
    dxBody *b2 = in_b1 != NULL ? in_b2 : NULL;
    int count = 0;
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2) {
            out_list[count++] = n->joint;
        }
    }
    return count;
}

extern "C" int dAreConnected(dxBody *b1, dxBody *b2)
{
    dAASSERT(b1);
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2) {
            return 1;
        }
    }
    return 0;
}

extern "C" int dAreConnectedExcluding(dxBody *b1, dxBody *b2, int joint_type)
{
    dAASSERT(b1);
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2 && n->joint->type() != joint_type) {
            return 1;
        }
    }
    return 0;
}

// ---- Step working memory and threading of a world ----

#include "util.h"

extern "C" int dWorldUseSharedWorkingMemory(dxWorld *w, dxWorld *from_world)
{
    dUASSERT(w, "bad world argument");

    if (from_world == NULL) {
        // Synchronisation objects made through w's threading go with w, so that a world that keeps
        // the working memory never reaches w (or its implementation) after it has left.
        dxReleaseWorkingMemoryOfWorld(w);
        return 1;
    }

    dUASSERT(w->wmem == NULL, "world does already have working memory allocated");

    // With from_world equal to w this makes w's own working memory, already holding w's reference.
    dxStepWorkingMemory *wmem = AllocateOnDemand(from_world->wmem);
    if (wmem == NULL) {
        return 0;
    }
    if (from_world != w) {
        wmem->Addref();
        w->wmem = wmem;
    }
    return 1;
}

extern "C" void dWorldCleanupWorkingMemory(dxWorld *w)
{
    dUASSERT(w, "bad world argument");
    if (w->wmem != NULL) {
        w->wmem->CleanupMemory();
    }
}

extern "C" int dWorldSetStepMemoryReservationPolicy(dxWorld *w, const dWorldStepReserveInfo *policyinfo)
{
    dUASSERT(w, "bad world argument");
    // A NaN factor fails the comparison too.
    dUASSERT(policyinfo == NULL ||
                 (policyinfo->struct_size >= sizeof(*policyinfo) && policyinfo->reserve_factor >= 1.0f),
             "Bad policy info");

    if (policyinfo == NULL) {
        if (w->wmem != NULL) {
            w->wmem->ResetMemoryReserveInfoToDefault();
        }
        return 1;
    }

    dxStepWorkingMemory *wmem = AllocateOnDemand(w->wmem);
    if (wmem == NULL) {
        return 0;
    }
    wmem->SetMemoryReserveInfo(policyinfo->reserve_factor, policyinfo->reserve_minimum);
    return wmem->GetMemoryReserveInfo() != NULL;
}

extern "C" int dWorldSetStepMemoryManager(dxWorld *w, const dWorldStepMemoryFunctionsInfo *memfuncs)
{
    dUASSERT(w, "bad world argument");
    dUASSERT(memfuncs == NULL || memfuncs->struct_size >= sizeof(*memfuncs), "Bad memory functions info");

    if (memfuncs == NULL) {
        if (w->wmem != NULL) {
            w->wmem->ResetMemoryManagerToDefault();
        }
        return 1;
    }

    dxStepWorkingMemory *wmem = AllocateOnDemand(w->wmem);
    if (wmem == NULL) {
        return 0;
    }
    wmem->SetMemoryManager(memfuncs->alloc_block, memfuncs->shrink_block, memfuncs->free_block);
    return wmem->GetMemoryManager() != NULL;
}

extern "C" void dWorldSetStepThreadingImplementation(dxWorld *w, const dThreadingFunctionsInfo *functions_info,
                                                     dThreadingImplementationID threading_impl)
{
    dUASSERT(w, "bad world argument");
    dUASSERT(functions_info == NULL || functions_info->struct_size >= sizeof(*functions_info),
             "Bad threading functions info");
    w->AssignThreadingImpl(functions_info, threading_impl);
}

// ---- Stepping ----

#include "step.h"
#include "quickstep.h"

// The two steps differ only in the stepper they hand the island processor. A step that fails may
// already have run the auto-disable pass and built the islands.
static int dxWorldStepWith(dxWorld *w, dReal stepsize, dmemestimate_fn_t stepperEstimate, dstepper_fn_t stepper,
                           dmaxcallcountestimate_fn_t maxCallCountEstimate)
{
    dxWorldProcessIslandsInfo islandsInfo;
    if (!dxReallocateWorldProcessContext(w, islandsInfo, stepsize, stepperEstimate)) {
        return 0;
    }
    return dxProcessIslands(w, islandsInfo, stepsize, stepper, maxCallCountEstimate) ? 1 : 0;
}

extern "C" int dWorldStep(dxWorld *w, dReal stepsize)
{
    dUASSERT(w, "bad world argument");
    // A NaN step size fails the comparison too.
    dUASSERT(stepsize > 0, "stepsize must be > 0");
    return dxWorldStepWith(w, stepsize, &dxEstimateStepMemoryRequirements, &dxStepIsland,
                           &dxEstimateStepMaxCallCount);
}

extern "C" int dWorldQuickStep(dxWorld *w, dReal stepsize)
{
    dUASSERT(w, "bad world argument");
    dUASSERT(stepsize > 0, "stepsize must be > 0");
    return dxWorldStepWith(w, stepsize, &dxEstimateQuickStepMemoryRequirements, &dxQuickStepIsland,
                           &dxEstimateQuickStepMaxCallCount);
}
