// Linear motor: axes in body or world frames, one motor row per powered axis.

#include <korv/korvmath.h>
#include <korv/objects.h>
#include "checks.h"
#include "objects.h"
#include "lmotor.h"

dxJointLMotor::dxJointLMotor(dxWorld *w) : dxJoint(w)
{
    num = 0;
    for (int i = 0; i < 3; i++) {
        rel[i] = 0;
        dSetZero(axis[i], 4);
        limot[i].init(world);
    }
}

void dxJointLMotor::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = (duint8)num;
}

int dxJointLMotor::type() const
{
    return dJointTypeLMotor;
}

size_t dxJointLMotor::size() const
{
    return sizeof(*this);
}

// An axis stored against body 2 while there is none (a re-attachment can leave that behind) is
// read as a world vector.
void dxJointLMotor::computeGlobalAxes(dVector3 ax[3])
{
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;
    for (int i = 0; i < num; i++) {
        if (rel[i] == 1 && b1 != NULL) {
            dMultiply0_331(ax[i], b1->posr.R, axis[i]);
        } else if (rel[i] == 2 && b2 != NULL) {
            dMultiply0_331(ax[i], b2->posr.R, axis[i]);
        } else {
            dCopyVector3(ax[i], axis[i]);
        }
    }
}

// No stop test runs, so every unit's limit stays 0 and only a powered motor writes a row.
void dxJointLMotor::getInfo1(Info1 *info)
{
    info->m = 0;
    info->nub = 0;
    for (int i = 0; i < num; i++) {
        if (limot[i].fmax > 0) {
            info->m++;
        }
    }
}

void dxJointLMotor::getInfo2(dReal worldFPS, dReal /*worldERP*/, const Info2Descr *info)
{
    dVector3 ax[3];
    computeGlobalAxes(ax);
    int row = 0;
    for (int i = 0; i < num; i++) {
        row += limot[i].addLimot(this, worldFPS, info, row, ax[i], 0);
    }
}

// ---- Interface ----

namespace {

dxJointLMotor *AsLMotor(dxJoint *j)
{
    return static_cast<dxJointLMotor *>(j);
}

} // namespace

#define CHECK_LMOTOR(j) dUASSERT((j)->type() == dJointTypeLMotor, "joint type is not LMotor")

extern "C" void dJointSetLMotorNumAxes(dxJoint *j, int num)
{
    dAASSERT(j && num >= 0 && num <= 3);
    CHECK_LMOTOR(j);
    AsLMotor(j)->num = num;
}

extern "C" int dJointGetLMotorNumAxes(dxJoint *j)
{
    dAASSERT(j);
    CHECK_LMOTOR(j);
    return AsLMotor(j)->num;
}

// The frame number is not swapped for a reversed joint: its one body is body 1, and rel 2 without
// a body 2 names that body too.
extern "C" void dJointSetLMotorAxis(dxJoint *j, int anum, int rel, dReal x, dReal y, dReal z)
{
    dAASSERT(j && anum >= 0 && anum <= 2 && rel >= 0 && rel <= 2);
    CHECK_LMOTOR(j);
    dxJointLMotor *joint = AsLMotor(j);
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    if (rel == 2 && b2 == NULL) {
        rel = 1;
    }
    joint->rel[anum] = rel;

    dVector3 r = {x, y, z, 0};
    dReal *a = joint->axis[anum];
    if (rel == 1 && b1 != NULL) {
        dMultiply1_331(a, b1->posr.R, r);
    } else if (rel == 2) {
        dMultiply1_331(a, b2->posr.R, r);
    } else {
        dCopyVector3(a, r);
    }
    a[3] = 0;
    dNormalize3(a);
}

extern "C" void dJointGetLMotorAxis(dxJoint *j, int anum, dVector3 result)
{
    dAASSERT(j && anum >= 0 && anum <= 2);
    dUASSERT(result, "bad result argument");
    CHECK_LMOTOR(j);
    dCopyVector3(result, AsLMotor(j)->axis[anum]);
}

extern "C" void dJointSetLMotorParam(dxJoint *j, int parameter, dReal value)
{
    dAASSERT(j);
    CHECK_LMOTOR(j);
    limotOfParameterGroup(AsLMotor(j)->limot, parameter)->set(parameter & 0xff, value);
}

extern "C" dReal dJointGetLMotorParam(dxJoint *j, int parameter)
{
    dAASSERT(j);
    CHECK_LMOTOR(j);
    return limotOfParameterGroup(AsLMotor(j)->limot, parameter)->get(parameter & 0xff);
}
