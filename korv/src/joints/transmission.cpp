// Transmission joint: contact geometry of the three modes, phase tracking, the coupling row with
// backlash, and the interface functions.

#include <math.h>
#include <korv/korvmath.h>
#include <korv/objects.h>
#include "checks.h"
#include "objects.h"
#include "transmission.h"

static const double PI_D = 3.141592653589793;
static const double TWO_PI_D = 6.283185307179586;
static const dReal TWO_PI_S = REAL(6.2831855);
// Centres closer than this coincide.
static const dReal MIN_LENGTH = REAL(1e-7);
// Two unit directions whose cross product is shorter than this are parallel: the rounding of
// body-frame axes alone leaves a cross product of about 1e-7, a direction the row cannot use.
static const dReal MIN_SINE = REAL(1e-4);

dxJointTransmission::dxJointTransmission(dxWorld *w) : dxJoint(w)
{
    flags |= dJOINT_TWOBODIES;
    mode = dTransmissionParallelAxes;
    update = 1;
    cfm = world->global_cfm;
    erp = world->global_erp;
    for (int i = 0; i < 2; i++) {
        dSetZero(anchors[i], 4);
        dSetZero(axes[i], 4);
        axes[i][0] = 1;
        radii[i] = 0;
        // Read before the first step, contacts and phases are zeros.
        dSetZero(contacts[i], 4);
        dSetZero(reference[i], 12);
        phase[i] = 0;
        dSetZero(row_points[i], 4);
        dSetZero(row_directions[i], 4);
    }
    backlash = 0;
    ratio = 1;
    row_kind = NoRow;
    delta = 0;
    phase_interval = 0;
}

void dxJointTransmission::getSureMaxInfo(SureMaxInfo *info)
{
    info->max_m = 1;
}

int dxJointTransmission::type() const
{
    return dJointTypeTransmission;
}

size_t dxJointTransmission::size() const
{
    return sizeof(*this);
}

namespace {

dReal clamp(dReal x, dReal minX, dReal maxX)
{
    return x < minX ? minX : (x > maxX ? maxX : x);
}

bool TooShort(const dReal *v, dReal min_length)
{
    return !(dCalcVectorLength3(v) >= min_length);
}

} // namespace

// The world pose of each gear: centre a, axis n.
struct GearFrames {
    dVector3 a[2];
    dVector3 n[2];
};

