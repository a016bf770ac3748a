// The convex geom (a hull over the host's plane, vertex and polygon arrays): its class, edge list,
// bounds and interface; its colliders against a plane, a sphere, a ray and another hull; and the
// registered convex-box and convex-capsule colliders, which report no contacts.

#include <stdio.h>
#include <string.h>
#include <korv/collision.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// The single-precision machine epsilon.
static const dReal kEpsilon = REAL(1.1920929e-7);

// ---- Helpers on the hull's arrays ----

namespace {

// World position of vertex i: R·p + pos.
void WorldVertex(const dxConvex *cvx, unsigned int i, dVector3 out)
{
    dMultiply0_331(out, cvx->final_posr->R, cvx->points + i * 3);
    dAddVectors3(out, out, cvx->final_posr->pos);
}

// There is at least one face and one vertex, every run has at least three entries and names
// existing vertices. Without a vertex the bounding box would read vertex 0 all the same; runs with
// fewer entries, or an index at or beyond the point count, would make the colliders read outside
// the host's arrays.
bool PolygonsAreValid(unsigned int planecount, unsigned int pointcount, const unsigned int *polygons)
{
    if (planecount == 0 || pointcount == 0) {
        return false;
    }
    const unsigned int *run = polygons;
    for (unsigned int i = 0; i < planecount; i++) {
        const unsigned int k = *run;
        if (k <= 2) {
            return false;
        }
        for (unsigned int j = 1; j <= k; j++) {
            if (run[j] >= pointcount) {
                return false;
            }
        }
        run += k + 1;
    }
    return true;
}

} // namespace

// ---- The class ----

dxConvex::dxConvex(dSpaceID space, const dReal *_planes, unsigned int _planecount, const dReal *_points,
                   unsigned int _pointcount, const unsigned int *_polygons)
    : dxGeom(space, 1)
{
    dAASSERT(_planes != NULL);
    dAASSERT(_points != NULL);
    dAASSERT(_polygons != NULL);
    dAASSERT(PolygonsAreValid(_planecount, _pointcount, _polygons));
    type = dConvexClass;
    planes = _planes;
    planecount = _planecount;
    points = _points;
    pointcount = _pointcount;
    polygons = _polygons;
    edges = NULL;
    edgecount = 0;
    FillEdges();

    // Both warnings assume the frame's origin lies inside the hull: seen from there, a face's first
    // three vertices turn counterclockwise (positive triple product) and every face plane lies at
    // a positive offset.
    const unsigned int *run = polygons;
    for (unsigned int i = 0; i < planecount; i++) {
        const dReal *p1 = points + run[1] * 3, *p2 = points + run[2] * 3, *p3 = points + run[3] * 3;
        dVector3 cross;
        dCalcVectorCross3(cross, p2, p3);
        if (dCalcVectorDot3(p1, cross) < 0) {
            fprintf(stdout, "WARNING: Polygon %d is not defined counterclockwise\n", (int)i);
        }
        if (planes[i * 4 + 3] < 0) {
            fprintf(stdout, "WARNING: Plane %d does not contain the origin\n", (int)i);
        }
        run += run[0] + 1;
    }
}

dxConvex::~dxConvex()
{
    if (edgecount != 0 && edges != NULL) {
        delete[] edges;
    }
}

void dxConvex::computeAABB()
{
    dVector3 v;
    WorldVertex(this, 0, v);
    aabb[0] = aabb[1] = v[0];
    aabb[2] = aabb[3] = v[1];
    aabb[4] = aabb[5] = v[2];
    for (unsigned int i = 1; i < pointcount; i++) {
        WorldVertex(this, i, v);
        for (int j = 0; j < 3; j++) {
            if (v[j] < aabb[2 * j]) aabb[2 * j] = v[j];
            if (v[j] > aabb[2 * j + 1]) aabb[2 * j + 1] = v[j];
        }
    }
}

