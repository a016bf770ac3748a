// The contact of two balls, for test geoms that collide as spheres: centres c1, c2 (the geoms'
// world positions) and radii r1, r2.
#ifndef KORV_TESTS_SUPPORT_BALL_CONTACT_H
#define KORV_TESTS_SUPPORT_BALL_CONTACT_H

#include <korv/collision.h>

namespace korvtest {

// One contact when |c1 − c2| <= r1 + r2 (and the centres differ): the normal from c2 towards c1,
// the depth r1 + r2 − |c1 − c2|, the point halfway through the overlap. Returns 0 or 1.
int BallContact(dGeomID o1, dReal r1, dGeomID o2, dReal r2, dContactGeom *contact);

} // namespace korvtest

#endif
