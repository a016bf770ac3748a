// The ray geom (a segment from the geom's position along the third column of its rotation): its
// class, interface and options, and its colliders against the sphere, box, capsule, plane and
// cylinder. Each collider reports at most the first point where the ray meets the surface, with the
// distance along the ray as the depth.

#include <math.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// ---- The class ----

dxRay::dxRay(dSpaceID space, dReal _length) : dxGeom(space, 1)
{
    type = dRayClass;
    length = _length;
}

// The segment from o to e = o + L·d; a negative length reaches backwards.
void dxRay::computeAABB()
{
    const dReal *pos = final_posr->pos;
    const dReal *R = final_posr->R;
    for (int i = 0; i < 3; i++) {
        const dReal e = pos[i] + R[i * 4 + 2] * length;
        aabb[2 * i] = e < pos[i] ? e : pos[i];
        aabb[2 * i + 1] = e < pos[i] ? pos[i] : e;
    }
}

// ---- Interface ----

#define CHECK_RAY(g) dUASSERT((g) && (g)->type == dRayClass, "argument not a ray")

extern "C" dxGeom *dCreateRay(dxSpace *space, dReal length)
{
    return dGeomCreated(new dxRay(space, length));
}

extern "C" void dGeomRaySetLength(dxGeom *g, dReal length)
{
    CHECK_RAY(g);
    ((dxRay *)g)->length = length;
    dGeomMoved(g);
}

extern "C" dReal dGeomRayGetLength(dxGeom *g)
{
    CHECK_RAY(g);
    return ((dxRay *)g)->length;
}

