// Triangle fetching from the host's arrays in single or double precision, the degenerate-triangle
// count and the reordering of the host's triangle array.

#include "PZR_MeshInterface.h"

#include <new>
#include <stddef.h>

namespace Pelzor {

MeshInterface::MeshInterface()
    : mNbTris(0), mNbVerts(0), mTriStride(12), mVertexStride(12),
      mFetchTriangle(&MeshInterface::FetchTriangleFromSingles),
      mFetchExTriangle(&MeshInterface::FetchExTriangleFromSingles), mTris(nullptr), mVerts(nullptr)
{
}

MeshInterface::~MeshInterface()
{
}

bool MeshInterface::SetPointers(const QirMaths::IndexedTriangle *tris, const QirMaths::Point *verts)
{
    if (!tris || !verts) {
        return false;
    }
    mTris = tris;
    mVerts = verts;
    return true;
}

// Three 32-bit indices and three floats both take 12 bytes: no record can be narrower.
bool MeshInterface::SetStrides(udword tri_stride, udword vertex_stride)
{
    if (tri_stride < 12 || vertex_stride < 12) {
        return false;
    }
    mTriStride = tri_stride;
    mVertexStride = vertex_stride;
    return true;
}

void MeshInterface::SetSingle(bool single)
{
    if (single) {
        mFetchTriangle = &MeshInterface::FetchTriangleFromSingles;
        mFetchExTriangle = &MeshInterface::FetchExTriangleFromSingles;
    } else {
        mFetchTriangle = &MeshInterface::FetchTriangleFromDoubles;
        mFetchExTriangle = &MeshInterface::FetchExTriangleFromDoubles;
    }
}

void MeshInterface::FetchTriangleFromSingles(VertexPointers &vp, udword index, ConversionArea) const
{
    FetchSingles(vp, index);
}

// Each corner's three doubles are rounded to the nearest floats into the caller's area.
void MeshInterface::FetchTriangleFromDoubles(VertexPointers &vp, udword index, ConversionArea vc) const
{
    const dTriIndex *refs = TriangleRecord(index);
    for (udword k = 0; k < 3; k++) {
        const double *v = reinterpret_cast<const double *>(VertexRecord(refs[k]));
        vc[k].Set(float(v[0]), float(v[1]), float(v[2]));
        vp.Vertex[k] = &vc[k];
    }
}

void MeshInterface::FetchExTriangleFromSingles(VertexPointersEx &vpe, udword index, ConversionArea vc) const
{
    FetchTriangleFromSingles(vpe.vp, index, vc);
    const dTriIndex *refs = TriangleRecord(index);
    for (udword k = 0; k < 3; k++) {
        vpe.Index[k] = refs[k];
    }
}

void MeshInterface::FetchExTriangleFromDoubles(VertexPointersEx &vpe, udword index, ConversionArea vc) const
{
    FetchTriangleFromDoubles(vpe.vp, index, vc);
    const dTriIndex *refs = TriangleRecord(index);
    for (udword k = 0; k < 3; k++) {
        vpe.Index[k] = refs[k];
    }
}

// Equal vertex pointers mean a repeated vertex index (single precision); converted corners always
// lie at three different places of the area, so the double-precision count is 0.
udword MeshInterface::CheckTopology() const
{
    udword degenerate = 0;
    VertexPointers vp;
    ConversionArea vc;
    for (udword i = 0; i < mNbTris; i++) {
        GetTriangle(vp, i, vc);
        if (vp.Vertex[0] == vp.Vertex[1] || vp.Vertex[1] == vp.Vertex[2] || vp.Vertex[2] == vp.Vertex[0]) {
            degenerate++;
        }
    }
    return degenerate;
}

// Record i receives the indices of former triangle permutation[i]; the bytes of a wider record
// beyond its three indices stay in place. The host's array is written through the const view the
// interface keeps (it is the host's own array, handed over for this purpose).
bool MeshInterface::RemapClient(udword nb_indices, const dTriIndex *permutation) const
{
    if (!nb_indices || !permutation || nb_indices != mNbTris) {
        return false;
    }
    QirMaths::IndexedTriangle *copy = new (std::nothrow) QirMaths::IndexedTriangle[mNbTris];
    if (!copy) {
        return false;
    }
    for (udword i = 0; i < mNbTris; i++) {
        const dTriIndex *refs = TriangleRecord(i);
        copy[i] = QirMaths::IndexedTriangle(refs[0], refs[1], refs[2]);
    }
    for (udword i = 0; i < mNbTris; i++) {
        dTriIndex *refs = const_cast<dTriIndex *>(TriangleRecord(i));
        const QirMaths::IndexedTriangle &source = copy[permutation[i]];
        refs[0] = source.mVRef[0];
        refs[1] = source.mVRef[1];
        refs[2] = source.mVRef[2];
    }
    delete[] copy;
    return true;
}

} // namespace Pelzor
