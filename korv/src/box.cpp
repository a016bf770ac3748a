// The box geom: its class, interface and point depth, the oriented box-against-box contact routine
// dBoxBox with its face clipping and contact thinning, and the box-box and box-plane colliders.

#include <string.h>
#include <korv/collision.h>
#include <korv/contact.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "collision_kernel.h"
#include "collision_util.h"
#include "collision_std.h"

// ---- The class ----

dxBox::dxBox(dSpaceID space, dReal lx, dReal ly, dReal lz) : dxGeom(space, 1)
{
    dAASSERT(lx >= 0 && ly >= 0 && lz >= 0);
    type = dBoxClass;
    side[0] = lx;
    side[1] = ly;
    side[2] = lz;
    updateZeroSizedFlag(!lx || !ly || !lz);
}

// The half extent along world axis i is half the sum of the box's sides projected on it:
// ½·Σ_j |side_j·R[i][j]|.
void dxBox::computeAABB()
{
    const dReal *R = final_posr->R;
    const dReal *pos = final_posr->pos;
    for (int i = 0; i < 3; i++) {
        const dReal e = REAL(0.5) * (dFabs(side[0] * R[i * 4 + 0]) + dFabs(side[1] * R[i * 4 + 1]) +
                                     dFabs(side[2] * R[i * 4 + 2]));
        aabb[2 * i] = pos[i] - e;
        aabb[2 * i + 1] = pos[i] + e;
    }
}

// ---- Interface ----

extern "C" dxGeom *dCreateBox(dxSpace *space, dReal lx, dReal ly, dReal lz)
{
    return dGeomCreated(new dxBox(space, lx, ly, lz));
}

extern "C" void dGeomBoxSetLengths(dxGeom *g, dReal lx, dReal ly, dReal lz)
{
    dUASSERT(g && g->type == dBoxClass, "argument not a box");
    dAASSERT(lx >= 0 && ly >= 0 && lz >= 0);
    dxBox *b = (dxBox *)g;
    b->side[0] = lx;
    b->side[1] = ly;
    b->side[2] = lz;
    b->updateZeroSizedFlag(!lx || !ly || !lz);
    dGeomMoved(g);
}

extern "C" void dGeomBoxGetLengths(dxGeom *g, dVector3 result)
{
    dUASSERT(g && g->type == dBoxClass, "argument not a box");
    const dxBox *b = (const dxBox *)g;
    result[0] = b->side[0];
    result[1] = b->side[1];
    result[2] = b->side[2];
}

// In the box frame the six face distances h_i - q_i and q_i + h_i are all non-negative inside,
// and the smallest is the depth. Outside, the result is minus the largest face distance, which
// grows with the box's size rather than with the distance to it; only its sign tells anything.
extern "C" dReal dGeomBoxPointDepth(dxGeom *g, dReal x, dReal y, dReal z)
{
    dUASSERT(g && g->type == dBoxClass, "argument not a box");
    g->recomputePosr();
    const dxBox *b = (const dxBox *)g;

    dVector3 p, q;
    p[0] = x - b->final_posr->pos[0];
    p[1] = y - b->final_posr->pos[1];
    p[2] = z - b->final_posr->pos[2];
    dMultiply1_331(q, b->final_posr->R, p);

    dReal dist[6];
    bool inside = true;
    for (int i = 0; i < 3; i++) {
        const dReal side = b->side[i] * REAL(0.5);
        dist[i] = side - q[i];
        dist[i + 3] = side + q[i];
        if (dist[i] < 0 || dist[i + 3] < 0) {
            inside = false;
        }
    }

    if (inside) {
        dReal smallest = (dReal)(unsigned)-1;
        for (int i = 0; i < 6; i++) {
            if (dist[i] < smallest) smallest = dist[i];
        }
        return smallest;
    }
    dReal largest = 0;
    for (int i = 0; i < 6; i++) {
        if (dist[i] > largest) largest = dist[i];
    }
    return -largest;
}