namespace {

// The frame turned by the shortest arc that takes its third axis a to the new direction b. With
// v = a × b and c = a·b, that rotation is Q = I + [v]× + [v]×²/(1 + c) (Rodrigues' formula with
// sin θ = |v|, cos θ = c). The first column is turned by Q, made exactly perpendicular to b and
// normalised; the second is b × x, so the result is a rotation whatever rounding did. For b
// opposite to a (1 + c tiny) the frame turns half a turn about its own first axis instead.
void TurnFrameToDirection(const dReal *R, const double b[3], dMatrix3 result)
{
    double a[3] = {R[2], R[6], R[10]};
    const double la = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double x[3] = {R[0], R[4], R[8]};
    if (la > 0) {
        for (int i = 0; i < 3; i++) {
            a[i] /= la;
        }
        const double v[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        if (1 + c > 1e-6) {
            // Q x = x + v × x + v × (v × x)/(1 + c)
            const double vx[3] = {v[1] * x[2] - v[2] * x[1], v[2] * x[0] - v[0] * x[2], v[0] * x[1] - v[1] * x[0]};
            const double vvx[3] = {v[1] * vx[2] - v[2] * vx[1], v[2] * vx[0] - v[0] * vx[2],
                                   v[0] * vx[1] - v[1] * vx[0]};
            for (int i = 0; i < 3; i++) {
                x[i] = x[i] + vx[i] + vvx[i] / (1 + c);
            }
        }
    }
    // Gram-Schmidt against b; a first column along b (or a degenerate frame) takes any
    // perpendicular.
    double xb = x[0] * b[0] + x[1] * b[1] + x[2] * b[2];
    for (int i = 0; i < 3; i++) {
        x[i] -= xb * b[i];
    }
    double lx = sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (lx < 1e-6) {
        const int k = fabs(b[0]) < 0.6 ? 0 : (fabs(b[1]) < 0.6 ? 1 : 2);
        x[0] = x[1] = x[2] = 0;
        x[k] = 1;
        xb = b[k];
        for (int i = 0; i < 3; i++) {
            x[i] -= xb * b[i];
        }
        lx = sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    }
    for (int i = 0; i < 3; i++) {
        x[i] /= lx;
    }
    const double y[3] = {b[1] * x[2] - b[2] * x[1], b[2] * x[0] - b[0] * x[2], b[0] * x[1] - b[1] * x[0]};
    for (int i = 0; i < 3; i++) {
        result[i * 4 + 0] = (dReal)x[i];
        result[i * 4 + 1] = (dReal)y[i];
        result[i * 4 + 2] = (dReal)b[i];
        result[i * 4 + 3] = 0;
    }
}

} // namespace

// The ray's frame keeps its roll: it is turned by the shortest arc onto the new direction (an
// aligned frame stays exactly as it was), and the pose goes through the geom pose setters, so a
// ray on a body moves its body consistently.
extern "C" void dGeomRaySet(dxGeom *g, dReal px, dReal py, dReal pz, dReal dx, dReal dy, dReal dz)
{
    CHECK_RAY(g);
    g->recomputePosr();
    dVector3 n = {dx, dy, dz, 0};
    _dNormalize3(n);
    const dReal *R = g->final_posr->R;
    if (!(n[0] == R[2] && n[1] == R[6] && n[2] == R[10])) {
        const double b[3] = {n[0], n[1], n[2]};
        dMatrix3 turned;
        TurnFrameToDirection(R, b, turned);
        dGeomSetRotation(g, turned);
    }
    dGeomSetPosition(g, px, py, pz);
    dGeomMoved(g);
}

extern "C" void dGeomRayGet(dxGeom *g, dVector3 start, dVector3 dir)
{
    CHECK_RAY(g);
    g->recomputePosr();
    const dReal *pos = g->final_posr->pos;
    const dReal *R = g->final_posr->R;
    start[0] = pos[0];
    start[1] = pos[1];
    start[2] = pos[2];
    dir[0] = R[2];
    dir[1] = R[6];
    dir[2] = R[10];
}

namespace {

void SetRayFlag(dxGeom *g, int flag, int on)
{
    g->gflags = on ? (g->gflags | flag) : (g->gflags & ~flag);
}

} // namespace

void dGeomRaySetParams(dxGeom *g, int FirstContact, int BackfaceCull)
{
    CHECK_RAY(g);
    dGeomRaySetFirstContact(g, FirstContact);
    dGeomRaySetBackfaceCull(g, BackfaceCull);
}

void dGeomRayGetParams(dxGeom *g, int *FirstContact, int *BackfaceCull)
{
    CHECK_RAY(g);
    *FirstContact = (g->gflags & RAY_FIRSTCONTACT) ? 1 : 0;
    *BackfaceCull = (g->gflags & RAY_BACKFACECULL) ? 1 : 0;
}

extern "C" void dGeomRaySetFirstContact(dxGeom *g, int firstContact)
{
    CHECK_RAY(g);
    SetRayFlag(g, RAY_FIRSTCONTACT, firstContact);
}

extern "C" int dGeomRayGetFirstContact(dxGeom *g)
{
    CHECK_RAY(g);
    return (g->gflags & RAY_FIRSTCONTACT) ? 1 : 0;
}

extern "C" void dGeomRaySetBackfaceCull(dxGeom *g, int backfaceCull)
{
    CHECK_RAY(g);
    SetRayFlag(g, RAY_BACKFACECULL, backfaceCull);
}

extern "C" int dGeomRayGetBackfaceCull(dxGeom *g)
{
    CHECK_RAY(g);
    return (g->gflags & RAY_BACKFACECULL) ? 1 : 0;
}

extern "C" void dGeomRaySetClosestHit(dxGeom *g, int closestHit)
{
    CHECK_RAY(g);
    SetRayFlag(g, RAY_CLOSEST_HIT, closestHit);
}

extern "C" int dGeomRayGetClosestHit(dxGeom *g)
{
    CHECK_RAY(g);
    return (g->gflags & RAY_CLOSEST_HIT) ? 1 : 0;
}

// ---- Colliders ----

namespace {

void RayDirection(const dxRay *ray, dVector3 d)
{
    const dReal *R = ray->final_posr->R;
    d[0] = R[2];
    d[1] = R[6];
    d[2] = R[10];
    d[3] = 0;
}

// A normal that comes out of zero length (a radius-0 shape hit exactly at its centre or axis) has
// no direction of its own: the negated ray direction is the one that opposes the ray.
void NormalizeOrOppose(dVector3 normal, const dxRay *ray)
{
    if (!_dSafeNormalize3(normal)) {
        RayDirection(ray, normal);
        dNegateVector3(normal);
    }
}

// Points o + α·d on the sphere |x − c| = r solve α² + 2bα + c' = 0 with q = o − c, b = q·d and
// c' = q·q − r², so α = −b ∓ √(b² − c'). mode 0 takes the entry (or the exit from inside); mode 1
// always takes the far root, with an inward normal.
int ray_sphere_helper(dxRay *ray, const dVector3 sphere_pos, dReal radius, dContactGeom *contact, int mode)
{
    const dReal *pos = ray->final_posr->pos;
    dVector3 d, q;
    RayDirection(ray, d);
    dSubtractVectors3(q, pos, sphere_pos);
    const dReal B = dCalcVectorDot3(q, d);
    const dReal C = dCalcVectorDot3(q, q) - radius * radius;
    const dReal k = B * B - C;
    if (k < 0) {
        return 0;
    }
    const dReal s = dSqrt(k);
    dReal alpha;
    if (mode && C >= 0) {
        alpha = s - B;
        if (alpha < 0) {
            return 0;
        }
    } else {
        alpha = -B - s;
        if (alpha < 0) {
            alpha = s - B;
            if (alpha < 0) {
                return 0;
            }
        }
    }
    if (alpha > ray->length) {
        return 0;
    }
    const dReal nsign = (C < 0 || mode) ? REAL(-1.0) : REAL(1.0);
    for (int i = 0; i < 3; i++) {
        contact->pos[i] = pos[i] + alpha * d[i];
        contact->normal[i] = nsign * (contact->pos[i] - sphere_pos[i]);
    }
    NormalizeOrOppose(contact->normal, ray);
    contact->depth = alpha;
    return 1;
}

} // namespace

int dCollideRaySphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dRayClass, dSphereClass);
    dSetContactGeoms(contact, o1, o2);
    return ray_sphere_helper((dxRay *)o1, o2->final_posr->pos, ((dxSphere *)o2)->radius, contact, 0);
}

