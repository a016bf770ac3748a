// The capsule geom (the points within a radius of a segment along the local z axis): its class,
// interface and point depth, and the capsule-sphere, capsule-box, capsule-capsule and
// capsule-plane colliders.

#include <korv/collision.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// ---- The class ----

dxCapsule::dxCapsule(dSpaceID space, dReal _radius, dReal _length) : dxGeom(space, 1)
{
    dAASSERT(_radius >= 0 && _length >= 0);
    type = dCapsuleClass;
    radius = _radius;
    lz = _length;
    updateZeroSizedFlag(!_radius);
}

// Along world axis i the segment reaches ½·|lz·axis_i| from the centre and the caps add the radius.
void dxCapsule::computeAABB()
{
    const dReal *R = final_posr->R;
    const dReal *pos = final_posr->pos;
    for (int i = 0; i < 3; i++) {
        const dReal e = dFabs(R[i * 4 + 2] * lz) * REAL(0.5) + radius;
        aabb[2 * i] = pos[i] - e;
        aabb[2 * i + 1] = pos[i] + e;
    }
}

namespace {

// The segment's axis (the third column of the rotation) and the point of the segment at
// parameter t along it.
inline void CapsuleAxis(const dxGeom *g, dVector3 axis)
{
    const dReal *R = g->final_posr->R;
    axis[0] = R[2];
    axis[1] = R[6];
    axis[2] = R[10];
}

inline void PointOnAxis(dVector3 res, const dReal *pos, dReal t, const dVector3 axis)
{
    res[0] = pos[0] + t * axis[0];
    res[1] = pos[1] + t * axis[1];
    res[2] = pos[2] + t * axis[2];
}

} // namespace

// ---- Interface ----

extern "C" dxGeom *dCreateCapsule(dxSpace *space, dReal radius, dReal length)
{
    return dGeomCreated(new dxCapsule(space, radius, length));
}

extern "C" void dGeomCapsuleSetParams(dxGeom *g, dReal radius, dReal length)
{
    dUASSERT(g && g->type == dCapsuleClass, "argument not a ccylinder");
    dAASSERT(radius >= 0 && length >= 0);
    dxCapsule *c = (dxCapsule *)g;
    c->radius = radius;
    c->lz = length;
    c->updateZeroSizedFlag(!radius);
    dGeomMoved(g);
}

extern "C" void dGeomCapsuleGetParams(dxGeom *g, dReal *radius, dReal *length)
{
    dUASSERT(g && g->type == dCapsuleClass, "argument not a ccylinder");
    const dxCapsule *c = (const dxCapsule *)g;
    *radius = c->radius;
    *length = c->lz;
}

// The radius minus the distance to the nearest point of the segment: positive inside.
extern "C" dReal dGeomCapsulePointDepth(dxGeom *g, dReal x, dReal y, dReal z)
{
    dUASSERT(g && g->type == dCapsuleClass, "argument not a ccylinder");
    g->recomputePosr();
    const dxCapsule *c = (const dxCapsule *)g;

    const dReal *pos = c->final_posr->pos;
    dVector3 axis, a, q;
    CapsuleAxis(c, axis);
    a[0] = x - pos[0];
    a[1] = y - pos[1];
    a[2] = z - pos[2];
    dReal beta = dCalcVectorDot3(a, axis);
    const dReal lz2 = c->lz * REAL(0.5);
    if (beta < -lz2) {
        beta = -lz2;
    } else if (beta > lz2) {
        beta = lz2;
    }
    PointOnAxis(q, pos, beta, axis);
    return c->radius - dSqrt((x - q[0]) * (x - q[0]) + (y - q[1]) * (y - q[1]) + (z - q[2]) * (z - q[2]));
}

// ---- Colliders ----

// The sphere meets the capsule at the point of the segment nearest to its centre, where the
// capsule is locally a sphere of its own radius.
int dCollideCapsuleSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dCapsuleClass, dSphereClass);

    dxCapsule *ccyl = (dxCapsule *)o1;
    dxSphere *sphere = (dxSphere *)o2;

    dSetContactGeoms(contact, o1, o2);

    const dReal *pos1 = o1->final_posr->pos;
    const dReal *pos2 = o2->final_posr->pos;
    dVector3 axis, q;
    CapsuleAxis(o1, axis);
    const dReal lz2 = ccyl->lz * REAL(0.5);
    dReal alpha = axis[0] * (pos2[0] - pos1[0]) + axis[1] * (pos2[1] - pos1[1]) + axis[2] * (pos2[2] - pos1[2]);
    if (alpha > lz2) alpha = lz2;
    if (alpha < -lz2) alpha = -lz2;
    PointOnAxis(q, pos1, alpha, axis);

    dVector3 centre;
    dCopyVector3(centre, pos2);
    return dCollideSpheres(q, ccyl->radius, centre, sphere->radius, contact);
}

