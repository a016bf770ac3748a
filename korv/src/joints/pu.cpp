// Prismatic-universal joint.
//
// The joint holds body 2's anchor a2 on the line through body 1's anchor a1 along the prismatic
// axis axP (fixed in body 1). Its position is axP·(a1 − a2), and the two linear rows remove the
// part of a2 − a1 across axP.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "axis_rows.h"
#include "perpendicular.h"
#include "stops_testable.h"
#include "pu.h"

dxJointPU::dxJointPU(dxWorld *w) : dxJointUniversal(w)
{
    for (int i = 0; i < 4; i++) {
        anchor2[i] = 0;
        axis1[i] = 0;
        axis2[i] = 0;
        axisP1[i] = 0;
        qrel1[i] = 0;
        qrel2[i] = 0;
    }
    axis1[1] = 1;
    axis2[2] = 1;
    axisP1[0] = 1;
    limotP.init(world);
    limot1.init(world);
    limot2.init(world);
}

void dxJointPU::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

void dxJointPU::getInfo1(Info1 *info)
{
    info->m = 3;
    info->nub = 3;
    if (limitMotorRowNeeded(limotP, distanceStopsTestable(limotP), [this] { return dJointGetPUPosition(this); })) {
        info->m++;
    }
    countAngleLimitMotorRows(info);
}

// Rows. Row 0 keeps the universal axes perpendicular, as in the universal joint.
//
// Rows 1 and 2 remove g = u·(a2 − a1) for the two unit directions u = p, q across axP. With r1 =
// a1 − p1, the error moves with body 1 as
//     dg/dt|1 = (Ω1 × u)·(a2 − a1) − u·(V1 + Ω1 × r1) = −u·V1 − Ω1·((a2 − p1) × u),
// using (Ω1 × u)·s = Ω1·(u × s) and u × s + r1 × u = (r1 − s) × u with s = a2 − a1: the lever arm
// is the one to a2, the point the rows hold, not to body 1's own anchor (at a pose where the rows
// hold, s runs along axP and the choice of p and q across it does not matter). With body 2 the
// error moves as u·(V2 + Ω2 × r2), r2 = a2 − p2. A row J·v = c then has J = −∂g/∂t per body:
//     J1l = u, J1a = (a2 − p1) × u, J2l = −u, J2a = u × r2, and c = fps·erp·g.
// The position limit row uses the same two lever arms, since the position axP·(a1 − a2) moves
// with body 1 at the rate axP·V1 + Ω1·((a2 − p1) × axP) by the same reasoning.
void dxJointPU::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const dReal k = worldFPS * worldERP;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    dVector3 ax1, ax2, uniPerp;
    getAxis(this, ax1, axis1);
    getAxis2(this, ax2, axis2);
    unitPerpendicular(uniPerp, ax1, ax2);
    setAngularRow(this, info, 0, uniPerp);
    info->c[0] = -k * dCalcVectorDot3(ax1, ax2);

    dVector3 an1, an2, axP, sep, p, q;
    getAnchor(this, an1, anchor1);
    getAnchor2(this, an2, anchor2);
    getAxis(this, axP, axisP1);
    dSubtractVectors3(sep, an2, an1);
    dPlaneSpace(axP, p, q);

    dVector3 r1, r2 = {0, 0, 0, 0};
    dSubtractVectors3(r1, an2, b1->posr.pos);
    if (b2 != NULL) {
        dSubtractVectors3(r2, an2, b2->posr.pos);
    }
    setLinearRow(this, info, 1, p, r1, p, r2);
    setLinearRow(this, info, 2, q, r1, q, r2);
    info->c[1] = k * dCalcVectorDot3(p, sep);
    info->c[2] = k * dCalcVectorDot3(q, sep);

    int row = 3;
    row += limot1.addLimot(this, worldFPS, info, row, ax1, 1);
    row += limot2.addLimot(this, worldFPS, info, row, ax2, 1);
    if (b2 == NULL && (flags & dJOINT_REVERSE)) {
        dNegateVector3(axP);
    }
    limotP.addTwoPointLimot(this, worldFPS, info, row, axP, r1, r2);
}

int dxJointPU::type() const
{
    return dJointTypePU;
}

size_t dxJointPU::size() const
{
    return sizeof(*this);
}

// Both anchors go to the point carried by body 2, so the position restarts at 0.
void dxJointPU::setRelativeValues()
{
    dVector3 anchor, g1, g2, gP;
    dJointGetPUAnchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], anchor1, anchor2);
    getHostAxis1(g1);
    getHostAxis2(g2);
    getAxis(this, gP, axisP1);
    setHostAxis1(g1[0], g1[1], g1[2]);
    setHostAxis2(g2[0], g2[1], g2[2]);
    setAxes(this, gP[0], gP[1], gP[2], axisP1, NULL);
    computeInitialRelativeRotations();
}

// ---- Interface ----

namespace {

dxJointPU *PuJoint(dxJoint *j)
{
    return static_cast<dxJointPU *>(j);
}

} // namespace

extern "C" void dJointSetPUAnchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    joint->computeInitialRelativeRotations();
}

namespace {

// Body 2's anchor at (x, y, z) and body 1's at (x, y, z) + d, both taken at the bodies' present
// poses; the bodies themselves are not touched.
void SetPUAnchorsApart(dxJointPU *joint, dReal x, dReal y, dReal z, const dVector3 d)
{
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    dxBody *b1 = joint->node[0].body;
    if (b1 != NULL) {
        dVector3 q = {x + d[0] - b1->posr.pos[0], y + d[1] - b1->posr.pos[1], z + d[2] - b1->posr.pos[2], 0};
        dMultiply1_331(joint->anchor1, b1->posr.R, q);
        joint->anchor1[3] = 0;
    }
    joint->computeInitialRelativeRotations();
}

} // namespace

