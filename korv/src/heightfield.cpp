// Heightfields: the data object (a grid of height samples over the local x-z plane, y up, from a
// callback or a sample array), the heightfield geom that places it, its bounds, and its collider.
// The collider turns the cells under the other geom into triangles, merges coplanar triangles into
// planes and asks the other geom's plane collider for contacts on each, keeping those that fall on
// the plane's triangles; larger shapes then get a pass over the grid vertices that poke into them.

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"
#include "heightfield.h"

// ---- The data object ----

dxHeightfieldData::dxHeightfieldData()
{
    m_fWidth = m_fDepth = m_fSampleWidth = m_fSampleDepth = m_fSampleZXAspect = 0;
    m_fInvSampleWidth = m_fInvSampleDepth = m_fHalfWidth = m_fHalfDepth = 0;
    m_fMinHeight = m_fMaxHeight = m_fThickness = m_fScale = m_fOffset = 0;
    m_nWidthSamples = m_nDepthSamples = 0;
    m_bCopyHeightData = m_bWrapMode = m_nGetHeightMode = 0;
    m_pHeightData = NULL;
    m_pUserData = NULL;
    memset(m_contacts, 0, sizeof(m_contacts));
    m_pGetHeightCallback = NULL;
}

void dxHeightfieldData::FreeCopy()
{
    if (m_bCopyHeightData && m_pHeightData != NULL) {
        switch (m_nGetHeightMode) {
        case 1:
            dIASSERT(m_pHeightData);
            delete[] (const unsigned char *)m_pHeightData;
            break;
        case 2:
            dIASSERT(m_pHeightData);
            delete[] (const short *)m_pHeightData;
            break;
        case 3:
            dIASSERT(m_pHeightData);
            delete[] (const float *)m_pHeightData;
            break;
        case 4:
            dIASSERT(m_pHeightData);
            delete[] (const double *)m_pHeightData;
            break;
        default:
            break;
        }
    }
    m_pHeightData = NULL;
    m_bCopyHeightData = 0;
}

dxHeightfieldData::~dxHeightfieldData() { FreeCopy(); }

// Spacing = extent / (samples − 1), in floating point.
void dxHeightfieldData::SetData(int nWidthSamples, int nDepthSamples, dReal fWidth, dReal fDepth, dReal fScale,
                                dReal fOffset, dReal fThickness, int bWrapMode)
{
    dIASSERT(fWidth > REAL( 0.0 ));
    dIASSERT(fDepth > REAL( 0.0 ));
    dIASSERT(nWidthSamples > 0);
    dIASSERT(nDepthSamples > 0);
    m_fWidth = fWidth;
    m_fDepth = fDepth;
    m_fHalfWidth = fWidth / REAL(2.0);
    m_fHalfDepth = fDepth / REAL(2.0);
    m_fScale = fScale;
    m_fOffset = fOffset;
    m_fThickness = fThickness;
    m_nWidthSamples = nWidthSamples;
    m_nDepthSamples = nDepthSamples;
    m_fSampleWidth = m_fWidth / (m_nWidthSamples - REAL(1.0));
    m_fSampleDepth = m_fDepth / (m_nDepthSamples - REAL(1.0));
    m_fSampleZXAspect = m_fSampleDepth / m_fSampleWidth;
    m_fInvSampleWidth = REAL(1.0) / m_fSampleWidth;
    m_fInvSampleDepth = REAL(1.0) / m_fSampleDepth;
    m_bWrapMode = bWrapMode;
}

void dxHeightfieldData::SetScaledBounds(dReal rawMin, dReal rawMax)
{
    const dReal a = m_fOffset + m_fScale * rawMin;
    const dReal b = m_fOffset + m_fScale * rawMax;
    m_fMinHeight = (a < b ? a : b) - m_fThickness;
    m_fMaxHeight = a < b ? b : a;
}

