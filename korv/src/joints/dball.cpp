// Double ball joint: the distance row and the interface functions, which also serve the double
// hinge.

#include <korv/korvmath.h>
#include <korv/objects.h>
#include "checks.h"
#include "objects.h"
#include "dball.h"

// Below this length the two anchors count as coincident and the row direction is taken elsewhere.
static const dReal MIN_LENGTH = REAL(1e-7);

dxJointDBall::dxJointDBall(dxWorld *w) : dxJoint(w)
{
    dSetZero(anchor1, 4);
    dSetZero(anchor2, 4);
    targetDistance = 0;
    erp = world->global_erp;
    cfm = world->global_cfm;
}

void dxJointDBall::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 1;
}

void dxJointDBall::getInfo1(Info1 *info)
{
    info->m = 1;
    info->nub = 1;
}

int dxJointDBall::type() const
{
    return dJointTypeDBall;
}

size_t dxJointDBall::size() const
{
    return sizeof(*this);
}

void dxJointDBall::setRelativeValues()
{
    updateTargetDistance();
}

namespace {

// An anchor is read in its body's frame once the body exists, also when it was stored while the
// body was missing.
void AnchorToWorld(dVector3 result, dxBody *b, const dVector3 anchor)
{
    if (b != NULL) {
        dBodyGetRelPointPos(b, anchor[0], anchor[1], anchor[2], result);
    } else {
        dCopyVector3(result, anchor);
    }
}

} // namespace

void dxJointDBall::globalAnchors(dVector3 globalA1, dVector3 globalA2) const
{
    AnchorToWorld(globalA1, node[0].body, anchor1);
    AnchorToWorld(globalA2, node[1].body, anchor2);
}

void dxJointDBall::updateTargetDistance()
{
    dVector3 p1, p2;
    globalAnchors(p1, p2);
    targetDistance = dCalcPointsDistance3(p1, p2);
}

// With u the unit direction from anchor 2 to anchor 1 and the anchors at p_i + a_i, the distance
// |x1 − x2| changes at u·(V1 + Ω1 × a1) − u·(V2 + Ω2 × a2), which gives the rows
//     J1l = u, J1a = a1 × u, J2l = −u, J2a = u × a2,
// and the row asks for the fraction erp of the distance error per step. Coincident anchors have
// no direction between them: the relative velocity of the anchor points tells which way they are
// parting, and when they move alike any direction will do.
void dxJointDBall::writeDistanceRow(dReal worldFPS, const Info2Descr *info) const
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    info->cfm[0] = cfm;

    dVector3 globalA1, globalA2, q;
    globalAnchors(globalA1, globalA2);
    dSubtractVectors3(q, globalA1, globalA2);

    if (dCalcVectorLength3(q) < MIN_LENGTH) {
        dVector3 vel1, vel2 = {0, 0, 0, 0};
        dBodyGetPointVel(b1, globalA1[0], globalA1[1], globalA1[2], vel1);
        if (b2 != NULL) {
            dBodyGetPointVel(b2, globalA2[0], globalA2[1], globalA2[2], vel2);
        }
        dSubtractVectors3(q, vel1, vel2);
        if (dCalcVectorLength3(q) < MIN_LENGTH) {
            q[0] = 1;
            q[1] = 0;
            q[2] = 0;
        }
    }
    q[3] = 0;
    dNormalize3(q);

    dCopyVector3(info->J1l, q);
    dVector3 arm1;
    dBodyVectorToWorld(b1, anchor1[0], anchor1[1], anchor1[2], arm1);
    dCalcVectorCross3(info->J1a, arm1, q);

    if (b2 != NULL) {
        dCopyNegatedVector3(info->J2l, q);
        dVector3 arm2;
        dBodyVectorToWorld(b2, anchor2[0], anchor2[1], anchor2[2], arm2);
        dCalcVectorCross3(info->J2a, q, arm2);
    }

    const dReal k = erp * worldFPS;
    info->c[0] = k * (targetDistance - dCalcPointsDistance3(globalA1, globalA2));
}

void dxJointDBall::getInfo2(dReal worldFPS, dReal /*worldERP*/, const Info2Descr *info)
{
    writeDistanceRow(worldFPS, info);
}

