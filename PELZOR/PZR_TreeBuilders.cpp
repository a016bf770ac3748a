// The three tree builders: boxes and splitting values of triangles, of boxes and of points.

#include "PZR_TreeBuilders.h"

namespace Pelzor {

// Computes what a tree build needs to know about its primitives, for triangles read through a mesh
// interface, for boxes and for points. For a set of primitive indices it gives the enclosing box;
// for one primitive, the coordinate that can be compared with a split position; for a node, that
// position itself. The indices refer to the builder's own source, which must be set before any
// call here. Nothing is cached, so each query reads the geometry again.
static const float kOneThird = 0.33333334f;

bool AABBTreeOfTrianglesBuilder::ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims,
                                                  QirMaths::AABB &global_box) const
{
    // On an empty set global_box is left untouched, so the caller must check the result before
    // using it.
    if (!primitives || !nb_prims) {
        return false;
    }
    QirMaths::Point min(QIR_MAX_FLOAT, QIR_MAX_FLOAT, QIR_MAX_FLOAT);
    QirMaths::Point max(QIR_MIN_FLOAT, QIR_MIN_FLOAT, QIR_MIN_FLOAT);
    VertexPointers vp;
    ConversionArea vc;
    for (udword i = 0; i < nb_prims; i++) {
        mIMesh->GetTriangle(vp, primitives[i], vc);
        for (udword k = 0; k < 3; k++) {
            min.Min(*vp.Vertex[k]);
            max.Max(*vp.Vertex[k]);
        }
    }
    global_box.SetMinMax(min, max);
    return true;
}

// The centroid along one axis: ((V0 + V1) + V2)·⅓.
float AABBTreeOfTrianglesBuilder::GetSplittingValue(udword index, udword axis) const
{
    VertexPointers vp;
    ConversionArea vc;
    mIMesh->GetTriangle(vp, index, vc);
    return ((*vp.Vertex[0])[axis] + (*vp.Vertex[1])[axis] + (*vp.Vertex[2])[axis]) * kOneThird;
}

// Sums the vertices in the same order as the single-axis version, so both place a triangle at the
// same centroid.
QirMaths::Point AABBTreeOfTrianglesBuilder::GetSplittingValues(udword index) const
{
    VertexPointers vp;
    ConversionArea vc;
    mIMesh->GetTriangle(vp, index, vc);
    return (*vp.Vertex[0] + *vp.Vertex[1] + *vp.Vertex[2]) * kOneThird;
}

// With SPLIT_GEOM_CENTER the node splits at the mean vertex coordinate, which follows where the
// triangles are rather than where the box's extremes are.
float AABBTreeOfTrianglesBuilder::GetSplittingValue(const dTriIndex *primitives, udword nb_prims,
                                                    const QirMaths::AABB &global_box, udword axis) const
{
    // The default mRules, 0x7FFFFFFF, contains this bit (32), so default settings use the mean and
    // not the box centre.
    if (!(mSettings.mRules & SPLIT_GEOM_CENTER)) {
        return AABBTreeBuilder::GetSplittingValue(primitives, nb_prims, global_box, axis);
    }
    float sum = 0.0f;
    VertexPointers vp;
    ConversionArea vc;
    for (udword i = 0; i < nb_prims; i++) {
        mIMesh->GetTriangle(vp, primitives[i], vc);
        sum += (*vp.Vertex[0])[axis];
        sum += (*vp.Vertex[1])[axis];
        sum += (*vp.Vertex[2])[axis];
    }
    // A vertex shared by several triangles counts once for each. Triangles with x of 0, 0, 3 and
    // 9, 9, 9 give 30 / 6 = 5, while their box centre is 4.5. nb_prims must not be zero.
    return sum / float(nb_prims * 3);
}

bool AABBTreeOfAABBsBuilder::ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims,
                                              QirMaths::AABB &global_box) const
{
    if (!primitives || !nb_prims) {
        return false;
    }
    // Seeding with the first box discards the old contents of global_box, so the loop starts at 1.
    global_box = mAABBArray[primitives[0]];
    for (udword i = 1; i < nb_prims; i++) {
        global_box.Add(mAABBArray[primitives[i]]);
    }
    return true;
}

float AABBTreeOfAABBsBuilder::GetSplittingValue(udword index, udword axis) const
{
    return mAABBArray[index].GetCenter()[axis];
}

QirMaths::Point AABBTreeOfAABBsBuilder::GetSplittingValues(udword index) const
{
    return mAABBArray[index].GetCenter();
}

bool AABBTreeOfVerticesBuilder::ComputeGlobalBox(const dTriIndex *primitives, udword nb_prims,
                                                 QirMaths::AABB &global_box) const
{
    if (!primitives || !nb_prims) {
        return false;
    }
    // Extend only grows the box, so what the caller left in it must be cleared first.
    global_box.SetEmpty();
    for (udword i = 0; i < nb_prims; i++) {
        global_box.Extend(mVertexArray[primitives[i]]);
    }
    return true;
}

float AABBTreeOfVerticesBuilder::GetSplittingValue(udword index, udword axis) const
{
    return mVertexArray[index][axis];
}

QirMaths::Point AABBTreeOfVerticesBuilder::GetSplittingValues(udword index) const
{
    return mVertexArray[index];
}

float AABBTreeOfVerticesBuilder::GetSplittingValue(const dTriIndex *primitives, udword nb_prims,
                                                   const QirMaths::AABB &global_box, udword axis) const
{
    if (!(mSettings.mRules & SPLIT_GEOM_CENTER)) {
        return AABBTreeBuilder::GetSplittingValue(primitives, nb_prims, global_box, axis);
    }
    float sum = 0.0f;
    for (udword i = 0; i < nb_prims; i++) {
        sum += mVertexArray[primitives[i]][axis];
    }
    // Points at 0, 1 and 8 split at 9 / 3 = 3, not at the box centre 4. nb_prims is the divisor
    // and must not be zero.
    return sum / float(nb_prims);
}

} // namespace Pelzor
