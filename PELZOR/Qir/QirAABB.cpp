// Axis-aligned box operations: growing, containment, planes and corners, and the outline of the
// box seen from an eye point.

#include "QirAABB.h"
#include "QirHPoint.h"

namespace QirMaths {

// Corners numbered 0 = P − a − b − c, 1 = P + a − b − c, 2 = P + a + b − c, 3 = P − a + b − c and
// 4 to 7 the same with + c; each vertex normal carries the signs of its corner. The oriented box
// reads the same tables in the frame of its axes.
static const float kInvSqrt3 = 0.57735026f;
static const float kInvSqrt2 = 0.70710677f;

const Point gBoxVertexNormals[8] = {
    Point(-kInvSqrt3, -kInvSqrt3, -kInvSqrt3), Point(kInvSqrt3, -kInvSqrt3, -kInvSqrt3),
    Point(kInvSqrt3, kInvSqrt3, -kInvSqrt3),   Point(-kInvSqrt3, kInvSqrt3, -kInvSqrt3),
    Point(-kInvSqrt3, -kInvSqrt3, kInvSqrt3),  Point(kInvSqrt3, -kInvSqrt3, kInvSqrt3),
    Point(kInvSqrt3, kInvSqrt3, kInvSqrt3),    Point(-kInvSqrt3, kInvSqrt3, kInvSqrt3)};

const udword gBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 7, 6, 6, 5, 5, 4, 4, 7, 1, 5, 6, 2, 3, 7, 4, 0};

const Point gBoxEdgeNormals[12] = {
    Point(0, -kInvSqrt2, -kInvSqrt2), Point(kInvSqrt2, 0, -kInvSqrt2), Point(0, kInvSqrt2, -kInvSqrt2),
    Point(-kInvSqrt2, 0, -kInvSqrt2), Point(0, kInvSqrt2, kInvSqrt2),  Point(kInvSqrt2, 0, kInvSqrt2),
    Point(0, -kInvSqrt2, kInvSqrt2),  Point(-kInvSqrt2, 0, kInvSqrt2), Point(kInvSqrt2, -kInvSqrt2, 0),
    Point(kInvSqrt2, kInvSqrt2, 0),   Point(-kInvSqrt2, kInvSqrt2, 0), Point(-kInvSqrt2, -kInvSqrt2, 0)};

// The silhouette corners for each region code of the eye (bits: 1 x < min, 2 x > max, 4 y < min,
// 8 y > max, 16 z < min, 32 z > max); byte 7 is the corner count, unused codes are empty.
#define QIR_EMPTY_OUTLINE {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}
static const unsigned char gIndexList[64][8] = {
    QIR_EMPTY_OUTLINE,                    // 0
    {0, 4, 7, 3, 0, 0xFF, 0xFF, 4},       // 1
    {1, 2, 6, 5, 1, 0xFF, 0xFF, 4},       // 2
    QIR_EMPTY_OUTLINE,                    // 3
    {0, 1, 5, 4, 0, 0xFF, 0xFF, 4},       // 4
    {0, 1, 5, 4, 7, 3, 0, 6},             // 5
    {0, 1, 2, 6, 5, 4, 0, 6},             // 6
    QIR_EMPTY_OUTLINE,                    // 7
    {2, 3, 7, 6, 2, 0xFF, 0xFF, 4},       // 8
    {0, 4, 7, 6, 2, 3, 0, 6},             // 9
    {1, 2, 3, 7, 6, 5, 1, 6},             // 10
    QIR_EMPTY_OUTLINE,                    // 11
    QIR_EMPTY_OUTLINE,                    // 12
    QIR_EMPTY_OUTLINE,                    // 13
    QIR_EMPTY_OUTLINE,                    // 14
    QIR_EMPTY_OUTLINE,                    // 15
    {0, 3, 2, 1, 0, 0xFF, 0xFF, 4},       // 16
    {0, 4, 7, 3, 2, 1, 0, 6},             // 17
    {0, 3, 2, 6, 5, 1, 0, 6},             // 18
    QIR_EMPTY_OUTLINE,                    // 19
    {0, 3, 2, 1, 5, 4, 0, 6},             // 20
    {1, 5, 4, 7, 3, 2, 1, 6},             // 21
    {0, 3, 2, 6, 5, 4, 0, 6},             // 22
    QIR_EMPTY_OUTLINE,                    // 23
    {0, 3, 7, 6, 2, 1, 0, 6},             // 24
    {0, 4, 7, 6, 2, 1, 0, 6},             // 25
    {0, 3, 7, 6, 5, 1, 0, 6},             // 26
    QIR_EMPTY_OUTLINE,                    // 27
    QIR_EMPTY_OUTLINE,                    // 28
    QIR_EMPTY_OUTLINE,                    // 29
    QIR_EMPTY_OUTLINE,                    // 30
    QIR_EMPTY_OUTLINE,                    // 31
    {4, 5, 6, 7, 4, 0xFF, 0xFF, 4},       // 32
    {0, 4, 5, 6, 7, 3, 0, 6},             // 33
    {1, 2, 6, 7, 4, 5, 1, 6},             // 34
    QIR_EMPTY_OUTLINE,                    // 35
    {0, 1, 5, 6, 7, 4, 0, 6},             // 36
    {0, 1, 5, 6, 7, 3, 0, 6},             // 37
    {0, 1, 2, 6, 7, 4, 0, 6},             // 38
    QIR_EMPTY_OUTLINE,                    // 39
    {2, 3, 7, 4, 5, 6, 2, 6},             // 40
    {0, 4, 5, 6, 2, 3, 0, 6},             // 41
    {1, 2, 3, 7, 4, 5, 1, 6},             // 42
    QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, // 43-47
    QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, // 48-52
    QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, // 53-57
    QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, QIR_EMPTY_OUTLINE, // 58-62
    QIR_EMPTY_OUTLINE};                                                                         // 63
