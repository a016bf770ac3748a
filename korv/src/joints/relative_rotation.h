// The reference rotation of joints that measure a relative rotation: body 2's orientation in body
// 1's frame, q1⁻¹·q2, or the world's, q1⁻¹, without body 2.
#ifndef KORV_SRC_JOINTS_RELATIVE_ROTATION_H
#define KORV_SRC_JOINTS_RELATIVE_ROTATION_H

#include "joint.h"

// Writes qrel from the bodies' present orientations; nothing without body 1.
void computeRelativeRotation(const dxJoint *joint, dQuaternion qrel);

#endif
