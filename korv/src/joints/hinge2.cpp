// Hinge-2 joint.

#include <math.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "relative_rates.h"
#include "stops_testable.h"
#include "hinge2.h"

// A joint that never had body 2 measures angle 2 against the same directions as angle 1 starts
// with, so it reads 0 rather than an undefined value.
dxJointHinge2::dxJointHinge2(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        anchor1[i] = 0;
        anchor2[i] = 0;
        axis1[i] = 0;
        axis2[i] = 0;
        v1[i] = 0;
        v2[i] = 0;
    }
    axis1[0] = 1;
    axis2[1] = 1;
    c0 = 0;
    s0 = 0;
    v1[0] = 1;
    v2[1] = 1;
    dCopyVector3(w1, v1);
    dCopyVector3(w2, v2);
    w1[3] = 0;
    w2[3] = 0;
    limot1.init(world);
    limot2.init(world);
    susp_erp = world->global_erp;
    susp_cfm = world->global_cfm;
    flags |= dJOINT_TWOBODIES;
}

void dxJointHinge2::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

void dxJointHinge2::getAxisInfo(dVector3 ax1, dVector3 ax2, dVector3 axCross, dReal &sin_angle,
                                dReal &cos_angle) const
{
    dMultiply0_331(ax1, node[0].body->posr.R, axis1);
    dMultiply0_331(ax2, node[1].body->posr.R, axis2);
    dCalcVectorCross3(axCross, ax1, ax2);
    sin_angle = dSqrt(dCalcVectorDot3(axCross, axCross));
    cos_angle = dCalcVectorDot3(ax1, ax2);
}

namespace {

// Axes that are zero or equal give no perpendicular direction; the references stay as they were.
bool AxesGiveAPlane(const dVector3 ax1, const dVector3 ax2)
{
    const bool zero1 = ax1[0] == 0 && ax1[1] == 0 && ax1[2] == 0;
    const bool zero2 = ax2[0] == 0 && ax2[1] == 0 && ax2[2] == 0;
    const bool equal = ax1[0] == ax2[0] && ax1[1] == ax2[1] && ax1[2] == ax2[2];
    return !zero1 && !zero2 && !equal;
}

// The reference directions of an angle about the world axis `own` of body `b`: r1 = the other
// axis with its part along `own` removed, r2 = own × r1, both stored in b's frame.
void MakeReferenceDirections(const dxBody *b, const dVector3 own, dVector3 other, dVector3 r1, dVector3 r2)
{
    const dReal k = dCalcVectorDot3(own, other);
    dAddScaledVectors3(other, other, own, 1, -k);
    _dNormalize3(other);
    dVector3 r;
    dCalcVectorCross3(r, own, other);
    dMultiply1_331(r1, b->posr.R, other);
    dMultiply1_331(r2, b->posr.R, r);
}

} // namespace

// v1, v2 in body 1's frame, across axis 1, for angle 1.
void dxJointHinge2::makeV1andV2()
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    if (b1 == NULL) {
        return;
    }
    dVector3 ax1, ax2;
    dMultiply0_331(ax1, b1->posr.R, axis1);
    dMultiply0_331(ax2, b2->posr.R, axis2);
    if (AxesGiveAPlane(ax1, ax2)) {
        MakeReferenceDirections(b1, ax1, ax2, v1, v2);
    }
}

// w1, w2 in body 2's frame, across axis 2, for angle 2.
void dxJointHinge2::makeW1andW2()
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    if (b2 == NULL) {
        return;
    }
    dVector3 ax1, ax2;
    dMultiply0_331(ax1, b1->posr.R, axis1);
    dMultiply0_331(ax2, b2->posr.R, axis2);
    if (AxesGiveAPlane(ax1, ax2)) {
        MakeReferenceDirections(b2, ax2, ax1, w1, w2);
    }
}