// Slab test in the box's frame. Each axis is flipped so that the ray runs towards +; then the ray
// enters the slab |s + t·v| ≤ h at t = (−h − s)/v and leaves at (h − s)/v. The latest entry and the
// earliest exit bound the part inside; the face of the entry (or, from inside, of the exit) gives
// the normal, signed back to the world side it came from.
int dCollideRayBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dRayClass, dBoxClass);

    dxRay *ray = (dxRay *)o1;
    dxBox *box = (dxBox *)o2;
    dSetContactGeoms(contact, o1, o2);

    const dReal *R = box->final_posr->R;
    const dReal *o = ray->final_posr->pos;
    dVector3 d, tmp, s, v, h;
    RayDirection(ray, d);
    dSubtractVectors3(tmp, o, box->final_posr->pos);
    dMultiply1_331(s, R, tmp);
    dMultiply1_331(v, R, d);

    dReal sign[3];
    for (int i = 0; i < 3; i++) {
        if (v[i] < 0) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = 1;
        } else {
            sign[i] = -1;
        }
    }
    for (int i = 0; i < 3; i++) {
        h[i] = REAL(0.5) * box->side[i];
    }
    for (int i = 0; i < 3; i++) {
        if ((s[i] < -h[i] && v[i] <= 0) || s[i] > h[i]) {
            return 0;
        }
    }
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
        return 0;
    }

    dReal lo = -dInfinity, hi = dInfinity;
    int nlo = 0, nhi = 0;
    for (int i = 0; i < 3; i++) {
        if (v[i] != 0) {
            dReal k = (-h[i] - s[i]) / v[i];
            if (k > lo) {
                lo = k;
                nlo = i;
            }
            k = (h[i] - s[i]) / v[i];
            if (k < hi) {
                hi = k;
                nhi = i;
            }
        }
    }
    if (lo > hi) {
        return 0;
    }
    dReal alpha;
    int n;
    if (lo >= 0) {
        alpha = lo;
        n = nlo;
    } else {
        alpha = hi;
        n = nhi;
    }
    if (alpha < 0 || alpha > ray->length) {
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        contact->pos[i] = o[i] + alpha * d[i];
        contact->normal[i] = sign[n] * R[i * 4 + n];
    }
    contact->depth = alpha;
    return 1;
}

