// Results compared bit for bit with values recorded once, so that a changed order of operations,
// a fused multiply-add or extended-precision intermediates show up as changed last bits.
//
// Two forms: a BitRecord keeps every value with a name and is compared against a recorded table
// value by value (ExpectRecordedBits, which prints the new table when the environment variable it
// is given is set); a BitHash folds the values into one FNV-1a hash for results too many to list.
#ifndef KORV_TESTS_SUPPORT_GOLDEN_BITS_H
#define KORV_TESTS_SUPPORT_GOLDEN_BITS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace korvtest {

inline uint32_t BitsOf(float x)
{
    uint32_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

inline float FloatOfBits(uint32_t u)
{
    float x;
    memcpy(&x, &u, sizeof x);
    return x;
}

// FNV-1a over 32-bit words, each taken as four bytes from the lowest up, so the hash is the same
// on every build.
class BitHash {
public:
    void word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i) {
            m_hash ^= (w >> (8 * i)) & 0xffu;
            m_hash *= 1099511628211ull;
        }
    }
    void reals(const float *x, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            word(BitsOf(x[i]));
        }
    }
    void reals(const std::vector<float> &v) { reals(v.data(), v.size()); }
    uint64_t value() const { return m_hash; }

private:
    uint64_t m_hash = 1469598103934665603ull;
};

// Named values in the order they were added. A vector or matrix adds one entry per element, named
// with the element's index.
class BitRecord {
public:
    void add(const char *name, const float *v, int n, int stride = 1);
    // The 3×3 part of a matrix stored by rows of four.
    void add3x3(const char *name, const float *m);
    void add1(const char *name, float v) { add(name, &v, 1); }

    const std::vector<std::string> &names() const { return m_names; }
    const std::vector<uint32_t> &values() const { return m_values; }
    uint64_t hash() const;

private:
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_values;
};

// Every value equals its recorded one, and there are as many. With the environment variable
// `printVariable` set, the record is first printed on standard output as a new table.
void ExpectRecordedBits(const BitRecord &record, const uint32_t *expected, size_t expectedCount,
                        const char *printVariable);

} // namespace korvtest

#endif
