// Double ball joint: an anchor carried by body 1 held at a fixed distance from an anchor carried
// by body 2 (or from a fixed world point).
#ifndef KORV_SRC_JOINTS_DBALL_H
#define KORV_SRC_JOINTS_DBALL_H

#include "joint.h"

struct dxJointDBall : public dxJoint {
    dVector3 anchor1; // in body 1's frame; a world point while there is no body 1
    dVector3 anchor2; // in body 2's frame; a world point while there is no body 2
    dReal erp;        // of the distance row
    dReal cfm;        // of the distance row
    dReal targetDistance;

    explicit dxJointDBall(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
    // Retakes the target distance from the anchors at the current poses.
    virtual void setRelativeValues();

    void updateTargetDistance();
    // The anchors in world coordinates.
    void globalAnchors(dVector3 globalA1, dVector3 globalA2) const;
    // Row 0: the distance row, shared with the double hinge.
    void writeDistanceRow(dReal worldFPS, const Info2Descr *info) const;
};

#endif
