// The geom base: construction and destruction, world poses, pose records, attachment to bodies and
// the interface functions of any geom; the collider table with dCollide; the user geom classes'
// registry.

#include <string.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include <ek/atomic.h>
#include "checks.h"
#include "objects.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_util.h"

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
    final_posr = NULL;
    if (is_placeable) {
        final_posr = dAllocPosr();
        if (final_posr != NULL) {
            for (int i = 0; i < 4; i++) {
                final_posr->pos[i] = 0;
            }
            dRSetIdentity(final_posr->R);
        }
    }
    offset_posr = NULL;
    spare_posr = NULL;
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
    // The geom joins the space before the derived constructor has set its class and shape; the
    // space only links it and marks it dirty. A geom without its pose record joins no space: its
    // creator destroys it again (dGeomCreated).
    if (space != NULL && hasItsRecords()) {
        dSpaceAdd(space, this);
    }
}

dxGeom::~dxGeom()
{
    if (parent_space != NULL) {
        dSpaceRemove(parent_space, this);
    }
    if ((gflags & GEOM_PLACEABLE) && (body == NULL || offset_posr != NULL) && final_posr != NULL) {
        dFreePosr(final_posr);
    }
    if (offset_posr != NULL) {
        dFreePosr(offset_posr);
    }
    if (spare_posr != NULL) {
        dFreePosr(spare_posr);
    }
    bodyRemove();
}