namespace {

// Spur gears: the pitch circles touch on the centre line, dividing it as the radii do, so the
// contact point lies ratio/(1 + ratio) of the way from centre 1 to centre 2; each gear's contact
// direction is tangential to its pitch circle there, d × n.
bool ParallelAxesContacts(const GearFrames &g, dReal ratio, dVector3 c[2], dVector3 l[2])
{
    dIASSERT(ratio > 0);
    dVector3 d;
    dSubtractVectors3(d, g.a[1], g.a[0]);
    if (TooShort(d, MIN_LENGTH)) {
        return false;
    }
    dAddScaledVectors3(c[0], g.a[0], d, 1, ratio / (1 + ratio));
    dCopyVector3(c[1], c[0]);
    dNormalize3(d);
    for (int i = 0; i < 2; i++) {
        dCalcVectorCross3(l[i], d, g.n[i]);
        if (TooShort(l[i], MIN_SINE)) {
            return false;
        }
    }
    return true;
}

// Bevel gears: the gear planes n_i·x = n_i·a_i meet in a line along l = n0 × n1. O, the point of
// that line in the span of n0 and n1, solves n0·O = na0 and n1·O = na1 with O = α·n0 + β·n1:
//     α + β·nn = na0,  α·nn + β = na1  ⇒  α = (na0 − na1·nn)/(1 − nn²), β = (na1 − na0·nn)/(1 − nn²).
// Each gear's contact point is the foot of its centre on that line, O + ((a − O)·l)·l/|l|², with
// |l|² = 1 − nn². Projecting with the unnormalised l instead would scale the offset along the line
// by sin²θ and put the contact point off the pitch circle wherever the apex is away from the world
// origin (the radii then come out too long and the mismatch runs away). l itself stays
// unnormalised (|l| = sin θ for the angle θ between the axes): the row then scales the error
// reduction by 1/sin θ.
bool IntersectingAxesContacts(const GearFrames &g, dVector3 c[2], dVector3 l[2])
{
    dCalcVectorCross3(l[0], g.n[0], g.n[1]);
    dCopyVector3(l[1], l[0]);
    const dReal nn = dCalcVectorDot3(g.n[0], g.n[1]);
    const dReal det = 1 - nn * nn;
    if (!(det > 0) || TooShort(l[0], MIN_SINE)) {
        return false;
    }
    const dReal na0 = dCalcVectorDot3(g.n[0], g.a[0]);
    const dReal na1 = dCalcVectorDot3(g.n[1], g.a[1]);
    dVector3 O;
    dAddScaledVectors3(O, g.n[0], g.n[1], (na0 - na1 * nn) / det, (na1 - na0 * nn) / det);
    for (int i = 0; i < 2; i++) {
        dVector3 r;
        dSubtractVectors3(r, g.a[i], O);
        dAddScaledVectors3(c[i], O, l[i], 1, dCalcVectorDot3(r, l[i]) / det);
    }
    return true;
}

// Chain drive: the straight run of the chain touches both pitch circles. With d the unit vector
// from centre 2 to centre 1 (at distance m) and z = d × n, the run touches gear i at
//     c_i = a_i + r_i·e,  e = cos φ·d + sin φ·z,  cos φ = (r2 − r1)/m,
// the same direction e for both gears: then (c1 − c2)·e = m·cos φ + r1 − r2 = 0, so the run
// c1 − c2 is perpendicular to both radii, tangent to both circles. That is u = (r·cos φ, 0,
// r·sin φ) in the frame (d, n, z), taken as u.x·d + u.y·n + u.z·z. The contact direction runs
// along the chain, (c − a) × n.
bool ChainDriveContacts(const GearFrames &g, const dReal radii[2], dVector3 c[2], dVector3 l[2])
{
    if (!(radii[0] > 0 && radii[1] > 0)) {
        return false;
    }
    dVector3 d;
    dSubtractVectors3(d, g.a[0], g.a[1]);
    const dReal m = dCalcVectorLength3(d);
    if (!(m >= MIN_LENGTH)) {
        return false;
    }
    const dReal cosphi = clamp((radii[1] - radii[0]) / m, -1, 1);
    const dReal sinphi = dSqrt(1 - cosphi * cosphi);
    dNormalize3(d);
    for (int i = 0; i < 2; i++) {
        dVector3 z, r;
        dCalcVectorCross3(z, d, g.n[i]);
        if (TooShort(z, MIN_SINE)) {
            return false;
        }
        dAddScaledVectors3(r, d, z, radii[i] * cosphi, radii[i] * sinphi);
        dAddVectors3(c[i], g.a[i], r);
        dCalcVectorCross3(l[i], r, g.n[i]);
        if (TooShort(l[i], MIN_LENGTH)) {
            return false;
        }
        dNormalize3(l[i]);
    }
    return true;
}

// The chain's other run is the mirror image of the first in the plane that holds the centre line
// and the gear axis, the plane through the centres with normal w = n × (a1 − a2). The contact
// points are mirrored in that plane; the direction along the chain is mirrored and reversed, since
// the other run moves the opposite way.
bool ChainDriveOtherRun(const GearFrames &g, dVector3 c[2], dVector3 l[2])
{
    dVector3 centre_line;
    dSubtractVectors3(centre_line, g.a[0], g.a[1]);
    for (int i = 0; i < 2; i++) {
        dVector3 w, r;
        dCalcVectorCross3(w, g.n[i], centre_line);
        const dReal ww = dCalcVectorLengthSquare3(w);
        if (!(ww > 0)) {
            return false;
        }
        dSubtractVectors3(r, c[i], g.a[i]);
        dAddScaledVectors3(c[i], c[i], w, 1, -2 * dCalcVectorDot3(r, w) / ww);
        dAddScaledVectors3(l[i], l[i], w, -1, 2 * dCalcVectorDot3(l[i], w) / ww);
    }
    return true;
}

// The angle of the contact direction r (world) in a gear's reference frame. As the gear turns by
// +α about its axis, the contact point stays put in the world and so turns by −α in the gear's
// frame: the measured angle falls as the gear turns forward.
double ContactAngle(dxBody *b, const dReal reference[12], const dVector3 r)
{
    dVector3 s;
    dBodyVectorFromWorld(b, r[0], r[1], r[2], s);
    const double tx = dCalcVectorDot3(reference, s);
    const double ty = dCalcVectorDot3(reference + 4, s);
    return (dReal)atan2(ty, tx);
}

// Unwraps the measured angle theta (in (−π, π]) to the branch nearest the predicted phase.
// The prediction must follow the measured angle: a gear turning at ω about its axis for the time
// h since the last measurement moves its phase by −ω·h (see ContactAngle). Predicting +ω·h lets
// the unwrapping take the wrong branch, and the phase slip by 2π, once a step turns the gear by
// more than π/2. Returns false when the phase cannot be told (the nearest branch is π away).
bool TrackPhase(dReal &phase, double phase_hat, dReal theta)
{
    if (phase_hat > PI_D / 2) {
        if (theta < 0) {
            theta += TWO_PI_S;
        }
        theta += (dReal)(TWO_PI_D * floor(phase_hat / TWO_PI_D));
    } else if (phase_hat < -PI_D / 2) {
        if (theta > 0) {
            theta -= TWO_PI_S;
        }
        theta += (dReal)(TWO_PI_D * ceil(phase_hat / TWO_PI_D));
    }
    if (phase_hat - theta > PI_D) {
        phase = theta + TWO_PI_S;
    } else if (phase_hat - theta < -PI_D) {
        phase = theta - TWO_PI_S;
    } else {
        phase = theta;
    }
    return fabs(phase_hat - phase) < PI_D;
}

// The row below equates the speeds of the contact points along l:
//     l·(ω0·n0 × r0) − l·(ω1·n1 × r1) = σ0·ω0·|r0| − σ1·ω1·|r1|  (times |l|),
// with σi = ±1 the side of l on which n_i × r_i lies. A phase falls as its gear turns forward
// (φi' = −ωi), so the row is the rate of −σ0·|r0|·φ0 + σ1·|r1|·φ1, and its error reduction only
// removes the mismatch when delta is that combination. Spur gears always have σ0 = −1, σ1 = +1,
// which gives delta = |r0|·φ0 + |r1|·φ1. Bevel gears have that only while their axes point
// towards the apex; with both axes pointing away from it (l = n0 × n1 is the same either way) the
// signs flip, and |r0|·φ0 + |r1|·φ1 would be corrected the wrong way and grow without bound. The
// rolled distances are therefore signed by the geometry in that mode.
void OrientRolledDistances(const GearFrames &g, const dVector3 l[2], const dVector3 r[2], dReal &rolled0,
                           dReal &rolled1)
{
    dVector3 t0, t1;
    dCalcVectorCross3(t0, g.n[0], r[0]);
    dCalcVectorCross3(t1, g.n[1], r[1]);
    if (dCalcVectorDot3(l[0], t0) > 0) {
        rolled0 = -rolled0;
    }
    if (dCalcVectorDot3(l[1], t1) < 0) {
        rolled1 = -rolled1;
    }
}

} // namespace

