// Radix sort of 32-bit keys (unsigned, signed or float) that hands back a permutation ("ranks")
// instead of moving the keys, and starts each call from the previous call's order so that slowly
// changing data sorts in one reading pass.
#ifndef PELZOR_QIR_QIRREVISITEDRADIX_H
#define PELZOR_QIR_QIRREVISITEDRADIX_H

#include "QirUtils.h"

namespace QirCore {

enum RadixHint {
    RADIX_SIGNED = 0,
    RADIX_UNSIGNED = 1,
    RADIX_FORCE_DWORD = 0x7FFFFFFF
};

class RadixSort {
public:
    RadixSort();
    ~RadixSort();
    RadixSort(const RadixSort &) = delete;
    RadixSort &operator=(const RadixSort &) = delete;

    RadixSort &Sort(const udword *input, udword nb, RadixHint hint = RADIX_SIGNED);
    RadixSort &Sort(const float *input, udword nb);

    // Valid until the next call on this sorter: entry i names the i-th smallest key.
    const udword *GetRanks() const { return mRanks; }
    // The second buffer, free for the caller's use between calls (its contents are scratch).
    udword *GetRecyclable() const { return mRanks2; }
    udword GetUsedRam() const;
    udword GetNbTotalCalls() const { return mTotalCalls; }
    udword GetNbHits() const { return mNbHits; }

private:
    bool Resize(udword nb);
    bool CheckResize(udword nb);
    bool RanksValid() const { return (mCurrentSize & 0x80000000) == 0; }
    udword CurrentSize() const { return mCurrentSize & 0x7FFFFFFF; }
    void ValidateRanks() { mCurrentSize &= 0x7FFFFFFF; }
    void SwapBuffers();
    void KeepStartingOrder(udword nb);
    void Distribute(const unsigned char *bytes, udword nb, int j, udword *pos[256]);

    udword mCurrentSize;
    udword *mRanks;
    udword *mRanks2;
    udword mTotalCalls;
    udword mNbHits;
};

} // namespace QirCore

#endif
