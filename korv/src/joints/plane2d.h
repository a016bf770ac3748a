// Plane-2D joint: keeps body 1 in the world plane z = 0, turning only about the world z axis, with
// optional motors along world x and y and about world z.
#ifndef KORV_SRC_JOINTS_PLANE2D_H
#define KORV_SRC_JOINTS_PLANE2D_H

#include "joint.h"

struct dxJointPlane2D : public dxJoint {
    // Row of each motor in the current step, 0 when it has none.
    int row_motor_x;
    int row_motor_y;
    int row_motor_angle;
    dxJointLimitMotor motor_x;     // along world x
    dxJointLimitMotor motor_y;     // along world y
    dxJointLimitMotor motor_angle; // about world z

    explicit dxJointPlane2D(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
};

#endif
