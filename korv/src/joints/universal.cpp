// Universal joint.
//
// Angles. Each angle is a relative rotation measured in a frame that turns with the joint's cross
// piece: qcross has its first column along the world axis 1 and its second along the part of
// world axis 2 across it. When body 1 turns about axis 1, axis 2 (fixed in body 2) stays, so
// qcross stays and q1⁻¹·qcross turns by the opposite angle in body 1's frame; against the
// reference qrel1 = q1⁻¹·qcross taken at the set-up, q1⁻¹·qcross·qrel1⁻¹ is that rotation, and
// the hinge-angle reading of a rotation by −a is +a. Angle 2 is the same seen from body 2 with
// the frame qcross2 built on axis 2 first; there body 1 turning by +a about axis 2 turns qcross2
// by +a, so the reading is negated.

#include <math.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "axis_rows.h"
#include "perpendicular.h"
#include "relative_rates.h"
#include "stops_testable.h"
#include "universal.h"

int universalCrossFrame(dQuaternion q, const dVector3 a, const dVector3 b)
{
    // A written frame has a unit first column, so a zero one means dRFrom2Axes refused.
    dMatrix3 R;
    for (int i = 0; i < 12; i++) {
        R[i] = 0;
    }
    dRFrom2Axes(R, a[0], a[1], a[2], b[0], b[1], b[2]);
    if (R[0] == 0 && R[4] == 0 && R[8] == 0) {
        return 0;
    }
    dQfromR(q, R);
    return 1;
}

namespace {

// The cross frame for measuring an angle during a step or a query, where a warning per call would
// help nobody: when b lies along a, any direction across a stands in for it (the angle about a
// parallel pair has no meaning of its own, it only has to stay defined).
void MeasuringCrossFrame(dQuaternion q, const dVector3 a, const dVector3 b)
{
    dVector3 across;
    dCalcVectorCross3(across, a, b);
    if (across[0] != 0 || across[1] != 0 || across[2] != 0) {
        if (universalCrossFrame(q, a, b)) {
            return;
        }
    }
    dVector3 p, unused;
    dPlaneSpace(a, p, unused);
    universalCrossFrame(q, a, p);
}

} // namespace

dxJointUniversal::dxJointUniversal(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        anchor1[i] = 0;
        anchor2[i] = 0;
        axis1[i] = 0;
        axis2[i] = 0;
        qrel1[i] = 0;
        qrel2[i] = 0;
    }
    axis1[0] = 1;
    axis2[1] = 1;
    limot1.init(world);
    limot2.init(world);
}

void dxJointUniversal::getAxes(dVector3 ax1, dVector3 ax2)
{
    dMultiply0_331(ax1, node[0].body->posr.R, axis1);
    if (node[1].body != NULL) {
        dMultiply0_331(ax2, node[1].body->posr.R, axis2);
    } else {
        dCopyVector3(ax2, axis2);
    }
}

// Where the two axes are parallel no frame can be built; the previous reference is kept, and the
// rotation helper's warning tells the host.
void dxJointUniversal::computeInitialRelativeRotations()
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    if (b1 == NULL) {
        return;
    }
    dVector3 ax1, ax2;
    getAxes(ax1, ax2);

    dQuaternion qcross;
    if (universalCrossFrame(qcross, ax1, ax2)) {
        dQMultiply1(qrel1, b1->q, qcross);
    }
    if (universalCrossFrame(qcross, ax2, ax1)) {
        if (b2 != NULL) {
            dQMultiply1(qrel2, b2->q, qcross);
        } else {
            dCopyVector4(qrel2, qcross);
        }
    }
}

namespace {

// Angle 2 from the second cross frame qcross2.
dReal Angle2FromCrossFrame(dxJointUniversal *j, const dQuaternion qcross2)
{
    dQuaternion qrel;
    if (j->node[1].body != NULL) {
        dQuaternion qq;
        dQMultiply1(qq, j->node[1].body->q, qcross2);
        dQMultiply2(qrel, qq, j->qrel2);
    } else {
        dQMultiply2(qrel, qcross2, j->qrel2);
    }
    return -getHingeAngleFromRelativeQuat(qrel, j->axis2);
}

} // namespace

dReal dxJointUniversal::getAngle1()
{
    dxBody *b1 = node[0].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 ax1, ax2;
    getAxes(ax1, ax2);
    dQuaternion qcross, qq, qrel;
    MeasuringCrossFrame(qcross, ax1, ax2);
    dQMultiply1(qq, b1->q, qcross);
    dQMultiply2(qrel, qq, qrel1);
    return getHingeAngleFromRelativeQuat(qrel, axis1);
}

