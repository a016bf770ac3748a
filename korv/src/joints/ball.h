// Ball-and-socket joint: one point of body 1 held at one point of body 2 (or a fixed world point),
// all rotation free.
#ifndef KORV_SRC_JOINTS_BALL_H
#define KORV_SRC_JOINTS_BALL_H

#include "joint.h"

struct dxJointBall : public dxJoint {
    dVector3 anchor1; // in body 1's frame
    dVector3 anchor2; // in body 2's frame, or a world point without body 2
    dReal erp;        // of the three rows; the world's ERP when the joint was made
    dReal cfm;        // of the three rows; the world's CFM when the joint was made

    explicit dxJointBall(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();
};

#endif
