// Transmission joint: couples the rotations of two bodies about their own axes like a pair of
// spur gears (parallel axes), bevel gears (intersecting axes) or two sprockets on a chain, with
// optional backlash.
#ifndef KORV_SRC_JOINTS_TRANSMISSION_H
#define KORV_SRC_JOINTS_TRANSMISSION_H

#include "joint.h"

struct dxJointTransmission : public dxJoint {
    int mode;              // dTransmissionParallelAxes, dTransmissionIntersectingAxes or dTransmissionChainDrive
    int update;            // nonzero: the next step retakes radii, reference frames, phases and ratio
    dVector3 contacts[2];  // world contact point on each gear, as written by the last step (zero before)
    dVector3 axes[2];      // axis of each gear in its body's frame, unit length
    dVector3 anchors[2];   // centre of each gear in its body's frame
    dReal reference[2][12]; // per gear a frame fixed in the body: towards the contact point, axis × that, axis
    dReal phase[2];        // unwrapped angle of the contact direction in the reference frame (zero before)
    dReal radii[2];        // pitch radii: the host's in chain mode, measured at each retake
    dReal backlash;        // free play along the pitch circles
    dReal ratio;           // radius of gear 1 over radius of gear 2
    dReal erp;
    dReal cfm;

    // What getInfo1 measured for the row of this step.
    enum RowKind { NoRow, InsideBacklash, Engaged };
    int row_kind;
    dVector3 row_points[2];     // where the row acts on each gear
    dVector3 row_directions[2]; // the contact direction on each gear
    dReal delta;                // mismatch of the distances rolled on the two pitch circles
    // Time since the phases were last measured: the step size of the last step that wrote the row,
    // 0 until then and right after a retake.
    dReal phase_interval;

    explicit dxJointTransmission(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;

    // Measures this step's contact geometry, phases and mismatch; false when the geometry gives
    // no row (no bodies, a radius that is not positive, coincident centres, parallel axes in
    // intersecting mode, a chain run without a direction, or a phase that cannot be tracked).
    bool measure();
};

#endif
