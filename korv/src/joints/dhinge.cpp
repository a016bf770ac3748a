// Double hinge joint: the distance row of the double ball, two rows that keep the axes parallel
// and one that keeps the anchors level along the axis.

#include <korv/korvmath.h>
#include <korv/objects.h>
#include "checks.h"
#include "objects.h"
#include "dhinge.h"

dxJointDHinge::dxJointDHinge(dxWorld *w) : dxJointDBall(w)
{
    dSetZero(axis1, 4);
    dSetZero(axis2, 4);
}

void dxJointDHinge::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 4;
}

int dxJointDHinge::type() const
{
    return dJointTypeDHinge;
}

size_t dxJointDHinge::size() const
{
    return sizeof(*this);
}

bool dxJointDHinge::axisIsSet() const
{
    return dCalcVectorLengthSquare3(axis1) > 0;
}

// A double hinge whose axis has not been set has nothing to align, so it writes only its distance
// row instead of rows without a direction.
void dxJointDHinge::getInfo1(Info1 *info)
{
    info->m = axisIsSet() ? 4 : 1;
    info->nub = info->m;
}

// Rows 1 and 2: with p, q perpendicular to the world axis ga1 of body 1, the axes stay parallel
// when the relative angular velocity has no p or q component. The misalignment u = ga1 × ga2 is
// the small rotation that would take ga2 onto ga1 turned the other way, so its p and q parts are
// the errors to remove.
// Row 3: the separation of the anchors along the axis, ga1·(x1 − x2), stays 0. A force along ga1
// between the bodies acts at their midpoint, so with h = ½·(p2 − p1) both angular parts are
// h × ga1 (the lever arms h and −h of a force ±ga1).
void dxJointDHinge::getInfo2(dReal worldFPS, dReal /*worldERP*/, const Info2Descr *info)
{
    writeDistanceRow(worldFPS, info);
    if (!axisIsSet()) {
        return;
    }

    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    const int s = info->rowskip;

    dVector3 ga1, ga2, p, q, u;
    dBodyVectorToWorld(b1, axis1[0], axis1[1], axis1[2], ga1);
    dPlaneSpace(ga1, p, q);

    dCopyVector3(info->J1a + s, p);
    dCopyVector3(info->J1a + 2 * s, q);
    if (b2 != NULL) {
        dCopyNegatedVector3(info->J2a + s, p);
        dCopyNegatedVector3(info->J2a + 2 * s, q);
        dBodyVectorToWorld(b2, axis2[0], axis2[1], axis2[2], ga2);
    } else {
        dCopyVector3(ga2, axis2);
    }
    dCalcVectorCross3(u, ga1, ga2);
    const dReal k = erp * worldFPS;
    info->c[1] = k * dCalcVectorDot3(u, p);
    info->c[2] = k * dCalcVectorDot3(u, q);

    dCopyVector3(info->J1l + 3 * s, ga1);
    if (b2 != NULL) {
        dVector3 h;
        dAddScaledVectors3(h, b2->posr.pos, b1->posr.pos, REAL(0.5), REAL(-0.5));
        dCalcVectorCross3(info->J1a + 3 * s, h, ga1);
        dCopyVector3(info->J2a + 3 * s, info->J1a + 3 * s);
        dCopyNegatedVector3(info->J2l + 3 * s, ga1);
    }

    dVector3 globalA1, globalA2, d;
    globalAnchors(globalA1, globalA2);
    dSubtractVectors3(d, globalA1, globalA2);
    info->c[3] = -k * dCalcVectorDot3(ga1, d);
}

// ---- Interface ----
// The anchor, distance and parameter functions forward to the double ball's, which report under
// their own names.

extern "C" void dJointSetDHingeAxis(dxJoint *j, dReal x, dReal y, dReal z)
{
    dCHECK_JOINT(j, dJointTypeDHinge, "bad joint argument");
    dxJointDHinge *joint = static_cast<dxJointDHinge *>(j);
    dxBody *b2 = joint->node[1].body;
    // Without body 1 the body function stops with its own argument report.
    dBodyVectorFromWorld(joint->node[0].body, x, y, z, joint->axis1);
    joint->axis1[3] = 0;
    dNormalize3(joint->axis1);
    if (b2 != NULL) {
        dBodyVectorFromWorld(b2, x, y, z, joint->axis2);
    } else {
        joint->axis2[0] = x;
        joint->axis2[1] = y;
        joint->axis2[2] = z;
    }
    joint->axis2[3] = 0;
    dNormalize3(joint->axis2);
}

extern "C" void dJointGetDHingeAxis(dxJoint *j, dVector3 result)
{
    dCHECK_JOINT_RESULT(j, result, dJointTypeDHinge, "bad joint argument");
    dxJointDHinge *joint = static_cast<dxJointDHinge *>(j);
    dBodyVectorToWorld(joint->node[0].body, joint->axis1[0], joint->axis1[1], joint->axis1[2], result);
}

extern "C" void dJointSetDHingeAnchor1(dxJoint *j, dReal x, dReal y, dReal z)
{
    dJointSetDBallAnchor1(j, x, y, z);
}

extern "C" void dJointSetDHingeAnchor2(dxJoint *j, dReal x, dReal y, dReal z)
{
    dJointSetDBallAnchor2(j, x, y, z);
}

extern "C" void dJointGetDHingeAnchor1(dxJoint *j, dVector3 result)
{
    dJointGetDBallAnchor1(j, result);
}

extern "C" void dJointGetDHingeAnchor2(dxJoint *j, dVector3 result)
{
    dJointGetDBallAnchor2(j, result);
}

extern "C" dReal dJointGetDHingeDistance(dxJoint *j)
{
    return dJointGetDBallDistance(j);
}

extern "C" void dJointSetDHingeParam(dxJoint *j, int parameter, dReal value)
{
    dJointSetDBallParam(j, parameter, value);
}

extern "C" dReal dJointGetDHingeParam(dxJoint *j, int parameter)
{
    return dJointGetDBallParam(j, parameter);
}