// The whole measurement runs here rather than in getInfo2 so that a step whose geometry gives no
// row can count none.
bool dxJointTransmission::measure()
{
    dxBody *b[2] = {node[0].body, node[1].body};
    if (b[0] == NULL || b[1] == NULL) {
        return false;
    }
    GearFrames g;
    for (int i = 0; i < 2; i++) {
        dBodyGetRelPointPos(b[i], anchors[i][0], anchors[i][1], anchors[i][2], g.a[i]);
        dBodyVectorToWorld(b[i], axes[i][0], axes[i][1], axes[i][2], g.n[i]);
    }

    // From a retake on, the two axes point the same way.
    if (update && dCalcVectorDot3(g.n[0], g.n[1]) < 0) {
        dNegateVector3(axes[0]);
        dNegateVector3(g.n[0]);
    }

    dVector3 c[2], l[2];
    bool have_contacts = false;
    switch (mode) {
    case dTransmissionParallelAxes:
        have_contacts = ParallelAxesContacts(g, ratio, c, l);
        break;
    case dTransmissionIntersectingAxes:
        have_contacts = IntersectingAxesContacts(g, c, l);
        break;
    case dTransmissionChainDrive:
        have_contacts = ChainDriveContacts(g, radii, c, l);
        break;
    }
    if (!have_contacts) {
        return false;
    }

    dVector3 r[2];
    dSubtractVectors3(r[0], c[0], g.a[0]);
    dSubtractVectors3(r[1], c[1], g.a[1]);

    if (update) {
        // Reference frames: row 0 towards the contact point, row 2 the axis, row 1 = row 2 × row 0.
        dReal retaken[2];
        for (int i = 0; i < 2; i++) {
            retaken[i] = dCalcVectorLength3(r[i]);
            if (!(retaken[i] > 0)) {
                return false;
            }
        }
        for (int i = 0; i < 2; i++) {
            radii[i] = retaken[i];
            dReal *frame = reference[i];
            dBodyVectorFromWorld(b[i], r[i][0], r[i][1], r[i][2], frame);
            frame[3] = 0;
            dNormalize3(frame);
            dCopyVector3(frame + 8, axes[i]);
            frame[11] = 0;
            dCalcVectorCross3(frame + 4, frame + 8, frame);
            frame[7] = 0;
            phase[i] = 0;
        }
        ratio = radii[0] / radii[1];
        update = 0;
        phase_interval = 0;
    }

    bool tracked = true;
    for (int i = 0; i < 2; i++) {
        const dReal theta = (dReal)ContactAngle(b[i], reference[i], r[i]);
        const double phase_hat = (double)phase[i] - (double)(dCalcVectorDot3(b[i]->avel, g.n[i]) * phase_interval);
        tracked = TrackPhase(phase[i], phase_hat, theta) && tracked;
    }
    if (!tracked) {
        return false;
    }

    dReal rolled0 = dCalcVectorLength3(r[0]) * phase[0];
    dReal rolled1 = dCalcVectorLength3(r[1]) * phase[1];
    if (mode == dTransmissionIntersectingAxes) {
        OrientRolledDistances(g, l, r, rolled0, rolled1);
    }
    delta = mode == dTransmissionChainDrive ? rolled0 - rolled1 : rolled0 + rolled1;

    if (mode == dTransmissionChainDrive && delta < 0 && !ChainDriveOtherRun(g, c, l)) {
        return false;
    }

    for (int i = 0; i < 2; i++) {
        dCopyVector3(row_points[i], c[i]);
        dCopyVector3(row_directions[i], l[i]);
        dCopyVector3(contacts[i], c[i]);
    }
    return true;
}

