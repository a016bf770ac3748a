// The world: the object lists, the parameter records' defaults, the world's parameters and its
// threading, the consistency check and its self-test, emptying a joint group (its report names
// this source), and the two steps.

#include <atomic>
#include <korv/objects.h>
#include <korv/korvmath.h>
#include <korv/threading_impl.h>
#include "checks.h"
#include "objects.h"
#include "util.h"
#include "islands.h"
#include "step.h"
#include "quickstep.h"
#include "joints/joints.h"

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
// Counts consistency checks. It is unsigned so that a long run (the self-test checks without end)
// wraps around instead of overflowing; a tag only has to differ from the tags of the last check.
unsigned g_world_check_tag_generator = 0;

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
    // A world that has stepped gives the synchronisation objects of its steps back through its
    // threading implementation. Without one of its own that is the process-wide one, which the
    // last dCloseKORV has taken away: nothing could give them back.
    dThreadingImplementationID impl;
    dUASSERT(!dxWorkingMemoryHoldsSyncObjectsOf(w) || w->FindThreadingImpl(impl) != NULL,
             "world that has stepped must be destroyed before the library is closed");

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

extern "C" void dWorldSetAutoDisableAverageSamplesCount(dxWorld *w, unsigned int average_samples_count)
{
    dAASSERT(w);
    w->adis.average_samples = average_samples_count;
}

extern "C" int dWorldGetAutoDisableFlag(dxWorld *w)
{
    dAASSERT(w);
    return w->body_flags & dxBodyAutoDisable;
}

extern "C" void dWorldSetAutoDisableFlag(dxWorld *w, int do_auto_disable)
{
    dAASSERT(w);
    dxAssignFlags(w->body_flags, dxBodyAutoDisable, do_auto_disable != 0);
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

// The processing context lives in the working memory; only a world that has stepped has one.
dxWorldProcessContext *dxWorld::UnsafeGetWorldProcessingContext() const
{
    return wmem->GetWorldProcessingContext();
}

extern "C" void dWorldSetStepThreadingImplementation(dxWorld *w, const dThreadingFunctionsInfo *functions_info,
                                                     dThreadingImplementationID threading_impl)
{
    dUASSERT(w, "bad world argument");
    dUASSERT(functions_info == NULL || functions_info->struct_size >= sizeof(*functions_info),
             "Bad threading functions info");
    w->AssignThreadingImpl(functions_info, threading_impl);
}

// ---- Consistency check ----

namespace {

// Floyd's cycle test: the fast pointer advances every turn, the slow one every second turn, so on
// a loop the fast one catches up with the slow one.
bool listHasLoops(dObject *first)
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

bool ListHasBadTomes(dObject *first)
{
    for (dObject *o = first; o != NULL; o = o->next) {
        if (o->next != NULL && o->next->tome != &o->next) {
            return true;
        }
    }
    return false;
}

int ListCount(dObject *first)
{
    int n = 0;
    for (dObject *o = first; o != NULL; o = o->next) {
        n++;
    }
    return n;
}

} // namespace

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
    if (ListHasBadTomes(bodies)) {
        dDebug(0, "bad tome pointer in body list");
    }
    if (ListHasBadTomes(joints)) {
        dDebug(0, "bad tome pointer in joint list");
    }
    if (ListCount(bodies) != w->nb) {
        dDebug(0, "body count incorrect");
    }
    if (ListCount(joints) != w->nj) {
        dDebug(0, "joint count incorrect");
    }

    // A fresh tag marks what belongs to this world's lists.
    const int check_tag = (int)++g_world_check_tag_generator;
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

// ---- Joint groups: emptying ----

// The last joint made is destroyed first, so a joint never outlives one created after it. The
// pointer list normally fits on the stack; a large group that cannot get a list from the heap is
// destroyed in creation order instead.
static const size_t dxGROUP_EMPTY_PREFETCH_DISTANCE = 4;

// The line of each attached body that holds the head of its joint list.
static inline void dxPrefetchJointBodies(const dxJoint *j)
{
    for (int i = 0; i < 2; i++) {
        const dxBody *body = j->node[i].body;
        if (body != NULL) {
            __builtin_prefetch(&body->firstjoint, 1);
        }
    }
}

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
            // Unlinking a joint rewrites the heads of its bodies' joint lists, and the bodies lie
            // apart from the group's storage: those of a joint a few places on are fetched now
            // (the export has just brought the joints themselves in).
            if (i >= dxGROUP_EMPTY_PREFETCH_DISTANCE) {
                dxPrefetchJointBodies(jlist[i - dxGROUP_EMPTY_PREFETCH_DISTANCE]);
            }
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

// ---- Stepping ----

// The two steps differ only in the stepper they hand the island processor. A step that fails may
// already have run the auto-disable pass and built the islands.
static int dxWorldStepOnce(dxWorld *w, dReal stepsize, dmemestimate_fn_t stepperEstimate, dstepper_fn_t stepper,
                           dmaxcallcountestimate_fn_t maxCallCountEstimate, bool ownSelfThreadedImplementation)
{
    dxWorldProcessIslandsInfo islandsInfo;
    if (!dxReallocateWorldProcessContext(w, islandsInfo, stepsize, stepperEstimate)) {
        return 0;
    }
    return dxProcessIslands(w, islandsInfo, stepsize, stepper, maxCallCountEstimate, ownSelfThreadedImplementation)
               ? 1
               : 0;
}

// Set while a step runs with the process-wide default implementation, whose job list takes no
// locks. Steps of worlds without an implementation of their own may overlap all the same (on two
// host threads, or one step started from a callback inside another): the one that finds the
// default taken steps with a self-threaded implementation made for that step alone. The objects a
// self-threaded implementation hands out (mutex groups, wait objects) hold nothing of the instance
// that made them, so the world's ones serve either instance. Taking the default costs one atomic
// exchange per step.
static std::atomic<bool> s_defaultThreadingTaken(false);

static int dxWorldStepWithStandInThreading(dxWorld *w, dReal stepsize, dmemestimate_fn_t stepperEstimate,
                                           dstepper_fn_t stepper, dmaxcallcountestimate_fn_t maxCallCountEstimate)
{
    dThreadingImplementationID standIn = dThreadingAllocateSelfThreadedImplementation();
    if (standIn == NULL) {
        return 0;
    }
    // Assigned past the world's own assignment, which would give the world's objects back.
    w->dxThreadingBase::AssignThreadingImpl(dThreadingImplementationGetFunctions(standIn), standIn);
    const int result = dxWorldStepOnce(w, stepsize, stepperEstimate, stepper, maxCallCountEstimate, true);
    w->dxThreadingBase::AssignThreadingImpl(NULL, NULL);
    dThreadingFreeImplementation(standIn);
    return result;
}

static int dxWorldStepWith(dxWorld *w, dReal stepsize, dmemestimate_fn_t stepperEstimate, dstepper_fn_t stepper,
                           dmaxcallcountestimate_fn_t maxCallCountEstimate)
{
    if (w->GetFunctionsInfo() != NULL) {
        return dxWorldStepOnce(w, stepsize, stepperEstimate, stepper, maxCallCountEstimate, false);
    }
    if (s_defaultThreadingTaken.exchange(true, std::memory_order_acquire)) {
        return dxWorldStepWithStandInThreading(w, stepsize, stepperEstimate, stepper, maxCallCountEstimate);
    }
    const int result = dxWorldStepOnce(w, stepsize, stepperEstimate, stepper, maxCallCountEstimate, true);
    s_defaultThreadingTaken.store(false, std::memory_order_release);
    return result;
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
