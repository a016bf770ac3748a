// The 3D point of the collision-tree component: a row vector of three floats with its arithmetic.
// Products with matrices treat the point as a row vector on the left (p × M); the matrix headers
// define them, so a caller that multiplies includes QirMatrix3x3.h or QirMatrix4x4.h.
#ifndef PELZOR_QIR_QIRPOINT_H
#define PELZOR_QIR_QIRPOINT_H

#include "QirUtils.h"

#include <math.h>

namespace QirMaths {

class HPoint;
class Plane;
class Matrix3x3;
class Matrix4x4;

enum PointComponent {
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
    FORCE_DWORD = 0x7FFFFFFF
};

class Point {
public:
    Point() {}
    Point(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    explicit Point(const float f[3]) : x(f[0]), y(f[1]), z(f[2]) {}

    Point &Set(float xx, float yy, float zz) { x = xx; y = yy; z = zz; return *this; }
    Point &Zero() { x = y = z = 0.0f; return *this; }
    // The component's infinities are the largest finite floats.
    Point &SetPlusInfinity() { x = y = z = QIR_MAX_FLOAT; return *this; }
    Point &SetMinusInfinity() { x = y = z = QIR_MIN_FLOAT; return *this; }

    // Components by axis 0, 1, 2; the switch keeps the access inside the object.
    float operator[](udword axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }
    float &operator[](udword axis) { return axis == 0 ? x : (axis == 1 ? y : z); }

    Point operator+(const Point &p) const { return Point(x + p.x, y + p.y, z + p.z); }
    Point operator-(const Point &p) const { return Point(x - p.x, y - p.y, z - p.z); }
    Point operator-() const { return Point(-x, -y, -z); }
    Point operator*(float s) const { return Point(x * s, y * s, z * s); }
    Point operator/(float s) const { const float inv = 1.0f / s; return Point(x * inv, y * inv, z * inv); }
    friend Point operator*(float s, const Point &p) { return Point(s * p.x, s * p.y, s * p.z); }

    Point &operator+=(const Point &p) { x += p.x; y += p.y; z += p.z; return *this; }
    Point &operator-=(const Point &p) { x -= p.x; y -= p.y; z -= p.z; return *this; }
    Point &operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Point &operator/=(float s) { const float inv = 1.0f / s; x *= inv; y *= inv; z *= inv; return *this; }

    // Dot product, summed x, y, z from left to right: (x·x' + y·y') + z·z'.
    float Dot(const Point &p) const { return x * p.x + y * p.y + z * p.z; }
    float operator|(const Point &p) const { return x * p.x + y * p.y + z * p.z; }

    // Cross product a ^ b = (a.y·b.z − a.z·b.y, a.z·b.x − a.x·b.z, a.x·b.y − a.y·b.x).
    Point operator^(const Point &p) const
    {
        return Point(y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x);
    }
    Point &Cross(const Point &a, const Point &b)
    {
        return Set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }

    bool operator==(const Point &p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const Point &p) const { return !(*this == p); }

    float SquareMagnitude() const { return x * x + y * y + z * z; }
    float Magnitude() const { return sqrtf(x * x + y * y + z * z); }
    // ((x − b.x)² + (y − b.y)²) + (z − b.z)².
    float SquareDistance(const Point &b) const
    {
        return (x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) + (z - b.z) * (z - b.z);
    }
    float Distance(const Point &b) const { return sqrtf(SquareDistance(b)); }

    // Unit length; a zero vector is left as it is (there is no direction to keep).
    Point &Normalize()
    {
        float m = x * x + y * y + z * z;
        if (m != 0.0f) {
            m = 1.0f / sqrtf(m);
            x *= m;
            y *= m;
            z *= m;
        }
        return *this;
    }

    // Per-component extremes, used to grow boxes.
    Point &Min(const Point &p) { if (p.x < x) x = p.x; if (p.y < y) y = p.y; if (p.z < z) z = p.z; return *this; }
    Point &Max(const Point &p) { if (p.x > x) x = p.x; if (p.y > y) y = p.y; if (p.z > z) z = p.z; return *this; }
    Point &Abs() { x = fabsf(x); y = fabsf(y); z = fabsf(z); return *this; }

    operator HPoint() const;

    // Row vector times matrix, defined in the matrix headers.
    Point operator*(const Matrix3x3 &mat) const;
    Point operator*(const Matrix4x4 &mat) const;
    Point &operator*=(const Matrix3x3 &mat);
    Point &operator*=(const Matrix4x4 &mat);

    Point &PositiveUnitRandomVector();
    Point &UnitRandomVector();
    Point &ProjectToPlane(const Plane &p);
    void ProjectToScreen(float halfrenderwidth, float halfrenderheight, const Matrix4x4 &mat,
                         HPoint &projected) const;
    Point &Refract(const Point &eye, const Point &n, float refractindex, Point &refracted);

    // A marker value: all three bit patterns 0xFFFFFFFF (a NaN that no arithmetic produces).
    Point &SetNotUsed()
    {
        x = FR(0xFFFFFFFFu);
        y = FR(0xFFFFFFFFu);
        z = FR(0xFFFFFFFFu);
        return *this;
    }
    bool IsNotUsed() const
    {
        return IR(x) == 0xFFFFFFFFu && IR(y) == 0xFFFFFFFFu && IR(z) == 0xFFFFFFFFu;
    }

    float x, y, z;
};

} // namespace QirMaths

#endif
