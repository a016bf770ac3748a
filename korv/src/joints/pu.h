// Prismatic-universal joint: a slider and a universal joint in series. The anchor carried by body 1
// slides along a prismatic axis fixed in body 1; at the anchor carried by body 2 the bodies turn
// about the two universal axes. Limits and motors act on both angles and on the position.
#ifndef KORV_SRC_JOINTS_PU_H
#define KORV_SRC_JOINTS_PU_H

#include "universal.h"

// anchor1 (inherited) is the sliding anchor carried by body 1, anchor2 the centre of the
// universal part carried by body 2.
struct dxJointPU : public dxJointUniversal {
    dVector3 axisP1;          // prismatic axis in body 1's frame
    dxJointLimitMotor limotP; // position along the prismatic axis, parameter group 3

    explicit dxJointPU(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();
};

#endif
