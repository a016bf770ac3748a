// Fixed joint: body 1 glued to body 2 (or to the world) at the relative pose recorded by
// dJointSetFixed.
#ifndef KORV_SRC_JOINTS_FIXED_H
#define KORV_SRC_JOINTS_FIXED_H

#include "joint.h"

struct dxJointFixed : public dxJoint {
    // Reference relative rotation, q1⁻¹·q2 (q1⁻¹ against the world).
    dQuaternion qrel;
    // At the reference pose: body 1's centre relative to body 2's, in body 1's frame; or body 1's
    // world position without body 2.
    dVector3 offset;
    dReal erp; // of the three position rows; the world's ERP when the joint was made
    dReal cfm; // of the three position rows; the world's CFM when the joint was made

    explicit dxJointFixed(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;

    void computeInitialRelativeRotation();
};

#endif
