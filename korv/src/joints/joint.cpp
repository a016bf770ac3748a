// The joint base class, the shared row builders, frame and angle functions, and the limit-motor.

#include <korv/korvmath.h>
#include "checks.h"
#include "korvmath.h"
#include "objects.h"
#include "util.h"
#include "joint.h"

// ---- The base class ----

dxJoint::dxJoint(dxWorld *w) : dObject(w)
{
    dIASSERT(w);
    flags = 0;
    node[0].joint = this;
    node[0].body = NULL;
    node[0].next = NULL;
    node[1].joint = this;
    node[1].body = NULL;
    node[1].next = NULL;
    for (int i = 0; i < 6; i++) {
        lambda[i] = 0;
    }
    addObjectToList(this, reinterpret_cast<dObject **>(&w->firstjoint));
    w->nj++;
    feedback = NULL;
}

dxJoint::~dxJoint() {}

void dxJoint::setRelativeValues() {}

// ---- Row builders ----

// With a1 = R1·anchor1 and a2 = R2·anchor2 the anchors sit at p1 + a1 and p2 + a2 and move with
//     d/dt (p1 + a1) = V1 + Ω1 × a1 = V1 − [a1]×·Ω1,
// so the error e = (p2 + a2) − (p1 + a1) changes at −(J·v) with the rows
//     J1l = I, J1a = −[a1]×, J2l = −I, J2a = +[a2]×.
// Asking J·v = k·e with k = fps·erp removes the fraction erp of the error in one step.
void setBall(dxJoint *joint, dReal fps, dReal erp, const dxJoint::Info2Descr *info, dVector3 anchor1,
             dVector3 anchor2)
{
    const int s = info->rowskip;
    const int s2 = 2 * s;
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;

    info->J1l[0] = 1;
    info->J1l[s + 1] = 1;
    info->J1l[s2 + 2] = 1;

    dVector3 a1, a2;
    dMultiply0_331(a1, b1->posr.R, anchor1);
    dSetCrossMatrixMinus(info->J1a, a1, s);

    if (b2 != NULL) {
        info->J2l[0] = -1;
        info->J2l[s + 1] = -1;
        info->J2l[s2 + 2] = -1;
        dMultiply0_331(a2, b2->posr.R, anchor2);
        dSetCrossMatrixPlus(info->J2a, a2, s);
    }

    const dReal k = fps * erp;
    const dReal *p1 = b1->posr.pos;
    if (b2 != NULL) {
        const dReal *p2 = b2->posr.pos;
        for (int i = 0; i < 3; i++) {
            info->c[i] = (((p2[i] + a2[i]) - a1[i]) - p1[i]) * k;
        }
    } else {
        for (int i = 0; i < 3; i++) {
            info->c[i] = ((anchor2[i] - a1[i]) - p1[i]) * k;
        }
    }
}

// The rows of setBall turned into the orthonormal basis (axis, q1, q2): a row along a unit
// direction u has J1l = u and J1a = a1 × u (since u·(Ω1 × a1) = (a1 × u)·Ω1), and its error is the
// component u·d of the separation d. The axis row gets its own error reduction.
void setBall2(dxJoint *joint, dReal fps, dReal erp, const dxJoint::Info2Descr *info, dVector3 anchor1,
              dVector3 anchor2, dVector3 axis, dReal erp1)
{
    const int s = info->rowskip;
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;

    dVector3 q1, q2;
    dPlaneSpace(axis, q1, q2);

    dCopyVector3(info->J1l, axis);
    dCopyVector3(info->J1l + s, q1);
    dCopyVector3(info->J1l + 2 * s, q2);

    dVector3 a1, a2;
    dMultiply0_331(a1, b1->posr.R, anchor1);
    dCalcVectorCross3(info->J1a, a1, axis);
    dCalcVectorCross3(info->J1a + s, a1, q1);
    dCalcVectorCross3(info->J1a + 2 * s, a1, q2);

    if (b2 != NULL) {
        dCopyNegatedVector3(info->J2l, axis);
        dCopyNegatedVector3(info->J2l + s, q1);
        dCopyNegatedVector3(info->J2l + 2 * s, q2);
        dMultiply0_331(a2, b2->posr.R, anchor2);
        dReal *J2a = info->J2a;
        dCalcVectorCross3(J2a, a2, axis);
        dNegateVector3(J2a);
        dCalcVectorCross3(J2a + s, a2, q1);
        dNegateVector3(J2a + s);
        dCalcVectorCross3(J2a + 2 * s, a2, q2);
        dNegateVector3(J2a + 2 * s);
    }

    const dReal k1 = fps * erp1;
    const dReal k = fps * erp;

    dVector3 d;
    dAddVectors3(a1, a1, b1->posr.pos);
    if (b2 != NULL) {
        dAddVectors3(a2, a2, b2->posr.pos);
        dSubtractVectors3(d, a2, a1);
    } else {
        dSubtractVectors3(d, anchor2, a1);
    }
    info->c[0] = dCalcVectorDot3(axis, d) * k1;
    info->c[1] = dCalcVectorDot3(q1, d) * k;
    info->c[2] = dCalcVectorDot3(q2, d) * k;
}