// d is negated on a reversed joint, whose position is negated too, so the host reads the position
// d·axis either way.
extern "C" void dJointSetPUAnchorOffset(dxJoint *j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    dVector3 d = {dx, dy, dz, 0};
    if (joint->flags & dJOINT_REVERSE) {
        dNegateVector3(d);
    }
    SetPUAnchorsApart(joint, x, y, z, d);
}

extern "C" void dJointSetPUAnchorDelta(dxJoint *j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    const dVector3 d = {-dx, -dy, -dz, 0};
    SetPUAnchorsApart(joint, x, y, z, d);
}

extern "C" void dJointSetPUAxis1(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    joint->setHostAxis1(x, y, z);
    joint->computeInitialRelativeRotations();
}

extern "C" void dJointSetPUAxis2(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    joint->setHostAxis2(x, y, z);
    joint->computeInitialRelativeRotations();
}

extern "C" void dJointSetPUAxis3(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    setAxes(joint, x, y, z, joint->axisP1, NULL);
    joint->computeInitialRelativeRotations();
}

extern "C" void dJointSetPUAxisP(dxJoint *j, dReal x, dReal y, dReal z)
{
    dJointSetPUAxis3(j, x, y, z);
}

extern "C" void dJointGetPUAnchor(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    getAnchor2(joint, result, joint->anchor2);
}

extern "C" void dJointGetPUAxis1(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePU, "joint type is not PU");
    PuJoint(j)->getHostAxis1(result);
}

extern "C" void dJointGetPUAxis2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePU, "joint type is not PU");
    PuJoint(j)->getHostAxis2(result);
}

extern "C" void dJointGetPUAxis3(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    getAxis(joint, result, joint->axisP1);
}

extern "C" void dJointGetPUAxisP(dxJoint *j, dVector3 result)
{
    dJointGetPUAxis3(j, result);
}

extern "C" void dJointSetPUParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    switch (parameter & 0xff00) {
    case dParamGroup1:
        joint->limot1.set(parameter, value);
        break;
    case dParamGroup2:
        joint->limot2.set(parameter & 0xff, value);
        break;
    case dParamGroup3:
        joint->limotP.set(parameter & 0xff, value);
        break;
    default:
        break;
    }
}

extern "C" dReal dJointGetPUParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    switch (parameter & 0xff00) {
    case dParamGroup1:
        return joint->limot1.get(parameter);
    case dParamGroup2:
        return joint->limot2.get(parameter & 0xff);
    case dParamGroup3:
        return joint->limotP.get(parameter & 0xff);
    default:
        return 0;
    }
}

extern "C" dReal dJointGetPUPosition(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    if (joint->node[0].body == NULL) {
        return 0;
    }
    dVector3 a1, a2, d, axP;
    getAnchor(joint, a1, joint->anchor1);
    getAnchor2(joint, a2, joint->anchor2);
    dSubtractVectors3(d, a1, a2);
    if (joint->node[1].body == NULL && (joint->flags & dJOINT_REVERSE)) {
        dNegateVector3(d);
    }
    getAxis(joint, axP, joint->axisP1);
    return dCalcVectorDot3(axP, d);
}

// The velocity along axP of body 1's material point at a2 against body 2's there. It misses the
// turning of axP itself, (Ω1 × axP)·(a1 − a2), and the difference between body 1's points a1 and
// a2; both vanish where the rows hold, since a1 − a2 then runs along axP.
extern "C" dReal dJointGetPUPositionRate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 a2, r, v, w, axP;
    getAnchor2(joint, a2, joint->anchor2);
    dSubtractVectors3(r, a2, b1->posr.pos);
    dCalcVectorCross3(v, b1->avel, r);
    dAddVectors3(v, v, b1->lvel);
    if (b2 != NULL) {
        dSubtractVectors3(r, a2, b2->posr.pos);
        dCalcVectorCross3(w, b2->avel, r);
        dAddVectors3(w, w, b2->lvel);
        dSubtractVectors3(v, v, w);
    }
    getAxis(joint, axP, joint->axisP1);
    const dReal rate = dCalcVectorDot3(axP, v);
    if (b2 == NULL && (joint->flags & dJOINT_REVERSE)) {
        return -rate;
    }
    return rate;
}

// A reversed joint swaps the two angles without negating either.
extern "C" void dJointGetPUAngles(dxJoint *j, dReal *angle1, dReal *angle2)
{
    dCHECK_JOINT_RESULT(j, angle1 && angle2, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        joint->getAngles(angle2, angle1);
    } else {
        joint->getAngles(angle1, angle2);
    }
}

extern "C" dReal dJointGetPUAngle1(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        return joint->getAngle2();
    }
    return joint->getAngle1();
}

extern "C" dReal dJointGetPUAngle2(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    dxJointPU *joint = PuJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        return joint->getAngle1();
    }
    return joint->getAngle2();
}

extern "C" dReal dJointGetPUAngle1Rate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    return PuJoint(j)->hostAngle1Rate();
}

extern "C" dReal dJointGetPUAngle2Rate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypePU, "joint type is not PU");
    return PuJoint(j)->hostAngle2Rate();
}
