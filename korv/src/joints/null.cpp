// Null joint.

#include "checks.h"
#include "null.h"

void dxJointNull::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 0;
}

void dxJointNull::getInfo1(Info1 *info)
{
    info->m = 0;
    info->nub = 0;
}

// The steppers leave joints without rows out of the step, so this is never reached.
void dxJointNull::getInfo2(dReal /*worldFPS*/, dReal /*worldERP*/, const Info2Descr * /*info*/)
{
    dDebug(d_ERR_UNKNOWN, "this should never get called");
}

int dxJointNull::type() const
{
    return dJointTypeNull;
}

size_t dxJointNull::size() const
{
    return sizeof(*this);
}