#undef QIR_EMPTY_OUTLINE

// min = +MAX and max = −MAX on every axis, so the first point or box taken in replaces both.
void AABB::SetEmpty()
{
    mCenter.Zero();
    mExtents.Set(QIR_MIN_FLOAT, QIR_MIN_FLOAT, QIR_MIN_FLOAT);
}

void AABB::Extend(const Point &p)
{
    Point max = GetMax();
    Point min = GetMin();
    if (p.x > max.x) max.x = p.x;
    if (p.x < min.x) min.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.y < min.y) min.y = p.y;
    if (p.z > max.z) max.z = p.z;
    if (p.z < min.z) min.z = p.z;
    SetMinMax(min, max);
}

AABB &AABB::Add(const AABB &box)
{
    Point min = GetMin();
    Point max = GetMax();
    min.Min(box.GetMin());
    max.Max(box.GetMax());
    SetMinMax(min, max);
    return *this;
}

void AABB::MakeCube(AABB &cube) const
{
    float e = mExtents.x;
    if (mExtents.y > e) e = mExtents.y;
    if (mExtents.z > e) e = mExtents.z;
    cube.SetCenterExtents(mCenter, Point(e, e, e));
}

// The corner lies at distance |extents| from the centre; the small factor keeps it inside under
// rounding.
void AABB::MakeSphere(Sphere &sphere) const
{
    sphere.mCenter = mCenter;
    sphere.mRadius = mExtents.Magnitude() * 1.00001f;
}

bool AABB::IsInside(const AABB &box) const
{
    if (box.GetMin(0) > GetMin(0)) return false;
    if (box.GetMin(1) > GetMin(1)) return false;
    if (box.GetMin(2) > GetMin(2)) return false;
    if (GetMax(0) > box.GetMax(0)) return false;
    if (GetMax(1) > box.GetMax(1)) return false;
    if (GetMax(2) > box.GetMax(2)) return false;
    return true;
}

bool AABB::ComputePlanes(Plane *planes) const
{
    if (!planes) {
        return false;
    }
    const Point min = GetMin();
    const Point max = GetMax();
    // Outward normals; a face point of the +x face is max, of the −x face min, and so on.
    planes[0].n = Point(1.0f, 0.0f, 0.0f);
    planes[1].n = Point(-1.0f, 0.0f, 0.0f);
    planes[2].n = Point(0.0f, 1.0f, 0.0f);
    planes[3].n = Point(0.0f, -1.0f, 0.0f);
    planes[4].n = Point(0.0f, 0.0f, 1.0f);
    planes[5].n = Point(0.0f, 0.0f, -1.0f);
    for (udword i = 0; i < 6; i++) {
        planes[i].d = -(planes[i].n | ((i & 1) ? min : max));
    }
    return true;
}

bool AABB::ComputePoints(Point *pts) const
{
    if (!pts) {
        return false;
    }
    const Point min = GetMin();
    const Point max = GetMax();
    pts[0] = Point(min.x, min.y, min.z);
    pts[1] = Point(max.x, min.y, min.z);
    pts[2] = Point(max.x, max.y, min.z);
    pts[3] = Point(min.x, max.y, min.z);
    pts[4] = Point(min.x, min.y, max.z);
    pts[5] = Point(max.x, min.y, max.z);
    pts[6] = Point(max.x, max.y, max.z);
    pts[7] = Point(min.x, max.y, max.z);
    return true;
}

const Point *AABB::GetVertexNormals() const { return gBoxVertexNormals; }
const udword *AABB::GetEdges() const { return gBoxEdges; }
const Point *AABB::GetEdgeNormals() const { return gBoxEdgeNormals; }

const unsigned char *AABB::ComputeOutline(const Point &local_eye, int &num) const
{
    const Point min = GetMin();
    const Point max = GetMax();
    const udword code = (local_eye.x < min.x ? 1u : 0u) + (local_eye.x > max.x ? 2u : 0u) +
                        (local_eye.y < min.y ? 4u : 0u) + (local_eye.y > max.y ? 8u : 0u) +
                        (local_eye.z < min.z ? 16u : 0u) + (local_eye.z > max.z ? 32u : 0u);
    num = (int)(signed char)gIndexList[code][7];
    return num ? gIndexList[code] : nullptr;
}

// Shoelace formula over the projected outline: the closing edge (q[n−1] to q[0]) first, then the
// edges q[i] to q[i+1]; the sign follows the winding on screen.
float AABB::ComputeBoxArea(const Point &eye, const Matrix4x4 &mat, float width, float height, int &num) const
{
    const unsigned char *outline = ComputeOutline(eye, num);
    if (!outline) {
        return -1.0f;
    }
    Point corners[8];
    ComputePoints(corners);
    Point screen[8];
    for (int i = 0; i < num; i++) {
        HPoint projected;
        corners[outline[i]].ProjectToScreen(width, height, mat, projected);
        screen[i] = projected;
    }
    float sum = (screen[0].y + screen[num - 1].y) * (screen[num - 1].x - screen[0].x);
    for (int i = 0; i < num - 1; i++) {
        sum += (screen[i + 1].y + screen[i].y) * (screen[i].x - screen[i + 1].x);
    }
    return sum * 0.5f;
}

} // namespace QirMaths