// ---- Interface ----
// These functions serve the double ball and the double hinge; a joint of any other type is a bad
// joint argument.

namespace {

bool IsDBallOrDHinge(const dxJoint *j)
{
    return j->type() == dJointTypeDBall || j->type() == dJointTypeDHinge;
}

} // namespace

#define CHECK_DBALL(j)                                        \
    do {                                                      \
        dUASSERT(j, "bad joint argument");                    \
        dUASSERT(IsDBallOrDHinge(j), "bad joint argument");   \
    } while (0)

#define CHECK_DBALL_RESULT(j, result)                         \
    do {                                                      \
        dUASSERT(j, "bad joint argument");                    \
        dUASSERT(result, "bad result argument");              \
        dUASSERT(IsDBallOrDHinge(j), "bad joint argument");   \
    } while (0)

extern "C" void dJointSetDBallAnchor1(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_DBALL(j);
    dxJointDBall *joint = static_cast<dxJointDBall *>(j);
    dxBody *b1 = joint->node[0].body;
    if (joint->flags & dJOINT_REVERSE) {
        // The host's first body is the world: the point is the fixed world anchor.
        joint->anchor2[0] = x;
        joint->anchor2[1] = y;
        joint->anchor2[2] = z;
    } else if (b1 != NULL) {
        dBodyGetPosRelPoint(b1, x, y, z, joint->anchor1);
    } else {
        joint->anchor1[0] = x;
        joint->anchor1[1] = y;
        joint->anchor1[2] = z;
    }
    joint->updateTargetDistance();
}

extern "C" void dJointSetDBallAnchor2(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_DBALL(j);
    dxJointDBall *joint = static_cast<dxJointDBall *>(j);
    dxBody *b2 = joint->node[1].body;
    if (joint->flags & dJOINT_REVERSE) {
        dBodyGetPosRelPoint(joint->node[0].body, x, y, z, joint->anchor1);
    } else if (b2 != NULL) {
        dBodyGetPosRelPoint(b2, x, y, z, joint->anchor2);
    } else {
        joint->anchor2[0] = x;
        joint->anchor2[1] = y;
        joint->anchor2[2] = z;
    }
    joint->updateTargetDistance();
}

extern "C" void dJointGetDBallAnchor1(dxJoint *j, dVector3 result)
{
    CHECK_DBALL_RESULT(j, result);
    dxJointDBall *joint = static_cast<dxJointDBall *>(j);
    if (joint->flags & dJOINT_REVERSE) {
        dCopyVector3(result, joint->anchor2);
    } else {
        AnchorToWorld(result, joint->node[0].body, joint->anchor1);
    }
}

extern "C" void dJointGetDBallAnchor2(dxJoint *j, dVector3 result)
{
    CHECK_DBALL_RESULT(j, result);
    dxJointDBall *joint = static_cast<dxJointDBall *>(j);
    if (joint->flags & dJOINT_REVERSE) {
        AnchorToWorld(result, joint->node[0].body, joint->anchor1);
    } else {
        AnchorToWorld(result, joint->node[1].body, joint->anchor2);
    }
}

extern "C" dReal dJointGetDBallDistance(dxJoint *j)
{
    CHECK_DBALL(j);
    return static_cast<dxJointDBall *>(j)->targetDistance;
}

extern "C" void dJointSetDBallDistance(dxJoint *j, dReal dist)
{
    CHECK_DBALL(j);
    // Written so that a NaN is refused too.
    dUASSERT(dist >= 0, "target distance must be non-negative");
    static_cast<dxJointDBall *>(j)->targetDistance = dist;
}

extern "C" void dJointSetDBallParam(dxJoint *j, int parameter, dReal value)
{
    CHECK_DBALL(j);
    dxJointDBall *joint = static_cast<dxJointDBall *>(j);
    setCfmErpParameter(parameter, value, joint->cfm, joint->erp);
}

extern "C" dReal dJointGetDBallParam(dxJoint *j, int parameter)
{
    CHECK_DBALL(j);
    dxJointDBall *joint = static_cast<dxJointDBall *>(j);
    return getCfmErpParameter(parameter, joint->cfm, joint->erp);
}
