// The ray collider: the triangles of a model that a ray or a segment stabs, with the ray parameter
// and barycentric coordinates of each hit; and the leaves of a plain build tree that it crosses.
#ifndef PELZOR_PZR_RAYCOLLIDER_H
#define PELZOR_PZR_RAYCOLLIDER_H

#include "PELZOR/PZR_Collider.h"
#include "PELZOR/PZR_Model.h"
#include "PELZOR/Qir/QirContainer.h"
#include "PELZOR/Qir/QirMatrix4x4.h"
#include "PELZOR/Qir/QirRay.h"

namespace Pelzor {

// One stabbed triangle: the hit is mOrigin + mDistance·mDir in model space and
// (1 − mU − mV)·v0 + mU·v1 + mV·v2 on the triangle.
struct CollisionFace {
    udword mFaceID;
    float mDistance;
    float mU;
    float mV;
};

// A list of faces kept as four 32-bit entries per face (the floats as bit patterns).
class CollisionFaces : public QirCore::Container {
public:
    udword GetNbFaces() const { return GetNbEntries() >> 2; }
    const CollisionFace *GetFaces() const { return reinterpret_cast<const CollisionFace *>(GetEntries()); }
    CollisionFace *GetFaces() { return reinterpret_cast<CollisionFace *>(GetEntries()); }
    void Reset() { Container::Reset(); }
    // All four entries or none: a face cut short by a failed growth would shift every later one.
    void AddFace(const CollisionFace &face)
    {
        if (GetNbEntries() + 4 > GetCapacity() && !Resize(4)) {
            return;
        }
        Add(face.mFaceID).Add(face.mDistance).Add(face.mU).Add(face.mV);
    }
};

class RayCollider : public Collider {
public:
    RayCollider();
    ~RayCollider() override;

    const char *ValidateSettings() override;

    void SetClosestHit(bool flag) { mClosestHit = flag; }
    void SetCulling(bool flag) { mCulling = flag; }
    // The segment's length in units of the direction; QIR_MAX_FLOAT (the default) is a ray.
    void SetMaxDist(float max_dist = QIR_MAX_FLOAT) { mMaxDist = max_dist; }
    void SetDestination(CollisionFaces *faces) { mStabbedFaces = faces; }

    // Stabs the model placed by `world` (null: identity); `cache` is an optional one-face cache for
    // first-contact temporal coherence. False only when the model has no mesh interface.
    bool Collide(const QirMaths::Ray &world_ray, const Model &model, const QirMaths::Matrix4x4 *world = nullptr,
                 udword *cache = nullptr);
    // Appends the primitives of every leaf box of a plain build tree that the ray crosses.
    bool Collide(const QirMaths::Ray &world_ray, const AABBTree *tree, QirCore::Container &box_indices);

    udword GetNbRayBVTests() const { return mNbRayBVTests; }
    udword GetNbRayPrimTests() const { return mNbRayPrimTests; }
    udword GetNbIntersections() const { return mNbIntersections; }

protected:
    BOOL InitQuery(const QirMaths::Ray &world_ray, const QirMaths::Matrix4x4 *world, udword *face_id,
                   bool model_query);
    using Collider::InitQuery;

    inline BOOL RayTriOverlap(const QirMaths::Point &vert0, const QirMaths::Point &vert1,
                              const QirMaths::Point &vert2);
    inline BOOL RayAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents);
    inline BOOL SegmentAABBOverlap(const QirMaths::Point &center, const QirMaths::Point &extents);

    bool IsSegment() const { return IR(mMaxDist) != IR(QIR_MAX_FLOAT); }
    void RecordHit(udword face, bool bounded, udword flags);
    void StabTriangle(udword index, bool bounded, udword flags);
    void StabEveryTriangle();

    inline void PrefetchSide(size_t data, bool direct) const;
    inline void PrefetchCorners(udword index) const;
    inline void WalkTriangle(udword index, bool bounded, bool direct, udword &prim_tests);
    template <bool kSegment, class Node>
    void WalkNoLeaf(size_t item);
    template <bool kSegment, class Node>
    void WalkLeaf(const Node *node);
    template <bool kSegment>
    void StabBuildTree(const AABBTreeNode *node, QirCore::Container &box_indices);

    QirMaths::Point mOrigin;
    QirMaths::Point mDir;
    QirMaths::Point mFDir;
    QirMaths::Point mData;
    QirMaths::Point mData2;
    CollisionFace mStabbedFace;
    CollisionFaces *mStabbedFaces;
    bool mClosestHit;
    udword mNbRayBVTests;
    udword mNbRayPrimTests;
    udword mNbIntersections;
    QirMaths::Point mCenterCoeff;
    QirMaths::Point mExtentsCoeff;
    float mMaxDist;
    bool mCulling;
};

} // namespace Pelzor

#endif