// ---- Face clipping ----

namespace {

// Clips the quadrilateral p (four 2D points) to the rectangle |x| < h[0], |y| < h[1], one border
// line at a time (Sutherland-Hodgman): a point strictly inside a line is kept, and an edge with
// exactly one end strictly inside adds its crossing. The result has at most 8 points; a pass that
// reaches 8 ends the clipping there. Returns the number of points written to ret.
int intersectRectQuad(const dReal h[2], const dReal p[8], dReal ret[16])
{
    int nq = 4, nr = 0;
    dReal buffer[16];
    const dReal *q = p;
    dReal *r = ret;
    for (int dir = 0; dir <= 1; dir++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // the line sign·x[dir] = h[dir]
            const dReal *pq = q;
            dReal *pr = r;
            nr = 0;
            for (int i = nq; i > 0; i--) {
                const bool pqInside = sign * pq[dir] < h[dir];
                if (pqInside) {
                    pr[0] = pq[0];
                    pr[1] = pq[1];
                    pr += 2;
                    nr++;
                    if (nr & 8) {
                        q = r;
                        goto done;
                    }
                }
                const dReal *nextq = (i > 1) ? pq + 2 : q;
                const bool nextInside = sign * nextq[dir] < h[dir];
                if (pqInside != nextInside) {
                    // the crossing with the line, by linear interpolation along the edge
                    pr[1 - dir] = pq[1 - dir] + (sign * h[dir] - pq[dir]) *
                                                    ((nextq[1 - dir] - pq[1 - dir]) / (nextq[dir] - pq[dir]));
                    pr[dir] = sign * h[dir];
                    pr += 2;
                    nr++;
                    if (nr & 8) {
                        q = r;
                        goto done;
                    }
                }
                pq += 2;
            }
            q = r;
            r = (q == ret) ? buffer : ret;
            nq = nr;
        }
    }
done:
    if (q != ret) {
        memcpy(ret, q, (size_t)nr * 2 * sizeof(dReal));
    }
    return nr;
}

// ---- Thinning ----

// The centre the points are spread around: the area centroid of the polygon they form,
//   c = Σ q_i·(p_i + p_(i+1)) / (3·Σ q_i)   with q_i = x_i·y_(i+1) - x_(i+1)·y_i,
// for three or more points. Points that enclose no area (collinear or repeated) leave the
// centroid undefined: the area sum is zero or lost in rounding against the size of its terms, and
// the mean of the points serves instead, which keeps every angle finite.
void ThinningCentre(int n, const dReal p[], dReal *cx, dReal *cy)
{
    if (n == 1) {
        *cx = p[0];
        *cy = p[1];
        return;
    }
    if (n == 2) {
        *cx = REAL(0.5) * (p[0] + p[2]);
        *cy = REAL(0.5) * (p[1] + p[3]);
        return;
    }
    dReal a = 0, sx = 0, sy = 0, magnitude = 0, q;
    for (int i = 0; i < n - 1; i++) {
        q = p[i * 2] * p[i * 2 + 3] - p[i * 2 + 2] * p[i * 2 + 1];
        a += q;
        magnitude += dFabs(p[i * 2] * p[i * 2 + 3]) + dFabs(p[i * 2 + 2] * p[i * 2 + 1]);
        sx += q * (p[i * 2] + p[i * 2 + 2]);
        sy += q * (p[i * 2 + 1] + p[i * 2 + 3]);
    }
    q = p[n * 2 - 2] * p[1] - p[0] * p[n * 2 - 1];
    a += q;
    magnitude += dFabs(p[n * 2 - 2] * p[1]) + dFabs(p[0] * p[n * 2 - 1]);
    if (dFabs(a) > REAL(1e-5) * magnitude) {
        const dReal f = dRecip(REAL(3.0) * a);
        *cx = f * (sx + q * (p[n * 2 - 2] + p[0]));
        *cy = f * (sy + q * (p[n * 2 - 1] + p[1]));
        if (!dIsNan(*cx) && !dIsNan(*cy) && dFabs(*cx) < dInfinity && dFabs(*cy) < dInfinity) {
            return;
        }
    }
    dReal mx = 0, my = 0;
    for (int i = 0; i < n; i++) {
        mx += p[i * 2];
        my += p[i * 2 + 1];
    }
    *cx = mx / (dReal)n;
    *cy = my / (dReal)n;
}

} // namespace

