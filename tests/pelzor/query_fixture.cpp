// Shared set-up of the collision-tree query tests: see query_fixture.h.

#include "query_fixture.h"

#include <gtest/gtest.h>

#include <math.h>

#include <set>

using namespace Pelzor;
using korvtest::DTri;
using korvtest::DVec3;

namespace pelzortest {

// The flags follow the name in the order no-leaf, quantised, and together the entries cover all
// four combinations.
const Layout kLayouts[4] = {
    {"no-leaf", true, false},
    {"quantized-no-leaf", true, true},
    {"collision", false, false},
    {"quantized", false, true},
};

// Copies the mesh into a heap-allocated model and builds the requested layout over that copy.
// Returns null if the build fails, so callers must check the result before using it.
std::unique_ptr<MeshModel> MeshModel::build(const korvtest::TestMesh &mesh, const Layout &layout)
{
    std::unique_ptr<MeshModel> m(new MeshModel);
    m->mesh = mesh;
    // Binds to the model's own copy, not to the argument, so the interface stays valid after the
    // caller's mesh is gone. The copy must therefore be made first.
    bindMesh(m->mi, m->mesh);
    PELZORCREATE create;
    create.mIMesh = &m->mi;
    create.mSettings.mLimit = 1;
    create.mSettings.mRules = kMeshRules;
    create.mNoLeaf = layout.noLeaf;
    create.mQuantized = layout.quantized;
    create.mKeepOriginal = true;
    if (!m->model.Build(create)) {
        return nullptr;
    }
    return m;
}

// Returns triangle t in double precision, moved by the world matrix, or in mesh space when the
// matrix is null.
DTri MeshModel::tri(udword t, const QirMaths::Matrix4x4 *world) const
{
    DTri d;
    for (int k = 0; k < 3; k++) {
        const DVec3 p{{mesh.corner(t, k, 0), mesh.corner(t, k, 1), mesh.corner(t, k, 2)}};
        d.v[k] = transformD(p, world);
    }
    return d;
}

float uniform(std::mt19937 &rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

QirMaths::Point randomPoint(std::mt19937 &rng, float lo, float hi)
{
    return QirMaths::Point(uniform(rng, lo, hi), uniform(rng, lo, hi), uniform(rng, lo, hi));
}

// A uniform unit quaternion (Gaussian 4-vector normalised) turned into a row-vector rotation: row i
// is the image of axis i.
QirMaths::Matrix3x3 randomRotation(std::mt19937 &rng)
{
    // Independent Gaussian components have no preferred direction, so dividing by the length gives
    // an even spread of rotations; uniform components would favour the corners of a cube.
    std::normal_distribution<double> n(0.0, 1.0);
    double q[4], l = 0.0;
    for (double &c : q) {
        c = n(rng);
        l += c * c;
    }
    l = sqrt(l);
    const double w = q[0] / l, x = q[1] / l, y = q[2] / l, z = q[3] / l;
    // Column-vector matrix R, stored transposed for row vectors.
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    QirMaths::Matrix3x3 m;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            // Swapping the indices transposes R. For a quarter turn about z, w = z = 0.7071 and
            // R[1][0] = 1, so row 0 becomes (0, 1, 0), the image of the x axis.
            m.m[i][j] = float(R[j][i]);
        }
    }
    return m;
}

QirMaths::Matrix4x4 randomRigid(std::mt19937 &rng, float range)
{
    QirMaths::Matrix4x4 m = randomRotation(rng);
    m.SetTrans(randomPoint(rng, -range, range));
    return m;
}

DVec3 toD(const QirMaths::Point &p)
{
    return DVec3{{p.x, p.y, p.z}};
}

// Row vector times matrix, with the translation taken from row 3. The float entries are widened
// before multiplying, so the sums are done in double. A null matrix means identity.
DVec3 transformD(const DVec3 &p, const QirMaths::Matrix4x4 *m)
{
    if (!m) return p;
    DVec3 r;
    for (int j = 0; j < 3; j++) {
        r[j] = p[0] * double(m->m[0][j]) + p[1] * double(m->m[1][j]) + p[2] * double(m->m[2][j]) + double(m->m[3][j]);
    }
    return r;
}

// The same product without row 3, for directions, which a translation must not change.
DVec3 rotateD(const DVec3 &d, const QirMaths::Matrix4x4 *m)
{
    if (!m) return d;
    DVec3 r;
    for (int j = 0; j < 3; j++) {
        r[j] = d[0] * double(m->m[0][j]) + d[1] * double(m->m[1][j]) + d[2] * double(m->m[2][j]);
    }
    return r;
}

::testing::AssertionResult coversMust(const udword *got, udword nb, const std::vector<Verdict> &verdicts)
{
    // The set makes lookups quick and hides repeats, so this check accepts duplicates and extra
    // indices; matchesVerdicts is the strict one.
    const std::set<udword> reported(got, got + nb);
    for (udword i = 0; i < verdicts.size(); i++) {
        if (verdicts[i] == kMust && !reported.count(i)) {
            return ::testing::AssertionFailure() << "index " << i << " not reported (" << nb << " reported)";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesVerdicts(const udword *got, udword nb, const std::vector<Verdict> &verdicts)
{
    std::set<udword> seen;
    for (udword k = 0; k < nb; k++) {
        // The range test must come before the verdict lookup below, which would otherwise read
        // past the end of the vector.
        if (got[k] >= verdicts.size()) {
            return ::testing::AssertionFailure() << "index " << got[k] << " out of range";
        }
        if (!seen.insert(got[k]).second) {
            return ::testing::AssertionFailure() << "index " << got[k] << " reported twice";
        }
        if (verdicts[got[k]] == kMustNot) {
            return ::testing::AssertionFailure() << "index " << got[k] << " reported but apart";
        }
    }
    // The loop has ruled out wrong reports, and this call finds the missing ones. An index that is
    // neither kMust nor kMustNot passes whether reported or not.
    return coversMust(got, nb, verdicts);
}

} // namespace pelzortest
