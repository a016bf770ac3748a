// A linear congruential generator of random indices, independent of the runtime library's one.
#ifndef PELZOR_QIR_QIRRANDOM_H
#define PELZOR_QIR_QIRRANDOM_H

#include "QirUtils.h"

namespace QirCore {

class BasicRandom {
public:
    explicit BasicRandom(udword seed = 0) : mRnd(seed) {}
    ~BasicRandom() {}

    void SetSeed(udword seed) { mRnd = seed; }
    udword GetCurrentValue() const { return mRnd; }
    // mRnd = mRnd·0x7FF8A3ED + 0x2AA01D31 modulo 2³², the unsigned wrap doing the modulo.
    udword Randomize()
    {
        mRnd = mRnd * 2147001325u + 715136305u;
        return mRnd;
    }

    udword mRnd;
};

// Advances the component's one generator and returns a value in [0, max); max must not be 0.
udword GetRandomIndex(udword max);

} // namespace QirCore

#endif
