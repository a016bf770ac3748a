// Linear motor: drives the relative linear velocity of two bodies (or of a body against the world)
// along up to three axes, each with a motor of bounded force.
#ifndef KORV_SRC_JOINTS_LMOTOR_H
#define KORV_SRC_JOINTS_LMOTOR_H

#include "joint.h"

struct dxJointLMotor : public dxJoint {
    int num;                    // axes in use, 0 to 3
    int rel[3];                 // frame of each axis: 0 world, 1 body 1, 2 body 2
    dVector3 axis[3];           // unit axes in their frames
    dxJointLimitMotor limot[3]; // only the motors act; axis n answers to parameter group n + 1

    explicit dxJointLMotor(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;

    void computeGlobalAxes(dVector3 ax[3]);
};

#endif
