// Hinge joint: two bodies (or a body and the world) turning about one common axis through one
// common point, with a limit and motor about the axis.
#ifndef KORV_SRC_JOINTS_HINGE_H
#define KORV_SRC_JOINTS_HINGE_H

#include "joint.h"

struct dxJointHinge : public dxJoint {
    dVector3 anchor1; // in body 1's frame
    dVector3 anchor2; // in body 2's frame, or a world point without body 2
    dVector3 axis1;   // in body 1's frame
    dVector3 axis2;   // in body 2's frame, or a world direction without body 2
    // Reference relative rotation, q1⁻¹·q2 (q1⁻¹ against the world), at which the angle reads 0.
    dQuaternion qrel;
    dxJointLimitMotor limot; // about the axis

    explicit dxJointHinge(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();

    void computeInitialRelativeRotation();
};

#endif
