// Shared set-up of the collision-tree query tests: a test mesh with its mesh interface and model
// in any of the four layouts, random rigid placements, double-precision copies of triangles and
// transforms for the oracles, and the check of a reported index set against an oracle's verdicts.
#ifndef KORV_TESTS_PELZOR_QUERY_FIXTURE_H
#define KORV_TESTS_PELZOR_QUERY_FIXTURE_H

#include "tree_oracle.h"

#include "support/triangle_oracle.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pelzortest {

// The four flattened layouts, by their model-code bits.
struct Layout {
    const char *name;
    bool noLeaf;
    bool quantized;
};
extern const Layout kLayouts[4];

// A mesh with its interface and model; the interface points into `mesh`, so the record stays put.
struct MeshModel {
    korvtest::TestMesh mesh;
    Pelzor::MeshInterface mi;
    Pelzor::Model model;

    static std::unique_ptr<MeshModel> build(const korvtest::TestMesh &mesh, const Layout &layout);
    // Triangle t placed by `world` (null: model space), in double precision.
    korvtest::DTri tri(udword t, const QirMaths::Matrix4x4 *world = nullptr) const;
    udword count() const { return udword(mesh.triangleCount()); }
};

// A rigid transform (rotation from a random unit quaternion, translation within ±range).
QirMaths::Matrix4x4 randomRigid(std::mt19937 &rng, float range);
QirMaths::Matrix3x3 randomRotation(std::mt19937 &rng);
float uniform(std::mt19937 &rng, float lo, float hi);
QirMaths::Point randomPoint(std::mt19937 &rng, float lo, float hi);

korvtest::DVec3 toD(const QirMaths::Point &p);
// p as a row vector through `m` (rotation and translation), in double; null is the identity.
korvtest::DVec3 transformD(const korvtest::DVec3 &p, const QirMaths::Matrix4x4 *m);
// The direction d through the rotation of `m` only.
korvtest::DVec3 rotateD(const korvtest::DVec3 &d, const QirMaths::Matrix4x4 *m);

// An oracle's verdict per triangle (or pair): must be reported, must not, or too close to call.
enum Verdict : uint8_t { kMustNot = 0, kMust = 1, kEither = 2 };

// Every reported index is reported once and may be reported; every kMust index is reported.
::testing::AssertionResult matchesVerdicts(const udword *got, udword nb, const std::vector<Verdict> &verdicts);
// Every kMust index is among the reported ones (a superset answer).
::testing::AssertionResult coversMust(const udword *got, udword nb, const std::vector<Verdict> &verdicts);

} // namespace pelzortest

#endif