// Chooses m of the n 2D points p (m <= n), spread evenly by angle around their centre, starting
// with point i0, and writes their indices to iret: for each further slot the point nearest (by
// angle) to the target angle A[i0] + j·2π/m that is not yet taken. With finite angles some point
// is always nearer than the starting distance, so every slot gets a point of its own.
void cullPoints(int n, dReal p[], int m, int i0, int iret[])
{
    const double pi = 3.14159265358979323846;
    dReal cx, cy;
    ThinningCentre(n, p, &cx, &cy);

    dReal A[8];
    for (int i = 0; i < n; i++) {
        A[i] = dAtan2(p[i * 2 + 1] - cy, p[i * 2] - cx);
    }

    int avail[8];
    for (int i = 0; i < n; i++) {
        avail[i] = 1;
    }
    avail[i0] = 0;
    iret[0] = i0;
    iret++;
    for (int j = 1; j < m; j++) {
        dReal a = (dReal)((double)A[i0] + (double)j * (2 * pi / m));
        if (a > pi) {
            a = (dReal)(a - 2 * pi);
        }
        dReal maxdiff = REAL(1e9), diff;
        // left as i0 only when no point was comparable (a non-number angle)
        *iret = i0;
        for (int i = 0; i < n; i++) {
            if (avail[i]) {
                diff = dFabs(A[i] - a);
                if (diff > pi) {
                    diff = (dReal)(2 * pi - diff);
                }
                if (diff < maxdiff) {
                    maxdiff = diff;
                    *iret = i;
                }
            }
        }
        dIASSERT(*iret != i0);
        avail[*iret] = 0;
        iret++;
    }
}

// ---- Box against box ----

namespace {
// The axis of least penetration among the fifteen (s is minus the penetration, 0 or below while
// no axis separates). An edge axis is normalised first and must improve on the best by the fudge
// factor; an edge axis of zero length (parallel edges) only tests for separation.
struct LeastPenetration {
    dReal s = -dInfinity;
    const dReal *normalR = NULL; // the chosen face axis, a column of R1 or R2
    dVector3 normalC = {0, 0, 0, 0}; // the chosen edge axis in box 1's frame
    int invert_normal = 0;
    int code = 0;

    bool face(int cc, dReal expr1, dReal expr2, const dReal *norm)
    {
        const dReal s2 = dFabs(expr1) - expr2;
        if (s2 > 0) {
            return false;
        }
        if (s2 > s) {
            s = s2;
            normalR = norm;
            invert_normal = (expr1 < 0);
            code = cc;
        }
        return true;
    }

    bool edge(int cc, dReal expr1, dReal expr2, dReal n1, dReal n2, dReal n3)
    {
        const dReal fudge_factor = REAL(1.05);
        dReal s2 = dFabs(expr1) - expr2;
        if (s2 > 0) {
            return false;
        }
        const dReal l = dSqrt(n1 * n1 + n2 * n2 + n3 * n3);
        if (l > 0) {
            s2 /= l;
            if (s2 * fudge_factor > s) {
                s = s2;
                normalR = NULL;
                normalC[0] = n1 / l;
                normalC[1] = n2 / l;
                normalC[2] = n3 / l;
                invert_normal = (expr1 < 0);
                code = cc;
            }
        }
        return true;
    }
};
} // namespace

