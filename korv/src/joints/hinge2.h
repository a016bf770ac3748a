// Hinge-2 joint: two hinges in series, as on a steered wheel. Body 2 turns about axis 1, fixed in
// body 1 (steering), and about axis 2, fixed in body 2 (the wheel's spin); the hinges meet at one
// anchor, held along axis 1 by a soft suspension.
#ifndef KORV_SRC_JOINTS_HINGE2_H
#define KORV_SRC_JOINTS_HINGE2_H

#include "joint.h"

struct dxJointHinge2 : public dxJoint {
    dVector3 anchor1; // in body 1's frame
    dVector3 anchor2; // in body 2's frame (a world point without body 2)
    dVector3 axis1;   // in body 1's frame
    dVector3 axis2;   // in body 2's frame
    dReal c0, s0;     // cosine and sine of the angle between the axes when an axis was last set
    // Reference directions in body 1's frame for angle 1: axis 2 made perpendicular to axis 1,
    // and axis 1 × v1.
    dVector3 v1, v2;
    // Reference directions in body 2's frame for angle 2: axis 1 made perpendicular to axis 2,
    // and axis 2 × w1.
    dVector3 w1, w2;
    dxJointLimitMotor limot1; // stops and motor about axis 1 (parameter group 1)
    dxJointLimitMotor limot2; // motor about axis 2 (group 2); its stops are never tested
    dReal susp_erp, susp_cfm; // of the suspension row along axis 1

    explicit dxJointHinge2(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();

    // World axes, their cross product and the sine and cosine of the angle between them; both
    // bodies must be present.
    void getAxisInfo(dVector3 ax1, dVector3 ax2, dVector3 axCross, dReal &sin_angle, dReal &cos_angle) const;
    void makeV1andV2();
    void makeW1andW2();
    dReal measureAngle1() const;
    dReal measureAngle2() const;
};

#endif
