// Hinge joint.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "relative_rates.h"
#include "relative_rotation.h"
#include "stops_testable.h"
#include "hinge.h"

dxJointHinge::dxJointHinge(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        anchor1[i] = 0;
        anchor2[i] = 0;
        axis1[i] = 0;
        axis2[i] = 0;
        qrel[i] = 0;
    }
    axis1[0] = 1;
    axis2[0] = 1;
    limot.init(world);
}

void dxJointHinge::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

// Five rows always, the sixth for the limit and motor when it is powered or a stop is reached.
void dxJointHinge::getInfo1(Info1 *info)
{
    info->nub = 5;
    const bool limot_row = limitMotorRowNeeded(limot, angleStopsTestable(limot), [this] {
        return getHingeAngle(node[0].body, node[1].body, axis1, qrel);
    });
    info->m = limot_row ? 6 : 5;
}

// Rows 0..2 hold the anchors together (setBall). Rows 3 and 4 keep the axes aligned: with
// a1 = R1·axis1, a2 = R2·axis2 and the error b = a1 × a2, which vanishes when they are parallel,
//     d/dt b = (Ω1 × a1) × a2 + a1 × (Ω2 × a2) ≈ −((Ω1 − Ω2) − ((Ω1 − Ω2)·a)·a)   at a1 = a2 = a,
// so the relative angular velocity across the axis, along p and q of dPlaneSpace(a1), is the rate
// of −p·b and −q·b. Asking p·(Ω1 − Ω2) = k·(b·p) removes the fraction erp of that error per step.
// Row 5 is the limit and motor about a1.
void dxJointHinge::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const int s3 = 3 * info->rowskip;
    const int s4 = 4 * info->rowskip;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    setBall(this, worldFPS, worldERP, info, anchor1, anchor2);

    dVector3 ax1, p, q;
    dMultiply0_331(ax1, b1->posr.R, axis1);
    dPlaneSpace(ax1, p, q);

    dCopyVector3(info->J1a + s3, p);
    dCopyVector3(info->J1a + s4, q);
    if (b2 != NULL) {
        dCopyNegatedVector3(info->J2a + s3, p);
        dCopyNegatedVector3(info->J2a + s4, q);
    }

    dVector3 ax2, b;
    if (b2 != NULL) {
        dMultiply0_331(ax2, b2->posr.R, axis2);
    } else {
        dCopyVector3(ax2, axis2);
    }
    dCalcVectorCross3(b, ax1, ax2);
    const dReal k = worldFPS * worldERP;
    info->c[3] = dCalcVectorDot3(b, p) * k;
    info->c[4] = dCalcVectorDot3(b, q) * k;

    limot.addLimot(this, worldFPS, info, 5, ax1, 1);
}

int dxJointHinge::type() const
{
    return dJointTypeHinge;
}

size_t dxJointHinge::size() const
{
    return sizeof(*this);
}

void dxJointHinge::computeInitialRelativeRotation()
{
    computeRelativeRotation(this, qrel);
}

// Body 1 keeps its anchor and axis; body 2's are re-expressed to match at the current poses, and
// the angle is measured from here on.
void dxJointHinge::setRelativeValues()
{
    dVector3 anchor;
    dJointGetHingeAnchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], anchor1, anchor2);

    dVector3 axis;
    dJointGetHingeAxis(this, axis);
    setAxes(this, axis[0], axis[1], axis[2], axis1, axis2);

    computeInitialRelativeRotation();
}

// ---- Interface ----

namespace {

dxJointHinge *AsHinge(dxJoint *j)
{
    return static_cast<dxJointHinge *>(j);
}

} // namespace

extern "C" void dJointSetHingeAnchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    joint->computeInitialRelativeRotation();
}

