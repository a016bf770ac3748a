// The collider fuzzer: the fuzzer's bytes decode into two geoms of any pair of the 18 classes of the
// collider table (the ten shapes, the four spaces holding a few shapes, the four user classes), in
// poses, with a contact budget, a record stride and flags, and one dCollide call. Every value stays
// inside the interface's contract (finite, and what the built-in checks accept), while the decoder
// leans on the degenerate ends: zero and tiny extents, coincident centres, huge and tiny scales,
// face-parallel turns, rays of zero length, meshes with zero-area and repeated triangles,
// heightfields with extreme samples.
//
// For every contact reported: a finite position, a unit normal, a finite depth >= 0, no more than
// the budget; and the bytes outside the records the budget allows (the padding of each record and
// the records past the budget) keep their canary pattern. A failed check aborts with the reason.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <list>
#include <vector>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/collision_trimesh.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>

namespace {

// Reads the input from the front; past its end every read gives zero.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : p(data), end(data + size) {}
    uint8_t byte() { return p < end ? *p++ : 0; }
    unsigned below(unsigned n) { return byte() % n; }
    uint16_t word() { return (uint16_t)(byte() | (byte() << 8)); }

    // A non-negative extent: zero, tiny, ordinary or huge, each end reachable in one byte.
    dReal extent()
    {
        static const dReal special[] = {0, REAL(1e-6), REAL(1e-3), REAL(0.1), REAL(0.5), 1, 2, 10, REAL(1e3), REAL(1e5)};
        const uint8_t b = byte();
        if (b < 2 * sizeof special / sizeof special[0]) {
            return special[b / 2];
        }
        return (dReal)word() * REAL(1e-3) * ((b & 1) ? 1 : 100);
    }
    // A signed coordinate of the same kinds.
    dReal coordinate()
    {
        const uint8_t s = byte();
        const dReal e = extent();
        return (s & 1) ? -e : e;
    }

private:
    const uint8_t *p;
    const uint8_t *end;
};

const int kClassCount = dGeomNumClasses; // 18
const int kMaxBudget = 16;

// The user classes: a ball of the radius in its data block, colliding with spheres and with
// balls of any user class (one contact along the line between the centres).
int g_userClass[dMaxUserClasses];

void ballAABB(dGeomID g, dReal aabb[6])
{
    const dReal r = *(const dReal *)dGeomGetClassData(g);
    const dReal *p = dGeomGetPosition(g);
    for (int i = 0; i < 3; ++i) {
        aabb[2 * i] = p[i] - r;
        aabb[2 * i + 1] = p[i] + r;
    }
}

dReal radiusOf(dGeomID g)
{
    return dGeomGetClass(g) == dSphereClass ? dGeomSphereGetRadius(g) : *(const dReal *)dGeomGetClassData(g);
}

int ballCollide(dGeomID o1, dGeomID o2, int flags, dContactGeom *c, int skip)
{
    (void)flags;
    (void)skip;
    const dReal *p1 = dGeomGetPosition(o1), *p2 = dGeomGetPosition(o2);
    dReal d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const dReal len = dSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const dReal depth = radiusOf(o1) + radiusOf(o2) - len;
    if (depth < 0) {
        return 0;
    }
    if (len > 0) {
        d[0] /= len; d[1] /= len; d[2] /= len;
    } else {
        d[0] = 1; d[1] = 0; d[2] = 0;
    }
    for (int i = 0; i < 3; ++i) {
        c->normal[i] = d[i];
        c->pos[i] = p1[i] + d[i] * (len / 2);
    }
    c->depth = depth;
    c->g1 = o1;
    c->g2 = o2;
    c->side1 = c->side2 = -1;
    return 1;
}

dColliderFn *ballColliderFor(int num)
{
    return num == dSphereClass || num >= dFirstUserClass ? &ballCollide : nullptr;
}

// Everything one geom needs to outlive the call: hull, mesh and heightfield arrays and data.
// Each geom's arrays in a list node of their own: geoms use them in place.
struct Owned {
    std::list<std::vector<dReal>> reals;
    std::list<std::vector<unsigned int>> polygons;
    std::list<std::vector<float>> floats;
    std::list<std::vector<dTriIndex>> indices;
    std::vector<dTriMeshDataID> meshes;
    std::vector<dHeightfieldDataID> fields;
    std::vector<dGeomID> geoms;   // top-level geoms and spaces, destroyed first
    ~Owned()
    {
        for (dGeomID g : geoms) {
            if (dGeomIsSpace(g)) {
                dSpaceDestroy((dSpaceID)g);
            } else {
                dGeomDestroy(g);
            }
        }
        for (dTriMeshDataID m : meshes) {
            dGeomTriMeshDataDestroy(m);
        }
        for (dHeightfieldDataID f : fields) {
            dGeomHeightfieldDataDestroy(f);
        }
    }
};

