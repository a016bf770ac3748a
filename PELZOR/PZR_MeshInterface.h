// The mesh interface: a view of the host's triangle mesh (counts, index and vertex arrays, byte
// strides) through which every part of the collision-tree component fetches triangles.
#ifndef PELZOR_PZR_MESHINTERFACE_H
#define PELZOR_PZR_MESHINTERFACE_H

#include "PELZOR/Qir/QirIndexedTriangle.h"
#include "PELZOR/Qir/QirPoint.h"

#include <stddef.h>

namespace Pelzor {

// The three corners of one fetched triangle, in index order.
struct VertexPointers {
    const QirMaths::Point *Vertex[3];
};

// The corners and the three vertex indices of one fetched triangle.
struct VertexPointersEx {
    VertexPointers vp;
    dTriIndex Index[3];
};

// Scratch room of the caller of a fetch, where double-precision corners are converted to floats.
typedef QirMaths::Point ConversionArea[3];

// Per-axis minimum and maximum of a fetched triangle's three corners.
inline void ComputeMinMax(QirMaths::Point &min, QirMaths::Point &max, const VertexPointers &vp)
{
    min = *vp.Vertex[0];
    max = *vp.Vertex[0];
    min.Min(*vp.Vertex[1]);
    max.Max(*vp.Vertex[1]);
    min.Min(*vp.Vertex[2]);
    max.Max(*vp.Vertex[2]);
}

class MeshInterface;
typedef void (MeshInterface::*TriangleFetchProc)(VertexPointers &vp, udword index, ConversionArea vc) const;
typedef void (MeshInterface::*ExTriangleFetchProc)(VertexPointersEx &vpe, udword index, ConversionArea vc) const;

class MeshInterface {
public:
    MeshInterface();
    ~MeshInterface();

    udword GetNbTriangles() const { return mNbTris; }
    udword GetNbVertices() const { return mNbVerts; }
    void SetNbTriangles(udword nb) { mNbTris = nb; }
    void SetNbVertices(udword nb) { mNbVerts = nb; }
    const QirMaths::IndexedTriangle *GetTris() const { return mTris; }
    const QirMaths::Point *GetVerts() const { return mVerts; }
    udword GetTriStride() const { return mTriStride; }
    udword GetVertexStride() const { return mVertexStride; }

    bool IsValid() const { return mNbTris && mNbVerts && mTris && mVerts; }
    bool SetPointers(const QirMaths::IndexedTriangle *tris, const QirMaths::Point *verts);
    bool SetStrides(udword tri_stride = 12, udword vertex_stride = 12);
    // true: the records hold floats; false: they hold doubles, converted on each fetch.
    void SetSingle(bool single);

    // Single-precision records, the common case, are read in place here rather than through the
    // fetch's indirect call (the fetch itself does the same).
    void GetTriangle(VertexPointers &vp, udword index, ConversionArea vc) const
    {
        if (mFetchTriangle == &MeshInterface::FetchTriangleFromSingles) {
            FetchSingles(vp, index);
            return;
        }
        (this->*mFetchTriangle)(vp, index, vc);
    }
    void GetExTriangle(VertexPointersEx &vpe, udword index, ConversionArea vc) const
    {
        (this->*mFetchExTriangle)(vpe, index, vc);
    }

    void FetchTriangleFromSingles(VertexPointers &vp, udword index, ConversionArea vc) const;
    void FetchTriangleFromDoubles(VertexPointers &vp, udword index, ConversionArea vc) const;
    void FetchExTriangleFromSingles(VertexPointersEx &vpe, udword index, ConversionArea vc) const;
    void FetchExTriangleFromDoubles(VertexPointersEx &vpe, udword index, ConversionArea vc) const;

    // A single-precision mesh's records, as its fetch reads them (the ray walk reads them so too).
    // Record offsets are formed in the pointer width: a 32-bit product would wrap for meshes whose
    // arrays pass 4 GiB, which the 64-bit builds can address.
    const dTriIndex *TriangleRecord(udword index) const
    {
        return reinterpret_cast<const dTriIndex *>(reinterpret_cast<const unsigned char *>(mTris) +
                                                   size_t(index) * size_t(mTriStride));
    }
    const unsigned char *VertexRecord(dTriIndex vertex) const
    {
        return reinterpret_cast<const unsigned char *>(mVerts) + size_t(vertex) * size_t(mVertexStride);
    }
    void FetchSingles(VertexPointers &vp, udword index) const
    {
        const dTriIndex *refs = TriangleRecord(index);
        for (udword k = 0; k < 3; k++) {
            vp.Vertex[k] = reinterpret_cast<const QirMaths::Point *>(VertexRecord(refs[k]));
        }
    }

    udword CheckTopology() const;
    bool RemapClient(udword nb_indices, const dTriIndex *permutation) const;

    udword mNbTris;
    udword mNbVerts;
    udword mTriStride;
    udword mVertexStride;
    TriangleFetchProc mFetchTriangle;
    ExTriangleFetchProc mFetchExTriangle;
    const QirMaths::IndexedTriangle *mTris;
    const QirMaths::Point *mVerts;

};

} // namespace Pelzor

#endif
