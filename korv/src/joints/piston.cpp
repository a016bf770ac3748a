// Piston joint.
//
// Body 1 carries the anchor a1 = p1 + R1·anchor1 and the axis ax1; body 2 carries the anchor a2 =
// p2 + R2·anchor2 and its copy of the axis. The position is ax1·(a1 − a2); the rows hold a2 on the
// line through a1 along ax1 and the two copies of the axis parallel.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "axis_rows.h"
#include "relative_rates.h"
#include "relative_rotation.h"
#include "stops_testable.h"
#include "piston.h"

dxJointPiston::dxJointPiston(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        axis1[i] = 0;
        axis2[i] = 0;
        qrel[i] = 0;
        anchor1[i] = 0;
        anchor2[i] = 0;
    }
    axis1[0] = 1;
    axis2[0] = 1;
    limotP.init(world);
    limotR.init(world);
}

void dxJointPiston::computeInitialRelativeRotation()
{
    computeRelativeRotation(this, qrel);
}

void dxJointPiston::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

void dxJointPiston::getInfo1(Info1 *info)
{
    info->m = 4;
    info->nub = 4;
    if (limitMotorRowNeeded(limotP, distanceStopsTestable(limotP), [this] { return dJointGetPistonPosition(this); })) {
        info->m++;
    }
    if (limitMotorRowNeeded(limotR, angleStopsTestable(limotR),
                            [this] { return getHingeAngle(node[0].body, node[1].body, axis1, qrel); })) {
        info->m++;
    }
}

// Rows, for the two unit directions u = p, q across ax1.
//
// Rows 0 and 1 turn body 2's axis ax2 back onto ax1: the small rotation b = ax1 × ax2 between
// them is undone by (Ω1 − Ω2)·u = fps·erp·(u·b).
//
// Rows 2 and 3 remove g = u·(a1 − a2). With dist = a2 − p1 and u turning with body 1,
//     dg/dt|1 = (Ω1 × u)·(a1 − a2) + u·(V1 + Ω1 × R1·anchor1) = u·V1 + Ω1·(dist × u),
// since u × (a1 − a2) + R1·anchor1 × u = (a2 − p1) × u. Body 2 moves it by −u·(V2 + Ω2 × w2)
// with w2 = R2·anchor2, giving J2l = −u and J2a = u × w2. The rows ask J·v = −fps·erp·g, that is
// c = k·(u·err) with err = dist − R1·anchor1 = a2 − a1.
//
// dist is the same with and without a reversed attachment: the reversal changes what the host
// reads, not where the anchor is.
void dxJointPiston::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const dReal k = worldFPS * worldERP;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    dVector3 lanchor2 = {0, 0, 0, 0}, dist;
    if (b2 != NULL) {
        dMultiply0_331(lanchor2, b2->posr.R, anchor2);
        dAddVectors3(dist, b2->posr.pos, lanchor2);
        dSubtractVectors3(dist, dist, b1->posr.pos);
    } else {
        dSubtractVectors3(dist, anchor2, b1->posr.pos);
    }

    dVector3 ax1, ax2, p, q, b;
    dMultiply0_331(ax1, b1->posr.R, axis1);
    dPlaneSpace(ax1, p, q);
    if (b2 != NULL) {
        dMultiply0_331(ax2, b2->posr.R, axis2);
    } else {
        dCopyVector3(ax2, axis2);
    }
    dCalcVectorCross3(b, ax1, ax2);

    setAngularRow(this, info, 0, p);
    setAngularRow(this, info, 1, q);
    info->c[0] = k * dCalcVectorDot3(p, b);
    info->c[1] = k * dCalcVectorDot3(q, b);

    setLinearRow(this, info, 2, p, dist, p, lanchor2);
    setLinearRow(this, info, 3, q, dist, q, lanchor2);

    dVector3 a1, err;
    dMultiply0_331(a1, b1->posr.R, anchor1);
    dSubtractVectors3(err, dist, a1);
    info->c[2] = k * dCalcVectorDot3(p, err);
    info->c[3] = k * dCalcVectorDot3(q, err);

    dVector3 axP;
    dCopyVector3(axP, ax1);
    if (b2 == NULL && (flags & dJOINT_REVERSE)) {
        dNegateVector3(axP);
    }
    const int row = 4 + limotP.addLimot(this, worldFPS, info, 4, axP, 0);
    limotR.addLimot(this, worldFPS, info, row, ax1, 1);
}

int dxJointPiston::type() const
{
    return dJointTypePiston;
}

size_t dxJointPiston::size() const
{
    return sizeof(*this);
}

void dxJointPiston::setRelativeValues()
{
    dVector3 anchor, axis;
    dJointGetPistonAnchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], anchor1, anchor2);
    dJointGetPistonAxis(this, axis);
    setAxes(this, axis[0], axis[1], axis[2], axis1, axis2);
    computeInitialRelativeRotation();
}

// ---- Interface ----

namespace {

dxJointPiston *PistonJoint(dxJoint *j)
{
    return static_cast<dxJointPiston *>(j);
}

} // namespace

extern "C" void dJointSetPistonAnchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    joint->computeInitialRelativeRotation();
}

