// Universal joint: one common anchor, and body 2 free to turn about two axes held perpendicular,
// axis 1 fixed in body 1 and axis 2 fixed in body 2, each angle with a limit and a motor.
#ifndef KORV_SRC_JOINTS_UNIVERSAL_H
#define KORV_SRC_JOINTS_UNIVERSAL_H

#include "joint.h"

struct dxJointUniversal : public dxJoint {
    dVector3 anchor1;  // in body 1's frame
    dVector3 anchor2;  // in body 2's frame, or a world point without body 2
    dVector3 axis1;    // in body 1's frame
    dVector3 axis2;    // in body 2's frame, or a world direction without body 2
    dQuaternion qrel1; // reference of angle 1: q1⁻¹·qcross when it was taken
    dQuaternion qrel2; // reference of angle 2: q2⁻¹·qcross2, or qcross2 without body 2
    dxJointLimitMotor limot1; // angle 1, parameter group 1
    dxJointLimitMotor limot2; // angle 2, parameter group 2

    explicit dxJointUniversal(dxWorld *w);

    // World axes: ax1 = R1·axis1 (body 1 must exist), ax2 = R2·axis2 or the stored world axis.
    void getAxes(dVector3 ax1, dVector3 ax2);
    void computeInitialRelativeRotations();
    void getAngles(dReal *angle1, dReal *angle2);
    dReal getAngle1();
    dReal getAngle2();

    // The axes as the host names them: on a joint attached as (null, B) the host's axis 1 is the
    // internal axis 2 (a world direction) and its axis 2 the internal axis 1. The setters store
    // the world direction (x, y, z) in the right frame; the rates are a·Ω1 − a·Ω2 about the host's
    // world axis, 0 without body 1, and not negated on a reversed joint.
    void setHostAxis1(dReal x, dReal y, dReal z);
    void setHostAxis2(dReal x, dReal y, dReal z);
    void getHostAxis1(dVector3 result);
    void getHostAxis2(dVector3 result);
    dReal hostAngle1Rate();
    dReal hostAngle2Rate();

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();

protected:
    // The row count of the two angle units, added to m; shared with the prismatic-universal joint.
    void countAngleLimitMotorRows(Info1 *info);
};

// The cross frame of world axes a and b (first column along a, second the part of b across a) as
// a quaternion. Returns 0 and leaves q alone when b has no part across a; the rotation helper warns
// about that.
int universalCrossFrame(dQuaternion q, const dVector3 a, const dVector3 b);

#endif
