// Contact joint.
//
// At the contact point pos with unit normal n (pointing the way body 1 must move to leave body 2:
// the colliders' direction, stated in collision_std.h, with body 1 the body of the contact's g1),
// the velocity of body 1's material point is V1 + Ω1 × c1 with c1 = pos − p1, so its speed along a
// unit direction u is u·V1 + (c1 × u)·Ω1. A row along u therefore has J1l = u, J1a = c1 × u, and for
// body 2 the negated terms with its own lever arm c2 = pos − p2. The normal row asks the bodies to
// separate at the speed that removes the fraction erp of the penetration per step; its force only
// pushes. Friction rows lie along two tangents t1, t2, rolling-friction rows are purely angular
// about t1, t2 and n.

#include <float.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "objects.h"
#include "contact.h"

dxJointContact::dxJointContact(dxWorld *w) : dxJoint(w), the_m(0) {}

void dxJointContact::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = (contact.surface.mode & dContactRolling) ? 6 : 3;
}

namespace {

// Negative coefficients count as 0 and are stored so; a coefficient above the largest finite
// value makes its row unbounded.
void ClampToZero(dReal *coefficient)
{
    if (*coefficient < 0) {
        *coefficient = 0;
    }
}

} // namespace

void dxJointContact::getInfo1(Info1 *info)
{
    dSurfaceParameters &surface = contact.surface;
    int m = 1;
    int nub = 0;

    ClampToZero(&surface.mu);

    if (surface.mode & dContactMu2) {
        ClampToZero(&surface.mu2);
        if (surface.mu > 0) {
            m++;
        }
        if (surface.mu2 > 0) {
            m++;
        }
        if (surface.mu > FLT_MAX) {
            nub++;
        }
        if (surface.mu2 > FLT_MAX) {
            nub++;
        }
        // dContactAxisDep is the same bit: one coefficient per rolling axis.
        if (surface.mode & dContactRolling) {
            dReal *const rolling[3] = {&surface.rho, &surface.rho2, &surface.rhoN};
            for (int i = 0; i < 3; i++) {
                ClampToZero(rolling[i]);
                if (*rolling[i] > 0) {
                    m++;
                }
                if (*rolling[i] > FLT_MAX) {
                    nub++;
                }
            }
        }
    } else {
        if (surface.mu > 0) {
            m += 2;
        }
        if (surface.mu > FLT_MAX) {
            nub += 2;
        }
        if (surface.mode & dContactRolling) {
            ClampToZero(&surface.rho);
            if (surface.rho > 0) {
                m += 3;
            }
            if (surface.rho > FLT_MAX) {
                nub += 3;
            }
        }
    }

    the_m = m;
    info->m = (duint8)m;
    info->nub = (duint8)nub;
}

namespace {

// Bounds ±coefficient of a friction or rolling row. With the friction pyramid the solver bounds
// the row by coefficient·f, f being the normal force, and an unbounded coefficient would turn a
// normal force of 0 into ∞·0 = NaN. The largest finite value keeps that product at 0 while any
// real normal force still gives a bound far beyond every force the solver can produce.
void SetFrictionBounds(const dxJoint::Info2Descr *info, int row, dReal coefficient, bool pyramid)
{
    dReal bound = coefficient;
    if (pyramid) {
        info->findex[row] = 0;
        if (bound > FLT_MAX) {
            bound = FLT_MAX;
        }
    }
    info->lo[row] = -bound;
    info->hi[row] = bound;
}

// Row `row` along the world direction u through the contact point.
void SetLinearContactRow(const dxJoint::Info2Descr *info, int row, const dReal *u, const dReal *c1, const dReal *c2)
{
    const int srow = row * info->rowskip;
    dCopyVector3(info->J1l + srow, u);
    dCalcVectorCross3(info->J1a + srow, c1, u);
    if (c2 != NULL) {
        dCopyNegatedVector3(info->J2l + srow, u);
        dCalcVectorCross3(info->J2a + srow, c2, u);
        dNegateVector3(info->J2a + srow);
    }
}

} // namespace

