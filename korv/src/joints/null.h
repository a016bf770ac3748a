// Null joint: no rows at all. It links its two bodies in their lists of joints, so that they
// count as connected and fall into one island, without constraining them.
#ifndef KORV_SRC_JOINTS_NULL_H
#define KORV_SRC_JOINTS_NULL_H

#include "joint.h"

struct dxJointNull : public dxJoint {
    explicit dxJointNull(dxWorld *w) : dxJoint(w) {}

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
};

#endif
