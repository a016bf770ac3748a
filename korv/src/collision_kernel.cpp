// The geom base: construction and destruction, world poses, pose records, attachment to bodies;
// the collider table and the user geom classes' registry.

#include <string.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include <ek/atomic.h>
#include "checks.h"
#include "objects.h"
#include "collision_kernel.h"

// ---- Pose records ----

// One free record is kept; taking and giving back are single atomic steps, so records may move
// through the slot from several threads.
static volatile korvek::atomicptr s_cachedPosR = NULL;

dxPosR *dAllocPosr()
{
    dxPosR *retPosR = (dxPosR *)korvek::AtomicExchangePointer(&s_cachedPosR, NULL);
    if (retPosR == NULL) {
        retPosR = (dxPosR *)dAlloc(sizeof(dxPosR));
    }
    return retPosR;
}

void dFreePosr(dxPosR *oldPosR)
{
    if (!korvek::AtomicCompareExchangePointer(&s_cachedPosR, NULL, (korvek::atomicptr)oldPosR)) {
        dFree(oldPosR, sizeof(dxPosR));
    }
}

void dClearPosrCache()
{
    // Only shutdown calls this, when no geom is used any more.
    dxPosR *cachedPosR = (dxPosR *)s_cachedPosR;
    if (cachedPosR != NULL) {
        dFree(cachedPosR, sizeof(dxPosR));
        s_cachedPosR = NULL;
    }
}

// ---- The geom base ----

dxGeom::dxGeom(dSpaceID space, int is_placeable)
{
    type = -1;
    gflags = GEOM_DIRTY | GEOM_AABB_BAD | GEOM_ENABLED;
    if (is_placeable) {
        gflags |= GEOM_PLACEABLE;
    }
    data = NULL;
    body = NULL;
    body_next = NULL;
    if (is_placeable) {
        final_posr = dAllocPosr();
        for (int i = 0; i < 4; i++) {
            final_posr->pos[i] = 0;
        }
        dRSetIdentity(final_posr->R);
    } else {
        final_posr = NULL;
    }
    offset_posr = NULL;
    next = NULL;
    tome = NULL;
    next_ex = NULL;
    tome_ex = NULL;
    parent_space = NULL;
    for (int i = 0; i < 6; i++) {
        aabb[i] = 0;
    }
    category_bits = ~0UL;
    collide_bits = ~0UL;
    // Joining a space is the space code's part, and no space can be made before it exists.
    dIASSERT(space == NULL);
}

dxGeom::~dxGeom()
{
    // Leaving a space is the space code's part; no geom can be in one before it exists.
    dIASSERT(parent_space == NULL);
    if ((gflags & GEOM_PLACEABLE) && (body == NULL || offset_posr != NULL)) {
        dFreePosr(final_posr);
    }
    if (offset_posr != NULL) {
        dFreePosr(offset_posr);
    }
    bodyRemove();
}

bool dxGeom::controlGeometry(int /*controlClass*/, int /*controlCode*/, void * /*dataValue*/,
                             int * /*dataSize*/)
{
    dAASSERT(false);
    return false;
}

int dxGeom::AABBTest(dxGeom * /*o*/, dReal /*aabb*/[6])
{
    return 1;
}

// final = body pose composed with the offset: pos = Rb opos + pb, R = Rb oR.
void dxGeom::computePosr()
{
    dIASSERT(offset_posr);
    dIASSERT(body);
    dMultiply0_331(final_posr->pos, body->posr.R, offset_posr->pos);
    final_posr->pos[0] += body->posr.pos[0];
    final_posr->pos[1] += body->posr.pos[1];
    final_posr->pos[2] += body->posr.pos[2];
    dMultiply0_333(final_posr->R, body->posr.R, offset_posr->R);
}

void dxGeom::bodyAdd(dxBody *b)
{
    body = b;
    body_next = b->geom;
    b->geom = this;
}

void dxGeom::bodyRemove()
{
    if (body != NULL) {
        dxGeom **last = &body->geom;
        for (dxGeom *g = body->geom; g != NULL; g = g->body_next) {
            if (g == this) {
                *last = g->body_next;
                break;
            }
            last = &g->body_next;
        }
        body = NULL;
        body_next = NULL;
    }
}

// ---- Interface functions of the geom base ----

extern "C" void dGeomSetBody(dxGeom *g, dxBody *b)
{
    dAASSERT(g);
    dUASSERT(b == NULL || (g->gflags & GEOM_PLACEABLE), "geom must be placeable");
    CHECK_NOT_LOCKED(g->parent_space);

    if (b != NULL) {
        if (g->body == NULL) {
            // The geom's own record gives way to the body's.
            dFreePosr(g->final_posr);
        }
        if (g->body != b) {
            if (g->offset_posr != NULL) {
                // An offset belongs to the old body: drop it.
                dFreePosr(g->final_posr);
                dFreePosr(g->offset_posr);
                g->offset_posr = NULL;
                g->gflags &= ~GEOM_POSR_BAD;
            }
            g->final_posr = &b->posr;
            g->bodyRemove();
            g->bodyAdd(b);
        }
        dGeomMoved(g);
    } else if (g->body != NULL) {
        if (g->offset_posr != NULL) {
            // The geom keeps its own world record, brought up to date, and drops the offset.
            g->recomputePosr();
            dFreePosr(g->offset_posr);
            g->offset_posr = NULL;
        } else {
            // A record of its own holding the pose the geom had on the body.
            g->final_posr = dAllocPosr();
            memcpy(g->final_posr->pos, g->body->posr.pos, sizeof(dVector3));
            memcpy(g->final_posr->R, g->body->posr.R, sizeof(dMatrix3));
        }
        g->bodyRemove();
        // The world pose is unchanged, so the geom is not marked moved.
    }
}

extern "C" const dReal *dGeomGetPosition(dxGeom *g)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    g->recomputePosr();
    return g->final_posr->pos;
}

extern "C" const dReal *dGeomGetRotation(dxGeom *g)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    g->recomputePosr();
    return g->final_posr->R;
}

// Its callers pass geoms taken from a body's list; a null geom simply has no successor.
extern "C" dxGeom *dGeomGetBodyNext(dxGeom *geom)
{
    return geom != NULL ? geom->body_next : NULL;
}

// ---- The collider table ----

static dColliderEntry colliders[dGeomNumClasses][dGeomNumClasses];
static int colliders_initialized = 0;

// The first registration of a pair wins; the opposite entry calls the same collider reversed, and
// a diagonal entry keeps the order.
static void setCollider(int i, int j, dColliderFn *fn)
{
    if (colliders[i][j].fn == NULL) {
        colliders[i][j].fn = fn;
        colliders[i][j].reverse = 0;
    }
    if (colliders[j][i].fn == NULL) {
        colliders[j][i].fn = fn;
        colliders[j][i].reverse = 1;
    }
}

void setAllColliders(int i, dColliderFn *fn)
{
    for (int j = 0; j < dGeomNumClasses; j++) {
        setCollider(i, j, fn);
    }
}

// The table starts empty on every start-up, which drops the host's overrides and the user
// classes' entries of an earlier one; each collider is registered with its shape.
void dInitColliders()
{
    dIASSERT(!colliders_initialized);
    colliders_initialized = 1;
    memset(colliders, 0, sizeof(colliders));
}

void dFinitColliders()
{
    colliders_initialized = 0;
}

// ---- User geom classes ----

static int num_user_classes = 0;

void dFinitUserClasses()
{
    num_user_classes = 0;
}
