// Angular motor: user-mode and Euler-mode axes, the Euler angles, and the interface functions.

#include <korv/korvmath.h>
#include <korv/objects.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "amotor.h"

dxJointAMotor::dxJointAMotor(dxWorld *w) : dxJoint(w)
{
    num = 0;
    mode = dAMotorUser;
    for (int i = 0; i < 3; i++) {
        rel[i] = 0;
        dSetZero(axis[i], 4);
        limot[i].init(world);
        angle[i] = 0;
    }
    dSetZero(reference1, 4);
    dSetZero(reference2, 4);
}

void dxJointAMotor::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = (duint8)num;
}

int dxJointAMotor::type() const
{
    return dJointTypeAMotor;
}

size_t dxJointAMotor::size() const
{
    return sizeof(*this);
}

namespace {

// The frame of an axis stored against a body that is not attached is the world's.
void AxisToWorld(dVector3 result, const dxBody *b, const dVector3 a)
{
    if (b != NULL) {
        dMultiply0_331(result, b->posr.R, a);
    } else {
        dCopyVector3(result, a);
    }
}

void AxisFromWorld(dVector3 result, const dxBody *b, const dVector3 a)
{
    if (b != NULL) {
        dMultiply1_331(result, b->posr.R, a);
    } else {
        dCopyVector3(result, a);
    }
}

} // namespace

// Euler mode: axis 0 turns with body 1, axis 2 with body 2, and the middle axis is perpendicular
// to both, ax1 = ax2 × ax0 / |ax2 × ax0|. At gimbal lock (the end axes parallel, or not yet set)
// that cross product vanishes and the middle axis has no direction; the safe normaliser then
// gives (1, 0, 0), so the rows and angles stay finite and the step goes on.
void dxJointAMotor::computeGlobalAxes(dVector3 ax[3])
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    if (mode == dAMotorEuler) {
        AxisToWorld(ax[0], b1, axis[0]);
        AxisToWorld(ax[2], b2, axis[2]);
        dCalcVectorCross3(ax[1], ax[2], ax[0]);
        _dSafeNormalize3(ax[1]);
        return;
    }
    for (int i = 0; i < num; i++) {
        if (rel[i] == 1) {
            AxisToWorld(ax[i], b1, axis[i]);
        } else if (rel[i] == 2) {
            AxisToWorld(ax[i], b2, axis[i]);
        } else {
            dCopyVector3(ax[i], axis[i]);
        }
    }
}

// The three angles of the rotation that takes body 1's axis system to body 2's, measured in the
// planes they turn in: angle 0 is how far axis 2, as carried by body 1, lies from the actual
// axis 2 about axis 0; angle 1 the tilt of axis 2 away from the plane perpendicular to axis 0;
// angle 2 how far axis 0, as carried by body 2, lies from the actual axis 0 about axis 2.
void dxJointAMotor::computeEulerAngles(dVector3 ax[3])
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    dVector3 ref1, ref2, q;
    AxisToWorld(ref1, b1, reference1);
    AxisToWorld(ref2, b2, reference2);

    dCalcVectorCross3(q, ax[0], ref1);
    angle[0] = -dAtan2(dCalcVectorDot3(ax[2], q), dCalcVectorDot3(ax[2], ref1));

    dCalcVectorCross3(q, ax[0], ax[1]);
    angle[1] = -dAtan2(dCalcVectorDot3(ax[2], ax[0]), dCalcVectorDot3(ax[2], q));

    dCalcVectorCross3(q, ax[1], ax[2]);
    angle[2] = -dAtan2(dCalcVectorDot3(ref2, ax[1]), dCalcVectorDot3(ref2, q));
}

