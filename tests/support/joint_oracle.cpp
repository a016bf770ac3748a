/*
 * Captures the constraint rows a joint writes and computes independent derivatives to compare them
 * with. CaptureRows fills guarded buffers with sentinels, presets the elements the joint may
 * write, runs the three info calls in order and copies the rows out, noting any stray write.
 * FiniteDifferenceJacobian moves the bodies themselves and puts them back, so the error function
 * must read their live poses. ExpectJacobianNear compares the two results, which share one column
 * order, and FiniteDifferenceRate reuses the differences to turn body velocities into a rate.
 */
#include "support/joint_oracle.h"

#include <string.h>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "objects.h"
#include "joints/joint.h"

namespace korvtest {

namespace {

// A value no joint computes, so any write shows. Compared by bits, since it is written as is.
const dReal kSentinel = REAL(-12345.75);
// Differs from the preset -1 and from row indices 0 to 5, so a stray write of one of those is
// noticed.
const int kSentinelIndex = -777;
const int kGuard = 8; // elements before and after each buffer

bool isSentinel(dReal x)
{
    return memcmp(&x, &kSentinel, sizeof x) == 0;
}

} // namespace

JointRows CaptureRows(dJointID j, dReal fps, dReal erp, RowLayout layout)
{
    JointRows rows;

    dxJoint::SureMaxInfo sure;
    j->getSureMaxInfo(&sure);
    rows.max_m = sure.max_m;

    dxJoint::Info1 info1;
    j->getInfo1(&info1);
    // This must come before the buffers are used, since they and JointRows have room for 6 rows.
    // The early return leaves rows.m at 0 but keeps max_m.
    if (info1.m > 6 || info1.nub > info1.m) {
        ADD_FAILURE() << "getInfo1 gave m " << (int)info1.m << " nub " << (int)info1.nub;
        return rows;
    }
    rows.m = info1.m;
    rows.nub = info1.nub;
    const int m = rows.m;

    // Jacobian storage as the stepper would have it for this joint, with guards around it.
    dReal jbuf[kGuard + 6 * 16 + kGuard];
    dReal cbuf[kGuard + 6 + kGuard], cfmbuf[kGuard + 6 + kGuard], lobuf[kGuard + 6 + kGuard],
        hibuf[kGuard + 6 + kGuard];
    int fbuf[kGuard + 6 + kGuard];
    for (dReal &x : jbuf) x = kSentinel;
    for (int i = 0; i < kGuard + 6 + kGuard; i++) {
        cbuf[i] = cfmbuf[i] = lobuf[i] = hibuf[i] = kSentinel;
        fbuf[i] = kSentinelIndex;
    }
    dReal *const J = jbuf + kGuard;

    dxJoint::Info2Descr info;
    if (layout == RowLayout::Exact) {
        info.rowskip = 8;
        info.J1l = J;
        info.J1a = J + 4;
        // Body 2's block follows m rows of 8. With m = 6 it starts at 48 and ends at 96, exactly
        // the 6 * 16 elements between the guards.
        info.J2l = J + 8 * m;
        info.J2a = info.J2l + 4;
    } else {
        // Six rows take 72 of the 96 elements here; the rest keep the sentinel and act as further
        // guard.
        info.rowskip = 12;
        info.J1l = J;
        info.J1a = J + 3;
        info.J2l = J + 6;
        info.J2a = J + 9;
    }
    info.c = cbuf + kGuard;
    info.cfm = cfmbuf + kGuard;
    info.lo = lobuf + kGuard;
    info.hi = hibuf + kGuard;
    info.findex = fbuf + kGuard;

    dReal *const parts[4] = {info.J1l, info.J1a, info.J2l, info.J2a};
    const dReal world_cfm = dWorldGetCFM(j->world);
    // Only three elements of each part are preset. In the exact layout elements 3 and 7 of a row
    // therefore keep the sentinel, and a write to that padding shows.
    for (int i = 0; i < m; i++) {
        for (dReal *part : parts) {
            for (int k = 0; k < 3; k++) {
                part[i * info.rowskip + k] = 0;
            }
        }
        info.c[i] = 0;
        info.cfm[i] = world_cfm;
        info.lo[i] = -dInfinity;
        info.hi[i] = dInfinity;
        info.findex[i] = -1;
    }

    // A joint without rows this step is never asked for them.
    if (m > 0) {
        j->getInfo2(fps, erp, &info);
    }

    for (int i = 0; i < m; i++) {
        for (int p = 0; p < 4; p++) {
            for (int k = 0; k < 3; k++) {
                rows.J[i][3 * p + k] = parts[p][i * info.rowskip + k];
            }
        }
        rows.c[i] = info.c[i];
        rows.cfm[i] = info.cfm[i];
        rows.lo[i] = info.lo[i];
        rows.hi[i] = info.hi[i];
        rows.findex[i] = info.findex[i];
    }

    // Everything that is not an element of the m rows must still hold the sentinel.
    bool inside = true;
    // Marks elements by their offset in jbuf, which serves both layouts. For the exact layout with
    // m = 1 these are 8-10, 12-14, 16-18 and 20-22.
    bool is_row_element[kGuard + 6 * 16 + kGuard] = {};
    for (int i = 0; i < m; i++) {
        for (dReal *part : parts) {
            for (int k = 0; k < 3; k++) {
                is_row_element[(part + i * info.rowskip + k) - jbuf] = true;
            }
        }
    }
    for (int i = 0; i < kGuard + 6 * 16 + kGuard; i++) {
        if (!is_row_element[i] && !isSentinel(jbuf[i])) {
            inside = false;
        }
    }
    for (int i = 0; i < kGuard + 6 + kGuard; i++) {
        // With m = 2 the row elements are 8 and 9; the unused rows 10 to 13 are checked along with
        // the guards.
        const bool row_element = i >= kGuard && i < kGuard + m;
        if (!row_element && (!isSentinel(cbuf[i]) || !isSentinel(cfmbuf[i]) || !isSentinel(lobuf[i]) ||
                             !isSentinel(hibuf[i]) || fbuf[i] != kSentinelIndex)) {
            inside = false;
        }
    }
    rows.stayedInside = inside;
    return rows;
}

namespace {

struct SavedPose {
    dVector3 pos;
    dQuaternion q;
    dMatrix3 R;
};

SavedPose savePose(dBodyID b)
{
    SavedPose s;
    memcpy(s.pos, b->posr.pos, sizeof s.pos);
    memcpy(s.q, b->q, sizeof s.q);
    memcpy(s.R, b->posr.R, sizeof s.R);
    return s;
}

void restorePose(dBodyID b, const SavedPose &s)
{
    dBodySetPosition(b, s.pos[0], s.pos[1], s.pos[2]);
    dBodySetQuaternion(b, s.q);
    // The setters recompute R from q; the original may differ in its last bits.
    memcpy(b->posr.R, s.R, sizeof s.R);
    // Has to follow dBodySetQuaternion, so that the saved bits replace whatever the setter stored.
    memcpy(b->q, s.q, sizeof s.q);
}

// Moves the body by `amount` along (translation) or about (rotation) world axis k.
void perturb(dBodyID b, const SavedPose &s, int k, bool rotation, double amount)
{
    // Starts from the saved pose, not the current one, so a call with -h straight after one with
    // +h ends at -h and not back at the start.
    if (!rotation) {
        dReal p[3] = {s.pos[0], s.pos[1], s.pos[2]};
        p[k] += (dReal)amount;
        dBodySetPosition(b, p[0], p[1], p[2]);
    } else {
        dReal axis[3] = {0, 0, 0};
        axis[k] = 1;
        dQuaternion dq, q;
        dQFromAxisAndAngle(dq, axis[0], axis[1], axis[2], (dReal)amount);
        // Multiplying by dq on the left turns the body about the world axis; the other order would
        // turn it about its own axis.
        dQMultiply0(q, dq, s.q);
        dBodySetQuaternion(b, q);
    }
}

} // namespace

std::vector<JacobianRow> FiniteDifferenceJacobian(dBodyID b1, dBodyID b2, const PositionError &g, double h)
{
    // This call at the unmoved pose fixes the row count. Later calls of g must return at least as
    // many elements, because they are indexed up to it.
    const size_t rows = g().size();
    std::vector<JacobianRow> J(rows);
    for (JacobianRow &row : J) {
        row.fill(0);
    }

    dBodyID bodies[2] = {b1, b2};
    for (int side = 0; side < 2; side++) {
        dBodyID b = bodies[side];
        if (b == NULL) {
            continue;
        }
        const SavedPose saved = savePose(b);
        for (int rotation = 0; rotation < 2; rotation++) {
            for (int k = 0; k < 3; k++) {
                perturb(b, saved, k, rotation != 0, h);
                const std::vector<double> plus = g();
                perturb(b, saved, k, rotation != 0, -h);
                const std::vector<double> minus = g();
                // Restoring before the next axis keeps the motions separate: a translation sets
                // only the position and would otherwise keep the last rotation.
                restorePose(b, saved);
                // For example, body 2 (side 1) turning about y (k = 1) gives 6 + 3 + 1 = 10, which
                // is J2a[1].
                const int column = 6 * side + 3 * rotation + k;
                for (size_t i = 0; i < rows; i++) {
                    // Even-order terms cancel in the difference: for g = x * x at x = 1 with h =
                    // 0.01 it gives (1.0201 - 0.9801) / 0.02 = 2, the exact slope.
                    J[i][column] = (plus[i] - minus[i]) / (2 * h);
                }
            }
        }
    }
    return J;
}

void ExpectJacobianNear(const JointRows &rows, int first_row, const std::vector<JacobianRow> &numeric, double tol)
{
    static const char *const part_names[4] = {"J1l", "J1a", "J2l", "J2a"};
    for (size_t i = 0; i < numeric.size(); i++) {
        const int row = first_row + (int)i;
        // Stops before reading a row the joint did not report. After a failed capture m is 0, so a
        // nonempty numeric fails here too.
        ASSERT_LT(row, rows.m);
        for (int col = 0; col < 12; col++) {
            EXPECT_NEAR(rows.J[row][col], numeric[i][col], tol)
                << "row " << row << " " << part_names[col / 3] << "[" << col % 3 << "]";
        }
    }
}

// Applies the chain rule: f is wrapped as a one-row error, and its derivatives are multiplied by
// the matching velocities and summed. If f is body 1's x position and that body moves at 2 along
// x, column 0 is 1 and the rate is 2.
double FiniteDifferenceRate(dBodyID b1, dBodyID b2, const std::function<double()> &f, double h)
{
    const std::vector<JacobianRow> J = FiniteDifferenceJacobian(b1, b2, [&]() { return std::vector<double>{f()}; }, h);
    dBodyID bodies[2] = {b1, b2};
    double rate = 0;
    for (int side = 0; side < 2; side++) {
        if (bodies[side] == NULL) {
            continue;
        }
        const dReal *v = dBodyGetLinearVel(bodies[side]);
        const dReal *w = dBodyGetAngularVel(bodies[side]);
        for (int k = 0; k < 3; k++) {
            rate += J[0][6 * side + k] * v[k] + J[0][6 * side + 3 + k] * w[k];
        }
    }
    return rate;
}

} // namespace korvtest
