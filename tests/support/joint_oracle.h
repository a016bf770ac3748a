// Oracles for a joint's constraint rows: the rows as a stepper receives them, and a
// finite-difference Jacobian to hold them against.
//
// A joint row i promises J_i·v = c_i, where v = (V1, Ω1, V2, Ω2). If g(x) is the position error
// that the row removes (zero when the constraint holds), the row's Jacobian is ∂g_i/∂x along the
// six motions of each body, translations along and rotations about the world axes, and a row with
// error reduction asks c_i = −fps·erp·g_i.
#ifndef KORV_TESTS_SUPPORT_JOINT_ORACLE_H
#define KORV_TESTS_SUPPORT_JOINT_ORACLE_H

#include <array>
#include <functional>
#include <vector>
#include <korv/common.h>
#include <korv/objects.h>

namespace korvtest {

// How the two steppers lay rows out: the exact stepper with rowskip 8, body 1's rows of a joint
// followed by body 2's (linear part at 0, angular at 4 of each row); the iterative stepper with
// rowskip 12 and the four parts of a row side by side (J1l, J1a, J2l, J2a at 0, 3, 6, 9).
enum class RowLayout { Exact, Iterative };

// Column order of a Jacobian row here: J1l (0-2), J1a (3-5), J2l (6-8), J2a (9-11).
typedef std::array<double, 12> JacobianRow;

struct JointRows {
    int max_m = 0; // getSureMaxInfo
    int m = 0;     // getInfo1
    int nub = 0;
    JacobianRow J[6] = {};
    dReal c[6] = {}, cfm[6] = {}, lo[6] = {}, hi[6] = {};
    int findex[6] = {};
    // Nothing outside the m rows' own elements was written: no pad of the exact layout, no row at
    // or beyond m, nothing before or after the buffers.
    bool stayedInside = true;
};

// Runs getSureMaxInfo, getInfo1 and getInfo2 as a stepper does: every element of the m rows is
// preset (Jacobian and c zero, cfm the world's CFM, lo −∞, hi +∞, findex −1) and the rows are
// laid out as `layout` says. Fails the test (and returns m = 0) when getInfo1 reports more than
// 6 rows or more unbounded rows than rows.
JointRows CaptureRows(dJointID j, dReal fps, dReal erp, RowLayout layout = RowLayout::Exact);

// g evaluated at the bodies' current poses.
typedef std::function<std::vector<double>()> PositionError;

// Central differences of g: each body is moved by ±h along each world axis and turned by ±h
// radians about each world axis (rotation applied in the world frame: R' = Rot(axis, ±h)·R), and
// restored exactly afterwards. b2 may be null (its columns stay 0). One row per element of g.
std::vector<JacobianRow> FiniteDifferenceJacobian(dBodyID b1, dBodyID b2, const PositionError &g,
                                                  double h = 1e-2);

// The rate of a scalar coordinate f of the bodies' poses at their present velocities: the
// finite-difference Jacobian of f times (V1, Ω1, V2, Ω2). b2 may be null.
double FiniteDifferenceRate(dBodyID b1, dBodyID b2, const std::function<double()> &f, double h = 1e-3);

// Expects rows first_row .. first_row + numeric.size() − 1 of `rows` to match `numeric` within
// tol, element by element, naming the row and column of every mismatch.
void ExpectJacobianNear(const JointRows &rows, int first_row, const std::vector<JacobianRow> &numeric,
                        double tol);

} // namespace korvtest

#endif
