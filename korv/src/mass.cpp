// Mass properties of primitive shapes, and their rescaling, translation, rotation and addition.

#include <string.h>
#include <korv/mass.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "matrix.h"
#include "collision_trimesh_internal.h"

// 4/3 rounded to single precision, times pi in double precision: the factor of a sphere's volume.
static const double SPHERE_VOLUME_FACTOR = 4.1887903296220665;
static const double PI = 3.141592653589793;

namespace {

// The cross-product matrix [v]x, for which [v]x u = v x u.
void SetCrossMatrix(dMatrix3 res, const dReal *v)
{
    memset(res, 0, sizeof(dMatrix3));
    dSetCrossMatrixPlus(res, v, 4);
}

// The mass, the centre and the nine elements of the tensor (not the padding) hold no NaN and no
// infinity. The other tests cannot see to that: a NaN compares false with everything, and an
// infinite mass or inertia passes the positivity tests and only turns into NaNs in a step.
bool MassIsFinite(const dMass *m)
{
    if (!isfinite(m->mass)) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        if (!isfinite(m->c[i])) {
            return false;
        }
        for (int j = 0; j < 3; j++) {
            if (!isfinite(m->I[i * 4 + j])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// A mass distribution is physical when it is finite, its mass is positive and its inertia tensor
// is positive definite both about the reference point and about the centre of mass. By the
// parallel-axis theorem the tensor about the centre is I + m [c]x [c]x ([c]x [c]x = c c^T - |c|^2 E
// is negative semi-definite), so a centre far from the reference point with too little inertia
// fails there.
extern "C" int dMassCheck(const dMass *m)
{
    if (!MassIsFinite(m)) {
        dDEBUGMSG("mass parameters must be finite");
        return 0;
    }
    if (m->mass <= 0) {
        dDEBUGMSG("mass must be > 0");
        return 0;
    }
    if (!_dIsPositiveDefinite(m->I, 3, NULL)) {
        dDEBUGMSG("inertia must be positive definite");
        return 0;
    }

    dMatrix3 chat, I2;
    SetCrossMatrix(chat, m->c);
    dMultiply0_333(I2, chat, chat);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            I2[i * 4 + j] = m->I[i * 4 + j] + m->mass * I2[i * 4 + j];
        }
    }
    if (!_dIsPositiveDefinite(I2, 3, NULL)) {
        dDEBUGMSG("center of mass inconsistent with mass parameters");
        return 0;
    }
    return 1;
}

extern "C" void dMassSetZero(dMass *m)
{
    dAASSERT(m);
    m->mass = 0;
    for (int i = 0; i < 4; i++) {
        m->c[i] = 0;
    }
    for (int i = 0; i < 12; i++) {
        m->I[i] = 0;
    }
}

extern "C" void dMassSetParameters(dMass *m, dReal themass, dReal cgx, dReal cgy, dReal cgz, dReal I11,
                                   dReal I22, dReal I33, dReal I12, dReal I13, dReal I23)
{
    dAASSERT(m);
    dMassSetZero(m);
    m->mass = themass;
    m->c[0] = cgx;
    m->c[1] = cgy;
    m->c[2] = cgz;
    m->I[0] = I11;
    m->I[5] = I22;
    m->I[10] = I33;
    m->I[1] = m->I[4] = I12;
    m->I[2] = m->I[8] = I13;
    m->I[6] = m->I[9] = I23;
    dMassCheck(m);
}

// Solid sphere: I = 2/5 m r^2 about every axis through the centre.
extern "C" void dMassSetSphere(dMass *m, dReal density, dReal radius)
{
    dMassSetSphereTotal(m, (dReal)(density * SPHERE_VOLUME_FACTOR * radius * radius * radius), radius);
}

extern "C" void dMassSetSphereTotal(dMass *m, dReal total_mass, dReal radius)
{
    dAASSERT(m);
    dMassSetZero(m);
    m->mass = total_mass;
    const dReal II = REAL(0.4) * total_mass * radius * radius;
    m->I[0] = II;
    m->I[5] = II;
    m->I[10] = II;
    dMassCheck(m);
}

// Capsule: a cylinder of mass M1 and length l along the axis, closed by two hemispheres of
// together mass M2 (a sphere). About the axis the two parts add 1/2 M1 r^2 and 2/5 M2 r^2. About
// a transverse axis through the centre the cylinder gives M1 (r^2/4 + l^2/12); each hemisphere
// has 83/320 (M2/2) r^2 about its own centre of mass, which sits 3r/8 from its flat face, that is
// l/2 + 3r/8 from the capsule's centre, so the parallel-axis theorem gives together
// M2 (83/320 r^2 + (l/2 + 3r/8)^2) = M2 (2/5 r^2 + 3/8 r l + l^2/4).
extern "C" void dMassSetCapsule(dMass *m, dReal density, int direction, dReal radius, dReal length)
{
    dAASSERT(m);
    dUASSERT(direction >= 1 && direction <= 3, "bad direction number");
    dMassSetZero(m);
    const dReal M1 = (dReal)(density * (PI * radius * radius * length));
    const dReal M2 = (dReal)(density * (SPHERE_VOLUME_FACTOR * radius * radius * radius));
    m->mass = M1 + M2;
    const dReal Ia = M1 * (REAL(0.25) * radius * radius + dReal(1.0 / 12.0) * length * length) +
                     M2 * (REAL(0.4) * radius * radius + REAL(0.375) * radius * length +
                           REAL(0.25) * length * length);
    const dReal Ib = (M1 * REAL(0.5) + M2 * REAL(0.4)) * radius * radius;
    m->I[0] = Ia;
    m->I[5] = Ia;
    m->I[10] = Ia;
    m->I[(direction - 1) * 4 + (direction - 1)] = Ib;
    dMassCheck(m);
}

extern "C" void dMassSetCapsuleTotal(dMass *m, dReal total_mass, int direction, dReal radius, dReal length)
{
    dAASSERT(m);
    dMassSetCapsule(m, 1, direction, radius, length);
    dMassAdjust(m, total_mass);
}

extern "C" void dMassSetCappedCylinder(dMass *m, dReal density, int direction, dReal radius, dReal length)
{
    dMassSetCapsule(m, density, direction, radius, length);
}

extern "C" void dMassSetCappedCylinderTotal(dMass *m, dReal total_mass, int direction, dReal radius,
                                            dReal length)
{
    dMassSetCapsuleTotal(m, total_mass, direction, radius, length);
}

extern "C" void dMassSetCylinder(dMass *m, dReal density, int direction, dReal radius, dReal length)
{
    dMassSetCylinderTotal(m, (dReal)(density * PI * radius * radius * length), direction, radius, length);
}

// Solid cylinder: 1/2 m r^2 about its axis, m (r^2/4 + l^2/12) about a transverse axis through
// its centre.
extern "C" void dMassSetCylinderTotal(dMass *m, dReal total_mass, int direction, dReal radius,
                                      dReal length)
{
    dAASSERT(m);
    dUASSERT(direction >= 1 && direction <= 3, "bad direction number");
    dMassSetZero(m);
    m->mass = total_mass;
    const dReal r2 = radius * radius;
    const dReal I = (REAL(0.25) * r2 + dReal(1.0 / 12.0) * length * length) * total_mass;
    m->I[0] = I;
    m->I[5] = I;
    m->I[10] = I;
    m->I[(direction - 1) * 4 + (direction - 1)] = REAL(0.5) * total_mass * r2;
    dMassCheck(m);
}

extern "C" void dMassSetBox(dMass *m, dReal density, dReal lx, dReal ly, dReal lz)
{
    dMassSetBoxTotal(m, lx * ly * lz * density, lx, ly, lz);
}

// Solid box: m/12 times the sum of the squares of the two other side lengths.
extern "C" void dMassSetBoxTotal(dMass *m, dReal total_mass, dReal lx, dReal ly, dReal lz)
{
    dAASSERT(m);
    dMassSetZero(m);
    m->mass = total_mass;
    const dReal k = total_mass / REAL(12.0);
    m->I[0] = k * (ly * ly + lz * lz);
    m->I[5] = k * (lx * lx + lz * lz);
    m->I[10] = k * (lx * lx + ly * ly);
    dMassCheck(m);
}

// The same distribution of another total mass: inertia scales with it, the centre stays.
extern "C" void dMassAdjust(dMass *m, dReal newmass)
{
    dAASSERT(m);
    const dReal scale = newmass / m->mass;
    m->mass = newmass;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            m->I[i * 4 + j] *= scale;
        }
    }
    dMassCheck(m);
}