// Each pair of neighbours around a polygon is an edge; the list keeps each once. It grows by one
// entry at a time, which is cheap beside the quadratic duplicate search for hulls of this size.
void dxConvex::FillEdges()
{
    if (edges != NULL) {
        delete[] edges;
        edges = NULL;
    }
    edgecount = 0;
    const unsigned int *run = polygons;
    for (unsigned int i = 0; i < planecount; i++) {
        const unsigned int k = run[0];
        for (unsigned int j = 0; j < k; j++) {
            const unsigned int u = run[1 + j], v = run[1 + (j + 1) % k];
            const edge candidate = {u < v ? u : v, u < v ? v : u};
            bool known = false;
            for (unsigned int e = 0; e < edgecount && !known; e++) {
                known = edges[e].first == candidate.first && edges[e].second == candidate.second;
            }
            if (!known) {
                edge *grown;
                try {
                    grown = new edge[edgecount + 1];
                } catch (...) {
                    // A geom under construction never reaches its destructor: the list goes here,
                    // and the allocation's failure goes on to the caller.
                    delete[] edges;
                    edges = NULL;
                    edgecount = 0;
                    throw;
                }
                if (edgecount != 0) {
                    memcpy(grown, edges, sizeof(edge) * edgecount);
                }
                delete[] edges;
                grown[edgecount] = candidate;
                edges = grown;
                edgecount++;
            }
        }
        run += k + 1;
    }
}

unsigned int dxConvex::SupportIndex(const dVector3 dir) const
{
    dVector3 local;
    dMultiply1_331(local, final_posr->R, dir);
    unsigned int best = 0;
    dReal max = dCalcVectorDot3(local, points);
    for (unsigned int i = 1; i < pointcount; i++) {
        const dReal d = dCalcVectorDot3(local, points + i * 3);
        if (d > max) {
            max = d;
            best = i;
        }
    }
    return best;
}

// ---- Interface ----

extern "C" dxGeom *dCreateConvex(dxSpace *space, const dReal *_planes, unsigned int _planecount,
                                 const dReal *_points, unsigned int _pointcount, const unsigned int *_polygons)
{
    return dGeomCreated(new dxConvex(space, _planes, _planecount, _points, _pointcount, _polygons));
}

extern "C" void dGeomSetConvex(dxGeom *g, const dReal *_planes, unsigned int _planecount, const dReal *_points,
                               unsigned int _pointcount, const unsigned int *_polygons)
{
    dUASSERT(g && g->type == dConvexClass, "argument not a convex shape");
    dAASSERT(_planes != NULL && _points != NULL && _polygons != NULL);
    dAASSERT(PolygonsAreValid(_planecount, _pointcount, _polygons));
    dxConvex *s = (dxConvex *)g;
    s->planes = _planes;
    s->planecount = _planecount;
    s->points = _points;
    s->pointcount = _pointcount;
    s->polygons = _polygons;
    s->FillEdges();
    dGeomMoved(g);
}

// ---- Shared routines of the convex colliders ----

