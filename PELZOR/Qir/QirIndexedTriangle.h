// A triangle given by three vertex references into a caller's vertex array: measures, normals,
// visibility, edge and vertex bookkeeping. The mesh interface reads client triangles in this layout.
#ifndef PELZOR_QIR_QIRINDEXEDTRIANGLE_H
#define PELZOR_QIR_QIRINDEXEDTRIANGLE_H

#include "QirTriangle.h"

namespace QirMaths {

// Holds a triangle as three indices and keeps no pointer to the vertices they select. Queries that
// need positions therefore take the vertex array on each call, and the same triangle measured
// against another array gives that array's answer. Queries on the references alone, such as
// HasVertex and IsDegenerate, need no array.
class IndexedTriangle {
public:
    // Leaves mVRef uninitialised, so fill it before any call that reads it.
    IndexedTriangle() {}
    // Stores the references in the order given, checking neither range nor duplicates: (5, 5, 7)
    // is kept as it stands.
    IndexedTriangle(dTriIndex r0, dTriIndex r1, dTriIndex r2)
    {
        mVRef[0] = r0;
        mVRef[1] = r1;
        mVRef[2] = r2;
    }

    void Flip();
    float Area(const Point *verts) const;
    float Perimeter(const Point *verts) const;
    float Compacity(const Point *verts) const;
    void Normal(const Point *verts, Point &normal) const;
    void DenormalizedNormal(const Point *verts, Point &normal) const;
    void Center(const Point *verts, Point &center) const;
    void CenteredNormal(const Point *verts, Point &normal) const;
    void RandomPoint(const Point *verts, Point &random) const;
    bool IsVisible(const Point *verts, const Point &source) const;
    bool BackfaceCulling(const Point *verts, const Point &source) const;
    float ComputeOcclusionPotential(const Point *verts, const Point &view) const;
    bool ReplaceVertex(dTriIndex oldref, dTriIndex newref);
    bool IsDegenerate() const;
    bool HasVertex(dTriIndex ref) const;
    bool HasVertex(dTriIndex ref, dTriIndex *index) const;
    unsigned char FindEdge(dTriIndex vref0, dTriIndex vref1) const;
    dTriIndex OppositeVertex(dTriIndex vref0, dTriIndex vref1) const;
    void GetVRefs(unsigned char edgenb, dTriIndex &vref0, dTriIndex &vref1, dTriIndex &vref2) const;
    float MinEdgeLength(const Point *verts) const;
    float MaxEdgeLength(const Point *verts) const;
    void ComputePoint(const Point *verts, float u, float v, Point &pt, dTriIndex *nearvtx = nullptr) const;
    float Angle(const IndexedTriangle &tri, const Point *verts) const;
    bool Equal(const IndexedTriangle &tri) const;

    // The sole data member of a class without virtual functions; another field or a virtual would
    // change the size and break reading client index triples in place.
    dTriIndex mVRef[3];

private:
    Triangle corners(const Point *verts) const;
};

} // namespace QirMaths

#endif
