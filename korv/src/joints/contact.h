// Contact joint: one contact point with its surface properties, turned into a non-penetration
// row, friction rows and rolling-friction rows.
#ifndef KORV_SRC_JOINTS_CONTACT_H
#define KORV_SRC_JOINTS_CONTACT_H

#include <korv/contact.h>
#include "joint.h"

struct dxJointContact : public dxJoint {
    int the_m;       // rows counted by the last getInfo1
    dContact contact; // the host's record; getInfo1 clamps negative coefficients to 0 in it

    explicit dxJointContact(dxWorld *w);

    virtual void getSureMaxInfo(SureMaxInfo *info);
    virtual void getInfo1(Info1 *info);
    virtual void getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info);
    virtual int type() const;
    virtual size_t size() const;
};

#endif
