// Exact squared distances, with closest-point parameters: point to triangle, segment to segment
// and segment to triangle. Library-internal; nothing in the mesh colliders depends on them.
#ifndef KORV_SRC_COLLISION_TRIMESH_DISTANCE_H
#define KORV_SRC_COLLISION_TRIMESH_DISTANCE_H

#include <korv/common.h>

dReal SqrDistancePointTri(const dVector3 p, const dVector3 triOrigin, const dVector3 triEdge0,
                          const dVector3 triEdge1, dReal *pfSParam = 0, dReal *pfTParam = 0);
dReal SqrDistanceSegments(const dVector3 seg1Origin, const dVector3 seg1Direction, const dVector3 seg2Origin,
                          const dVector3 seg2Direction, dReal *pfSegP0 = 0, dReal *pfSegP1 = 0);
dReal SqrDistanceSegTri(const dVector3 segOrigin, const dVector3 segEnd, const dVector3 triOrigin,
                        const dVector3 triEdge0, const dVector3 triEdge1, dReal *pfSegP = 0, dReal *pfTriP0 = 0,
                        dReal *pfTriP1 = 0);

#endif
