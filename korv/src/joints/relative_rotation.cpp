// The reference rotation of joints that measure a relative rotation.

#include <korv/korvmath.h>
#include "objects.h"
#include "relative_rotation.h"

void computeRelativeRotation(const dxJoint *joint, dQuaternion qrel)
{
    const dxBody *b1 = joint->node[0].body;
    if (b1 == NULL) {
        return;
    }
    if (joint->node[1].body != NULL) {
        dQMultiply1(qrel, b1->q, joint->node[1].body->q);
    } else {
        qrel[0] = b1->q[0];
        qrel[1] = -b1->q[1];
        qrel[2] = -b1->q[2];
        qrel[3] = -b1->q[3];
    }
}
