// Convex hulls for the collision tests: an axis-aligned box of given sides (the unit cube among
// them) and an octahedron, as the plane, vertex and polygon arrays a host hands to dCreateConvex,
// and their world planes for the double-precision oracles.
#ifndef KORV_TESTS_COLLISION_HULL_FIXTURES_H
#define KORV_TESTS_COLLISION_HULL_FIXTURES_H

#include <math.h>
#include <vector>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "support/ray_oracle.h"

namespace hulltest {

// The arrays of one hull; they must outlive the geom made from them.
struct Hull {
    std::vector<dReal> planes;
    std::vector<dReal> points;
    std::vector<unsigned int> polygons;
    unsigned int planecount() const { return (unsigned int)(planes.size() / 4); }
    unsigned int pointcount() const { return (unsigned int)(points.size() / 3); }
    dGeomID create(dSpaceID space = NULL) const
    {
        return dCreateConvex(space, planes.data(), planecount(), points.data(), pointcount(), polygons.data());
    }
};

// A box centred on the origin with full sides lx, ly, lz; its vertices are numbered by the bits
// (x, y, z) of their signs, bit set for +.
inline Hull boxHull(dReal lx, dReal ly, dReal lz)
{
    Hull h;
    const dReal half[3] = {lx / 2, ly / 2, lz / 2};
    for (int v = 0; v < 8; v++) {
        for (int i = 0; i < 3; i++) {
            h.points.push_back((v >> i) & 1 ? half[i] : -half[i]);
        }
    }
    // each face: outward axis, sign, then its four corners counterclockwise seen from outside
    const struct {
        int axis;
        int sign;
        unsigned int corners[4];
    } faces[6] = {{0, 1, {1, 3, 7, 5}}, {0, -1, {0, 4, 6, 2}}, {1, 1, {2, 6, 7, 3}},
                  {1, -1, {0, 1, 5, 4}}, {2, 1, {4, 5, 7, 6}}, {2, -1, {0, 2, 3, 1}}};
    for (const auto &f : faces) {
        for (int i = 0; i < 3; i++) {
            h.planes.push_back(i == f.axis ? (dReal)f.sign : 0);
        }
        h.planes.push_back(half[f.axis]);
        h.polygons.push_back(4);
        for (unsigned int c : f.corners) {
            h.polygons.push_back(c);
        }
    }
    return h;
}

inline Hull unitCubeHull() { return boxHull(1, 1, 1); }

// |x| + |y| + |z| <= r: six vertices on the axes, eight triangular faces.
inline Hull octahedronHull(dReal r)
{
    Hull h;
    const dReal pts[6][3] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    for (const auto &p : pts) {
        h.points.insert(h.points.end(), p, p + 3);
    }
    const dReal s = (dReal)(1 / sqrt(3.0));
    for (int sx = -1; sx <= 1; sx += 2) {
        for (int sy = -1; sy <= 1; sy += 2) {
            for (int sz = -1; sz <= 1; sz += 2) {
                h.planes.push_back(sx * s);
                h.planes.push_back(sy * s);
                h.planes.push_back(sz * s);
                h.planes.push_back(r * s);
                const unsigned int X = sx > 0 ? 0 : 1, Y = sy > 0 ? 2 : 3, Z = sz > 0 ? 4 : 5;
                h.polygons.push_back(3);
                // (X, Y, Z) turns counterclockwise about the outward normal when the signs' product is +
                if (sx * sy * sz > 0) {
                    h.polygons.insert(h.polygons.end(), {X, Y, Z});
                } else {
                    h.polygons.insert(h.polygons.end(), {X, Z, Y});
                }
            }
        }
    }
    return h;
}

// The hull's planes in world coordinates for the geom's current pose.
inline std::vector<korvtest::DPlane> worldPlanes(const Hull &h, dGeomID g)
{
    std::vector<korvtest::DPlane> out;
    const dReal *R = dGeomGetRotation(g), *p = dGeomGetPosition(g);
    for (unsigned int i = 0; i < h.planecount(); i++) {
        const dReal *n = &h.planes[i * 4];
        korvtest::DPlane pl;
        for (int r = 0; r < 3; r++) {
            pl.n[r] = (double)R[r * 4] * n[0] + (double)R[r * 4 + 1] * n[1] + (double)R[r * 4 + 2] * n[2];
        }
        const double l = korvtest::norm(pl.n);
        pl.n = (1.0 / l) * pl.n;
        pl.w = n[3] / l + korvtest::dot(pl.n, korvtest::toD(p));
        out.push_back(pl);
    }
    return out;
}

} // namespace hulltest

#endif
