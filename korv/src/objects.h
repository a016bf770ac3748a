// The object model of the dynamics: the allocation base, the object base with its intrusive
// lists, the body flags, the parameter records with the helpers that world and body share, the
// world and body classes, and the points where world and body code reach into joints and step
// working memory.
#ifndef KORV_SRC_OBJECTS_H
#define KORV_SRC_OBJECTS_H

#include <float.h>
#include <stddef.h>
#include <korv/common.h>
#include <korv/memory.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "threading_base.h"

// Objects of the library are allocated through the memory hooks. The allocation function is
// non-throwing, so a new-expression whose allocation fails yields null without running the
// constructor; release passes the exact size of the object back to the hooks.
struct dBase {
    static void *operator new(size_t size) noexcept { return dAlloc(size); }
    static void *operator new(size_t, void *p) noexcept { return p; }
    static void operator delete(void *ptr, size_t size) { dFree(ptr, size); }
};

struct dxJoint;
struct dxStepWorkingMemory;
struct dxWorldProcessContext;

// Base of bodies and joints: the owning world and the links of the world's list.
struct dObject : public dBase {
    dxWorld *world;   // owning world
    dObject *next;    // next object in the world's list
    dObject **tome;   // the pointer that points at this object: a list head or a `next`
    int tag;          // scratch mark of island building and of the consistency check
    void *userdata;   // the host's data

    explicit dObject(dxWorld *w) : world(w), next(NULL), tome(NULL), tag(0), userdata(NULL) {}
    virtual ~dObject() {}
};

// Constant-time list operations through `tome`.
void addObjectToList(dObject *obj, dObject **first);
void removeObjectFromList(dObject *obj);

// One link of a body's list of attached joints; each joint owns two. The node sits in the list of
// one body and names the other (null for a joint tied to the world).
struct dxJointNode {
    dxJoint *joint;
    dxBody *body;
    dxJointNode *next;
};

// A world pose: position, then rotation stored by rows.
struct dxPosR {
    dVector3 pos;
    dMatrix3 R;
};

// Body flags.
enum {
    dxBodyFlagFiniteRotation = 1,      // integrate the orientation by finite rotations
    dxBodyFlagFiniteRotationAxis = 2,  // ... only about finite_rot_axis
    dxBodyDisabled = 4,                // not stepped
    dxBodyNoGravity = 8,               // gravity does not act
    dxBodyAutoDisable = 16,            // may be disabled automatically
    dxBodyLinearDamping = 32,
    dxBodyAngularDamping = 64,
    dxBodyMaxAngularSpeed = 128,       // angular speed limited to max_angular_speed
    dxBodyGyroscopic = 256             // the steppers include the gyroscopic term
};

// Sets the bits when `on`, clears them otherwise.
inline void dxAssignFlags(unsigned &flags, unsigned bits, bool on)
{
    if (on) {
        flags |= bits;
    } else {
        flags &= ~bits;
    }
}

// A speed threshold is set and read as a speed but kept as its square, the form the idle and
// damping tests compare squared speeds with.
inline dReal dxThresholdFromSquare(dReal squared)
{
    return dSqrt(squared);
}

inline dReal dxSquareOfThreshold(dReal threshold)
{
    return threshold * threshold;
}

// The parameter records. The constructor taking a pointer fills the world's defaults; the default
// constructor leaves the fields to be copied from a world (a body's copies).
struct dxAutoDisable {
    dReal idle_time;                  // seconds a body must stay idle
    int idle_steps;                   // steps a body must stay idle
    unsigned int average_samples;     // velocity samples averaged
    dReal linear_average_threshold;   // stored squared
    dReal angular_average_threshold;  // stored squared

    dxAutoDisable() {}
    explicit dxAutoDisable(void *);

    dReal GetLinearThreshold() const { return dxThresholdFromSquare(linear_average_threshold); }
    void SetLinearThreshold(dReal threshold) { linear_average_threshold = dxSquareOfThreshold(threshold); }
    dReal GetAngularThreshold() const { return dxThresholdFromSquare(angular_average_threshold); }
    void SetAngularThreshold(dReal threshold) { angular_average_threshold = dxSquareOfThreshold(threshold); }
};

struct dxDampingParameters {
    dReal linear_scale;
    dReal angular_scale;
    dReal linear_threshold;   // stored squared
    dReal angular_threshold;  // stored squared

    dxDampingParameters() {}
    explicit dxDampingParameters(void *);

    dReal GetLinearThreshold() const { return dxThresholdFromSquare(linear_threshold); }
    void SetLinearThreshold(dReal threshold) { linear_threshold = dxSquareOfThreshold(threshold); }
    dReal GetAngularThreshold() const { return dxThresholdFromSquare(angular_threshold); }
    void SetAngularThreshold(dReal threshold) { angular_threshold = dxSquareOfThreshold(threshold); }

    // A scale other than 0 (a NaN too) switches that damping on in `flags`.
    void SetLinearScale(dReal scale, unsigned &flags)
    {
        dxAssignFlags(flags, dxBodyLinearDamping, scale != 0);
        linear_scale = scale;
    }
    void SetAngularScale(dReal scale, unsigned &flags)
    {
        dxAssignFlags(flags, dxBodyAngularDamping, scale != 0);
        angular_scale = scale;
    }
    void SetScales(dReal linear, dReal angular, unsigned &flags)
    {
        SetLinearScale(linear, flags);
        SetAngularScale(angular, flags);
    }
};