// Separating axes of two oriented boxes (face normals of each box and the nine edge cross
// products, numbered 1 to 15). On each axis the overlap is the sum of the projected half extents
// minus the projected centre offset; a positive gap on any axis separates the boxes. Of the
// overlapping axes the one of least penetration gives the contact normal and depth; an edge
// axis's values are divided by the length of its cross product to compare on the same scale, and
// it must beat the best face axis by the fudge factor, since face contacts give more and steadier
// points. An edge-edge contact is the midpoint of the closest points of the two edges; a face
// contact clips the incident face of the other box to the reference face and keeps the clipped
// points that lie below the reference face.
int dBoxBox(const dVector3 p1, const dMatrix3 R1, const dVector3 side1, const dVector3 p2, const dMatrix3 R2,
            const dVector3 side2, dVector3 normal, dReal *depth, int *return_code, int flags,
            dContactGeom *contact, int skip)
{
    // Contact k is written k·skip bytes past the first, so a host's stride that is no multiple of
    // the record's alignment puts records at misaligned addresses.
    dAASSERT(skip < (int)sizeof(dContactGeom) || skip % (int)alignof(dContactGeom) == 0);
    int i, j;
    const dReal A[3] = {side1[0] * REAL(0.5), side1[1] * REAL(0.5), side1[2] * REAL(0.5)};
    const dReal B[3] = {side2[0] * REAL(0.5), side2[1] * REAL(0.5), side2[2] * REAL(0.5)};
    const bool unimportant = (flags & CONTACTS_UNIMPORTANT) != 0;

    // Every axis is tested even when any contact will do (CONTACTS_UNIMPORTANT): stopping at the
    // first axis that overlaps would take its penetration for the depth, put contacts outside box 1,
    // report boxes that a later axis separates as touching and miss edge contacts. The search is
    // cheap beside the clipping; the early stop that the flag allows is taken in the point loop.
    LeastPenetration best;
    if (!dVisitBoxAxes(p1, R1, side1, p2, R2, side2, best)) {
        return 0;
    }
    const dReal s = best.s;
    const dReal *const normalR = best.normalR;
    const int code = best.code;

    if (!code) {
        return 0;
    }

    // the normal from box 1 towards box 2, in world coordinates
    if (normalR) {
        normal[0] = normalR[0];
        normal[1] = normalR[4];
        normal[2] = normalR[8];
    } else {
        dMultiply0_331(normal, R1, best.normalC);
    }
    if (best.invert_normal) {
        normal[0] = -normal[0];
        normal[1] = -normal[1];
        normal[2] = -normal[2];
    }
    *depth = -s;

    if (code > 6) {
        // Edge against edge. The touching edges run through the corner of box 1 furthest along
        // the normal and the corner of box 2 furthest against it.
        dVector3 pa, pb;
        dCopyVector3(pa, p1);
        for (j = 0; j < 3; j++) {
            const dReal sign = (dCalcVectorDot3_14(normal, R1 + j) > 0) ? REAL(1.0) : REAL(-1.0);
            for (i = 0; i < 3; i++) pa[i] += sign * A[j] * R1[i * 4 + j];
        }
        dCopyVector3(pb, p2);
        for (j = 0; j < 3; j++) {
            const dReal sign = (dCalcVectorDot3_14(normal, R2 + j) > 0) ? REAL(-1.0) : REAL(1.0);
            for (i = 0; i < 3; i++) pb[i] += sign * B[j] * R2[i * 4 + j];
        }

        dReal alpha, beta;
        dVector3 ua, ub;
        for (i = 0; i < 3; i++) ua[i] = R1[((code)-7) / 3 + i * 4];
        for (i = 0; i < 3; i++) ub[i] = R2[((code)-7) % 3 + i * 4];

        dLineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
        for (i = 0; i < 3; i++) pa[i] += ua[i] * alpha;
        for (i = 0; i < 3; i++) pb[i] += ub[i] * beta;

        for (i = 0; i < 3; i++) contact[0].pos[i] = REAL(0.5) * (pa[i] + pb[i]);
        contact[0].depth = *depth;
        *return_code = code;
        return 1;
    }

    // Face contact. The reference face belongs to the box whose face axis was chosen; the incident
    // face is the face of the other box most opposed to the normal.
    const dReal *Ra, *Rb, *pa, *pb, *Sa, *Sb;
    dVector3 normal2, nr, anr;
    if (code <= 3) {
        Ra = R1;
        Rb = R2;
        pa = p1;
        pb = p2;
        Sa = A;
        Sb = B;
        dCopyVector3(normal2, normal);
    } else {
        Ra = R2;
        Rb = R1;
        pa = p2;
        pb = p1;
        Sa = B;
        Sb = A;
        dCopyNegatedVector3(normal2, normal);
    }

    // the normal in the incident box's frame; its largest component names the incident face
    dMultiply1_331(nr, Rb, normal2);
    anr[0] = dFabs(nr[0]);
    anr[1] = dFabs(nr[1]);
    anr[2] = dFabs(nr[2]);

    int lanr, a1, a2;
    if (anr[1] > anr[0]) {
        if (anr[1] > anr[2]) {
            a1 = 0;
            lanr = 1;
            a2 = 2;
        } else {
            a1 = 0;
            a2 = 1;
            lanr = 2;
        }
    } else {
        if (anr[0] > anr[2]) {
            lanr = 0;
            a1 = 1;
            a2 = 2;
        } else {
            a1 = 0;
            a2 = 1;
            lanr = 2;
        }
    }

    // the centre of the incident face, relative to the reference box
    dVector3 center;
    if (nr[lanr] < 0) {
        for (i = 0; i < 3; i++) center[i] = pb[i] - pa[i] + Sb[lanr] * Rb[i * 4 + lanr];
    } else {
        for (i = 0; i < 3; i++) center[i] = pb[i] - pa[i] - Sb[lanr] * Rb[i * 4 + lanr];
    }

    // the reference face's axis and its two in-plane axes
    int codeN, code1, code2;
    codeN = (code <= 3) ? code - 1 : code - 4;
    if (codeN == 0) {
        code1 = 1;
        code2 = 2;
    } else if (codeN == 1) {
        code1 = 0;
        code2 = 2;
    } else {
        code1 = 0;
        code2 = 1;
    }

    // the incident face in the reference face's 2D frame: its centre (c1, c2) and its half axes
    // mapped by m = [[m11, m12], [m21, m22]]
    dReal quad[8];
    const dReal c1 = dCalcVectorDot3_14(center, Ra + code1);
    const dReal c2 = dCalcVectorDot3_14(center, Ra + code2);
    dReal m11 = dCalcVectorDot3_44(Ra + code1, Rb + a1);
    dReal m12 = dCalcVectorDot3_44(Ra + code1, Rb + a2);
    dReal m21 = dCalcVectorDot3_44(Ra + code2, Rb + a1);
    dReal m22 = dCalcVectorDot3_44(Ra + code2, Rb + a2);
    {
        const dReal k1 = m11 * Sb[a1];
        const dReal k2 = m21 * Sb[a1];
        const dReal k3 = m12 * Sb[a2];
        const dReal k4 = m22 * Sb[a2];
        quad[0] = c1 - k1 - k3;
        quad[1] = c2 - k2 - k4;
        quad[2] = c1 - k1 + k3;
        quad[3] = c2 - k2 + k4;
        quad[4] = c1 + k1 + k3;
        quad[5] = c2 + k2 + k4;
        quad[6] = c1 + k1 - k3;
        quad[7] = c2 + k2 - k4;
    }

    dReal rect[2];
    rect[0] = Sa[code1];
    rect[1] = Sa[code2];

    dReal ret[16];
    const int n = intersectRectQuad(rect, quad, ret);
    if (n < 1) {
        return 0;
    }

    // Back from the 2D frame onto the incident face by the inverse of m; its determinant is the
    // cosine between the two faces' normals, at least 1/√3 for the incident face chosen above.
    // Each point's depth is its distance below the reference face.
    dVector3 point[8];
    dReal dep[8];
    const dReal det1 = dRecip(m11 * m22 - m12 * m21);
    m11 *= det1;
    m12 *= det1;
    m21 *= det1;
    m22 *= det1;
    // The budget: a budget of 0 is served as 1, so a search that may stop early keeps no more
    // points than it may write and never has to thin them.
    int maxc = flags & NUMC_MASK;
    if (maxc < 1) {
        maxc = 1;
    }
    int cnum = 0;
    for (j = 0; j < n; j++) {
        const dReal k1 = m22 * (ret[j * 2] - c1) - m12 * (ret[j * 2 + 1] - c2);
        const dReal k2 = -m21 * (ret[j * 2] - c1) + m11 * (ret[j * 2 + 1] - c2);
        for (i = 0; i < 3; i++) point[cnum][i] = center[i] + k1 * Rb[i * 4 + a1] + k2 * Rb[i * 4 + a2];
        dep[cnum] = Sa[codeN] - dCalcVectorDot3(normal2, point[cnum]);
        if (dep[cnum] >= 0) {
            ret[cnum * 2] = ret[j * 2];
            ret[cnum * 2 + 1] = ret[j * 2 + 1];
            cnum++;
            if (unimportant && cnum == maxc) {
                break;
            }
        }
    }
    if (cnum < 1) {
        return 0;
    }

    if (maxc > cnum) {
        maxc = cnum;
    }

    if (cnum <= maxc) {
        for (j = 0; j < cnum; j++) {
            dContactGeom *con = contactAt(contact, j, skip);
            for (i = 0; i < 3; i++) con->pos[i] = point[j][i] + pa[i];
            con->depth = dep[j];
        }
    } else {
        // more points than room: keep the deepest and spread the rest around it
        dIASSERT(!(flags & CONTACTS_UNIMPORTANT));
        int i1 = 0;
        dReal maxdepth = dep[0];
        for (i = 1; i < cnum; i++) {
            if (dep[i] > maxdepth) {
                maxdepth = dep[i];
                i1 = i;
            }
        }

        int iret[8];
        cullPoints(cnum, ret, maxc, i1, iret);

        for (j = 0; j < maxc; j++) {
            dContactGeom *con = contactAt(contact, j, skip);
            for (i = 0; i < 3; i++) con->pos[i] = point[iret[j]][i] + pa[i];
            con->depth = dep[iret[j]];
        }
        cnum = maxc;
    }

    *return_code = code;
    return cnum;
}