void dxJointTransmission::getInfo1(Info1 *info)
{
    info->m = 0;
    info->nub = 0;
    if (!measure()) {
        row_kind = NoRow;
        return;
    }
    row_kind = (backlash <= 0 || dFabs(delta) > backlash) ? Engaged : InsideBacklash;
    info->m = 1;
    info->nub = backlash <= 0 ? 1 : 0;
}

// The row equates the speeds of the two contact points along the contact directions:
//     l0·(V0 + Ω0 × r0) − l1·(V1 + Ω1 × r1) = c,  r_i the lever arm from body i's position,
// so J0l = l0, J0a = r0 × l0, J1l = −l1, J1a = l1 × r1. That speed difference is the rate of
// delta, and the right-hand side removes the fraction erp of whatever exceeds the backlash. Past
// the backlash the row may only push delta back (delta > 0: force ≤ 0; delta < 0: force ≥ 0).
// Inside it the row is bounded to zero force: it has a direction, so it stays regular at CFM 0.
void dxJointTransmission::getInfo2(dReal worldFPS, dReal /*worldERP*/, const Info2Descr *info)
{
    dxBody *b0 = node[0].body;
    dxBody *b1 = node[1].body;
    dVector3 r0, r1;
    dSubtractVectors3(r0, row_points[0], b0->posr.pos);
    dSubtractVectors3(r1, row_points[1], b1->posr.pos);
    dCopyVector3(info->J1l, row_directions[0]);
    dCalcVectorCross3(info->J1a, r0, row_directions[0]);
    dCopyNegatedVector3(info->J2l, row_directions[1]);
    dCalcVectorCross3(info->J2a, row_directions[1], r1);
    info->cfm[0] = cfm;

    if (row_kind == Engaged) {
        const dReal k = erp * worldFPS;
        if (delta > 0) {
            info->c[0] = -k * (delta - backlash);
            if (backlash > 0) {
                info->lo[0] = -dInfinity;
                info->hi[0] = 0;
            }
        } else {
            info->c[0] = -k * (delta + backlash);
            if (backlash > 0) {
                info->lo[0] = 0;
                info->hi[0] = dInfinity;
            }
        }
    } else {
        info->lo[0] = 0;
        info->hi[0] = 0;
    }
    phase_interval = 1 / worldFPS;
}

