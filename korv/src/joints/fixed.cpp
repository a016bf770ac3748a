// Fixed joint.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "relative_rotation.h"
#include "fixed.h"

dxJointFixed::dxJointFixed(dxWorld *w) : dxJoint(w)
{
    for (int i = 0; i < 4; i++) {
        qrel[i] = 0;
        offset[i] = 0;
    }
    erp = world->global_erp;
    cfm = world->global_cfm;
}

void dxJointFixed::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 6;
}

void dxJointFixed::getInfo1(Info1 *info)
{
    info->m = 6;
    info->nub = 6;
}

// Rows 3..5 hold the relative rotation (setFixedOrientation, at the world's ERP). Rows 0..2 hold
// body 1's centre at p2 + R1·offset (the recorded world point without body 2): the error
// e = p1 − p2 − R1·offset changes at
//     V1 − V2 − Ω1 × (R1·offset) = V1 − V2 + [R1·offset]×·Ω1,
// so J1l = I, J1a = +[ofs]×, J2l = −I, and J·v = −k·e asks for the fraction erp of it per step,
// at the joint's own ERP and CFM.
void dxJointFixed::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const int s = info->rowskip;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    setFixedOrientation(this, worldFPS, worldERP, info, qrel, 3);

    info->J1l[0] = 1;
    info->J1l[s + 1] = 1;
    info->J1l[2 * s + 2] = 1;
    info->cfm[0] = cfm;
    info->cfm[1] = cfm;
    info->cfm[2] = cfm;

    dVector3 ofs;
    dMultiply0_331(ofs, b1->posr.R, offset);
    if (b2 != NULL) {
        dSetCrossMatrixPlus(info->J1a, ofs, s);
        info->J2l[0] = -1;
        info->J2l[s + 1] = -1;
        info->J2l[2 * s + 2] = -1;
    }

    const dReal k = worldFPS * erp;
    if (b2 != NULL) {
        for (int i = 0; i < 3; i++) {
            info->c[i] = ((b2->posr.pos[i] - b1->posr.pos[i]) + ofs[i]) * k;
        }
    } else {
        for (int i = 0; i < 3; i++) {
            info->c[i] = (offset[i] - b1->posr.pos[i]) * k;
        }
    }
}

int dxJointFixed::type() const
{
    return dJointTypeFixed;
}

size_t dxJointFixed::size() const
{
    return sizeof(*this);
}

void dxJointFixed::computeInitialRelativeRotation()
{
    computeRelativeRotation(this, qrel);
}

// ---- Interface ----

extern "C" void dJointSetFixed(dxJoint *j)
{
    dCHECK_JOINT(j, dJointTypeFixed, "joint type is not Fixed");
    dxJointFixed *joint = static_cast<dxJointFixed *>(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (b1 == NULL) {
        return;
    }
    if (b2 != NULL) {
        dVector3 c;
        dSubtractVectors3(c, b1->posr.pos, b2->posr.pos);
        dMultiply1_331(joint->offset, b1->posr.R, c);
    } else {
        dCopyVector3(joint->offset, b1->posr.pos);
    }
    joint->offset[3] = 0;
    joint->computeInitialRelativeRotation();
}

extern "C" void dJointSetFixedParam(dxJoint *j, int parameter, dReal value)
{
    dCHECK_JOINT(j, dJointTypeFixed, "joint type is not Fixed");
    dxJointFixed *joint = static_cast<dxJointFixed *>(j);
    switch (parameter) {
    case dParamCFM:
        joint->cfm = value;
        break;
    case dParamERP:
        joint->erp = value;
        break;
    default:
        break;
    }
}

extern "C" dReal dJointGetFixedParam(dxJoint *j, int parameter)
{
    dCHECK_JOINT(j, dJointTypeFixed, "joint type is not Fixed");
    dxJointFixed *joint = static_cast<dxJointFixed *>(j);
    switch (parameter) {
    case dParamCFM:
        return joint->cfm;
    case dParamERP:
        return joint->erp;
    default:
        return 0;
    }
}
