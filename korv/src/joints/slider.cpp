// Slider joint.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "relative_rates.h"
#include "relative_rotation.h"
#include "stops_testable.h"
#include "slider.h"

dxJointSlider::dxJointSlider(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        axis1[i] = 0;
        qrel[i] = 0;
        offset[i] = 0;
    }
    axis1[0] = 1;
    limot.init(world);
}

void dxJointSlider::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

// Five rows always, the sixth for the limit and motor when it is powered or a stop is reached;
// the stops act on the position the host reads.
void dxJointSlider::getInfo1(Info1 *info)
{
    info->nub = 5;
    const bool limot_row =
        limitMotorRowNeeded(limot, distanceStopsTestable(limot), [this] { return dJointGetSliderPosition(this); });
    info->m = limot_row ? 6 : 5;
}

// Rows 0..2 hold the relative orientation (setFixedOrientation). Rows 3 and 4 keep body 1's
// centre on the line through the reference point along the axis a = R1·axis1. With c = p2 − p1
// the error across the axis is the part of e = R2·offset + c (p1 − offset against the world) that
// is perpendicular to a; along p and q of dPlaneSpace(a) it changes at −(p·(V1 − V2) + ...). The
// relative rotation is held at zero by rows 0..2, so Ω1 = Ω2 = Ω and body 2's point moves with
// V2 + Ω × (R2·offset); the rows then take the angular part symmetrically, ½·(c × p) on each
// body, which is exact when the bodies turn together. Row 5 is the limit and motor along a
// (along −a against the world when reversed, so that it acts on the position the host reads).
void dxJointSlider::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const int s3 = 3 * info->rowskip;
    const int s4 = 4 * info->rowskip;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    dVector3 c = {0, 0, 0, 0};
    if (b2 != NULL) {
        dSubtractVectors3(c, b2->posr.pos, b1->posr.pos);
    }

    setFixedOrientation(this, worldFPS, worldERP, info, qrel, 0);

    dVector3 ax1, p, q;
    dMultiply0_331(ax1, b1->posr.R, axis1);
    dPlaneSpace(ax1, p, q);

    dCopyVector3(info->J1l + s3, p);
    dCopyVector3(info->J1l + s4, q);
    if (b2 != NULL) {
        dVector3 tmp;
        dCalcVectorCross3(tmp, c, p);
        dScaleVector3(tmp, REAL(0.5));
        dCopyVector3(info->J1a + s3, tmp);
        dCopyVector3(info->J2a + s3, tmp);
        dCalcVectorCross3(tmp, c, q);
        dScaleVector3(tmp, REAL(0.5));
        dCopyVector3(info->J1a + s4, tmp);
        dCopyVector3(info->J2a + s4, tmp);
        dCopyNegatedVector3(info->J2l + s3, p);
        dCopyNegatedVector3(info->J2l + s4, q);
    }

    const dReal k = worldFPS * worldERP;
    dVector3 ofs;
    if (b2 != NULL) {
        dMultiply0_331(ofs, b2->posr.R, offset);
        dAddVectors3(ofs, ofs, c);
    } else {
        dSubtractVectors3(ofs, offset, b1->posr.pos);
    }
    info->c[3] = k * dCalcVectorDot3(p, ofs);
    info->c[4] = k * dCalcVectorDot3(q, ofs);

    if (b2 == NULL && (flags & dJOINT_REVERSE)) {
        dNegateVector3(ax1);
    }
    limot.addLimot(this, worldFPS, info, 5, ax1, 0);
}

int dxJointSlider::type() const
{
    return dJointTypeSlider;
}

size_t dxJointSlider::size() const
{
    return sizeof(*this);
}

void dxJointSlider::computeOffset()
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    if (b2 != NULL) {
        dVector3 c;
        dSubtractVectors3(c, b1->posr.pos, b2->posr.pos);
        dMultiply1_331(offset, b2->posr.R, c);
    } else if (b1 != NULL) {
        dCopyVector3(offset, b1->posr.pos);
    }
}

void dxJointSlider::computeInitialRelativeRotation()
{
    computeRelativeRotation(this, qrel);
}

