// Construction of the collider base: no settings, no model.

#include "PZR_Collider.h"

namespace Pelzor {

Collider::Collider() : mFlags(0), mCurrentModel(nullptr), mIMesh(nullptr)
{
}

Collider::~Collider()
{
}

} // namespace Pelzor
