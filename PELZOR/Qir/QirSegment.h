// The segment from mP0 to mP1 and the line-swept sphere (capsule) built on it.
#ifndef PELZOR_QIR_QIRSEGMENT_H
#define PELZOR_QIR_QIRSEGMENT_H

#include "QirPoint.h"

namespace QirMaths {

class Segment {
public:
    Segment() {}
    Segment(const Point &p0, const Point &p1) : mP0(p0), mP1(p1) {}

    const Point &GetOrigin() const { return mP0; }
    Point ComputeDirection() const { return mP1 - mP0; }
    void ComputeDirection(Point &dir) const { dir = mP1 - mP0; }
    float ComputeLength() const { return mP1.Distance(mP0); }
    float ComputeSquareLength() const { return mP1.SquareDistance(mP0); }
    // mP0 at t = 0, mP1 at t = 1.
    void ComputePoint(Point &pt, float t) const { pt = mP0 + (mP1 - mP0) * t; }

    float SquareDistance(const Point &point, float *t = nullptr) const;
    float Distance(const Point &point, float *t = nullptr) const { return sqrtf(SquareDistance(point, t)); }

    Point mP0;
    Point mP1;
};

class LSS : public Segment {
public:
    LSS() {}
    LSS(const Segment &seg, float radius) : Segment(seg), mRadius(radius) {}

    // This capsule holds the sphere (center, radius) when the sphere's centre lies within
    // mRadius − radius of the axis.
    bool Contains(const Point &center, float radius) const
    {
        const float d = mRadius - radius;
        return d >= 0.0f && SquareDistance(center) <= d * d;
    }
    // A capsule is the union of the spheres along its axis, and the distance to a segment is
    // convex along another segment, so holding both end spheres holds the whole capsule.
    bool Contains(const LSS &lss) const { return Contains(lss.mP0, lss.mRadius) && Contains(lss.mP1, lss.mRadius); }

    float mRadius;
};

} // namespace QirMaths

#endif
