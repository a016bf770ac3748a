// Prismatic-rotoide joint: a slider and a hinge in series. Body 2's anchor slides along the
// prismatic axis fixed in body 1, and body 2 turns about the rotoide axis, which both bodies carry
// and the joint keeps parallel. Limits and motors act on the position and the angle.
#ifndef KORV_SRC_JOINTS_PR_H
#define KORV_SRC_JOINTS_PR_H

#include "joint.h"

struct dxJointPR : public dxJoint {
    dVector3 anchor2; // anchor carried by body 2, in its frame; a world point without body 2
    dVector3 axisR1;  // rotoide axis in body 1's frame
    dVector3 axisR2;  // rotoide axis in body 2's frame; a world direction without body 2
    dVector3 axisP1;  // prismatic axis in body 1's frame
    dQuaternion qrel; // reference rotation: q1⁻¹·q2, or q1⁻¹ without body 2
    dVector3 offset;  // the anchor as it was set, in body 1's frame: body 1's point of the slide
    dxJointLimitMotor limotR; // angle, parameter group 2
    dxJointLimitMotor limotP; // position, parameter group 1

    explicit dxJointPR(dxWorld *w);

    void computeInitialRelativeRotation();

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();
};

#endif
