// Piston joint: two bodies slide along one common axis and turn about it, with a limit and a motor
// for the position and for the angle.
#ifndef KORV_SRC_JOINTS_PISTON_H
#define KORV_SRC_JOINTS_PISTON_H

#include "joint.h"

struct dxJointPiston : public dxJoint {
    dVector3 axis1;   // in body 1's frame
    dVector3 axis2;   // in body 2's frame; a world direction without body 2
    dQuaternion qrel; // reference rotation: q1⁻¹·q2, or q1⁻¹ without body 2
    dVector3 anchor1; // in body 1's frame
    dVector3 anchor2; // in body 2's frame; a world point without body 2
    dxJointLimitMotor limotP; // position along the axis, parameter group 1
    dxJointLimitMotor limotR; // angle about the axis, parameter group 2

    explicit dxJointPiston(dxWorld *w);

    void computeInitialRelativeRotation();

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();
};

#endif