// The orientation error is the rotation qerr = q1⁻¹·q2·qrel⁻¹ (q1⁻¹·qrel⁻¹ against the world),
// which is the identity at the recorded pose. For a small rotation by the angle θ about the unit
// axis u, qerr ≈ (1, ½θ·u), so 2·(qerr.x, qerr.y, qerr.z) is the rotation vector in body 1's frame
// and R1 turns it into world coordinates. Taking the short way round (w ≥ 0) keeps the correction
// below half a turn. The rows Ω1 − Ω2 = c then turn body 1 towards the recorded pose.
void setFixedOrientation(dxJoint *joint, dReal fps, dReal erp, const dxJoint::Info2Descr *info, dQuaternion qrel,
                         int start_row)
{
    const int s = info->rowskip;
    const int start_index = start_row * s;
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;

    info->J1a[start_index] = 1;
    info->J1a[start_index + s + 1] = 1;
    info->J1a[start_index + 2 * s + 2] = 1;
    if (b2 != NULL) {
        info->J2a[start_index] = -1;
        info->J2a[start_index + s + 1] = -1;
        info->J2a[start_index + 2 * s + 2] = -1;
    }

    dQuaternion qerr, e;
    if (b2 != NULL) {
        dQuaternion qq;
        dQMultiply1(qq, b1->q, b2->q);
        dQMultiply2(qerr, qq, qrel);
    } else {
        dQMultiply3(qerr, b1->q, qrel);
    }
    if (qerr[0] < 0) {
        qerr[1] = -qerr[1];
        qerr[2] = -qerr[2];
        qerr[3] = -qerr[3];
    }
    dMultiply0_331(e, b1->posr.R, qerr + 1);

    const dReal k = fps * erp;
    info->c[start_row] = (k + k) * e[0];
    info->c[start_row + 1] = (k + k) * e[1];
    info->c[start_row + 2] = (k + k) * e[2];
}

// ---- Frames ----

void setAnchors(dxJoint *j, dReal x, dReal y, dReal z, dVector3 anchor1, dVector3 anchor2)
{
    dxBody *b1 = j->node[0].body;
    dxBody *b2 = j->node[1].body;
    if (b1 != NULL) {
        dVector3 q;
        q[0] = x - b1->posr.pos[0];
        q[1] = y - b1->posr.pos[1];
        q[2] = z - b1->posr.pos[2];
        q[3] = 0;
        dMultiply1_331(anchor1, b1->posr.R, q);
        if (b2 != NULL) {
            q[0] = x - b2->posr.pos[0];
            q[1] = y - b2->posr.pos[1];
            q[2] = z - b2->posr.pos[2];
            q[3] = 0;
            dMultiply1_331(anchor2, b2->posr.R, q);
        } else {
            anchor2[0] = x;
            anchor2[1] = y;
            anchor2[2] = z;
        }
    }
    anchor1[3] = 0;
    anchor2[3] = 0;
}

void setAxes(dxJoint *j, dReal x, dReal y, dReal z, dVector3 axis1, dVector3 axis2)
{
    dxBody *b1 = j->node[0].body;
    dxBody *b2 = j->node[1].body;
    if (b1 == NULL) {
        return;
    }
    dVector3 n;
    n[0] = x;
    n[1] = y;
    n[2] = z;
    n[3] = 0;
    _dNormalize3(n);
    if (axis1 != NULL) {
        dMultiply1_331(axis1, b1->posr.R, n);
        axis1[3] = 0;
    }
    if (axis2 != NULL) {
        if (b2 != NULL) {
            dMultiply1_331(axis2, b2->posr.R, n);
        } else {
            dCopyVector3(axis2, n);
        }
        axis2[3] = 0;
    }
}

void getAnchor(dxJoint *j, dVector3 result, dVector3 anchor1)
{
    dxBody *b1 = j->node[0].body;
    if (b1 != NULL) {
        dMultiply0_331(result, b1->posr.R, anchor1);
        dAddVectors3(result, result, b1->posr.pos);
    }
}