namespace {

// The segment a + t·(b − a) meets n·x = d at t = (d − n·a)/(n·(b − a)); inside the segment when
// 0 ≤ t ≤ 1.
bool IntersectSegmentPlane(const dVector3 a, const dVector3 b, const dVector4 plane, dReal &t, dVector3 q)
{
    dVector3 ab;
    dSubtractVectors3(ab, b, a);
    t = (plane[3] - dCalcVectorDot3(plane, a)) / dCalcVectorDot3(plane, ab);
    if (t >= REAL(0.0) && t <= REAL(1.0)) {
        for (int i = 0; i < 3; i++) {
            q[i] = a[i] + t * ab[i];
        }
        return true;
    }
    return false;
}

// p lies inside the face when it is on the inner side of every edge: with the edge ab and the face
// normal n, the vector ab × n points out of the face, so ap·(ab × n) > 0 puts p outside. The
// nearest point of that edge is then a + s·ab with s the clamped projection of ap.
bool IsPointInPolygon(const dVector3 p, const unsigned int *polygon, const dVector3 plane,
                      const dxConvex *convex, dVector3 out)
{
    const unsigned int pointcount = polygon[0];
    dIASSERT(pointcount != 0);
    const unsigned int *indices = polygon + 1;
    dVector3 a, b, ab, ap, v;
    WorldVertex(convex, indices[pointcount - 1], b);
    for (unsigned int i = 0; i < pointcount; i++) {
        dCopyVector3(a, b);
        WorldVertex(convex, indices[i], b);
        dSubtractVectors3(ab, b, a);
        dSubtractVectors3(ap, p, a);
        dCalcVectorCross3(v, ab, plane);
        if (dCalcVectorDot3(ap, v) > REAL(0.0)) {
            const dReal ab_m2 = dCalcVectorDot3(ab, ab);
            const dReal s = ab_m2 != REAL(0.0) ? dCalcVectorDot3(ab, ap) / ab_m2 : REAL(0.0);
            if (s <= REAL(0.0)) {
                dCopyVector3(out, a);
            } else if (s >= REAL(1.0)) {
                dCopyVector3(out, b);
            } else {
                for (int j = 0; j < 3; j++) {
                    out[j] = a[j] + s * ab[j];
                }
            }
            return false;
        }
    }
    return true;
}

// The run of face i.
const unsigned int *PolygonOfFace(const dxConvex *cvx, unsigned int face)
{
    const unsigned int *run = cvx->polygons;
    for (unsigned int i = 0; i < face; i++) {
        run += run[0] + 1;
    }
    return run;
}

// ---- Convex against plane, sphere, ray, box and capsule ----

void FillContact(dContactGeom *c, const dVector3 pos, const dReal *normal, dReal depth, dxGeom *g1, dxGeom *g2)
{
    c->pos[0] = pos[0];
    c->pos[1] = pos[1];
    c->pos[2] = pos[2];
    c->normal[0] = normal[0];
    c->normal[1] = normal[1];
    c->normal[2] = normal[2];
    c->depth = depth;
    dSetContactGeoms(c, g1, g2);
}

// A hull wholly behind the plane: its deepest vertices, deepest first, up to the budget. Each
// round picks the deepest vertex not yet taken (depths are compared as (depth, index) pairs so that
// equal depths are taken in vertex order).
int DeepestVertexContacts(dxConvex *cvx, dxPlane *plane, int flags, dContactGeom *contact, int skip)
{
    const int maxc = flags & NUMC_MASK;
    int count = 0;
    dReal lastDepth = dInfinity;
    int lastIndex = -1;
    while (count < maxc) {
        int best = -1;
        dReal bestDepth = -dInfinity;
        dVector3 bestPos = {0, 0, 0, 0};
        for (unsigned int i = 0; i < cvx->pointcount; i++) {
            dVector3 v;
            WorldVertex(cvx, i, v);
            const dReal depth = plane->p[3] - dCalcVectorDot3(plane->p, v);
            const bool after = depth < lastDepth || (depth == lastDepth && (int)i > lastIndex);
            if (after && depth > bestDepth) {
                best = (int)i;
                bestDepth = depth;
                dCopyVector3(bestPos, v);
            }
        }
        if (best < 0) {
            break;
        }
        FillContact(SAFECONTACT(flags, contact, count, skip), bestPos, plane->p, bestDepth, cvx, plane);
        count++;
        lastDepth = bestDepth;
        lastIndex = best;
    }
    return count;
}

} // namespace

// Every vertex on or below the plane is a contact at its depth d − n·v, as long as the hull also
// reaches above the plane. A hull wholly behind it gets its deepest vertices instead, so that it is
// pushed back out rather than left to fall through.
int dCollideConvexPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dConvexClass, dPlaneClass);

    dxConvex *cvx = (dxConvex *)o1;
    dxPlane *plane = (dxPlane *)o2;
    const int maxc = flags & NUMC_MASK;
    const unsigned int POSITIVE = 1, NEGATIVE = 2;
    unsigned int seen = 0;
    int count = 0;
    for (unsigned int i = 0; i < cvx->pointcount; i++) {
        dVector3 v;
        WorldVertex(cvx, i, v);
        const dReal dist = dCalcVectorDot3(plane->p, v) - plane->p[3];
        seen |= dist > 0 ? POSITIVE : (dist < 0 ? NEGATIVE : POSITIVE | NEGATIVE);
        if (dist <= 0 && count < maxc) {
            FillContact(SAFECONTACT(flags, contact, count, skip), v, plane->p, -dist, o1, o2);
            count++;
        }
        if (count == maxc && seen == (POSITIVE | NEGATIVE)) {
            break;
        }
    }
    if (seen == (POSITIVE | NEGATIVE)) {
        return count;
    }
    if (seen == NEGATIVE) {
        return DeepestVertexContacts(cvx, plane, flags, contact, skip);
    }
    return 0;
}

