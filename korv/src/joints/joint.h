// The joint base class with its constraint-row interface, the row builders and frame functions the
// joint types share, the limit-and-motor of one degree of freedom, and joint groups.
//
// A joint turns its tie between two bodies (or a body and the fixed world) into up to six rows
//
//     J1l·V1 + J1a·Ω1 + J2l·V2 + J2a·Ω2 = c
//
// on the linear and angular velocities of its bodies, each with a constraint force mixing value and
// bounds on the force it may apply. The steppers preset every row (zero Jacobian and c, the world's
// CFM, bounds ±∞, findex -1) before getInfo2, so a joint writes only what differs from that.
#ifndef KORV_SRC_JOINTS_JOINT_H
#define KORV_SRC_JOINTS_JOINT_H

#include <stddef.h>
#include <korv/common.h>
#include <korv/objects.h>
#include "objects.h"
#include "obstack.h"

// Joint flags.
enum {
    dJOINT_INGROUP = 1,   // storage belongs to a joint group; dJointDestroy leaves it alone
    dJOINT_REVERSE = 2,   // attached as (null, B): B is held as body 1 and getters swap or negate
    dJOINT_TWOBODIES = 4, // two bodies or none: attaching to exactly one is refused
    dJOINT_DISABLED = 8   // left out of islands
};

struct dxJoint : public dObject {
    // Rows of this step: m of them (at most 6), nub of which have unbounded force.
    struct Info1 {
        duint8 m;
        duint8 nub;
    };

    // A bound of m whatever the joint's state, for memory estimates made before any getInfo1.
    struct SureMaxInfo {
        duint8 max_m;
    };

    // Where getInfo2 writes. Element k (0 to 2) of row i of each Jacobian part is at index
    // i·rowskip + k; c, cfm, lo, hi and findex hold one value per row. findex is -1, or the row
    // (counted from the joint's own first row) whose force f scales this row's bounds to ±|hi·f|.
    struct Info2Descr {
        dReal *J1l, *J1a, *J2l, *J2a;
        int rowskip;
        dReal *c, *cfm, *lo, *hi;
        int *findex;
    };

    unsigned flags;
    // node[0].body is body 1 and sits in body 2's list; node[1].body is body 2 and sits in body 1's.
    dxJointNode node[2];
    dJointFeedback *feedback;  // host-owned, null unless set
    dReal lambda[6];

    explicit dxJoint(dxWorld *w);
    virtual ~dxJoint();

    // May update the joint's own state (limit state, clamped coefficients) that getInfo2 reads.
    virtual void getInfo1(Info1 *info) = 0;
    // Writes exactly the rows the last getInfo1 counted.
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info) = 0;
    virtual void getSureMaxInfo(SureMaxInfo *info) = 0;
    virtual int type() const = 0;
    // Size of the concrete object; a joint group walks its storage with it.
    virtual size_t size() const = 0;
    // Called after every (re)attachment so the type can re-express its geometry for the new bodies.
    virtual void setRelativeValues();

    // Not disabled, and at least one attached body can move.
    bool isEnabled() const;
};

// A joint whose bodies are all immovable cannot do anything, so islands leave it out. Island
// building asks only joints that have a body 1. Inline: island building asks every joint of every
// island, where a call would keep the loads of the two bodies from overlapping the walk's own.
inline bool dxJoint::isEnabled() const
{
    if (flags & dJOINT_DISABLED) {
        return false;
    }
    const dxBody *b1 = node[0].body;
    const dxBody *b2 = node[1].body;
    return (b1 != NULL && b1->invMass > 0) || (b2 != NULL && b2->invMass > 0);
}

// The argument checks of a joint type's interface functions, in their order: the joint, the result
// of a getter of a vector, the joint's type. type_text is a literal such as "joint type is not Hinge";
// each report names the calling function.
#define dCHECK_JOINT(j, joint_type, type_text)            \
    do {                                                  \
        dUASSERT(j, "bad joint argument");                \
        dUASSERT((j)->type() == (joint_type), type_text); \
    } while (0)

#define dCHECK_JOINT_RESULT(j, result, joint_type, type_text) \
    do {                                                      \
        dUASSERT(j, "bad joint argument");                    \
        dUASSERT(result, "bad result argument");              \
        dUASSERT((j)->type() == (joint_type), type_text);     \
    } while (0)

// ---- Row builders ----

// Three rows 0..2 that bring anchor1 (body 1's frame) and anchor2 (body 2's frame, or a world point
// without body 2) together.
void setBall(dxJoint *joint, dReal fps, dReal erp, const dxJoint::Info2Descr *info, dVector3 anchor1,
             dVector3 anchor2);
// The same three constraints in a basis built on the world direction `axis`, with erp1 on the axis
// row.
void setBall2(dxJoint *joint, dReal fps, dReal erp, const dxJoint::Info2Descr *info, dVector3 anchor1,
              dVector3 anchor2, dVector3 axis, dReal erp1);
// Three angular rows start_row..start_row+2 holding the relative rotation recorded in qrel.
void setFixedOrientation(dxJoint *joint, dReal fps, dReal erp, const dxJoint::Info2Descr *info, dQuaternion qrel,
                         int start_row);

// ---- Frames ----
// Anchors and axes named 1 live in body 1's frame; those named 2 in body 2's frame, or in world
// coordinates without body 2. The getters write the first three elements of result only.

