// Double hinge joint: a double ball joint with an axis that body 1 and body 2 keep parallel, and
// whose anchors are kept from separating along that axis.
#ifndef KORV_SRC_JOINTS_DHINGE_H
#define KORV_SRC_JOINTS_DHINGE_H

#include "dball.h"

struct dxJointDHinge : public dxJointDBall {
    dVector3 axis1; // in body 1's frame, unit length once set
    dVector3 axis2; // in body 2's frame, or in world coordinates without body 2

    explicit dxJointDHinge(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;

    // Until the axis is set it is the zero vector of construction and gives no direction.
    bool axisIsSet() const;
};

#endif
