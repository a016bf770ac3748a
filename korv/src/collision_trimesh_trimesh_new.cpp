// Mesh-versus-mesh collider: the triangle pairs whose collision trees overlap, each turned into
// contact points by two-way face clipping, and a small hash set of contact positions that merges
// points landing on the same spot (or lets the deeper one win).
//
// Contact generation for a pair: each triangle's face in turn is the reference face; the other
// triangle is clipped to the infinite prism over it and its points deepest below the reference
// plane give a depth. The face with the smaller depth gives the normal, the depth and the points.
// Opposing normals merged at one spot cancel and remove the contact; where cube meshes share a
// face the side triangles also overlap and give deep lateral contacts. Both follow from the
// method and are kept.

#include <math.h>
#include <string.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_trimesh_colliders.h"
#include "collision_trimesh_internal.h"
#include "collision_util.h"

namespace {

// ---- the contact set ----

// Each coordinate quantised to a 1e-4 grid (floor of 10000·c as a float), its bit pattern folded
// byte by byte into the key; the key is turned 11 bits between coordinates.
void UpdateContactKey(CONTACT_KEY &key, dContactGeom *contact)
{
    key.m_contact = contact;
    unsigned int hash = 0;
    for (int i = 0; i < 3; i++) {
        const float f = floorf((float)(contact->pos[i] * REAL(10000.0)));
        unsigned int w;
        memcpy(&w, &f, sizeof(w));
        for (int b = 3; b >= 0; b--) {
            const unsigned int byte = (w >> (8 * b)) & 0xFFu;
            hash = ((hash << 4) + byte) ^ (hash >> 28);
        }
        if (i < 2) hash = (hash << 11) | (hash >> 21);
    }
    key.m_key = hash;
}

// The XOR of the key's four bytes.
unsigned int MakeContactIndex(unsigned int key)
{
    unsigned int retval = (key >> 16) ^ key;
    retval = (retval >> 8) ^ retval;
    return retval & (CONTACTS_HASHSIZE - 1);
}

const dReal kSameSpotDistance = REAL(1.732068e-4);

dContactGeom *AddContactToNode(const CONTACT_KEY *contactkey, CONTACT_KEY_HASH_NODE *node)
{
    for (int i = 0; i < node->m_keycount; i++) {
        if (node->m_keyarray[i].m_key == contactkey->m_key) {
            dContactGeom *contactfound = node->m_keyarray[i].m_contact;
            if (dCalcPointsDistance3(contactfound->pos, contactkey->m_contact->pos) < kSameSpotDistance) {
                return contactfound;
            }
        }
    }
    if (node->m_keycount < MAXCONTACT_X_NODE) {
        node->m_keyarray[node->m_keycount] = *contactkey;
        node->m_keycount++;
    } else {
        dDEBUGMSG("Trimesh-trimesh contach hash table bucket overflow - close contacts might not be culled");
    }
    return contactkey->m_contact;
}

void RemoveNewContactFromNode(const CONTACT_KEY *contactkey, CONTACT_KEY_HASH_NODE *node)
{
    dIASSERT(node->m_keycount > 0);
    if (node->m_keyarray[node->m_keycount - 1].m_contact == contactkey->m_contact) {
        node->m_keycount -= 1;
    } else {
        dIASSERT(node->m_keycount == MAXCONTACT_X_NODE);
    }
}

void RemoveArbitraryContactFromNode(const CONTACT_KEY *contactkey, CONTACT_KEY_HASH_NODE *node)
{
    dIASSERT(node->m_keycount > 0);
    const int lastkeyindex = node->m_keycount - 1;
    int keyindex = 0;
    while (keyindex < lastkeyindex && node->m_keyarray[keyindex].m_contact != contactkey->m_contact) keyindex++;
    dIASSERT(keyindex < lastkeyindex || node->m_keyarray[keyindex].m_contact == contactkey->m_contact);
    if (keyindex < lastkeyindex) node->m_keyarray[keyindex] = node->m_keyarray[lastkeyindex];
    node->m_keycount -= 1;
}

void UpdateArbitraryContactInNode(const CONTACT_KEY *contactkey, CONTACT_KEY_HASH_NODE *node,
                                  dContactGeom *pwithcontact)
{
    for (int keyindex = 0; keyindex < node->m_keycount; keyindex++) {
        if (node->m_keyarray[keyindex].m_contact == contactkey->m_contact) {
            node->m_keyarray[keyindex].m_contact = pwithcontact;
            return;
        }
    }
}

void ClearContactSet(CONTACT_KEY_HASH_TABLE &hashcontactset) { memset(&hashcontactset, 0, sizeof(hashcontactset)); }

dContactGeom *InsertContactInSet(CONTACT_KEY_HASH_TABLE &set, const CONTACT_KEY &newkey)
{
    return AddContactToNode(&newkey, &set[MakeContactIndex(newkey.m_key)]);
}

void RemoveNewContactFromSet(CONTACT_KEY_HASH_TABLE &set, const CONTACT_KEY &key)
{
    RemoveNewContactFromNode(&key, &set[MakeContactIndex(key.m_key)]);
}

void RemoveArbitraryContactFromSet(CONTACT_KEY_HASH_TABLE &set, const CONTACT_KEY &key)
{
    RemoveArbitraryContactFromNode(&key, &set[MakeContactIndex(key.m_key)]);
}

void UpdateArbitraryContactInSet(CONTACT_KEY_HASH_TABLE &set, const CONTACT_KEY &key, dContactGeom *pwithcontact)
{
    UpdateArbitraryContactInNode(&key, &set[MakeContactIndex(key.m_key)], pwithcontact);
}

// The point is first keyed in a scratch record; only a point that matches no existing contact
// takes the next free slot (and its key is re-pointed there), so records beyond the count are
// never written. With the array full such a point is dropped (null). True when the point matched
// no existing contact.
bool AllocNewContact(const dVector3 newpoint, dContactGeom *&out_pcontact, int Flags, CONTACT_KEY_HASH_TABLE &set,
                     dContactGeom *Contacts, int Stride, int &contactcount)
{
    dContactGeom dLocalContact;
    dLocalContact.pos[0] = newpoint[0];
    dLocalContact.pos[1] = newpoint[1];
    dLocalContact.pos[2] = newpoint[2];
    dLocalContact.pos[3] = 1;

    CONTACT_KEY newkey;
    UpdateContactKey(newkey, &dLocalContact);
    dContactGeom *pcontactfound = InsertContactInSet(set, newkey);
    if (pcontactfound != &dLocalContact) {
        out_pcontact = pcontactfound;
        return false;
    }
    if (contactcount == (Flags & NUMC_MASK)) {
        RemoveNewContactFromSet(set, newkey);
        out_pcontact = NULL;
        return true;
    }
    dContactGeom *pcontact = SAFECONTACT(Flags, Contacts, contactcount, Stride);
    for (int k = 0; k < 4; k++) pcontact->pos[k] = dLocalContact.pos[k];
    UpdateArbitraryContactInSet(set, newkey, pcontact);
    contactcount++;
    out_pcontact = pcontact;
    return true;
}

void FreeExistingContact(dContactGeom *pcontact, int Flags, CONTACT_KEY_HASH_TABLE &set, dContactGeom *Contacts,
                         int Stride, int &contactcount)
{
    CONTACT_KEY contactKey;
    UpdateContactKey(contactKey, pcontact);
    RemoveArbitraryContactFromSet(set, contactKey);
    const int lastContactIndex = contactcount - 1;
    dContactGeom *pLastContact = SAFECONTACT(Flags, Contacts, lastContactIndex, Stride);
    if (pcontact != pLastContact) {
        *pcontact = *pLastContact;
        CONTACT_KEY lastContactKey;
        UpdateContactKey(lastContactKey, pLastContact);
        UpdateArbitraryContactInSet(set, lastContactKey, pcontact);
    }
    contactcount = lastContactIndex;
}

void SetContactData(dContactGeom *c, const dReal *normal, dReal depth, dxGeom *g1, dxGeom *g2, int TriIndex1,
                    int TriIndex2)
{
    c->normal[0] = normal[0];
    c->normal[1] = normal[1];
    c->normal[2] = normal[2];
    c->normal[3] = 1;
    c->depth = depth;
    dSetContactGeoms(c, g1, g2, TriIndex1, TriIndex2);
}

} // namespace

