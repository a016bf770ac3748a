// The collider-invariants table: cases (a pair of geoms in given poses) registered from any test
// file, and one run of every case through dCollide in both orders, with every budget from 1 to 8,
// with and without CONTACTS_UNIMPORTANT, and contact records `skip` bytes apart with canaries
// between them. Every contact must name the two geoms as passed, carry a finite unit normal,
// a finite position and a depth >= 0, lie inside both shapes no deeper than its depth (within the
// case's tolerance), and moving the first geom out along the normal by depth + eps must end or
// shrink the contact. Cases of shapes register a signed surface distance for their class, which
// is what "inside both shapes" is measured with.
//
// A test file adds cases with
//     KORV_COLLIDER_CASE(SphereOnPlane)
//     {
//         c.g1 = dCreateSphere(NULL, 1); ... c.g2 = dCreatePlane(NULL, 0, 0, 1, 0);
//         c.touch = korvtest::Touch::Overlap;
//     }
// and a distance for its class with korvtest::RegisterSurfaceDistance from a static initialiser.
// The build runs with the library initialised (it may install a collider override, which the
// shutdown after the case drops). The tests that run the table live in this fixture, so every
// test program that registers a case runs them.
#ifndef KORV_TESTS_SUPPORT_COLLIDER_INVARIANTS_H
#define KORV_TESTS_SUPPORT_COLLIDER_INVARIANTS_H

#include <functional>
#include <string>
#include <vector>
#include <korv/collision.h>

namespace korvtest {

// What a case states about its two shapes, from their geometry (not from what the collider does):
// they overlap, so the collider must report at least one contact; they are apart, so it must
// report none; they only touch, within rounding, so either answer is right; or the pair's
// collider is one the library documents as reporting nothing (a convex hull against a mesh, a box
// or a capsule), so it must report none although the shapes overlap.
enum class Touch { Unstated, Overlap, Apart, TooCloseToCall, NeverReported };

// A built case: the two geoms (outside any space, posed), what they are said to do, and the
// tolerances of the checks. The run destroys both geoms; a case that leaves `touch` unstated fails.
struct ColliderPair {
    dGeomID g1 = NULL;
    dGeomID g2 = NULL;
    Touch touch = Touch::Unstated;
    double surfaceTolerance = 1e-3; // how far a contact may lie outside a surface
    double moveEpsilon = 1e-3;      // added to the depth when the first geom is moved out
};

struct ColliderCase {
    std::string name;
    std::function<void(ColliderPair &)> build;  // called with the library initialised
};

// Signed distance of a world point from the geom's surface: negative inside, positive outside.
typedef double SurfaceDistanceFn(dGeomID geom, const double p[3]);

int RegisterColliderCase(const std::string &name, std::function<void(ColliderPair &)> build);
int RegisterSurfaceDistance(int geomClass, SurfaceDistanceFn *fn);
const std::vector<ColliderCase> &ColliderCases();
SurfaceDistanceFn *SurfaceDistanceOf(int geomClass);

// Which geoms of a case are wrapped in a geom transform (class dGeomTransformClass, contacts naming
// the transform) before the run. The wrapped geom keeps its world pose: it sits at a fixed turned
// and shifted pose relative to the transform, which is placed to make up for it. Every case runs
// plain and in each wrapping its geoms allow (placeable, on no body), so each shape's cases are
// also the transform collider's cases with that shape.
enum class Wrapping { None, First, Second, Both };

// Runs one case in both orders and every budget; each broken invariant is added to the failures
// as a line naming the case, the wrapping, the order and the budget. The collider table must be
// set up. A wrapping the case's geoms do not allow runs nothing.
void RunColliderCase(const ColliderCase &c, std::vector<std::string> &failures, Wrapping wrapping = Wrapping::None);

} // namespace korvtest

#define KORV_COLLIDER_CASE_JOIN2(a, b) a##b
#define KORV_COLLIDER_CASE_JOIN(a, b) KORV_COLLIDER_CASE_JOIN2(a, b)

// Defines and registers a case; the body fills `korvtest::ColliderPair &c`.
#define KORV_COLLIDER_CASE(caseName)                                                                  \
    static void KORV_COLLIDER_CASE_JOIN(korvColliderCase_, caseName)(korvtest::ColliderPair & c);     \
    static const int KORV_COLLIDER_CASE_JOIN(korvColliderCaseReg_, caseName) =                        \
        korvtest::RegisterColliderCase(#caseName, &KORV_COLLIDER_CASE_JOIN(korvColliderCase_, caseName)); \
    static void KORV_COLLIDER_CASE_JOIN(korvColliderCase_, caseName)(korvtest::ColliderPair & c)

#endif
