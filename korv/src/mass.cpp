// Mass properties of primitive shapes, and their rescaling, translation, rotation and addition.

#include <string.h>
#include <korv/mass.h>
#include <korv/korvmath.h>
#include "checks.h"
#include "matrix.h"

// 4/3 rounded to single precision, times pi in double precision: the factor of a sphere's volume.
static const double SPHERE_VOLUME_FACTOR = 4.1887903296220665;
static const double PI = 3.141592653589793;

// The cross-product matrix [v]x, for which [v]x u = v x u.
static void setCrossMatrix(dMatrix3 res, const dReal *v)
{
    memset(res, 0, sizeof(dMatrix3));
    dSetCrossMatrixPlus(res, v, 4);
}

// A mass distribution is physical when its mass is positive and its inertia tensor is positive
// definite both about the reference point and about the centre of mass. By the parallel-axis
// theorem the tensor about the centre is I + m [c]x [c]x ([c]x [c]x = c c^T - |c|^2 E is negative
// semi-definite), so a centre far from the reference point with too little inertia fails there.
extern "C" int dMassCheck(const dMass *m)
{
    if (m->mass <= 0) {
        dDEBUGMSG("mass must be > 0");
        return 0;
    }
    if (!_dIsPositiveDefinite(m->I, 3, NULL)) {
        dDEBUGMSG("inertia must be positive definite");
        return 0;
    }

    dMatrix3 chat, I2;
    setCrossMatrix(chat, m->c);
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
    setCrossMatrix(chat, m->c);
    a[0] = x + m->c[0];
    a[1] = y + m->c[1];
    a[2] = z + m->c[2];
    a[3] = 0;
    setCrossMatrix(ahat, a);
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
