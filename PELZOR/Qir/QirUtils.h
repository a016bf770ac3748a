// Integer types of the collision-tree component and its small bit and number helpers: float bit
// patterns, three-way minimum and maximum, the runtime generator wrappers and address alignment.
#ifndef PELZOR_QIR_QIRUTILS_H
#define PELZOR_QIR_QIRUTILS_H

#include <stdint.h>
#include <string.h>

typedef uint32_t udword;
typedef uint16_t uword;
typedef int16_t sword;
typedef int BOOL;
typedef uint32_t dTriIndex;

// The component's "infinity": the largest finite float, so that box arithmetic never meets an IEEE
// infinity (an empty box is built from it, see AABB::SetEmpty).
#define QIR_MAX_FLOAT 3.4028235e38f
#define QIR_MIN_FLOAT (-3.4028235e38f)

// The float's bit pattern and back; memcpy keeps it free of aliasing assumptions.
inline udword IR(float f)
{
    udword u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

inline float FR(udword u)
{
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

// The comparisons are written out so that the result for equal or unordered values is fixed:
// on a tie the later operand wins, a NaN makes the comparison fall through to the other branch.
inline float FCMin3(float a, float b, float c)
{
    return a < b ? (a < c ? a : c) : (b < c ? b : c);
}

inline float FCMax3(float a, float b, float c)
{
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// Seeds and draws the runtime library's one standard generator (shared with the host).
void SRand(udword seed);
udword Rand();

// The largest power of two dividing the address: its lowest set bit; 0 for 0.
udword Alignment(udword address);

#endif
