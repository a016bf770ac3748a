// Heightfields: the data object (a grid of height samples over the local x-z plane, y up, from a
// callback or a sample array), the heightfield geom that places it, its bounds, and its collider.
// The collider turns the cells under the other geom into triangles, merges coplanar triangles into
// planes and asks the other geom's plane collider for contacts on each, keeping those that fall on
// the plane's triangles; larger shapes then get a pass over the grid vertices that poke into them.

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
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

namespace {

template <class T>
void RawExtremes(const T *data, size_t n, dReal &lo, dReal &hi)
{
    lo = dInfinity;
    hi = -dInfinity;
    for (size_t i = 0; i < n; i++) {
        const dReal v = (dReal)data[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
}

}  // namespace

void dxHeightfieldData::ComputeHeightBounds()
{
    const size_t n = SampleCount();
    dReal lo, hi;
    switch (m_nGetHeightMode) {
    case 1: RawExtremes((const unsigned char *)m_pHeightData, n, lo, hi); break;
    case 2: RawExtremes((const short *)m_pHeightData, n, lo, hi); break;
    case 3: RawExtremes((const float *)m_pHeightData, n, lo, hi); break;
    case 4: RawExtremes((const double *)m_pHeightData, n, lo, hi); break;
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
    // pointer-sized: a grid may hold more samples than an int counts
    const size_t i = (size_t)x + (size_t)z * (size_t)m_nWidthSamples;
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

namespace {

// Whether an array of that many samples of `size` bytes fits the address space: in a 32-bit build
// two sample counts can multiply past it, and the count would wrap.
bool SamplesAddressable(int widthSamples, int depthSamples, size_t size)
{
    const uint64_t n = (uint64_t)widthSamples * (uint64_t)depthSamples;
    return n <= (uint64_t)(SIZE_MAX / size);
}

// The argument checks of the array builds, made in each build function so that the reports name it.
#define CHECK_ARRAY_BUILD_ARGUMENTS()                                                        \
    do {                                                                                     \
        dUASSERT(d, "Argument not Heightfield data");                                        \
        dIASSERT(pHeightData);                                                               \
        dIASSERT(widthSamples >= 2);                                                         \
        dIASSERT(depthSamples >= 2);                                                         \
        dAASSERT(SamplesAddressable(widthSamples, depthSamples, sizeof(*pHeightData)));      \
    } while (0)

// The array builds share everything but the element type.
template <class T>
void BuildFromArray(dxHeightfieldData *d, const T *pHeightData, int bCopyHeightData, int mode, dReal width,
                    dReal depth, int widthSamples, int depthSamples, dReal scale, dReal offset, dReal thickness,
                    int bWrap)
{
    d->FreeCopy();
    d->SetData(widthSamples, depthSamples, width, depth, scale, offset, thickness, bWrap);
    d->m_nGetHeightMode = mode;
    d->m_bCopyHeightData = bCopyHeightData;
    if (bCopyHeightData) {
        const size_t n = d->SampleCount();
        T *copy = new T[n];
        d->m_pHeightData = copy;
        dIASSERT(d->m_pHeightData);
        memcpy(copy, pHeightData, sizeof(T) * n);
    } else {
        d->m_pHeightData = pHeightData;
    }
    d->ComputeHeightBounds();
}

}  // namespace

extern "C" void dGeomHeightfieldDataBuildByte(dxHeightfieldData *d, const unsigned char *pHeightData,
                                              int bCopyHeightData, dReal width, dReal depth, int widthSamples,
                                              int depthSamples, dReal scale, dReal offset, dReal thickness,
                                              int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    BuildFromArray(d, pHeightData, bCopyHeightData, 1, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataBuildShort(dxHeightfieldData *d, const short *pHeightData, int bCopyHeightData,
                                               dReal width, dReal depth, int widthSamples, int depthSamples,
                                               dReal scale, dReal offset, dReal thickness, int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    BuildFromArray(d, pHeightData, bCopyHeightData, 2, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataBuildSingle(dxHeightfieldData *d, const float *pHeightData, int bCopyHeightData,
                                                dReal width, dReal depth, int widthSamples, int depthSamples,
                                                dReal scale, dReal offset, dReal thickness, int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    BuildFromArray(d, pHeightData, bCopyHeightData, 3, width, depth, widthSamples, depthSamples, scale, offset,
                   thickness, bWrap);
}

extern "C" void dGeomHeightfieldDataBuildDouble(dxHeightfieldData *d, const double *pHeightData,
                                                int bCopyHeightData, dReal width, dReal depth, int widthSamples,
                                                int depthSamples, dReal scale, dReal offset, dReal thickness,
                                                int bWrap)
{
    CHECK_ARRAY_BUILD_ARGUMENTS();
    BuildFromArray(d, pHeightData, bCopyHeightData, 4, width, depth, widthSamples, depthSamples, scale, offset,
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

namespace {

// t·R[i][j] for an offset t along local axis j, where t may be infinite: a zero entry contributes
// nothing (instead of the NaN of 0·∞).
dReal RotatedOffset(dReal t, dReal r)
{
    if (r == 0) {
        return 0;
    }
    return t * r;
}

}  // namespace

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
            const dReal a = RotatedOffset(lo[j], R[i * 4 + j]);
            const dReal b = RotatedOffset(hi[j], R[i * 4 + j]);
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

namespace {

// The ray collider against a mesh takes the mesh first.
int dCollideRayTrimesh(dxGeom *ray, dxGeom *trimesh, int flags, dContactGeom *contact, int skip)
{
    return dCollideRTL(trimesh, ray, flags, contact, skip);
}

typedef dReal dGeomPointDepthFn(dGeomID g, dReal x, dReal y, dReal z);

// Whether pos (x and z) lies on the triangle whose corner is CellCorner: the up triangle
// (P00, P10, P01) takes the cell's lower x and z edges, the down triangle (P11, P10, P01) the
// diagonal from P10 to P01. The cells' upper edges belong to the next cells, except on the far
// edges of a field that does not wrap, where no next cell follows: there the down triangle takes
// them, so that the grid's last sample lines are on the field too.
bool IsOnHeightfield2(const dxHeightfieldData *d, const HeightFieldVertex *CellCorner, const dReal *pos, bool isABC)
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
    const bool farX = !d->m_bWrapMode && CellCorner->coords[0] == d->m_nWidthSamples - 1;
    const bool farZ = !d->m_bWrapMode && CellCorner->coords[1] == d->m_nDepthSamples - 1;
    if ((farX ? pos[0] > c[0] : pos[0] >= c[0]) || (cx - 1) * sw > pos[0] ||
        (farZ ? pos[2] > c[2] : pos[2] >= c[2]) || (cz - 1) * sd > pos[2]) {
        return false;
    }
    if (farX && pos[0] >= c[0]) {
        return true;  // on the far x edge, which the diagonal test would judge through rounding
    }
    return (pos[0] - (cx - 1) * sw) * d->m_fSampleZXAspect >= c[2] - pos[2];
}

bool PlanesDiffer(const dReal *a, const dReal *b)
{
    return !(dFabs(a[0] - b[0]) < FLT_EPSILON && dFabs(a[1] - b[1]) < FLT_EPSILON &&
             dFabs(a[2] - b[2]) < FLT_EPSILON && dFabs(a[3] - b[3]) < FLT_EPSILON);
}

// Planes in ascending order of their highest point, by neighbour swaps; planes within FLT_EPSILON
// of each other keep their order.
bool DescendingPlaneSort(const HeightFieldPlane *A, const HeightFieldPlane *B)
{
    return (A->maxAAAB - B->maxAAAB) > FLT_EPSILON;
}

}  // namespace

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

namespace {

// ---- The zone's samples and its contacts ----

// The zone's sample vertices in the geom's height buffer: numX columns (along x) of numZ vertices
// (along z), with the lowest and the highest of their heights.
struct ZoneSamples {
    HeightFieldVertex *const *columns;
    size_t numX, numZ;
    dReal minY, maxY;
};

// The caller's records as the passes fill them, in order, within the caller's budget. Each record
// written is named (the heightfield, then the other geom, and their sides) and counted; the pass
// that spends the budget ends the zone at once.
struct ZoneContacts {
    dxGeom *terrain, *other;
    dContactGeom *records;
    int skip;
    int budget;
    int count;

    dContactGeom *Next() const { return contactAt(records, count, skip); }
    // Names the record at Next() and counts it: whether that spends the budget.
    bool Add(int side1 = -1, int side2 = -1)
    {
        dSetContactGeoms(Next(), terrain, other, side1, side2);
        return ++count == budget;
    }
};

// Whether a grid vertex lies in a geom's box, above its lowest point (where the triangles start to
// count it as colliding) and not above its top.
bool VertexInBox(const dReal *v, const dReal *aabb)
{
    return v[0] >= aabb[0] && v[0] <= aabb[1] && v[1] > aabb[2] && v[1] <= aabb[3] && v[2] >= aabb[4] &&
           v[2] <= aabb[5];
}

bool AnyVertexInBox(HeightFieldVertex *const *columns, size_t numX, size_t numZ, const dReal *aabb)
{
    for (size_t i = 0; i < numX; i++) {
        for (size_t k = 0; k < numZ; k++) {
            if (VertexInBox(columns[i][k].vertex, aabb)) {
                return true;
            }
        }
    }
    return false;
}

// ---- The edge pass ----
//
// A narrow shape lying across a convex edge between two samples (a ridge line or a ridge across a
// cell's diagonal), with no sample inside its box, touches neither face where the face is: each
// plane's contact lies beyond that plane's triangles, over the other face. The edge itself is
// then the surface nearest to the shape. Work in double precision, in the colliders' frame.

double Dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void InFrame(double *out, const dReal *grid, const HeightfieldShapeFrame &frame)
{
    for (int i = 0; i < 3; i++) {
        out[i] = frame.relative ? (double)grid[i] - frame.origin[i] : (double)grid[i];
    }
}

// The unit normal of the face through an edge p–q and a third sample r, pointing up.
void FaceNormal(double *n, const dReal *p, const dReal *q, const dReal *r)
{
    const double e[3] = {(double)q[0] - p[0], (double)q[1] - p[1], (double)q[2] - p[2]};
    const double f[3] = {(double)r[0] - p[0], (double)r[1] - p[1], (double)r[2] - p[2]};
    n[0] = e[1] * f[2] - e[2] * f[1];
    n[1] = e[2] * f[0] - e[0] * f[2];
    n[2] = e[0] * f[1] - e[1] * f[0];
    const double len = sqrt(Dot3(n, n)) * (n[1] < 0 ? -1 : 1);
    for (int i = 0; i < 3; i++) {
        n[i] /= len;
    }
}

// An edge p–q of the grid with the faces p q r and p q s on either side. In plan the four samples
// form a parallelogram whose diagonals are p–q and r–s, with a common midpoint: the faces fold
// down away from the edge (meet convexly) where the edge's midpoint stands above that of r–s.
struct RidgeEdge {
    double p[3], q[3];  // ends in the colliders' frame
    double up[3];       // the unit bisector of the faces' normals, out of the terrain
};

bool ConvexEdgeInBox(RidgeEdge &edge, const HeightFieldVertex &p, const HeightFieldVertex &q,
                     const HeightFieldVertex &r, const HeightFieldVertex &s, const dReal *gridBox,
                     const HeightfieldShapeFrame &frame)
{
    const dReal *P = p.vertex, *Q = q.vertex;
    if (!((double)P[1] + Q[1] > (double)r.vertex[1] + s.vertex[1])) {
        return false;
    }
    if ((P[0] < Q[0] ? P[0] : Q[0]) > gridBox[1] || (P[0] > Q[0] ? P[0] : Q[0]) < gridBox[0] ||
        (P[2] < Q[2] ? P[2] : Q[2]) > gridBox[5] || (P[2] > Q[2] ? P[2] : Q[2]) < gridBox[4] ||
        (P[1] > Q[1] ? P[1] : Q[1]) <= gridBox[2]) {
        return false;
    }
    double n1[3], n2[3];
    FaceNormal(n1, P, Q, r.vertex);
    FaceNormal(n2, P, Q, s.vertex);
    const double sum[3] = {n1[0] + n2[0], n1[1] + n2[1], n1[2] + n2[2]};
    const double len = sqrt(Dot3(sum, sum));
    for (int i = 0; i < 3; i++) {
        edge.up[i] = sum[i] / len;
    }
    InFrame(edge.p, P, frame);
    InFrame(edge.q, Q, frame);
    return true;
}

// The closest points of segments a0 + s·da and b0 + t·db, s and t in [0, 1]: minimise
// |a0 + s·da − b0 − t·db|², whose stationary point solves the 2 × 2 system
//   (da·da) s − (da·db) t = −da·w,   (da·db) s − (db·db) t = −db·w,   w = a0 − b0,
// then clamp s, take the t nearest to that point and clamp it, and re-take s for the clamped t.
// Where db is a point or parallel to da, s starts from projecting b0 onto a (any s of the overlap
// of parallel segments is as near as any other).
void ClosestOnSegments(const double *a0, const double *da, const double *b0, const double *db, double &s, double &t)
{
    const double w[3] = {a0[0] - b0[0], a0[1] - b0[1], a0[2] - b0[2]};
    const double aa = Dot3(da, da), bb = Dot3(db, db), ab = Dot3(da, db), aw = Dot3(da, w), bw = Dot3(db, w);
    const double det = aa * bb - ab * ab;
    s = det > 1e-12 * aa * bb ? (ab * bw - bb * aw) / det : (aa > 0 ? -aw / aa : 0);
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    t = bb > 0 ? (ab * s + bw) / bb : 0;
    if (t < 0 || t > 1) {
        t = t < 0 ? 0 : 1;
        s = aa > 0 ? (ab * t - aw) / aa : 0;
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
    }
}

// A round shape (a sphere, a capsule: the points within `radius` of its core segment c0 + u·dc)
// across the edge: depth is the radius less the distance between the segments, the normal runs
// from the core's nearest point to the edge's, into the terrain; the contact stands on the edge.
bool RoundShapeOnEdge(const RidgeEdge &edge, const double *c0, const double *dc, double radius, double *at,
                      double *normal, double &depth)
{
    const double de[3] = {edge.q[0] - edge.p[0], edge.q[1] - edge.p[1], edge.q[2] - edge.p[2]};
    double t, u;
    ClosestOnSegments(edge.p, de, c0, dc, t, u);
    double away[3];
    for (int i = 0; i < 3; i++) {
        at[i] = edge.p[i] + t * de[i];
        away[i] = c0[i] + u * dc[i] - at[i];
    }
    const double dist = sqrt(Dot3(away, away));
    depth = radius - dist;
    if (!(depth > FLT_EPSILON)) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        normal[i] = dist > 0 ? -away[i] / dist : -edge.up[i];
    }
    return true;
}

// A box across the edge: its section by the upright plane through the edge (spanned by the edge
// and its bisector) is the convex hull of the corners in that plane and of the crossings of the
// segments between corners on either side of it. Over the edge's extent the section's lowest
// point along the bisector lies at a hull point or where the hull meets an end's line, which a
// pair of hull points straddles. Where that point lies below the edge, inside both faces, the
// box must rise that far along the bisector to clear the edge.
bool BoxOnEdge(const RidgeEdge &edge, const dxGeom *box, double *at, double *normal, double &depth)
{
    dVector3 sides;
    dGeomBoxGetLengths((dGeomID)box, sides);
    const dReal *R = box->final_posr->R, *c = box->final_posr->pos;
    const double de[3] = {edge.q[0] - edge.p[0], edge.q[1] - edge.p[1], edge.q[2] - edge.p[2]};
    const double ee = Dot3(de, de);
    double across[3] = {de[1] * edge.up[2] - de[2] * edge.up[1], de[2] * edge.up[0] - de[0] * edge.up[2],
                        de[0] * edge.up[1] - de[1] * edge.up[0]};
    const double alen = sqrt(Dot3(across, across));
    for (int i = 0; i < 3; i++) {
        across[i] /= alen;
    }
    double side[8], along[8], height[8];  // per corner: off the plane, along the edge, up
    for (int k = 0; k < 8; k++) {
        double rel[3];
        for (int i = 0; i < 3; i++) {
            rel[i] = (double)c[i] - edge.p[i];
            for (int j = 0; j < 3; j++) {
                rel[i] += ((k >> j) & 1 ? 0.5 : -0.5) * sides[j] * R[i * 4 + j];
            }
        }
        side[k] = Dot3(rel, across);
        along[k] = Dot3(rel, de) / ee;
        height[k] = Dot3(rel, edge.up);
    }
    double hullT[8 + 28], hullH[8 + 28];
    int n = 0;
    for (int k = 0; k < 8; k++) {
        if (side[k] == 0) {
            hullT[n] = along[k];
            hullH[n++] = height[k];
        }
        for (int m = k + 1; m < 8; m++) {
            if ((side[k] < 0 && side[m] > 0) || (side[k] > 0 && side[m] < 0)) {
                const double f = side[k] / (side[k] - side[m]);
                hullT[n] = along[k] + f * (along[m] - along[k]);
                hullH[n++] = height[k] + f * (height[m] - height[k]);
            }
        }
    }
    double lowT = 0, lowH = dInfinity;
    for (int k = 0; k < n; k++) {
        if (hullT[k] >= 0 && hullT[k] <= 1 && hullH[k] < lowH) {
            lowT = hullT[k];
            lowH = hullH[k];
        }
        for (int m = 0; m < n; m++) {
            for (double end = 0; end <= 1; end += 1) {
                if (hullT[k] < end && end < hullT[m]) {
                    const double h = hullH[k] + (end - hullT[k]) / (hullT[m] - hullT[k]) * (hullH[m] - hullH[k]);
                    if (h < lowH) {
                        lowT = end;
                        lowH = h;
                    }
                }
            }
        }
    }
    depth = -lowH;
    if (!(depth > FLT_EPSILON)) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        at[i] = edge.p[i] + lowT * de[i];
        normal[i] = -edge.up[i];
    }
    return true;
}

// The edge pass for one edge: a contact for a sphere, a capsule or a box that reaches into it (its
// position, normal and depth; the caller names it).
bool ShapeOnEdge(const RidgeEdge &edge, const dxGeom *o2, dContactGeom *out)
{
    double at[3], normal[3], depth = 0;
    bool touches = false;
    const dReal *pos = o2->final_posr->pos, *R = o2->final_posr->R;
    const double centre[3] = {pos[0], pos[1], pos[2]};
    if (o2->type == dSphereClass) {
        const double still[3] = {0, 0, 0};
        touches = RoundShapeOnEdge(edge, centre, still, dGeomSphereGetRadius((dGeomID)o2), at, normal, depth);
    } else if (o2->type == dCapsuleClass) {
        dReal radius, length;
        dGeomCapsuleGetParams((dGeomID)o2, &radius, &length);
        double c0[3], dc[3];
        for (int i = 0; i < 3; i++) {
            dc[i] = (double)R[i * 4 + 2] * length;
            c0[i] = centre[i] - 0.5 * dc[i];
        }
        touches = RoundShapeOnEdge(edge, c0, dc, radius, at, normal, depth);
    } else if (o2->type == dBoxClass) {
        touches = BoxOnEdge(edge, o2, at, normal, depth);
    }
    if (!touches) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        out->pos[i] = (dReal)at[i];
        out->normal[i] = (dReal)normal[i];
    }
    out->depth = (dReal)depth;
    return true;
}

// Every convex edge of the zone's grid inside the geom's box: the sample lines along x and along
// z between interior samples (the faces on either side belong to neighbouring cells), and each
// cell's diagonal, from (x + 1, z) to (x, z + 1).
void EdgePass(const ZoneSamples &zone, const dxGeom *o2, const dReal *gridBox, const HeightfieldShapeFrame &frame,
              ZoneContacts &out)
{
    if (o2->type != dSphereClass && o2->type != dCapsuleClass && o2->type != dBoxClass) {
        return;
    }
    HeightFieldVertex *const *v = zone.columns;
    const size_t numX = zone.numX, numZ = zone.numZ;
    RidgeEdge edge;
    for (size_t i = 0; i < numX; i++) {
        for (size_t k = 0; k < numZ; k++) {
            const bool alongX = i + 1 < numX && k > 0 && k + 1 < numZ;
            const bool alongZ = k + 1 < numZ && i > 0 && i + 1 < numX;
            const bool diagonal = i + 1 < numX && k + 1 < numZ;
            for (int which = 0; which < 3; which++) {
                bool found = false;
                if (which == 0 && alongX) {
                    found = ConvexEdgeInBox(edge, v[i][k], v[i + 1][k], v[i][k + 1], v[i + 1][k - 1], gridBox, frame);
                } else if (which == 1 && alongZ) {
                    found = ConvexEdgeInBox(edge, v[i][k], v[i][k + 1], v[i + 1][k], v[i - 1][k + 1], gridBox, frame);
                } else if (which == 2 && diagonal) {
                    found = ConvexEdgeInBox(edge, v[i + 1][k], v[i][k + 1], v[i][k], v[i + 1][k + 1], gridBox, frame);
                }
                if (found && ShapeOnEdge(edge, o2, out.Next()) && out.Add()) {
                    return;
                }
            }
        }
    }
}

// ---- The zone's phases ----

// The other geom's plane collider, its ray collider for probing grid vertices and its point-depth
// function (which, where it exists, replaces the probe).
struct ZoneRoutines {
    dColliderFn *plane;
    dColliderFn *ray;
    dGeomPointDepthFn *depth;
};

// The routines of a geom class; false for a class the collider table does not pair with a
// heightfield.
bool RoutinesFor(int geomClass, ZoneRoutines &r)
{
    switch (geomClass) {
    case dSphereClass: r = {dCollideSpherePlane, dCollideRaySphere, dGeomSpherePointDepth}; return true;
    case dBoxClass: r = {dCollideBoxPlane, dCollideRayBox, dGeomBoxPointDepth}; return true;
    case dCapsuleClass: r = {dCollideCapsulePlane, dCollideRayCapsule, dGeomCapsulePointDepth}; return true;
    case dCylinderClass: r = {dCollideCylinderPlane, dCollideRayCylinder, NULL}; return true;
    case dRayClass: r = {dCollideRayPlane, NULL, NULL}; return true;
    case dConvexClass: r = {dCollideConvexPlane, dCollideRayConvex, NULL}; return true;
    case dTriMeshClass: r = {dCollideTrimeshPlane, dCollideRayTrimesh, NULL}; return true;
    default: r = {NULL, NULL, NULL}; return false;
    }
}

// The zone's samples, in the grid frame: sample (x, z) at (x·m_fSampleWidth, its height,
// z·m_fSampleDepth), none of them kept out of the vertex pass yet. The height buffer is replaced
// when it has too few columns or too few rows for the zone.
ZoneSamples GatherZoneSamples(dxHeightfield &terrain, int minX, int maxX, int minZ, int maxZ)
{
    const dxHeightfieldData *d = terrain.m_p_data;
    const size_t numX = (size_t)(maxX - minX) + 1;
    const size_t numZ = (size_t)(maxZ - minZ) + 1;
    if (terrain.tempHeightBufferSizeX < numX || terrain.tempHeightBufferSizeZ < numZ) {
        terrain.resetHeightBuffer();
        terrain.allocateHeightBuffer(numX, numZ);
    }
    dReal minY = dInfinity, maxY = -dInfinity;
    for (size_t i = 0; i < numX; i++) {
        const int x = minX + (int)i;
        for (size_t k = 0; k < numZ; k++) {
            const int z = minZ + (int)k;
            HeightFieldVertex &v = terrain.tempHeightBuffer[i][k];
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
    const ZoneSamples zone = {terrain.tempHeightBuffer, numX, numZ, minY, maxY};
    return zone;
}

// A geom wholly below the zone is pushed up as a whole: one contact at its own x and z and the
// lowest sample's height, normal −y. The zone's test lets the geom's top reach up to FLT_EPSILON
// above the lowest sample; that overlap within rounding is a touch, depth 0, never a negative
// depth.
void PushUpFromBelow(const ZoneSamples &zone, const dxGeom *o2, dReal maxO2Height, const HeightfieldShapeFrame &frame,
                     ZoneContacts &out)
{
    dContactGeom *c = out.Next();
    c->pos[0] = o2->final_posr->pos[0];
    c->pos[1] = frame.heightFromGrid(zone.minY);
    c->pos[2] = o2->final_posr->pos[2];
    c->normal[0] = 0;
    c->normal[1] = -1;
    c->normal[2] = 0;
    c->depth = zone.minY - maxO2Height > 0 ? zone.minY - maxO2Height : 0;
    out.Add();
}

// The plane geom moved to the plane n·x = d, def = (n, d).
void MovePlane(dxPlane &plane, const dReal *def)
{
    for (int j = 0; j < 4; j++) {
        plane.p[j] = def[j];
    }
    dGeomMoved(&plane);
}

// A flat zone is one plane, and the plane collider's contacts, written straight into the caller's
// records, are the zone's. The collider took the pair as (o2, plane), with the plane's normal +y
// and o2's side (a mesh triangle) in side1; as (heightfield, o2) the normal turns round to −y and
// o2's side belongs on side2. On a field that does not wrap, the plane ends at the grid's edges:
// the contacts beyond them are dropped and the others close up.
int KeepFlatContactsOnField(const dxHeightfieldData &d, const HeightfieldShapeFrame &frame, int numPlaneContacts,
                            ZoneContacts &out)
{
    for (int i = 0; i < numPlaneContacts; i++) {
        dContactGeom *c = contactAt(out.records, i, out.skip);
        dVector3 g;
        frame.toGrid(g, c->pos);
        if (!d.m_bWrapMode && (g[0] < 0 || g[0] > d.m_fWidth || g[2] < 0 || g[2] > d.m_fDepth)) {
            continue;
        }
        dContactGeom *kept = out.Next();
        if (kept != c) {
            memcpy(kept, c, sizeof(dContactGeom));
        }
        kept->normal[0] = 0;
        kept->normal[1] = -1;
        kept->normal[2] = 0;
        out.Add(kept->side2, kept->side1);
    }
    return out.count;
}

// The vertex pass tests every zone vertex for a mesh and for a shape wider than 1.5 sample
// spacings. A narrower shape can still sit on a convex vertex (a peak, a ridge) with every
// plane's contact beyond that plane's triangles, and fall through: it gets the pass for the
// vertices inside its box, which are the only ones that can lie inside it.
bool IsWideShape(const dxGeom *o2, const dReal *gridBox, const dxHeightfieldData &d)
{
    if (o2->type == dTriMeshClass) {
        return true;
    }
    if (o2->type == dRayClass) {
        return false;
    }
    return (gridBox[1] - gridBox[0]) * d.m_fInvSampleWidth > REAL(1.5) ||
           (gridBox[5] - gridBox[4]) * d.m_fInvSampleDepth > REAL(1.5);
}

// The triangles of the cells that reach above the geom's lowest point, and the vertices' flags for
// the vertex pass. A corner collides where it stands above minO2Height; each cell writes the flags
// of its four corners, a corner that does not collide being kept out of the vertex pass, so that a
// vertex shared by several cells takes the flag of the last cell that writes it. Cell (x, z) gives
// its up triangle (P00, P10, P01) where one of those corners collides, and its down triangle
// (P11, P10, P01) likewise. The triangle buffer is replaced when it is too small for two triangles
// a cell.
size_t CutCellsIntoTriangles(dxHeightfield &terrain, const ZoneSamples &zone, dReal minO2Height,
                             bool needFurtherPasses)
{
    const size_t maxTri = 2 * (zone.numX - 1) * (zone.numZ - 1);
    if (terrain.tempTriangleBufferSize < maxTri) {
        terrain.resetTriangleBuffer();
        terrain.allocateTriangleBuffer(maxTri);
    }
    HeightFieldVertex *const *v = zone.columns;
    size_t numTri = 0;
    for (size_t x = 0; x + 1 < zone.numX; x++) {
        for (size_t z = 0; z + 1 < zone.numZ; z++) {
            HeightFieldVertex *A = &v[x][z];
            HeightFieldVertex *B = &v[x + 1][z];
            HeightFieldVertex *C = &v[x][z + 1];
            HeightFieldVertex *D = &v[x + 1][z + 1];
            const bool isACollide = A->vertex[1] > minO2Height;
            const bool isBCollide = B->vertex[1] > minO2Height;
            const bool isCCollide = C->vertex[1] > minO2Height;
            const bool isDCollide = D->vertex[1] > minO2Height;
            A->state = !isACollide;
            B->state = !isBCollide;
            C->state = !isCCollide;
            D->state = !isDCollide;
            if (isACollide || isBCollide || isCCollide) {
                HeightFieldTriangle &t = terrain.tempTriangleBuffer[numTri++];
                t.state = false;
                t.isUp = true;
                t.vertices[0] = A;
                t.vertices[1] = B;
                t.vertices[2] = C;
            }
            if (isBCollide || isCCollide || isDCollide) {
                HeightFieldTriangle &t = terrain.tempTriangleBuffer[numTri++];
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
    return numTri;
}

// A triangle's plane in the colliders' frame of a geom under cells far larger than itself: the
// unit normal from the edges and the offset d = n·(V0 − origin), both in double precision. The
// vertices stand thousands of geom sizes from the geom; a normal rounded to single precision and
// taken through V0 would miss the surface at the geom by its rounding times that lever, so the
// offset is formed with the double normal and only then rounded, where it is small.
void PlaneFromShape(HeightFieldTriangle &t, const double *origin)
{
    double v[3][3];
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            v[j][i] = (double)t.vertices[j]->vertex[i];
        }
    }
    double e0[3], e1[3];
    for (int i = 0; i < 3; i++) {
        e0[i] = v[2][i] - v[0][i];
        e1[i] = v[1][i] - v[0][i];
    }
    const double *a = t.isUp ? e0 : e1, *b = t.isUp ? e1 : e0;
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0)) {
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
    } else {
        for (int i = 0; i < 3; i++) {
            n[i] /= len;
        }
    }
    double offset = 0;
    for (int i = 0; i < 3; i++) {
        t.planeDef[i] = (dReal)n[i];
        offset += n[i] * (v[0][i] - origin[i]);
    }
    t.planeDef[3] = (dReal)offset;
}

// Each triangle's plane (n, d), n·p = d, pointing up, out of the terrain: n along
// (third − first) × (second − first) for an up triangle, the reverse for a down one. For the up
// triangle (P00, P10, P01) these edges are P01 − P00 = (0, ·, sd) and P10 − P00 = (sw, ·, 0),
// whose product has the y component sd·sw > 0; for the down triangle (P11, P10, P01) they are
// P01 − P11 = (−sw, ·, 0) and P10 − P11 = (0, ·, −sd), and (P10 − P11) × (P01 − P11) has the
// y component (−sd)·(−sw) > 0. In the grid frame d = n·V0; in the geom's own frame see
// PlaneFromShape.
void SetTrianglePlanes(HeightFieldTriangle *triangles, size_t numTri, const HeightfieldShapeFrame &frame)
{
    for (size_t k = 0; k < numTri; k++) {
        HeightFieldTriangle &t = triangles[k];
        if (frame.relative) {
            PlaneFromShape(t, frame.origin);
            t.setMinMax();
            continue;
        }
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
}

// Coplanar triangles merged into planes: each triangle not yet placed opens a plane, which every
// later unplaced triangle joins whose normal and offset each lie within FLT_EPSILON of the
// opener's (so at most the opener and all later triangles: its list's reserve). A placed triangle
// is marked in its state. The plane buffer is replaced when it is too small for one plane a
// triangle. Returns the number of planes.
size_t MergeCoplanarTriangles(dxHeightfield &terrain, size_t numTri)
{
    if (terrain.tempPlaneBufferSize < numTri) {
        terrain.resetPlaneBuffer();
        terrain.allocatePlaneBuffer(numTri);
    }
    size_t numPlanes = 0;
    for (size_t k = 0; k < numTri; k++) {
        HeightFieldTriangle &t = terrain.tempTriangleBuffer[k];
        if (t.state) {
            continue;
        }
        HeightFieldPlane *plane = terrain.tempPlaneBuffer[numPlanes++];
        plane->resetTriangleListSize(numTri - k);
        plane->addTriangle(&t);
        for (int j = 0; j < 4; j++) {
            plane->planeDef[j] = t.planeDef[j];
        }
        for (size_t m = k + 1; m < numTri; m++) {
            HeightFieldTriangle &other = terrain.tempTriangleBuffer[m];
            if (!other.state && !PlanesDiffer(other.planeDef, t.planeDef)) {
                plane->addTriangle(&other);
                other.state = true;
            }
        }
        t.state = true;
        plane->setMinMax();
    }
    return numPlanes;
}

// Whether a point of the colliders' frame lies on one of the plane's triangles (by its grid-frame
// x and z).
bool OnPlaneTriangles(const dxHeightfieldData &d, const HeightFieldPlane &plane, const dReal *pos,
                      const HeightfieldShapeFrame &frame)
{
    dVector3 onGrid;
    frame.toGrid(onGrid, pos);
    for (size_t t = 0; t < plane.trianglelistCurrentSize; t++) {
        const HeightFieldTriangle *tri = plane.trianglelist[t];
        if (IsOnHeightfield2(&d, tri->vertices[0], onGrid, tri->isUp)) {
            return true;
        }
    }
    return false;
}

// After a plane's turn in the plane pass: a plane that gave contacts keeps all its vertices out of
// the vertex pass; one that gave none hands its triangles to that pass.
void SettlePlane(const HeightFieldPlane &plane, bool anyWritten)
{
    for (size_t t = 0; t < plane.trianglelistCurrentSize; t++) {
        HeightFieldTriangle *tri = plane.trianglelist[t];
        if (anyWritten) {
            tri->vertices[0]->state = true;
            tri->vertices[1]->state = true;
            tri->vertices[2]->state = true;
        } else {
            tri->state = false;
        }
    }
}

// The plane pass, planes from the lowest up. The other geom's plane collider sees the whole plane,
// into the data object's records (at most HEIGHTFIELDMAXCONTACTPERCELL, with the caller's upper
// flag bits); a contact counts only over one of the plane's own triangles. The collider took the
// pair as (o2, plane): as (heightfield, o2) the normal is the plane's turned round, −n, and the
// sides swap. Returns whether the budget is spent.
bool PlanePass(dxHeightfield &terrain, size_t numPlanes, dxGeom *o2, dColliderFn *collide, dxPlane &planeGeom,
               const HeightfieldShapeFrame &frame, int flags, ZoneContacts &out)
{
    dxHeightfieldData *const d = terrain.m_p_data;
    const int planeFlags = (flags & (int)0xFFFF0000) | HEIGHTFIELDMAXCONTACTPERCELL;
    for (size_t k = 0; k < numPlanes; k++) {
        const HeightFieldPlane *plane = terrain.tempPlaneBuffer[k];
        MovePlane(planeGeom, plane->planeDef);
        const int numPlaneContacts = collide(o2, &planeGeom, planeFlags, d->m_contacts, (int)sizeof(dContactGeom));
        bool anyWritten = false;
        for (int i = 0; i < numPlaneContacts; i++) {
            const dContactGeom &pc = d->m_contacts[i];
            if (!OnPlaneTriangles(*d, *plane, pc.pos, frame)) {
                continue;
            }
            dContactGeom *c = out.Next();
            dCopyVector3(c->pos, pc.pos);
            c->normal[0] = -plane->planeDef[0];
            c->normal[1] = -plane->planeDef[1];
            c->normal[2] = -plane->planeDef[2];
            c->depth = pc.depth;
            anyWritten = true;
            if (out.Add(pc.side2, pc.side1)) {
                return true;
            }
        }
        SettlePlane(*plane, anyWritten);
    }
    return false;
}

// How deep a grid vertex lies inside o2. A vertex above the geom's lowest point may lie inside the
// geom; its depth is how far the geom must rise to clear it, that is the distance from the vertex
// down along −n (n the normal of the vertex's triangle) to where the probe leaves the geom (the
// probe starts inside, so the ray colliders report that exit). Any exit lies within the geom's
// box, so the box diagonal (and 1e-3 more) is long enough. Where o2 has a point-depth function,
// that function replaces the probe.
struct VertexProbe {
    const ZoneRoutines &routines;
    dxGeom *o2;
    dContactGeom *scratch;  // the data object's records
    dxRay ray;
    dReal length;
    int flags;

    VertexProbe(const ZoneRoutines &r, dxGeom *geom, dContactGeom *records, const dReal *ab, int callerFlags)
        : routines(r),
          o2(geom),
          scratch(records),
          ray(NULL, 1),
          length(dSqrt((ab[1] - ab[0]) * (ab[1] - ab[0]) + (ab[3] - ab[2]) * (ab[3] - ab[2]) +
                       (ab[5] - ab[4]) * (ab[5] - ab[4])) + REAL(1e-3)),
          flags((callerFlags & (int)0xFFFF0000) | 1)
    {
    }

    // Whether the vertex at `at` (in the colliders' frame), on a triangle of normal n, lies inside
    // o2: its depth, and o2's side (a mesh triangle; −1 for the other shapes).
    bool Inside(const dReal *at, const dReal *n, dReal &depth, int &o2Side)
    {
        depth = 0;
        o2Side = -1;
        if (routines.depth != NULL) {
            depth = routines.depth(o2, at[0], at[1], at[2]);
            return depth > FLT_EPSILON;
        }
        dCopyVector3(ray.final_posr->pos, at);
        ray.final_posr->R[2] = -n[0];
        ray.final_posr->R[6] = -n[1];
        ray.final_posr->R[10] = -n[2];
        ray.length = length;
        dGeomMoved(&ray);
        if (routines.ray(&ray, o2, flags, scratch, (int)sizeof(dContactGeom)) == 0) {
            return false;
        }
        depth = scratch[0].depth;
        // the mesh's ray collider takes the mesh first: its triangle is in side1
        o2Side = o2->type == dTriMeshClass ? scratch[0].side1 : -1;
        return true;
    }
};

// The vertex pass over the triangles the plane pass handed on, and over their vertices still in
// the pass (for a narrow shape only those inside its box). A vertex inside o2 gives a contact with
// the normal of its triangle turned round, and leaves the pass, so that no other triangle reports
// it again. Returns whether the budget is spent.
bool VertexPass(dxHeightfield &terrain, size_t numTri, dxGeom *o2, const ZoneRoutines &routines, const dReal *gridBox,
                const HeightfieldShapeFrame &frame, bool wideShape, int flags, ZoneContacts &out)
{
    VertexProbe probe(routines, o2, terrain.m_p_data->m_contacts, gridBox, flags);
    for (size_t k = 0; k < numTri; k++) {
        const HeightFieldTriangle &t = terrain.tempTriangleBuffer[k];
        if (t.state) {
            continue;
        }
        for (int j = 0; j < 3; j++) {
            HeightFieldVertex *v = t.vertices[j];
            if (v->state || (!wideShape && !VertexInBox(v->vertex, gridBox))) {
                continue;
            }
            dVector3 at;  // the vertex where o2's routines see it
            frame.fromGrid(at, v->vertex);
            dReal depth;
            int o2Side;
            if (!probe.Inside(at, t.planeDef, depth, o2Side)) {
                continue;
            }
            dContactGeom *c = out.Next();
            dCopyVector3(c->pos, at);
            c->normal[0] = -t.planeDef[0];
            c->normal[1] = -t.planeDef[1];
            c->normal[2] = -t.planeDef[2];
            c->depth = depth;
            if (out.Add(-1, o2Side)) {
                return true;
            }
            v->state = true;
        }
    }
    return false;
}

}  // namespace

// The zone's cells in phases: sample them; settle a geom wholly above or below them, or over a
// flat zone, at once; otherwise cut the cells the geom reaches into triangles, merge coplanar ones
// into planes, and run the plane pass, the vertex pass and the ridge-edge pass, each ending the
// zone when it spends the budget.
int dxHeightfield::dCollideHeightfieldZone(int minX, int maxX, int minZ, int maxZ, dxGeom *o2, const dReal *gridBox,
                                           const HeightfieldShapeFrame &frame, int numMaxContacts, int flags,
                                           dContactGeom *contact, int skip)
{
    const dReal minO2Height = gridBox[2];
    const dReal maxO2Height = gridBox[3];
    const ZoneSamples zone = GatherZoneSamples(*this, minX, maxX, minZ, maxZ);
    if (minO2Height - zone.maxY > -FLT_EPSILON) {
        return 0;  // wholly above the zone
    }
    ZoneContacts out = {this, o2, contact, skip, numMaxContacts, 0};
    if (zone.minY - maxO2Height > -FLT_EPSILON) {
        PushUpFromBelow(zone, o2, maxO2Height, frame, out);
        return out.count;
    }

    ZoneRoutines routines;
    if (!RoutinesFor(o2->type, routines)) {
        dIASSERT(0);  // a class the collider table does not pair with a heightfield
    }
    dxPlane planeGeom(NULL, 0, 1, 0, 0);
    if (zone.maxY - zone.minY < FLT_EPSILON) {
        const dReal level[4] = {0, 1, 0, frame.heightFromGrid(zone.minY)};
        MovePlane(planeGeom, level);
        const int numTerrainContacts = routines.plane(o2, &planeGeom, flags, contact, skip);
        dIASSERT(numTerrainContacts <= numMaxContacts);
        return KeepFlatContactsOnField(*m_p_data, frame, numTerrainContacts, out);
    }

    // The vertex pass runs for a wide shape, and for a narrow one (never a ray) with a sample inside
    // its box.
    const bool wideShape = IsWideShape(o2, gridBox, *m_p_data);
    const bool needFurtherPasses =
        wideShape || (o2->type != dRayClass && AnyVertexInBox(zone.columns, zone.numX, zone.numZ, gridBox));
    const size_t numTri = CutCellsIntoTriangles(*this, zone, minO2Height, needFurtherPasses);
    dIASSERT(numTri != 0);
    SetTrianglePlanes(tempTriangleBuffer, numTri, frame);
    const size_t numPlanes = MergeCoplanarTriangles(*this, numTri);
    sortPlanes(numPlanes);

    if (PlanePass(*this, numPlanes, o2, routines.plane, planeGeom, frame, flags, out)) {
        return out.count;
    }
    if (needFurtherPasses && VertexPass(*this, numTri, o2, routines, gridBox, frame, wideShape, flags, out)) {
        return out.count;
    }
    // Then the edge pass, for a shape that neither a face nor a sample has touched.
    if (out.count == 0) {
        EdgePass(zone, o2, gridBox, frame, out);
    }
    return out.count;
}

namespace {

// A cell index bound from a grid coordinate: one float step outwards, then floor or ceil, with
// the value kept inside the int range before converting (a box may reach ±1e30 or infinity).
int CellBound(dReal coord, bool lower)
{
    const dReal stepped = nextafterf(coord, lower ? -dInfinity : dInfinity);
    double v = lower ? floor((double)stepped) : ceil((double)stepped);
    const double limit = (double)(INT_MAX / 4);
    if (!(v > -limit)) v = -limit;  // also a NaN
    if (v > limit) v = limit;
    return (int)v;
}

// The cell range [lo, hi] from CellBound works through the inverse spacing, while the triangle
// test gives a point at coordinate c to the cell k with k·spacing <= c < (k + 1)·spacing, products
// it forms itself. The two can disagree by one cell where the box edge lies within rounding of a
// sample line (a ray straight down through a sample), and the point then belongs to a cell not
// searched: the range takes one cell more on the side where the triangle test asks for it.
void WidenToTriangleTest(int &lo, int &hi, dReal boxMin, dReal boxMax, dReal spacing)
{
    if ((dReal)lo * spacing > boxMin) lo--;
    if ((dReal)hi * spacing <= boxMax) hi++;
}

// Keeps a cell range [lo, hi] within the grid. On a wrapped field a range longer than one period
// would only repeat cells: the first period serves (its coordinates stay small, where the far
// ends of a huge box would lose every digit of the cell positions).
void ClampRange(int &lo, int &hi, int samples, bool wrap)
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
    // a box that only touches the far sample line still meets the last cell, which owns that line
    if (lo > samples - 2) lo = samples - 2;
}

// The frame of o2's colliders (see HeightfieldShapeFrame): its own where a sample spacing exceeds
// 32 times its largest extent (a mesh triangle of that size asks the same of the mesh colliders),
// the grid frame otherwise. Its origin, o2's grid-frame position, is formed in double precision
// from o2's world position; the single-precision move into the grid frame has rounded it already.
// A ray has no extent to keep; it stays in the grid frame.
HeightfieldShapeFrame ShapeFrameFor(const dxHeightfield *terrain, const dxGeom *o2, const dReal *worldPos)
{
    const dxHeightfieldData *d = terrain->m_p_data;
    const dReal *ab = o2->aabb;
    dReal extent = ab[1] - ab[0];
    if (ab[3] - ab[2] > extent) extent = ab[3] - ab[2];
    if (ab[5] - ab[4] > extent) extent = ab[5] - ab[4];
    const dReal spacing = d->m_fSampleWidth > d->m_fSampleDepth ? d->m_fSampleWidth : d->m_fSampleDepth;
    HeightfieldShapeFrame f;
    f.relative = o2->type != dRayClass && spacing > 32 * extent;
    f.origin[0] = f.origin[1] = f.origin[2] = 0;
    if (!f.relative) {
        return f;
    }
    double local[3] = {worldPos[0], worldPos[1], worldPos[2]};
    if (terrain->gflags & GEOM_PLACEABLE) {
        const dReal *R = terrain->final_posr->R, *P = terrain->final_posr->pos;
        const double rel[3] = {local[0] - P[0], local[1] - P[1], local[2] - P[2]};
        for (int i = 0; i < 3; i++) {
            local[i] = R[i] * rel[0] + R[4 + i] * rel[1] + R[8 + i] * rel[2];  // Rᵀ·rel
        }
    }
    f.origin[0] = local[0] + d->m_fHalfWidth;
    f.origin[1] = local[1];
    f.origin[2] = local[2] + d->m_fHalfDepth;
    return f;
}

}  // namespace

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

    // The other geom's pose, box and flags, restored on the way out.
    dVector3 posbak;
    dMatrix3 Rbak;
    dReal aabbbak[6];
    const int gflagsbak = o2->gflags;
    dCopyVector3(posbak, o2->final_posr->pos);
    memcpy(Rbak, o2->final_posr->R, sizeof(dMatrix3));
    memcpy(aabbbak, o2->aabb, sizeof(aabbbak));

    // Into the grid frame: the heightfield's local frame shifted by the half sizes.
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
    const HeightfieldShapeFrame frame = ShapeFrameFor(terrain, o2, posbak);

    // A geom beside a field that does not wrap touches nothing.
    const bool wrap = d->m_bWrapMode != 0;
    if (wrap || !(o2->aabb[0] > d->m_fWidth || o2->aabb[4] > d->m_fDepth || o2->aabb[1] < 0 || o2->aabb[5] < 0)) {
        // The cells under the geom's box.
        int nMinX = CellBound(o2->aabb[0] * d->m_fInvSampleWidth, true);
        int nMaxX = CellBound(o2->aabb[1] * d->m_fInvSampleWidth, false);
        int nMinZ = CellBound(o2->aabb[4] * d->m_fInvSampleDepth, true);
        int nMaxZ = CellBound(o2->aabb[5] * d->m_fInvSampleDepth, false);
        WidenToTriangleTest(nMinX, nMaxX, o2->aabb[0], o2->aabb[1], d->m_fSampleWidth);
        WidenToTriangleTest(nMinZ, nMaxZ, o2->aabb[4], o2->aabb[5], d->m_fSampleDepth);
        ClampRange(nMinX, nMaxX, d->m_nWidthSamples, wrap);
        ClampRange(nMinZ, nMaxZ, d->m_nDepthSamples, wrap);
        // A box with bounds that are not numbers gives an empty range: no cells, no contacts.
        if (nMinX < nMaxX && nMinZ < nMaxZ) {
            dReal gridBox[6];
            memcpy(gridBox, o2->aabb, sizeof(gridBox));
            if (frame.relative) {
                dSetZero(o2->final_posr->pos, 3);
                o2->computeAABB();
            }
            // the zone names each contact it writes: the heightfield, then the other geom
            numTerrainContacts = terrain->dCollideHeightfieldZone(nMinX, nMaxX, nMinZ, nMaxZ, o2, gridBox, frame,
                                                                  numMaxTerrainContacts, flags, contact, skip);
            dIASSERT(numTerrainContacts <= numMaxTerrainContacts);
        }
    }

    // The other geom as it was.
    dCopyVector3(o2->final_posr->pos, posbak);
    memcpy(o2->final_posr->R, Rbak, sizeof(dMatrix3));
    memcpy(o2->aabb, aabbbak, sizeof(aabbbak));
    o2->gflags = gflagsbak;

    // Contacts back from the grid frame, or from the geom's own frame: a turn about the geom's
    // position.
    for (int i = 0; i < numTerrainContacts && frame.relative; i++) {
        dContactGeom *c = contactAt(contact, i, skip);
        dVector3 p, n;
        if (placeable) {
            dMultiply0_331(p, terrain->final_posr->R, c->pos);
            dMultiply0_331(n, terrain->final_posr->R, c->normal);
            dCopyVector3(c->normal, n);
        } else {
            dCopyVector3(p, c->pos);
        }
        dAddVectors3(c->pos, p, posbak);
    }
    for (int i = 0; i < numTerrainContacts && !frame.relative; i++) {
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