// The capsule is its cylindrical part between two hemispheres. Across the axis a, the ray's offset
// from the axis is q + α·rr (q = k·a − cs, rr = (a·d)·a − d), so the side is met where
// |q + α·rr|² = r², a quadratic qa·α² + qb·α + c = 0; a hit beyond the cylindrical part, or no side
// hit at all, falls to the end cap on that side.
int dCollideRayCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dRayClass, dCapsuleClass);

    dxRay *ray = (dxRay *)o1;
    dxCapsule *ccyl = (dxCapsule *)o2;
    dSetContactGeoms(contact, o1, o2);

    const dReal lz2 = ccyl->lz * REAL(0.5);
    const dReal *R = o2->final_posr->R;
    const dReal *p = o2->final_posr->pos;
    const dReal *o = ray->final_posr->pos;
    const dVector3 a = {R[2], R[6], R[10], 0};
    dVector3 d, cs, q, r;
    RayDirection(ray, d);
    dSubtractVectors3(cs, o, p);
    dReal k = dCalcVectorDot3(cs, a);
    for (int i = 0; i < 3; i++) {
        q[i] = k * a[i] - cs[i];
    }
    const dReal C = dCalcVectorDot3(q, q) - ccyl->radius * ccyl->radius;
    int inside = 0;
    dReal k_cap = 0;
    bool to_cap = false;

    if (C < 0) {
        if (k < -lz2) {
            k = -lz2;
        } else if (k > lz2) {
            k = lz2;
        }
        for (int i = 0; i < 3; i++) {
            r[i] = o[i] - (p[i] + k * a[i]);
        }
        if (dCalcVectorDot3(r, r) < ccyl->radius * ccyl->radius) {
            inside = 1;
        }
    }

    if (C < 0 && !inside) {
        k_cap = k < 0 ? -lz2 : lz2;
        to_cap = true;
    } else {
        const dReal uv = dCalcVectorDot3(a, d);
        for (int i = 0; i < 3; i++) {
            r[i] = uv * a[i] - d[i];
        }
        const dReal A = dCalcVectorDot3(r, r);
        if (A == 0) {
            k_cap = uv < 0 ? -lz2 : lz2;
            to_cap = true;
        } else {
            const dReal B = 2 * dCalcVectorDot3(q, r);
            const dReal disc = B * B - 4 * A * C;
            if (disc < 0) {
                if (!inside) {
                    return 0;
                }
                k_cap = uv < 0 ? -lz2 : lz2;
                to_cap = true;
            } else {
                const dReal s = dSqrt(disc);
                dReal alpha = (-B - s) / (2 * A);
                if (alpha < 0) {
                    alpha = (s - B) / (2 * A);
                    if (alpha < 0) {
                        return 0;
                    }
                }
                // Whether the wall point lies on the cylindrical part is asked before the length:
                // a ray nearly along the axis meets the wall far beyond an end (and beyond its
                // own length) while it leaves, or enters, through that end's cap well within it.
                for (int i = 0; i < 3; i++) {
                    contact->pos[i] = o[i] + alpha * d[i];
                }
                dVector3 rel;
                dSubtractVectors3(rel, contact->pos, p);
                k = dCalcVectorDot3(rel, a);
                if (k >= -lz2 && k <= lz2) {
                    if (alpha > ray->length) {
                        return 0;
                    }
                    const dReal nsign = inside ? REAL(-1.0) : REAL(1.0);
                    for (int i = 0; i < 3; i++) {
                        contact->normal[i] = nsign * (contact->pos[i] - (p[i] + k * a[i]));
                    }
                    NormalizeOrOppose(contact->normal, ray);
                    contact->depth = alpha;
                    return 1;
                }
                k_cap = k < 0 ? -lz2 : lz2;
                to_cap = true;
            }
        }
    }
    dIASSERT(to_cap);
    dVector3 cap;
    for (int i = 0; i < 3; i++) {
        cap[i] = p[i] + k_cap * a[i];
    }
    cap[3] = 0;
    return ray_sphere_helper(ray, cap, ccyl->radius, contact, inside);
}

// The ray o + α·d meets n·x = w at α = (w − n·o)/(n·d). The normal faces the side the ray starts
// on: n from above, −n from inside the solid.
int dCollideRayPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dRayClass, dPlaneClass);

    dxRay *ray = (dxRay *)o1;
    dxPlane *plane = (dxPlane *)o2;
    const dReal *o = ray->final_posr->pos;
    dVector3 d;
    RayDirection(ray, d);
    const dReal alpha0 = plane->p[3] - dCalcVectorDot3(plane->p, o);
    const dReal nsign = alpha0 > 0 ? REAL(-1.0) : REAL(1.0);
    const dReal kk = dCalcVectorDot3(plane->p, d);
    if (kk == 0) {
        return 0;
    }
    const dReal alpha = alpha0 / kk;
    if (alpha < 0 || alpha > ray->length) {
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        contact->pos[i] = o[i] + alpha * d[i];
        contact->normal[i] = nsign * plane->p[i];
    }
    contact->depth = alpha;
    dSetContactGeoms(contact, o1, o2);
    return 1;
}

