// Plane-2D joint: three rows against the world and up to three motor rows.

#include <korv/objects.h>
#include "checks.h"
#include "objects.h"
#include "plane2d.h"

// The motor axes: world x, y and z.
static const dReal Midentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

dxJointPlane2D::dxJointPlane2D(dxWorld *w) : dxJoint(w)
{
    row_motor_x = 0;
    row_motor_y = 0;
    row_motor_angle = 0;
    motor_x.init(world);
    motor_y.init(world);
    motor_angle.init(world);
}

void dxJointPlane2D::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

int dxJointPlane2D::type() const
{
    return dJointTypePlane2D;
}

size_t dxJointPlane2D::size() const
{
    return sizeof(*this);
}

namespace {

// The row a powered motor takes: the next one after those counted so far.
int CountMotorRow(const dxJointLimitMotor &motor, dxJoint::Info1 *info)
{
    if (motor.fmax > 0) {
        return info->m++;
    }
    return 0;
}

} // namespace

// Three constraint rows, then the powered motors in the order x, y, angle. No stop test runs, so
// the motors' limit stays 0 and each of their rows is a plain motor row.
void dxJointPlane2D::getInfo1(Info1 *info)
{
    info->m = 3;
    info->nub = 3;
    row_motor_x = CountMotorRow(motor_x, info);
    row_motor_y = CountMotorRow(motor_y, info);
    row_motor_angle = CountMotorRow(motor_angle, info);
}

// Row 0 holds body 1's z velocity at zero and pulls z back to the plane: the error is z1 itself,
// so c = −fps·erp·z1. Rows 1 and 2 hold its angular velocity about world x and y at zero; an
// orientation that has already tilted is not corrected.
void dxJointPlane2D::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const int s = info->rowskip;
    dxBody *b1 = node[0].body;

    info->J1l[2] = 1;
    info->c[0] = -b1->posr.pos[2] * worldFPS * worldERP;
    info->J1a[s + 0] = 1;
    info->J1a[2 * s + 1] = 1;

    if (row_motor_x > 0) {
        motor_x.addLimot(this, worldFPS, info, row_motor_x, Midentity[0], 0);
    }
    if (row_motor_y > 0) {
        motor_y.addLimot(this, worldFPS, info, row_motor_y, Midentity[1], 0);
    }
    if (row_motor_angle > 0) {
        motor_angle.addLimot(this, worldFPS, info, row_motor_angle, Midentity[2], 1);
    }
}

// ---- Interface ----
// The parameter number goes to the motor unchanged: there are no groups here.


extern "C" void dJointSetPlane2DXParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypePlane2D, "joint type is not Plane2D");
    static_cast<dxJointPlane2D *>(j)->motor_x.set(parameter, value);
}

extern "C" void dJointSetPlane2DYParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypePlane2D, "joint type is not Plane2D");
    static_cast<dxJointPlane2D *>(j)->motor_y.set(parameter, value);
}

extern "C" void dJointSetPlane2DAngleParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypePlane2D, "joint type is not Plane2D");
    static_cast<dxJointPlane2D *>(j)->motor_angle.set(parameter, value);
}
