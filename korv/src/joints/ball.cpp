// Ball-and-socket joint.

#include "checks.h"
#include "objects.h"
#include "ball.h"

// Holds a point of body 1 at a point of body 2, or at a fixed world point, with three constraint
// rows. The two anchors are the shared state: the interface functions and setRelativeValues write
// them, and getInfo2 passes them to setBall together with the joint's own ERP. The constructor
// copies ERP and CFM from the world, so a later change of the world's values does not reach an
// existing joint.
dxJointBall::dxJointBall(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        anchor1[i] = 0;
        anchor2[i] = 0;
    }
    erp = w->global_erp;
    cfm = w->global_cfm;
}

void dxJointBall::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 3;
}

void dxJointBall::getInfo1(Info1 *info)
{
    // nub counts the unbounded rows; it equals m because no row of this joint has a force limit.
    info->m = 3;
    info->nub = 3;
}

// The joint's own ERP replaces the world's.
void dxJointBall::getInfo2(dReal worldFPS, dReal /*worldERP*/, const Info2Descr *info)
{
    // cfm is indexed by row alone, without the rowskip stride that the Jacobian blocks need.
    info->cfm[0] = cfm;
    info->cfm[1] = cfm;
    info->cfm[2] = cfm;
    setBall(this, worldFPS, erp, info, anchor1, anchor2);
}

int dxJointBall::type() const
{
    return dJointTypeBall;
}

size_t dxJointBall::size() const
{
    // sizeof uses the static type, so a class derived from this one must override size() to report
    // its own bytes.
    return sizeof(*this);
}

// Body 1's anchor stays where it is on body 1; the other side is re-expressed so that both meet
// there at the current poses.
void dxJointBall::setRelativeValues()
{
    // The point goes through a local because setAnchors writes the same anchor arrays it was read
    // from.
    dVector3 anchor;
    dJointGetBallAnchor(this, anchor);
    setAnchors(this, anchor[0], anchor[1], anchor[2], anchor1, anchor2);
}

// ---- Interface ----

extern "C" void dJointSetBallAnchor(dxJoint *j, dReal x, dReal y, dReal z)
{
    dUASSERT(j, "bad joint argument");
    dUASSERT(j->type() == dJointTypeBall, "joint type is not Ball");
    // static_cast checks nothing itself and relies on the type test above.
    dxJointBall *joint = static_cast<dxJointBall *>(j);
    setAnchors(joint, x, y, z, joint->anchor1, joint->anchor2);
}

extern "C" void dJointSetBallAnchor2(dxJoint *j, dReal x, dReal y, dReal z)
{
    dUASSERT(j, "bad joint argument");
    dUASSERT(j->type() == dJointTypeBall, "joint type is not Ball");
    dxJointBall *joint = static_cast<dxJointBall *>(j);
    // The coordinates are stored without a change of frame, and anchor1 is untouched. With an
    // unrotated body 2 at (5, 0, 0), passing (1, 0, 0) names the world point (6, 0, 0).
    joint->anchor2[0] = x;
    joint->anchor2[1] = y;
    joint->anchor2[2] = z;
    joint->anchor2[3] = 0;
}

extern "C" void dJointGetBallAnchor(dxJoint *j, dVector3 result)
{
    dUASSERT(j, "bad joint argument");
    dUASSERT(result, "bad result argument");
    dUASSERT(j->type() == dJointTypeBall, "joint type is not Ball");
    dxJointBall *joint = static_cast<dxJointBall *>(j);
    getHostAnchor1(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointGetBallAnchor2(dxJoint *j, dVector3 result)
{
    dUASSERT(j, "bad joint argument");
    dUASSERT(result, "bad result argument");
    dUASSERT(j->type() == dJointTypeBall, "joint type is not Ball");
    dxJointBall *joint = static_cast<dxJointBall *>(j);
    getHostAnchor2(joint, result, joint->anchor1, joint->anchor2);
}

extern "C" void dJointSetBallParam(dxJoint *j, int parameter, dReal value)
{
    dUASSERT(j, "bad joint argument");
    dUASSERT(j->type() == dJointTypeBall, "joint type is not Ball");
    dxJointBall *joint = static_cast<dxJointBall *>(j);
    switch (parameter) {
    case dParamCFM:
        joint->cfm = value;
        break;
    case dParamERP:
        joint->erp = value;
        break;
    // An unknown parameter changes nothing.
    default:
        break;
    }
}

extern "C" dReal dJointGetBallParam(dxJoint *j, int parameter)
{
    dUASSERT(j, "bad joint argument");
    dUASSERT(j->type() == dJointTypeBall, "joint type is not Ball");
    dxJointBall *joint = static_cast<dxJointBall *>(j);
    switch (parameter) {
    case dParamCFM:
        return joint->cfm;
    case dParamERP:
        return joint->erp;
    default:
        // An unknown parameter reads as 0, which a caller cannot tell from a stored 0.
        return 0;
    }
}
