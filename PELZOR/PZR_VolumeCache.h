// The query caches of the volume colliders: one record per pair of query volume and model, owned
// by the caller, holding the last query's touched triangles and what temporal coherence needs to
// answer the next query without a walk (the model the list belongs to and the inflated "fat"
// volume it was built for, in model space).
#ifndef PELZOR_PZR_VOLUMECACHE_H
#define PELZOR_PZR_VOLUMECACHE_H

#include "PELZOR/PZR_OptimizedTree.h"
#include "PELZOR/Qir/QirContainer.h"
#include "PELZOR/Qir/QirOBB.h"

namespace Pelzor {

class BaseModel;

struct VolumeCache {
    VolumeCache() : Model(nullptr), ModelRevision(0) {}

    // Triangle indices of the last query, in the order found.
    QirCore::Container TouchedPrimitives;
    // The model the fat volume and its list belong to; null while the list describes no fat volume.
    const BaseModel *Model;
    // That model's revision when the list was built: a refit or rebuild makes the list stale.
    udword ModelRevision;
};

struct SphereCache : VolumeCache {
    SphereCache() : Center(0.0f, 0.0f, 0.0f), FatRadius2(0.0f), FatCoeff(1.1f) {}

    QirMaths::Point Center;
    float FatRadius2;
    // Multiplies the query's squared radius.
    float FatCoeff;
};

struct OBBCache : VolumeCache {
    OBBCache() : FatCoeff(1.1f)
    {
        FatBox.mCenter.Zero();
        FatBox.mExtents.Zero();
        FatBox.mRot.Identity();
    }

    QirMaths::OBB FatBox;
    // Multiplies each half size of the query box.
    float FatCoeff;
};

struct LSSCache : VolumeCache {
    LSSCache() : FatCoeff(1.1f)
    {
        Previous.mP0.Zero();
        Previous.mP1.Zero();
        Previous.mRadius = 0.0f;
    }

    // The fat capsule; its mRadius field holds the squared radius.
    QirMaths::LSS Previous;
    // Multiplies the query's squared radius.
    float FatCoeff;
};

// Nothing creates one inside the library; a caller gets an empty fat box and the usual factor, so
// the first query reads a usable FatCoeff.
struct AABBCache : VolumeCache {
    AABBCache() : FatCoeff(1.1f)
    {
        FatBox.mCenter.Zero();
        FatBox.mExtents.Zero();
    }

    CollisionAABB FatBox;
    // Multiplies each half size of the query box.
    float FatCoeff;
};

struct PlanesCache : VolumeCache {
    PlanesCache() {}
};

// The factor a fat volume is made with: never below 1, so a fat volume always holds the query
// volume and its list stays a superset of the exact answer (a NaN factor counts as 1 too).
inline float FatFactor(float coeff)
{
    return coeff >= 1.0f ? coeff : 1.0f;
}

} // namespace Pelzor

#endif