dReal dxJointUniversal::getAngle2()
{
    if (node[0].body == NULL) {
        return 0;
    }
    dVector3 ax1, ax2;
    getAxes(ax1, ax2);
    dQuaternion qcross2;
    MeasuringCrossFrame(qcross2, ax2, ax1);
    return Angle2FromCrossFrame(this, qcross2);
}

// Both angles with one frame construction: the half turn about the bisector b of two
// perpendicular unit axes swaps them and reverses their cross product, so it carries the frame
// (ax1, ax2, ax1 × ax2) into (ax2, ax1, ax2 × ax1), which is qcross2. As a quaternion a half turn
// about the unit b is (0, b). Opposite axes have no bisector; angle 2 then gets its own frame.
void dxJointUniversal::getAngles(dReal *angle1, dReal *angle2)
{
    dxBody *b1 = node[0].body;
    if (b1 == NULL) {
        *angle1 = 0;
        *angle2 = 0;
        return;
    }
    dVector3 ax1, ax2;
    getAxes(ax1, ax2);
    dQuaternion qcross, qq, qrel;
    MeasuringCrossFrame(qcross, ax1, ax2);
    dQMultiply1(qq, b1->q, qcross);
    dQMultiply2(qrel, qq, qrel1);
    *angle1 = getHingeAngleFromRelativeQuat(qrel, axis1);

    dVector3 b;
    dAddVectors3(b, ax1, ax2);
    const double bb = (double)b[0] * b[0] + (double)b[1] * b[1] + (double)b[2] * b[2];
    if (!(bb > 0)) {
        *angle2 = getAngle2();
        return;
    }
    const dReal l = (dReal)(1.0 / sqrt(bb));
    const dQuaternion qb = {0, b[0] * l, b[1] * l, b[2] * l};
    dQuaternion qcross2;
    dQMultiply0(qcross2, qb, qcross);
    *angle2 = Angle2FromCrossFrame(this, qcross2);
}

void dxJointUniversal::setHostAxis1(dReal x, dReal y, dReal z)
{
    if (flags & dJOINT_REVERSE) {
        setAxes(this, x, y, z, NULL, axis2);
    } else {
        setAxes(this, x, y, z, axis1, NULL);
    }
}

void dxJointUniversal::setHostAxis2(dReal x, dReal y, dReal z)
{
    if (flags & dJOINT_REVERSE) {
        setAxes(this, x, y, z, axis1, NULL);
    } else {
        setAxes(this, x, y, z, NULL, axis2);
    }
}

void dxJointUniversal::getHostAxis1(dVector3 result)
{
    if (flags & dJOINT_REVERSE) {
        getAxis2(this, result, axis2);
    } else {
        getAxis(this, result, axis1);
    }
}

void dxJointUniversal::getHostAxis2(dVector3 result)
{
    if (flags & dJOINT_REVERSE) {
        getAxis(this, result, axis1);
    } else {
        getAxis2(this, result, axis2);
    }
}

dReal dxJointUniversal::hostAngle1Rate()
{
    if (node[0].body == NULL) {
        return 0;
    }
    dVector3 a;
    getHostAxis1(a);
    return relativeAngularRate(this, a);
}

dReal dxJointUniversal::hostAngle2Rate()
{
    if (node[0].body == NULL) {
        return 0;
    }
    dVector3 a;
    getHostAxis2(a);
    return relativeAngularRate(this, a);
}

void dxJointUniversal::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

void dxJointUniversal::countAngleLimitMotorRows(Info1 *info)
{
    const bool test1 = angleStopsTestable(limot1);
    const bool test2 = angleStopsTestable(limot2);
    limot1.limit = 0;
    limot2.limit = 0;
    if (test1 || test2) {
        dReal angle1, angle2;
        getAngles(&angle1, &angle2);
        if (test1) {
            limot1.testRotationalLimit(angle1);
        }
        if (test2) {
            limot2.testRotationalLimit(angle2);
        }
    }
    if (limot1.limit != 0 || limot1.fmax > 0) {
        info->m++;
    }
    if (limot2.limit != 0 || limot2.fmax > 0) {
        info->m++;
    }
}

void dxJointUniversal::getInfo1(Info1 *info)
{
    info->m = 4;
    info->nub = 4;
    countAngleLimitMotorRows(info);
}