void dxJointAMotor::setEulerReferenceVectors()
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    if (b1 == NULL) {
        return;
    }
    dVector3 r;
    if (b2 != NULL) {
        dMultiply0_331(r, b2->posr.R, axis[2]);
        dMultiply1_331(reference1, b1->posr.R, r);
        dMultiply0_331(r, b1->posr.R, axis[0]);
        dMultiply1_331(reference2, b2->posr.R, r);
    } else {
        dMultiply1_331(reference1, b1->posr.R, axis[2]);
        dMultiply0_331(reference2, b1->posr.R, axis[0]);
    }
}

// Each Euler angle changes with the relative angular velocity along the direction that is
// perpendicular to the two axes it is not measured about: angle 0 with ax1 × ax2, angle 1 with
// ax1 itself, angle 2 with ax0 × ax1.
void dxJointAMotor::computeRowAxes(dVector3 row_axes[3])
{
    dVector3 ax[3];
    computeGlobalAxes(ax);
    if (mode == dAMotorEuler) {
        dCalcVectorCross3(row_axes[0], ax[1], ax[2]);
        dCopyVector3(row_axes[1], ax[1]);
        dCalcVectorCross3(row_axes[2], ax[0], ax[1]);
        return;
    }
    for (int i = 0; i < num; i++) {
        dCopyVector3(row_axes[i], ax[i]);
    }
}

void dxJointAMotor::getInfo1(Info1 *info)
{
    info->m = 0;
    info->nub = 0;
    if (mode == dAMotorEuler) {
        dVector3 ax[3];
        computeGlobalAxes(ax);
        computeEulerAngles(ax);
    }
    for (int i = 0; i < num; i++) {
        if (limot[i].testRotationalLimit(angle[i]) || limot[i].fmax > 0) {
            info->m++;
        }
    }
}

void dxJointAMotor::getInfo2(dReal worldFPS, dReal /*worldERP*/, const Info2Descr *info)
{
    dVector3 row_axes[3];
    computeRowAxes(row_axes);
    int row = 0;
    for (int i = 0; i < num; i++) {
        row += limot[i].addLimot(this, worldFPS, info, row, row_axes[i], 1);
    }
}

// ---- Interface ----

namespace {

dxJointAMotor *AsAMotor(dxJoint *j)
{
    return static_cast<dxJointAMotor *>(j);
}

} // namespace

#define CHECK_AMOTOR(j) dUASSERT((j)->type() == dJointTypeAMotor, "joint type is not AMotor")

extern "C" void dJointSetAMotorNumAxes(dxJoint *j, int num)
{
    dAASSERT(j && num >= 0 && num <= 3);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    joint->num = joint->mode == dAMotorEuler ? 3 : num;
}

extern "C" int dJointGetAMotorNumAxes(dxJoint *j)
{
    dAASSERT(j);
    CHECK_AMOTOR(j);
    return AsAMotor(j)->num;
}

extern "C" void dJointSetAMotorAxis(dxJoint *j, int anum, int rel, dReal x, dReal y, dReal z)
{
    dAASSERT(j && anum >= 0 && anum <= 2 && rel >= 0 && rel <= 2);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    // The host names the bodies in the order it attached them; a reversed joint holds its one body
    // as body 1.
    if ((joint->flags & dJOINT_REVERSE) && rel != 0) {
        rel = 3 - rel;
    }
    joint->rel[anum] = rel;

    dVector3 r = {x, y, z, 0};
    dReal *a = joint->axis[anum];
    if (rel == 1) {
        AxisFromWorld(a, joint->node[0].body, r);
    } else if (rel == 2) {
        AxisFromWorld(a, joint->node[1].body, r);
    } else {
        dCopyVector3(a, r);
    }
    a[3] = 0;
    dNormalize3(a);
    if (joint->mode == dAMotorEuler) {
        joint->setEulerReferenceVectors();
    }
}