// While the segment stays outside the box, the capsule meets the box where the segment comes
// closest to it: a sphere of the capsule's radius there against the box point, as a sphere of
// radius 0. Once the segment touches or enters the box that distance no longer tells the depth,
// and the capsule is taken as the box that encloses it (2r × 2r × (lz + 2r)) against the real box.
int dCollideCapsuleBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dCapsuleClass, dBoxClass);

    dxCapsule *cyl = (dxCapsule *)o1;
    dxBox *box = (dxBox *)o2;

    dSetContactGeoms(contact, o1, o2);

    const dReal *pos = o1->final_posr->pos;
    const dReal *R = o1->final_posr->R;
    dVector3 axis, p1, p2;
    CapsuleAxis(o1, axis);
    const dReal clen = cyl->lz * REAL(0.5);
    PointOnAxis(p1, pos, clen, axis);
    PointOnAxis(p2, pos, -clen, axis);
    const dReal radius = cyl->radius;

    dVector3 pl, pb;
    dClosestLineBoxPoints(p1, p2, o2->final_posr->pos, o2->final_posr->R, box->side, pl, pb);

    const dReal mindist = dCalcPointsDistance3(pl, pb);
    if (mindist >= REAL(1e-6)) {
        return dCollideSpheres(pl, radius, pb, 0, contact);
    }

    // the segment touches or enters the box
    dVector3 capboxside;
    capboxside[0] = radius * 2;
    capboxside[1] = radius * 2;
    capboxside[2] = cyl->lz + radius * 2;
    dVector3 normal;
    dReal depth;
    int code;
    const int num = dBoxBox(o2->final_posr->pos, o2->final_posr->R, box->side, pos, R, capboxside, normal,
                            &depth, &code, flags, contact, skip);
    for (int i = 0; i < num; i++) {
        dContactGeom *c = SAFECONTACT(flags, contact, i, skip);
        // dBoxBox's normal runs from the real box towards the capsule
        c->normal[0] = normal[0];
        c->normal[1] = normal[1];
        c->normal[2] = normal[2];
        dSetContactGeoms(c, o1, o2);
    }
    return num;
}