// Body 2's anchor at (x, y, z) and body 1's at (x, y, z) + d (d negated on a reversed joint, whose
// position is negated too), both from the bodies' present poses; the bodies are not touched.
extern "C" void dJointSetPistonAnchorOffset(dxJoint *j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    dVector3 d = {dx, dy, dz, 0};
    if (joint->flags & dJOINT_REVERSE) {
        dNegateVector3(d);
    }
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    dxBody *b1 = joint->node[0].body;
    if (b1 != NULL) {
        dVector3 r = {x + d[0] - b1->posr.pos[0], y + d[1] - b1->posr.pos[1], z + d[2] - b1->posr.pos[2], 0};
        dMultiply1_331(joint->anchor1, b1->posr.R, r);
        joint->anchor1[3] = 0;
    }
    joint->computeInitialRelativeRotation();
}

extern "C" void dJointGetPistonAnchor(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    getHostAnchor1(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetPistonAnchor2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    getHostAnchor2(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointSetPistonAxis(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    setAxes(joint, x, y, z, joint->axis1, joint->axis2);
    joint->computeInitialRelativeRotation();
}

// Not part of the C interface: the Linux builds export it under its C++ name only.
void dJointSetPistonAxisDelta(dxJoint *j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    setAxes(joint, x, y, z, joint->axis1, joint->axis2);
    joint->computeInitialRelativeRotation();
    dxBody *b1 = joint->node[0].body;
    if (b1 == NULL) {
        return;
    }
    // c = p1 − p2 − d, or p1 − d against the world, stored in body 1's frame.
    dVector3 c;
    dCopyVector3(c, b1->posr.pos);
    if (joint->node[1].body != NULL) {
        dSubtractVectors3(c, c, joint->node[1].body->posr.pos);
    }
    c[0] -= dx;
    c[1] -= dy;
    c[2] -= dz;
    c[3] = 0;
    dMultiply1_331(joint->anchor1, b1->posr.R, c);
    joint->anchor1[3] = 0;
}

extern "C" void dJointGetPistonAxis(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    getAxis(joint, result, joint->axis1);
}

// Group 2 reaches the rotoide unit; every other number goes to the prismatic unit unchanged.
extern "C" void dJointSetPistonParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    if ((parameter & 0xff00) == 0x100) {
        joint->limotR.set(parameter & 0xff, value);
    } else {
        joint->limotP.set(parameter, value);
    }
}

extern "C" dReal dJointGetPistonParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    if ((parameter & 0xff00) == 0x100) {
        return joint->limotR.get(parameter & 0xff);
    }
    return joint->limotP.get(parameter);
}

extern "C" dReal dJointGetPistonPosition(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    if (joint->node[0].body == NULL) {
        dDEBUGMSG("The function always return 0 since no body are attached");
        return 0;
    }
    dVector3 a1, a2, d, ax1;
    getAnchor(joint, a1, joint->anchor1);
    getAnchor2(joint, a2, joint->anchor2);
    dSubtractVectors3(d, a1, a2);
    if (joint->node[1].body == NULL && (joint->flags & dJOINT_REVERSE)) {
        dNegateVector3(d);
    }
    getAxis(joint, ax1, joint->axis1);
    return dCalcVectorDot3(ax1, d);
}

// The relative velocity of the centres along the axis: exact while the bodies do not turn, an
// approximation otherwise.
extern "C" dReal dJointGetPistonPositionRate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    dVector3 ax1;
    getAxis(joint, ax1, joint->axis1);
    const dReal rate = relativeLinearRate(joint, ax1);
    if (joint->node[1].body == NULL && (joint->flags & dJOINT_REVERSE)) {
        return -rate;
    }
    return rate;
}

extern "C" dReal dJointGetPistonAngle(dxJoint *j)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    const dReal angle = getHingeAngle(joint->node[0].body, joint->node[1].body, joint->axis1, joint->qrel);
    return (joint->flags & dJOINT_REVERSE) ? -angle : angle;
}

extern "C" dReal dJointGetPistonAngleRate(dxJoint *j)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    dVector3 ax1;
    getAxis(joint, ax1, joint->axis1);
    const dReal rate = relativeAngularRate(joint, ax1);
    return (joint->flags & dJOINT_REVERSE) ? -rate : rate;
}

// The force pushes body 1 by +F and body 2 by −F, both at body 2's anchor a2, the point the rows
// hold on the axis. An action and its reaction at one point leave the total force and the total
// torque about any point at zero, so a free pair keeps its momentum and angular momentum.
// Against the world only body 1's centre is pushed.
extern "C" void dJointAddPistonForce(dxJoint *j, dReal force)
{
    dCHECK_JOINT(j, dJointTypePiston, "joint type is not Piston");
    dxJointPiston *joint = PistonJoint(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL) {
        return;
    }
    if (joint->flags & dJOINT_REVERSE) {
        force = -force;
    }
    dVector3 F;
    getAxis(joint, F, joint->axis1);
    dScaleVector3(F, force);
    dBodyAddForce(b1, F[0], F[1], F[2]);
    if (b2 != NULL) {
        dBodyAddForce(b2, -F[0], -F[1], -F[2]);
        dVector3 a2, r, t;
        getAnchor2(joint, a2, joint->anchor2);
        dSubtractVectors3(r, a2, b1->posr.pos);
        dCalcVectorCross3(t, r, F);
        dBodyAddTorque(b1, t[0], t[1], t[2]);
        dSubtractVectors3(r, a2, b2->posr.pos);
        dCalcVectorCross3(t, r, F);
        dBodyAddTorque(b2, -t[0], -t[1], -t[2]);
    }
}
