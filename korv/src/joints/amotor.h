// Angular motor: drives and limits the relative rotation of two bodies (or of a body against the
// world) about up to three axes, either axes of the host's choosing with angles the host supplies,
// or three Euler axes whose angles the joint measures itself.
#ifndef KORV_SRC_JOINTS_AMOTOR_H
#define KORV_SRC_JOINTS_AMOTOR_H

#include "joint.h"

struct dxJointAMotor : public dxJoint {
    int num;                   // axes in use, 0 to 3
    int mode;                  // dAMotorUser or dAMotorEuler; other values act as user mode
    int rel[3];                // frame of each axis: 0 world, 1 body 1, 2 body 2 (as stored)
    dVector3 axis[3];          // unit axes in their frames; in Euler mode axis 1 is not stored
    dxJointLimitMotor limot[3]; // axis n answers to parameter group n + 1
    dReal angle[3];            // host's angles in user mode, measured ones in Euler mode
    dVector3 reference1;       // Euler: axis 2 as carried by body 1 (body 1's frame)
    dVector3 reference2;       // Euler: axis 0 as carried by body 2 (body 2's frame, or world)

    explicit dxJointAMotor(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;

    // The axes in world coordinates: the stored ones, or in Euler mode the two end axes and the
    // middle axis perpendicular to both.
    void computeGlobalAxes(dVector3 ax[3]);
    // Refreshes angle[] from the Euler axes ax of computeGlobalAxes.
    void computeEulerAngles(dVector3 ax[3]);
    // Re-expresses each Euler end axis in the other body's frame, where the angles are measured.
    void setEulerReferenceVectors();
    // The directions of the rows (and of the axis getter): in Euler mode each row turns about the
    // axis its angle changes with, which is not the Euler axis itself.
    void computeRowAxes(dVector3 row_axes[3]);
};

#endif