dxGeom *dGeomCreated(dxGeom *g, bool complete)
{
    if (g != NULL && !(complete && g->hasItsRecords())) {
        delete g;
        return NULL;
    }
    return g;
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

// A request with the right size and data goes ahead; any other learns the size it needs and
// fails, unless it needs no data at all.
bool dxGeom::checkControlValueSizeValidity(void *dataValue, int *dataSize, int iRequiresSize)
{
    if (*dataSize == iRequiresSize && dataValue != NULL) {
        return true;
    }
    *dataSize = iRequiresSize;
    return iRequiresSize == 0;
}

unsigned dxGeom::getParentSpaceTLSKind() const
{
    return parent_space != NULL ? parent_space->tls_kind : 0;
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

// The body pose that puts a geom with an offset at the world pose final (the offset composed with
// the body pose gives final): Rb = R oRᵀ, pb = p − Rb opos.
static void getBodyPosr(const dxPosR &offset, const dxPosR &final, dxPosR &body)
{
    dMultiply2_333(body.R, final.R, offset.R);
    dVector3 delta;
    dMultiply0_331(delta, body.R, offset.pos);
    for (int i = 0; i < 3; i++) {
        body.pos[i] = final.pos[i] - delta[i];
    }
}

// ---- Interface functions of the geom base ----

extern "C" void dGeomDestroy(dxGeom *g)
{
    dAASSERT(g);
    delete g;
}

extern "C" void dGeomSetData(dxGeom *g, void *data)
{
    dAASSERT(g);
    g->data = data;
}

extern "C" void *dGeomGetData(dxGeom *g)
{
    dAASSERT(g);
    return g->data;
}

extern "C" void dGeomSetBody(dxGeom *g, dxBody *b)
{
    dAASSERT(g);
    dUASSERT(b == NULL || (g->gflags & GEOM_PLACEABLE), "geom must be placeable");
    CHECK_NOT_LOCKED(g->parent_space);

    if (b != NULL) {
        if (g->body == NULL) {
            // The geom's own record gives way to the body's and is kept for the detach.
            g->spare_posr = g->final_posr;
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
            // The geom keeps its own world record, brought up to date, and drops the offset and
            // the kept record.
            g->recomputePosr();
            dFreePosr(g->offset_posr);
            g->offset_posr = NULL;
            dFreePosr(g->spare_posr);
            g->spare_posr = NULL;
        } else {
            // Its own record again, holding the pose the geom had on the body.
            dIASSERT(g->spare_posr != NULL);
            g->final_posr = g->spare_posr;
            g->spare_posr = NULL;
            memcpy(g->final_posr->pos, g->body->posr.pos, sizeof(dVector3));
            memcpy(g->final_posr->R, g->body->posr.R, sizeof(dMatrix3));
        }
        g->bodyRemove();
        // The world pose is unchanged, so the geom is not marked moved.
    }
}

extern "C" dxBody *dGeomGetBody(dxGeom *g)
{
    dAASSERT(g);
    return g->body;
}

// On a body the geom moves by moving the body, which marks all the body's geoms moved.
extern "C" void dGeomSetPosition(dxGeom *g, dReal x, dReal y, dReal z)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    CHECK_NOT_LOCKED(g->parent_space);
    if (g->offset_posr != NULL) {
        // The geom sits at pb + Rb opos: the body goes to p − Rb opos.
        dVector3 world_offset;
        dMultiply0_331(world_offset, g->body->posr.R, g->offset_posr->pos);
        dBodySetPosition(g->body, x - world_offset[0], y - world_offset[1], z - world_offset[2]);
    } else if (g->body != NULL) {
        dBodySetPosition(g->body, x, y, z);
    } else {
        g->final_posr->pos[0] = x;
        g->final_posr->pos[1] = y;
        g->final_posr->pos[2] = z;
        dGeomMoved(g);
    }
}

namespace {

// Turns a geom with an offset to R about its current position by moving its body.
void SetOffsetGeomRotation(dxGeom *g, const dReal *R)
{
    g->recomputePosr();
    dxPosR wanted;
    memcpy(wanted.pos, g->final_posr->pos, sizeof(dVector3));
    memcpy(wanted.R, R, sizeof(dMatrix3));
    dxPosR new_body_posr;
    getBodyPosr(*g->offset_posr, wanted, new_body_posr);
    dBodySetRotation(g->body, new_body_posr.R);
    dBodySetPosition(g->body, new_body_posr.pos[0], new_body_posr.pos[1], new_body_posr.pos[2]);
}

} // namespace

extern "C" void dGeomSetRotation(dxGeom *g, const dMatrix3 R)
{
    dAASSERT(g && R);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    CHECK_NOT_LOCKED(g->parent_space);
    if (g->offset_posr != NULL) {
        SetOffsetGeomRotation(g, R);
    } else if (g->body != NULL) {
        dBodySetRotation(g->body, R);
    } else {
        memcpy(g->final_posr->R, R, sizeof(dMatrix3));
        dGeomMoved(g);
    }
}

extern "C" void dGeomSetQuaternion(dxGeom *g, const dQuaternion q)
{
    dAASSERT(g && q);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    CHECK_NOT_LOCKED(g->parent_space);
    if (g->offset_posr != NULL) {
        dMatrix3 R;
        dRfromQ(R, q);
        SetOffsetGeomRotation(g, R);
    } else if (g->body != NULL) {
        dBodySetQuaternion(g->body, q);
    } else {
        dRfromQ(g->final_posr->R, q);
        dGeomMoved(g);
    }
}

extern "C" const dReal *dGeomGetPosition(dxGeom *g)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    g->recomputePosr();
    return g->final_posr->pos;
}

extern "C" void dGeomCopyPosition(dxGeom *g, dVector3 pos)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    g->recomputePosr();
    for (int i = 0; i < 3; i++) {
        pos[i] = g->final_posr->pos[i];
    }
}

extern "C" const dReal *dGeomGetRotation(dxGeom *g)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    g->recomputePosr();
    return g->final_posr->R;
}

extern "C" void dGeomCopyRotation(dxGeom *g, dMatrix3 R)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    g->recomputePosr();
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            R[4 * row + col] = g->final_posr->R[4 * row + col];
        }
    }
}

// On a body without offset the body's stored quaternion is the answer; it need not be the one
// dQfromR would give (q and −q are the same rotation).
extern "C" void dGeomGetQuaternion(dxGeom *g, dQuaternion quat)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    if (g->body != NULL && g->offset_posr == NULL) {
        const dReal *body_quat = dBodyGetQuaternion(g->body);
        for (int i = 0; i < 4; i++) {
            quat[i] = body_quat[i];
        }
    } else {
        g->recomputePosr();
        dQfromR(quat, g->final_posr->R);
    }
}