// A new spot takes a slot. At a known spot the deeper point wins (by more than 1e-5); at equal
// depths the normals are summed, each weighted 1: the stored normal times its weight (the length
// of the earlier sum, kept in normal[3]) plus the new one, normalised. A sum that vanishes means
// opposing normals, and the contact goes.
dContactGeom *PushNewContact(dxGeom *g1, dxGeom *g2, int TriIndex1, int TriIndex2, const dVector3 point,
                             dVector3 normal, dReal depth, int Flags, CONTACT_KEY_HASH_TABLE &hashcontactset,
                             dContactGeom *Contacts, int Stride, int &contactcount)
{
    // A normal that is not unit (or NaN from degenerate input) names no direction: drop the point.
    if (!(dFabs(dVector3Length((const dVector3 &)(*normal)) - REAL(1.0)) < REAL(1e-6))) return NULL;

    dContactGeom *pcontact;
    if (AllocNewContact(point, pcontact, Flags, hashcontactset, Contacts, Stride, contactcount)) {
        if (pcontact != NULL) SetContactData(pcontact, normal, depth, g1, g2, TriIndex1, TriIndex2);
        return pcontact;
    }
    const dReal depthDifference = depth - pcontact->depth;
    if (depthDifference > REAL(1e-5)) {
        SetContactData(pcontact, normal, depth, g1, g2, TriIndex1, TriIndex2);
    } else if (depthDifference >= REAL(-1e-5)) {
        dVector3 sum;
        const dReal w = pcontact->normal[3];
        for (int k = 0; k < 3; k++) sum[k] = normal[k] + pcontact->normal[k] * w;
        const dReal len = dCalcVectorLength3(sum);
        if (len > REAL(1e-5)) {
            for (int k = 0; k < 3; k++) pcontact->normal[k] = sum[k] / len;
            pcontact->normal[3] = len;
            dxTriMesh *m1 = (dxTriMesh *)pcontact->g1;
            dxTriMesh *m2 = (dxTriMesh *)pcontact->g2;
            pcontact->side1 = m1->TriMergeCallback ? m1->TriMergeCallback(m1, pcontact->side1, TriIndex1) : -1;
            pcontact->side2 = m2->TriMergeCallback ? m2->TriMergeCallback(m2, pcontact->side2, TriIndex2) : -1;
        } else {
            FreeExistingContact(pcontact, Flags, hashcontactset, Contacts, Stride, contactcount);
        }
    }
    return pcontact;
}

