// Geom transform: a placeable geom that wraps one other geom, whose own pose record holds its pose
// relative to the transform; the transform's collider collides the wrapped geom at the combined
// pose in its place.

#include <string.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_std.h"

struct dxGeomTransform : public dxGeom {
    dxGeom *obj;            // the wrapped geom, or null
    int cleanup;            // nonzero: the transform owns obj
    int infomode;           // nonzero: contacts name the transform as g1
    dxPosR transform_posr;  // obj's world pose: the transform's pose composed with obj's own

    explicit dxGeomTransform(dSpaceID space);
    ~dxGeomTransform();
    void computeAABB() override;
    void computeFinalTx();
};

dxGeomTransform::dxGeomTransform(dSpaceID space) : dxGeom(space, 1)
{
    type = dGeomTransformClass;
    obj = NULL;
    cleanup = 0;
    infomode = 0;
    for (int i = 0; i < 4; i++) {
        transform_posr.pos[i] = 0;
    }
    dRSetIdentity(transform_posr.R);
}

dxGeomTransform::~dxGeomTransform()
{
    if (obj != NULL && cleanup) {
        delete obj;
    }
}

// World pose of the wrapped geom: p = Rt po + pt, R = Rt Ro.
void dxGeomTransform::computeFinalTx()
{
    dMultiply0_331(transform_posr.pos, final_posr->R, obj->final_posr->pos);
    transform_posr.pos[0] += final_posr->pos[0];
    transform_posr.pos[1] += final_posr->pos[1];
    transform_posr.pos[2] += final_posr->pos[2];
    dMultiply0_333(transform_posr.R, final_posr->R, obj->final_posr->R);
}

// The wrapped geom's box at its world pose; its own box field keeps that world box.
void dxGeomTransform::computeAABB()
{
    if (obj == NULL) {
        for (int i = 0; i < 6; i++) {
            aabb[i] = 0;
        }
        return;
    }
    dxPosR *own_posr = obj->final_posr;
    computeFinalTx();
    obj->final_posr = &transform_posr;
    obj->computeAABB();
    memcpy(aabb, obj->aabb, sizeof(aabb));
    obj->final_posr = own_posr;
}

// The wrapped geom is collided at its world pose and carries the transform's body meanwhile, so
// that dCollide's same-body rule sees the transform's body.
int dCollideTransform(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dIASSERT(skip >= (int)sizeof(dContactGeom));
    dIASSERT(o1->type == dGeomTransformClass);

    dxGeomTransform *tr = (dxGeomTransform *)o1;
    dxGeom *obj = tr->obj;
    if (obj == NULL) {
        return 0;
    }
    dUASSERT(obj->parent_space == NULL, "GeomTransform encapsulated object must not be in a space");
    dUASSERT(obj->body == NULL, "GeomTransform encapsulated object must not be attached to a body");

    dxPosR *own_posr = obj->final_posr;
    dxBody *own_body = obj->body;
    // A current box means computeAABB left transform_posr current too.
    if (tr->gflags & GEOM_AABB_BAD) {
        tr->computeFinalTx();
    }
    obj->final_posr = &tr->transform_posr;
    obj->body = o1->body;

    const int n = dCollide(obj, o2, flags, contact, skip);
    if (tr->infomode) {
        for (int k = 0; k < n; k++) {
            dContactGeom *c = (dContactGeom *)((char *)contact + (ptrdiff_t)k * skip);
            c->g1 = o1;
        }
    }

    obj->final_posr = own_posr;
    obj->body = own_body;
    return n;
}

// ---- Interface functions ----

#define CHECK_TRANSFORM(g) dUASSERT((g) && (g)->type == dGeomTransformClass, "argument not a geom transform")

dxGeom *dCreateGeomTransform(dxSpace *space)
{
    return dGeomCreated(new dxGeomTransform(space));
}

namespace {

// Whether wrapping obj in g would make g wrap itself, directly or through nested transforms.
bool WouldWrapItself(const dxGeom *g, const dxGeom *obj)
{
    for (const dxGeom *o = obj; o != NULL && o->type == dGeomTransformClass;
         o = ((const dxGeomTransform *)o)->obj) {
        if (o == g) {
            return true;
        }
    }
    return false;
}

} // namespace

// The wrapped geom must have a pose record of its own (a plane or a space has none), and a
// transform that wrapped itself would recurse without end. Setting the geom already held keeps
// it, cleanup or not. The box changes with the wrapped geom, so the transform is marked moved.
void dGeomTransformSetGeom(dxGeom *g, dxGeom *obj)
{
    CHECK_TRANSFORM(g);
    dAASSERT(obj == NULL || ((obj->gflags & GEOM_PLACEABLE) && !WouldWrapItself(g, obj)));
    dxGeomTransform *tr = (dxGeomTransform *)g;
    if (tr->obj != NULL && tr->obj != obj && tr->cleanup) {
        delete tr->obj;
    }
    tr->obj = obj;
    dGeomMoved(g);
}

dxGeom *dGeomTransformGetGeom(dxGeom *g)
{
    CHECK_TRANSFORM(g);
    return ((dxGeomTransform *)g)->obj;
}

void dGeomTransformSetCleanup(dxGeom *g, int mode)
{
    CHECK_TRANSFORM(g);
    ((dxGeomTransform *)g)->cleanup = mode;
}

int dGeomTransformGetCleanup(dxGeom *g)
{
    CHECK_TRANSFORM(g);
    return ((dxGeomTransform *)g)->cleanup;
}

void dGeomTransformSetInfo(dxGeom *g, int mode)
{
    CHECK_TRANSFORM(g);
    ((dxGeomTransform *)g)->infomode = mode;
}

int dGeomTransformGetInfo(dxGeom *g)
{
    CHECK_TRANSFORM(g);
    return ((dxGeomTransform *)g)->infomode;
}
