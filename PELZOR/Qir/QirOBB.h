// The oriented box of the collision-tree component: centre, extents and a rotation whose row i is
// the box's i-th axis in world space.
#ifndef PELZOR_QIR_QIROBB_H
#define PELZOR_QIR_QIROBB_H

#include "QirAABB.h"
#include "QirSegment.h"

namespace QirMaths {

class OBB {
public:
    OBB() {}
    OBB(const Point &center, const Point &extents, const Matrix3x3 &rot)
        : mCenter(center), mExtents(extents), mRot(rot) {}

    void SetEmpty()
    {
        mCenter.Zero();
        mExtents.Set(QIR_MIN_FLOAT, QIR_MIN_FLOAT, QIR_MIN_FLOAT);
        mRot.Identity();
    }

    void Create(const AABB &aabb, const Matrix4x4 &mat);
    bool ContainsPoint(const Point &p) const;
    bool ComputePlanes(Plane *planes) const;
    bool ComputePoints(Point *pts) const;
    bool ComputeVertexNormals(Point *pts) const;
    const udword *GetEdges() const;
    const Point *GetLocalEdgeNormals() const;
    void ComputeWorldEdgeNormal(udword edge_index, Point &world_normal) const;
    void ComputeLSS(LSS &lss) const;
    BOOL IsInside(const OBB &box) const;

    const Point &GetCenter() const { return mCenter; }
    const Point &GetExtents() const { return mExtents; }
    const Matrix3x3 &GetRot() const { return mRot; }

    Point mCenter;
    Point mExtents;
    Matrix3x3 mRot;
};

} // namespace QirMaths

#endif
