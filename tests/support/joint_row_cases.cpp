// The registry of joint row cases and the helpers their error functions share.
#include "support/joint_row_cases.h"

#include <math.h>
#include <korv/korvmath.h>
#include "objects.h"
#include "joints/joint.h"

namespace korvtest {

const char *AttachmentName(Attachment a)
{
    switch (a) {
    case Attachment::TwoBodies:
        return "TwoBodies";
    case Attachment::ToWorld:
        return "ToWorld";
    case Attachment::Reversed:
        return "Reversed";
    }
    return "?";
}

// xorshift32: small, and the same in every build.
double CaseRandom::uniform(double lo, double hi)
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return lo + (hi - lo) * (m_state / 4294967296.0);
}

void CaseRandom::direction(dReal v[3])
{
    double x, y, z, n;
    do {
        x = uniform(-1, 1);
        y = uniform(-1, 1);
        z = uniform(-1, 1);
        n = sqrt(x * x + y * y + z * z);
    } while (n < 0.2 || n > 1);
    v[0] = (dReal)(x / n);
    v[1] = (dReal)(y / n);
    v[2] = (dReal)(z / n);
}

void CaseRandom::pointNear(const dReal centre[3], double size, dReal p[3])
{
    for (int i = 0; i < 3; i++) {
        p[i] = (dReal)(centre[i] + uniform(-size, size));
    }
}

namespace {

std::vector<JointRowCase> &registry()
{
    static std::vector<JointRowCase> cases;
    return cases;
}

} // namespace

int RegisterJointRowCase(const JointRowCase &c)
{
    registry().push_back(c);
    return (int)registry().size();
}

const std::vector<JointRowCase> &JointRowCases()
{
    return registry();
}

void BodyPoint(dBodyID b, const dReal local[3], double out[3])
{
    for (int i = 0; i < 3; i++) {
        out[i] = b->posr.pos[i];
        for (int k = 0; k < 3; k++) {
            out[i] += (double)b->posr.R[4 * i + k] * local[k];
        }
    }
}

void BodyDirection(dBodyID b, const dReal local[3], double out[3])
{
    for (int i = 0; i < 3; i++) {
        out[i] = 0;
        for (int k = 0; k < 3; k++) {
            out[i] += (double)b->posr.R[4 * i + k] * local[k];
        }
    }
}

// For body 1 turned by a small ω (world frame) from the recorded pose, q1 = dq·q1₀ and
// q1⁻¹·q2·qrel⁻¹ = q1₀⁻¹·dq⁻¹·q1₀, the rotation by −ω in body 1's frame, whose vector part is
// −½·R1ᵀ·ω; so −2·R1 times it is ω.
void OrientationError(dBodyID b1, dBodyID b2, const dReal qrel[4], double out[3])
{
    dQuaternion qerr;
    if (b2 != NULL) {
        dQuaternion qq;
        dQMultiply1(qq, dBodyGetQuaternion(b1), dBodyGetQuaternion(b2));
        dQMultiply2(qerr, qq, qrel);
    } else {
        dQMultiply3(qerr, dBodyGetQuaternion(b1), qrel);
    }
    const double flip = qerr[0] < 0 ? -1 : 1;
    const dReal v[3] = {qerr[1], qerr[2], qerr[3]};
    BodyDirection(b1, v, out);
    for (int i = 0; i < 3; i++) {
        out[i] *= -2 * flip;
    }
}

dBodyID JointBody1(dJointID j)
{
    return j->node[0].body;
}

dBodyID JointBody2(dJointID j)
{
    return j->node[1].body;
}

void AttachAs(dJointID j, dBodyID A, dBodyID B, Attachment attachment)
{
    switch (attachment) {
    case Attachment::TwoBodies:
        dJointAttach(j, A, B);
        break;
    case Attachment::ToWorld:
        dJointAttach(j, A, NULL);
        break;
    case Attachment::Reversed:
        dJointAttach(j, NULL, A);
        break;
    }
}

// p' = point + Rot·(p − point) and q' = dq·q, with dq the rotation by `angle` about `axis`.
void RotateBodyAbout(dBodyID b, const dReal point[3], const dReal axis[3], dReal angle)
{
    dQuaternion dq, q;
    dQFromAxisAndAngle(dq, axis[0], axis[1], axis[2], angle);
    dQMultiply0(q, dq, dBodyGetQuaternion(b));
    dMatrix3 R;
    dRfromQ(R, dq);
    const dReal *p = dBodyGetPosition(b);
    dVector3 r = {p[0] - point[0], p[1] - point[1], p[2] - point[2], 0};
    dVector3 rr;
    dMultiply0_331(rr, R, r);
    dBodySetPosition(b, point[0] + rr[0], point[1] + rr[1], point[2] + rr[2]);
    dBodySetQuaternion(b, q);
}

void TranslateBody(dBodyID b, const dReal d[3])
{
    const dReal *p = dBodyGetPosition(b);
    dBodySetPosition(b, p[0] + d[0], p[1] + d[1], p[2] + d[2]);
}

} // namespace korvtest
