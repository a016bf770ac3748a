// A triangle given by three points, with its measures, normals, plane classification and inflation.
#ifndef PELZOR_QIR_QIRTRIANGLE_H
#define PELZOR_QIR_QIRTRIANGLE_H

#include "QirPlane.h"

namespace QirMaths {

enum PartVal {
    TRI_MINUS_SPACE = 0,
    TRI_PLUS_SPACE = 1,
    TRI_INTERSECT = 2,
    TRI_ON_PLANE = 3,
    TRI_FORCEDWORD = 0x7FFFFFFF
};

// The angle between two vectors in [0, π], from the sine (robust near 0 and π) with the cosine's
// sign choosing the half.
float Angle(const Point &u, const Point &w);

class Triangle {
public:
    Triangle() {}
    Triangle(const Point &p0, const Point &p1, const Point &p2)
    {
        mVerts[0] = p0;
        mVerts[1] = p1;
        mVerts[2] = p2;
    }

    void Flip();
    float Area() const;
    float Perimeter() const;
    float Compacity() const;
    void Normal(Point &normal) const;
    void DenormalizedNormal(Point &normal) const;
    void Center(Point &center) const;
    float MinEdgeLength() const;
    float MaxEdgeLength() const;
    void ComputePoint(float u, float v, Point &pt, udword *nearvtx = nullptr) const;
    PartVal TestAgainstPlane(const Plane &plane, float epsilon) const;
    void Inflate(float fat_coeff, bool constant_border);

    Point mVerts[3];
};

} // namespace QirMaths

#endif