// Two capsules meet where their segments come closest, as two spheres there. Parallel segments
// that overlap along the axis touch along the whole overlap; with room for two contacts they get
// one at each end of it, which holds a capsule lying on another steady.
int dCollideCapsuleCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dCapsuleClass, dCapsuleClass);

    const dReal tolerance = REAL(1e-5);

    dxCapsule *cyl1 = (dxCapsule *)o1;
    dxCapsule *cyl2 = (dxCapsule *)o2;

    dSetContactGeoms(contact, o1, o2);

    const dReal *pos1 = o1->final_posr->pos;
    const dReal *pos2 = o2->final_posr->pos;
    dVector3 axis1, axis2, sphere1, sphere2;
    CapsuleAxis(o1, axis1);
    CapsuleAxis(o2, axis2);
    const dReal lz1 = cyl1->lz * REAL(0.5);
    const dReal lz2 = cyl2->lz * REAL(0.5);

    const dReal a1a2 = dCalcVectorDot3(axis1, axis2);
    const dReal det = REAL(1.0) - a1a2 * a1a2;
    if (det < tolerance) {
        // parallel axes: make them point the same way
        if (a1a2 < 0) {
            axis2[0] = -axis2[0];
            axis2[1] = -axis2[1];
            axis2[2] = -axis2[2];
        }

        // both segments in capsule 1's axis parameter; capsule 2 is shifted by -k
        dVector3 q;
        dSubtractVectors3(q, pos1, pos2);
        const dReal k = dCalcVectorDot3(axis1, q);
        const dReal a1lo = -lz1;
        const dReal a1hi = lz1;
        const dReal a2lo = -lz2 - k;
        const dReal a2hi = lz2 - k;
        const dReal lo = (a1lo > a2lo) ? a1lo : a2lo;
        const dReal hi = (a1hi < a2hi) ? a1hi : a2hi;
        if (hi >= lo) {
            // the segments overlap along the axis
            if ((flags & NUMC_MASK) > 1 && hi > lo) {
                // a sphere pair at each end of the overlap
                PointOnAxis(sphere1, pos1, lo, axis1);
                PointOnAxis(sphere2, pos2, lo + k, axis2);
                const int n1 = dCollideSpheres(sphere1, cyl1->radius, sphere2, cyl2->radius, contact);
                if (n1) {
                    PointOnAxis(sphere1, pos1, hi, axis1);
                    PointOnAxis(sphere2, pos2, hi + k, axis2);
                    dContactGeom *c2 = SAFECONTACT(flags, contact, 1, skip);
                    const int n2 = dCollideSpheres(sphere1, cyl1->radius, sphere2, cyl2->radius, c2);
                    if (n2) {
                        dSetContactGeoms(c2, o1, o2);
                        return 2;
                    }
                }
            }

            // one sphere pair in the middle of the overlap
            const dReal alpha1 = (lo + hi) * REAL(0.5);
            const dReal alpha2 = alpha1 + k;
            PointOnAxis(sphere1, pos1, alpha1, axis1);
            PointOnAxis(sphere2, pos2, alpha2, axis2);
            return dCollideSpheres(sphere1, cyl1->radius, sphere2, cyl2->radius, contact);
        }
    }

    // the general case: the closest points of the two segments
    dVector3 a1, a2, b1, b2;
    PointOnAxis(a1, pos1, lz1, axis1);
    PointOnAxis(a2, pos1, -lz1, axis1);
    PointOnAxis(b1, pos2, lz2, axis2);
    PointOnAxis(b2, pos2, -lz2, axis2);
    dClosestLineSegmentPoints(a1, a2, b1, b2, sphere1, sphere2);
    return dCollideSpheres(sphere1, cyl1->radius, sphere2, cyl2->radius, contact);
}

// The end of the segment on the solid side of the plane is the deepest point of the segment, and
// the cap around it reaches the radius further: its depth is d - n·p + r. The other end follows
// when the caller has room and it is below the plane too.
int dCollideCapsulePlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dCapsuleClass, dPlaneClass);

    dxCapsule *ccyl = (dxCapsule *)o1;
    dxPlane *plane = (dxPlane *)o2;

    const dReal *pos = o1->final_posr->pos;
    dVector3 axis;
    CapsuleAxis(o1, axis);
    const dReal *n = plane->p;

    const dReal sign = (dCalcVectorDot3(n, axis) > 0) ? REAL(-1.0) : REAL(1.0);
    dVector3 p;
    PointOnAxis(p, pos, ccyl->lz * REAL(0.5) * sign, axis);

    const dReal depth = plane->p[3] - dCalcVectorDot3(p, n) + ccyl->radius;
    if (depth < 0) {
        return 0;
    }

    contact->normal[0] = n[0];
    contact->normal[1] = n[1];
    contact->normal[2] = n[2];
    contact->pos[0] = p[0] - ccyl->radius * n[0];
    contact->pos[1] = p[1] - ccyl->radius * n[1];
    contact->pos[2] = p[2] - ccyl->radius * n[2];
    contact->depth = depth;

    int ncontacts = 1;
    if ((flags & NUMC_MASK) >= 2) {
        // the other end
        PointOnAxis(p, pos, -ccyl->lz * REAL(0.5) * sign, axis);
        const dReal depth2 = plane->p[3] - dCalcVectorDot3(p, n) + ccyl->radius;
        if (depth2 >= 0) {
            dContactGeom *c2 = SAFECONTACT(flags, contact, 1, skip);
            c2->normal[0] = n[0];
            c2->normal[1] = n[1];
            c2->normal[2] = n[2];
            c2->pos[0] = p[0] - ccyl->radius * n[0];
            c2->pos[1] = p[1] - ccyl->radius * n[1];
            c2->pos[2] = p[2] - ccyl->radius * n[2];
            c2->depth = depth2;
            ncontacts = 2;
        }
    }

    for (int i = 0; i < ncontacts; i++) {
        dSetContactGeoms(SAFECONTACT(flags, contact, i, skip), o1, o2);
    }
    return ncontacts;
}
