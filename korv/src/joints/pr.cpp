// Prismatic-rotoide joint.
//
// Body 1 carries the reference point a1 = p1 + R1·offset and the prismatic axis axP; body 2
// carries the anchor a2 = p2 + R2·anchor2. The position is axP·(a1 − a2), and the rows hold a2 on
// the line through a1 along axP and the two rotoide axes parallel.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "axis_rows.h"
#include "relative_rates.h"
#include "relative_rotation.h"
#include "stops_testable.h"
#include "pr.h"

dxJointPR::dxJointPR(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        anchor2[i] = 0;
        axisR1[i] = 0;
        axisR2[i] = 0;
        axisP1[i] = 0;
        qrel[i] = 0;
        offset[i] = 0;
    }
    axisR1[0] = 1;
    axisR2[0] = 1;
    axisP1[1] = 1;
    limotR.init(world);
    limotP.init(world);
}

void dxJointPR::computeInitialRelativeRotation()
{
    computeRelativeRotation(this, qrel);
}

void dxJointPR::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

void dxJointPR::getInfo1(Info1 *info)
{
    info->m = 4;
    info->nub = 4;
    if (limitMotorRowNeeded(limotP, distanceStopsTestable(limotP), [this] { return dJointGetPRPosition(this); })) {
        info->m++;
    }
    if (limitMotorRowNeeded(limotR, angleStopsTestable(limotR),
                            [this] { return getHingeAngle(node[0].body, node[1].body, axisR1, qrel); })) {
        info->m++;
    }
}

// Rows. ax1 is the rotoide axis of body 1, axP the prismatic axis, q = ax1 × axP.
//
// Rows 0 and 1 turn ax2 (body 2's rotoide axis) back onto ax1: for the small rotation b = ax1 ×
// ax2 that separates them, the rows (Ω1 − Ω2)·u = fps·erp·(b·u) for the directions u = axP and q
// across ax1 undo it.
//
// Rows 2 and 3 remove g = u·(a1 − a2) for u = ax1 and q, the two directions across axP. With dist
// = a2 − p1 (from body 1's centre to the point held) and u turning with body 1,
//     dg/dt|1 = (Ω1 × u)·(a1 − a2) + u·(V1 + Ω1 × R1·offset) = u·V1 + Ω1·(dist × u),
// since u × (a1 − a2) + R1·offset × u = (R1·offset − a1 + a2) × u. Body 2 moves it by
// −u·(V2 + Ω2 × w2) with w2 = R2·anchor2, so J2l = −u and J2a = u × w2 (written with body 2's own
// rotoide axis for u = ax1, which rows 0 and 1 keep equal to ax1). The rows ask J·v = −fps·erp·g,
// c = k·(u·err) with err = dist − R1·offset = a2 − a1.
//
// dist is the same with and without a reversed attachment: the reversal changes what the host
// reads, not where the anchor is.
//
// When the prismatic axis lies along the rotoide axis, q vanishes and rows 1 and 3 would be
// empty (a singular system without CFM). The joint is then a slider and a hinge on one axis: the
// angular and the linear rows both run across ax1, along the two directions dPlaneSpace gives.
void dxJointPR::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const dReal k = worldFPS * worldERP;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    dVector3 axP, wanchor2 = {0, 0, 0, 0}, dist;
    dMultiply0_331(axP, b1->posr.R, axisP1);
    if (b2 != NULL) {
        dMultiply0_331(wanchor2, b2->posr.R, anchor2);
        dAddVectors3(dist, b2->posr.pos, wanchor2);
        dSubtractVectors3(dist, dist, b1->posr.pos);
    } else {
        dSubtractVectors3(dist, anchor2, b1->posr.pos);
    }

    dVector3 ax1, q, angular0, linear0;
    dMultiply0_331(ax1, b1->posr.R, axisR1);
    dCalcVectorCross3(q, ax1, axP);
    dCopyVector3(angular0, axP);
    dCopyVector3(linear0, ax1);
    const bool aligned = q[0] == 0 && q[1] == 0 && q[2] == 0;
    if (aligned) {
        dPlaneSpace(ax1, angular0, q);
        dCopyVector3(linear0, angular0);
    }

    dVector3 ax2, b;
    if (b2 != NULL) {
        dMultiply0_331(ax2, b2->posr.R, axisR2);
    } else {
        dCopyVector3(ax2, axisR2);
    }
    dCalcVectorCross3(b, ax1, ax2);

    setAngularRow(this, info, 0, angular0);
    setAngularRow(this, info, 1, q);
    info->c[0] = k * dCalcVectorDot3(b, angular0);
    info->c[1] = k * dCalcVectorDot3(b, q);

    setLinearRow(this, info, 2, linear0, dist, aligned ? linear0 : ax2, wanchor2);
    setLinearRow(this, info, 3, q, dist, q, wanchor2);

    dVector3 ofs, err;
    dMultiply0_331(ofs, b1->posr.R, offset);
    dSubtractVectors3(err, dist, ofs);
    info->c[2] = k * dCalcVectorDot3(linear0, err);
    info->c[3] = k * dCalcVectorDot3(q, err);

    if (b2 == NULL && (flags & dJOINT_REVERSE)) {
        dNegateVector3(axP);
    }
    const int row = 4 + limotP.addLimot(this, worldFPS, info, 4, axP, 0);
    limotR.addLimot(this, worldFPS, info, row, ax1, 1);
}

int dxJointPR::type() const
{
    return dJointTypePR;
}