// ---- Interface ----

// A joint of another type is a bad joint argument too.
#define CHECK_TRANSMISSION(j) dCHECK_JOINT(j, dJointTypeTransmission, "bad joint argument")
#define CHECK_TRANSMISSION_RESULT(j, result) \
    dCHECK_JOINT_RESULT(j, result, dJointTypeTransmission, "bad joint argument")

namespace {

dxJointTransmission *AsTransmission(dxJoint *j)
{
    return static_cast<dxJointTransmission *>(j);
}

} // namespace

extern "C" void dJointSetTransmissionMode(dxJoint *j, int mode)
{
    CHECK_TRANSMISSION(j);
    dUASSERT(mode == dTransmissionParallelAxes || mode == dTransmissionIntersectingAxes ||
                 mode == dTransmissionChainDrive,
             "invalid joint mode");
    AsTransmission(j)->mode = mode;
}

extern "C" int dJointGetTransmissionMode(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->mode;
}

namespace {

// axes[i] = R_iᵀ·(x, y, z), normalised, for an attached body i.
void SetGearAxis(dxJointTransmission *joint, int i, dReal x, dReal y, dReal z)
{
    dxBody *b = joint->node[i].body;
    if (b != NULL) {
        dBodyVectorFromWorld(b, x, y, z, joint->axes[i]);
        joint->axes[i][3] = 0;
        dNormalize3(joint->axes[i]);
    }
    joint->update = 1;
}

void GetGearAxis(dxJointTransmission *joint, int i, dVector3 result)
{
    dxBody *b = joint->node[i].body;
    if (b != NULL) {
        dBodyVectorToWorld(b, joint->axes[i][0], joint->axes[i][1], joint->axes[i][2], result);
    }
}

} // namespace

extern "C" void dJointSetTransmissionAxis(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode != dTransmissionIntersectingAxes, "axes must be set individualy in current mode");
    SetGearAxis(joint, 0, x, y, z);
    SetGearAxis(joint, 1, x, y, z);
}

extern "C" void dJointSetTransmissionAxis1(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode == dTransmissionIntersectingAxes, "can't set individual axes in current mode");
    SetGearAxis(joint, 0, x, y, z);
}

extern "C" void dJointSetTransmissionAxis2(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode == dTransmissionIntersectingAxes, "can't set individual axes in current mode");
    SetGearAxis(joint, 1, x, y, z);
}

extern "C" void dJointGetTransmissionAxis(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode == dTransmissionParallelAxes, "axes must be queried individualy in current mode");
    GetGearAxis(joint, 0, result);
}

