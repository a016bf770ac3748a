// A joint made for the stepper tests: it reports whatever row counts it is given and writes rows
// that hold the relative velocity of its bodies along the world axes (row r along axis r mod 3),
// the first nub rows unbounded, the others bounded by ±bound.
#ifndef KORV_TESTS_STEPPERS_TEST_JOINTS_H
#define KORV_TESTS_STEPPERS_TEST_JOINTS_H

#include <korv/objects.h>
#include "joints/joint.h"

namespace steppertest {

struct RowJoint : public dxJoint {
    int max_m;
    int m;
    int nub;
    dReal bound;

    RowJoint(dxWorld *w, int max_m_, int m_, int nub_, dReal bound_ = 1000)
        : dxJoint(w), max_m(max_m_), m(m_), nub(nub_), bound(bound_)
    {
    }

    void getSureMaxInfo(SureMaxInfo *info) override { info->max_m = (duint8)max_m; }
    void getInfo1(Info1 *info) override
    {
        info->m = (duint8)m;
        info->nub = (duint8)nub;
    }
    void getInfo2(dReal, dReal, const Info2Descr *info) override
    {
        for (int r = 0; r < m; ++r) {
            info->J1l[r * info->rowskip + (r % 3)] = 1;
            if (node[1].body != NULL) {
                info->J2l[r * info->rowskip + (r % 3)] = -1;
            }
            if (r >= nub) {
                info->lo[r] = -bound;
                info->hi[r] = bound;
            }
        }
    }
    int type() const override { return dJointTypeNull; }
    size_t size() const override { return sizeof(*this); }

    // Made on its own (like a joint created without a group) and attached to b1 and b2.
    static RowJoint *Make(dWorldID w, dBodyID b1, dBodyID b2, int max_m, int m, int nub, dReal bound = 1000)
    {
        RowJoint *j = new RowJoint(w, max_m, m, nub, bound);
        dJointAttach(j, b1, b2);
        return j;
    }
};

} // namespace steppertest

#endif