// Moving the distribution by t keeps the tensor about the same reference point. The tensor about
// the reference point is Ic - m [c]x [c]x, with Ic the tensor about the centre; moving the centre
// from c to a = c + t therefore changes it by m ([c]x [c]x - [a]x [a]x).
extern "C" void dMassTranslate(dMass *m, dReal x, dReal y, dReal z)
{
    dAASSERT(m);
    dMatrix3 chat, ahat, t1, t2;
    dVector3 a;
    SetCrossMatrix(chat, m->c);
    a[0] = x + m->c[0];
    a[1] = y + m->c[1];
    a[2] = z + m->c[2];
    a[3] = 0;
    SetCrossMatrix(ahat, a);
    dMultiply0_333(t1, ahat, ahat);
    dMultiply0_333(t2, chat, chat);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            m->I[i * 4 + j] += m->mass * (t2[i * 4 + j] - t1[i * 4 + j]);
        }
    }
    // Keep the tensor exactly symmetric.
    m->I[4] = m->I[1];
    m->I[8] = m->I[2];
    m->I[9] = m->I[6];
    m->c[0] = a[0];
    m->c[1] = a[1];
    m->c[2] = a[2];
    dMassCheck(m);
}

// Rotating the distribution by R: I' = R I R^T and c' = R c.
extern "C" void dMassRotate(dMass *m, const dMatrix3 R)
{
    dAASSERT(m);
    dMatrix3 t1;
    dMultiply2_333(t1, m->I, R);
    dMultiply0_333(m->I, R, t1);
    // Keep the tensor exactly symmetric.
    m->I[4] = m->I[1];
    m->I[8] = m->I[2];
    m->I[9] = m->I[6];
    dVector3 t2;
    dMultiply0_331(t2, R, m->c);
    m->c[0] = t2[0];
    m->c[1] = t2[1];
    m->c[2] = t2[2];
    dMassCheck(m);
}

