// Unit directions across one or two axes that stay defined when the axes line up: the rows of the
// joints that hold two axes at an angle use them so that no step fails on a pose the setters
// accepted.
#ifndef KORV_SRC_JOINTS_PERPENDICULAR_H
#define KORV_SRC_JOINTS_PERPENDICULAR_H

#include <korv/common.h>

// The unit vector along a × b. When a and b are parallel or opposite the cross product is zero and
// has no direction; any unit vector across the unit a then serves, and the first one dPlaneSpace
// gives is taken. Returns 0 in that case, 1 otherwise.
int unitPerpendicular(dVector3 out, const dVector3 a, const dVector3 b);

#endif