// Row 3 keeps the axes perpendicular. With unit axes, d/dt (ax1·ax2) = (Ω1 × ax1)·ax2 +
// ax1·(Ω2 × ax2) = (ax1 × ax2)·(Ω1 − Ω2), so the row runs along p = ax1 × ax2 (normalised; the
// part of ax2 along ax1 does not change the direction) and asks for −fps·erp of the cosine
// ax1·ax2. Parallel axes have no cross product; any direction across ax1 then still turns them
// apart.
void dxJointUniversal::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    setBall(this, worldFPS, worldERP, info, anchor1, anchor2);

    dVector3 ax1, ax2;
    getAxes(ax1, ax2);
    const dReal k = dCalcVectorDot3(ax1, ax2);
    dVector3 ax2_temp, p;
    dAddScaledVectors3(ax2_temp, ax2, ax1, 1, -k);
    unitPerpendicular(p, ax1, ax2_temp);

    setAngularRow(this, info, 3, p);
    info->c[3] = -k * worldFPS * worldERP;

    int row = 4 + limot1.addLimot(this, worldFPS, info, 4, ax1, 1);
    limot2.addLimot(this, worldFPS, info, row, ax2, 1);
}

int dxJointUniversal::type() const
{
    return dJointTypeUniversal;
}

size_t dxJointUniversal::size() const
{
    return sizeof(*this);
}

// The anchor and axes as the host sees them now are stored again for the new bodies.
void dxJointUniversal::setRelativeValues()
{
    dVector3 anchor, g1, g2;
    dJointGetUniversalAnchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], anchor1, anchor2);
    getHostAxis1(g1);
    getHostAxis2(g2);
    setHostAxis1(g1[0], g1[1], g1[2]);
    setHostAxis2(g2[0], g2[1], g2[2]);
    computeInitialRelativeRotations();
}

// ---- Interface ----

namespace {

dxJointUniversal *UniversalJoint(dxJoint *j)
{
    return static_cast<dxJointUniversal *>(j);
}

} // namespace

extern "C" void dJointSetUniversalAnchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
    joint->computeInitialRelativeRotations();
}

extern "C" void dJointSetUniversalAxis1(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    joint->setHostAxis1(x, y, z);
    joint->computeInitialRelativeRotations();
}

extern "C" void dJointSetUniversalAxis2(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    joint->setHostAxis2(x, y, z);
    joint->computeInitialRelativeRotations();
}

namespace {

// References that make the angles read offset1 and offset2 at once. With qrel1 = q1⁻¹·qA·qcross,
// qA the rotation by offset1 about axis 1, angle 1 measures q1⁻¹·qcross·qcross⁻¹·qA⁻¹·q1, the
// rotation by −offset1 in body 1's frame, which reads +offset1. With qrel2 = q2⁻¹·qB⁻¹·qcross2,
// qB about axis 2 by offset2, the relative rotation is +offset2 about axis 2 and angle 2 (the
// negated reading) is +offset2. Without body 2 the second reference stays qcross2, which reads 0.
// a1 and a2 are the world axes the frames are built on; a frame that cannot be built (parallel
// axes) leaves its reference as computeInitialRelativeRotations left it.
void SetUniversalOffsets(dxJointUniversal *joint, const dVector3 a1, const dVector3 a2, dReal offset1, dReal offset2)
{
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    dQuaternion qAngle, qcross, qOffset;

    dQFromAxisAndAngle(qAngle, a1[0], a1[1], a1[2], offset1);
    if (universalCrossFrame(qcross, a1, a2)) {
        dQMultiply0(qOffset, qAngle, qcross);
        dQMultiply1(joint->qrel1, b1->q, qOffset);
    }

    dQFromAxisAndAngle(qAngle, a2[0], a2[1], a2[2], offset2);
    if (universalCrossFrame(qcross, a2, a1)) {
        if (b2 != NULL) {
            dQMultiply1(qOffset, qAngle, qcross);
            dQMultiply1(joint->qrel2, b2->q, qOffset);
        } else {
            dCopyVector4(joint->qrel2, qcross);
        }
    }
}

// Sets the host's axis 1 or 2 and the references so that the angles read the offsets. A reversed
// joint has no body 2 and shows the host its internal angle 2 as angle 1 and the negated internal
// angle 1 as angle 2: the host's angle 1 then always reads 0 after a set, and its angle 2 reads
// offset2 when the internal angle 1 reads −offset2; both setters build that frame from the stored
// axes. Otherwise axis 1's setter builds the frames on the direction as given and the stored
// world axis 2, axis 2's setter on the two stored axes.
void SetUniversalAxisWithOffsets(dxJointUniversal *joint, int which, dReal x, dReal y, dReal z, dReal offset1,
                                 dReal offset2)
{
    if (joint->node[0].body == NULL) {
        return;
    }
    if (which == 1) {
        joint->setHostAxis1(x, y, z);
    } else {
        joint->setHostAxis2(x, y, z);
    }
    joint->computeInitialRelativeRotations();
    dVector3 ax1, ax2;
    joint->getAxes(ax1, ax2);
    if (joint->flags & dJOINT_REVERSE) {
        SetUniversalOffsets(joint, ax1, ax2, -offset2, 0);
        return;
    }
    if (which == 1) {
        ax1[0] = x;
        ax1[1] = y;
        ax1[2] = z;
    }
    SetUniversalOffsets(joint, ax1, ax2, offset1, offset2);
}

} // namespace

