// The axis-aligned box (centre and extents) and the sphere of the collision-tree component, with
// the box's corner, edge and outline tables.
#ifndef PELZOR_QIR_QIRAABB_H
#define PELZOR_QIR_QIRAABB_H

#include "QirMatrix4x4.h"
#include "QirPlane.h"

namespace QirMaths {

class Sphere {
public:
    Sphere() {}
    Sphere(const Point &center, float radius) : mCenter(center), mRadius(radius) {}

    Point mCenter;
    float mRadius;
};

// min = mCenter − mExtents, max = mCenter + mExtents.
class AABB {
public:
    AABB() {}

    void SetMinMax(const Point &min, const Point &max)
    {
        mCenter = (max + min) * 0.5f;
        mExtents = (max - min) * 0.5f;
    }
    void SetCenterExtents(const Point &c, const Point &e)
    {
        mCenter = c;
        mExtents = e;
    }
    void SetEmpty();
    void Extend(const Point &p);
    AABB &Add(const AABB &box);

    void GetMin(Point &min) const { min = mCenter - mExtents; }
    void GetMax(Point &max) const { max = mCenter + mExtents; }
    Point GetMin() const { return mCenter - mExtents; }
    Point GetMax() const { return mCenter + mExtents; }
    float GetMin(udword axis) const { return mCenter[axis] - mExtents[axis]; }
    float GetMax(udword axis) const { return mCenter[axis] + mExtents[axis]; }
    void GetCenter(Point &center) const { center = mCenter; }
    void GetExtents(Point &extents) const { extents = mExtents; }
    const Point &GetCenter() const { return mCenter; }
    const Point &GetExtents() const { return mExtents; }

    void MakeCube(AABB &cube) const;
    void MakeSphere(Sphere &sphere) const;
    bool IsInside(const AABB &box) const;

    bool ComputePlanes(Plane *planes) const;
    bool ComputePoints(Point *pts) const;
    const Point *GetVertexNormals() const;
    const udword *GetEdges() const;
    const Point *GetEdgeNormals() const;
    const unsigned char *ComputeOutline(const Point &local_eye, int &num) const;
    float ComputeBoxArea(const Point &eye, const Matrix4x4 &mat, float width, float height, int &num) const;

    Point mCenter;
    Point mExtents;
};

// The tables of a box, in the frame of its own axes, shared by the axis-aligned and the oriented
// box: the unit normal at each corner, the corner pairs of the 12 edges and each edge's unit
// normal (halfway between its two faces' normals).
extern const Point gBoxVertexNormals[8];
extern const udword gBoxEdges[24];
extern const Point gBoxEdgeNormals[12];

} // namespace QirMaths

#endif