template <class T>
static void rawExtremes(const T *data, int n, dReal &lo, dReal &hi)
{
    lo = dInfinity;
    hi = -dInfinity;
    for (int i = 0; i < n; i++) {
        const dReal v = (dReal)data[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
}

void dxHeightfieldData::ComputeHeightBounds()
{
    const int n = m_nWidthSamples * m_nDepthSamples;
    dReal lo, hi;
    switch (m_nGetHeightMode) {
    case 1: rawExtremes((const unsigned char *)m_pHeightData, n, lo, hi); break;
    case 2: rawExtremes((const short *)m_pHeightData, n, lo, hi); break;
    case 3: rawExtremes((const float *)m_pHeightData, n, lo, hi); break;
    case 4: rawExtremes((const double *)m_pHeightData, n, lo, hi); break;
    default: return;
    }
    SetScaledBounds(lo, hi);
}

// Wrapped, the period is samples − 1 (the last row and column repeat the first); otherwise the
// indices are clamped to the grid.
dReal dxHeightfieldData::GetHeight(int x, int z) const
{
    if (m_bWrapMode) {
        const int px = m_nWidthSamples - 1, pz = m_nDepthSamples - 1;
        x %= px;
        if (x < 0) x += px;
        z %= pz;
        if (z < 0) z += pz;
    } else {
        x = x < 0 ? 0 : (x > m_nWidthSamples - 1 ? m_nWidthSamples - 1 : x);
        z = z < 0 ? 0 : (z > m_nDepthSamples - 1 ? m_nDepthSamples - 1 : z);
    }
    const int i = x + z * m_nWidthSamples;
    dReal raw;
    switch (m_nGetHeightMode) {
    case 0: raw = m_pGetHeightCallback(m_pUserData, x, z); break;
    case 1: raw = ((const unsigned char *)m_pHeightData)[i]; break;
    case 2: raw = ((const short *)m_pHeightData)[i]; break;
    case 3: raw = ((const float *)m_pHeightData)[i]; break;
    case 4: raw = (dReal)((const double *)m_pHeightData)[i]; break;
    default: raw = 0; break;
    }
    return raw * m_fScale + m_fOffset;
}

// Linear over the triangle of the cell that holds (x, z); the cell is split along its diagonal
// from (i+1, k) to (i, k+1), the lower triangle taking the diagonal itself.
dReal dxHeightfieldData::GetHeight(dReal x, dReal z) const
{
    const int i = (int)dFloor(x * m_fInvSampleWidth);
    const int k = (int)dFloor(z * m_fInvSampleDepth);
    const dReal fx = (x - i * m_fSampleWidth) * m_fInvSampleWidth;
    const dReal fz = (z - k * m_fSampleDepth) * m_fInvSampleDepth;
    if (fx + fz <= REAL(1.0)) {
        const dReal h0 = GetHeight(i, k);
        return h0 + fx * (GetHeight(i + 1, k) - h0) + fz * (GetHeight(i, k + 1) - h0);
    }
    const dReal h0 = GetHeight(i + 1, k + 1);
    return h0 + (REAL(1.0) - fz) * (GetHeight(i + 1, k) - h0) + (REAL(1.0) - fx) * (GetHeight(i, k + 1) - h0);
}

extern "C" dxHeightfieldData *dGeomHeightfieldDataCreate(void)
{
    return new dxHeightfieldData();
}

extern "C" void dGeomHeightfieldDataDestroy(dxHeightfieldData *d)
{
    dUASSERT(d, "argument not Heightfield data");
    delete d;
}

extern "C" void dGeomHeightfieldDataBuildCallback(dxHeightfieldData *d, void *pUserData,
                                                  dHeightfieldGetHeight *pCallback, dReal width, dReal depth,
                                                  int widthSamples, int depthSamples, dReal scale, dReal offset,
                                                  dReal thickness, int bWrap)
{
    dUASSERT(d, "argument not Heightfield data");
    dIASSERT(pCallback);
    dIASSERT(widthSamples >= 2);
    dIASSERT(depthSamples >= 2);
    d->FreeCopy();
    d->m_nGetHeightMode = 0;
    d->m_pUserData = pUserData;
    d->m_pGetHeightCallback = pCallback;
    d->SetData(widthSamples, depthSamples, width, depth, scale, offset, thickness, bWrap);
    d->m_fMinHeight = -dInfinity;
    d->m_fMaxHeight = dInfinity;
}

// The argument checks of the array builds, made in each build function so that the reports name it.
#define CHECK_ARRAY_BUILD_ARGUMENTS()                  \
    do {                                               \
        dUASSERT(d, "Argument not Heightfield data");  \
        dIASSERT(pHeightData);                         \
        dIASSERT(widthSamples >= 2);                   \
        dIASSERT(depthSamples >= 2);                   \
    } while (0)

// The array builds share everything but the element type.
template <class T>
static void buildFromArray(dxHeightfieldData *d, const T *pHeightData, int bCopyHeightData, int mode, dReal width,
                           dReal depth, int widthSamples, int depthSamples, dReal scale, dReal offset,
                           dReal thickness, int bWrap)
{
    d->FreeCopy();
    d->SetData(widthSamples, depthSamples, width, depth, scale, offset, thickness, bWrap);
    d->m_nGetHeightMode = mode;
    d->m_bCopyHeightData = bCopyHeightData;
    if (bCopyHeightData) {
        const size_t n = (size_t)d->m_nWidthSamples * (size_t)d->m_nDepthSamples;
        T *copy = new T[n];
        d->m_pHeightData = copy;
        dIASSERT(d->m_pHeightData);
        memcpy(copy, pHeightData, sizeof(T) * n);
    } else {
        d->m_pHeightData = pHeightData;
    }
    d->ComputeHeightBounds();
}

extern "C" void dGeomHeightfieldDataBuildByte(dxHeightfieldData *d, const unsigned char *pHeightData,
                                              int bCopyHeightData, dReal width, dReal depth, int widthSamples,
                                              int depthSamples, dReal scale, dReal offset, dReal thickness,
                                              int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    buildFromArray(d, pHeightData, bCopyHeightData, 1, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataBuildShort(dxHeightfieldData *d, const short *pHeightData, int bCopyHeightData,
                                               dReal width, dReal depth, int widthSamples, int depthSamples,
                                               dReal scale, dReal offset, dReal thickness, int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    buildFromArray(d, pHeightData, bCopyHeightData, 2, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataBuildSingle(dxHeightfieldData *d, const float *pHeightData, int bCopyHeightData,
                                                dReal width, dReal depth, int widthSamples, int depthSamples,
                                                dReal scale, dReal offset, dReal thickness, int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    buildFromArray(d, pHeightData, bCopyHeightData, 3, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataBuildDouble(dxHeightfieldData *d, const double *pHeightData,
                                                int bCopyHeightData, dReal width, dReal depth, int widthSamples,
                                                int depthSamples, dReal scale, dReal offset, dReal thickness,
                                                int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    buildFromArray(d, pHeightData, bCopyHeightData, 4, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataSetBounds(dxHeightfieldData *d, dReal minHeight, dReal maxHeight)
{
    dUASSERT(d, "Argument not Heightfield data");
    d->SetScaledBounds(minHeight, maxHeight);
}

dxHeightfield::dxHeightfield(dSpaceID space, dxHeightfieldData *data, int bPlaceable)
    : dxGeom(space, bPlaceable),
      tempPlaneBuffer(NULL),
      tempPlaneInstances(NULL),
      tempPlaneBufferSize(0),
      tempTriangleBuffer(NULL),
      tempTriangleBufferSize(0),
      tempHeightBuffer(NULL),
      tempHeightInstances(NULL),
      tempHeightBufferSizeX(0),
      tempHeightBufferSizeZ(0)
{
    type = dHeightfieldClass;
    m_p_data = data;
}

dxHeightfield::~dxHeightfield()
{
    resetTriangleBuffer();
    resetPlaneBuffer();
    resetHeightBuffer();
}

void dxHeightfield::allocateTriangleBuffer(size_t numTri)
{
    const size_t n = AlignBufferSize(numTri, TEMP_TRIANGLE_BUFFER_ELEMENT_COUNT_ALIGNMENT);
    tempTriangleBufferSize = n;
    tempTriangleBuffer = new HeightFieldTriangle[n];
}

void dxHeightfield::resetTriangleBuffer()
{
    delete[] tempTriangleBuffer;
    tempTriangleBuffer = NULL;
    tempTriangleBufferSize = 0;
}

void dxHeightfield::allocatePlaneBuffer(size_t numTri)
{
    const size_t n = AlignBufferSize(numTri, TEMP_PLANE_BUFFER_ELEMENT_COUNT_ALIGNMENT);
    tempPlaneBufferSize = n;
    tempPlaneBuffer = new HeightFieldPlane *[n];
    tempPlaneInstances = new HeightFieldPlane[n];
    for (size_t i = 0; i < n; i++) {
        tempPlaneBuffer[i] = &tempPlaneInstances[i];
    }
}

void dxHeightfield::resetPlaneBuffer()
{
    delete[] tempPlaneInstances;
    delete[] tempPlaneBuffer;
    tempPlaneInstances = NULL;
    tempPlaneBuffer = NULL;
    tempPlaneBufferSize = 0;
}

void dxHeightfield::allocateHeightBuffer(size_t numX, size_t numZ)
{
    const size_t nx = AlignBufferSize(numX, TEMP_HEIGHT_BUFFER_ELEMENT_COUNT_ALIGNMENT_X);
    const size_t nz = AlignBufferSize(numZ, TEMP_HEIGHT_BUFFER_ELEMENT_COUNT_ALIGNMENT_Z);
    tempHeightBufferSizeX = nx;
    tempHeightBufferSizeZ = nz;
    tempHeightBuffer = new HeightFieldVertex *[nx];
    tempHeightInstances = new HeightFieldVertex[nx * nz];
    for (size_t i = 0; i < nx; i++) {
        tempHeightBuffer[i] = tempHeightInstances + i * nz;
    }
}

void dxHeightfield::resetHeightBuffer()
{
    delete[] tempHeightInstances;
    delete[] tempHeightBuffer;
    tempHeightInstances = NULL;
    tempHeightBuffer = NULL;
    tempHeightBufferSizeX = 0;
    tempHeightBufferSizeZ = 0;
}

// t·R[i][j] for an offset t along local axis j, where t may be infinite: a zero entry contributes
// nothing (instead of the NaN of 0·∞).
static dReal rotatedOffset(dReal t, dReal r)
{
    if (r == 0) {
        return 0;
    }
    return t * r;
}

void dxHeightfield::computeAABB()
{
    const dxHeightfieldData *d = m_p_data;
    if (d == NULL) {
        // no data: an empty box at the geom's position (or the origin)
        for (int i = 0; i < 3; i++) {
            const dReal p = (gflags & GEOM_PLACEABLE) ? final_posr->pos[i] : REAL(0.0);
            aabb[2 * i] = aabb[2 * i + 1] = p;
        }
        return;
    }
    if (d->m_bWrapMode) {
        if (gflags & GEOM_PLACEABLE) {
            dInfiniteAABB(this, aabb);
        } else {
            aabb[0] = -dInfinity;
            aabb[1] = dInfinity;
            aabb[2] = d->m_fMinHeight;
            aabb[3] = d->m_fMaxHeight;
            aabb[4] = -dInfinity;
            aabb[5] = dInfinity;
        }
        return;
    }
    if (!(gflags & GEOM_PLACEABLE)) {
        aabb[0] = -d->m_fHalfWidth;
        aabb[1] = d->m_fHalfWidth;
        aabb[2] = d->m_fMinHeight;
        aabb[3] = d->m_fMaxHeight;
        aabb[4] = -d->m_fHalfDepth;
        aabb[5] = d->m_fHalfDepth;
        return;
    }
    // Each local axis j spans [lo_j, hi_j]; along world axis i it contributes the smaller and the
    // larger of lo_j·R[i][j] and hi_j·R[i][j].
    const dReal lo[3] = {-d->m_fHalfWidth, d->m_fMinHeight, -d->m_fHalfDepth};
    const dReal hi[3] = {d->m_fHalfWidth, d->m_fMaxHeight, d->m_fHalfDepth};
    const dReal *R = final_posr->R;
    const dReal *P = final_posr->pos;
    for (int i = 0; i < 3; i++) {
        dReal mn = P[i], mx = P[i];
        for (int j = 0; j < 3; j++) {
            const dReal a = rotatedOffset(lo[j], R[i * 4 + j]);
            const dReal b = rotatedOffset(hi[j], R[i * 4 + j]);
            mn += a < b ? a : b;
            mx += a < b ? b : a;
        }
        aabb[2 * i] = mn;
        aabb[2 * i + 1] = mx;
    }
}

extern "C" dxGeom *dCreateHeightfield(dxSpace *space, dxHeightfieldData *data, int bPlaceable)
{
    return dGeomCreated(new dxHeightfield(space, data, bPlaceable));
}

extern "C" void dGeomHeightfieldSetHeightfieldData(dxGeom *g, dxHeightfieldData *d)
{
    dUASSERT(g && g->type == dHeightfieldClass, "argument not a heightfield");
    ((dxHeightfield *)g)->m_p_data = d;
}

extern "C" dxHeightfieldData *dGeomHeightfieldGetHeightfieldData(dxGeom *g)
{
    dUASSERT(g && g->type == dHeightfieldClass, "argument not a heightfield");
    return ((dxHeightfield *)g)->m_p_data;
}

// ---- The collider ----

// The ray collider against a mesh takes the mesh first.
static int dCollideRayTrimesh(dxGeom *ray, dxGeom *trimesh, int flags, dContactGeom *contact, int skip)
{
    return dCollideRTL(trimesh, ray, flags, contact, skip);
}

typedef dReal dGeomPointDepthFn(dGeomID g, dReal x, dReal y, dReal z);

// Whether pos (x and z) lies on the triangle whose corner is CellCorner: the up triangle
// (P00, P10, P01) takes the cell's lower x and z edges, the down triangle (P11, P10, P01) the
// diagonal from P10 to P01.
static bool IsOnHeightfield2(const dxHeightfieldData *d, const HeightFieldVertex *CellCorner, const dReal *pos,
                             bool isABC)
{
    const dReal sw = d->m_fSampleWidth, sd = d->m_fSampleDepth;
    const dReal cx = (dReal)CellCorner->coords[0], cz = (dReal)CellCorner->coords[1];
    const dReal *c = CellCorner->vertex;
    if (isABC) {
        if (c[0] > pos[0] || pos[0] >= (cx + 1) * sw || c[2] > pos[2] || pos[2] >= (cz + 1) * sd) {
            return false;
        }
        return ((cz + 1) * sd - pos[2]) > (pos[0] - c[0]) * d->m_fSampleZXAspect;
    }
    if (pos[0] >= c[0] || (cx - 1) * sw > pos[0] || pos[2] >= c[2] || (cz - 1) * sd > pos[2]) {
        return false;
    }
    return (pos[0] - (cx - 1) * sw) * d->m_fSampleZXAspect >= c[2] - pos[2];
}

static bool planesDiffer(const dReal *a, const dReal *b)
{
    return !(dFabs(a[0] - b[0]) < FLT_EPSILON && dFabs(a[1] - b[1]) < FLT_EPSILON &&
             dFabs(a[2] - b[2]) < FLT_EPSILON && dFabs(a[3] - b[3]) < FLT_EPSILON);
}

// Planes in ascending order of their highest point, by neighbour swaps; planes within FLT_EPSILON
// of each other keep their order.
static bool DescendingPlaneSort(const HeightFieldPlane *A, const HeightFieldPlane *B)
{
    return (A->maxAAAB - B->maxAAAB) > FLT_EPSILON;
}

void dxHeightfield::sortPlanes(size_t numPlanes)
{
    bool has_swapped;
    do {
        has_swapped = false;
        for (size_t i = 0; i + 1 < numPlanes; i++) {
            if (DescendingPlaneSort(tempPlaneBuffer[i], tempPlaneBuffer[i + 1])) {
                HeightFieldPlane *tmp = tempPlaneBuffer[i];
                tempPlaneBuffer[i] = tempPlaneBuffer[i + 1];
                tempPlaneBuffer[i + 1] = tmp;
                has_swapped = true;
            }
        }
    } while (has_swapped);
}

static inline dContactGeom *contactAt(dContactGeom *contact, int index, int skip)
{
    return (dContactGeom *)((char *)contact + (ptrdiff_t)index * skip);
}

// The other geom's plane collider, its ray collider for probing grid vertices and its point-depth
// function (which, where it exists, replaces the probe).
struct ZoneRoutines {
    dColliderFn *plane;
    dColliderFn *ray;
    dGeomPointDepthFn *depth;
};

static ZoneRoutines routinesFor(int geomClass)
{
    ZoneRoutines r = {NULL, NULL, NULL};
    switch (geomClass) {
    case dSphereClass: r = {dCollideSpherePlane, dCollideRaySphere, dGeomSpherePointDepth}; break;
    case dBoxClass: r = {dCollideBoxPlane, dCollideRayBox, dGeomBoxPointDepth}; break;
    case dCapsuleClass: r = {dCollideCapsulePlane, dCollideRayCapsule, dGeomCapsulePointDepth}; break;
    case dCylinderClass: r = {dCollideCylinderPlane, dCollideRayCylinder, NULL}; break;
    case dRayClass: r = {dCollideRayPlane, NULL, NULL}; break;
    case dConvexClass: r = {dCollideConvexPlane, dCollideRayConvex, NULL}; break;
    case dTriMeshClass: r = {dCollideTrimeshPlane, dCollideRayTrimesh, NULL}; break;
    default: dIASSERT(0); break;
    }
    return r;
}

int dxHeightfield::dCollideHeightfieldZone(int minX, int maxX, int minZ, int maxZ, dxGeom *o2, int numMaxContacts,
                                           int flags, dContactGeom *contact, int skip)
{
    dxHeightfieldData *const d = m_p_data;
    int numTerrainContacts = 0;
    const dReal minO2Height = o2->aabb[2];
    const dReal maxO2Height = o2->aabb[3];

    // 1. The zone's vertices.
    const size_t numX = (size_t)(maxX - minX) + 1;
    const size_t numZ = (size_t)(maxZ - minZ) + 1;
    if (tempHeightBufferSizeX < numX || tempHeightBufferSizeZ < numZ) {
        resetHeightBuffer();
        allocateHeightBuffer(numX, numZ);
    }
    dReal minY = dInfinity, maxY = -dInfinity;
    for (size_t i = 0; i < numX; i++) {
        const int x = minX + (int)i;
        for (size_t k = 0; k < numZ; k++) {
            const int z = minZ + (int)k;
            HeightFieldVertex &v = tempHeightBuffer[i][k];
            const dReal h = d->GetHeight(x, z);
            v.vertex[0] = x * d->m_fSampleWidth;
            v.vertex[1] = h;
            v.vertex[2] = z * d->m_fSampleDepth;
            v.vertex[3] = 0;
            v.coords[0] = x;
            v.coords[1] = z;
            v.state = false;
            minY = h < minY ? h : minY;
            maxY = h > maxY ? h : maxY;
        }
    }

    // 2. Wholly above the zone.
    if (minO2Height - maxY > -FLT_EPSILON) {
        return 0;
    }
    // 3. Wholly below the zone: pushed up as a whole. The test lets the geom's top reach up to
    // FLT_EPSILON above the lowest sample; that overlap within rounding is a touch, depth 0, never
    // a negative depth.
    if (minY - maxO2Height > -FLT_EPSILON) {
        contact->pos[0] = o2->final_posr->pos[0];
        contact->pos[1] = minY;
        contact->pos[2] = o2->final_posr->pos[2];
        contact->normal[0] = 0;
        contact->normal[1] = -1;
        contact->normal[2] = 0;
        contact->depth = minY - maxO2Height > 0 ? minY - maxO2Height : 0;
        contact->side1 = -1;
        contact->side2 = -1;
        return 1;
    }

    // 4. and 5.
    const ZoneRoutines routines = routinesFor(o2->type);
    dxPlane myplane(NULL, 0, 1, 0, 0);
    dxPlane *const sliding_plane = &myplane;

    // 6. A flat zone is one plane.
    if (maxY - minY < FLT_EPSILON) {
        sliding_plane->p[0] = 0;
        sliding_plane->p[1] = 1;
        sliding_plane->p[2] = 0;
        sliding_plane->p[3] = minY;
        dGeomMoved(sliding_plane);
        numTerrainContacts = routines.plane(o2, sliding_plane, flags, contact, skip);
        dIASSERT(numTerrainContacts <= numMaxContacts);
        // On a field that does not wrap, the plane ends at the grid's edges.
        int kept = 0;
        for (int i = 0; i < numTerrainContacts; i++) {
            dContactGeom *c = contactAt(contact, i, skip);
            if (!d->m_bWrapMode && (c->pos[0] < 0 || c->pos[0] > d->m_fWidth || c->pos[2] < 0 ||
                                    c->pos[2] > d->m_fDepth)) {
                continue;
            }
            if (kept != i) {
                memcpy(contactAt(contact, kept, skip), c, sizeof(dContactGeom));
            }
            dContactGeom *out = contactAt(contact, kept, skip);
            out->normal[0] = 0;
            out->normal[1] = -1;
            out->normal[2] = 0;
            // The plane collider took o2 first: its side (a mesh triangle) belongs on side2.
            const int o2Side = out->side1;
            out->side1 = out->side2;
            out->side2 = o2Side;
            kept++;
        }
        return kept;
    }

    // 7. Triangles of the cells that reach above the geom's lowest point.
    const size_t maxTri = 2 * (size_t)(maxX - minX) * (size_t)(maxZ - minZ);
    if (tempTriangleBufferSize < maxTri) {
        resetTriangleBuffer();
        allocateTriangleBuffer(maxTri);
    }
    bool needFurtherPasses;
    if (o2->type == dTriMeshClass) {
        needFurtherPasses = true;
    } else if (o2->type == dRayClass) {
        needFurtherPasses = false;
    } else {
        needFurtherPasses = (o2->aabb[1] - o2->aabb[0]) * d->m_fInvSampleWidth > REAL(1.5) ||
                            (o2->aabb[5] - o2->aabb[4]) * d->m_fInvSampleDepth > REAL(1.5);
    }
    size_t numTri = 0;
    for (int x = 0; x < maxX - minX; x++) {
        for (int z = 0; z < maxZ - minZ; z++) {
            HeightFieldVertex *A = &tempHeightBuffer[x][z];
            HeightFieldVertex *B = &tempHeightBuffer[x + 1][z];
            HeightFieldVertex *C = &tempHeightBuffer[x][z + 1];
            HeightFieldVertex *D = &tempHeightBuffer[x + 1][z + 1];
            const bool isACollide = A->vertex[1] > minO2Height;
            const bool isBCollide = B->vertex[1] > minO2Height;
            const bool isCCollide = C->vertex[1] > minO2Height;
            const bool isDCollide = D->vertex[1] > minO2Height;
            A->state = !isACollide;
            B->state = !isBCollide;
            C->state = !isCCollide;
            D->state = !isDCollide;
            if (isACollide || isBCollide || isCCollide) {
                HeightFieldTriangle &t = tempTriangleBuffer[numTri++];
                t.state = false;
                t.isUp = true;
                t.vertices[0] = A;
                t.vertices[1] = B;
                t.vertices[2] = C;
            }
            if (isBCollide || isCCollide || isDCollide) {
                HeightFieldTriangle &t = tempTriangleBuffer[numTri++];
                t.state = false;
                t.isUp = false;
                t.vertices[0] = D;
                t.vertices[1] = B;
                t.vertices[2] = C;
            }
            // In a valley along the diagonal, the diagonal's vertices cannot poke into anything.
            if (needFurtherPasses && (isBCollide || isCCollide)) {
                const dReal ha = A->vertex[1], hb = B->vertex[1], hc = C->vertex[1], hd = D->vertex[1];
                if (ha > hc && ha > hb && hd > hc && hd > hb) {
                    B->state = true;
                    C->state = true;
                }
            }
        }
    }
    dIASSERT(numTri != 0);

    // 8. Each triangle's plane: (third − first) × (second − first) for an up triangle, the reverse
    // for a down one, both pointing up.
    for (size_t k = 0; k < numTri; k++) {
        HeightFieldTriangle &t = tempTriangleBuffer[k];
        dVector3 e0, e1, n;
        dSubtractVectors3(e0, t.vertices[2]->vertex, t.vertices[0]->vertex);
        dSubtractVectors3(e1, t.vertices[1]->vertex, t.vertices[0]->vertex);
        if (t.isUp) {
            dCalcVectorCross3(n, e0, e1);
        } else {
            dCalcVectorCross3(n, e1, e0);
        }
        if (!_dSafeNormalize3(n)) {
            // cell corners too far out for their spacing to survive rounding
            n[0] = 0;
            n[1] = 1;
            n[2] = 0;
        }
        t.planeDef[0] = n[0];
        t.planeDef[1] = n[1];
        t.planeDef[2] = n[2];
        t.planeDef[3] = dCalcVectorDot3(n, t.vertices[0]->vertex);
        t.setMinMax();
    }

    // 9. Coplanar triangles merged into planes.
    if (tempPlaneBufferSize < numTri) {
        resetPlaneBuffer();
        allocatePlaneBuffer(numTri);
    }
    size_t numPlanes = 0;
    for (size_t k = 0; k < numTri; k++) {
        HeightFieldTriangle &t = tempTriangleBuffer[k];
        if (t.state) {
            continue;
        }
        HeightFieldPlane *plane = tempPlaneBuffer[numPlanes++];
        plane->resetTriangleListSize(numTri - k);
        plane->addTriangle(&t);
        for (int j = 0; j < 4; j++) {
            plane->planeDef[j] = t.planeDef[j];
        }
        for (size_t m = k + 1; m < numTri; m++) {
            HeightFieldTriangle &other = tempTriangleBuffer[m];
            if (!other.state && !planesDiffer(other.planeDef, t.planeDef)) {
                plane->addTriangle(&other);
                other.state = true;
            }
        }
        t.state = true;
        plane->setMinMax();
    }
    sortPlanes(numPlanes);

    // 11. The plane pass.
    const int planeFlags = (flags & (int)0xFFFF0000) | HEIGHTFIELDMAXCONTACTPERCELL;
    for (size_t k = 0; k < numPlanes; k++) {
        HeightFieldPlane *plane = tempPlaneBuffer[k];
        for (int j = 0; j < 4; j++) {
            sliding_plane->p[j] = plane->planeDef[j];
        }
        dGeomMoved(sliding_plane);
        const int numPlaneContacts =
            routines.plane(o2, sliding_plane, planeFlags, d->m_contacts, (int)sizeof(dContactGeom));
        bool anyWritten = false;
        for (int i = 0; i < numPlaneContacts; i++) {
            const dContactGeom &pc = d->m_contacts[i];
            for (size_t t = 0; t < plane->trianglelistCurrentSize; t++) {
                const HeightFieldTriangle *tri = plane->trianglelist[t];
                if (IsOnHeightfield2(d, tri->vertices[0], pc.pos, tri->isUp)) {
                    dContactGeom *out = contactAt(contact, numTerrainContacts, skip);
                    dCopyVector3(out->pos, pc.pos);
                    out->normal[0] = -plane->planeDef[0];
                    out->normal[1] = -plane->planeDef[1];
                    out->normal[2] = -plane->planeDef[2];
                    out->depth = pc.depth;
                    // the plane collider took o2 first: its side goes to side2
                    out->side1 = pc.side2;
                    out->side2 = pc.side1;
                    numTerrainContacts++;
                    anyWritten = true;
                    if (numTerrainContacts == numMaxContacts) {
                        return numTerrainContacts;
                    }
                    break;
                }
            }
        }
        for (size_t t = 0; t < plane->trianglelistCurrentSize; t++) {
            HeightFieldTriangle *tri = plane->trianglelist[t];
            if (anyWritten) {
                tri->vertices[0]->state = true;
                tri->vertices[1]->state = true;
                tri->vertices[2]->state = true;
            } else {
                tri->state = false;
            }
        }
    }

    // 12. The vertex pass. A vertex above the geom's lowest point may lie inside the geom; its depth
    // is how far the geom must rise to clear it, that is the distance from the vertex down along
    // −normal to where the probe leaves the geom (the probe starts inside, so the ray colliders
    // report that exit). Any exit lies within the geom's box, so the box diagonal is long enough.
    if (needFurtherPasses) {
        dxRay tempRay(NULL, 1);
        const dReal *ab = o2->aabb;
        const dReal probeLength =
            dSqrt((ab[1] - ab[0]) * (ab[1] - ab[0]) + (ab[3] - ab[2]) * (ab[3] - ab[2]) +
                  (ab[5] - ab[4]) * (ab[5] - ab[4])) + REAL(1e-3);
        const int probeFlags = (flags & (int)0xFFFF0000) | 1;
        for (size_t k = 0; k < numTri; k++) {
            HeightFieldTriangle &t = tempTriangleBuffer[k];
            if (t.state) {
                continue;
            }
            for (int j = 0; j < 3; j++) {
                HeightFieldVertex *v = t.vertices[j];
                if (v->state) {
                    continue;
                }
                dReal depth = 0;
                bool collides = false;
                int o2Side = -1;
                if (routines.depth != NULL) {
                    depth = routines.depth(o2, v->vertex[0], v->vertex[1], v->vertex[2]);
                    collides = depth > FLT_EPSILON;
                } else {
                    dCopyVector3(tempRay.final_posr->pos, v->vertex);
                    tempRay.final_posr->R[2] = -t.planeDef[0];
                    tempRay.final_posr->R[6] = -t.planeDef[1];
                    tempRay.final_posr->R[10] = -t.planeDef[2];
                    tempRay.length = probeLength;
                    dGeomMoved(&tempRay);
                    if (routines.ray(&tempRay, o2, probeFlags, d->m_contacts, (int)sizeof(dContactGeom)) != 0) {
                        collides = true;
                        depth = d->m_contacts[0].depth;
                        // the mesh's ray collider takes the mesh first: its triangle is in side1
                        o2Side = o2->type == dTriMeshClass ? d->m_contacts[0].side1 : -1;
                    }
                }
                if (collides) {
                    dContactGeom *out = contactAt(contact, numTerrainContacts, skip);
                    dCopyVector3(out->pos, v->vertex);
                    out->normal[0] = -t.planeDef[0];
                    out->normal[1] = -t.planeDef[1];
                    out->normal[2] = -t.planeDef[2];
                    out->depth = depth;
                    out->side1 = -1;
                    out->side2 = o2Side;
                    numTerrainContacts++;
                    if (numTerrainContacts == numMaxContacts) {
                        return numTerrainContacts;
                    }
                    v->state = true;
                }
            }
        }
    }
    return numTerrainContacts;
}

// A cell index bound from a grid coordinate: one float step outwards, then floor or ceil, with
// the value kept inside the int range before converting (a box may reach ±1e30 or infinity).
static int cellBound(dReal coord, bool lower)
{
    const dReal stepped = nextafterf(coord, lower ? -dInfinity : dInfinity);
    double v = lower ? floor((double)stepped) : ceil((double)stepped);
    const double limit = (double)(INT_MAX / 4);
    if (!(v > -limit)) v = -limit;  // also a NaN
    if (v > limit) v = limit;
    return (int)v;
}

// Keeps a cell range [lo, hi] within the grid. On a wrapped field a range longer than one period
// would only repeat cells: the first period serves (its coordinates stay small, where the far
// ends of a huge box would lose every digit of the cell positions).
static void clampRange(int &lo, int &hi, int samples, bool wrap)
{
    if (wrap) {
        const int period = samples - 1;
        if (hi - lo > period) {
            lo = 0;
            hi = period;
        }
        return;
    }
    if (lo < 0) lo = 0;
    if (hi > samples - 1) hi = samples - 1;
}

int dCollideHeightfield(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dHeightfieldClass);
    dIASSERT((flags & NUMC_MASK) >= 1);

    dxHeightfield *terrain = (dxHeightfield *)o1;
    const dxHeightfieldData *d = terrain->m_p_data;
    if (d == NULL || !d->IsBuilt()) {
        return 0;
    }
    const int numMaxTerrainContacts = flags & NUMC_MASK;
    int numTerrainContacts = 0;

    // 2. The other geom's pose, box and flags, restored on the way out.
    dVector3 posbak;
    dMatrix3 Rbak;
    dReal aabbbak[6];
    const int gflagsbak = o2->gflags;
    dCopyVector3(posbak, o2->final_posr->pos);
    memcpy(Rbak, o2->final_posr->R, sizeof(dMatrix3));
    memcpy(aabbbak, o2->aabb, sizeof(aabbbak));

    // 3. and 4. Into the grid frame: the heightfield's local frame shifted by the half sizes.
    const bool placeable = (terrain->gflags & GEOM_PLACEABLE) != 0;
    if (placeable) {
        const dReal *R = terrain->final_posr->R;
        dVector3 rel;
        dSubtractVectors3(rel, posbak, terrain->final_posr->pos);
        dMultiply1_331(o2->final_posr->pos, R, rel);
        dMultiply1_333(o2->final_posr->R, R, Rbak);
    }
    o2->final_posr->pos[0] += d->m_fHalfWidth;
    o2->final_posr->pos[2] += d->m_fHalfDepth;
    o2->computeAABB();

    // 5. A geom beside a field that does not wrap touches nothing.
    const bool wrap = d->m_bWrapMode != 0;
    if (wrap || !(o2->aabb[0] > d->m_fWidth || o2->aabb[4] > d->m_fDepth || o2->aabb[1] < 0 || o2->aabb[5] < 0)) {
        // 6. The cells under the geom's box.
        int nMinX = cellBound(o2->aabb[0] * d->m_fInvSampleWidth, true);
        int nMaxX = cellBound(o2->aabb[1] * d->m_fInvSampleWidth, false);
        int nMinZ = cellBound(o2->aabb[4] * d->m_fInvSampleDepth, true);
        int nMaxZ = cellBound(o2->aabb[5] * d->m_fInvSampleDepth, false);
        clampRange(nMinX, nMaxX, d->m_nWidthSamples, wrap);
        clampRange(nMinZ, nMaxZ, d->m_nDepthSamples, wrap);
        // A box that reaches the far edge exactly can round to an empty range: no cells, no contacts.
        if (nMinX < nMaxX && nMinZ < nMaxZ) {
            numTerrainContacts = terrain->dCollideHeightfieldZone(nMinX, nMaxX, nMinZ, nMaxZ, o2, numMaxTerrainContacts,
                                                                  flags, contact, skip);
            dIASSERT(numTerrainContacts <= numMaxTerrainContacts);
        }
    }

    // 8. Every contact names the heightfield and the other geom.
    for (int i = 0; i < numTerrainContacts; i++) {
        dContactGeom *c = contactAt(contact, i, skip);
        c->g1 = o1;
        c->g2 = o2;
    }

    // 9. The other geom as it was.
    dCopyVector3(o2->final_posr->pos, posbak);
    memcpy(o2->final_posr->R, Rbak, sizeof(dMatrix3));
    memcpy(o2->aabb, aabbbak, sizeof(aabbbak));
    o2->gflags = gflagsbak;

    // 10. Contacts back from the grid frame.
    for (int i = 0; i < numTerrainContacts; i++) {
        dContactGeom *c = contactAt(contact, i, skip);
        c->pos[0] -= d->m_fHalfWidth;
        c->pos[2] -= d->m_fHalfDepth;
        if (placeable) {
            dVector3 p, n;
            dMultiply0_331(p, terrain->final_posr->R, c->pos);
            dAddVectors3(c->pos, p, terrain->final_posr->pos);
            dMultiply0_331(n, terrain->final_posr->R, c->normal);
            dCopyVector3(c->normal, n);
        }
    }
    return numTerrainContacts;
}