void getAnchor2(dxJoint *j, dVector3 result, dVector3 anchor2)
{
    dxBody *b2 = j->node[1].body;
    if (b2 != NULL) {
        dMultiply0_331(result, b2->posr.R, anchor2);
        dAddVectors3(result, result, b2->posr.pos);
    } else {
        dCopyVector3(result, anchor2);
    }
}

void getHostAnchor1(dxJoint *j, dVector3 result, dVector3 anchor1, dVector3 anchor2)
{
    if (j->flags & dJOINT_REVERSE) {
        getAnchor2(j, result, anchor2);
    } else {
        getAnchor(j, result, anchor1);
    }
}

void getHostAnchor2(dxJoint *j, dVector3 result, dVector3 anchor1, dVector3 anchor2)
{
    if (j->flags & dJOINT_REVERSE) {
        getAnchor(j, result, anchor1);
    } else {
        getAnchor2(j, result, anchor2);
    }
}

void getAxis(dxJoint *j, dVector3 result, dVector3 axis1)
{
    dxBody *b1 = j->node[0].body;
    if (b1 != NULL) {
        dMultiply0_331(result, b1->posr.R, axis1);
    }
}

void getAxis2(dxJoint *j, dVector3 result, dVector3 axis2)
{
    dxBody *b2 = j->node[1].body;
    if (b2 != NULL) {
        dMultiply0_331(result, b2->posr.R, axis2);
    } else {
        dCopyVector3(result, axis2);
    }
}

// ---- Angles ----

dReal getHingeAngle(dxBody *body1, dxBody *body2, dVector3 axis, const dQuaternion q_initial)
{
    dQuaternion qrel;
    if (body2 != NULL) {
        dQuaternion qq;
        dQMultiply1(qq, body1->q, body2->q);
        dQMultiply2(qrel, qq, q_initial);
    } else {
        dQMultiply3(qrel, body1->q, q_initial);
    }
    return getHingeAngleFromRelativeQuat(qrel, axis);
}

// A rotation by θ about u is the quaternion (cos ½θ, sin ½θ·u). The vector part has length
// |sin ½θ| whatever the sign of θ, so its direction against the axis decides the sign: along the
// axis θ = 2·atan2(|v|, w), against it the same rotation reads as 2π − θ about the axis. Angles
// past π are brought back into [−π, π).
dReal getHingeAngleFromRelativeQuat(dQuaternion qrel, dVector3 axis)
{
    const dReal cost2 = qrel[0];
    const dReal sint2 = dSqrt(qrel[1] * qrel[1] + qrel[2] * qrel[2] + qrel[3] * qrel[3]);
    dReal theta = (dCalcVectorDot3(qrel + 1, axis) >= 0) ? (2 * dAtan2(sint2, cost2))
                                                           : (2 * dAtan2(sint2, -cost2));
    if ((double)theta > 3.141592653589793) {
        theta -= (dReal)(2 * 3.141592653589793);
    }
    return -theta;
}

// ---- Limit and motor ----

void dxJointLimitMotor::init(dxWorld *world)
{
    vel = 0;
    fmax = 0;
    lostop = -dInfinity;
    histop = dInfinity;
    fudge_factor = 1;
    normal_cfm = world->global_cfm;
    stop_erp = world->global_erp;
    stop_cfm = world->global_cfm;
    bounce = 0;
    limit = 0;
    limit_err = 0;
}

void dxJointLimitMotor::set(int num, dReal value)
{
    switch (num) {
    case dParamLoStop:
        lostop = value;
        break;
    case dParamHiStop:
        histop = value;
        break;
    case dParamVel:
        vel = value;
        break;
    case dParamFMax:
        if (value >= 0) {
            fmax = value;
        }
        break;
    case dParamFudgeFactor:
        if (value >= 0 && value <= 1) {
            fudge_factor = value;
        }
        break;
    case dParamBounce:
        bounce = value;
        break;
    case dParamCFM:
        normal_cfm = value;
        break;
    case dParamStopERP:
        stop_erp = value;
        break;
    case dParamStopCFM:
        stop_cfm = value;
        break;
    default:
        break;
    }
}