// Every finite limit (a negative one too) is active; +infinity and NaN switch the limit off.
inline void dxSetMaxAngularSpeed(dReal &max_angular_speed, unsigned &flags, dReal max_speed)
{
    dxAssignFlags(flags, dxBodyMaxAngularSpeed, max_speed <= FLT_MAX);
    max_angular_speed = max_speed;
}

struct dxQuickStepParameters {
    int num_iterations;
    dReal w;  // over-relaxation factor

    dxQuickStepParameters() {}
    explicit dxQuickStepParameters(void *);
};

struct dxContactParameters {
    dReal max_vel;    // largest correcting velocity of contacts
    dReal min_depth;  // contact surface layer

    dxContactParameters() {}
    explicit dxContactParameters(void *);
};

struct dxBody : public dObject {
    dxJointNode *firstjoint;  // nodes of the joints attached to this body
    unsigned flags;
    dGeomID geom;             // first geom on the body; the others follow through body_next
    dMass mass;               // as last set; the centre is at the body origin
    dMatrix3 invI;            // inverse inertia in the body frame
    dReal invMass;
    dxPosR posr;              // world position and rotation; geoms on the body share it
    dQuaternion q;            // the rotation of posr.R as a unit quaternion (w, x, y, z)
    dVector3 lvel;            // linear velocity of the centre of mass
    dVector3 avel;            // angular velocity
    dVector3 facc;            // accumulated force, cleared by each step
    dVector3 tacc;            // accumulated torque, cleared by each step
    dVector3 finite_rot_axis; // unit length or zero

    dxAutoDisable adis;
    dReal adis_timeleft;
    int adis_stepsleft;
    dVector3 *average_lvel_buffer;  // rings of adis.average_samples samples (global new[])
    dVector3 *average_avel_buffer;
    unsigned int average_counter;   // next slot of the rings
    int average_ready;              // nonzero once the rings have been filled

    void (*moved_callback)(dxBody *);
    dxDampingParameters dampingp;
    dReal max_angular_speed;

    explicit dxBody(dxWorld *w);
};

struct dxWorld : public dBase, public dxThreadingBase, public dxIThreadingDefaultImplProvider {
    dxBody *firstbody;
    dxJoint *firstjoint;  // heap and grouped joints of this world
    int nb;
    int nj;
    dVector3 gravity;
    dReal global_erp;
    dReal global_cfm;
    dxAutoDisable adis;           // copied by new bodies
    unsigned body_flags;          // auto-disable, damping and speed-limit bits copied by new bodies
    unsigned islands_max_threads; // 0: no limit
    dxStepWorkingMemory *wmem;    // created on first need
    dxQuickStepParameters qs;
    dxContactParameters contactp;
    dxDampingParameters dampingp; // copied by new bodies
    dReal max_angular_speed;      // copied by new bodies
    void *userdata;

    dxWorld();
    virtual ~dxWorld();

    // The world's own default: the process-wide implementation made at library start-up.
    virtual const dxThreadingFunctionsInfo *RetrieveThreadingDefaultImpl(
        dThreadingImplementationID &out_default_impl);

    static bool InitializeDefaultThreading();
    static void FinalizeDefaultThreading();

    void AssignThreadingImpl(const dxThreadingFunctionsInfo *functions_info,
                             dThreadingImplementationID threading_impl);
    unsigned GetThreadingIslandsMaxThreadsCount(unsigned *out_active_thread_count_ptr = NULL) const;
    // The processing context of the working memory, creating neither: only code that runs inside
    // a step calls it, when both exist.
    dxWorldProcessContext *UnsafeGetWorldProcessingContext() const;
};

// The process-wide default threading implementation of worlds, null outside an initialised library.
extern dThreadingImplementationID g_world_default_threading_impl;
extern const dxThreadingFunctionsInfo *g_world_default_threading_functions;

// Consistency check of a world's object lists (dWorldCheck), and the counter its tags come from.
void checkWorld(dxWorld *w);
extern unsigned g_world_check_tag_generator;

// ---- The joint and step-memory side of bodies and worlds ----
// The points where body and world teardown and the consistency check reach into joints and step
// working memory; each is defined with the code it reaches into.

// Detaches every joint attached to the body from both of its bodies (body destruction).
void dxDetachJointsOfBody(dxBody *b);
// Destroys the world's joints that are in no group and detaches the grouped ones, with one warning
// for each (world destruction, after the bodies are gone).
void dxDestroyJointsOfWorld(dxWorld *w);
// The joint-node part of the consistency check: run after every body and joint carries check_tag.
void dxCheckJointNodesOfWorld(dxWorld *w, int check_tag);
// Drops the synchronisation objects that the working memory made through this world's threading.
void dxCleanupWorkingMemoryWorldReferences(dxWorld *w);
// Whether the working memory holds synchronisation objects made through this world's threading.
bool dxWorkingMemoryHoldsSyncObjectsOf(const dxWorld *w);
// Drops this world's reference to its working memory (world destruction).
void dxReleaseWorkingMemoryOfWorld(dxWorld *w);

// The world's joint list seen as objects: every joint class derives from dObject alone, so a
// joint's address is the address of its object part.
inline dObject *dxFirstJointObject(dxWorld *w)
{
    return reinterpret_cast<dObject *>(w->firstjoint);
}

#endif
