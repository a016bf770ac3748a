// The work both steppers share: the joint record with its row counts, the row count estimate for
// the arenas, the bodies' part of Stage 0 (gravity, world inverse inertia, implicit gyroscopic
// torque), and preparing a joint's rows for its getInfo2.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "stepper_shared.h"

void dxCountIslandJointsMaxRows(dxJoint *const *_joint, unsigned int _nj, unsigned int *out_nj, unsigned int *out_m,
                                unsigned int *out_mfb)
{
    unsigned int njcurr = 0, mcurr = 0, mfbcurr = 0;
    dxJoint::SureMaxInfo info;
    for (dxJoint *const *_jcurr = _joint, *const *const _jend = _jcurr + _nj; _jcurr != _jend; ++_jcurr) {
        if (_jend - _jcurr > (ptrdiff_t)dxJOINT_PREFETCH_DISTANCE) {
            dxPrefetchJoint(_jcurr[dxJOINT_PREFETCH_DISTANCE]);
        }
        dxJoint *j = *_jcurr;
        j->getSureMaxInfo(&info);
        const unsigned int jm = info.max_m;
        if (jm > 0) {
            njcurr++;
            mcurr += jm;
            if (j->feedback != NULL) {
                mfbcurr += jm;
            }
        }
    }
    *out_nj = njcurr;
    *out_m = mcurr;
    *out_mfb = mfbcurr;
}

// ---- Stage 0: bodies ----
//
// The world inverse inertia is R·I⁻¹·Rᵀ. The gyroscopic term is integrated implicitly: with the
// world inertia I_w and angular momentum L = I_w·ω, one backward Euler step of the torque-free
// motion I_w·dω/dt = L × ω with L held at its current value gives
//
//     (I_w − h·[L]×)·ω' = I_w·ω = L,   so ω' = J_g⁻¹·L with J_g = I_w + h·(−[L]×),
//
// and the torque that produces ω' through the explicit update ω' = ω + h·I_w⁻¹·τ is
// τ = (I_w·J_g⁻¹ − E)·L/h.

void dxAddGravityToIslandBodies(const dxWorld *world, dxBody *const *body, unsigned int nb)
{
    // A component that is not a number counts as not 0.
    for (unsigned int k = 0; k != 3; ++k) {
        const dReal g = world->gravity[k];
        if (!(g == 0)) {
            for (unsigned int i = 0; i != nb; ++i) {
                dxBody *b = body[i];
                if ((b->flags & dxBodyNoGravity) == 0) {
                    b->facc[k] += b->mass.mass * g;
                }
            }
        }
    }
}

void dxComputeWorldInertiaAndGyroscopicTorque(dxBody *b, dReal *invIrow, dReal stepsize)
{
    dMatrix3 tmp;
    dMultiply2_333(tmp, b->invI, b->posr.R);
    dMultiply0_333(invIrow, b->posr.R, tmp);

    if ((b->flags & dxBodyGyroscopic) && b->invMass > 0) {
        dMatrix3 I;
        dMultiply2_333(tmp, b->mass.I, b->posr.R);
        dMultiply0_333(I, b->posr.R, tmp);

        dVector3 L;
        dMultiply0_331(L, I, b->avel);

        // J_g = I_w + h·(−[L]×), formed on a zeroed matrix so that its padding is defined.
        _dSetZero(tmp, 12);
        dSetCrossMatrixMinus(tmp, L, 4);
        for (int ii = 0; ii < 12; ++ii) {
            tmp[ii] = tmp[ii] * stepsize + I[ii];
        }
        dScaleVector3(L, dRecip(stepsize));

        // A determinant that is not a number counts as not 0; a singular J_g adds nothing.
        dMatrix3 itInv;
        if (dInvertMatrix3(itInv, tmp) != 0) {
            dMultiply0_333(tmp, I, itInv);
            tmp[0] -= 1;
            tmp[5] -= 1;
            tmp[10] -= 1;
            dMultiplyAdd0_331(b->tacc, tmp, L);
        }
    }
}

