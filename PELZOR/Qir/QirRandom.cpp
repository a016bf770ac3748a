// The component's one random-index generator, seeded with 42 when the library is loaded.

#include "QirRandom.h"

namespace QirCore {

static BasicRandom gRandomGenerator(42);

udword GetRandomIndex(udword max)
{
    return gRandomGenerator.Randomize() % max;
}

} // namespace QirCore