extern "C" void dGeomGetAABB(dxGeom *g, dReal aabb[6])
{
    dAASSERT(g && aabb);
    g->recomputeAABB();
    memcpy(aabb, g->aabb, 6 * sizeof(dReal));
}

extern "C" int dGeomIsSpace(dxGeom *g)
{
    dAASSERT(g);
    return dIsSpaceClass(g->type) ? 1 : 0;
}

extern "C" dxSpace *dGeomGetSpace(dxGeom *g)
{
    dAASSERT(g);
    return g->parent_space;
}

extern "C" int dGeomGetClass(dxGeom *g)
{
    dAASSERT(g);
    return g->type;
}

// The bits decide which pairs a space reports, so they may not change during its pair search.
extern "C" void dGeomSetCategoryBits(dxGeom *g, unsigned long bits)
{
    dAASSERT(g);
    CHECK_NOT_LOCKED(g->parent_space);
    g->category_bits = bits;
}

extern "C" void dGeomSetCollideBits(dxGeom *g, unsigned long bits)
{
    dAASSERT(g);
    CHECK_NOT_LOCKED(g->parent_space);
    g->collide_bits = bits;
}

extern "C" unsigned long dGeomGetCategoryBits(dxGeom *g)
{
    dAASSERT(g);
    return g->category_bits;
}

extern "C" unsigned long dGeomGetCollideBits(dxGeom *g)
{
    dAASSERT(g);
    return g->collide_bits;
}

extern "C" void dGeomEnable(dxGeom *g)
{
    dAASSERT(g);
    g->gflags |= GEOM_ENABLED;
}

extern "C" void dGeomDisable(dxGeom *g)
{
    dAASSERT(g);
    g->gflags &= ~GEOM_ENABLED;
}

extern "C" int dGeomIsEnabled(dxGeom *g)
{
    dAASSERT(g);
    return g->isEnabled();
}

namespace {

// The four transforms: a geom without a pose hands its input back (the answer is then complete);
// a placeable geom has its pose brought up to date first.
bool TransformedByItsPose(dxGeom *g, const dVector3 input, dVector3 result)
{
    if ((g->gflags & GEOM_PLACEABLE) == 0) {
        dCopyVector3(result, input);
        return false;
    }
    g->recomputePosr();
    return true;
}

} // namespace

// result = pos + R p
extern "C" void dGeomGetRelPointPos(dxGeom *g, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(g);
    const dVector3 p = {px, py, pz, 0};
    if (TransformedByItsPose(g, p, result)) {
        dVector3 rotated;
        dMultiply0_331(rotated, g->final_posr->R, p);
        dAddVectors3(result, rotated, g->final_posr->pos);
    }
}

// result = Rᵀ (p − pos)
extern "C" void dGeomGetPosRelPoint(dxGeom *g, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(g);
    const dVector3 p = {px, py, pz, 0};
    if (TransformedByItsPose(g, p, result)) {
        dVector3 relative;
        dSubtractVectors3(relative, p, g->final_posr->pos);
        dMultiply1_331(result, g->final_posr->R, relative);
    }
}

// result = R v
extern "C" void dGeomVectorToWorld(dxGeom *g, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(g);
    const dVector3 v = {px, py, pz, 0};
    if (TransformedByItsPose(g, v, result)) {
        dMultiply0_331(result, g->final_posr->R, v);
    }
}

// result = Rᵀ v
extern "C" void dGeomVectorFromWorld(dxGeom *g, dReal px, dReal py, dReal pz, dVector3 result)
{
    dAASSERT(g);
    const dVector3 v = {px, py, pz, 0};
    if (TransformedByItsPose(g, v, result)) {
        dMultiply1_331(result, g->final_posr->R, v);
    }
}