// A rotation: identity, a quarter or half turn about an axis (faces stay parallel), or any
// turn from a quaternion of the input (normalised; a zero one is the identity).
void pose(Bytes &in, dGeomID g, const dReal *near)
{
    dReal pos[3];
    const unsigned where = in.below(4);
    for (int i = 0; i < 3; ++i) {
        pos[i] = where == 0 ? near[i] : where == 1 ? near[i] + in.coordinate() * REAL(1e-3) : in.coordinate();
    }
    dGeomSetPosition(g, pos[0], pos[1], pos[2]);
    dMatrix3 R;
    const unsigned turn = in.below(4);
    if (turn == 0) {
        dRSetIdentity(R);
    } else if (turn < 3) {
        dRFromAxisAndAngle(R, in.below(2), in.below(2), 1, (dReal)(in.below(4)) * (dReal)(M_PI / 2));
    } else {
        dQuaternion q = {(dReal)(int8_t)in.byte(), (dReal)(int8_t)in.byte(), (dReal)(int8_t)in.byte(),
                         (dReal)(int8_t)in.byte()};
        if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0) {
            q[0] = 1;
        }
        dNormalize4(q);
        dRfromQ(R, q);
    }
    dGeomSetRotation(g, R);
}

dGeomID makeShape(Bytes &in, int cls, Owned &own, bool placeable);

// A box hull of the input's sides: planes through the faces, the eight corners, six quads.
dGeomID makeHull(Bytes &in, Owned &own)
{
    const dReal h[3] = {in.extent() / 2, in.extent() / 2, in.extent() / 2};
    std::vector<dReal> &planes = own.reals.emplace_back(), &points = own.reals.emplace_back();
    std::vector<unsigned int> &polygons = own.polygons.emplace_back();
    for (int v = 0; v < 8; ++v) {
        for (int i = 0; i < 3; ++i) {
            points.push_back((v >> i) & 1 ? h[i] : -h[i]);
        }
    }
    static const unsigned faces[6][5] = {{0, 1, 3, 7, 5}, {0, 0, 4, 6, 2}, {1, 2, 6, 7, 3},
                                         {1, 0, 1, 5, 4}, {2, 4, 5, 7, 6}, {2, 0, 2, 3, 1}};
    for (int f = 0; f < 6; ++f) {
        const int axis = faces[f][0];
        const dReal sign = (f % 2 == 0) ? 1 : -1;
        for (int i = 0; i < 3; ++i) {
            planes.push_back(i == axis ? sign : 0);
        }
        planes.push_back(h[axis]);
        polygons.push_back(4);
        for (int k = 1; k < 5; ++k) {
            polygons.push_back(faces[f][k]);
        }
    }
    return dCreateConvex(nullptr, planes.data(), 6, points.data(), 8, polygons.data());
}

// Up to 12 vertices and 16 triangles from the input: coordinates on a coarse lattice (so corners
// coincide), indices taken modulo the vertex count (so triangles repeat corners and each other).
dGeomID makeMesh(Bytes &in, Owned &own)
{
    const int nv = 3 + (int)in.below(10);
    const int nt = 1 + (int)in.below(16);
    const dReal scale = in.extent() + REAL(1e-3);
    std::vector<float> &v = own.floats.emplace_back();
    std::vector<dTriIndex> &t = own.indices.emplace_back();
    for (int i = 0; i < 3 * nv; ++i) {
        v.push_back((float)(((int)in.below(9) - 4) * scale));
    }
    for (int i = 0; i < 3 * nt; ++i) {
        t.push_back((dTriIndex)in.below((unsigned)nv));
    }
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    own.meshes.push_back(data);
    dGeomTriMeshDataBuildSingle(data, v.data(), 3 * sizeof(float), nv, t.data(), 3 * nt, 3 * sizeof(dTriIndex));
    if (in.below(2)) {
        dGeomTriMeshDataPreprocess(data);
    }
    return dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
}

