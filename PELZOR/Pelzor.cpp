// Start-up and shutdown of the collision-tree component.

#include "Pelzor.h"

bool InitPelzor()
{
    return true;
}

bool ClosePelzor()
{
    return true;
}