extern "C" int dGeomLowLevelControl(dxGeom *g, int controlClass, int controlCode, void *dataValue,
                                    int *dataSize)
{
    dAASSERT(g);
    dAASSERT(dataSize);
    return g->controlGeometry(controlClass, controlCode, dataValue, dataSize) ? 1 : 0;
}

// Its callers pass geoms taken from a body's list; a null geom simply has no successor.
extern "C" dxGeom *dGeomGetBodyNext(dxGeom *geom)
{
    return geom != NULL ? geom->body_next : NULL;
}

// ---- The collider table ----

namespace {

void RegisterUserClassColliders();

} // namespace

static dColliderEntry colliders[dGeomNumClasses][dGeomNumClasses];
static int colliders_initialized = 0;

// The first registration of a pair wins; the opposite entry calls the same collider reversed, and
// a diagonal entry keeps the order.
void setCollider(int i, int j, dColliderFn *fn)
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

const dColliderEntry &dGetColliderEntry(int i, int j)
{
    return colliders[i][j];
}

// The table starts empty on every start-up, which drops the host's overrides and the user
// classes' entries of an earlier one. Spaces come first, so that every pair with a space goes to
// the space collider (the space first, the lower space class first among two); the transform comes
// last, so that it takes exactly the pairs no other collider claimed.
void dInitColliders()
{
    dIASSERT(!colliders_initialized);
    colliders_initialized = 1;
    memset(colliders, 0, sizeof(colliders));

    for (int i = dFirstSpaceClass; i <= dLastSpaceClass; i++) {
        for (int j = 0; j < dGeomNumClasses; j++) {
            setCollider(i, j, &dCollideSpaceGeom);
        }
    }

    setCollider(dSphereClass, dSphereClass, &dCollideSphereSphere);
    setCollider(dSphereClass, dBoxClass, &dCollideSphereBox);
    setCollider(dSphereClass, dPlaneClass, &dCollideSpherePlane);
    setCollider(dBoxClass, dBoxClass, &dCollideBoxBox);
    setCollider(dBoxClass, dPlaneClass, &dCollideBoxPlane);
    setCollider(dCapsuleClass, dSphereClass, &dCollideCapsuleSphere);
    setCollider(dCapsuleClass, dBoxClass, &dCollideCapsuleBox);
    setCollider(dCapsuleClass, dCapsuleClass, &dCollideCapsuleCapsule);
    setCollider(dCapsuleClass, dPlaneClass, &dCollideCapsulePlane);
    setCollider(dRayClass, dSphereClass, &dCollideRaySphere);
    setCollider(dRayClass, dBoxClass, &dCollideRayBox);
    setCollider(dRayClass, dCapsuleClass, &dCollideRayCapsule);
    setCollider(dRayClass, dPlaneClass, &dCollideRayPlane);
    setCollider(dRayClass, dCylinderClass, &dCollideRayCylinder);
    setCollider(dTriMeshClass, dSphereClass, &dCollideSTL);
    setCollider(dTriMeshClass, dBoxClass, &dCollideBTL);
    setCollider(dTriMeshClass, dRayClass, &dCollideRTL);
    setCollider(dTriMeshClass, dTriMeshClass, &dCollideTTL);
    setCollider(dTriMeshClass, dCapsuleClass, &dCollideCCTL);
    setCollider(dTriMeshClass, dPlaneClass, &dCollideTrimeshPlane);
    setCollider(dCylinderClass, dTriMeshClass, &dCollideCylinderTrimesh);
    setCollider(dConvexClass, dTriMeshClass, &dCollideConvexTrimesh);
    setCollider(dCylinderClass, dBoxClass, &dCollideCylinderBox);
    setCollider(dCylinderClass, dSphereClass, &dCollideCylinderSphere);
    setCollider(dCylinderClass, dPlaneClass, &dCollideCylinderPlane);
    setCollider(dConvexClass, dBoxClass, &dCollideConvexBox);
    setCollider(dConvexClass, dCapsuleClass, &dCollideConvexCapsule);
    setCollider(dSphereClass, dConvexClass, &dCollideSphereConvex);
    setCollider(dConvexClass, dConvexClass, &dCollideConvexConvex);
    setCollider(dConvexClass, dPlaneClass, &dCollideConvexPlane);
    setCollider(dRayClass, dConvexClass, &dCollideRayConvex);
    static const int heightfield_partners[] = {dRayClass,      dSphereClass, dBoxClass,    dCapsuleClass,
                                               dCylinderClass, dConvexClass, dTriMeshClass};
    for (int partner : heightfield_partners) {
        setCollider(dHeightfieldClass, partner, &dCollideHeightfield);
    }

    setAllColliders(dGeomTransformClass, &dCollideTransform);
    // A class registered before this start-up must still collide.
    RegisterUserClassColliders();
}