namespace {

// Where the axis `axis` of body `carrier` (a world direction without it) points, seen in the frame
// of body `viewer` (the world without it), measured in the plane (r1, r2). Turning the viewer by
// +a about its own axis turns that direction by −a in its frame, hence the sign.
dReal AngleSeenFrom(const dxBody *viewer, const dxBody *carrier, const dVector3 axis, const dVector3 r1,
                    const dVector3 r2)
{
    dVector3 p, q;
    if (carrier != NULL) {
        dMultiply0_331(p, carrier->posr.R, axis);
    } else {
        dCopyVector3(p, axis);
    }
    if (viewer != NULL) {
        dMultiply1_331(q, viewer->posr.R, p);
    } else {
        dCopyVector3(q, p);
    }
    return -dAtan2(dCalcVectorDot3(r2, q), dCalcVectorDot3(r1, q));
}

} // namespace

// Angle 1: axis 2 seen from body 1, in the plane (v1, v2) across axis 1.
dReal dxJointHinge2::measureAngle1() const
{
    return AngleSeenFrom(node[0].body, node[1].body, axis2, v1, v2);
}

// Angle 2: axis 1 seen from body 2, in the plane (w1, w2) across axis 2.
dReal dxJointHinge2::measureAngle2() const
{
    return AngleSeenFrom(node[1].body, node[0].body, axis1, w1, w2);
}

void dxJointHinge2::getInfo1(Info1 *info)
{
    info->m = 4;
    info->nub = 4;

    if (limitMotorRowNeeded(limot1, angleStopsTestable(limot1), [this] { return measureAngle1(); })) {
        info->m++;
    }

    limot2.limit = 0;
    if (limot2.fmax > 0) {
        info->m++;
    }
}

// Rows 0..2 hold the anchors together in the basis (ax1, across, across) of setBall2, the row
// along ax1 being the suspension with its own ERP and CFM. Row 3 keeps the angle θ between the
// axes: its cosine changes at (Ω1 × ax1)·ax2 + ax1·(Ω2 × ax2) = (Ω1 − Ω2)·(ax1 × ax2), that is
// dθ/dt = −q·(Ω1 − Ω2) with q the unit cross product, and the row asks q·(Ω1 − Ω2) = k·sin(θ − θ0)
// with sin(θ − θ0) = s·c0 − c·s0. Parallel or opposite axes have no cross product; any direction
// across axis 1 then serves, so that a pose the setters accepted never stops the step. Then the
// limit-motor rows about axis 1 and axis 2.
void dxJointHinge2::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const int s3 = 3 * info->rowskip;
    dVector3 ax1, ax2, q;
    dReal s, c;
    getAxisInfo(ax1, ax2, q, s, c);
    if (!_dSafeNormalize3(q)) {
        dVector3 unused;
        dPlaneSpace(ax1, q, unused);
    }

    setBall2(this, worldFPS, worldERP, info, anchor1, anchor2, ax1, susp_erp);

    dCopyVector3(info->J1a + s3, q);
    if (node[1].body != NULL) {
        dCopyNegatedVector3(info->J2a + s3, q);
    }
    const dReal k = worldFPS * worldERP;
    info->c[3] = k * (s * c0 - c * s0);

    const int row = 4 + limot1.addLimot(this, worldFPS, info, 4, ax1, 1);
    limot2.addLimot(this, worldFPS, info, row, ax2, 1);

    info->cfm[0] = susp_cfm;
}

int dxJointHinge2::type() const
{
    return dJointTypeHinge2;
}

size_t dxJointHinge2::size() const
{
    return sizeof(*this);
}

// The anchor and axes keep their places on body 1 (axis 2 on body 2) and are re-expressed for
// the new bodies; the angles are measured from here on.
void dxJointHinge2::setRelativeValues()
{
    dVector3 anchor;
    dJointGetHinge2Anchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], anchor1, anchor2);

    if (node[0].body != NULL) {
        dVector3 axis;
        dJointGetHinge2Axis1(this, axis);
        setAxes(this, axis[0], axis[1], axis[2], axis1, NULL);
        dJointGetHinge2Axis2(this, axis);
        setAxes(this, axis[0], axis[1], axis[2], NULL, axis2);
    }

    dVector3 ax1, ax2, cross;
    getAxisInfo(ax1, ax2, cross, s0, c0);
    makeV1andV2();
    makeW1andW2();
}

