/* Contact points and the surface properties that turn them into contact joints. */
#ifndef KORV_CONTACT_H
#define KORV_CONTACT_H

#include <korv/common.h>

KORV_EXTERN_C_BEGIN

/* Bits of dSurfaceParameters::mode; each switches on the fields it names. */
enum {
    dContactMu2 = 0x001,      /* mu2 for the second friction direction */
    dContactAxisDep = 0x001,  /* the same bit: separate rolling coefficients rho, rho2, rhoN */
    dContactFDir1 = 0x002,    /* the first friction direction is fdir1 */
    dContactBounce = 0x004,   /* restitution with bounce and bounce_vel */
    dContactSoftERP = 0x008,  /* soft_erp for the normal row */
    dContactSoftCFM = 0x010,  /* soft_cfm for the normal row */
    dContactMotion1 = 0x020,  /* surface velocity along the first friction direction */
    dContactMotion2 = 0x040,  /* ... along the second */
    dContactMotionN = 0x080,  /* ... along the normal */
    dContactSlip1 = 0x100,    /* force-dependent slip (CFM) of the first friction row */
    dContactSlip2 = 0x200,    /* ... of the second */
    dContactRolling = 0x400,  /* rolling friction rows */

    /* Friction approximations: without one, friction bounds are forces; with one, they are the
       coefficient times the normal force. */
    dContactApprox0 = 0x0000,
    dContactApprox1_1 = 0x1000, /* first direction, and rolling about it */
    dContactApprox1_2 = 0x2000, /* second direction, and rolling about it */
    dContactApprox1_N = 0x4000, /* rolling about the normal */
    dContactApprox1 = 0x7000
};

/* A coefficient above the largest finite dReal (dInfinity) means unbounded friction; negative
   coefficients count as 0. */
typedef struct dSurfaceParameters {
    int mode;
    dReal mu;         /* friction coefficient of the first direction (and of the second without dContactMu2) */
    dReal mu2;        /* of the second direction, with dContactMu2 */
    dReal rho;        /* rolling friction: about the first direction with dContactAxisDep, else about all axes */
    dReal rho2;       /* about the second direction, with dContactAxisDep */
    dReal rhoN;       /* about the normal (spinning), with dContactAxisDep */
    dReal bounce;     /* restitution, 0 to 1 */
    dReal bounce_vel; /* smallest approach velocity that bounces */
    dReal soft_erp;
    dReal soft_cfm;
    dReal motion1, motion2, motionN; /* surface velocities */
    dReal slip1, slip2;              /* CFM of the friction rows */
} dSurfaceParameters;

/* One contact point between two geoms: the normal is the direction in which g1 must move to leave
   g2, the depth the penetration along it. side1 and side2 are the triangle indices on a triangle-mesh
   side, -1 for shapes without numbered parts. */
typedef struct dContactGeom {
    dVector3 pos;
    dVector3 normal;
    dReal depth;
    dGeomID g1, g2;
    int side1, side2;
} dContactGeom;

/* What the host hands to dJointCreateContact. fdir1 (world coordinates, used as given) is the first
   friction direction with dContactFDir1. */
typedef struct dContact {
    dSurfaceParameters surface;
    dContactGeom geom;
    dVector3 fdir1;
} dContact;

KORV_EXTERN_C_END

#endif