// Two distributions about one reference point: masses and tensors add, the centres combine
// weighted by mass.
extern "C" void dMassAdd(dMass *a, const dMass *b)
{
    dAASSERT(a && b);
    const dReal denom = dRecip(a->mass + b->mass);
    for (int i = 0; i < 3; i++) {
        a->c[i] = (b->mass * b->c[i] + a->c[i] * a->mass) * denom;
    }
    a->mass += b->mass;
    for (int i = 0; i < 12; i++) {
        a->I[i] += b->I[i];
    }
}

// ---- Triangle meshes ----

// Projection integrals of one triangle over its three edges, in the coordinates (A, B) of the
// plane the triangle is projected onto: each P is the integral of a monomial over the projected
// region, found by Green's theorem as a sum over the edges.
struct ProjectionIntegrals {
    dReal P1, Pa, Pb, Paa, Pab, Pbb, Paaa, Paab, Pabb, Pbbb;
};

namespace {

ProjectionIntegrals IntegrateOverProjection(const dVector3 v[3], int A, int B)
{
    ProjectionIntegrals p = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; i++) {
        const dReal a0 = v[i][A], b0 = v[i][B];
        const dReal a1 = v[(i + 1) % 3][A], b1 = v[(i + 1) % 3][B];
        const dReal da = a1 - a0, db = b1 - b0;
        const dReal a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
        const dReal b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
        const dReal a1_2 = a1 * a1, a1_3 = a1_2 * a1;
        const dReal b1_2 = b1 * b1, b1_3 = b1_2 * b1;

        const dReal C1 = a1 + a0;
        const dReal Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
        const dReal Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
        const dReal Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
        const dReal Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
        const dReal Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
        const dReal Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;

        p.P1 += db * C1;
        p.Pa += db * Ca;
        p.Paa += db * Caa;
        p.Paaa += db * Caaa;
        p.Pb += da * Cb;
        p.Pbb += da * Cbb;
        p.Pbbb += da * Cbbb;
        p.Pab += db * (b1 * Cab + b0 * Kab);
        p.Paab += db * (b1 * Caab + b0 * Kaab);
        p.Pabb += da * (a1 * Cabb + a0 * Kabb);
    }
    p.P1 /= 2;
    p.Pa /= 6;
    p.Paa /= 12;
    p.Paaa /= 20;
    p.Pb /= -6;
    p.Pbb /= -12;
    p.Pbbb /= -20;
    p.Pab /= 24;
    p.Paab /= 60;
    p.Pabb /= -60;
    return p;
}

} // namespace