void dFinitColliders()
{
    colliders_initialized = 0;
}

// Both orders are set unconditionally: for a class with itself the entry ends reversed, so the
// override is called with the geoms swapped and its results are turned back.
extern "C" void dSetColliderOverride(int i, int j, dColliderFn *fn)
{
    dIASSERT(colliders_initialized);
    // A negative class would index outside the table.
    dAASSERT(i >= 0 && j >= 0 && i < dGeomNumClasses && j < dGeomNumClasses);
    colliders[i][j].fn = fn;
    colliders[i][j].reverse = 0;
    colliders[j][i].fn = fn;
    colliders[j][i].reverse = 1;
}

// A reversed entry is called with the geoms swapped; its contacts are turned back to the caller's
// order: the normal pointed from the caller's o1 towards its o2 (the direction is the one
// collision_std.h states for every collider) and the geom and side fields were swapped.
extern "C" int dCollide(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dAASSERT(o1 && o2 && contact);
    dUASSERT(colliders_initialized,
             "Please call KORV initialization (dInitKORV() or similar) before using the library");
    dUASSERT(o1->type >= 0 && o1->type < dGeomNumClasses, "bad o1 class number");
    dUASSERT(o2->type >= 0 && o2->type < dGeomNumClasses, "bad o2 class number");
    dUASSERT((flags & NUMC_MASK) != 0, "no contacts requested");
    // Contact k is written k·skip bytes past the first, so a stride that is no multiple of the
    // record's alignment puts records at misaligned addresses. Strides shorter than a record are
    // the colliders' own internal check.
    dAASSERT(skip < (int)sizeof(dContactGeom) || skip % (int)alignof(dContactGeom) == 0);

    if (o1 == o2) {
        return 0;
    }
    if (o1->body != NULL && o1->body == o2->body) {
        return 0;
    }

    o1->recomputePosr();
    o2->recomputePosr();

    const dColliderEntry &entry = colliders[o1->type][o2->type];
    if (entry.fn == NULL) {
        return 0;
    }
    if (!entry.reverse) {
        return entry.fn(o1, o2, flags, contact, skip);
    }

    const int count = entry.fn(o2, o1, flags, contact, skip);
    for (int k = 0; k < count; k++) {
        dContactGeom *c = contactAt(contact, k, skip);
        c->normal[0] = -c->normal[0];
        c->normal[1] = -c->normal[1];
        c->normal[2] = -c->normal[2];
        dxGeom *g = c->g1;
        c->g1 = c->g2;
        c->g2 = g;
        const int side = c->side1;
        c->side1 = c->side2;
        c->side2 = side;
    }
    return count;
}

// ---- The collider of pairs with a space ----

// Free contact slots (the low 16 bits of flags, the other bits passed on unchanged) and the next
// free slot, shared by every pair the space reports.
struct SpaceGeomColliderData {
    int flags;
    dContactGeom *contact;
    int skip;
};

static void space_geom_collider(void *data, dxGeom *g1, dxGeom *g2)
{
    SpaceGeomColliderData *d = (SpaceGeomColliderData *)data;
    if ((d->flags & NUMC_MASK) == 0) {
        return;
    }
    const int n = dCollide(g1, g2, d->flags, d->contact, d->skip);
    d->contact = contactAt(d->contact, n, d->skip);
    d->flags -= n;
}