// ---- Colliders ----

int dCollideBoxBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dBoxClass, dBoxClass);

    dVector3 normal;
    dReal depth;
    int code;
    dxBox *b1 = (dxBox *)o1;
    dxBox *b2 = (dxBox *)o2;
    const int num = dBoxBox(o1->final_posr->pos, o1->final_posr->R, b1->side, o2->final_posr->pos,
                            o2->final_posr->R, b2->side, normal, &depth, &code, flags, contact, skip);
    for (int i = 0; i < num; i++) {
        dContactGeom *c = SAFECONTACT(flags, contact, i, skip);
        // dBoxBox's normal points from box 1 towards box 2; contacts point from o2 towards o1
        c->normal[0] = -normal[0];
        c->normal[1] = -normal[1];
        c->normal[2] = -normal[2];
        dSetContactGeoms(c, o1, o2);
    }
    return num;
}

// The corner deepest below the plane is the centre moved half a side against the normal along
// every box axis; its depth is d - n·pos + ½·Σ|side_i·(n·axis_i)|. Each step along a box edge
// from that corner raises the depth by B_i = |side_i·(n·axis_i)|, so the next corners are found
// by walking the edges in order of increasing B; the fourth corner of the face through the first
// three has the depth d1 + d2 - d0.
int dCollideBoxPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip)
{
    dCHECK_COLLIDER_ARGUMENTS(dBoxClass, dPlaneClass);

    dxBox *box = (dxBox *)o1;
    dxPlane *plane = (dxPlane *)o2;

    dSetContactGeoms(contact, o1, o2);

    int ret = 0;

    const dReal *R = o1->final_posr->R;
    const dReal *side = box->side;

    // the plane normal against the box axes
    const dReal *n = plane->p;
    const dReal Q1 = dCalcVectorDot3_14(n, R + 0);
    const dReal Q2 = dCalcVectorDot3_14(n, R + 1);
    const dReal Q3 = dCalcVectorDot3_14(n, R + 2);
    const dReal A1 = side[0] * Q1;
    const dReal A2 = side[1] * Q2;
    const dReal A3 = side[2] * Q3;
    const dReal B1 = dFabs(A1);
    const dReal B2 = dFabs(A2);
    const dReal B3 = dFabs(A3);

    const dReal depth = plane->p[3] + REAL(0.5) * (B1 + B2 + B3) - dCalcVectorDot3(n, o1->final_posr->pos);
    if (depth < 0) {
        return 0;
    }

    int maxc = flags & NUMC_MASK;
    if (maxc > 4) {
        maxc = 4;
    }

    // the deepest corner: half a side against the normal along every axis
    const dReal A[3] = {A1, A2, A3};
    const dReal B[3] = {B1, B2, B3};
    dVector3 p;
    dCopyVector3(p, o1->final_posr->pos);
    for (int i = 0; i < 3; i++) {
        const dReal h = (A[i] > 0) ? REAL(-0.5) * side[i] : REAL(0.5) * side[i];
        p[0] += h * R[0 + i];
        p[1] += h * R[4 + i];
        p[2] += h * R[8 + i];
    }
    dCopyVector3(contact->pos, p);
    contact->depth = depth;
    ret = 1;

    if (maxc > 1) {
        // the two edges to walk, shallowest rise first
        int order[2];
        if (B1 < B2) {
            if (B3 < B1) {
                order[0] = 2;
                order[1] = 0;
            } else {
                order[0] = 0;
                order[1] = (B2 < B3) ? 1 : 2;
            }
        } else {
            if (B3 < B2) {
                order[0] = 2;
                order[1] = 1;
            } else {
                order[0] = 1;
                order[1] = (B1 < B3) ? 0 : 2;
            }
        }

        // one step from the deepest corner along each chosen axis, while the corner stays below
        for (int k = 0; k < 2 && ret < maxc; k++) {
            const int i = order[k];
            const dReal cornerDepth = depth - B[i];
            if (cornerDepth < 0) {
                break;
            }
            const dReal step = (A[i] > 0) ? side[i] : -side[i];
            dContactGeom *c = SAFECONTACT(flags, contact, ret, skip);
            c->pos[0] = p[0] + step * R[0 + i];
            c->pos[1] = p[1] + step * R[4 + i];
            c->pos[2] = p[2] + step * R[8 + i];
            c->depth = cornerDepth;
            ret++;
        }

        if (maxc == 4 && ret == 3) {
            // the fourth corner of the face through the first three
            dContactGeom *c1 = SAFECONTACT(flags, contact, 1, skip);
            dContactGeom *c2 = SAFECONTACT(flags, contact, 2, skip);
            const dReal d4 = c1->depth + c2->depth - depth;
            if (d4 > 0) {
                dContactGeom *c3 = SAFECONTACT(flags, contact, 3, skip);
                c3->pos[0] = c1->pos[0] + c2->pos[0] - p[0];
                c3->pos[1] = c1->pos[1] + c2->pos[1] - p[1];
                c3->pos[2] = c1->pos[2] + c2->pos[2] - p[2];
                c3->depth = d4;
                ret++;
            }
        }
    }

    for (int i = 0; i < ret; i++) {
        dContactGeom *c = SAFECONTACT(flags, contact, i, skip);
        dSetContactGeoms(c, o1, o2);
        c->normal[0] = n[0];
        c->normal[1] = n[1];
        c->normal[2] = n[2];
    }
    return ret;
}
