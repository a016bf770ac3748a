// Body integration: a body's position and orientation over one step from its velocities, with the
// speed limit, finite rotation and the moved callback.

#include <math.h>
#include <korv/korvmath.h>
#include <korv/collision.h>
#include "checks.h"
#include "objects.h"
#include "util.h"
#include "body_integration.h"

// sin(x)/x; below 1e-4 the first two terms of its series, 1 - x²/6, avoid the division by a tiny
// angle (the next term, x⁴/120, is below 1e-18 there).
static dReal sinc(dReal x)
{
    if (fabs((double)x) < 1.0e-4) {
        return REAL(1.0) - x * x * REAL(0.166666666666666666667);
    }
    return dSin(x) / x;
}

// Orientation: with finite rotation the quaternion is turned by the exact rotation of the step,
//     q_rot = (cos θ, ω̂ sin θ) with θ = |ω| h/2,
// written as (cos θ, ω · sinc(θ) · h/2) so that a vanishing ω needs no division. About a fixed
// axis a only the part k·a of ω (k = a·ω) turns exactly; the rest, ω - k·a, is integrated to
// first order over the whole step like an infinitesimal rotation:
//     q += h · dq,  dq = ½ ω ⊗ q  (dDQfromW).
// Either way q is normalised and R rebuilt from it.
void dxStepBody(dxBody *b, dReal h)
{
    // The speed limit acts on the velocity this step integrates.
    if ((b->flags & dxBodyMaxAngularSpeed) != 0) {
        const dReal max_ang_speed = b->max_angular_speed;
        const dReal aspeed = dCalcVectorDot3(b->avel, b->avel);
        if (aspeed > max_ang_speed * max_ang_speed) {
            const dReal coef = max_ang_speed / dSqrt(aspeed);
            dScaleVector3(b->avel, coef);
        }
    }

    for (int j = 0; j < 3; ++j) {
        b->posr.pos[j] += h * b->lvel[j];
    }

    if ((b->flags & dxBodyFlagFiniteRotation) != 0) {
        dVector3 irv;  // the part of ω integrated infinitesimally
        dQuaternion q;
        dReal theta;
        const dReal *frv;
        dVector3 frv_axis;
        const dReal hh = REAL(0.5) * h;

        if ((b->flags & dxBodyFlagFiniteRotationAxis) != 0) {
            const dReal k = dCalcVectorDot3(b->finite_rot_axis, b->avel);
            for (int j = 0; j < 3; ++j) {
                frv_axis[j] = b->finite_rot_axis[j] * k;
                irv[j] = b->avel[j] - frv_axis[j];
            }
            frv = frv_axis;
            theta = k * hh;
        } else {
            theta = hh * dSqrt(dCalcVectorDot3(b->avel, b->avel));
            frv = b->avel;
        }

        const dReal s = sinc(theta) * hh;
        q[0] = dCos(theta);
        q[1] = frv[0] * s;
        q[2] = frv[1] * s;
        q[3] = frv[2] * s;

        dQuaternion q2;
        dQMultiply0(q2, q, b->q);
        for (int j = 0; j < 4; ++j) {
            b->q[j] = q2[j];
        }

        if ((b->flags & dxBodyFlagFiniteRotationAxis) != 0) {
            dQuaternion dq;
            dDQfromW(dq, irv, b->q);
            for (int j = 0; j < 4; ++j) {
                b->q[j] += h * dq[j];
            }
        }
    } else {
        dQuaternion dq;
        dDQfromW(dq, b->avel, b->q);
        for (int j = 0; j < 4; ++j) {
            b->q[j] += h * dq[j];
        }
    }

    dNormalize4(b->q);
    dRfromQ(b->posr.R, b->q);

    // Geoms sit in spaces that islands on other threads may be moving geoms in as well.
    if (b->geom != NULL) {
        dxWorldProcessContext *context = b->world->UnsafeGetWorldProcessingContext();
        for (dxGeom *geom = b->geom; geom != NULL; geom = dGeomGetBodyNext(geom)) {
            context->LockForStepbodySerialization();
            dGeomMoved(geom);
            context->UnlockForStepbodySerialization();
        }
    }

    if (b->moved_callback != NULL) {
        b->moved_callback(b);
    }

    // Damping acts on the velocities the next step starts from.
    if ((b->flags & dxBodyLinearDamping) != 0) {
        const dReal lin_threshold = b->dampingp.linear_threshold;
        const dReal lin_speed = dCalcVectorDot3(b->lvel, b->lvel);
        if (lin_speed > lin_threshold) {
            const dReal k = 1 - b->dampingp.linear_scale;
            dScaleVector3(b->lvel, k);
        }
    }
    if ((b->flags & dxBodyAngularDamping) != 0) {
        const dReal ang_threshold = b->dampingp.angular_threshold;
        const dReal ang_speed = dCalcVectorDot3(b->avel, b->avel);
        if (ang_speed > ang_threshold) {
            const dReal k = 1 - b->dampingp.angular_scale;
            dScaleVector3(b->avel, k);
        }
    }
}
