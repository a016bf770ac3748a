// Heightfields: the data object with its sample grid, the collider's scratch records and the
// heightfield geom.
#ifndef KORV_SRC_HEIGHTFIELD_H
#define KORV_SRC_HEIGHTFIELD_H

#include <stddef.h>
#include <korv/collision.h>
#include "checks.h"
#include "collision_kernel.h"

#define HEIGHTFIELDMAXCONTACTPERCELL 10

struct dxHeightfieldData {
    dReal m_fWidth;
    dReal m_fDepth;
    dReal m_fSampleWidth;
    dReal m_fSampleDepth;
    dReal m_fSampleZXAspect;
    dReal m_fInvSampleWidth;
    dReal m_fInvSampleDepth;
    dReal m_fHalfWidth;
    dReal m_fHalfDepth;
    dReal m_fMinHeight;
    dReal m_fMaxHeight;
    dReal m_fThickness;
    dReal m_fScale;
    dReal m_fOffset;
    int m_nWidthSamples;
    int m_nDepthSamples;
    int m_bCopyHeightData;
    int m_bWrapMode;
    int m_nGetHeightMode;  // 0 callback, 1 unsigned 8-bit, 2 signed 16-bit, 3 float, 4 double
    const void *m_pHeightData;
    void *m_pUserData;
    dContactGeom m_contacts[HEIGHTFIELDMAXCONTACTPERCELL];  // the collider's scratch records
    dHeightfieldGetHeight *m_pGetHeightCallback;

    dxHeightfieldData();
    ~dxHeightfieldData();
    void SetData(int nWidthSamples, int nDepthSamples, dReal fWidth, dReal fDepth, dReal fScale, dReal fOffset,
                 dReal fThickness, int bWrapMode);
    void ComputeHeightBounds();
    // A build has run: the sample counts are at least 2.
    bool IsBuilt() const { return m_nWidthSamples >= 2 && m_nDepthSamples >= 2; }
    // Pointer-sized: in a 64-bit build an array may hold more samples than an int counts.
    size_t SampleCount() const { return (size_t)m_nWidthSamples * (size_t)m_nDepthSamples; }
    dReal GetHeight(int x, int z) const;
    dReal GetHeight(dReal x, dReal z) const;
    // The bounds from the raw extremes: scaled and offset, ordered (a negative scale swaps them),
    // the lower one lowered by the thickness.
    void SetScaledBounds(dReal rawMin, dReal rawMax);
    void FreeCopy();
};

// ---- Scratch records of the collider ----

struct HeightFieldVertex {
    dVector3 vertex;  // grid-frame position
    int coords[2];    // sample indices x, z
    bool state;       // true: not to be tested in the vertex pass
};

struct HeightFieldTriangle {
    HeightFieldVertex *vertices[3];
    dReal planeDef[4];  // unit normal and d with normal·p = d
    dReal maxAAAB;      // the highest of its vertex heights
    bool isUp;          // the first triangle of its cell
    bool state;         // true: placed in a plane already, or handled

    void setMinMax()
    {
        maxAAAB = vertices[0]->vertex[1];
        if (vertices[1]->vertex[1] > maxAAAB) maxAAAB = vertices[1]->vertex[1];
        if (vertices[2]->vertex[1] > maxAAAB) maxAAAB = vertices[2]->vertex[1];
    }
};

struct HeightFieldPlane {
    HeightFieldTriangle **trianglelist;
    size_t trianglelistReservedSize;
    size_t trianglelistCurrentSize;
    dReal maxAAAB;
    dReal planeDef[4];

    HeightFieldPlane() : trianglelist(NULL), trianglelistReservedSize(0), trianglelistCurrentSize(0), maxAAAB(0) {}
    ~HeightFieldPlane() { delete[] trianglelist; }

