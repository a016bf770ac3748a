// The volume collider base: construction and destruction (the touched list belongs to a cache and
// is never freed here).

#include "PZR_VolumeCollider.h"

namespace Pelzor {

VolumeCollider::VolumeCollider() : mTouchedPrimitives(nullptr), mNbVolumeBVTests(0), mNbVolumePrimTests(0)
{
}

VolumeCollider::~VolumeCollider()
{
    mTouchedPrimitives = nullptr;
}

} // namespace Pelzor
