// The process-wide random sequence, and printing, filling and comparing of padded matrices for
// tests.

#include <stdio.h>
#include <korv/korvmath.h>
#include <ek/atomic.h>

// The generator state, a 32-bit unsigned value; it is kept in the atomic operations' own type
// (same width) so that the compare-exchange works on it directly, and read back as unsigned.
static volatile korvek::atomicord32 seed = 0;

static inline duint32 dSeedFromAtomic(korvek::atomicord32 value) { return (duint32)value; }
static inline korvek::atomicord32 dSeedToAtomic(duint32 value) { return (korvek::atomicord32)value; }

// s' = s·1664525 + 1013904223 mod 2³². The step is published by compare-exchange, so concurrent
// callers each take a distinct step of the one sequence; a caller that loses the race redoes
// its step from the state it lost to.
extern "C" unsigned long dRand(void)
{
    duint32 origState, newState;
    do {
        origState = dSeedFromAtomic(__atomic_load_n(&seed, __ATOMIC_RELAXED));
        newState = origState * 1664525U + 1013904223U;
    } while (!korvek::AtomicCompareExchange(&seed, dSeedToAtomic(origState), dSeedToAtomic(newState)));
    return newState;
}

extern "C" unsigned long dRandGetSeed(void) { return dSeedFromAtomic(seed); }

extern "C" void dRandSetSeed(unsigned long s) { seed = dSeedToAtomic((duint32)s); }

extern "C" int dTestRand(void)
{
    const korvek::atomicord32 oldseed = seed;
    int ret = 1;
    seed = 0;
    if (dRand() != 0x3c6ef35f || dRand() != 0x47502932 || dRand() != 0xd1ccf6e9 ||
        dRand() != 0xaaf95334 || dRand() != 0x6252e503) {
        ret = 0;
    }
    seed = oldseed;
    return ret;
}

// The low bits of a linear congruential sequence are poor (bit 0 alternates), so the state is
// first folded onto as many low bits as the range needs, each folded bit the parity of several
// state bits; the folded value, taken as a fraction of its range, is then scaled by n. Ranges
// beyond 16 bits scale all 32 bits in a 64-bit product.
extern "C" int dRandInt(int n)
{
    duint32 r = (duint32)dRand();
    const duint32 un = (duint32)n;
    if (un <= 2U) {
        r ^= r >> 16;
        r ^= r >> 8;
        r ^= r >> 4;
        r ^= r >> 2;
        r ^= r >> 1;
        return (int)((un >> 1) & r);
    }
    if (un <= 4U) {
        r ^= r >> 16;
        r ^= r >> 8;
        r ^= r >> 4;
        r ^= r >> 2;
        return (int)(((r & 3U) * un) >> 2);
    }
    if (un <= 16U) {
        r ^= r >> 16;
        r ^= r >> 8;
        r ^= r >> 4;
        return (int)(((r & 15U) * un) >> 4);
    }
    if (un <= 256U) {
        r ^= r >> 16;
        r ^= r >> 8;
        return (int)(((r & 255U) * un) >> 8);
    }
    if (un <= 65536U) {
        r ^= r >> 16;
        return (int)(((r & 65535U) * un) >> 16);
    }
    return (int)(((uint64_t)r * un) >> 32);
}

extern "C" dReal dRandReal(void) { return (dReal)((double)dRand() / 4294967295.0); }

// ---- Matrix test utilities ----

extern "C" void dPrintMatrix(const dReal *A, int n, int m, const char *fmt, FILE *f)
{
    const int skip = dPAD(m);
    for (int i = 0; i < n; ++i) {
        const dReal *row = A + (size_t)i * skip;
        for (int j = 0; j < m; ++j) {
            fprintf(f, fmt, (double)row[j]);
        }
        fprintf(f, "\n");
    }
}

extern "C" void dMakeRandomVector(dReal *A, int n, dReal range)
{
    for (int i = 0; i < n; ++i) {
        const dReal r = dRandReal();
        A[i] = (r + r - REAL(1.0)) * range;
    }
}

extern "C" void dMakeRandomMatrix(dReal *A, int n, int m, dReal range)
{
    const int skip = dPAD(m);
    for (int i = 0; i < n; ++i) {
        dReal *row = A + (size_t)i * skip;
        for (int j = 0; j < m; ++j) {
            const dReal r = dRandReal();
            row[j] = (r + r - REAL(1.0)) * range;
        }
    }
}

extern "C" void dClearUpperTriangle(dReal *A, int n)
{
    const int skip = dPAD(n);
    for (int i = 0; i < n; ++i) {
        dReal *row = A + (size_t)i * skip;
        for (int j = i + 1; j < n; ++j) {
            row[j] = 0;
        }
    }
}

extern "C" dReal dMaxDifference(const dReal *A, const dReal *B, int n, int m)
{
    const int skip = dPAD(m);
    dReal max = 0;
    for (int i = 0; i < n; ++i) {
        const dReal *a = A + (size_t)i * skip;
        const dReal *b = B + (size_t)i * skip;
        for (int j = 0; j < m; ++j) {
            const dReal diff = dFabs(a[j] - b[j]);
            if (diff > max) {
                max = diff;
            }
        }
    }
    return max;
}

extern "C" dReal dMaxDifferenceLowerTriangle(const dReal *A, const dReal *B, int n)
{
    const int skip = dPAD(n);
    dReal max = 0;
    for (int i = 0; i < n; ++i) {
        const dReal *a = A + (size_t)i * skip;
        const dReal *b = B + (size_t)i * skip;
        for (int j = 0; j <= i; ++j) {
            const dReal diff = dFabs(a[j] - b[j]);
            if (diff > max) {
                max = diff;
            }
        }
    }
    return max;
}
