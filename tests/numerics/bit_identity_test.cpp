// The same bits in all four builds: a fixed set of results of the helpers and of the exported
// functions that use no maths routine beyond the correctly rounded square root, compared with
// values recorded once. A changed operand order, a fused multiply-add or extended-precision
// intermediates all show up here as changed last bits.
//
// To record the table again, run the test with KORV_PRINT_BIT_TABLE set in the environment; it
// prints the new table on standard output.
#include <stdint.h>
#include <string.h>
#include <gtest/gtest.h>
#include <korv/korvmath.h>
#include "collision_util.h"
#include "support/golden_bits.h"
#include "numerics/fixtures.h"

namespace {

void compute(korvtest::BitRecord &r)
{
    // Inputs with long mantissas, so that every rounding matters.
    const dMatrix3 A = {0.7f, -1.3f, 2.9f, 0, 0.11f, 3.7f, -0.53f, 0, -2.3f, 0.017f, 1.9f, 0};
    const dMatrix3 B = {1.1f, 0.3f, -0.7f, 0, -0.9f, 2.3f, 0.13f, 0, 0.41f, -1.7f, 0.77f, 0};
    const dVector3 a = {0.3f, -1.7f, 2.1f, 0};
    const dVector3 b = {-0.9f, 0.23f, 1.3f, 0};
    const dQuaternion qb = {0.8f, 0.1f, -0.3f, 0.5f};
    const dQuaternion qc = {-0.2f, 0.7f, 0.4f, 0.1f};
    dReal v[4];
    dMatrix3 M;

    r.add1("dot", dCalcVectorDot3(a, b));
    r.add1("dot13", dCalcVectorDot3_13(a, A));
    r.add1("dot14", dCalcVectorDot3_14(a, A + 1));
    r.add1("dot41", dCalcVectorDot3_41(A + 2, b));
    r.add1("dot44", dCalcVectorDot3_44(A, B + 1));
    r.add1("length", dCalcVectorLength3(a));
    r.add1("distance", dCalcPointsDistance3(a, b));
    dCalcVectorCross3(v, a, b);
    r.add("cross", v, 3);
    dCalcVectorCross3_114(v, a, B + 2);
    r.add("cross114", v, 3);
    memcpy(v, b, sizeof v);
    dAddVectorCross3(v, a, B);
    r.add("addCross", v, 3);
    dAddScaledVectors3(v, a, b, 0.37f, -1.9f);
    r.add("addScaled", v, 3);

    dMultiply0_331(v, A, a);
    r.add("mul0_331", v, 3);
    dMultiply1_331(v, A, a);
    r.add("mul1_331", v, 3);
    dMultiply0_133(v, b, B);
    r.add("mul0_133", v, 3);
    dMultiplyHelper1_133(v, A, B);
    r.add("helper1_133", v, 3);
    memcpy(v, b, sizeof v);
    dMultiplyAdd0_331(v, B, a);
    r.add("mulAdd0_331", v, 3);
    dMultiply0_333(M, A, B);
    r.add3x3("mul0_333", M);
    dMultiply1_333(M, A, B);
    r.add3x3("mul1_333", M);
    dMultiply2_333(M, A, B);
    r.add3x3("mul2_333", M);

    r.add1("det", dCalcMatrix3Det(A));
    r.add1("detInv", dInvertMatrix3(M, A));
    r.add3x3("invert", M);
    dMatrix3Inv(B, M);
    r.add3x3("matrix3Inv", M);

    dQMultiply0(v, qb, qc);
    r.add("qmul0", v, 4);
    dQMultiply1(v, qb, qc);
    r.add("qmul1", v, 4);
    dQMultiply2(v, qb, qc);
    r.add("qmul2", v, 4);
    dQMultiply3(v, qb, qc);
    r.add("qmul3", v, 4);
    dDQfromW(v, a, qb);
    r.add("dqFromW", v, 4);
    dQuatInv(qc, v);
    r.add("quatInv", v, 4);
    dQuatTransform(qb, a, v);
    r.add("quatTransform", v, 3);
    dRfromQ(M, qb);
    r.add3x3("rFromQ", M);

    // dQfromR in each of its four branches: the trace, and the largest diagonal element x, y, z.
    const dMatrix3 branches[4] = {
        {0.36f, 0.48f, -0.8f, 0, -0.8f, 0.6f, 0, 0, 0.48f, 0.64f, 0.6f, 0},
        {0.9f, 0.3f, 0.1f, 0, 0.3f, -0.7f, 0.2f, 0, 0.1f, 0.2f, -0.6f, 0},
        {-0.6f, 0.3f, 0.1f, 0, 0.3f, 0.8f, 0.2f, 0, 0.1f, 0.2f, -0.7f, 0},
        {-0.7f, 0.3f, 0.1f, 0, 0.3f, -0.6f, 0.2f, 0, 0.1f, 0.2f, 0.85f, 0},
    };
    for (const auto &R : branches) {
        dQfromR(v, R);
        r.add("qFromR", v, 4);
    }

    memcpy(v, a, sizeof v);
    dSafeNormalize3(v);
    r.add("safeNormalize3", v, 3);
    memcpy(v, qc, sizeof v);
    dSafeNormalize4(v);
    r.add("safeNormalize4", v, 4);

    dVector3 p, q, n = {0.48f, -0.6f, 0.64f, 0};
    dPlaneSpace(n, p, q);
    r.add("planeSpaceXY", p, 3);
    r.add("planeSpaceXY", q, 3);
    n[0] = 0.36f;
    n[1] = 0.48f;
    n[2] = -0.8f;
    dPlaneSpace(n, p, q);
    r.add("planeSpaceYZ", p, 3);
    r.add("planeSpaceYZ", q, 3);

    memcpy(M, A, sizeof M);
    dOrthogonalizeR(M);
    r.add3x3("orthogonalize", M);
    dRFrom2Axes(M, a[0], a[1], a[2], b[0], b[1], b[2]);
    r.add3x3("from2Axes", M);
    dRFromZAxis(M, b[0], b[1], b[2]);
    r.add3x3("fromZAxis", M);
}

// Recorded in the 64-bit Linux build.
const uint32_t kExpected[] = {
    0x40046a7eu, // dot[0]
    0xbf672b00u, // dot13[0]
    0xc0d49e1cu, // dot14[0]
    0xbe8617d0u, // dot41[0]
    0x408bef9eu, // dot44[0]
    0x402dfb2cu, // length[0]
    0x401a3290u, // distance[0]
    0xc02c5a1du, // cross[0]
    0xc011eb85u, // cross[1]
    0xbfbb020cu, // cross[2]
    0xbfca7efau, // cross114[0]
    0xbfd9ba5eu, // cross114[1]
    0xbf9353f8u, // cross114[2]
    0xbeae1478u, // addCross[0]
    0x40300000u, // addCross[1]
    0x4050a3d8u, // addCross[2]
    0x3fe91687u, // addScaled[0]
    0xbf8872b0u, // addScaled[1]
    0xbfd8b438u, // addScaled[2]
    0x410828f6u, // mul0_331[0]
    0xc0ebd70bu, // mul0_331[1]
    0x405159b3u, // mul0_331[2]
    0xc099d2f0u, // mul1_331[0]
    0xc0d49e1cu, // mul1_331[1]
    0x40b85a1cu, // mul1_331[2]
    0xbf29fbe8u, // mul0_133[0]
    0xbff9ba5fu, // mul0_133[1]
    0x3fd4985eu, // mul0_133[2]
    0xbe8b4394u, // helper1_133[0]
    0xc09818d2u, // helper1_133[1]
    0x408e45a2u, // helper1_133[2]
    0xc0233333u, // mulAdd0_331[0]
    0xc06b53f9u, // mulAdd0_331[1]
    0x40bdc290u, // mulAdd0_331[2]
    0x40484189u, // mul0_333[0]
    0xc0f6b852u, // mul0_333[1]
    0x3fc978d6u, // mul0_333[2]
    0xc05b487fu, // mul0_333[4]
    0x41171aa0u, // mul0_333[5]
    0xbb865940u, // mul0_333[6]
    0xbfe2161eu, // mul0_333[8]
    0xc07860aau, // mul0_333[9]
    0x4044d03du, // mul0_333[10]
    0xbe8b4394u, // mul1_333[0]
    0x408bef9eu, // mul1_333[1]
    0xc00fc9eeu, // mul1_333[2]
    0xc09818d2u, // mul1_333[4]
    0x41017525u, // mul1_333[5]
    0x3fb3b938u, // mul1_333[6]
    0x408e45a2u, // mul1_333[8]
    0xc0650e55u, // mul1_333[9]
    0xbf22ca5au, // mul1_333[10]
    0xbfd33333u, // mul2_333[0]
    0xc04f8d4fu, // mul2_333[1]
    0x40975c29u, // mul2_333[2]
    0x3fcd0e56u, // mul2_333[4]
    0x4105793eu, // mul2_333[5]
    0xc0d4e561u, // mul2_333[6]
    0xc076b6aeu, // mul2_333[8]
    0x4016ca57u, // mul2_333[9]
    0x3efb7174u, // mul2_333[10]
    0x41e263ceu, // det[0]
    0x41e263ceu, // detInv[0]
    0x3e7eb58cu, // invert[0]
    0x3db652d6u, // invert[1]
    0xbeb5ab2cu, // invert[2]
    0x3d12305au, // invert[4]
    0x3e90bdd1u, // invert[5]
    0x3cc7be43u, // invert[6]
    0x3e9a00a9u, // invert[8]
    0x3dd786fbu, // invert[9]
    0x3dc5ca09u, // invert[10]
    0x3f7e7163u, // matrix3Inv[0]
    0x3ef4fda2u, // matrix3Inv[1]
    0x3f52a177u, // matrix3Inv[2]
    0x3ebea744u, // matrix3Inv[4]
    0x3f10d93au, // matrix3Inv[5]
    0x3e78d29du, // matrix3Inv[6]
    0x3e95f535u, // matrix3Inv[8]
    0x3f7e9219u, // matrix3Inv[9]
    0x3fb2d34bu, // matrix3Inv[10]
    0xbe23d70bu, // qmul0[0]
    0x3e9eb852u, // qmul0[1]
    0x3f3851ecu, // qmul0[2]
    0x3e6b8520u, // qmul0[3]
    0xbe23d70bu, // qmul1[0]
    0x3f4f5c29u, // qmul1[1]
    0xbda3d707u, // qmul1[2]
    0xbd8f5c2au, // qmul1[3]
    0xbe23d70bu, // qmul2[0]
    0xbeb33332u, // qmul2[1]
    0xbf19999au, // qmul2[2]
    0xbedc28f6u, // qmul2[3]
    0xbe23d70bu, // qmul3[0]
    0xbf451eb9u, // qmul3[1]
    0xbd23d713u, // qmul3[2]
    0x3e8a3d71u, // qmul3[3]
    0xbf4b851fu, // dqFromW[0]
    0x3c23d700u, // dqFromW[1]
    0xbf266666u, // dqFromW[2]
    0x3f6147aeu, // dqFromW[3]
    0xbe924925u, // quatInv[0]
    0xbf800000u, // quatInv[1]
    0xbf124925u, // quatInv[2]
    0xbe124925u, // quatInv[3]
    0x3f41cac2u, // quatTransform[0]
    0xbfc58106u, // quatTransform[1]
    0x40048b44u, // quatTransform[2]
    0x3ea3d70au, // rFromQ[0]
    0xbf5c28f6u, // rFromQ[1]
    0xbec28f5du, // rFromQ[2]
    0x3f3d70a4u, // rFromQ[4]
    0x3ef5c290u, // rFromQ[5]
    0xbeeb8520u, // rFromQ[6]
    0x3f147ae2u, // rFromQ[8]
    0xbe0f5c29u, // rFromQ[9]
    0x3f4ccccdu, // rFromQ[10]
    0x3f4ccccdu, // qFromR[0]
    0x3e4cccccu, // qFromR[1]
    0xbeccccccu, // qFromR[2]
    0xbeccccccu, // qFromR[3]
    0x00000000u, // qFromR[0]
    0x3f64f92eu, // qFromR[1]
    0x3e2bbae3u, // qFromR[2]
    0x3d64f92fu, // qFromR[3]
    0x00000000u, // qFromR[0]
    0x3e2e7a57u, // qFromR[1]
    0x3f615e04u, // qFromR[2]
    0x3de8a31fu, // qFromR[3]
    0x00000000u, // qFromR[0]
    0x3d66c890u, // qFromR[1]
    0x3de6c890u, // qFromR[2]
    0x3f632d6eu, // qFromR[3]
    0x3de202bdu, // safeNormalize3[0]
    0xbf201746u, // safeNormalize3[1]
    0x3f45c265u, // safeNormalize3[2]
    0xbe74c867u, // safeNormalize4[0]
    0x3f562f59u, // safeNormalize4[1]
    0x3ef4c867u, // safeNormalize4[2]
    0x3df4c867u, // safeNormalize4[3]
    0x3f47e705u, // planeSpaceXY[0]
    0x3f1fec03u, // planeSpaceXY[1]
    0x00000000u, // planeSpaceXY[2]
    0xbeccb337u, // planeSpaceXY[0]
    0x3effe006u, // planeSpaceXY[1]
    0x3f44b437u, // planeSpaceXY[2]
    0x00000000u, // planeSpaceYZ[0]
    0x3f5b84a8u, // planeSpaceYZ[1]
    0x3f03b5feu, // planeSpaceYZ[2]
    0x3f6ed5f8u, // planeSpaceYZ[0]
    0xbe3da9e9u, // planeSpaceYZ[1]
    0x3e9e0d98u, // planeSpaceYZ[2]
    0x3e5c446du, // orthogonalize[0]
    0xbecc88aeu, // orthogonalize[1]
    0x3f64224du, // orthogonalize[2]
    0x3e27926au, // orthogonalize[4]
    0x3f6a12edu, // orthogonalize[5]
    0x3ebda29bu, // orthogonalize[6]
    0xbf7678edu, // orthogonalize[8]
    0x3d877f47u, // orthogonalize[9]
    0x3e862bf3u, // orthogonalize[10]
    0x3de202beu, // from2Axes[0]
    0xbf334eabu, // from2Axes[1]
    0xbf34849eu, // from2Axes[2]
    0xbf201747u, // from2Axes[4]
    0x3f00a45cu, // from2Axes[5]
    0xbf18d56cu, // from2Axes[6]
    0x3f45c265u, // from2Axes[8]
    0x3f01c10du, // from2Axes[9]
    0xbec3de52u, // from2Axes[10]
    0x00000000u, // fromZAxis[0]
    0x3f53861au, // fromZAxis[1]
    0xbf10333au, // fromZAxis[2]
    0xbf7c15c6u, // fromZAxis[4]
    0x3dc8fa36u, // fromZAxis[5]
    0x3e136791u, // fromZAxis[6]
    0x3e32660fu, // fromZAxis[8]
    0x3f0dfeb1u, // fromZAxis[9]
    0x3f5049feu, // fromZAxis[10]
};

TEST(BitIdentity, ResultsMatchTheRecordedBits)
{
    korvtest::BitRecord r;
    compute(r);
    korvtest::ExpectRecordedBits(r, kExpected, sizeof kExpected / sizeof kExpected[0], "KORV_PRINT_BIT_TABLE");
}

} // namespace
