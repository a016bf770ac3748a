// Oriented box operations: creation from a transformed box, point and box containment, planes,
// corners, normals and the enclosing capsule.

#include "QirOBB.h"

namespace QirMaths {

// The box's centre moves with the transform; its axes become the transform's rotation rows.
void OBB::Create(const AABB &aabb, const Matrix4x4 &mat)
{
    mCenter = aabb.GetCenter() * mat;
    mExtents = aabb.GetExtents();
    mRot = mat;
}

// Local coordinate i of p is (p − centre)·axis i; the faces themselves count as outside.
bool OBB::ContainsPoint(const Point &p) const
{
    const Point d = p - mCenter;
    for (udword i = 0; i < 3; i++) {
        const float t = d | mRot.GetRow(i);
        if (t >= mExtents[i] || t <= -mExtents[i]) {
            return false;
        }
    }
    return true;
}

bool OBB::ComputePlanes(Plane *planes) const
{
    if (!planes) {
        return false;
    }
    for (udword i = 0; i < 3; i++) {
        const Point axis = mRot.GetRow(i);
        const Point offset = axis * mExtents[i];
        planes[2 * i].n = axis;
        planes[2 * i].d = -(axis | (mCenter + offset));
        planes[2 * i + 1].n = -axis;
        planes[2 * i + 1].d = -(planes[2 * i + 1].n | (mCenter - offset));
    }
    return true;
}

bool OBB::ComputePoints(Point *pts) const
{
    if (!pts) {
        return false;
    }
    const Point a = mRot.GetRow(0) * mExtents.x;
    const Point b = mRot.GetRow(1) * mExtents.y;
    const Point c = mRot.GetRow(2) * mExtents.z;
    pts[0] = mCenter - a - b - c;
    pts[1] = mCenter + a - b - c;
    pts[2] = mCenter + a + b - c;
    pts[3] = mCenter - a + b - c;
    pts[4] = mCenter - a - b + c;
    pts[5] = mCenter + a - b + c;
    pts[6] = mCenter + a + b + c;
    pts[7] = mCenter - a + b + c;
    return true;
}

bool OBB::ComputeVertexNormals(Point *pts) const
{
    if (!pts) {
        return false;
    }
    for (udword i = 0; i < 8; i++) {
        pts[i] = gBoxVertexNormals[i] * mRot;
    }
    return true;
}

const udword *OBB::GetEdges() const { return gBoxEdges; }
const Point *OBB::GetLocalEdgeNormals() const { return gBoxEdgeNormals; }

void OBB::ComputeWorldEdgeNormal(udword edge_index, Point &world_normal) const
{
    world_normal = gBoxEdgeNormals[edge_index] * mRot;
}

// The capsule runs along the longest axis; its radius is the mean of the two other extents and its
// segment is shortened by that radius at each end, so the caps stay near the box's ends.
void OBB::ComputeLSS(LSS &lss) const
{
    udword k = mExtents.y > mExtents.x ? 1u : 0u;
    if (mExtents.z > mExtents[k]) {
        k = 2;
    }
    switch (k) {
    case 0: lss.mRadius = (mExtents.y + mExtents.z) * 0.5f; break;
    case 1: lss.mRadius = (mExtents.x + mExtents.z) * 0.5f; break;
    default: lss.mRadius = (mExtents.x + mExtents.y) * 0.5f; break;
    }
    const Point axis = mRot.GetRow(k) * (mExtents[k] - lss.mRadius);
    lss.mP0 = mCenter + axis;
    lss.mP1 = mCenter - axis;
}

// This box lies inside `box` when, on each of box's axes, its centre in box's frame plus its
// projected half-size stays within box's extent on both sides. The box's frame is reached through
// the inverse of box's rotation-and-translation; this box's axes, rotated into that frame, give
// the projected half-size |e.x·R'[0][j]| + |e.y·R'[1][j]| + |e.z·R'[2][j]| on axis j.
// With f = that half-size − box's extent the test is f ≤ c[j] ≤ −f. Written as two refusals
// (f > c[j], c[j] > −f), a comparison with a NaN refuses nothing, so a box with a NaN term counts
// as inside; the box query's fat-box cache is written against exactly this answer.
BOOL OBB::IsInside(const OBB &box) const
{
    Matrix4x4 boxMatrix = box.mRot;
    boxMatrix.SetTrans(box.mCenter);
    Matrix4x4 inverse;
    InvertPRMatrix(inverse, boxMatrix);

    const Point c = mCenter * inverse;
    const Matrix3x3 r = mRot * Matrix3x3(inverse);

    for (udword j = 0; j < 3; j++) {
        const float f = fabsf(mExtents.x * r.m[0][j]) + fabsf(mExtents.y * r.m[1][j]) +
                        fabsf(mExtents.z * r.m[2][j]) - box.mExtents[j];
        if (f > c[j]) {
            return 0;
        }
        if (c[j] > -f) {
            return 0;
        }
    }
    return 1;
}

} // namespace QirMaths