// A grid of 2..9 by 2..9 samples, each ordinary, zero or at ±1e4.
dGeomID makeHeightfield(Bytes &in, Owned &own, bool placeable)
{
    const int nw = 2 + (int)in.below(8), nd = 2 + (int)in.below(8);
    std::vector<float> &heights = own.floats.emplace_back();
    for (int i = 0; i < nw * nd; ++i) {
        const uint8_t b = in.byte();
        heights.push_back(b == 255 ? 1e4f : b == 254 ? -1e4f : (float)((int)b - 128) * 0.05f);
    }
    const dReal width = in.extent() + REAL(1e-3), depth = in.extent() + REAL(1e-3);
    const dReal scale = in.below(4) == 0 ? 0 : in.extent();
    const dReal offset = in.coordinate(), thickness = in.extent();
    dHeightfieldDataID data = dGeomHeightfieldDataCreate();
    own.fields.push_back(data);
    dGeomHeightfieldDataBuildSingle(data, heights.data(), 1, width, depth, nw, nd, scale, offset, thickness,
                                    (int)in.below(2));
    return dCreateHeightfield(nullptr, data, placeable ? 1 : 0);
}

dGeomID makeShape(Bytes &in, int cls, Owned &own, bool placeable)
{
    switch (cls) {
    case dSphereClass: return dCreateSphere(nullptr, in.extent());
    case dBoxClass: return dCreateBox(nullptr, in.extent(), in.extent(), in.extent());
    case dCapsuleClass: return dCreateCapsule(nullptr, in.extent(), in.extent());
    case dCylinderClass: return dCreateCylinder(nullptr, in.extent(), in.extent());
    case dPlaneClass: {
        dReal n[3] = {in.coordinate(), in.coordinate(), in.coordinate()};
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
            n[2] = 1;
        }
        return dCreatePlane(nullptr, n[0], n[1], n[2], in.coordinate());
    }
    case dRayClass: {
        dGeomID r = dCreateRay(nullptr, in.extent());
        const unsigned opts = in.below(8);
        dGeomRaySetFirstContact(r, opts & 1);
        dGeomRaySetBackfaceCull(r, (opts >> 1) & 1);
        dGeomRaySetClosestHit(r, (opts >> 2) & 1);
        return r;
    }
    case dConvexClass: return makeHull(in, own);
    case dTriMeshClass: return makeMesh(in, own);
    case dHeightfieldClass: return makeHeightfield(in, own, placeable);
    case dGeomTransformClass: {
        // the wrapped geom: any placeable shape or user ball, posed relative to the transform
        static const int inner[] = {dSphereClass, dBoxClass, dCapsuleClass, dCylinderClass, dRayClass,
                                    dConvexClass, dTriMeshClass, dHeightfieldClass, dFirstUserClass};
        const int ic = inner[in.below(sizeof inner / sizeof inner[0])];
        Owned *innerOwn = &own;
        dGeomID t = dCreateGeomTransform(nullptr);
        dGeomTransformSetCleanup(t, 1);
        dGeomTransformSetInfo(t, (int)in.below(2));
        dGeomID g = ic == dFirstUserClass ? makeShape(in, g_userClass[in.below(dMaxUserClasses)], *innerOwn, true)
                                          : makeShape(in, ic, *innerOwn, true);
        const dReal zero[3] = {0, 0, 0};
        pose(in, g, zero);
        dGeomTransformSetGeom(t, g);
        return t;
    }
    default:
        if (cls >= dFirstUserClass) {
            dGeomID g = dCreateGeom(cls);
            *(dReal *)dGeomGetClassData(g) = in.extent();
            return g;
        }
        return nullptr;
    }
}

bool placeableClass(int cls) { return cls != dPlaneClass; }

// A geom of class `cls` as a top-level object: a space holds one to three shapes posed near
// `near`; any other class is posed itself (a heightfield may be non-placeable, then it stays put).
dGeomID makeGeom(Bytes &in, int cls, Owned &own, const dReal *near, bool *posed)
{
    *posed = false;
    if (cls >= dFirstSpaceClass && cls <= dLastSpaceClass) {
        dSpaceID s = nullptr;
        switch (cls) {
        case dSimpleSpaceClass: s = dSimpleSpaceCreate(nullptr); break;
        case dHashSpaceClass: s = dHashSpaceCreate(nullptr); break;
        case dSweepAndPruneSpaceClass: s = dSweepAndPruneSpaceCreate(nullptr, (int)in.below(6) == 0 ? 0x24 : 0x21); break;
        default: {
            const dVector3 c = {near[0], near[1], near[2], 0};
            const dReal e = in.extent() + 1;
            const dVector3 ext = {e, e, e, 0};
            s = dQuadTreeSpaceCreate(nullptr, c, ext, 1 + (int)in.below(5));
        }
        }
        const int members = 1 + (int)in.below(3);
        for (int i = 0; i < members; ++i) {
            static const int shapes[] = {dSphereClass, dBoxClass,     dCapsuleClass, dCylinderClass, dPlaneClass,
                                         dRayClass,    dConvexClass,  dTriMeshClass, dHeightfieldClass,
                                         dGeomTransformClass};
            const int mc = shapes[in.below(sizeof shapes / sizeof shapes[0])];
            dGeomID m = makeShape(in, mc, own, true);
            if (placeableClass(mc)) {
                pose(in, m, near);
            }
            dSpaceAdd(s, m);
        }
        return (dGeomID)s;
    }
    const bool placeable = cls != dHeightfieldClass || in.below(4) != 0;
    dGeomID g = makeShape(in, cls, own, placeable);
    if (placeableClass(cls) && placeable) {
        pose(in, g, near);
        *posed = true;
    }
    return g;
}