// The sphere touches a face it lies outside of (distance below the radius) either within the
// face's polygon (normal along the face) or near its boundary (normal from the nearest boundary
// point to the centre). A centre inside every face plane is inside the hull: the nearest face
// pushes the whole sphere out.
int dCollideSphereConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dSphereClass, dConvexClass);

    dxSphere *sphere = (dxSphere *)o1;
    dxConvex *cvx = (dxConvex *)o2;
    const dReal *c = sphere->final_posr->pos;
    const dReal r = sphere->radius;
    dReal closestdist = dInfinity;
    unsigned int closestplane = 0;
    bool inside = true;
    dVector3 off;
    dSubtractVectors3(off, c, cvx->final_posr->pos);
    const unsigned int *run = cvx->polygons;
    for (unsigned int i = 0; i < cvx->planecount; i++, run += run[0] + 1) {
        dVector3 m;
        dMultiply0_331(m, cvx->final_posr->R, cvx->planes + i * 4);
        const dReal dist = dCalcVectorDot3(m, off) - cvx->planes[i * 4 + 3];
        if (dist > 0) {
            if (r > dist) {
                dVector3 out;
                if (IsPointInPolygon(c, run, m, cvx, out)) {
                    dVector3 pos;
                    for (int j = 0; j < 3; j++) {
                        pos[j] = c[j] - r * m[j];
                    }
                    FillContact(contact, pos, m, r - dist, o1, o2);
                    return 1;
                }
                dVector3 e;
                dSubtractVectors3(e, c, out);
                const dReal e2 = dCalcVectorDot3(e, e);
                if (r * r > e2) {
                    const dReal len = dSqrt(e2);
                    dVector3 normal, pos;
                    for (int j = 0; j < 3; j++) {
                        normal[j] = e[j] / len;
                        pos[j] = c[j] - r * normal[j];
                    }
                    FillContact(contact, pos, normal, r - len, o1, o2);
                    return 1;
                }
            }
            inside = false;
        }
        if (inside && closestdist > dFabs(dist)) {
            closestdist = dFabs(dist);
            closestplane = i;
        }
    }
    if (!inside) {
        return 0;
    }
    dVector3 normal;
    dMultiply0_331(normal, cvx->final_posr->R, cvx->planes + closestplane * 4);
    FillContact(contact, c, normal, r + closestdist, o1, o2);
    return 1;
}

// Outside the hull the ray enters through the nearest face it crosses going inwards, inside it
// leaves through the nearest face it crosses going outwards; with the sign nsign both become "the
// nearest face with alpha ≥ 0 and beta < 0", alpha being the signed distance of the origin and beta
// the rate at which the ray approaches the plane. The crossing point must lie within every other
// face plane.
int dCollideRayConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dRayClass, dConvexClass);

    dxRay *ray = (dxRay *)o1;
    dxConvex *cvx = (dxConvex *)o2;
    dSetContactGeoms(contact, o1, o2);

    const dReal *R = cvx->final_posr->R;
    const dReal *cpos = cvx->final_posr->pos;
    const dReal *o = ray->final_posr->pos;
    const dReal *RR = ray->final_posr->R;
    const dVector3 u = {RR[2], RR[6], RR[10], 0};
    dVector3 rel;
    dSubtractVectors3(rel, o, cpos);

    // signed distance of a world offset from cpos against face i
    auto signedDistance = [&](unsigned int i, const dVector3 x) {
        dVector3 n;
        dMultiply0_331(n, R, cvx->planes + i * 4);
        return dCalcVectorDot3(n, x) - cvx->planes[i * 4 + 3];
    };

    dReal nsign = -1;
    for (unsigned int i = 0; i < cvx->planecount; i++) {
        if (signedDistance(i, rel) >= 0) {
            nsign = 1;
            break;
        }
    }

    contact->depth = dInfinity;
    int hit = 0;
    for (unsigned int i = 0; i < cvx->planecount; i++) {
        dVector3 n;
        dMultiply0_331(n, R, cvx->planes + i * 4);
        const dReal alpha = nsign * (dCalcVectorDot3(n, rel) - cvx->planes[i * 4 + 3]);
        const dReal beta = nsign * dCalcVectorDot3(n, u);
        if (beta < -kEpsilon && alpha >= 0) {
            const dReal t = alpha / (-beta);
            if (t <= ray->length && t < contact->depth) {
                dVector3 p, prel;
                for (int j = 0; j < 3; j++) {
                    p[j] = o[j] + t * u[j];
                }
                dSubtractVectors3(prel, p, cpos);
                bool accepted = true;
                for (unsigned int j = 0; j < cvx->planecount && accepted; j++) {
                    accepted = j == i || signedDistance(j, prel) <= kEpsilon;
                }
                if (accepted) {
                    dCopyVector3(contact->pos, p);
                    for (int j = 0; j < 3; j++) {
                        contact->normal[j] = nsign * n[j];
                    }
                    contact->depth = t;
                    hit = 1;
                    if (flags & CONTACTS_UNIMPORTANT) {
                        break;
                    }
                }
            }
        }
    }
    return hit;
}

int dCollideConvexBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dConvexClass, dBoxClass);
    return 0;
}

int dCollideConvexCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom * /*contact*/, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dConvexClass, dCapsuleClass);
    return 0;
}

// ---- Convex against convex ----

// The running result of the separating-axis test.
struct ConvexConvexSATOutput {
    dReal min_depth;  // smallest overlap so far (a face stores it negated); only |.| is compared
    int depth_type;   // 0 none, 1 a face axis, 2 an edge-edge axis
    dVector3 dist;    // position of the second hull minus that of the first
    dVector3 e1a, e1b, e2a, e2b;  // the edges of the winning edge-edge axis, in world space
    dVector3 face_dir;  // the winning face's normal, turned to point from the first hull to the second
};

namespace {

inline dReal Clamp(dReal n, dReal min, dReal max)
{
    return n < min ? min : (n > max ? max : n);
}

void ComputeInterval(const dxConvex *cvx, const dVector4 axis, dReal &min, dReal &max)
{
    dVector3 v;
    WorldVertex(cvx, 0, v);
    min = max = dCalcVectorDot3(v, axis) - axis[3];
    for (unsigned int i = 1; i < cvx->pointcount; i++) {
        WorldVertex(cvx, i, v);
        const dReal value = dCalcVectorDot3(v, axis) - axis[3];
        if (value < min) {
            min = value;
        } else if (value > max) {
            max = value;
        }
    }
}

// The world plane of face i: normal R·n normalised, offset d + normal·pos.
void WorldFacePlane(const dxConvex *cvx, unsigned int i, dVector4 plane)
{
    dMultiply0_331(plane, cvx->final_posr->R, cvx->planes + i * 4);
    _dNormalize3(plane);
    plane[3] = cvx->planes[i * 4 + 3] + dCalcVectorDot3(plane, cvx->final_posr->pos);
}

bool CheckSATConvexFaces(const dxConvex *cvx1, const dxConvex *cvx2, ConvexConvexSATOutput &ccso, dReal towardsSecond)
{
    for (unsigned int i = 0; i < cvx1->planecount; i++) {
        dVector4 plane;
        WorldFacePlane(cvx1, i, plane);
        dReal min1, max1, min2, max2;
        ComputeInterval(cvx1, plane, min1, max1);
        ComputeInterval(cvx2, plane, min2, max2);
        if (max2 < min1 || max1 < min2) {
            return false;
        }
        const dReal depth = (max1 < max2 ? max1 : max2) - (min1 > min2 ? min1 : min2);
        if (min2 * max2 <= 0 && dFabs(depth) < dFabs(ccso.min_depth)) {
            ccso.min_depth = -depth;
            ccso.depth_type = 1;
            for (int j = 0; j < 3; j++) {
                ccso.face_dir[j] = towardsSecond * plane[j];
            }
        }
    }
    return true;
}

// The ends of an edge turned by the hull's rotation (not moved), and the edge vector b − a.
void RotatedEdge(const dxConvex *cvx, const dxConvex::edge &E, dVector3 a, dVector3 b, dVector3 e)
{
    dMultiply0_331(a, cvx->final_posr->R, cvx->points + E.first * 3);
    dMultiply0_331(b, cvx->final_posr->R, cvx->points + E.second * 3);
    dSubtractVectors3(e, b, a);
}

// The edges that meet at each hull's support vertex (towards the other hull's position) give the
// candidate edge-edge axes e1 × e2.
bool CheckSATConvexEdges(const dxConvex *cvx1, const dxConvex *cvx2, ConvexConvexSATOutput &ccso)
{
    dVector3 minus_dist = {-ccso.dist[0], -ccso.dist[1], -ccso.dist[2], 0};
    const unsigned int s1 = cvx1->SupportIndex(ccso.dist);
    const unsigned int s2 = cvx2->SupportIndex(minus_dist);
    for (unsigned int i = 0; i < cvx1->edgecount; i++) {
        const dxConvex::edge &E1 = cvx1->edges[i];
        if (E1.first != s1 && E1.second != s1) {
            continue;
        }
        dVector3 a1, b1, e1;
        RotatedEdge(cvx1, E1, a1, b1, e1);
        for (unsigned int j = 0; j < cvx2->edgecount; j++) {
            const dxConvex::edge &E2 = cvx2->edges[j];
            if (E2.first != s2 && E2.second != s2) {
                continue;
            }
            dVector3 a2, b2, e2;
            RotatedEdge(cvx2, E2, a2, b2, e2);
            dVector4 axis;
            dCalcVectorCross3(axis, e1, e2);
            if (dCalcVectorDot3(axis, axis) < kEpsilon) {
                continue;
            }
            _dNormalize3(axis);
            axis[3] = 0;
            dReal min1, max1, min2, max2;
            ComputeInterval(cvx1, axis, min1, max1);
            ComputeInterval(cvx2, axis, min2, max2);
            if (max2 < min1 || max1 < min2) {
                return false;
            }
            const dReal depth = (max1 < max2 ? max1 : max2) - (min1 > min2 ? min1 : min2);
            if (dFabs(ccso.min_depth) > dFabs(depth) + kEpsilon) {
                ccso.min_depth = depth;
                ccso.depth_type = 2;
                dAddVectors3(ccso.e1a, a1, cvx1->final_posr->pos);
                dAddVectors3(ccso.e1b, b1, cvx1->final_posr->pos);
                dAddVectors3(ccso.e2a, a2, cvx2->final_posr->pos);
                dAddVectors3(ccso.e2b, b2, cvx2->final_posr->pos);
            }
        }
    }
    return true;
}

// The face whose normal points most along dir.
unsigned int GetSupportSide(const dVector3 dir, const dxConvex *cvx)
{
    dVector3 dir2, local;
    dCopyVector3(dir2, dir);
    _dNormalize3(dir2);
    dMultiply1_331(local, cvx->final_posr->R, dir2);
    unsigned int side = 0;
    dReal max = dCalcVectorDot3(local, cvx->planes);
    for (unsigned int i = 1; i < cvx->planecount; i++) {
        const dReal d = dCalcVectorDot3(local, cvx->planes + i * 4);
        if (d > max) {
            max = d;
            side = i;
        }
    }
    return side;
}

// The squared distance |p1 + s·d1 − p2 − t·d2|² is minimised over the unit square: the free
// minimum s = (b·f − c·e)/(a·e − b²) clamped, then t = (b·s + f)/e; a t outside [0, 1] is clamped
// and s recomputed for it. Degenerate segments (points) take the closed forms of the other one.
dReal ClosestPointBetweenSegments(const dVector3 p1, const dVector3 q1, const dVector3 p2, const dVector3 q2,
                                  dVector3 c1, dVector3 c2)
{
    dVector3 d1, d2, r;
    dSubtractVectors3(d1, q1, p1);
    dSubtractVectors3(d2, q2, p2);
    dSubtractVectors3(r, p1, p2);
    const dReal a = dCalcVectorDot3(d1, d1);
    const dReal e = dCalcVectorDot3(d2, d2);
    const dReal f = dCalcVectorDot3(d2, r);
    dReal s, t;
    if (a <= kEpsilon && e <= kEpsilon) {
        dCopyVector3(c1, p1);
        dCopyVector3(c2, p2);
        dVector3 diff;
        dSubtractVectors3(diff, c1, c2);
        return dCalcVectorDot3(diff, diff);
    }
    if (a <= kEpsilon) {
        s = 0;
        t = Clamp(f / e, 0, 1);
    } else {
        const dReal c = dCalcVectorDot3(d1, r);
        if (e <= kEpsilon) {
            t = 0;
            s = Clamp(-c / a, 0, 1);
        } else {
            const dReal b = dCalcVectorDot3(d1, d2);
            const dReal denom = a * e - b * b;
            s = denom != 0 ? Clamp((b * f - c * e) / denom, 0, 1) : REAL(0.0);
            const dReal tnom = b * s + f;
            if (tnom < 0) {
                t = 0;
                s = Clamp(-c / a, 0, 1);
            } else if (tnom > e) {
                t = 1;
                s = Clamp((b - c) / a, 0, 1);
            } else {
                t = tnom / e;
            }
        }
    }
    for (int i = 0; i < 3; i++) {
        c1[i] = p1[i] + d1[i] * s;
        c2[i] = p2[i] + d2[i] * t;
    }
    dVector3 diff;
    dSubtractVectors3(diff, c1, c2);
    return dCalcVectorDot3(diff, diff);
}

// Is p (in cvx's own frame) outside some face plane by more than 0 (strict) or by 0 or more?
bool OutsideSomeFace(const dxConvex *cvx, const dVector3 p, bool faceCountsAsOutside)
{
    for (unsigned int k = 0; k < cvx->planecount; k++) {
        const dReal d = dCalcVectorDot3(cvx->planes + k * 4, p) - cvx->planes[k * 4 + 3];
        if (d > 0 || (faceCountsAsOutside && d >= 0)) {
            return true;
        }
    }
    return false;
}

// A face contact: the incident face of the second hull is clipped against the first hull (its
// crossings of the first hull's faces and its vertices inside the first hull), then the reference
// face's vertices are projected onto the incident plane and kept where they lie inside the second
// hull. Depths are measured beneath the reference face; the normal is the reference normal negated.
int FaceContacts(const dxConvex *cvx1, const dxConvex *cvx2, const dVector3 dir, int flags,
                 dContactGeom *contact, int skip)
{
    const int maxc = flags & NUMC_MASK;
    int contacts = 0;
    dVector3 minus_dir = {-dir[0], -dir[1], -dir[2], 0};
    const unsigned int reference = GetSupportSide(dir, cvx1);
    const unsigned int incident = GetSupportSide(minus_dir, cvx2);
    dVector4 rplane;
    WorldFacePlane(cvx1, reference, rplane);
    const dVector3 normal = {-rplane[0], -rplane[1], -rplane[2], 0};
    const dReal *R1 = cvx1->final_posr->R, *pos1 = cvx1->final_posr->pos;
    const dReal *R2 = cvx2->final_posr->R, *pos2 = cvx2->final_posr->pos;

    auto emit = [&](const dVector3 w) {
        const dReal depth = rplane[3] - dCalcVectorDot3(rplane, w);
        if (depth > 0) {
            FillContact(SAFECONTACT(flags, contact, contacts, skip), w, normal, depth, (dxGeom *)cvx1,
                        (dxGeom *)cvx2);
            contacts++;
        }
        return contacts == maxc;
    };

    const unsigned int *ipoly = PolygonOfFace(cvx2, incident);
    const unsigned int k = ipoly[0];
    for (unsigned int i = 0; i < k; i++) {
        dVector3 i1, i2, r1, r2, tmp;
        WorldVertex(cvx2, ipoly[1 + i], i1);
        WorldVertex(cvx2, ipoly[1 + (i + 1) % k], i2);
        dSubtractVectors3(tmp, i1, pos1);
        dMultiply1_331(r1, R1, tmp);
        dSubtractVectors3(tmp, i2, pos1);
        dMultiply1_331(r2, R1, tmp);
        bool startOutside = false;
        for (unsigned int j = 0; j < cvx1->planecount; j++) {
            const dReal *pl = cvx1->planes + j * 4;
            const dReal d1 = dCalcVectorDot3(pl, r1) - pl[3];
            const dReal d2 = dCalcVectorDot3(pl, r2) - pl[3];
            if (d1 > 0) {
                startOutside = true;
            }
            if (d1 * d2 < 0) {
                dVector3 p;
                dReal t;
                dVector4 plane = {pl[0], pl[1], pl[2], pl[3]};
                if (IntersectSegmentPlane(r1, r2, plane, t, p) && !OutsideSomeFace(cvx1, p, false)) {
                    dVector3 w;
                    dMultiply0_331(w, R1, p);
                    dAddVectors3(w, w, pos1);
                    if (emit(w)) {
                        return contacts;
                    }
                }
            }
        }
        if (!startOutside && emit(i1)) {
            return contacts;
        }
    }

    dVector4 iplane;
    WorldFacePlane(cvx2, incident, iplane);
    const unsigned int *rpoly = PolygonOfFace(cvx1, reference);
    for (unsigned int i = 0; i < rpoly[0]; i++) {
        dVector3 w, r, tmp;
        WorldVertex(cvx1, rpoly[1 + i], w);
        const dReal off = dCalcVectorDot3(iplane, w) - iplane[3];
        for (int j = 0; j < 3; j++) {
            w[j] -= off * iplane[j];
        }
        dSubtractVectors3(tmp, w, pos2);
        dMultiply1_331(r, R2, tmp);
        if (OutsideSomeFace(cvx2, r, true)) {
            continue;
        }
        bool repeated = false;
        for (int c = 0; c < contacts && !repeated; c++) {
            const dContactGeom *prev = SAFECONTACT(flags, contact, c, skip);
            repeated = prev->pos[0] == w[0] && prev->pos[1] == w[1] && prev->pos[2] == w[2];
        }
        if (!repeated && emit(w)) {
            return contacts;
        }
    }
    return contacts;
}

// An edge-edge contact: the closest points of the two edges; the normal runs from the first edge's
// point to the second's. Crossing edges (closest points equal) take the edge axis, turned to point
// from the second hull towards the first like the face contacts.
int EdgeContact(const dxConvex *cvx1, const dxConvex *cvx2, const ConvexConvexSATOutput &ccso, dContactGeom *contact)
{
    dVector3 c1, c2, normal;
    const dReal sq = ClosestPointBetweenSegments(ccso.e1a, ccso.e1b, ccso.e2a, ccso.e2b, c1, c2);
    dSubtractVectors3(normal, c2, c1);
    if (!_dSafeNormalize3(normal)) {
        dVector3 e1, e2;
        dSubtractVectors3(e1, ccso.e1b, ccso.e1a);
        dSubtractVectors3(e2, ccso.e2b, ccso.e2a);
        dCalcVectorCross3(normal, e1, e2);
        _dNormalize3(normal);
        if (dCalcVectorDot3(normal, ccso.dist) > 0) {
            dNegateVector3(normal);
        }
    }
    FillContact(contact, c1, normal, dSqrt(sq), (dxGeom *)cvx1, (dxGeom *)cvx2);
    return 1;
}

// The face contact found with the hulls' roles swapped, written as this pair's: the second hull
// gives the reference face and the first the incident face, then every normal is turned round to
// point from the second hull towards the first again. When the pair collided in the other order
// takes a face contact too, its records are exactly these but for the normals' sign and the
// geoms' places: the direction between the positions is the negated one, a − b = −(b − a) exactly.
int MirroredFaceContacts(dxConvex *cvx1, dxConvex *cvx2, const dVector3 dir, int flags, dContactGeom *contact, int skip)
{
    const dVector3 minus_dir = {-dir[0], -dir[1], -dir[2], 0};
    const int contacts = FaceContacts(cvx2, cvx1, minus_dir, flags, contact, skip);
    for (int c = 0; c < contacts; c++) {
        dContactGeom *record = SAFECONTACT(flags, contact, c, skip);
        dNegateVector3(record->normal);
        record->g1 = cvx1;
        record->g2 = cvx2;
    }
    return contacts;
}

int TestConvexIntersection(dxConvex *cvx1, dxConvex *cvx2, int flags, dContactGeom *contact, int skip)
{
    ConvexConvexSATOutput ccso;
    memset(&ccso, 0, sizeof(ccso));
    ccso.min_depth = dInfinity;
    ccso.depth_type = 0;
    dSubtractVectors3(ccso.dist, cvx2->final_posr->pos, cvx1->final_posr->pos);
    const int maxc = flags & NUMC_MASK;
    dIASSERT(maxc != 0);

    if (!CheckSATConvexFaces(cvx1, cvx2, ccso, 1) || !CheckSATConvexFaces(cvx2, cvx1, ccso, -1) ||
        !CheckSATConvexEdges(cvx1, cvx2, ccso)) {
        return 0;
    }
    if (ccso.depth_type == 1) {
        // Hulls at the same position have no direction between them: the winning face axis serves.
        const dReal *dir = dCalcVectorDot3(ccso.dist, ccso.dist) > 0 ? ccso.dist : ccso.face_dir;
        const int contacts = FaceContacts(cvx1, cvx2, dir, flags, contact, skip);
        if (contacts != 0) {
            return contacts;
        }
        // The second pass projects the reference face's vertices onto the incident face, where
        // they lie on the second hull's surface, and keeps only those strictly inside it: a
        // vertex of the first hull that pokes through a face of the second passes that test by
        // rounding alone, and the first pass never sees it (it clips the second hull's face). With
        // the roles swapped that vertex belongs to the incident face and the first pass finds it.
        // Only an empty result is replaced, so every contact set found so far stays as it was.
        return MirroredFaceContacts(cvx1, cvx2, dir, flags, contact, skip);
    }
    if (ccso.depth_type == 2) {
        return EdgeContact(cvx1, cvx2, ccso, contact);
    }
    return 0;
}

} // namespace

int dCollideConvexConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dConvexClass, dConvexClass);
    return TestConvexIntersection((dxConvex *)o1, (dxConvex *)o2, flags, contact, skip);
}
