// The one "vectors near" check of the tests: three components of a library vector against
// expected values (or another vector) within an absolute tolerance. A failure names the check's
// caller, every component that is off and by how much.
//
//     EXPECT_VEC3_NEAR(dBodyGetPosition(b), 0, 0, 1.5, 1e-6);
//     EXPECT_VEC3_NEAR_TO(anchor1, anchor2, 1e-5) << "after the step";
#ifndef KORV_TESTS_SUPPORT_VECTOR_CHECKS_H
#define KORV_TESTS_SUPPORT_VECTOR_CHECKS_H

#include <math.h>
#include <gtest/gtest.h>
#include <korv/common.h>

namespace korvtest {

inline ::testing::AssertionResult Vec3Near(const dReal *actual, double x, double y, double z, double tol)
{
    const double expected[3] = {x, y, z};
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool ok = true;
    for (int i = 0; i < 3; i++) {
        const double off = fabs((double)actual[i] - expected[i]);
        if (!(off <= tol)) {
            if (ok) {
                result = ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                       << ") is not within " << tol << " of (" << x << ", " << y
                                                       << ", " << z << "):";
            }
            ok = false;
            result << " component " << i << " off by " << off;
        }
    }
    return result;
}

inline ::testing::AssertionResult Vec3Near(const dReal *actual, const dReal *expected, double tol)
{
    return Vec3Near(actual, expected[0], expected[1], expected[2], tol);
}

} // namespace korvtest

#define EXPECT_VEC3_NEAR(v, x, y, z, tol) EXPECT_TRUE(::korvtest::Vec3Near((v), (x), (y), (z), (tol)))
#define EXPECT_VEC3_NEAR_TO(v, expected, tol) EXPECT_TRUE(::korvtest::Vec3Near((v), (expected), (tol)))

#endif