dReal dxJointLimitMotor::get(int num) const
{
    switch (num) {
    case dParamLoStop:
        return lostop;
    case dParamHiStop:
        return histop;
    case dParamVel:
        return vel;
    case dParamFMax:
        return fmax;
    case dParamFudgeFactor:
        return fudge_factor;
    case dParamBounce:
        return bounce;
    case dParamCFM:
        return normal_cfm;
    case dParamStopERP:
        return stop_erp;
    case dParamStopCFM:
        return stop_cfm;
    default:
        return 0;
    }
}

int dxJointLimitMotor::testRotationalLimit(dReal angle)
{
    if (angle <= lostop) {
        limit = 1;
        limit_err = angle - lostop;
        return 1;
    }
    if (angle >= histop) {
        limit = 2;
        limit_err = angle - histop;
        return 1;
    }
    limit = 0;
    return 0;
}

namespace {

// The motor force when it rests on a stop. The row then acts as the stop, so the motor cannot be
// part of it; its force goes straight onto the bodies instead, signed so that it drives the
// coordinate towards vel (a motor at rest pushes against the high stop it sits on). Pushing away
// from the stop is scaled by the fudge factor, which tempers the jump when the stop lets go.
dReal LimitMotorDirectForce(const dxJointLimitMotor *lm)
{
    dReal fm = lm->fmax;
    if (lm->vel > 0 || (lm->vel == 0 && lm->limit == 2)) {
        fm = -fm;
    }
    if ((lm->limit == 1 && lm->vel > 0) || (lm->limit == 2 && lm->vel < 0)) {
        fm *= lm->fudge_factor;
    }
    return fm;
}

// The stop part of a row, shared by both row kinds: the error term, the stop's softness, the
// one-sided bounds and restitution. v is the row's current relative velocity along ax1 as the
// caller measures it.
void WriteLimitMotorStopRow(const dxJointLimitMotor *lm, dReal fps, const dxJoint::Info2Descr *info, int row, dReal v)
{
    info->c[row] = -(lm->stop_erp * fps) * lm->limit_err;
    info->cfm[row] = lm->stop_cfm;

    if (lm->lostop == lm->histop) {
        // Locked between equal stops: the row holds in both directions and cannot bounce.
        info->lo[row] = -dInfinity;
        info->hi[row] = dInfinity;
        return;
    }

    if (lm->limit == 1) {
        info->lo[row] = 0;
        info->hi[row] = dInfinity;
    } else {
        info->lo[row] = -dInfinity;
        info->hi[row] = 0;
    }

    // Restitution: reverse the fraction `bounce` of the approach velocity, unless the error
    // correction already asks for more.
    if (lm->bounce > 0) {
        if (lm->limit == 1) {
            if (v < 0) {
                const dReal newc = -lm->bounce * v;
                if (newc > info->c[row]) {
                    info->c[row] = newc;
                }
            }
        } else {
            if (v > 0) {
                const dReal newc = -lm->bounce * v;
                if (newc < info->c[row]) {
                    info->c[row] = newc;
                }
            }
        }
    }
}

// The motor part of a row, shared by both row kinds. Equal stops lock the coordinate: no motor can
// move it. A powered row without a stop is the motor itself; one resting on a stop hands the
// motor's direct force fm to pushBodies(fm), which puts it onto the bodies.
template <class PushBodies>
void WriteLimitMotorPoweredRow(const dxJointLimitMotor *lm, dxBody *b1, const dxJoint::Info2Descr *info,
                               int row, int powered, PushBodies pushBodies)
{
    if (lm->limit != 0 && lm->lostop == lm->histop) {
        powered = 0;
    }

    if (powered) {
        info->cfm[row] = lm->normal_cfm;
        if (lm->limit == 0) {
            info->c[row] = lm->vel;
            info->lo[row] = -lm->fmax;
            info->hi[row] = lm->fmax;
        } else {
            const dReal fm = LimitMotorDirectForce(lm);

            // Islands are stepped side by side and rows are built on several threads; the pushes
            // onto the bodies' accumulators (of either row kind) go one at a time.
            dxWorldProcessContext *world_process_context = b1->world->UnsafeGetWorldProcessingContext();
            world_process_context->LockForAddLimotSerialization();
            pushBodies(fm);
            world_process_context->UnlockForAddLimotSerialization();
        }
    }
}

} // namespace