void dxJointContact::getInfo2(dReal worldFPS, dReal worldERP, const Info2Descr *info)
{
    const dSurfaceParameters &surface = contact.surface;
    const int mode = surface.mode;
    const int s = info->rowskip;
    dxBody *b1 = node[0].body;
    dxBody *b2 = node[1].body;

    // Attached as (null, B), B is body 1 and the contact's body 1 side is the world: B then has to
    // move against the normal.
    dVector3 normal;
    if (flags & dJOINT_REVERSE) {
        dCopyNegatedVector3(normal, contact.geom.normal);
    } else {
        dCopyVector3(normal, contact.geom.normal);
    }
    normal[3] = 0;

    dVector3 c1, c2;
    dSubtractVectors3(c1, contact.geom.pos, b1->posr.pos);
    const dReal *c2p = NULL;
    if (b2 != NULL) {
        dSubtractVectors3(c2, contact.geom.pos, b2->posr.pos);
        c2p = c2;
    }

    // Normal row. The penetration within the surface layer is left alone, so resting contacts
    // keep touching instead of jittering in and out; the correcting speed is capped.
    SetLinearContactRow(info, 0, normal, c1, c2p);

    const dReal erp = (mode & dContactSoftERP) ? surface.soft_erp : worldERP;
    const dReal k = worldFPS * erp;

    dReal depth = contact.geom.depth - world->contactp.min_depth;
    if (depth < 0) {
        depth = 0;
    }

    if (mode & dContactSoftCFM) {
        info->cfm[0] = surface.soft_cfm;
    }

    const dReal motionN = (mode & dContactMotionN) ? surface.motionN : REAL(0.0);

    info->c[0] = k * depth + motionN;
    const dReal maxvel = world->contactp.max_vel;
    if (maxvel < info->c[0]) {
        info->c[0] = maxvel;
    }

    // Restitution: a body approaching faster than bounce_vel leaves at the fraction `bounce` of
    // its approach speed (relative to the moving surface), if that asks for more than the error
    // correction does.
    if (mode & dContactBounce) {
        dReal outgoing = dCalcVectorDot3(info->J1l, b1->lvel) + dCalcVectorDot3(info->J1a, b1->avel);
        if (b2 != NULL) {
            outgoing += dCalcVectorDot3(info->J2l, b2->lvel);
            outgoing += dCalcVectorDot3(info->J2a, b2->avel);
        }
        outgoing -= motionN;
        if (surface.bounce_vel >= 0 && (-outgoing) > surface.bounce_vel) {
            const dReal newc = -surface.bounce * outgoing + motionN;
            if (newc > info->c[0]) {
                info->c[0] = newc;
            }
        }
    }

    info->lo[0] = 0;
    info->hi[0] = dInfinity;

    if (the_m == 1) {
        return;
    }

    dVector3 t1, t2;
    if (mode & dContactFDir1) {
        dCopyVector3(t1, contact.fdir1);
        dCalcVectorCross3(t2, normal, t1);
    } else {
        dPlaneSpace(normal, t1, t2);
    }

    int row = 1;

    if (surface.mu > 0) {
        SetLinearContactRow(info, row, t1, c1, c2p);
        if (mode & dContactMotion1) {
            info->c[row] = surface.motion1;
        }
        SetFrictionBounds(info, row, surface.mu, (mode & dContactApprox1_1) != 0);
        if (mode & dContactSlip1) {
            info->cfm[row] = surface.slip1;
        }
        row++;
    }

    const dReal mu2 = (mode & dContactMu2) ? surface.mu2 : surface.mu;
    if (mu2 > 0) {
        SetLinearContactRow(info, row, t2, c1, c2p);
        if (mode & dContactMotion2) {
            info->c[row] = surface.motion2;
        }
        SetFrictionBounds(info, row, mu2, (mode & dContactApprox1_2) != 0);
        if (mode & dContactSlip2) {
            info->cfm[row] = surface.slip2;
        }
        row++;
    }

    if (mode & dContactRolling) {
        dReal rho[3];
        if (mode & dContactAxisDep) {
            rho[0] = surface.rho;
            rho[1] = surface.rho2;
            rho[2] = surface.rhoN;
        } else {
            rho[0] = surface.rho;
            rho[1] = surface.rho;
            rho[2] = surface.rho;
        }
        const dReal *const axis[3] = {t1, t2, normal};
        const int approx[3] = {dContactApprox1_1, dContactApprox1_2, dContactApprox1_N};
        for (int i = 0; i < 3; i++) {
            if (rho[i] > 0) {
                const int srow = row * s;
                dCopyVector3(info->J1a + srow, axis[i]);
                if (b2 != NULL) {
                    dCopyNegatedVector3(info->J2a + srow, axis[i]);
                }
                SetFrictionBounds(info, row, rho[i], (mode & approx[i]) != 0);
                row++;
            }
        }
    }
}

int dxJointContact::type() const
{
    return dJointTypeContact;
}

size_t dxJointContact::size() const
{
    return sizeof(*this);
}