int dCollideSpaceGeom(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    SpaceGeomColliderData data = {flags, contact, skip};
    dSpaceCollide2(o1, o2, &data, &space_geom_collider);
    return (flags & NUMC_MASK) - (data.flags & NUMC_MASK);
}

// ---- Geom offsets ----

// What the getters point at for a geom without offset.
static const dVector3 OFFSET_POSITION_ZERO = {0, 0, 0, 0};
static const dMatrix3 OFFSET_ROTATION_ZERO = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The offset that puts a geom on this body at the world pose `world`: world = body ∘ offset, so
// oR = Rbᵀ R and opos = Rbᵀ (p − pb).
static void getWorldOffsetPosr(const dxPosR &body, const dxPosR &world, dxPosR &offset)
{
    dMultiply1_333(offset.R, body.R, world.R);
    dVector3 delta;
    dSubtractVectors3(delta, world.pos, body.pos);
    dMultiply1_331(offset.pos, body.R, delta);
}

// The geom takes a record of its own for its world pose (filled by the next recomputePosr) and an
// identity offset. When the allocator refuses either record the geom stays as it was, the setter
// (named by `setter`) is warned about and does nothing: false.
static bool dGeomCreateOffset(dxGeom *g, const char *setter)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    dUASSERT(g->body, "geom must be on a body");
    if (g->offset_posr != NULL) {
        return true;
    }
    dIASSERT(g->final_posr == &g->body->posr);
    dxPosR *final_posr = dAllocPosr();
    dxPosR *offset_posr = final_posr != NULL ? dAllocPosr() : NULL;
    if (offset_posr == NULL) {
        if (final_posr != NULL) {
            dFreePosr(final_posr);
        }
        dMessage(d_ERR_UASSERT, "offset not set: out of memory in %s() [%s:%u]", setter, dREPORT_FILE,
                 (unsigned)__LINE__);
        return false;
    }
    g->final_posr = final_posr;
    g->offset_posr = offset_posr;
    dSetZero(g->offset_posr->pos, 4);
    dRSetIdentity(g->offset_posr->R);
    g->gflags |= GEOM_POSR_BAD;
    return true;
}

// The checks every offset setter shares, in their order, reported in the setter's name.
#define CHECK_OFFSET_SETTABLE(g)                                         \
    do {                                                                 \
        dUASSERT((g)->gflags & GEOM_PLACEABLE, "geom must be placeable"); \
        dUASSERT((g)->body, "geom must be on a body");                   \
        CHECK_NOT_LOCKED((g)->parent_space);                             \
    } while (0)

extern "C" void dGeomSetOffsetPosition(dxGeom *g, dReal x, dReal y, dReal z)
{
    dAASSERT(g);
    CHECK_OFFSET_SETTABLE(g);
    if (!dGeomCreateOffset(g, __func__)) {
        return;
    }
    g->offset_posr->pos[0] = x;
    g->offset_posr->pos[1] = y;
    g->offset_posr->pos[2] = z;
    dGeomMoved(g);
}

extern "C" void dGeomSetOffsetRotation(dxGeom *g, const dMatrix3 R)
{
    dAASSERT(g && R);
    CHECK_OFFSET_SETTABLE(g);
    if (!dGeomCreateOffset(g, __func__)) {
        return;
    }
    memcpy(g->offset_posr->R, R, sizeof(dMatrix3));
    dGeomMoved(g);
}

extern "C" void dGeomSetOffsetQuaternion(dxGeom *g, const dQuaternion q)
{
    dAASSERT(g && q);
    CHECK_OFFSET_SETTABLE(g);
    if (!dGeomCreateOffset(g, __func__)) {
        return;
    }
    dRfromQ(g->offset_posr->R, q);
    dGeomMoved(g);
}

