// Two convex hulls where a vertex of one pokes through a face of the other are one contact
// whichever hull is passed first: the same points and depths, the normal turned round. A
// double-precision oracle judges both orders: the least overlap over every separating-axis
// candidate (the face normals of both hulls and the cross products of every pair of edges) is the
// depth of the penetrating vertex beneath the face it went through, and the deepest contact lies at
// that vertex with that face's normal.
#include <math.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include "support/hull_fixtures.h"
#include "shape_fixtures.h"

using namespace shapetest;
using hulltest::Hull;
using korvtest::DVec3;

namespace {

DVec3 cross(const DVec3 &a, const DVec3 &b)
{
    return DVec3{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// A regular tetrahedron with its centre at the origin, one vertex straight down at distance r and
// the opposite face level at height r/3. Each face's normal is the cross product of two of its
// edges, turned outwards (away from the centre), and its run is ordered to turn about it.
Hull tetrahedronHull(double r)
{
    const double ring = r * 2 * sqrt(2.0) / 3;
    std::vector<DVec3> v = {DVec3{{0, 0, -r}}};
    for (int i = 0; i < 3; i++) {
        const double a = 2 * acos(-1.0) * i / 3;
        v.push_back(DVec3{{ring * cos(a), ring * sin(a), r / 3}});
    }
    Hull h;
    for (const DVec3 &p : v) {
        for (int i = 0; i < 3; i++) {
            h.points.push_back((dReal)p[i]);
        }
    }
    const unsigned int faces[4][3] = {{1, 2, 3}, {0, 1, 2}, {0, 2, 3}, {0, 3, 1}};
    for (const auto &f : faces) {
        DVec3 n = cross(v[f[1]] - v[f[0]], v[f[2]] - v[f[0]]);
        unsigned int run[3] = {f[0], f[1], f[2]};
        if (korvtest::dot(n, v[f[0]]) < 0) {
            n = -1.0 * n;
            std::swap(run[1], run[2]);
        }
        n = (1 / korvtest::norm(n)) * n;
        for (int i = 0; i < 3; i++) {
            h.planes.push_back((dReal)n[i]);
        }
        h.planes.push_back((dReal)korvtest::dot(n, v[f[0]]));
        h.polygons.insert(h.polygons.end(), {3, run[0], run[1], run[2]});
    }
    return h;
}

// A hull as the oracle sees it: world vertices, world planes and edges, all in double.
struct DHull {
    std::vector<DVec3> points;
    std::vector<korvtest::DPlane> planes;
    std::vector<DVec3> edges;
};

DHull worldHull(const Hull &h, dGeomID g)
{
    DHull d;
    const dReal *R = dGeomGetRotation(g), *pos = dGeomGetPosition(g);
    for (unsigned int i = 0; i < h.pointcount(); i++) {
        const dReal *p = &h.points[i * 3];
        DVec3 w;
        for (int r = 0; r < 3; r++) {
            w[r] = (double)R[r * 4] * p[0] + (double)R[r * 4 + 1] * p[1] + (double)R[r * 4 + 2] * p[2] + pos[r];
        }
        d.points.push_back(w);
    }
    d.planes = hulltest::worldPlanes(h, g);
    const unsigned int *run = h.polygons.data();
    for (unsigned int f = 0; f < h.planecount(); f++, run += run[0] + 1) {
        for (unsigned int j = 0; j < run[0]; j++) {
            d.edges.push_back(d.points[run[1 + (j + 1) % run[0]]] - d.points[run[1 + j]]);
        }
    }
    return d;
}

// How far the two hulls' projections on a unit axis overlap.
double overlapAlong(const DHull &a, const DHull &b, const DVec3 &axis)
{
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    const DHull *hulls[2] = {&a, &b};
    for (int k = 0; k < 2; k++) {
        for (const DVec3 &p : hulls[k]->points) {
            lo[k] = std::min(lo[k], korvtest::dot(axis, p));
            hi[k] = std::max(hi[k], korvtest::dot(axis, p));
        }
    }
    return std::min(hi[0], hi[1]) - std::max(lo[0], lo[1]);
}

double leastOverlap(const DHull &a, const DHull &b)
{
    double least = HUGE_VAL;
    for (const DHull *h : {&a, &b}) {
        for (const korvtest::DPlane &pl : h->planes) {
            least = std::min(least, overlapAlong(a, b, pl.n));
        }
    }
    for (const DVec3 &ea : a.edges) {
        for (const DVec3 &eb : b.edges) {
            const DVec3 axis = cross(ea, eb);
            const double l = korvtest::norm(axis);
            if (l > 1e-9 * korvtest::norm(ea) * korvtest::norm(eb)) {
                least = std::min(least, overlapAlong(a, b, (1 / l) * axis));
            }
        }
    }
    return least;
}

// The vertex of `upper` deepest inside `lower`: its depth beneath the nearest face of `lower`,
// that face's outward normal and the vertex.
struct Penetration {
    double depth = -HUGE_VAL;
    DVec3 normal{}, vertex{};
};

Penetration deepestVertex(const DHull &lower, const DHull &upper)
{
    Penetration best;
    for (const DVec3 &p : upper.points) {
        double depth = HUGE_VAL;
        DVec3 normal{};
        for (const korvtest::DPlane &pl : lower.planes) {
            const double below = pl.w - korvtest::dot(pl.n, p);
            if (below < depth) {
                depth = below;
                normal = pl.n;
            }
        }
        if (depth > best.depth) {
            best.depth = depth;
            best.normal = normal;
            best.vertex = p;
        }
    }
    return best;
}

const Hull &cube()
{
    static const Hull h = hulltest::unitCubeHull();
    return h;
}
const Hull &octahedron()
{
    static const Hull h = hulltest::octahedronHull(REAL(0.7));
    return h;
}
const Hull &tetrahedron()
{
    static const Hull h = tetrahedronHull(0.6);
    return h;
}

// The upper hull rests with a vertex in the lower hull's top face, turned by `angle` about the axis.
struct VertexInFace {
    const char *name;
    const Hull &(*lower)();
    const Hull &(*upper)();
    dReal x, y, z, ax, ay, az, angle;
};

const VertexInFace kPoses[] = {
    {"octahedron on cube, deep", cube, octahedron, REAL(0.05), REAL(-0.1), REAL(1.0), 1, 0, 0, REAL(0.1)},
    {"octahedron on cube", cube, octahedron, REAL(0.05), REAL(-0.1), REAL(1.1), 1, 0, 0, REAL(0.1)},
    {"octahedron on cube, shallow", cube, octahedron, REAL(0.05), REAL(-0.1), REAL(1.18), 1, 0, 0, REAL(0.1)},
    {"octahedron on cube, turned about y", cube, octahedron, REAL(-0.12), REAL(0.08), REAL(1.05), 0, 1, 0,
     REAL(0.2)},
    {"octahedron on cube, turned obliquely", cube, octahedron, REAL(0.1), REAL(0.1), REAL(1.12), 1, 1, 0,
     REAL(0.15)},
    {"tetrahedron on cube", cube, tetrahedron, REAL(0.05), REAL(-0.1), REAL(1.0), 1, 0, 0, REAL(0.1)},
    {"tetrahedron on cube, turned about y", cube, tetrahedron, REAL(-0.1), REAL(0.15), REAL(1.07), 0, 1, 0,
     REAL(-0.15)},
    {"tetrahedron on cube, shallow", cube, tetrahedron, REAL(0.2), REAL(0.1), REAL(1.08), 0, 0, 1, REAL(0.6)},
    {"octahedron on tetrahedron", tetrahedron, octahedron, REAL(0.03), REAL(-0.02), REAL(0.8), 1, 0, 0,
     REAL(0.1)},
    {"octahedron on tetrahedron, shallow", tetrahedron, octahedron, REAL(-0.05), REAL(0.04), REAL(0.87), 0, 1,
     0, REAL(0.12)},
};

struct ConvexPairOrders : WithLibrary {};

// The two geoms of one pose, destroyed however the checks end.
struct PosedPair {
    dGeomID lower, upper;
    explicit PosedPair(const VertexInFace &pose) : lower(pose.lower().create()), upper(pose.upper().create())
    {
        posed(upper, pose.x, pose.y, pose.z, pose.ax, pose.ay, pose.az, pose.angle);
    }
    ~PosedPair()
    {
        dGeomDestroy(lower);
        dGeomDestroy(upper);
    }
};

void expectNear(const dReal *got, const DVec3 &want, double tol, const char *what, const char *pose)
{
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(got[i], want[i], tol) << pose << ": " << what << " component " << i;
    }
}

// One pose collided in both orders; a failed precondition ends this pose only.
void checkBothOrders(const VertexInFace &pose)
{
    const PosedPair pair(pose);
    const dGeomID lower = pair.lower, upper = pair.upper;
    const DHull dl = worldHull(pose.lower(), lower), du = worldHull(pose.upper(), upper);
    const Penetration want = deepestVertex(dl, du);
    // The pose is what its name says: the vertex's depth is the least overlap of all axes.
    ASSERT_GT(want.depth, 0.005) << pose.name;
    ASSERT_NEAR(leastOverlap(dl, du), want.depth, 1e-9) << pose.name;

    dContactGeom first[8], second[8];
    const int n = dCollide(lower, upper, 8, first, sizeof(dContactGeom));
    const int m = dCollide(upper, lower, 8, second, sizeof(dContactGeom));
    ASSERT_GE(n, 1) << pose.name << ", lower hull first";
    ASSERT_EQ(m, n) << pose.name << ", upper hull first";
    int deepest = 0;
    for (int k = 0; k < n; k++) {
        EXPECT_NEAR(second[k].depth, first[k].depth, 1e-6) << pose.name << " contact " << k;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(second[k].pos[i], first[k].pos[i], 1e-6) << pose.name << " contact " << k;
            EXPECT_NEAR(second[k].normal[i], -first[k].normal[i], 1e-6) << pose.name << " contact " << k;
        }
        EXPECT_EQ(first[k].g1, lower);
        EXPECT_EQ(second[k].g1, upper);
        deepest = first[k].depth > first[deepest].depth ? k : deepest;
    }
    EXPECT_NEAR(first[deepest].depth, want.depth, 2e-5) << pose.name;
    expectNear(first[deepest].pos, want.vertex, 2e-5, "deepest contact's position", pose.name);
    // The normal points from the second geom towards the first.
    expectNear(first[deepest].normal, -1.0 * want.normal, 2e-5, "normal, lower hull first", pose.name);
    expectNear(second[deepest].normal, want.normal, 2e-5, "normal, upper hull first", pose.name);
}

TEST_F(ConvexPairOrders, AVertexThroughAFaceIsFoundInBothOrders)
{
    for (const VertexInFace &pose : kPoses) {
        checkBothOrders(pose);
    }
}

} // namespace
