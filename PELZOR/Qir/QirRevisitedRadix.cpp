// Least-significant-byte-first radix sort over 32-bit keys with temporal coherence.
//
// Four passes, one per key byte, each a stable counting distribution of indices. The four byte
// histograms are built in one reading pass over the keys, which also tests whether the keys are
// already in order under the previous ranks; such input is handed back at once. A byte on which
// every key agrees needs no pass.
//
// Signed integers: two's complement puts the negative keys in the top-byte buckets 128..255, so
// the last pass starts them at the front. Floats: the bit pattern of a non-negative float grows
// with its value, that of a negative one with its magnitude, so the last pass puts the negative
// buckets first in descending order and fills each from its end, which reverses the order of the
// negative keys that the three lower passes left ascending by magnitude.
#include "QirRevisitedRadix.h"

#include <cstring>
#include <new>

namespace QirCore {

namespace {

const udword kInvalidRanks = 0x80000000;

struct Histograms {
    udword count[4][256];
};

inline udword Byte(udword key, int j)
{
    return (key >> (8 * j)) & 0xFF;
}

// Bit pattern of a float.
inline udword FloatBits(float f)
{
    udword u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The order the passes give floats, as an unsigned key: negative patterns reversed below all
// non-negative ones. NaNs with the sign bit come before every other key, the others after +inf.
inline udword FloatOrderKey(udword bits)
{
    return (bits & 0x80000000) ? ~bits : (bits | 0x80000000);
}

inline bool IsNaN(float f)
{
    return f != f;
}

// Disorder between neighbours in the already-sorted test. Ordinary values compare as floats (so
// +0.0 and -0.0 are equal); where a NaN takes part the comparison follows the order the passes
// give, so that a NaN is placed the same way whichever path the call takes.
inline bool FloatOutOfOrder(float prev, float cur)
{
    if (IsNaN(prev) || IsNaN(cur))
        return FloatOrderKey(FloatBits(cur)) < FloatOrderKey(FloatBits(prev));
    return cur < prev;
}

inline void AddToHistograms(Histograms &h, udword key)
{
    h.count[0][Byte(key, 0)]++;
    h.count[1][Byte(key, 1)]++;
    h.count[2][Byte(key, 2)]++;
    h.count[3][Byte(key, 3)]++;
}

// One reading pass: the histograms of all keys (in memory order) and, interleaved, whether the
// keys read in the previous rank order (input order when `ranks` is null) never decrease.
template <typename Key, typename OutOfOrder>
bool BuildHistogramsAndTestSorted(Histograms &h, const Key *keys, udword nb, const udword *ranks,
                                  OutOfOrder outOfOrder)
{
    std::memset(&h, 0, sizeof h);
    bool sorted = true;
    udword i = 0;
    Key prev = keys[ranks ? ranks[0] : 0];
    for (; i < nb && sorted; i++) {
        udword bits;
        std::memcpy(&bits, &keys[i], sizeof bits);
        AddToHistograms(h, bits);
        Key cur = keys[ranks ? ranks[i] : i];
        if (outOfOrder(prev, cur))
            sorted = false;
        prev = cur;
    }
    for (; i < nb; i++) {
        udword bits;
        std::memcpy(&bits, &keys[i], sizeof bits);
        AddToHistograms(h, bits);
    }
    return sorted;
}

// Write positions of an ascending pass: bucket b starts after the keys of buckets 0..b-1.
void AscendingPositions(const udword *count, udword *start, udword *pos[256])
{
    pos[0] = start;
    for (int b = 1; b < 256; b++)
        pos[b] = pos[b - 1] + count[b - 1];
}

} // namespace

RadixSort::RadixSort() : mCurrentSize(kInvalidRanks), mRanks(0), mRanks2(0), mTotalCalls(0), mNbHits(0)
{
}

RadixSort::~RadixSort()
{
    delete[] mRanks2;
    delete[] mRanks;
}

udword RadixSort::GetUsedRam() const
{
    return udword(sizeof(*this)) + 2 * udword(sizeof(udword)) * CurrentSize();
}

// Both buffers are released first and the pointers cleared, so a refused allocation leaves
// nothing that the destructor or a later Resize could free a second time.
bool RadixSort::Resize(udword nb)
{
    delete[] mRanks2;
    mRanks2 = 0;
    delete[] mRanks;
    mRanks = 0;
    mRanks = new (std::nothrow) udword[nb];
    mRanks2 = new (std::nothrow) udword[nb];
    return mRanks && mRanks2;
}

// A smaller count keeps the larger buffers; a count above the current size reallocates. When the
// buffers cannot be had the sorter describes no keys (size 0, ranks invalid) and the call stops.
bool RadixSort::CheckResize(udword nb)
{
    if (nb == CurrentSize())
        return mRanks && mRanks2;
    if (nb > CurrentSize() && !Resize(nb)) {
        delete[] mRanks2;
        mRanks2 = 0;
        delete[] mRanks;
        mRanks = 0;
        mCurrentSize = kInvalidRanks;
        return false;
    }
    mCurrentSize = nb | kInvalidRanks;
    return true;
}

void RadixSort::SwapBuffers()
{
    udword *t = mRanks;
    mRanks = mRanks2;
    mRanks2 = t;
}

// Input already in order under the starting order: a hit. Invalid ranks meant input order, which
// identity ranks describe; they stay marked invalid, so the next call again reads in input order.
void RadixSort::KeepStartingOrder(udword nb)
{
    mNbHits++;
    if (!RanksValid())
        for (udword i = 0; i < nb; i++)
            mRanks[i] = i;
}

// One stable pass over byte j: each index, taken in the starting order (input order while the
// ranks are invalid, else the current ranks), is written at its bucket's position in the second
// buffer, which then becomes the ranks.
void RadixSort::Distribute(const unsigned char *bytes, udword nb, int j, udword *pos[256])
{
    if (!RanksValid()) {
        for (udword i = 0; i < nb; i++)
            *pos[bytes[4 * i + j]]++ = i;
        ValidateRanks();
    } else {
        for (udword i = 0; i < nb; i++) {
            udword id = mRanks[i];
            *pos[bytes[4 * id + j]]++ = id;
        }
    }
    SwapBuffers();
}

RadixSort &RadixSort::Sort(const udword *input, udword nb, RadixHint hint)
{
    if (!input || nb == 0 || (nb & 0x80000000))
        return *this;
    mTotalCalls++;
    if (!CheckResize(nb))
        return *this;

    const bool isSigned = hint == RADIX_SIGNED;
    Histograms h;
    const udword *previous = RanksValid() ? mRanks : 0;
    bool sorted = isSigned
                      ? BuildHistogramsAndTestSorted(h, reinterpret_cast<const int32_t *>(input), nb, previous,
                                                     [](int32_t a, int32_t b) { return b < a; })
                      : BuildHistogramsAndTestSorted(h, input, nb, previous,
                                                     [](udword a, udword b) { return b < a; });
    if (sorted) {
        KeepStartingOrder(nb);
        return *this;
    }

    udword nbNegative = 0;
    if (isSigned)
        for (int b = 128; b < 256; b++)
            nbNegative += h.count[3][b];

    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(input);
    for (int j = 0; j < 4; j++) {
        const udword *count = h.count[j];
        if (count[bytes[j]] == nb)
            continue;
        udword *pos[256];
        if (isSigned && j == 3) {
            // Negative keys (buckets 128..255) go first, the others after them.
            pos[0] = mRanks2 + nbNegative;
            for (int b = 1; b < 128; b++)
                pos[b] = pos[b - 1] + count[b - 1];
            pos[128] = mRanks2;
            for (int b = 129; b < 256; b++)
                pos[b] = pos[b - 1] + count[b - 1];
        } else {
            AscendingPositions(count, mRanks2, pos);
        }
        Distribute(bytes, nb, j, pos);
    }
    return *this;
}

RadixSort &RadixSort::Sort(const float *input, udword nb)
{
    if (!input || nb == 0 || (nb & 0x80000000))
        return *this;
    mTotalCalls++;
    if (!CheckResize(nb))
        return *this;

    Histograms h;
    const udword *previous = RanksValid() ? mRanks : 0;
    if (BuildHistogramsAndTestSorted(h, input, nb, previous, FloatOutOfOrder)) {
        KeepStartingOrder(nb);
        return *this;
    }

    udword nbNegative = 0;
    for (int b = 128; b < 256; b++)
        nbNegative += h.count[3][b];

    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(input);
    for (int j = 0; j < 3; j++) {
        const udword *count = h.count[j];
        if (count[bytes[j]] == nb)
            continue;
        udword *pos[256];
        AscendingPositions(count, mRanks2, pos);
        Distribute(bytes, nb, j, pos);
    }

    // Top byte: sign and high exponent bits.
    const udword *count = h.count[3];
    const udword topOfFirst = bytes[3];
    if (count[topOfFirst] == nb) {
        // One shared top byte. All negative: the lower passes left them ascending by magnitude,
        // so the order is reversed; all non-negative: already in order.
        if (topOfFirst >= 128) {
            if (!RanksValid()) {
                for (udword i = 0; i < nb; i++)
                    mRanks2[i] = nb - 1 - i;
                ValidateRanks();
            } else {
                for (udword i = 0; i < nb; i++)
                    mRanks2[i] = mRanks[nb - 1 - i];
            }
            SwapBuffers();
        }
        return *this;
    }

    // Non-negative buckets after all negative keys, ascending; negative buckets from 255 down to
    // 128, each position pointing at its bucket's end so that it fills backwards.
    udword *pos[256];
    pos[0] = mRanks2 + nbNegative;
    for (int b = 1; b < 128; b++)
        pos[b] = pos[b - 1] + count[b - 1];
    pos[255] = mRanks2;
    for (int i = 0; i < 127; i++)
        pos[254 - i] = pos[255 - i] + count[255 - i];
    for (int b = 128; b < 256; b++)
        pos[b] += count[b];

    const bool fromInput = !RanksValid();
    for (udword i = 0; i < nb; i++) {
        udword id = fromInput ? i : mRanks[i];
        udword bucket = bytes[4 * id + 3];
        if (bucket < 128)
            *pos[bucket]++ = id;
        else
            *(--pos[bucket]) = id;
    }
    if (fromInput)
        ValidateRanks();
    SwapBuffers();
    return *this;
}

} // namespace QirCore