int TriTriContacts(const dVector3 tr1[3], const dVector3 tr2[3], int TriIndex1, int TriIndex2, dxGeom *g1,
                   dxGeom *g2, int Flags, CONTACT_KEY_HASH_TABLE &hashcontactset, dContactGeom *Contacts,
                   int Stride, int &contactcount);

int dCollideTTL(dxGeom *g1, dxGeom *g2, int Flags, dContactGeom *Contacts, int Stride)
{
    dIASSERT(Stride >= (int)sizeof(dContactGeom));
    dIASSERT(g1->type == dTriMeshClass);
    dIASSERT(g2->type == dTriMeshClass);
    dIASSERT((Flags & NUMC_MASK) >= 1);

    dxTriMesh *TriMesh1 = (dxTriMesh *)g1;
    dxTriMesh *TriMesh2 = (dxTriMesh *)g2;
    const dReal *TLPosition1 = dGeomGetPosition(TriMesh1);
    const dReal *TLRotation1 = dGeomGetRotation(TriMesh1);
    const dReal *TLPosition2 = dGeomGetPosition(TriMesh2);
    const dReal *TLRotation2 = dGeomGetRotation(TriMesh2);

    const unsigned uiTLSKind = TriMesh1->getParentSpaceTLSKind();
    dIASSERT(uiTLSKind == TriMesh2->getParentSpaceTLSKind());
    // Without triangles there is no tree to ask, and whatever pairs the collider holds are stale.
    if (!TriMesh1->hasTriangles() || !TriMesh2->hasTriangles()) return 0;
    TrimeshCollidersCache *cache = GetTrimeshCollidersCache(uiTLSKind);
    Pelzor::AABBTreeCollider &Collider = cache->_AABBTreeCollider;
    Pelzor::BVTCache &ColCache = cache->ColCache;
    CONTACT_KEY_HASH_TABLE &hashcontactset = cache->_hashcontactset;

    ColCache.Model0 = &TriMesh1->Data->BVTree;
    ColCache.Model1 = &TriMesh2->Data->BVTree;
    ClearContactSet(hashcontactset);

    // The query runs in a frame moved so that mesh 1 sits at the origin.
    QirMaths::Matrix4x4 amatrix, bmatrix;
    const dVector3 ZeroVector3 = {0, 0, 0, 0};
    dVector3 TLOffsetPosition;
    dSubtractVectors3(TLOffsetPosition, TLPosition2, TLPosition1);
    MakeMatrix(ZeroVector3, TLRotation1, amatrix);
    MakeMatrix(TLOffsetPosition, TLRotation2, bmatrix);
    if (!Collider.Collide(ColCache, &amatrix, &bmatrix)) return 0;
    if (!Collider.GetContactStatus()) return 0;
    const udword PairCount = Collider.GetNbPairs();
    if (PairCount < 1) return 0;
    const QirCore::Pair *CollidingPairs = Collider.GetPairs();

    int contactcount = 0;
    for (udword i = 0; i < PairCount; i++) {
        const int id1 = (int)CollidingPairs[i].id0;
        const int id2 = (int)CollidingPairs[i].id1;
        dVector3 v1[3], v2[3];
        FetchTriangle(TriMesh1, id1, TLPosition1, TLRotation1, v1);
        FetchTriangle(TriMesh2, id2, TLPosition2, TLRotation2, v2);
        for (int k = 0; k < 3; k++) {
            v1[k][3] = 1;
            v2[k][3] = 1;
        }
        TriTriContacts(v1, v2, id1, id2, g1, g2, Flags, hashcontactset, Contacts, Stride, contactcount);
        if ((Flags & CONTACTS_UNIMPORTANT) && contactcount == (Flags & NUMC_MASK)) break;
    }
    return contactcount;
}

