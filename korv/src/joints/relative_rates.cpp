// Relative rates of a joint's two bodies along or about a world direction.

#include <korv/korvmath.h>
#include "objects.h"
#include "relative_rates.h"

dReal relativeAngularRate(const dxJoint *joint, const dVector3 a)
{
    dReal rate = dCalcVectorDot3(a, joint->node[0].body->avel);
    if (joint->node[1].body != NULL) {
        rate -= dCalcVectorDot3(a, joint->node[1].body->avel);
    }
    return rate;
}

dReal relativeLinearRate(const dxJoint *joint, const dVector3 a)
{
    dReal rate = dCalcVectorDot3(a, joint->node[0].body->lvel);
    if (joint->node[1].body != NULL) {
        rate -= dCalcVectorDot3(a, joint->node[1].body->lvel);
    }
    return rate;
}