extern "C" void dGeomSetOffsetWorldPosition(dxGeom *g, dReal x, dReal y, dReal z)
{
    dAASSERT(g);
    CHECK_OFFSET_SETTABLE(g);
    if (!dGeomCreateOffset(g, __func__)) {
        return;
    }
    dVector3 local;
    dBodyGetPosRelPoint(g->body, x, y, z, local);
    g->offset_posr->pos[0] = local[0];
    g->offset_posr->pos[1] = local[1];
    g->offset_posr->pos[2] = local[2];
    dGeomMoved(g);
}

namespace {

// The geom keeps its world position and turns to R; the body stays where it is.
void SetOffsetWorldRotation(dxGeom *g, const dReal *R, const char *setter)
{
    if (!dGeomCreateOffset(g, setter)) {
        return;
    }
    g->recomputePosr();
    dxPosR wanted;
    memcpy(wanted.pos, g->final_posr->pos, sizeof(dVector3));
    memcpy(wanted.R, R, sizeof(dMatrix3));
    getWorldOffsetPosr(g->body->posr, wanted, *g->offset_posr);
    dGeomMoved(g);
}

} // namespace

extern "C" void dGeomSetOffsetWorldRotation(dxGeom *g, const dMatrix3 R)
{
    dAASSERT(g && R);
    CHECK_OFFSET_SETTABLE(g);
    SetOffsetWorldRotation(g, R, __func__);
}

extern "C" void dGeomSetOffsetWorldQuaternion(dxGeom *g, const dQuaternion q)
{
    dAASSERT(g && q);
    CHECK_OFFSET_SETTABLE(g);
    dMatrix3 R;
    dRfromQ(R, q);
    SetOffsetWorldRotation(g, R, __func__);
}

// Back to the body's own pose record.
extern "C" void dGeomClearOffset(dxGeom *g)
{
    dAASSERT(g);
    dUASSERT(g->gflags & GEOM_PLACEABLE, "geom must be placeable");
    if (g->offset_posr == NULL) {
        return;
    }
    dIASSERT(g->body);
    dFreePosr(g->offset_posr);
    g->offset_posr = NULL;
    dFreePosr(g->final_posr);
    g->final_posr = &g->body->posr;
    g->gflags &= ~GEOM_POSR_BAD;
    dGeomMoved(g);
}

extern "C" int dGeomIsOffset(dxGeom *g)
{
    dAASSERT(g);
    return g->offset_posr != NULL ? 1 : 0;
}

extern "C" const dReal *dGeomGetOffsetPosition(dxGeom *g)
{
    dAASSERT(g);
    return g->offset_posr != NULL ? g->offset_posr->pos : OFFSET_POSITION_ZERO;
}

extern "C" void dGeomCopyOffsetPosition(dxGeom *g, dVector3 pos)
{
    dAASSERT(g);
    const dReal *src = dGeomGetOffsetPosition(g);
    for (int i = 0; i < 3; i++) {
        pos[i] = src[i];
    }
}

extern "C" const dReal *dGeomGetOffsetRotation(dxGeom *g)
{
    dAASSERT(g);
    return g->offset_posr != NULL ? g->offset_posr->R : OFFSET_ROTATION_ZERO;
}

extern "C" void dGeomCopyOffsetRotation(dxGeom *g, dMatrix3 R)
{
    dAASSERT(g);
    const dReal *src = dGeomGetOffsetRotation(g);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++) {
            R[4 * row + col] = src[4 * row + col];
        }
    }
}

extern "C" void dGeomGetOffsetQuaternion(dxGeom *g, dQuaternion result)
{
    dAASSERT(g);
    if (g->offset_posr != NULL) {
        dQfromR(result, g->offset_posr->R);
    } else {
        result[0] = 1;
        result[1] = result[2] = result[3] = 0;
    }
}

// ---- User geom classes ----

static dGeomClass user_classes[dMaxUserClasses];
static int num_user_classes = 0;

// A geom of a host-defined class: its bounds, finer box test and colliders come from the class's
// callbacks, its data block from the library.
struct dxUserGeom : public dxGeom {
    void *user_data;  // the class's `bytes` zeroed bytes

