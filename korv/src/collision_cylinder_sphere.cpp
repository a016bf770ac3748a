// The cylinder-sphere collider: one contact, chosen by the region of the cylinder (side, cap or
// rim) that the sphere's centre lies in.

#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// The centre S has the height s = (S − P1)·u above the bottom cap and the distance t = |q| from
// the axis, q = P1 + u·s − S running from S to its foot on the axis. Beyond a cap and outside the
// radius, the nearest cylinder point is on that rim, at distance √((t − radius)² + B) with B the
// squared height beyond the cap. Within the side's reach (the centre is nearer the side than
// either cap) the side gives depth radius + r2 − t along q; otherwise the nearer cap gives the
// depth along the axis.
//
// A centre on the axis (t = 0) has no direction across it and a centre on a rim circle no
// direction to the rim: the axis serves in both, pointing away from the sphere along the
// cylinder's nearer end, so the contact stays finite.
int dCollideCylinderSphere(dxGeom *Cylinder, dxGeom *Sphere, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(Cylinder->type == dCylinderClass);
    dIASSERT(Sphere->type == dSphereClass);
    dIASSERT((flags & NUMC_MASK) >= 1);

    const dReal *pos = dGeomGetPosition(Cylinder);
    const dReal *R = dGeomGetRotation(Cylinder);
    dReal radius, length;
    dGeomCylinderGetParams(Cylinder, &radius, &length);
    const dReal r2 = dGeomSphereGetRadius(Sphere);
    const dReal *S = dGeomGetPosition(Sphere);
    const dVector3 u = {R[2], R[6], R[10], 0};
    dVector3 P1, P2;
    for (int i = 0; i < 3; i++) {
        P1[i] = pos[i] - u[i] * length * REAL(0.5);
        P2[i] = pos[i] + u[i] * length * REAL(0.5);
    }

    dVector3 rel;
    dSubtractVectors3(rel, S, P1);
    const dReal s = dCalcVectorDot3(rel, u);
    if (s < -r2 || s > length + r2) {
        return 0;
    }
    dVector3 q;
    for (int i = 0; i < 3; i++) {
        q[i] = P1[i] + u[i] * s - S[i];
    }
    const dReal t = dCalcVectorLength3(q);
    if (t > radius + r2) {
        return 0;
    }

    // the axis pointing from the sphere towards the cylinder along its nearer end
    const dReal axisSign = s <= length * REAL(0.5) ? REAL(1.0) : REAL(-1.0);
    dReal depth;
    dVector3 cpos, normal;
    if (t > radius && (s < 0 || s > length)) {
        const dReal *C = s <= 0 ? P1 : P2;
        const dReal B = s <= 0 ? s * s : (s - length) * (s - length);
        const dReal dist = dSqrt((t - radius) * (t - radius) + B);
        depth = r2 - dist;
        if (depth < 0) {
            return 0;
        }
        for (int i = 0; i < 3; i++) {
            cpos[i] = C[i] - radius * q[i] / t;
            normal[i] = cpos[i] - S[i];
        }
        if (!_dSafeNormalize3(normal)) {
            for (int i = 0; i < 3; i++) {
                normal[i] = axisSign * u[i];
            }
        }
    } else if (s >= radius - t && length - s >= radius - t) {
        depth = radius + r2 - t;
        if (t > 0) {
            for (int i = 0; i < 3; i++) {
                normal[i] = q[i] / t;
            }
        } else {
            for (int i = 0; i < 3; i++) {
                normal[i] = axisSign * u[i];
            }
        }
        if (t > r2 + REAL(1e-4)) {
            for (int i = 0; i < 3; i++) {
                cpos[i] = S[i] + normal[i] * r2;
            }
        } else {
            for (int i = 0; i < 3; i++) {
                cpos[i] = S[i] + q[i];
            }
        }
    } else if (s <= length * REAL(0.5)) {
        depth = s + r2;
        for (int i = 0; i < 3; i++) {
            cpos[i] = S[i] + u[i] * r2;
            normal[i] = u[i];
        }
    } else {
        depth = length + r2 - s;
        for (int i = 0; i < 3; i++) {
            cpos[i] = S[i] - u[i] * r2;
            normal[i] = -u[i];
        }
    }
    if (depth < 0) {
        return 0;
    }
    dCopyVector3(contact->pos, cpos);
    dCopyVector3(contact->normal, normal);
    contact->depth = depth;
    dSetContactGeoms(contact, Cylinder, Sphere);
    return 1;
}
