// A registry of joint row cases, run by one table-driven test over every joint type.
//
// A case builds one joint between two bodies at a random pose (or between a body and the world,
// in either attachment order) and names the position error g(x) that its rows remove. The runner
// then holds each row i against that error in both row layouts of the steppers:
//   - at the pose the case built, where the constraints hold, the row's Jacobian equals ∂g_i/∂x
//     (central differences over translations and rotations of each body);
//   - after a small random displacement of the bodies the right-hand side asks for the fraction
//     erp_i of the error per step, c_i = −fps·erp_i·g_i.
// Rows a case does not list (motor rows, rows without a position error) are left to the joint's
// own tests.
//
// Cases register themselves from their own test files with a static registrar:
//
//     static const int registered = korvtest::RegisterJointRowCase(korvtest::JointRowCase{...});
//
// so a new joint type adds its case without touching the runner.
#ifndef KORV_TESTS_SUPPORT_JOINT_ROW_CASES_H
#define KORV_TESTS_SUPPORT_JOINT_ROW_CASES_H

#include <stdint.h>
#include <functional>
#include <ostream>
#include <string>
#include <vector>
#include <korv/common.h>
#include <korv/objects.h>

namespace korvtest {

// How the host attaches the joint: to bodies A and B, to A and the world, or to the world and A
// (dJOINT_REVERSE, with A held as body 1).
enum class Attachment { TwoBodies, ToWorld, Reversed };
const char *AttachmentName(Attachment a);

// Deterministic random numbers, the same sequence in every build.
class CaseRandom {
public:
    explicit CaseRandom(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    double uniform(double lo, double hi);
    // A random unit direction.
    void direction(dReal v[3]);
    // A random point in the cube [−size, size]³ around `centre`.
    void pointNear(const dReal centre[3], double size, dReal p[3]);

private:
    uint32_t m_state;
};

// The error a row removes at the current poses, and the ERP its right-hand side uses.
//
// Some rows take their angular parts from the assumption that other rows of the joint keep the
// bodies from turning relative to each other (Ω1 = Ω2, or Ω1 = 0 against the world), splitting a
// lever arm between the two bodies as they like. For such a row (together_only) only the angular
// part common to both bodies is held against the derivative: J1a + J2a with body 2, nothing
// without it.
struct RowError {
    double g;
    double erp;
    bool together_only = false;
};

struct JointRowCase {
    std::string name; // a gtest name: letters, digits and underscores
    std::vector<Attachment> attachments{Attachment::TwoBodies, Attachment::ToWorld, Attachment::Reversed};
    // Makes the joint in w, attaches it to A and B as `attachment` says, sets its geometry and
    // parameters, and moves the bodies along the joint's free motions so that the constraints
    // hold (a stop may be left active so that its row is written). `random` picks anchors, axes
    // and displacements.
    std::function<dJointID(dWorldID w, dBodyID A, dBodyID B, Attachment attachment, CaseRandom &random)> make;
    // The errors of rows first_row, first_row + 1, ... at the bodies' current poses, computed
    // independently of the rows (in double where it matters); worldERP is the one the runner
    // hands to getInfo2.
    std::function<std::vector<RowError>(dJointID j, dReal worldERP)> errors;
    int first_row = 0;
    double jacobian_tol = 2e-4;
    // Step of the central differences (translation and rotation).
    double fd_step = 1e-2;
    // Largest translation and rotation of the displacement for the right-hand side check.
    double displacement = 0.02;
};

// gtest shows a parameter it cannot print as its bytes; a case prints its name.
inline void PrintTo(const JointRowCase &c, std::ostream *os) { *os << c.name; }

// Returns the number of cases registered so far, for use as a static registrar.
int RegisterJointRowCase(const JointRowCase &c);
const std::vector<JointRowCase> &JointRowCases();

// World-frame helpers for error functions, in double: the world position of a point given in a
// body's frame, and the world direction of a body-frame vector.
void BodyPoint(dBodyID b, const dReal local[3], double out[3]);
void BodyDirection(dBodyID b, const dReal local[3], double out[3]);

// The error that rows holding a recorded relative rotation qrel remove (q1⁻¹·q2, or q1⁻¹ against
// the world with b2 null): the rotation vector −2·R1·(q1⁻¹·q2·qrel⁻¹).xyz, taken the short way
// round. It grows as body 1 turns away from the recorded pose about a world axis.
void OrientationError(dBodyID b1, dBodyID b2, const dReal qrel[4], double out[3]);

// Body 1 and body 2 as the joint holds them (body 1 is the host's second body when reversed).
dBodyID JointBody1(dJointID j);
dBodyID JointBody2(dJointID j);

// Attaches j to A and B as `attachment` says.
void AttachAs(dJointID j, dBodyID A, dBodyID B, Attachment attachment);

// Turns body b by `angle` about the world line through `point` along the unit `axis`, keeping
// its velocity; moves its position accordingly.
void RotateBodyAbout(dBodyID b, const dReal point[3], const dReal axis[3], dReal angle);
// Moves body b by d.
void TranslateBody(dBodyID b, const dReal d[3]);

} // namespace korvtest

#endif