extern "C" void dJointGetAMotorAxis(dxJoint *j, int anum, dVector3 result)
{
    dAASSERT(j && anum >= 0 && anum <= 2);
    dUASSERT(result, "bad result argument");
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    if (joint->mode == dAMotorEuler) {
        dVector3 row_axes[3];
        joint->computeRowAxes(row_axes);
        dCopyVector3(result, row_axes[anum]);
        return;
    }
    const dReal *a = joint->axis[anum];
    if (joint->rel[anum] == 1) {
        AxisToWorld(result, joint->node[0].body, a);
    } else if (joint->rel[anum] == 2) {
        AxisToWorld(result, joint->node[1].body, a);
    } else {
        dCopyVector3(result, a);
    }
}

extern "C" int dJointGetAMotorAxisRel(dxJoint *j, int anum)
{
    dAASSERT(j && anum >= 0 && anum <= 2);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    int rel = joint->rel[anum];
    if ((joint->flags & dJOINT_REVERSE) && rel != 0) {
        rel = 3 - rel;
    }
    return rel;
}

extern "C" void dJointSetAMotorAngle(dxJoint *j, int anum, dReal angle)
{
    dAASSERT(j && anum >= 0 && anum <= 2);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    if (joint->mode == dAMotorUser) {
        joint->angle[anum] = angle;
    }
}

extern "C" dReal dJointGetAMotorAngle(dxJoint *j, int anum)
{
    dAASSERT(j && anum >= 0 && anum <= 2);
    CHECK_AMOTOR(j);
    return AsAMotor(j)->angle[anum];
}

extern "C" dReal dJointGetAMotorAngleRate(dxJoint *j, int anum)
{
    dAASSERT(j && anum >= 0 && anum <= 2);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 a;
    dJointGetAMotorAxis(joint, anum, a);
    dReal rate = dCalcVectorDot3(a, b1->avel);
    if (b2 != NULL) {
        rate -= dCalcVectorDot3(a, b2->avel);
    }
    return rate;
}

extern "C" void dJointSetAMotorParam(dxJoint *j, int parameter, dReal value)
{
    dAASSERT(j);
    CHECK_AMOTOR(j);
    limotOfParameterGroup(AsAMotor(j)->limot, parameter)->set(parameter & 0xff, value);
}

extern "C" dReal dJointGetAMotorParam(dxJoint *j, int parameter)
{
    dAASSERT(j);
    CHECK_AMOTOR(j);
    return limotOfParameterGroup(AsAMotor(j)->limot, parameter)->get(parameter & 0xff);
}

extern "C" void dJointSetAMotorMode(dxJoint *j, int mode)
{
    dAASSERT(j);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    joint->mode = mode;
    if (mode == dAMotorEuler) {
        joint->num = 3;
        joint->setEulerReferenceVectors();
    }
}

extern "C" int dJointGetAMotorMode(dxJoint *j)
{
    dAASSERT(j);
    CHECK_AMOTOR(j);
    return AsAMotor(j)->mode;
}

// The torques act about the axes themselves (in Euler mode about the Euler axes, not the row
// axes), equal and opposite on the two bodies.
extern "C" void dJointAddAMotorTorques(dxJoint *j, dReal torque1, dReal torque2, dReal torque3)
{
    dAASSERT(j);
    CHECK_AMOTOR(j);
    dxJointAMotor *joint = AsAMotor(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (joint->num == 0 || b1 == NULL) {
        return;
    }
    dUASSERT(!(joint->flags & dJOINT_REVERSE), "dJointAddAMotorTorques not yet implemented for reverse AMotor joints");

    dVector3 ax[3];
    joint->computeGlobalAxes(ax);
    dVector3 t;
    dCopyScaledVector3(t, ax[0], torque1);
    if (joint->num > 1) {
        dAddScaledVectors3(t, t, ax[1], 1, torque2);
    }
    if (joint->num > 2) {
        dAddScaledVectors3(t, t, ax[2], 1, torque3);
    }
    dBodyAddTorque(b1, t[0], t[1], t[2]);
    if (b2 != NULL) {
        dBodyAddTorque(b2, -t[0], -t[1], -t[2]);
    }
}