int g_classes[2]; // of the pair under test, for the report

[[noreturn]] void fail(const char *what, int i, int n, int budget)
{
    fprintf(stderr, "collide fuzzer: %s (classes %d and %d, contact %d of %d, budget %d)\n", what, g_classes[0],
            g_classes[1], i, n, budget);
    abort();
}

const uint8_t kCanary = 0xA5;

void printContact(int i, const dContactGeom &c)
{
    fprintf(stderr, "contact %d: pos %g %g %g normal %g %g %g depth %g classes %d %d\n", i, c.pos[0], c.pos[1],
            c.pos[2], c.normal[0], c.normal[1], c.normal[2], c.depth, c.g1 ? dGeomGetClass(c.g1) : -1,
            c.g2 ? dGeomGetClass(c.g2) : -1);
}

bool wellFormed(const dContactGeom &c, const char **why)
{
    for (int k = 0; k < 3; ++k) {
        if (!isfinite(c.pos[k])) return *why = "position not finite", false;
        if (!isfinite(c.normal[k])) return *why = "normal not finite", false;
    }
    const double len = sqrt((double)c.normal[0] * c.normal[0] + (double)c.normal[1] * c.normal[1] +
                            (double)c.normal[2] * c.normal[2]);
    if (fabs(len - 1) > 1e-3) return *why = "normal not of unit length", false;
    if (!isfinite(c.depth)) return *why = "depth not finite", false;
    if (c.depth < 0) return *why = "negative depth", false;
    return true;
}

void checkContacts(const uint8_t *buffer, size_t bufferSize, int n, int budget, int skip)
{
    if (n < 0 || n > budget) {
        fail("contact count outside the budget", n, n, budget);
    }
    for (int i = 0; i < n; ++i) {
        dContactGeom c;
        memcpy(&c, buffer + (size_t)i * skip, sizeof c);
        const char *why = nullptr;
        if (!wellFormed(c, &why)) {
            printContact(i, c);
            fail(why, i, n, budget);
        }
    }
    // Inside the budget only the records themselves may be written; past it, nothing.
    for (size_t b = 0; b < bufferSize; ++b) {
        const size_t record = b / (size_t)skip, within = b % (size_t)skip;
        const bool allowed = record < (size_t)budget && within < sizeof(dContactGeom);
        if (!allowed && buffer[b] != kCanary) {
            fail("write outside the records the budget allows", (int)record, n, budget);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    dInitKORV2(0);
    const dGeomClass ball = {(int)sizeof(dReal), &ballColliderFor, &ballAABB, nullptr, nullptr};
    for (int i = 0; i < dMaxUserClasses; ++i) {
        g_userClass[i] = dCreateGeomClass(&ball);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes in(data, size);
    const int c1 = (int)in.below(kClassCount), c2 = (int)in.below(kClassCount);
    const int budget = 1 + (int)in.below(kMaxBudget);
    // strides keep the records aligned: a misaligned record is not a dContactGeom
    const int skip = (int)sizeof(dContactGeom) + (int)alignof(dContactGeom) * (int)in.below(4);
    g_classes[0] = c1;
    g_classes[1] = c2;
    const int flags = budget | (in.below(2) ? (int)CONTACTS_UNIMPORTANT : 0);
    Owned own;
    const dReal origin[3] = {0, 0, 0};
    bool posed = false;
    dGeomID g1 = makeGeom(in, c1, own, origin, &posed);
    own.geoms.push_back(g1);
    dReal near[3] = {0, 0, 0};
    if (posed) {
        const dReal *p = dGeomGetPosition(g1);
        near[0] = p[0]; near[1] = p[1]; near[2] = p[2];
    }
    dGeomID g2 = makeGeom(in, c2, own, near, &posed);
    own.geoms.push_back(g2);

    std::vector<uint8_t> buffer((size_t)(budget + 2) * skip, kCanary);
    const int n = dCollide(g1, g2, flags, (dContactGeom *)buffer.data(), skip);
    checkContacts(buffer.data(), buffer.size(), n, budget, skip);
    return 0;
}
