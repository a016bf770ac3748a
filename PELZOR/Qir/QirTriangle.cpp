// Measures, normals, plane classification and inflation of a triangle of three points.

#include "QirTriangle.h"

namespace QirMaths {

static const float kOneThird = 0.33333334f;
static const float kFourPi = 12.566371f;
static const float kPi = 3.1415927f;

float Angle(const Point &u, const Point &w)
{
    const float p = u.Magnitude() * w.Magnitude();
    if (p == 0.0f) {
        return 0.0f;
    }
    const float invP = 1.0f / p;
    float s = (u ^ w).Magnitude() * invP;
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    const float c = (u | w) * invP;
    return c >= 0.0f ? asinf(s) : kPi - asinf(s);
}

// Side of a point: 1 beyond +epsilon, −1 below −epsilon, 0 within.
static int VPlaneSideEps(const Point &v, const Plane &plane, float epsilon)
{
    const float dist = plane.Distance(v);
    if (dist > epsilon) return 1;
    if (dist < -epsilon) return -1;
    return 0;
}

void Triangle::Flip()
{
    const Point tmp = mVerts[1];
    mVerts[1] = mVerts[2];
    mVerts[2] = tmp;
}

// Half the length of the cross product of two edges.
float Triangle::Area() const
{
    return ((mVerts[0] - mVerts[1]) ^ (mVerts[0] - mVerts[2])).Magnitude() * 0.5f;
}

float Triangle::Perimeter() const
{
    return mVerts[0].Distance(mVerts[1]) + mVerts[0].Distance(mVerts[2]) + mVerts[1].Distance(mVerts[2]);
}

// 4π·area/perimeter² is 1 for a circle; an equilateral triangle scores about 0.6.
float Triangle::Compacity() const
{
    const float p = Perimeter();
    if (p == 0.0f) {
        return 0.0f;
    }
    return kFourPi * Area() / (p * p);
}

void Triangle::Normal(Point &normal) const
{
    DenormalizedNormal(normal);
    normal.Normalize();
}

void Triangle::DenormalizedNormal(Point &normal) const
{
    normal = (mVerts[0] - mVerts[1]) ^ (mVerts[0] - mVerts[2]);
}

void Triangle::Center(Point &center) const
{
    center = (mVerts[2] + (mVerts[1] + mVerts[0])) * kOneThird;
}

float Triangle::MinEdgeLength() const
{
    float m = QIR_MAX_FLOAT;
    const float a = mVerts[0].Distance(mVerts[1]);
    const float b = mVerts[0].Distance(mVerts[2]);
    const float c = mVerts[1].Distance(mVerts[2]);
    if (a < m) m = a;
    if (b < m) m = b;
    if (c < m) m = c;
    return m;
}

float Triangle::MaxEdgeLength() const
{
    float m = QIR_MIN_FLOAT;
    const float a = mVerts[0].Distance(mVerts[1]);
    const float b = mVerts[0].Distance(mVerts[2]);
    const float c = mVerts[1].Distance(mVerts[2]);
    if (a > m) m = a;
    if (b > m) m = b;
    if (c > m) m = c;
    return m;
}

// Barycentric point (1 − u − v)·p0 + u·p1 + v·p2; the nearest corner is found with strict
// comparisons so that equal distances keep the lower index.
void Triangle::ComputePoint(float u, float v, Point &pt, udword *nearvtx) const
{
    pt = (1.0f - u - v) * mVerts[0] + u * mVerts[1] + v * mVerts[2];
    if (nearvtx) {
        const float d[3] = {mVerts[0].SquareDistance(pt), mVerts[1].SquareDistance(pt),
                            mVerts[2].SquareDistance(pt)};
        udword m = 0;
        if (d[0] > d[1]) m = 1;
        if (d[2] < d[m]) m = 2;
        *nearvtx = m;
    }
}

PartVal Triangle::TestAgainstPlane(const Plane &plane, float epsilon) const
{
    bool pos = false, neg = false;
    for (udword i = 0; i < 3; i++) {
        const int side = VPlaneSideEps(mVerts[i], plane, epsilon);
        if (side > 0) pos = true;
        if (side < 0) neg = true;
    }
    if (!pos && !neg) return TRI_ON_PLANE;
    if (pos && neg) return TRI_INTERSECT;
    if (pos) return TRI_PLUS_SPACE;
    return TRI_MINUS_SPACE;
}

// Each corner moves away from the centre along its own direction: by the distance f with a
// constant border, or by f times its distance (a scaling by 1 + f) without.
void Triangle::Inflate(float fat_coeff, bool constant_border)
{
    Point center;
    Center(center);
    for (udword i = 0; i < 3; i++) {
        Point v = mVerts[i] - center;
        if (constant_border) {
            v.Normalize();
        }
        mVerts[i] += v * fat_coeff;
    }
}

} // namespace QirMaths
