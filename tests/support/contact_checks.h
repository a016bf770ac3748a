// The one "contacts well-formed" check of the tests: every contact has a finite position, a unit
// normal (within 1e-5) and a finite depth >= 0, and names the two geoms as given (when given).
// The invariants table (collider_invariants.h) holds registered cases to this and more; this is
// for the contacts a test collects itself.
#ifndef KORV_TESTS_SUPPORT_CONTACT_CHECKS_H
#define KORV_TESTS_SUPPORT_CONTACT_CHECKS_H

#include <math.h>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvmath.h>

namespace korvtest {

inline void ExpectContactsWellFormed(const std::vector<dContactGeom> &contacts, dGeomID g1 = NULL, dGeomID g2 = NULL)
{
    for (size_t k = 0; k < contacts.size(); k++) {
        const dContactGeom &c = contacts[k];
        EXPECT_TRUE(isfinite(c.pos[0]) && isfinite(c.pos[1]) && isfinite(c.pos[2])) << "contact " << k;
        EXPECT_TRUE(isfinite(c.depth) && c.depth >= 0) << "contact " << k << " depth " << c.depth;
        EXPECT_NEAR(dCalcVectorLength3(c.normal), 1, 1e-5) << "contact " << k;
        if (g1 != NULL || g2 != NULL) {
            EXPECT_EQ(c.g1, g1) << "contact " << k;
            EXPECT_EQ(c.g2, g2) << "contact " << k;
        }
    }
}

} // namespace korvtest

#endif
