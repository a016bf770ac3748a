// The plane-set collider: the triangles of a model that no plane of a convex set of up to 31
// planes puts wholly outside, the walk narrowing the set of active planes down the tree; and its
// hybrid form over a hybrid model.
#ifndef PELZOR_PZR_PLANESCOLLIDER_H
#define PELZOR_PZR_PLANESCOLLIDER_H

#include "PELZOR/PZR_HybridCollider.h"
#include "PELZOR/PZR_VolumeCollider.h"
#include "PELZOR/Qir/QirMatrix4x4.h"
#include "PELZOR/Qir/QirPlane.h"

namespace Pelzor {

class PlanesCollider : public VolumeCollider {
public:
    // Bit k of an active-plane mask stands for plane k; bit 31 is never used.
    static const udword kMaxPlanes = 31;

    PlanesCollider();
    ~PlanesCollider() override;

    const char *ValidateSettings() override;

    // The region is the intersection of the planes' negative sides (n·p + d <= 0), the planes
    // given in world space and `worldm` placing the model (null: the identity). False when the
    // model has no mesh interface, for more than kMaxPlanes planes, and when the collider could
    // not get memory for its copy of the planes.
    bool Collide(PlanesCache &cache, const QirMaths::Plane *planes, udword nb_planes, const Model &model,
                 const QirMaths::Matrix4x4 *worldm = nullptr);

protected:
    friend class VolumeCollider;
    friend class HybridCollider<PlanesCollider>;

    // The planes in model space, in the collider's own array; false when the array could not be
    // had (the collider then holds no planes).
    bool StorePlanes(const QirMaths::Plane *planes, udword nb_planes, const QirMaths::Matrix4x4 *worldm);
    BOOL InitQuery(PlanesCache &cache);
    using VolumeCollider::InitQuery;

    udword FullMask() const { return (udword(1) << mNbPlanes) - 1; }

    inline BOOL PlanesAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents,
                                  udword &out_clip_mask, udword in_clip_mask);
    inline BOOL PlanesTriOverlap(udword in_clip_mask) const;

    // Fetches the triangle into mVP and tests it against every plane, counted.
    BOOL LeafTouched(udword index, udword clip_mask)
    {
        mIMesh->GetTriangle(mVP, index, mVC);
        mNbVolumePrimTests++;
        return PlanesTriOverlap(clip_mask);
    }
    BOOL LeafTouched(udword index) { return LeafTouched(index, FullMask()); }

    void WalkPlanes(bool tests);
    template <class Node>
    bool enterNode(const Node *node, udword clip_mask, udword &outClipMask);
    template <bool kTests, class Node>
    void walkNoLeaf(const Node *node, udword clip_mask);
    template <bool kTests, class Node>
    void walkLeaf(const Node *node, udword clip_mask);
    template <bool kTests>
    void visitLeaf(udword index, udword clip_mask)
    {
        if (!kTests || LeafTouched(index, clip_mask)) {
            Report(index);
        }
    }

    udword mNbPlanes;
    QirMaths::Plane *mPlanes;
    VertexPointers mVP;
    ConversionArea mVC;
};

// The group pass walks with the plane masks instead of the shared walks.
template <>
void HybridCollider<PlanesCollider>::boxPass(const HybridModel &model);

class HybridPlanesCollider : public HybridCollider<PlanesCollider> {
public:
    HybridPlanesCollider();
    ~HybridPlanesCollider() override;

    bool Collide(PlanesCache &cache, const QirMaths::Plane *planes, udword nb_planes, const HybridModel &model,
                 const QirMaths::Matrix4x4 *worldm = nullptr);
};

} // namespace Pelzor

#endif
