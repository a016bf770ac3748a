// Angular and linear row builders shared by the joints that hold an axis and a line.

#include <korv/korvmath.h>
#include "axis_rows.h"

void setAngularRow(dxJoint *joint, const dxJoint::Info2Descr *info, int row, const dVector3 dir)
{
    const int srow = row * info->rowskip;
    dCopyVector3(info->J1a + srow, dir);
    if (joint->node[1].body != NULL) {
        dCopyNegatedVector3(info->J2a + srow, dir);
    }
}

void setLinearRow(dxJoint *joint, const dxJoint::Info2Descr *info, int row, const dVector3 u, const dVector3 arm1,
                  const dVector3 u2, const dVector3 arm2)
{
    const int srow = row * info->rowskip;
    dCopyVector3(info->J1l + srow, u);
    dCalcVectorCross3(info->J1a + srow, arm1, u);
    if (joint->node[1].body != NULL) {
        dCopyNegatedVector3(info->J2l + srow, u);
        dCalcVectorCross3(info->J2a + srow, u2, arm2);
    }
}
