// Slider joint: two bodies (or a body and the world) moving relative to each other only along
// one axis, without relative rotation, with a limit and motor along the axis.
#ifndef KORV_SRC_JOINTS_SLIDER_H
#define KORV_SRC_JOINTS_SLIDER_H

#include "joint.h"

struct dxJointSlider : public dxJoint {
    dVector3 axis1; // in body 1's frame
    // Reference relative rotation, q1⁻¹·q2 (q1⁻¹ against the world), held by the angular rows.
    dQuaternion qrel;
    // At the reference pose: body 1's centre relative to body 2's, in body 2's frame; or body 1's
    // world position without body 2.
    dVector3 offset;
    dxJointLimitMotor limot; // along the axis

    explicit dxJointSlider(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    virtual void setRelativeValues();

    void computeOffset();
    void computeInitialRelativeRotation();
};

#endif
