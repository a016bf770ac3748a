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

    int dCollideHeightfieldZone(int minX, int maxX, int minZ, int maxZ, dxGeom *o2, int numMaxContacts, int flags,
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