int dxJointLimitMotor::addLimot(dxJoint *joint, dReal fps, const dxJoint::Info2Descr *info, int row,
                                const dReal *ax1, int rotational)
{
    int powered = fmax > 0;
    if (!powered && limit == 0) {
        return 0;
    }

    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    const int srow = row * info->rowskip;

    dReal *J1 = rotational ? info->J1a : info->J1l;
    dReal *J2 = rotational ? info->J2a : info->J2l;
    dCopyVector3(J1 + srow, ax1);
    if (b2 != NULL) {
        dCopyNegatedVector3(J2 + srow, ax1);
    }

    // A force f·ax1 between the bodies acts at their midpoint, so a linear row between two bodies
    // also turns each of them about its centre: with c = ½·(p2 − p1) the lever arm of body 1 is c
    // and that of body 2 is −c, and both angular parts come out as c × ax1.
    dVector3 ltd = {0, 0, 0, 0};
    if (!rotational && b2 != NULL) {
        dVector3 c;
        c[0] = REAL(0.5) * (b2->posr.pos[0] - b1->posr.pos[0]);
        c[1] = REAL(0.5) * (b2->posr.pos[1] - b1->posr.pos[1]);
        c[2] = REAL(0.5) * (b2->posr.pos[2] - b1->posr.pos[2]);
        dCalcVectorCross3(ltd, c, ax1);
        dCopyVector3(info->J1a + srow, ltd);
        dCopyVector3(info->J2a + srow, ltd);
    }

    WriteLimitMotorPoweredRow(this, b1, info, row, powered, [&](dReal fm) {
        if (rotational) {
            if (b2 != NULL) {
                dBodyAddTorque(b2, fm * ax1[0], fm * ax1[1], fm * ax1[2]);
            }
            dBodyAddTorque(b1, -fm * ax1[0], -fm * ax1[1], -fm * ax1[2]);
        } else {
            if (b2 != NULL) {
                dBodyAddTorque(b1, -fm * ltd[0], -fm * ltd[1], -fm * ltd[2]);
                dBodyAddTorque(b2, -fm * ltd[0], -fm * ltd[1], -fm * ltd[2]);
                dBodyAddForce(b2, fm * ax1[0], fm * ax1[1], fm * ax1[2]);
            }
            dBodyAddForce(b1, -fm * ax1[0], -fm * ax1[1], -fm * ax1[2]);
        }
    });

    if (limit != 0) {
        dReal v = 0;
        if (bounce > 0) {
            const dReal *v1 = rotational ? b1->avel : b1->lvel;
            v = dCalcVectorDot3(v1, ax1);
            if (b2 != NULL) {
                const dReal *v2 = rotational ? b2->avel : b2->lvel;
                v -= dCalcVectorDot3(v2, ax1);
            }
        }
        WriteLimitMotorStopRow(this, fps, info, row, v);
    }
    return 1;
}

int dxJointLimitMotor::addTwoPointLimot(dxJoint *joint, dReal fps, const dxJoint::Info2Descr *info, int row,
                                        const dReal *ax1, const dReal *pt1, const dReal *pt2)
{
    int powered = fmax > 0;
    if (!powered && limit == 0) {
        return 0;
    }

    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    const int srow = row * info->rowskip;

    // A force along ax1 applied at the points pt1 and pt2 (lever arms from the bodies' centres).
    dReal *J1l = info->J1l + srow;
    dReal *J1a = info->J1a + srow;
    dReal *J2l = info->J2l + srow;
    dReal *J2a = info->J2a + srow;
    dCopyVector3(J1l, ax1);
    dCalcVectorCross3(J1a, pt1, ax1);
    if (b2 != NULL) {
        dVector3 neg_ax1;
        dCopyNegatedVector3(neg_ax1, ax1);
        dCopyVector3(J2l, neg_ax1);
        dCalcVectorCross3(J2a, pt2, neg_ax1);
    }

    WriteLimitMotorPoweredRow(this, b1, info, row, powered, [&](dReal fm) {
        dBodyAddForce(b1, -fm * ax1[0], -fm * ax1[1], -fm * ax1[2]);
        dBodyAddTorque(b1, -fm * J1a[0], -fm * J1a[1], -fm * J1a[2]);
        if (b2 != NULL) {
            dBodyAddForce(b2, fm * ax1[0], fm * ax1[1], fm * ax1[2]);
            dBodyAddTorque(b2, -fm * J2a[0], -fm * J2a[1], -fm * J2a[2]);
        }
    });

    if (limit != 0) {
        dReal v = 0;
        if (bounce > 0) {
            v = dCalcVectorDot3(b1->lvel, J1l) + dCalcVectorDot3(b1->avel, J1a);
            if (b2 != NULL) {
                v += dCalcVectorDot3(b2->lvel, J2l) + dCalcVectorDot3(b2->avel, J2a);
            }
        }
        WriteLimitMotorStopRow(this, fps, info, row, v);
    }
    return 1;
}
