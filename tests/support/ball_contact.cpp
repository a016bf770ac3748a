// The contact of two balls.

#include "support/ball_contact.h"

#include <math.h>

namespace korvtest {

// Derives a sphere contact from the distance between centres; coincident centres return 0 because
// the normal would divide by zero.
int BallContact(dGeomID o1, dReal r1, dGeomID o2, dReal r2, dContactGeom *contact)
{
    const dReal *c1 = dGeomGetPosition(o1), *c2 = dGeomGetPosition(o2);
    const dReal d[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
    const dReal len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > r1 + r2 || len == 0) {
        return 0;
    }
    contact->depth = r1 + r2 - len;
    for (int i = 0; i < 3; i++) {
        contact->normal[i] = d[i] / len;
        // With both radii 1 and centres 1.5 apart, depth is 0.5 and the point lies 0.75 from c2.
        contact->pos[i] = c2[i] + contact->normal[i] * (r2 - contact->depth / 2);
    }
    contact->g1 = o1;
    contact->g2 = o2;
    contact->side1 = contact->side2 = -1;
    return 1;
}

} // namespace korvtest