// The axis stays where it is on body 1; the position is measured from here on.
void dxJointSlider::setRelativeValues()
{
    computeOffset();
    computeInitialRelativeRotation();
}

// ---- Interface ----

namespace {

dxJointSlider *AsSlider(dxJoint *j)
{
    return static_cast<dxJointSlider *>(j);
}

} // namespace

extern "C" void dJointSetSliderAxis(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    dxJointSlider *joint = AsSlider(j);
    setAxes(joint, x, y, z, joint->axis1, NULL);
    joint->computeOffset();
    joint->computeInitialRelativeRotation();
}

extern "C" void dJointSetSliderAxisDelta(dxJoint *j, dReal x, dReal y, dReal z, dReal dx, dReal dy, dReal dz)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    dxJointSlider *joint = AsSlider(j);
    setAxes(joint, x, y, z, joint->axis1, NULL);
    joint->computeOffset();
    if (joint->node[1].body == NULL) {
        joint->offset[0] += dx;
        joint->offset[1] += dy;
        joint->offset[2] += dz;
    }
    joint->computeInitialRelativeRotation();
}

extern "C" void dJointGetSliderAxis(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeSlider, "joint type is not Slider");
    dxJointSlider *joint = AsSlider(j);
    getAxis(joint, result, joint->axis1);
}

extern "C" void dJointSetSliderParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    AsSlider(j)->limot.set(parameter, value);
}

extern "C" dReal dJointGetSliderParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    return AsSlider(j)->limot.get(parameter);
}

// Body 1's displacement from its reference point, along the axis: against body 2 the reference
// point is p2 + R2·offset, against the world it is offset itself.
extern "C" dReal dJointGetSliderPosition(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    dxJointSlider *joint = AsSlider(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 ax1, q;
    dMultiply0_331(ax1, b1->posr.R, joint->axis1);
    if (b2 != NULL) {
        dVector3 c;
        dMultiply0_331(c, b2->posr.R, joint->offset);
        dSubtractVectors3(q, b1->posr.pos, c);
        dSubtractVectors3(q, q, b2->posr.pos);
    } else {
        dSubtractVectors3(q, b1->posr.pos, joint->offset);
        if (joint->flags & dJOINT_REVERSE) {
            dNegateVector3(ax1);
        }
    }
    return dCalcVectorDot3(ax1, q);
}

// The relative velocity of the centres along the axis; the turning of the axis itself is left
// out.
extern "C" dReal dJointGetSliderPositionRate(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    dxJointSlider *joint = AsSlider(j);
    dxBody *b1 = joint->node[0].body;
    if (b1 == NULL) {
        return 0;
    }
    dVector3 ax1;
    dMultiply0_331(ax1, b1->posr.R, joint->axis1);
    const dReal rate = relativeLinearRate(joint, ax1);
    return (joint->flags & dJOINT_REVERSE) ? -rate : rate;
}

// Equal and opposite forces at the two centres would turn the pair unless they share a line;
// the torque ½·(p2 − p1) × f on each body makes the pair of forces act as if at the midpoint.
extern "C" void dJointAddSliderForce(dxJoint *j, dReal force)
{
    dCHECK_JOINT(j, dJointTypeSlider, "joint type is not Slider");
    dxJointSlider *joint = AsSlider(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (joint->flags & dJOINT_REVERSE) {
        force = -force;
    }
    dVector3 f = {0, 0, 0, 0};
    getAxis(joint, f, joint->axis1);
    dScaleVector3(f, force);
    if (b1 != NULL) {
        dBodyAddForce(b1, f[0], f[1], f[2]);
    }
    if (b2 != NULL) {
        dBodyAddForce(b2, -f[0], -f[1], -f[2]);
        dVector3 c, ltd;
        dSubtractVectors3(c, b2->posr.pos, b1->posr.pos);
        dScaleVector3(c, REAL(0.5));
        dCalcVectorCross3(ltd, c, f);
        dBodyAddTorque(b1, ltd[0], ltd[1], ltd[2]);
        dBodyAddTorque(b2, ltd[0], ltd[1], ltd[2]);
    }
}
