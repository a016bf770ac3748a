// Input that would make the library read or write the host's arrays out of bounds or out of
// alignment is refused with the bad-argument report: hulls without faces or vertices, and contact
// strides that place records at misaligned addresses. Strides that are whole multiples of the
// record's alignment keep working, contact for contact.
#include <stddef.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include "support/hull_fixtures.h"
#include "support/reports.h"
#include "shape_fixtures.h"

using namespace shapetest;
using hulltest::Hull;

namespace {

struct HostArrays : WithLibrary {};

// Without vertices the bounds would read vertex 0 all the same; without faces there is no hull.
TEST_F(HostArrays, HullsWithoutFacesOrVerticesAreRefused)
{
    const Hull cube = hulltest::unitCubeHull();
    const struct {
        unsigned int planes, points;
    } counts[] = {{0, 8}, {0, 0}, {6, 0}};
    for (const auto &c : counts) {
        EXPECT_KORV_DEBUG(dCreateConvex(NULL, cube.planes.data(), c.planes, cube.points.data(), c.points,
                                        cube.polygons.data()),
                          2, "Bad argument(s) in dxConvex()")
            << c.planes << " planes, " << c.points << " points";
        EXPECT_KORV_DEBUG(
            {
                dGeomID g = cube.create();
                dGeomSetConvex(g, cube.planes.data(), c.planes, cube.points.data(), c.points, cube.polygons.data());
            },
            2, "Bad argument(s) in dGeomSetConvex()")
            << c.planes << " planes, " << c.points << " points";
    }
}

// A box resting on a plane: four contacts, so every record after the first is placed by the
// stride.
struct BoxOnPlane {
    dGeomID box, plane;
    BoxOnPlane()
    {
        box = dCreateBox(NULL, 1, 1, 1);
        dGeomSetPosition(box, 0, 0, REAL(0.45));
        plane = dCreatePlane(NULL, 0, 0, 1, 0);
    }
    ~BoxOnPlane()
    {
        dGeomDestroy(box);
        dGeomDestroy(plane);
    }
};

TEST_F(HostArrays, StridesThatMisalignTheRecordsAreRefused)
{
    const int size = (int)sizeof(dContactGeom), align = (int)alignof(dContactGeom);
    for (int skip : {size + 1, size + align - 1, 2 * size + align / 2, size + align + 3}) {
        if (skip % align == 0) {
            continue;
        }
        EXPECT_KORV_DEBUG(
            {
                BoxOnPlane scene;
                std::vector<char> buffer((size_t)skip * 4 + (size_t)size);
                dCollide(scene.box, scene.plane, 4, (dContactGeom *)buffer.data(), skip);
            },
            2, "Bad argument(s) in dCollide()")
            << "stride " << skip;
    }
}

// Both orders of the pair, so the reversed-pair fix-up walks the records by the stride too.
TEST_F(HostArrays, AlignedStridesGiveTheContactsOfThePackedArray)
{
    const int size = (int)sizeof(dContactGeom), align = (int)alignof(dContactGeom);
    BoxOnPlane scene;
    for (int order = 0; order < 2; order++) {
        dGeomID a = order == 0 ? scene.box : scene.plane, b = order == 0 ? scene.plane : scene.box;
        dContactGeom packed[4];
        const int n = dCollide(a, b, 4, packed, size);
        ASSERT_EQ(n, 4);
        for (int skip : {size + align, 2 * size, 3 * size + 5 * align}) {
            std::vector<dContactGeom> buffer((size_t)(skip * 4 / size + 1));
            char *base = (char *)buffer.data();
            ASSERT_EQ(dCollide(a, b, 4, (dContactGeom *)base, skip), n) << "stride " << skip;
            for (int k = 0; k < n; k++) {
                dContactGeom c;
                memcpy(&c, base + (size_t)k * skip, sizeof(c));
                EXPECT_EQ(memcmp(c.pos, packed[k].pos, 3 * sizeof(dReal)), 0) << "stride " << skip << " contact " << k;
                EXPECT_EQ(memcmp(c.normal, packed[k].normal, 3 * sizeof(dReal)), 0);
                EXPECT_EQ(c.depth, packed[k].depth);
                EXPECT_EQ(c.g1, packed[k].g1);
                EXPECT_EQ(c.g2, packed[k].g2);
                EXPECT_EQ(c.side1, packed[k].side1);
                EXPECT_EQ(c.side2, packed[k].side2);
            }
        }
    }
}

} // namespace
