// Runtime generator wrappers and address alignment of the collision-tree component.

#include "QirUtils.h"

#include <stdlib.h>

void SRand(udword seed)
{
    srand(seed);
}

udword Rand()
{
    return (udword)rand();
}

// x & (0 - x) keeps only the lowest set bit of x (two's complement negation flips every bit above
// it), which is the largest power of two that divides x.
udword Alignment(udword address)
{
    return address & (0u - address);
}
