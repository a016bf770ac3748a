// The library's standard geom classes and every collider of the collider table.
#ifndef KORV_SRC_COLLISION_STD_H
#define KORV_SRC_COLLISION_STD_H

#include <korv/common.h>
#include <korv/contact.h>
#include "collision_kernel.h"

// ---- Standard geom classes ----

// The centre is the world position.
struct dxSphere : public dxGeom {
    dReal radius;  // 0 or more; 0 makes the sphere zero-sized
    dxSphere(dSpaceID space, dReal _radius);
    void computeAABB() override;
};

// The local axes are the columns of the world rotation, the centre the world position.
struct dxBox : public dxGeom {
    dVector3 side;  // full side lengths along the local axes; any 0 makes the box zero-sized
    dxBox(dSpaceID space, dReal lx, dReal ly, dReal lz);
    void computeAABB() override;
};

// A segment of length lz along the third column of the world rotation, swept by a sphere.
struct dxCapsule : public dxGeom {
    dReal radius;  // 0 makes the capsule zero-sized
    dReal lz;      // length of the segment, without the caps
    dxCapsule(dSpaceID space, dReal _radius, dReal _length);
    void computeAABB() override;
};

// A flat-ended cylinder along the third column of the world rotation.
struct dxCylinder : public dxGeom {
    dReal radius;  // of the end faces
    dReal lz;      // end face to end face; a zero radius or length makes it zero-sized
    dxCylinder(dSpaceID space, dReal _radius, dReal _length);
    void computeAABB() override;
};

// The half-space a·x + b·y + c·z <= d; not placeable.
struct dxPlane : public dxGeom {
    dReal p[4];  // (a, b, c) of unit length pointing out of the solid, then d
    dxPlane(dSpaceID space, dReal a, dReal b, dReal c, dReal d);
    void computeAABB() override;
};

// A segment from the world position along the third column of the world rotation.
struct dxRay : public dxGeom {
    dReal length;
    dxRay(dSpaceID space, dReal _length);
    void computeAABB() override;
};

// A convex hull over the host's arrays (used in place): planes (n, d) with n·p = d on the face,
// vertices packed by three, and per face a vertex count and that many indices, counterclockwise
// seen from outside; all in the geom's own frame. The edge list is the geom's own.
struct dxConvex : public dxGeom {
    const dReal *planes;
    const dReal *points;
    const unsigned int *polygons;
    unsigned int planecount;
    unsigned int pointcount;
    unsigned int edgecount;
    struct edge {
        unsigned int first;   // the smaller vertex index
        unsigned int second;
    };
    edge *edges;  // each edge of a polygon once, in order of first appearance; null until built

    dxConvex(dSpaceID space, const dReal *_planes, unsigned int _planecount, const dReal *_points,
             unsigned int _pointcount, const unsigned int *_polygons);
    ~dxConvex();
    void computeAABB() override;
    void FillEdges();
    // The vertex furthest along the world direction dir; the first of equal ones.
    unsigned int SupportIndex(const dVector3 dir) const;
};

// ---- Colliders ----
// Each fulfils the collider contract: o1 and o2 of the classes of its table entry (the first class
// of its name is o1), at most flags & NUMC_MASK contacts skip bytes apart.
//
// The contact normal, said once for the whole collision side: a collider's normal points from o2
// towards o1, so it is the direction in which o1 must move to leave o2 (and -depth along it is how
// far). dCollide keeps that meaning for the caller's order when it calls a collider reversed, and
// the contact joint reads it as the way body 1 must move to leave body 2.
//
// Where a collider lives: in the file of the first class of its name (dCollideCapsuleBox in
// capsule.cpp, dCollideRaySphere in ray.cpp), except that every convex pair lives in convex.cpp (beside the hull's own edge and face queries), each pair of
// the cylinder against a primitive in collision_cylinder_<other>.cpp, each pair against a
// triangle mesh in a file of its own named for the pair (collision_trimesh_<other>.cpp or
// collision_<other>_trimesh.cpp), and the heightfield, transform and user-class colliders, which
// take any second class, beside their class.
//
// The names one shape goes by in this tree (and in the collision-tree component):
//   sphere: Sphere, S (dCollideSTL); the tree's SphereCollider
//   box: Box, B (dCollideBTL); the tree's OBB (oriented) and AABB (axis-aligned) queries
//   capsule: Capsule, CCylinder or ccylinder (a capped cylinder: collision_trimesh_ccylinder.cpp is
//     the capsule's, not the cylinder's), CC (dCollideCCTL); the tree's LSS (line-swept sphere)
//   cylinder: Cylinder (flat ends only)
//   plane: Plane; the tree's PlanesCollider takes a set of planes, not this geom
//   ray: Ray, R (dCollideRTL); the tree's RayCollider
//   convex hull: Convex
//   triangle mesh: TriMesh, Trimesh, TL (the "triangle list" of dCollideSTL, BTL, CCTL, RTL, TTL)
//   heightfield: Heightfield

// sphere.cpp
int dCollideSphereSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideSphereBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideSpherePlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// box.cpp (with dBoxBox, the box-box contact generator)
int dCollideBoxBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideBoxPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// capsule.cpp
int dCollideCapsuleSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsuleBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsuleCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCapsulePlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// ray.cpp
int dCollideRaySphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideRayBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideRayCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideRayPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideRayCylinder(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// collision_cylinder_box.cpp, collision_cylinder_sphere.cpp, collision_cylinder_plane.cpp
int dCollideCylinderBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCylinderSphere(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCylinderPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// convex.cpp (every pair with a convex hull)
int dCollideConvexBox(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideConvexCapsule(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideSphereConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideConvexConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideConvexPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideRayConvex(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// heightfield.cpp: the heightfield first, any other class second.
int dCollideHeightfield(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
// collision_transform.cpp: the transform first, any other class second.
int dCollideTransform(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
// collision_kernel.cpp: a user-class geom first, any other class second.
int dCollideUserGeomWithGeom(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// One file each, named for the pair: collision_trimesh_sphere.cpp (STL), collision_trimesh_box.cpp
// (BTL), collision_trimesh_ccylinder.cpp (CCTL, the capsule), collision_trimesh_ray.cpp (RTL),
// collision_trimesh_plane.cpp, collision_trimesh_trimesh_new.cpp (TTL),
// collision_cylinder_trimesh.cpp, collision_convex_trimesh.cpp. The triangle mesh comes first,
// except in the cylinder and convex colliders; the mesh side of each contact holds the triangle
// index.
int dCollideSTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideBTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCCTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideRTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideTrimeshPlane(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideTTL(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideCylinderTrimesh(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);
int dCollideConvexTrimesh(dxGeom *o1, dxGeom *o2, int flags, dContactGeom *contact, int skip);

// Chooses m of the n 2D points p (x, y pairs) spread evenly by angle, starting with point i0, and
// writes their indices to iret (box contact thinning).
void cullPoints(int n, dReal p[], int m, int i0, int iret[]);

#endif