size_t dxJointPR::size() const
{
    return sizeof(*this);
}

// The anchor carried by body 2 becomes body 1's reference point too, so the position restarts at
// 0; the axes as the host sees them on body 1 are stored again.
void dxJointPR::setRelativeValues()
{
    dVector3 anchor, axisP, axisR;
    dJointGetPRAnchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], offset, anchor2);
    dJointGetPRAxis1(this, axisP);
    setAxes(this, axisP[0], axisP[1], axisP[2], axisP1, NULL);
    dJointGetPRAxis2(this, axisR);
    setAxes(this, axisR[0], axisR[1], axisR[2], axisR1, axisR2);
    computeInitialRelativeRotation();
}

// ---- Interface ----

namespace {

dxJointPR *PrJoint(dxJoint *j)
{
    return static_cast<dxJointPR *>(j);
}

} // namespace

extern "C" void dJointSetPRAnchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    setAnchors(joint, x, y, z, joint->offset, joint->anchor2);
}

extern "C" void dJointSetPRAxis1(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    setAxes(joint, x, y, z, joint->axisP1, NULL);
    joint->computeInitialRelativeRotation();
}

extern "C" void dJointSetPRAxis2(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    setAxes(joint, x, y, z, joint->axisR1, joint->axisR2);
    joint->computeInitialRelativeRotation();
}

// Group 2 reaches the rotoide unit; every other number goes to the prismatic unit unchanged.
extern "C" void dJointSetPRParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    if ((parameter & 0xff00) == 0x100) {
        joint->limotR.set(parameter & 0xff, value);
    } else {
        joint->limotP.set(parameter, value);
    }
}

extern "C" dReal dJointGetPRParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    if ((parameter & 0xff00) == 0x100) {
        return joint->limotR.get(parameter & 0xff);
    }
    return joint->limotP.get(parameter);
}

extern "C" void dJointGetPRAnchor(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    getAnchor2(joint, result, joint->anchor2);
}

extern "C" void dJointGetPRAxis1(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    getAxis(joint, result, joint->axisP1);
}

extern "C" void dJointGetPRAxis2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    getAxis(joint, result, joint->axisR1);
}

namespace {

// World points of body 1's reference point a1 and of body 2's anchor a2 (the stored world point
// without body 2). Body 1 must exist.
void PrPoints(dxJointPR *joint, dVector3 a1, dVector3 a2)
{
    getAnchor(joint, a1, joint->offset);
    getAnchor2(joint, a2, joint->anchor2);
}

} // namespace

extern "C" dReal dJointGetPRPosition(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    dVector3 a1, a2, d, axP;
    PrPoints(joint, a1, a2);
    dSubtractVectors3(d, a1, a2);
    if (joint->node[1].body == NULL && (joint->flags & dJOINT_REVERSE)) {
        dNegateVector3(d);
    }
    getAxis(joint, axP, joint->axisP1);
    return dCalcVectorDot3(axP, d);
}

// The time derivative of the position axP·(a1 − a2): axP turns with body 1 and a1 is a material
// point of body 1, so
//     d/dt = (Ω1 × axP)·(a1 − a2) + axP·(V1 + Ω1 × R1·offset − v2),
// v2 being the velocity of body 2's material point a2 (zero for a world point).
extern "C" dReal dJointGetPRPositionRate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 a1, a2, d, axP, axP_dot, v1, v;
    PrPoints(joint, a1, a2);
    dSubtractVectors3(d, a1, a2);
    getAxis(joint, axP, joint->axisP1);
    dCalcVectorCross3(axP_dot, b1->avel, axP);
    dBodyGetRelPointVel(b1, joint->offset[0], joint->offset[1], joint->offset[2], v1);
    if (b2 != NULL) {
        dVector3 v2;
        dBodyGetRelPointVel(b2, joint->anchor2[0], joint->anchor2[1], joint->anchor2[2], v2);
        dSubtractVectors3(v, v1, v2);
    } else {
        dCopyVector3(v, v1);
    }
    const dReal rate = dCalcVectorDot3(axP_dot, d) + dCalcVectorDot3(axP, v);
    if (b2 == NULL && (joint->flags & dJOINT_REVERSE)) {
        return -rate;
    }
    return rate;
}

extern "C" dReal dJointGetPRAngle(dxJoint *j)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    const dReal angle = getHingeAngle(joint->node[0].body, joint->node[1].body, joint->axisR1, joint->qrel);
    return (joint->flags & dJOINT_REVERSE) ? -angle : angle;
}

extern "C" dReal dJointGetPRAngleRate(dxJoint *j)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    dVector3 a;
    getAxis(joint, a, joint->axisR1);
    const dReal rate = relativeAngularRate(joint, a);
    return (joint->flags & dJOINT_REVERSE) ? -rate : rate;
}

extern "C" void dJointAddPRTorque(dxJoint *j, dReal torque)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypePR, "joint type is not PR");
    dxJointPR *joint = PrJoint(j);
    if (joint->node[0].body == NULL) {
        return;
    }
    if (joint->flags & dJOINT_REVERSE) {
        torque = -torque;
    }
    dVector3 t;
    getAxis(joint, t, joint->axisR1);
    dScaleVector3(t, torque);
    dBodyAddTorque(joint->node[0].body, t[0], t[1], t[2]);
    if (joint->node[1].body != NULL) {
        dBodyAddTorque(joint->node[1].body, -t[0], -t[1], -t[2]);
    }
}