// The one call of a stepper allowed one thread takes all three parts, and does them body by body
// in one pass: each part writes only fields of the body at hand (its tag, its force, its torque)
// and reads none that another part writes, so the values are those of three passes, and each body
// is fetched once. Gravity goes into the force component by component as in its own pass.
static void dxProcessIslandBodiesStage0Alone(const dxStepperProcessingCallContext *stepperCallContext, dReal *invI,
                                             volatile atomicord32 *tagsTaken, volatile atomicord32 *gravityTaken,
                                             volatile atomicord32 *inertiaBodyIndex)
{
    dxBody *const *const body = stepperCallContext->m_islandBodiesStart;
    const unsigned int nb = stepperCallContext->m_islandBodiesCount;
    const dReal stepsize = stepperCallContext->m_stepSize;
    const dReal *gravity = stepperCallContext->m_world->gravity;

    // A component that is not a number counts as not 0.
    bool gravityOn[3];
    for (unsigned int k = 0; k != 3; ++k) {
        gravityOn[k] = !(gravity[k] == 0);
    }

    for (unsigned int i = 0; i != nb; ++i) {
        if (i + dxBODY_PREFETCH_DISTANCE < nb) {
            dxPrefetchBody(body[i + dxBODY_PREFETCH_DISTANCE]);
        }
        dxBody *b = body[i];
        b->tag = (int)i;
        if ((b->flags & dxBodyNoGravity) == 0) {
            for (unsigned int k = 0; k != 3; ++k) {
                if (gravityOn[k]) {
                    b->facc[k] += b->mass.mass * gravity[k];
                }
            }
        }
        dxComputeWorldInertiaAndGyroscopicTorque(b, invI + (size_t)i * 12, stepsize);
    }

    *tagsTaken = 1;
    *gravityTaken = 1;
    *inertiaBodyIndex = (atomicord32)nb;
}

void dxProcessIslandBodiesStage0(const dxStepperProcessingCallContext *stepperCallContext, dReal *invI,
                                 volatile atomicord32 *tagsTaken, volatile atomicord32 *gravityTaken,
                                 volatile atomicord32 *inertiaBodyIndex)
{
    dxBody *const *const body = stepperCallContext->m_islandBodiesStart;
    const unsigned int nb = stepperCallContext->m_islandBodiesCount;

    if (stepperCallContext->m_stepperAllowedThreads == 1) {
        dxProcessIslandBodiesStage0Alone(stepperCallContext, invI, tagsTaken, gravityTaken, inertiaBodyIndex);
        return;
    }

    if (ThrsafeExchange(tagsTaken, 1) == 0) {
        for (unsigned int i = 0; i != nb; ++i) {
            body[i]->tag = (int)i;
        }
    }

    if (ThrsafeExchange(gravityTaken, 1) == 0) {
        dxAddGravityToIslandBodies(stepperCallContext->m_world, body, nb);
    }

    const dReal stepsize = stepperCallContext->m_stepSize;
    unsigned int bodyIndex;
    while ((bodyIndex = ThrsafeIncrementIntUpToLimit(inertiaBodyIndex, nb)) != nb) {
        dxComputeWorldInertiaAndGyroscopicTorque(body[bodyIndex], invI + (size_t)bodyIndex * 12, stepsize);
    }
}

// ---- Joint rows ----

void dxPrepareJointRowsForInfo2(dxJoint::Info2Descr *Jinfo, dReal *Jrow, size_t Jsize, int rowskip, size_t angofs,
                                size_t body2ofs, dReal *rhsrow, dReal *cfmrow, dReal *lorow, dReal *hirow,
                                int *findexrow, unsigned int infom, dReal worldCFM)
{
    _dSetZero(Jrow, Jsize);
    _dSetZero(rhsrow, infom);
    _dSetValue(cfmrow, infom, worldCFM);
    _dSetValue(lorow, infom, -dInfinity);
    _dSetValue(hirow, infom, dInfinity);
    _dSetValue(findexrow, infom, -1);

    Jinfo->rowskip = rowskip;
    Jinfo->J1l = Jrow;
    Jinfo->J1a = Jrow + angofs;
    Jinfo->J2l = Jrow + body2ofs;
    Jinfo->J2a = Jrow + body2ofs + angofs;
    Jinfo->c = rhsrow;
    Jinfo->cfm = cfmrow;
    Jinfo->lo = lorow;
    Jinfo->hi = hirow;
    Jinfo->findex = findexrow;
}

unsigned int dxOffsetJointFrictionIndices(int *findexrow, unsigned int infom, unsigned int ofsi)
{
    unsigned int valid = 0;
    for (unsigned int j = 0; j != infom; ++j) {
        int fival = findexrow[j];
        if (fival != -1) {
            findexrow[j] = fival + (int)ofsi;
            ++valid;
        }
    }
    return valid;
}