// The anchor on body 1 and, against the world, the fixed point displaced by (dx, dy, dz).
extern "C" void dJointSetHingeAnchorDelta(dxJoint *j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz)
{
    dCHECK_JOINT(j, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 != NULL) {
        dVector3 q = {x - b1->posr.pos[0], y - b1->posr.pos[1], z - b1->posr.pos[2], 0};
        dMultiply1_331(joint->anchor1, b1->posr.R, q);
        if (b2 != NULL) {
            dVector3 q2 = {x - b2->posr.pos[0], y - b2->posr.pos[1], z - b2->posr.pos[2], 0};
            dMultiply1_331(joint->anchor2, b2->posr.R, q2);
        } else {
            joint->anchor2[0] = x + dx;
            joint->anchor2[1] = y + dy;
            joint->anchor2[2] = z + dz;
        }
    }
    joint->anchor1[3] = 0;
    joint->anchor2[3] = 0;
    joint->computeInitialRelativeRotation();
}

extern "C" void dJointSetHingeAxis(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    setAxes(joint, x, y, z, joint->axis1, joint->axis2);
    joint->computeInitialRelativeRotation();
}

// The angle is to read `dangle` at the current pose. It measures the relative rotation
// Q = q1⁻¹·q2 (q1⁻¹ against the world) against qrel: the rotation Q·qrel⁻¹ by −θ about axis1
// reads as the angle θ. With qrel = qA·Q, qA the rotation by θ about axis1 (body 1's frame),
// Q·qrel⁻¹ = qA⁻¹, so the angle is θ whatever the pose. A reversed joint reports the negated
// angle, so it must measure −dangle for the host to read dangle.
extern "C" void dJointSetHingeAxisOffset(dxJoint *j, dReal x, dReal y, dReal z, dReal dangle)
{
    dCHECK_JOINT(j, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    setAxes(joint, x, y, z, joint->axis1, joint->axis2);
    joint->computeInitialRelativeRotation();

    if (joint->flags & dJOINT_REVERSE) {
        dangle = -dangle;
    }
    dQuaternion qAngle, qOffset;
    dQFromAxisAndAngle(qAngle, joint->axis1[0], joint->axis1[1], joint->axis1[2], dangle);
    dQMultiply0(qOffset, qAngle, joint->qrel);
    for (int i = 0; i < 4; i++) {
        joint->qrel[i] = qOffset[i];
    }
}

extern "C" void dJointGetHingeAnchor(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    getHostAnchor1(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetHingeAnchor2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    getHostAnchor2(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetHingeAxis(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    getAxis(joint, result, joint->axis1);
}

extern "C" void dJointSetHingeParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypeHinge, "joint type is not Hinge");
    AsHinge(j)->limot.set(parameter, value);
}

extern "C" dReal dJointGetHingeParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypeHinge, "joint type is not Hinge");
    return AsHinge(j)->limot.get(parameter);
}

extern "C" dReal dJointGetHingeAngle(dxJoint *j)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    const dReal angle = getHingeAngle(joint->node[0].body, joint->node[1].body, joint->axis1, joint->qrel);
    return (joint->flags & dJOINT_REVERSE) ? -angle : angle;
}

extern "C" dReal dJointGetHingeAngleRate(dxJoint *j)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    dxBody *b1 = joint->node[0].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 axis;
    dMultiply0_331(axis, b1->posr.R, joint->axis1);
    const dReal rate = relativeAngularRate(joint, axis);
    return (joint->flags & dJOINT_REVERSE) ? -rate : rate;
}

extern "C" void dJointAddHingeTorque(dxJoint *j, dReal torque)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypeHinge, "joint type is not Hinge");
    dxJointHinge *joint = AsHinge(j);
    if (joint->flags & dJOINT_REVERSE) {
        torque = -torque;
    }
    dVector3 axis = {0, 0, 0, 0};
    getAxis(joint, axis, joint->axis1);
    axis[0] *= torque;
    axis[1] *= torque;
    axis[2] *= torque;
    if (joint->node[0].body != NULL) {
        dBodyAddTorque(joint->node[0].body, axis[0], axis[1], axis[2]);
    }
    if (joint->node[1].body != NULL) {
        dBodyAddTorque(joint->node[1].body, -axis[0], -axis[1], -axis[2]);
    }
}