// In the cylinder's frame the caps are z = ±h and the side x² + y² = r². A cap is tried first
// (the one the ray moves towards, or away from when it starts inside); a cap hit within the disc
// ends the search. Otherwise the side's quadratic qa·t² + qb·t + c = 0 gives the entry (or, from
// inside, the exit) within the length of the cylinder.
int dCollideRayCylinder(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof( dContactGeom ));
    dIASSERT(o1->type == dRayClass);
    dIASSERT(o2->type == dCylinderClass);
    dIASSERT((flags & NUMC_MASK) >= 1);

    dxRay *ray = (dxRay *)o1;
    dxCylinder *cyl = (dxCylinder *)o2;
    dSetContactGeoms(contact, o1, o2);

    const dReal half_length = cyl->lz * REAL(0.5);
    const dReal radius = cyl->radius;
    const dReal *R = o2->final_posr->R;
    const dReal *cpos = o2->final_posr->pos;
    dVector3 d, tmp, pos, dir;
    RayDirection(ray, d);
    dSubtractVectors3(tmp, ray->final_posr->pos, cpos);
    dMultiply1_331(pos, R, tmp);
    dMultiply1_331(dir, R, d);
    const dReal C = pos[0] * pos[0] + pos[1] * pos[1] - radius * radius;

    const bool parallel = dir[0] == 0 && dir[1] == 0;
    const bool perpendicular = dir[2] == 0;
    const bool inRadius = C <= 0;
    const bool inCaps = dFabs(pos[2]) <= half_length;
    const bool checkCaps = !perpendicular && !(inCaps && !inRadius);
    bool checkCyl = !parallel && !(inRadius && !inCaps);
    const bool flipNormals = inCaps && inRadius;

    dReal tt = -dInfinity;
    dVector3 hit = {0, 0, 0, 0}, normal = {0, 0, 0, 0};

    if (checkCaps) {
        const bool flipDir = (dir[2] < 0 && flipNormals) || (dir[2] > 0 && !flipNormals);
        dReal dz = dir[2], pz = pos[2];
        if (flipDir) {
            dz = -dz;
            pz = -pz;
        }
        tt = (half_length - pz) / dz;
        if (tt >= 0 && tt <= ray->length) {
            const dReal x = pos[0] + tt * dir[0];
            const dReal y = pos[1] + tt * dir[1];
            if (x * x + y * y <= radius * radius) {
                hit[0] = x;
                hit[1] = y;
                hit[2] = flipDir ? -half_length : half_length;
                normal[2] = (flipDir == flipNormals) ? REAL(1.0) : REAL(-1.0);
                checkCyl = false;
            } else {
                tt = -dInfinity;
            }
        } else {
            tt = -dInfinity;
        }
    }

    if (checkCyl) {
        // The roots of qa·t² + qb·t + C from the ray's closest approach to the axis: at
        // t0 = −(p·d)/qa (in x and y) the ray passes at m² = |p + t0·d|² from the axis and the
        // roots are t0 ∓ √((r² − m²)/qa). Taken this way a long ray against a thin cylinder keeps
        // its digits, where qb² − 4·qa·C would cancel them away. The ray must move towards the
        // axis (t0 > 0) or start inside (C <= 0, then the exit is the hit).
        const dReal qa = dir[0] * dir[0] + dir[1] * dir[1];
        const dReal t0 = -(pos[0] * dir[0] + pos[1] * dir[1]) / qa;
        const dReal mx = pos[0] + t0 * dir[0], my = pos[1] + t0 * dir[1];
        const dReal chord2 = radius * radius - (mx * mx + my * my);
        if (chord2 >= 0 && (t0 > 0 || C <= 0)) {
            const dReal halfChord = dSqrt(chord2 / qa);
            tt = C <= 0 ? t0 + halfChord : t0 - halfChord;
            if (tt > ray->length) {
                tt = -dInfinity;
            } else {
                const dReal z = pos[2] + tt * dir[2];
                if (dFabs(z) > half_length) {
                    tt = -dInfinity;
                } else {
                    hit[0] = pos[0] + tt * dir[0];
                    hit[1] = pos[1] + tt * dir[1];
                    hit[2] = z;
                    // The entry point's distance from the axis is the radius only up to the
                    // cancellation in qb² − 4·qa·C (a long ray against a thin cylinder loses most
                    // digits): the normal is the hit's own radial direction, made unit by its own
                    // length; a hit on the axis of a radius-0 cylinder opposes the ray.
                    const dReal nsign = flipNormals ? REAL(-1.0) : REAL(1.0);
                    const dReal radial = dSqrt(hit[0] * hit[0] + hit[1] * hit[1]);
                    if (radial > 0) {
                        normal[0] = nsign * hit[0] / radial;
                        normal[1] = nsign * hit[1] / radial;
                    } else {
                        const dReal across = dSqrt(qa);
                        normal[0] = -dir[0] / across;
                        normal[1] = -dir[1] / across;
                    }
                }
            }
        }
    }

    if (!(tt > 0)) {
        return 0;
    }
    contact->depth = tt;
    dMultiply0_331(contact->normal, R, normal);
    dMultiply0_331(tmp, R, hit);
    dAddVectors3(contact->pos, tmp, cpos);
    return 1;
}