// ---- triangle-triangle contact generation ----

namespace {

const int kMaxLinePoints = 8;
const dReal kDeepPointsTolerance = REAL(1e-6);

// Up to 8 points, or a convex polygon with its vertices in order.
struct LineContactSet {
    dReal Points[kMaxLinePoints][4];
    int Count;
};

// Plane through three points, normal (s1 − s0) × (s2 − s0); false when they span none.
bool BuildPlane(const dVector3 s0, const dVector3 s1, const dVector3 s2, dVector3 Normal, dReal &Dist)
{
    dVector3 e0, e1;
    dSubtractVectors3(e0, s1, s0);
    dSubtractVectors3(e1, s2, s0);
    dCalcVectorCross3(Normal, e0, e1);
    if (!_dSafeNormalize3(Normal)) return false;
    Dist = dCalcVectorDot3(Normal, s0);
    return true;
}

// The plane through the edge s0-s1 containing `normal`: for a counter-clockwise triangle with
// that normal it faces outward.
bool BuildEdgePlane(const dReal *s0, const dReal *s1, const dVector3 normal, dVector3 plane_normal, dReal &plane_dist)
{
    dVector3 e0;
    dSubtractVectors3(e0, s1, s0);
    dCalcVectorCross3(plane_normal, e0, normal);
    if (!_dSafeNormalize3(plane_normal)) return false;
    plane_dist = dCalcVectorDot3(plane_normal, s0);
    return true;
}

// The point where the line through s1 and s2 meets N·p = C: s1 + (s2 − s1)·f, f = −dis1/dis2, with
// dis1 the height of s1 and dis2 the height change along the edge. The caller hands over an edge
// whose ends lie on either side of the clipping band, so the crossing belongs to the segment and
// f to [0, 1]. The ends can fall on either side only by rounding while the edge runs parallel to
// the plane (two coincident meshes, turned alike): then dis2 is 0 or tiny, and the quotient lands
// far beyond the segment (a contact tens of metres outside both meshes) or overflows. Such an edge
// lies in the plane as far as the arithmetic can tell: f is held to the segment, and where it is
// not a number at all (0/0) the first end stands for the crossing.
void PlaneClipSegment(const dReal *s1, const dReal *s2, const dVector3 N, dReal C, dReal *clipped)
{
    const dReal dis1 = dCalcVectorDot3(N, s1) - C;
    dVector3 d;
    dSubtractVectors3(d, s2, s1);
    const dReal dis2 = dCalcVectorDot3(N, d);
    dReal f = -dis1 / dis2;
    if (f < 0) {
        f = 0;
    } else if (f > 1) {
        f = 1;
    }
    bool finite = true;
    for (int k = 0; k < 3; k++) {
        clipped[k] = s1[k] + d[k] * f;
        finite = finite && dFabs(clipped[k]) < dInfinity; // false for NaN too
    }
    if (!finite) {
        for (int k = 0; k < 3; k++) clipped[k] = s1[k];
    }
    clipped[3] = 1;
}

// One Sutherland-Hodgman pass keeping N·p − C <= 1e-8; at most 8 points come out.
void ClipConvexPolygonAgainstPlane(const dVector3 N, dReal C, LineContactSet &Contacts)
{
    if (Contacts.Count == 0) return;
    LineContactSet out;
    out.Count = 0;
    const int n = Contacts.Count;
    bool prevOutside = false;
    for (int i = 0; i <= n; i++) {
        const dReal *P = Contacts.Points[i % n];
        const bool outside = dCalcVectorDot3(N, P) - C > REAL(1e-8);
        if (i > 0 && outside != prevOutside && out.Count < kMaxLinePoints) {
            PlaneClipSegment(Contacts.Points[i - 1], P, N, C, out.Points[out.Count]);
            out.Count++;
        }
        if (!outside && i < n && out.Count < kMaxLinePoints) {
            for (int k = 0; k < 3; k++) out.Points[out.Count][k] = P[k];
            out.Points[out.Count][3] = 1;
            out.Count++;
        }
        prevOutside = outside;
    }
    Contacts = out;
}

void ClipPointsByTri(const dVector3 *points, int pointcount, const dVector3 tri[3], const dVector3 triplanenormal,
                     dReal triplanedist, LineContactSet &clipped_points, bool triplane_clips)
{
    clipped_points.Count = pointcount;
    for (int i = 0; i < pointcount; i++) {
        for (int k = 0; k < 4; k++) clipped_points.Points[i][k] = points[i][k];
    }
    for (int i = 0; i < 3; i++) {
        dVector3 plane_normal;
        dReal plane_dist;
        if (BuildEdgePlane(tri[i], tri[(i + 1) % 3], triplanenormal, plane_normal, plane_dist)) {
            ClipConvexPolygonAgainstPlane(plane_normal, plane_dist, clipped_points);
        }
    }
    if (triplane_clips) ClipConvexPolygonAgainstPlane(triplanenormal, triplanedist, clipped_points);
}

// Depth below the plane, −(n·p − d); the deepest points within 1e-6 of the maximum, in one pass.
dReal MostDeepPoints(const LineContactSet &points, const dVector3 plane_normal, dReal plane_dist,
                     LineContactSet &deep_points)
{
    int candidates[kMaxLinePoints];
    int ncandidates = 0;
    dReal maxdeep = -dInfinity;
    for (int i = 0; i < points.Count; i++) {
        const dReal depth = -(dCalcVectorDot3(plane_normal, points.Points[i]) - plane_dist);
        if (depth > maxdeep) {
            maxdeep = depth;
            candidates[0] = i;
            ncandidates = 1;
        } else if (depth + kDeepPointsTolerance >= maxdeep && ncandidates < kMaxLinePoints) {
            candidates[ncandidates++] = i;
        }
    }
    deep_points.Count = ncandidates;
    for (int i = 0; i < ncandidates; i++) {
        for (int k = 0; k < 3; k++) deep_points.Points[i][k] = points.Points[candidates[i]][k];
        deep_points.Points[i][3] = 1;
    }
    return maxdeep;
}

dReal FindTriangleTriangleCollision(const dVector3 tri1[3], const dVector3 tri2[3], dVector4 separating_normal,
                                    LineContactSet &deep_points)
{
    separating_normal[3] = 0;
    dReal maxdeep = dInfinity;
    int bestdir = 0;
    LineContactSet clipped, deep1, deep2;
    deep1.Count = 0;
    deep2.Count = 0;

    dVector3 N1, N2;
    dReal D1, D2;
    if (BuildPlane(tri1[0], tri1[1], tri1[2], N1, D1)) {
        ClipPointsByTri(tri2, 3, tri1, N1, D1, clipped, false);
        maxdeep = MostDeepPoints(clipped, N1, D1, deep1);
        dCopyVector3(separating_normal, N1);
    }
    if (BuildPlane(tri2[0], tri2[1], tri2[2], N2, D2)) {
        ClipPointsByTri(tri1, 3, tri2, N2, D2, clipped, false);
        const dReal depth2 = MostDeepPoints(clipped, N2, D2, deep2);
        // Depths within 1e-6 of each other are a tie, as for the deepest points themselves:
        // rounding must not turn an exact tie (a small cube resting on a larger one's face, whose
        // side triangles reach across that face) into a lateral normal.
        if (maxdeep - kDeepPointsTolerance > depth2) {
            maxdeep = depth2;
            bestdir = 1;
            dCopyVector3(separating_normal, N2);
        }
    }
    if (bestdir == 0) {
        deep_points = deep1;
        dNegateVector3(separating_normal);
    } else {
        deep_points = deep2;
    }
    return maxdeep;
}

} // namespace

int TriTriContacts(const dVector3 tr1[3], const dVector3 tr2[3], int TriIndex1, int TriIndex2, dxGeom *g1,
                   dxGeom *g2, int Flags, CONTACT_KEY_HASH_TABLE &hashcontactset, dContactGeom *Contacts,
                   int Stride, int &contactcount)
{
    dVector4 normal;
    LineContactSet points;
    points.Count = 0;
    const dReal depth = FindTriangleTriangleCollision(tr1, tr2, normal, points);
    if (depth < 0) return 0;
    for (int i = 0; i < points.Count; i++) {
        PushNewContact(g1, g2, TriIndex1, TriIndex2, points.Points[i], normal, depth, Flags, hashcontactset, Contacts,
                       Stride, contactcount);
        if ((Flags & CONTACTS_UNIMPORTANT) && contactcount == (Flags & NUMC_MASK)) break;
    }
    return 1;
}
