// Results compared bit for bit with values recorded once.
#include "support/golden_bits.h"
#include <stdio.h>
#include <stdlib.h>
#include <gtest/gtest.h>

namespace korvtest {

// Entries are named by their offset in v, not by their count: with n = 3 and stride 4 the names
// end in [0], [4] and [8].
void BitRecord::add(const char *name, const float *v, int n, int stride)
{
    for (int i = 0; i < n; i++) {
        m_names.push_back(std::string(name) + "[" + std::to_string(i * stride) + "]");
        m_values.push_back(BitsOf(v[i * stride]));
    }
}

// Offsets 3, 7 and 11 are skipped, so the fourth element of a row can hold anything without
// changing the record.
void BitRecord::add3x3(const char *name, const float *m)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            m_names.push_back(std::string(name) + "[" + std::to_string(4 * i + j) + "]");
            m_values.push_back(BitsOf(m[4 * i + j]));
        }
    }
}

// Names stay out of the hash, but the order of the add calls counts.
uint64_t BitRecord::hash() const
{
    BitHash h;
    for (uint32_t v : m_values) {
        h.word(v);
    }
    return h.value();
}

void ExpectRecordedBits(const BitRecord &record, const uint32_t *expected, size_t expectedCount,
                        const char *printVariable)
{
    const std::vector<uint32_t> &values = record.values();
    const std::vector<std::string> &names = record.names();
    // Printing precedes the count check, so a table of outdated length can still be regenerated.
    if (getenv(printVariable) != NULL) {
        for (size_t i = 0; i < values.size(); i++) {
            printf("    0x%08xu, // %s\n", (unsigned)values[i], names[i].c_str());
        }
    }
    // ASSERT_EQ returns on a mismatch, which keeps the loop below from reading past the end of
    // expected.
    ASSERT_EQ(values.size(), expectedCount);
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_EQ(values[i], expected[i]) << names[i];
    }
}

} // namespace korvtest