void setAnchors(dxJoint *j, dReal x, dReal y, dReal z, dVector3 anchor1, dVector3 anchor2);
// Either target may be null; nothing at all happens without body 1.
void setAxes(dxJoint *j, dReal x, dReal y, dReal z, dVector3 axis1, dVector3 axis2);
void getAnchor(dxJoint *j, dVector3 result, dVector3 anchor1);
void getAnchor2(dxJoint *j, dVector3 result, dVector3 anchor2);
// The world anchors on the host's first and second body: anchor1 and anchor2 trade places on a
// reversed joint, whose body 1 is the host's second body.
void getHostAnchor1(dxJoint *j, dVector3 result, dVector3 anchor1, dVector3 anchor2);
void getHostAnchor2(dxJoint *j, dVector3 result, dVector3 anchor1, dVector3 anchor2);
void getAxis(dxJoint *j, dVector3 result, dVector3 axis1);
void getAxis2(dxJoint *j, dVector3 result, dVector3 axis2);

// ---- Angles ----

// Angle about `axis` of the relative rotation against the reference q_initial; body1 must exist.
dReal getHingeAngle(dxBody *body1, dxBody *body2, dVector3 axis, const dQuaternion q_initial);
// In [-π, π); 0 for the reference rotation itself.
dReal getHingeAngleFromRelativeQuat(dQuaternion qrel, dVector3 axis);

// ---- Limit and motor of one degree of freedom ----

struct dxJointLimitMotor {
    dReal vel;          // motor's target velocity along the axis
    dReal fmax;         // largest motor force; 0 switches the motor off
    dReal lostop;
    dReal histop;
    dReal fudge_factor; // scale of a motor pushing away from the stop it rests on, 0 to 1
    dReal normal_cfm;   // CFM as a motor
    dReal stop_erp;     // ERP as a stop
    dReal stop_cfm;     // CFM as a stop
    dReal bounce;       // restitution at the stops
    int limit;          // last stop test: 0 none, 1 at the low stop, 2 at the high stop
    dReal limit_err;    // coordinate minus the stop found by the last test

    void init(dxWorld *world);
    // num is the index within the parameter group.
    void set(int num, dReal value);
    dReal get(int num) const;
    int testRotationalLimit(dReal angle);
    // One row along the world direction ax1, angular when rotational is nonzero; returns the rows
    // written (0 or 1). The row is written exactly when fmax > 0 or limit != 0.
    int addLimot(dxJoint *joint, dReal fps, const dxJoint::Info2Descr *info, int row, const dReal *ax1,
                 int rotational);
    // A linear row whose angular parts come from the lever arms pt1 and pt2 of the two bodies.
    int addTwoPointLimot(dxJoint *joint, dReal fps, const dxJoint::Info2Descr *info, int row,
                         const dReal *ax1, const dReal *pt1, const dReal *pt2);
};

// Of the three units of a joint with up to three axes, the one a parameter number addresses: its
// group (parameter >> 8, an arithmetic shift) clamped to 0..2, so that numbers past the last group
// reach axis 2 and negative ones axis 0.
inline dxJointLimitMotor *limotOfParameterGroup(dxJointLimitMotor limot[3], int parameter)
{
    int anum = parameter >> 8;
    if (anum < 0) {
        anum = 0;
    }
    if (anum > 2) {
        anum = 2;
    }
    return &limot[anum];
}

// The parameters of joints whose only parameters are the CFM and ERP of their rows: dParamCFM and
// dParamERP of the first group; any other number is ignored, and reads as 0.
inline void setCfmErpParameter(int parameter, dReal value, dReal &cfm, dReal &erp)
{
    if (parameter == dParamCFM) {
        cfm = value;
    } else if (parameter == dParamERP) {
        erp = value;
    }
}

inline dReal getCfmErpParameter(int parameter, dReal cfm, dReal erp)
{
    if (parameter == dParamCFM) {
        return cfm;
    }
    if (parameter == dParamERP) {
        return erp;
    }
    return 0;
}

// ---- Joint groups ----

struct dxJointGroup : public dBase {
    size_t m_num;     // joints created since the group was last emptied
    dObStack m_stack; // the joints themselves

    dxJointGroup() : m_num(0) {}

    size_t getJointCount() const { return m_num; }
    dxJoint *beginEnum() { return (dxJoint *)m_stack.rewind(); }
    dxJoint *continueEnum(size_t num_bytes) { return (dxJoint *)m_stack.next(num_bytes); }
    // The joints in creation order; returns their number.
    size_t exportJoints(dxJoint **jlist);
    void freeAll();

    // A joint of class T built in the group's storage, or null when there is no storage.
    template <class T>
    T *alloc(dxWorld *w)
    {
        T *j = NULL;
        void *memory = m_stack.alloc(sizeof(T));
        if (memory != NULL) {
            m_num++;
            j = new (memory) T(w);
            j->flags |= dJOINT_INGROUP;
        }
        return j;
    }
};

// A joint of class T for world w: on its own with a null group, else in the group.
template <class T>
T *createJoint(dxWorld *w, dxJointGroup *group)
{
    if (group != NULL) {
        return group->template alloc<T>(w);
    }
    return new T(w);
}

// Unlinks the joint from the joint lists of its bodies and clears both nodes.
void removeJointReferencesFromAttachedBodies(dxJoint *j);
// Detaches and unlinks a joint that still has a world, then runs its destructor; with delete_it the
// storage is freed as well (a grouped joint's storage stays with its group).
void FinalizeAndDestroyJointInstance(dxJoint *j, bool delete_it);

#endif