// The solid's volume integrals by the divergence theorem: each volume integral is a sum over the
// faces of a face integral, and each face integral follows from the projection integrals of the
// face onto the coordinate plane most nearly parallel to it (the face is c = -(nA·a + nB·b + w)/nC
// over that projection). T0 is the volume, T1 the first moments, T2 the second moments x², y², z²
// and TP the products xy, yz, zx. The inertia about the world origin follows from T2 and TP; the
// centroid is T1 / T0. That tensor already holds the parallel-axis term of the centroid, so it is
// first taken to the centroid and then moved there once with dMassTranslate.
extern "C" void dMassSetTrimesh(dMass *m, dReal density, dGeomID g)
{
    dAASSERT(m);
    dUASSERT(g && g->type == dTriMeshClass, "argument not a trimesh");
    dMassSetZero(m);

    dxTriMesh *mesh = (dxTriMesh *)g;
    const unsigned triangles = mesh->Data != NULL ? FetchTriangleCount(mesh) : 0;
    dReal T0 = 0;
    dReal T1[3] = {0, 0, 0}, T2[3] = {0, 0, 0}, TP[3] = {0, 0, 0};
    const dReal *pos = dGeomGetPosition(g);
    const dReal *R = dGeomGetRotation(g);

    for (unsigned i = 0; i < triangles; i++) {
        dVector3 v[3];
        FetchTriangle(mesh, (int)i, pos, R, v);
        dVector3 e20, e10, n;
        dSubtractVectors3(e20, v[2], v[0]);
        dSubtractVectors3(e10, v[1], v[0]);
        dCalcVectorCross3(n, e20, e10);
        const dReal nx = dFabs(n[0]), ny = dFabs(n[1]), nz = dFabs(n[2]);
        const int C = (nx > ny && nx > nz) ? 0 : (ny > nz ? 1 : 2);
        const int A = (C + 1) % 3;
        const int B = (A + 1) % 3;
        if (n[C] == 0) {
            continue;
        }
        const ProjectionIntegrals p = IntegrateOverProjection(v, A, B);

        const dReal w = -dCalcVectorDot3(n, v[0]);
        const dReal k1 = 1 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
        const dReal nA = n[A], nB = n[B], nC = n[C];
        const dReal Fa = k1 * p.Pa, Fb = k1 * p.Pb;
        const dReal Fc = -k2 * (nA * p.Pa + nB * p.Pb + w * p.P1);
        const dReal Faa = k1 * p.Paa, Fbb = k1 * p.Pbb;
        const dReal Fcc = k3 * (nA * nA * p.Paa + 2 * nA * nB * p.Pab + nB * nB * p.Pbb +
                                w * (2 * (nA * p.Pa + nB * p.Pb) + w * p.P1));
        const dReal Faaa = k1 * p.Paaa, Fbbb = k1 * p.Pbbb;
        const dReal Fccc = -k4 * (nA * nA * nA * p.Paaa + 3 * nA * nA * nB * p.Paab + 3 * nA * nB * nB * p.Pabb +
                                  nB * nB * nB * p.Pbbb +
                                  3 * w * (nA * nA * p.Paa + 2 * nA * nB * p.Pab + nB * nB * p.Pbb) +
                                  w * w * (3 * (nA * p.Pa + nB * p.Pb) + w * p.P1));
        const dReal Faab = k1 * p.Paab;
        const dReal Fbbc = -k2 * (nA * p.Pabb + nB * p.Pbbb + w * p.Pbb);
        const dReal Fcca = k3 * (nA * nA * p.Paaa + 2 * nA * nB * p.Paab + nB * nB * p.Pabb +
                                 w * (2 * (nA * p.Paa + nB * p.Pab) + w * p.Pa));

        T0 += n[0] * (A == 0 ? Fa : (B == 0 ? Fb : Fc));
        T1[A] += nA * Faa;
        T1[B] += nB * Fbb;
        T1[C] += nC * Fcc;
        T2[A] += nA * Faaa;
        T2[B] += nB * Fbbb;
        T2[C] += nC * Fccc;
        TP[A] += nA * Faab;
        TP[B] += nB * Fbbc;
        TP[C] += nC * Fcca;
    }
    for (int k = 0; k < 3; k++) {
        T1[k] /= 2;
        T2[k] /= 3;
        TP[k] /= 2;
    }

    m->mass = density * T0;
    m->I[0] = density * (T2[1] + T2[2]);
    m->I[5] = density * (T2[2] + T2[0]);
    m->I[10] = density * (T2[0] + T2[1]);
    m->I[1] = m->I[4] = -density * TP[0];
    m->I[6] = m->I[9] = -density * TP[1];
    m->I[2] = m->I[8] = -density * TP[2];

    // About the centroid: Ic = I_origin + m [c]x [c]x.
    dVector3 c = {T1[0] / T0, T1[1] / T0, T1[2] / T0, 0};
    dMatrix3 chat, chat2;
    SetCrossMatrix(chat, c);
    dMultiply0_333(chat2, chat, chat);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            m->I[i * 4 + j] += m->mass * chat2[i * 4 + j];
        }
    }
    dMassTranslate(m, c[0], c[1], c[2]);
}

extern "C" void dMassSetTrimeshTotal(dMass *m, dReal total_mass, dGeomID g)
{
    dAASSERT(m);
    dUASSERT(g && g->type == dTriMeshClass, "argument not a trimesh");
    dMassSetTrimesh(m, 1, g);
    dMassAdjust(m, total_mass);
}
