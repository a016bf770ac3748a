// The cylinder-plane collider: up to four points of the cylinder's rims below the plane.

#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// With u the axis and n the plane normal, s = u·n ∓ 1 measures how far the axis is from being
// parallel to the normal. Upright (|s| < 1e-4), the lower cap lies flat on the plane: four rim points
// 90° apart stand for it, taken from the deeper cap and kept where strictly below the plane.
// Tilted, the deepest point of each rim is its centre plus radius along w = u·(n·u) − n (the
// direction across the axis pointing most into the plane); a depth of 0 counts.
int dCollideCylinderPlane(dxGeom *Cylinder, dxGeom *Plane, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(Cylinder->type == dCylinderClass);
    dIASSERT(Plane->type == dPlaneClass);
    dIASSERT((flags & NUMC_MASK) >= 1);

    const int maxc = flags & NUMC_MASK;
    int count = 0;
    const dReal *pos = dGeomGetPosition(Cylinder);
    const dReal *R = dGeomGetRotation(Cylinder);
    dReal radius, length;
    dGeomCylinderGetParams(Cylinder, &radius, &length);
    dVector4 plane;
    dGeomPlaneGetParams(Plane, plane);
    const dVector3 u = {R[2], R[6], R[10], 0};
    dVector3 P1, P2;
    for (int i = 0; i < 3; i++) {
        P1[i] = pos[i] - u[i] * length * REAL(0.5);
        P2[i] = pos[i] + u[i] * length * REAL(0.5);
    }
    P1[3] = P2[3] = 0;

    // A candidate becomes the next contact when accepted; a rejected one writes nothing.
    auto candidate = [&](const dVector3 p, bool strict) {
        const dReal depth = plane[3] - dCalcVectorDot3(plane, p);
        if (strict ? depth > 0 : depth >= 0) {
            dContactGeom *c = SAFECONTACT(flags, contact, count, skip);
            dCopyVector3(c->pos, p);
            c->depth = depth;
            c->normal[0] = plane[0];
            c->normal[1] = plane[1];
            c->normal[2] = plane[2];
            dSetContactGeoms(c, Cylinder, Plane);
            count++;
        }
        return count == maxc;
    };

    dReal s = dCalcVectorDot3(u, plane);
    s = s < 0 ? s + 1 : s - 1;
    if (s > REAL(-1e-4) && s < REAL(1e-4)) {
        const dReal s1 = plane[3] - dCalcVectorDot3(plane, P1);
        const dReal s2 = plane[3] - dCalcVectorDot3(plane, P2);
        const dReal *P;
        if (s1 >= s2) {
            if (!(s1 >= 0)) {
                return 0;
            }
            P = P1;
        } else {
            if (!(s2 >= 0)) {
                return 0;
            }
            P = P2;
        }
        dVector3 V1, V2;
        dCopyVector3(V1, u);
        V1[3] = 0;
        if (u[0] > REAL(-1e-4) && u[0] < REAL(1e-4)) {
            V1[0] += 1;
        } else {
            V1[1] += 1;
        }
        dCalcVectorCross3(V2, V1, u);
        const dReal l = dCalcVectorLength3(V2);
        dScaleVector3(V2, radius / l);
        dCalcVectorCross3(V1, V2, u);
        dVector3 cand[4];
        for (int i = 0; i < 3; i++) {
            cand[0][i] = P[i] + V1[i];
            cand[1][i] = P[i] - V1[i];
            cand[2][i] = P[i] + V2[i];
            cand[3][i] = P[i] - V2[i];
        }
        for (int k = 0; k < 4; k++) {
            if (candidate(cand[k], true)) {
                return count;
            }
        }
    } else {
        dVector3 w;
        const dReal nu = dCalcVectorDot3(plane, u);
        for (int i = 0; i < 3; i++) {
            w[i] = u[i] * nu - plane[i];
        }
        w[3] = 0;
        const dReal l = dCalcVectorLength3(w);
        dScaleVector3(w, radius / l);
        dVector3 c1, c2;
        dAddVectors3(c1, P1, w);
        dAddVectors3(c2, P2, w);
        if (candidate(c1, false) || candidate(c2, false)) {
            return count;
        }
    }
    return count;
}
