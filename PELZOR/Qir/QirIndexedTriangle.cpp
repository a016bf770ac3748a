// Operations of the indexed triangle; the corners are read from the caller's vertex array at the
// triangle's three references, and a null array yields the neutral answer without output.

#include "QirIndexedTriangle.h"
#include "QirTriangle.h"
#include "QirUtils.h"

namespace QirMaths {

static const float kPi = 3.1415927f;
static const float kInvTwoPow31 = 4.656613e-10f;

void IndexedTriangle::Flip()
{
    const dTriIndex tmp = mVRef[1];
    mVRef[1] = mVRef[2];
    mVRef[2] = tmp;
}

// The measures are those of the triangle of the three referenced corners.
Triangle IndexedTriangle::corners(const Point *verts) const
{
    return Triangle(verts[mVRef[0]], verts[mVRef[1]], verts[mVRef[2]]);
}

float IndexedTriangle::Area(const Point *verts) const
{
    return verts ? corners(verts).Area() : 0.0f;
}

float IndexedTriangle::Perimeter(const Point *verts) const
{
    return verts ? corners(verts).Perimeter() : 0.0f;
}

float IndexedTriangle::Compacity(const Point *verts) const
{
    return verts ? corners(verts).Compacity() : 0.0f;
}

// (p2 − p1) × (p0 − p1): the same orientation as (p0 − p1) × (p0 − p2) of the point triangle.
void IndexedTriangle::DenormalizedNormal(const Point *verts, Point &normal) const
{
    if (!verts) return;
    const Point &p0 = verts[mVRef[0]], &p1 = verts[mVRef[1]], &p2 = verts[mVRef[2]];
    normal = (p2 - p1) ^ (p0 - p1);
}

void IndexedTriangle::Normal(const Point *verts, Point &normal) const
{
    if (!verts) return;
    DenormalizedNormal(verts, normal);
    normal.Normalize();
}

void IndexedTriangle::Center(const Point *verts, Point &center) const
{
    if (!verts) return;
    corners(verts).Center(center);
}

void IndexedTriangle::CenteredNormal(const Point *verts, Point &normal) const
{
    if (!verts) return;
    Point center, n;
    Center(verts, center);
    Normal(verts, n);
    normal = center + n;
}

// Three positive draws normalised to sum 1 are barycentric weights of a point inside the triangle
// (not uniformly spread, which nothing here needs).
void IndexedTriangle::RandomPoint(const Point *verts, Point &random) const
{
    if (!verts) return;
    const float a = float(Rand()) * kInvTwoPow31;
    const float b = float(Rand()) * kInvTwoPow31;
    const float c = float(Rand()) * kInvTwoPow31;
    const float s = 1.0f / ((a + b) + c);
    random = (a * s) * verts[mVRef[0]] + (b * s) * verts[mVRef[1]] + (c * s) * verts[mVRef[2]];
}

bool IndexedTriangle::IsVisible(const Point *verts, const Point &source) const
{
    if (!verts) return false;
    const Point &p0 = verts[mVRef[0]], &p1 = verts[mVRef[1]], &p2 = verts[mVRef[2]];
    return (((p2 - p1) ^ (p0 - p1)) | source) >= 0.0f;
}

bool IndexedTriangle::BackfaceCulling(const Point *verts, const Point &source) const
{
    if (!verts) return false;
    const Point &p0 = verts[mVRef[0]], &p1 = verts[mVRef[1]], &p2 = verts[mVRef[2]];
    return (((p2 - p1) ^ (p0 - p1)) | (source - p0)) >= 0.0f;
}

// Area seen face-on, weighted by how squarely it faces the view point and falling off with the
// squared distance.
float IndexedTriangle::ComputeOcclusionPotential(const Point *verts, const Point &view) const
{
    if (!verts) return 0.0f;
    const float a = Area(verts);
    Point n, center;
    Normal(verts, n);
    Center(verts, center);
    float d = view.Distance(center);
    d *= d;
    return -(a * (n | view)) / d;
}

bool IndexedTriangle::ReplaceVertex(dTriIndex oldref, dTriIndex newref)
{
    for (udword i = 0; i < 3; i++) {
        if (mVRef[i] == oldref) {
            mVRef[i] = newref;
            return true;
        }
    }
    return false;
}

bool IndexedTriangle::IsDegenerate() const
{
    return mVRef[0] == mVRef[1] || mVRef[1] == mVRef[2] || mVRef[2] == mVRef[0];
}

bool IndexedTriangle::HasVertex(dTriIndex ref) const
{
    return mVRef[0] == ref || mVRef[1] == ref || mVRef[2] == ref;
}

bool IndexedTriangle::HasVertex(dTriIndex ref, dTriIndex *index) const
{
    for (dTriIndex i = 0; i < 3; i++) {
        if (mVRef[i] == ref) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Edge 0 = (r0, r1), edge 1 = (r0, r2), edge 2 = (r1, r2), each in either order.
unsigned char IndexedTriangle::FindEdge(dTriIndex vref0, dTriIndex vref1) const
{
    if ((mVRef[0] == vref0 && mVRef[1] == vref1) || (mVRef[0] == vref1 && mVRef[1] == vref0)) return 0;
    if ((mVRef[0] == vref0 && mVRef[2] == vref1) || (mVRef[0] == vref1 && mVRef[2] == vref0)) return 1;
    if ((mVRef[1] == vref0 && mVRef[2] == vref1) || (mVRef[1] == vref1 && mVRef[2] == vref0)) return 2;
    return 0xFF;
}

dTriIndex IndexedTriangle::OppositeVertex(dTriIndex vref0, dTriIndex vref1) const
{
    switch (FindEdge(vref0, vref1)) {
    case 0: return mVRef[2];
    case 1: return mVRef[1];
    case 2: return mVRef[0];
    default: return 0xFFFFFFFFu;
    }
}

void IndexedTriangle::GetVRefs(unsigned char edgenb, dTriIndex &vref0, dTriIndex &vref1, dTriIndex &vref2) const
{
    switch (edgenb) {
    case 0: vref0 = mVRef[0]; vref1 = mVRef[1]; vref2 = mVRef[2]; break;
    case 1: vref0 = mVRef[0]; vref1 = mVRef[2]; vref2 = mVRef[1]; break;
    case 2: vref0 = mVRef[1]; vref1 = mVRef[2]; vref2 = mVRef[0]; break;
    default: break;
    }
}

float IndexedTriangle::MinEdgeLength(const Point *verts) const
{
    return verts ? corners(verts).MinEdgeLength() : 0.0f;
}

float IndexedTriangle::MaxEdgeLength(const Point *verts) const
{
    return verts ? corners(verts).MaxEdgeLength() : 0.0f;
}

// The nearest corner is reported as its vertex reference.
void IndexedTriangle::ComputePoint(const Point *verts, float u, float v, Point &pt, dTriIndex *nearvtx) const
{
    if (!verts) return;
    udword slot;
    corners(verts).ComputePoint(u, v, pt, nearvtx ? &slot : nullptr);
    if (nearvtx) {
        *nearvtx = mVRef[slot];
    }
}

// The angle between the two unit normals, with the cosine clamped against rounding past ±1.
float IndexedTriangle::Angle(const IndexedTriangle &tri, const Point *verts) const
{
    if (!verts) return 0.0f;
    Point n0, n1;
    Normal(verts, n0);
    tri.Normal(verts, n1);
    const float x = n0 | n1;
    if (x > 1.0f) return 0.0f;
    if (x < -1.0f) return kPi;
    return acosf(x);
}

bool IndexedTriangle::Equal(const IndexedTriangle &tri) const
{
    return HasVertex(tri.mVRef[0]) && HasVertex(tri.mVRef[1]) && HasVertex(tri.mVRef[2]);
}

} // namespace QirMaths