extern "C" void dJointSetUniversalAxis1Offset(dxJoint *j, dReal x, dReal y, dReal z, dReal offset1, dReal offset2)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    SetUniversalAxisWithOffsets(UniversalJoint(j), 1, x, y, z, offset1, offset2);
}

extern "C" void dJointSetUniversalAxis2Offset(dxJoint *j, dReal x, dReal y, dReal z, dReal offset1, dReal offset2)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    SetUniversalAxisWithOffsets(UniversalJoint(j), 2, x, y, z, offset1, offset2);
}

extern "C" void dJointGetUniversalAnchor(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    getHostAnchor1(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetUniversalAnchor2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    getHostAnchor2(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetUniversalAxis1(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeUniversal, "joint type is not Universal");
    UniversalJoint(j)->getHostAxis1(result);
}

extern "C" void dJointGetUniversalAxis2(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeUniversal, "joint type is not Universal");
    UniversalJoint(j)->getHostAxis2(result);
}

// Group 2 reaches the second unit; every other number goes to the first unchanged, so that group 3
// finds nothing there.
extern "C" void dJointSetUniversalParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    if ((parameter & 0xff00) == 0x100) {
        joint->limot2.set(parameter & 0xff, value);
    } else {
        joint->limot1.set(parameter, value);
    }
}

extern "C" dReal dJointGetUniversalParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    if ((parameter & 0xff00) == 0x100) {
        return joint->limot2.get(parameter & 0xff);
    }
    return joint->limot1.get(parameter);
}

extern "C" void dJointGetUniversalAngles(dxJoint *j, dReal *angle1, dReal *angle2)
{
    dCHECK_JOINT_RESULT(j, angle1 && angle2, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        joint->getAngles(angle2, angle1);
        *angle2 = -*angle2;
    } else {
        joint->getAngles(angle1, angle2);
    }
}

extern "C" dReal dJointGetUniversalAngle1(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        return joint->getAngle2();
    }
    return joint->getAngle1();
}

extern "C" dReal dJointGetUniversalAngle2(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        return -joint->getAngle1();
    }
    return joint->getAngle2();
}

extern "C" dReal dJointGetUniversalAngle1Rate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    return UniversalJoint(j)->hostAngle1Rate();
}

extern "C" dReal dJointGetUniversalAngle2Rate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeUniversal, "joint type is not Universal");
    return UniversalJoint(j)->hostAngle2Rate();
}

extern "C" void dJointAddUniversalTorques(dxJoint *j, dReal torque1, dReal torque2)
{
    dAASSERT(j);
    dUASSERT(j->type() == dJointTypeUniversal, "joint type is not Universal");
    dxJointUniversal *joint = UniversalJoint(j);
    if (joint->flags & dJOINT_REVERSE) {
        const dReal t1 = torque1;
        torque1 = -torque2;
        torque2 = -t1;
    }
    dVector3 a1 = {0, 0, 0, 0}, a2, t;
    getAxis(joint, a1, joint->axis1);
    getAxis2(joint, a2, joint->axis2);
    dAddScaledVectors3(t, a1, a2, torque1, torque2);
    if (joint->node[0].body != NULL) {
        dBodyAddTorque(joint->node[0].body, t[0], t[1], t[2]);
    }
    if (joint->node[1].body != NULL) {
        dBodyAddTorque(joint->node[1].body, -t[0], -t[1], -t[2]);
    }
}