    explicit dxUserGeom(int class_num);
    ~dxUserGeom();
    void computeAABB() override;
    int AABBTest(dxGeom *o, dReal aabb[6]) override;

    const dGeomClass &userClass() const { return user_classes[type - dFirstUserClass]; }
    // The pose record and the data block (a class of 0 bytes may get a null block).
    bool isComplete() const { return hasItsRecords() && (user_data != NULL || userClass().bytes == 0); }
};

dxUserGeom::dxUserGeom(int class_num) : dxGeom(NULL, 1)
{
    type = class_num;
    user_data = NULL;
    if (!hasItsRecords()) {
        return;
    }
    const int bytes = userClass().bytes;
    user_data = dAlloc(bytes);
    if (user_data != NULL) {
        memset(user_data, 0, bytes);
    }
}

// The host's destructor sees the geom whole, before the data block goes; a geom that never was
// whole was never handed to the host.
dxUserGeom::~dxUserGeom()
{
    const dGeomClass &c = userClass();
    if (c.dtor != NULL && isComplete()) {
        c.dtor(this);
    }
    dFree(user_data, c.bytes);
}

void dxUserGeom::computeAABB()
{
    userClass().aabb(this, aabb);
}

int dxUserGeom::AABBTest(dxGeom *o, dReal other_aabb[6])
{
    const dGeomClass &c = userClass();
    return c.aabb_test != NULL ? c.aabb_test(this, o, other_aabb) : 1;
}

// The table gives the user-class geom as o1 (the lower class of two user classes). The host is
// asked once per pair of classes, the first class first; its answer, null included, replaces this
// collider in both entries, and dCollide then follows the new entry.
int dCollideUserGeomWithGeom(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    const int t1 = o1->type, t2 = o2->type;
    dColliderFn *fn = user_classes[t1 - dFirstUserClass].collider(t2);
    int reverse = 0;
    if (fn == NULL && t2 >= dFirstUserClass && t2 <= dLastUserClass) {
        fn = user_classes[t2 - dFirstUserClass].collider(t1);
        reverse = 1;
    }
    colliders[t1][t2].fn = fn;
    colliders[t1][t2].reverse = reverse;
    colliders[t2][t1].fn = fn;
    colliders[t2][t1].reverse = !reverse;
    return dCollide(o1, o2, flags, contact, skip);
}

namespace {

// The classes registered so far, in the table again after dInitColliders emptied it.
void RegisterUserClassColliders()
{
    for (int i = 0; i < num_user_classes; i++) {
        setAllColliders(dFirstUserClass + i, &dCollideUserGeomWithGeom);
    }
}

} // namespace

extern "C" int dCreateGeomClass(const dGeomClass *c)
{
    dUASSERT(c && c->bytes >= 0 && c->collider && c->aabb, "bad geom class");
    if (num_user_classes >= dMaxUserClasses) {
        dDebug(0, "too many user classes, you must increase the limit and recompile KORV");
    }
    user_classes[num_user_classes] = *c;
    const int class_number = dFirstUserClass + num_user_classes;
    setAllColliders(class_number, &dCollideUserGeomWithGeom);
    num_user_classes++;
    return class_number;
}

// Only the numbers handed out by dCreateGeomClass name a class with callbacks.
extern "C" dxGeom *dCreateGeom(int classnum)
{
    dUASSERT(classnum >= dFirstUserClass && classnum < dFirstUserClass + num_user_classes, "not a custom class");
    dxUserGeom *g = new dxUserGeom(classnum);
    return dGeomCreated(g, g == NULL || g->isComplete());
}

extern "C" void *dGeomGetClassData(dxGeom *g)
{
    dUASSERT(g && g->type >= dFirstUserClass && g->type <= dLastUserClass, "not a custom class");
    return ((dxUserGeom *)g)->user_data;
}

void dFinitUserClasses()
{
    num_user_classes = 0;
}
