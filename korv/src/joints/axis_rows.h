// Row builders for the joints that hold an axis and a line: one angular row about a world
// direction, and one linear row along a world direction whose angular parts come from the two
// bodies' lever arms. The right-hand side is left to the caller.
#ifndef KORV_SRC_JOINTS_AXIS_ROWS_H
#define KORV_SRC_JOINTS_AXIS_ROWS_H

#include "joint.h"

// Row `row`: J1a = dir and, with body 2, J2a = −dir, so the row reads (Ω1 − Ω2)·dir.
void setAngularRow(dxJoint *joint, const dxJoint::Info2Descr *info, int row, const dVector3 dir);

// Row `row`: J1l = u and J1a = arm1 × u; with body 2, J2l = −u and J2a = u2 × arm2. For a point
// held at arm1 from body 1's centre and arm2 from body 2's, with u2 = u, the row reads the
// velocity of body 1's material point there against body 2's, along u: u·(V1 + Ω1 × arm1) =
// u·V1 + (arm1 × u)·Ω1.
void setLinearRow(dxJoint *joint, const dxJoint::Info2Descr *info, int row, const dVector3 u, const dVector3 arm1,
                  const dVector3 u2, const dVector3 arm2);

#endif