extern "C" void dJointGetTransmissionAxis1(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    GetGearAxis(AsTransmission(j), 0, result);
}

extern "C" void dJointGetTransmissionAxis2(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    GetGearAxis(AsTransmission(j), 1, result);
}

namespace {

void SetGearAnchor(dxJointTransmission *joint, int i, dReal x, dReal y, dReal z)
{
    dxBody *b = joint->node[i].body;
    if (b != NULL) {
        dBodyGetPosRelPoint(b, x, y, z, joint->anchors[i]);
        joint->anchors[i][3] = 0;
    }
    joint->update = 1;
}

void GetGearAnchor(dxJointTransmission *joint, int i, dVector3 result)
{
    dxBody *b = joint->node[i].body;
    if (b != NULL) {
        dBodyGetRelPointPos(b, joint->anchors[i][0], joint->anchors[i][1], joint->anchors[i][2], result);
    }
}

} // namespace

extern "C" void dJointSetTransmissionAnchor1(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_TRANSMISSION(j);
    SetGearAnchor(AsTransmission(j), 0, x, y, z);
}

extern "C" void dJointSetTransmissionAnchor2(dxJoint *j, dReal x, dReal y, dReal z)
{
    CHECK_TRANSMISSION(j);
    SetGearAnchor(AsTransmission(j), 1, x, y, z);
}

extern "C" void dJointGetTransmissionAnchor1(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    GetGearAnchor(AsTransmission(j), 0, result);
}

extern "C" void dJointGetTransmissionAnchor2(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    GetGearAnchor(AsTransmission(j), 1, result);
}

extern "C" void dJointGetTransmissionContactPoint1(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    dCopyVector3(result, AsTransmission(j)->contacts[0]);
}

extern "C" void dJointGetTransmissionContactPoint2(dxJoint *j, dVector3 result)
{
    CHECK_TRANSMISSION_RESULT(j, result);
    dCopyVector3(result, AsTransmission(j)->contacts[1]);
}

extern "C" void dJointSetTransmissionRatio(dxJoint *j, dReal ratio)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode == dTransmissionParallelAxes, "can't set ratio explicitly in current mode");
    dUASSERT(ratio > 0, "ratio must be positive");
    joint->ratio = ratio;
}

extern "C" dReal dJointGetTransmissionRatio(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->ratio;
}

extern "C" void dJointSetTransmissionRadius1(dxJoint *j, dReal radius)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode == dTransmissionChainDrive, "can't set wheel radius explicitly in current mode");
    joint->radii[0] = radius;
}

extern "C" void dJointSetTransmissionRadius2(dxJoint *j, dReal radius)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    dUASSERT(joint->mode == dTransmissionChainDrive, "can't set wheel radius explicitly in current mode");
    joint->radii[1] = radius;
}

extern "C" dReal dJointGetTransmissionRadius1(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->radii[0];
}

extern "C" dReal dJointGetTransmissionRadius2(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->radii[1];
}

extern "C" dReal dJointGetTransmissionAngle1(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->phase[0];
}

extern "C" dReal dJointGetTransmissionAngle2(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->phase[1];
}

extern "C" void dJointSetTransmissionBacklash(dxJoint *j, dReal backlash)
{
    CHECK_TRANSMISSION(j);
    AsTransmission(j)->backlash = backlash;
}

extern "C" dReal dJointGetTransmissionBacklash(dxJoint *j)
{
    CHECK_TRANSMISSION(j);
    return AsTransmission(j)->backlash;
}

extern "C" void dJointSetTransmissionParam(dxJoint *j, int parameter, dReal value)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    setCfmErpParameter(parameter, value, joint->cfm, joint->erp);
}

extern "C" dReal dJointGetTransmissionParam(dxJoint *j, int parameter)
{
    CHECK_TRANSMISSION(j);
    dxJointTransmission *joint = AsTransmission(j);
    return getCfmErpParameter(parameter, joint->cfm, joint->erp);
}
