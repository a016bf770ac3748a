// The sphere geom: its class, interface and point depth, and the sphere-sphere, sphere-box and
// sphere-plane colliders.

#include <korv/collision.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// ---- The class ----

dxSphere::dxSphere(dSpaceID space, dReal _radius) : dxGeom(space, 1)
{
    // written to refuse a non-number too
    dAASSERT(_radius >= 0);
    type = dSphereClass;
    radius = _radius;
    updateZeroSizedFlag(!_radius);
}

void dxSphere::computeAABB()
{
    const dReal *pos = final_posr->pos;
    aabb[0] = pos[0] - radius;
    aabb[1] = pos[0] + radius;
    aabb[2] = pos[1] - radius;
    aabb[3] = pos[1] + radius;
    aabb[4] = pos[2] - radius;
    aabb[5] = pos[2] + radius;
}

// ---- Interface ----

extern "C" dxGeom *dCreateSphere(dxSpace *space, dReal radius)
{
    return dGeomCreated(new dxSphere(space, radius));
}

extern "C" void dGeomSphereSetRadius(dxGeom *g, dReal radius)
{
    dUASSERT(g && g->type == dSphereClass, "argument not a sphere");
    dAASSERT(radius >= 0);
    dxSphere *s = (dxSphere *)g;
    s->radius = radius;
    s->updateZeroSizedFlag(!radius);
    dGeomMoved(g);
}

extern "C" dReal dGeomSphereGetRadius(dxGeom *g)
{
    dUASSERT(g && g->type == dSphereClass, "argument not a sphere");
    return ((dxSphere *)g)->radius;
}

extern "C" dReal dGeomSpherePointDepth(dxGeom *g, dReal x, dReal y, dReal z)
{
    dUASSERT(g && g->type == dSphereClass, "argument not a sphere");
    g->recomputePosr();
    const dxSphere *s = (const dxSphere *)g;
    const dReal *pos = s->final_posr->pos;
    return s->radius - dSqrt((x - pos[0]) * (x - pos[0]) + (y - pos[1]) * (y - pos[1]) + (z - pos[2]) * (z - pos[2]));
}

// ---- Colliders ----

int dCollideSphereSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dSphereClass, dSphereClass);

    dxSphere *sphere1 = (dxSphere *)o1;
    dxSphere *sphere2 = (dxSphere *)o2;

    dSetContactGeoms(contact, o1, o2);

    return dCollideSpheres(o1->final_posr->pos, sphere1->radius, o2->final_posr->pos, sphere2->radius, contact);
}

// The point of the box nearest to the centre is the centre clamped into the box in the box's
// frame. Outside the box the contact normal runs from that point to the centre and the depth is
// the radius minus their distance. Inside, the nearest face gives the normal and the depth is the
// distance to it plus the radius, which pushes the whole sphere out through that face.
int dCollideSphereBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dSphereClass, dBoxClass);

    dxSphere *sphere = (dxSphere *)o1;
    dxBox *box = (dxBox *)o2;

    dSetContactGeoms(contact, o1, o2);

    dVector3 l, t, p, q, r;
    dReal depth;
    int onborder = 0;
    // for each axis, -1 or +1 when the centre was clamped onto that side, 0 when it was not
    int clamped[3] = {0, 0, 0};

    const dReal *R = o2->final_posr->R;
    dSubtractVectors3(p, o1->final_posr->pos, o2->final_posr->pos);

    for (int i = 0; i < 3; i++) {
        l[i] = REAL(0.5) * box->side[i];
        t[i] = dCalcVectorDot3_14(p, R + i);
        if (t[i] < -l[i]) {
            t[i] = -l[i];
            clamped[i] = -1;
            onborder = 1;
        }
        if (t[i] > l[i]) {
            t[i] = l[i];
            clamped[i] = 1;
            onborder = 1;
        }
    }

    if (!onborder) {
        // the centre is inside: the face nearest to it, lower axis on ties
        int mini = 0;
        dReal min_distance = l[0] - dFabs(t[0]);
        for (int i = 1; i < 3; i++) {
            const dReal face_distance = l[i] - dFabs(t[i]);
            if (face_distance < min_distance) {
                min_distance = face_distance;
                mini = i;
            }
        }

        dCopyVector3(contact->pos, o1->final_posr->pos);
        dVector3 tmp = {0, 0, 0, 0};
        tmp[mini] = (t[mini] > 0) ? REAL(1.0) : REAL(-1.0);
        dMultiply0_331(contact->normal, R, tmp);
        contact->depth = min_distance + sphere->radius;
        return 1;
    }

    dMultiply0_331(q, R, t);
    dSubtractVectors3(r, p, q);
    depth = sphere->radius - dSqrt(dCalcVectorDot3(r, r));
    if (depth < 0) {
        return 0;
    }

    dAddVectors3(contact->pos, q, o2->final_posr->pos);
    dCopyVector3(contact->normal, r);
    if (!_dSafeNormalize3(contact->normal)) {
        // The centre lies outside by less than the rounding of the clamp, so the offset is exactly
        // zero: the outward normal of the faces it was clamped onto serves (an edge or a corner
        // takes their sum, which is never zero for orthogonal faces).
        dVector3 outward = {0, 0, 0, 0};
        for (int i = 0; i < 3; i++) {
            outward[i] = (dReal)clamped[i];
        }
        dMultiply0_331(contact->normal, R, outward);
        _dNormalize3(contact->normal);
    }
    contact->depth = depth;
    return 1;
}

// The deepest point of the sphere is its centre minus radius along the plane normal; its depth
// below the plane is d - n·c + r.
int dCollideSpherePlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dSphereClass, dPlaneClass);

    dxSphere *sphere = (dxSphere *)o1;
    dxPlane *plane = (dxPlane *)o2;

    dSetContactGeoms(contact, o1, o2);

    const dReal *pos = o1->final_posr->pos;
    const dReal k = dCalcVectorDot3(pos, plane->p);
    const dReal depth = plane->p[3] - k + sphere->radius;
    // written to refuse a non-number too
    if (!(depth >= 0)) {
        return 0;
    }
    contact->normal[0] = plane->p[0];
    contact->normal[1] = plane->p[1];
    contact->normal[2] = plane->p[2];
    contact->pos[0] = pos[0] - plane->p[0] * sphere->radius;
    contact->pos[1] = pos[1] - plane->p[1] * sphere->radius;
    contact->pos[2] = pos[2] - plane->p[2] * sphere->radius;
    contact->depth = depth;
    return 1;
}
