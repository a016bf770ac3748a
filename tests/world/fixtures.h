// Shared pieces of the world tests: a minimal placeable geom, and comparisons of vectors and
// matrices.
#ifndef KORV_TESTS_WORLD_FIXTURES_H
#define KORV_TESTS_WORLD_FIXTURES_H

#include <vector>
#include <gtest/gtest.h>
#include <korv/common.h>
#include "collision_kernel.h"
#include "support/vector_checks.h"

namespace worldtest {

// The smallest geom there is: a point, with bounds at its position. It is created without a space
// and attached to bodies through the geom base.
struct PointGeom : public dxGeom {
    explicit PointGeom(int placeable = 1) : dxGeom(NULL, placeable) { type = dSphereClass; }
    void computeAABB() override
    {
        for (int i = 0; i < 3; i++) {
            aabb[2 * i] = aabb[2 * i + 1] = final_posr->pos[i];
        }
    }
};

// A space that only records which members it was told about; membership is set by hand.
struct RecordingSpace : public dxSpace {
    std::vector<dxGeom *> told;
    RecordingSpace() : dxSpace(NULL) { type = dSimpleSpaceClass; }
    void computeAABB() override {}
    void dirty(dxGeom *geom) override { told.push_back(geom); }
    void cleanGeoms() override {}
    void collide(void *, dNearCallback *) override {}
    void collide2(void *, dxGeom *, dNearCallback *) override {}
};

inline void expectMat3Near(const dReal *actual, const dReal *expected, double tol)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(actual[4 * i + j], expected[4 * i + j], tol) << "element (" << i << ", " << j << ")";
        }
    }
}

} // namespace worldtest

#endif
