// Out-of-line operations of the point: random directions, projections and refraction.

#include "QirPoint.h"
#include "QirHPoint.h"
#include "QirMatrix4x4.h"
#include "QirPlane.h"

#include <stdlib.h>

namespace QirMaths {

// Each component is a draw of the runtime generator scaled into [0, 1]; RAND_MAX differs between
// the runtime libraries, so the scale follows it.
static float unitDraw()
{
    return float(Rand()) * (1.0f / float(RAND_MAX));
}

Point &Point::PositiveUnitRandomVector()
{
    x = unitDraw();
    y = unitDraw();
    z = unitDraw();
    return Normalize();
}

Point &Point::UnitRandomVector()
{
    x = unitDraw() - 0.5f;
    y = unitDraw() - 0.5f;
    z = unitDraw() - 0.5f;
    return Normalize();
}

// With a unit normal n, n·p + d is the signed distance of p; moving p back along n by that
// distance lands it on the plane.
Point &Point::ProjectToPlane(const Plane &p)
{
    *this -= p.n * ((p.n | *this) + p.d);
    return *this;
}

// Homogeneous transform, perspective divide, then the [−1, 1] square mapped onto the screen with y
// pointing down.
void Point::ProjectToScreen(float halfrenderwidth, float halfrenderheight, const Matrix4x4 &mat,
                            HPoint &projected) const
{
    projected = HPoint(x, y, z, 1.0f) * mat;
    projected.w = 1.0f / projected.w;
    projected.x *= projected.w;
    projected.y *= projected.w;
    projected.z *= projected.w;
    projected.x *= halfrenderwidth;
    projected.x += halfrenderwidth;
    projected.y *= -halfrenderheight;
    projected.y += halfrenderheight;
}

Point &Point::Refract(const Point &eye, const Point &n, float refractindex, Point &refracted)
{
    const Point e = eye - *this;
    const float ndote = n | e;
    const float ndotn = n | n;
    refracted = n * (ndote / refractindex) - e * ndotn;
    return *this;
}

} // namespace QirMaths