    void resetTriangleListSize(size_t newSize)
    {
        if (trianglelistReservedSize < newSize) {
            delete[] trianglelist;
            trianglelistReservedSize = newSize;
            trianglelist = new HeightFieldTriangle *[newSize];
        }
        trianglelistCurrentSize = 0;
    }
    void addTriangle(HeightFieldTriangle *tri)
    {
        dIASSERT(trianglelistCurrentSize < trianglelistReservedSize);
        trianglelist[trianglelistCurrentSize++] = tri;
    }
    void setMinMax()
    {
        if (trianglelistCurrentSize > 0) {
            maxAAAB = trianglelist[0]->maxAAAB;
            for (size_t k = 1; k < trianglelistCurrentSize; k++) {
                if (trianglelist[k]->maxAAAB > maxAAAB) maxAAAB = trianglelist[k]->maxAAAB;
            }
        }
    }
};

// ---- The frame of the other geom's colliders ----

// The zone's cells, triangles and vertices live in the grid frame. The other geom's colliders
// work there too, except under cells far larger than the geom: a plane offset or a vertex
// position measured from the grid's origin then keeps too few digits for the geom, so its
// colliders work in the geom's own frame, the grid frame moved to `origin` (the geom's
// grid-frame position, in double precision), where the geom stands at zero.
struct HeightfieldShapeFrame {
    bool relative;
    double origin[3];

    // A grid-frame point in the colliders' frame, and back.
    void fromGrid(dReal *out, const dReal *grid) const
    {
        for (int i = 0; i < 3; i++) {
            out[i] = relative ? (dReal)((double)grid[i] - origin[i]) : grid[i];
        }
    }
    void toGrid(dReal *out, const dReal *local) const
    {
        for (int i = 0; i < 3; i++) {
            out[i] = relative ? (dReal)((double)local[i] + origin[i]) : local[i];
        }
    }
    dReal heightFromGrid(dReal h) const { return relative ? (dReal)((double)h - origin[1]) : h; }
};

// ---- The geom ----

struct dxHeightfield : public dxGeom {
    dxHeightfieldData *m_p_data;
    HeightFieldPlane **tempPlaneBuffer;
    HeightFieldPlane *tempPlaneInstances;
    size_t tempPlaneBufferSize;
    HeightFieldTriangle *tempTriangleBuffer;
    size_t tempTriangleBufferSize;
    HeightFieldVertex **tempHeightBuffer;
    HeightFieldVertex *tempHeightInstances;
    size_t tempHeightBufferSizeX;
    size_t tempHeightBufferSizeZ;

    enum {
        TEMP_PLANE_BUFFER_ELEMENT_COUNT_ALIGNMENT = 4,
        TEMP_HEIGHT_BUFFER_ELEMENT_COUNT_ALIGNMENT_X = 4,
        TEMP_HEIGHT_BUFFER_ELEMENT_COUNT_ALIGNMENT_Z = 4,
        TEMP_TRIANGLE_BUFFER_ELEMENT_COUNT_ALIGNMENT = 1
    };

    dxHeightfield(dSpaceID space, dxHeightfieldData *data, int bPlaceable);
    ~dxHeightfield();
    void computeAABB() override;

    // gridBox: o2's box in the grid frame; o2 itself stands in the colliders' frame of `frame`.
    int dCollideHeightfieldZone(int minX, int maxX, int minZ, int maxZ, dxGeom *o2, const dReal *gridBox,
                                const HeightfieldShapeFrame &frame, int numMaxContacts, int flags,
                                dContactGeom *contact, int skip);
    void sortPlanes(size_t numPlanes);

    static size_t AlignBufferSize(size_t value, size_t alignment)
    {
        dIASSERT((alignment & (alignment - 1)) == 0);
        return (value + (alignment - 1)) & ~(alignment - 1);
    }
    void allocateTriangleBuffer(size_t numTri);
    void resetTriangleBuffer();
    void allocatePlaneBuffer(size_t numTri);
    void resetPlaneBuffer();
    void allocateHeightBuffer(size_t numX, size_t numZ);
    void resetHeightBuffer();
};

#endif
