// The primitive geom classes (sphere, box, capsule, cylinder, plane) and their colliders.
#ifndef KORV_SRC_COLLISION_STD_H
#define KORV_SRC_COLLISION_STD_H

#include <korv/common.h>
#include <korv/collision.h>
#include "collision_kernel.h"

struct dContactGeom;

#ifndef NUMC_MASK
#define NUMC_MASK (0xffff)
#define CONTACTS_UNIMPORTANT ((int)0x80000000)
#endif

struct dxSphere : public dxGeom {
    dReal radius; // >= 0; a sphere of radius 0 is zero-sized
    dxSphere(dSpaceID space, dReal _radius);
    void computeAABB() override;
};

struct dxBox : public dxGeom {
    dVector3 side; // full side lengths along the local axes; zero-sized when any is 0
    dxBox(dSpaceID space, dReal lx, dReal ly, dReal lz);
    void computeAABB() override;
};

struct dxCapsule : public dxGeom {
    dReal radius; // >= 0; zero-sized when 0
    dReal lz;     // length of the segment along the local z axis, without the caps
    dxCapsule(dSpaceID space, dReal _radius, dReal _length);
    void computeAABB() override;
};

struct dxCylinder : public dxGeom {
    dReal radius; // of the end discs; zero-sized when 0
    dReal lz;     // end face to end face along the local z axis; zero-sized when 0
    dxCylinder(dSpaceID space, dReal _radius, dReal _length);
    void computeAABB() override;
};

// The half-space p[0]·x + p[1]·y + p[2]·z <= p[3]; (p[0], p[1], p[2]) has unit length and points
// away from the solid. Not placeable.
struct dxPlane : public dxGeom {
    dReal p[4];
    dxPlane(dSpaceID space, const dReal *_p);
    void computeAABB() override;
};

// Colliders registered in the collider table (each fills g1, g2, side1 and side2 itself).
int dCollideSphereSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideSphereBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideSpherePlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideBoxBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideBoxPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsuleSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsuleBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsuleCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsulePlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// Chooses m of the n 2D points p (x, y pairs) spread evenly by angle, starting with point i0, and
// writes their indices to iret (box contact thinning).
void cullPoints(int n, dReal p[], int m, int i0, int iret[]);

#endif