// ---- Interface ----

namespace {

dxJointHinge2 *AsHinge2(dxJoint *j)
{
    return static_cast<dxJointHinge2 *>(j);
}

} // namespace

extern "C" void dJointSetHinge2Anchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    joint->makeV1andV2();
    joint->makeW1andW2();
}

extern "C" void dJointSetHinge2Axis1(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    if (joint->node[0].body != NULL) {
        setAxes(joint, x, y, z, joint->axis1, NULL);
        dVector3 ax1, ax2, cross;
        joint->getAxisInfo(ax1, ax2, cross, joint->s0, joint->c0);
    }
    joint->makeV1andV2();
    joint->makeW1andW2();
}

extern "C" void dJointSetHinge2Axis2(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    if (joint->node[1].body != NULL) {
        setAxes(joint, x, y, z, NULL, joint->axis2);
        dVector3 ax1, ax2, cross;
        joint->getAxisInfo(ax1, ax2, cross, joint->s0, joint->c0);
    }
    joint->makeV1andV2();
    joint->makeW1andW2();
}

extern "C" void dJointSetHinge2Param(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    if ((parameter & 0xff00) == 0x100) {
        joint->limot2.set(parameter & 0xff, value);
    } else if (parameter == dParamSuspensionERP) {
        joint->susp_erp = value;
    } else if (parameter == dParamSuspensionCFM) {
        joint->susp_cfm = value;
    } else {
        joint->limot1.set(parameter, value);
    }
}

extern "C" dReal dJointGetHinge2Param(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    if ((parameter & 0xff00) == 0x100) {
        return joint->limot2.get(parameter & 0xff);
    }
    if (parameter == dParamSuspensionERP) {
        return joint->susp_erp;
    }
    if (parameter == dParamSuspensionCFM) {
        return joint->susp_cfm;
    }
    return joint->limot1.get(parameter);
}

extern "C" void dJointGetHinge2Anchor(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    getHostAnchor1(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetHinge2Anchor2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    getHostAnchor2(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetHinge2Axis1(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    if (joint->node[0].body != NULL) {
        dMultiply0_331(result, joint->node[0].body->posr.R, joint->axis1);
    }
}

extern "C" void dJointGetHinge2Axis2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    if (joint->node[1].body != NULL) {
        dMultiply0_331(result, joint->node[1].body->posr.R, joint->axis2);
    }
}

extern "C" dReal dJointGetHinge2Angle1(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    return AsHinge2(j)->measureAngle1();
}

extern "C" dReal dJointGetHinge2Angle2(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    return AsHinge2(j)->measureAngle2();
}

extern "C" dReal dJointGetHinge2Angle1Rate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    dxBody *b1 = joint->node[0].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 axis;
    dMultiply0_331(axis, b1->posr.R, joint->axis1);
    return relativeAngularRate(joint, axis);
}

// The relative spin (ω1 − ω2)·axis 2 that the axis-2 motor drives; it has the opposite sign of
// the derivative of angle 2.
extern "C" dReal dJointGetHinge2Angle2Rate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL || b2 == NULL) {
        return 0;
    }
    dVector3 axis;
    dMultiply0_331(axis, b2->posr.R, joint->axis2);
    return relativeAngularRate(joint, axis);
}

extern "C" void dJointAddHinge2Torques(dxJoint *j, dReal torque1, dReal torque2)
{
    dCHECK_JOINT(j, dJointTypeHinge2, "joint type is not Hinge2");
    dxJointHinge2 *joint = AsHinge2(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL || b2 == NULL) {
        return;
    }
    dVector3 axis1, axis2, t;
    dMultiply0_331(axis1, b1->posr.R, joint->axis1);
    dMultiply0_331(axis2, b2->posr.R, joint->axis2);
    dAddScaledVectors3(t, axis1, axis2, torque1, torque2);
    dBodyAddTorque(b1, t[0], t[1], t[2]);
    dBodyAddTorque(b2, -t[0], -t[1], -t[2]);
}
