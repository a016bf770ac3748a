// The ray collider's walk against a reference copy of the recursive descent it replaced (one
// function per layout, the box tests taken axis by axis, triangles fetched through the mesh
// interface): over random rays and segments on several trees in all four layouts, in every mode,
// with single- and double-precision vertices, the faces (bit for bit, in order), the contact
// status and the three counters must be the same.

#include "query_fixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/mesh_builder.h"

using namespace Pelzor;
using namespace pelzortest;
using korvtest::TestMesh;
using QirMaths::Matrix4x4;
using QirMaths::Point;

namespace {

// The recursive descent, as it stood, on the collider's own fields.
class ReferenceRayCollider : public RayCollider {
public:
    // Returns false only when Setup refuses the model. Setup, InitQuery, RecordHit and the
    // counters are inherited, so the descent and the box and triangle tests are what this class
    // supplies itself.
    bool CollideRecursively(const QirMaths::Ray &world_ray, const Model &model, const Matrix4x4 *world)
    {
        if (!Setup(&model)) return false;
        // A true result means the query is already answered without a descent, so the call still
        // succeeds.
        if (InitQuery(world_ray, world, nullptr, true)) return true;
        const AABBOptimizedTree *tree = model.GetTree();
        const udword code = model.GetModelCode();
        const bool segment = IsSegment();
        // The two code bits pick the concrete tree type. The casts are unchecked, so each branch
        // must name the type that matches its bits.
        if (code & PZR_NO_LEAF) {
            if (code & PZR_QUANTIZED) {
                const AABBQuantizedNoLeafTree *t = static_cast<const AABBQuantizedNoLeafTree *>(tree);
                // Both coefficients must be in place before the descent, because DecodeBox is
                // handed them at every node.
                mCenterCoeff = t->mCenterCoeff;
                mExtentsCoeff = t->mExtentsCoeff;
                // Segment or ray is settled once per query as a template argument, so the
                // recursion carries no flag for it.
                segment ? NoLeaf<true>(t->GetNodes()) : NoLeaf<false>(t->GetNodes());
            } else {
                const AABBNoLeafTree *t = static_cast<const AABBNoLeafTree *>(tree);
                segment ? NoLeaf<true>(t->GetNodes()) : NoLeaf<false>(t->GetNodes());
            }
        } else if (code & PZR_QUANTIZED) {
            const AABBQuantizedTree *t = static_cast<const AABBQuantizedTree *>(tree);
            mCenterCoeff = t->mCenterCoeff;
            mExtentsCoeff = t->mExtentsCoeff;
            segment ? Leaf<true>(t->GetNodes()) : Leaf<false>(t->GetNodes());
        } else {
            const AABBCollisionTree *t = static_cast<const AABBCollisionTree *>(tree);
            segment ? Leaf<true>(t->GetNodes()) : Leaf<false>(t->GetNodes());
        }
        return true;
    }

private:
    // Looks at the bit pattern, so -0.0f counts as negative here although -0.0f < 0 is false.
    static bool SignBit(float f) { return (IR(f) & 0x80000000u) != 0; }

    // Solves for the hit with cross (^) and dot (|) products. mStabbedFace is written along the
    // way, so its values mean something only after a true result.
    bool TriOverlap(const Point &vert0, const Point &vert1, const Point &vert2)
    {
        const Point edge1 = vert1 - vert0;
        const Point edge2 = vert2 - vert0;
        const Point pvec = mDir ^ edge2;
        const float det = edge1 | pvec;
        const float l1 = edge1.SquareMagnitude();
        const float l2 = edge2.SquareMagnitude();
        // The threshold grows with the triangle: edges of length 2 and 3 give squares 4 and 9,
        // hence eps 4e-6. A fixed threshold would refuse small triangles outright.
        const float eps = 1e-6f * (l1 < l2 ? l1 : l2);
        const Point tvec = mOrigin - vert0;
        if (mCulling) {
            // With culling on, a negative determinant (a back face) fails here together with the
            // grazing cases, so det is positive from here on.
            if (det <= eps) return false;
            mStabbedFace.mU = tvec | pvec;
            // For non-negative floats the bit patterns sort like the values, so the integer
            // comparison is valid only after the sign test before it.
            if (SignBit(mStabbedFace.mU) || IR(mStabbedFace.mU) > IR(det)) return false;
            const Point qvec = tvec ^ edge1;
            mStabbedFace.mV = mDir | qvec;
            // U and V are still scaled by det. With det 4, U 1 and V 2 the sum 3 passes, and the
            // scaling below turns them into 0.25 and 0.5.
            if (SignBit(mStabbedFace.mV) || mStabbedFace.mU + mStabbedFace.mV > det) return false;
            mStabbedFace.mDistance = edge2 | qvec;
            if (SignBit(mStabbedFace.mDistance)) return false;
            const float inv = 1.0f / det;
            mStabbedFace.mDistance *= inv;
            mStabbedFace.mU *= inv;
            mStabbedFace.mV *= inv;
            return true;
        }
        if (fabsf(det) <= eps) return false;
        // Here the values are divided before they are compared with 1, while the culling branch
        // compares with det first. The two can round differently on an edge, so merging them could
        // change which faces are reported.
        const float inv = 1.0f / det;
        mStabbedFace.mU = (tvec | pvec) * inv;
        if (SignBit(mStabbedFace.mU) || IR(mStabbedFace.mU) > IR(1.0f)) return false;
        const Point qvec = tvec ^ edge1;
        mStabbedFace.mV = (mDir | qvec) * inv;
        if (SignBit(mStabbedFace.mV) || mStabbedFace.mU + mStabbedFace.mV > 1.0f) return false;
        mStabbedFace.mDistance = (edge2 | qvec) * inv;
        // Only hits behind the origin are refused here. The far end of a segment is left to
        // RecordHit through its bounded argument.
        return !SignBit(mStabbedFace.mDistance);
    }

    // Separating-axis test: three box axes, then three cross products of the segment with them.
    // mData2 serves as the midpoint, mData as the half vector and mFDir as its absolute
    // components.
    bool SegmentBox(const Point &center, const Point &extents)
    {
        mNbRayBVTests++;
        const Point D = mData2 - center;
        // Half sizes add up: with 3 for the segment and 1 for the box, a centre distance of 5
        // separates them, while exactly 4 touches and is kept.
        if (fabsf(D.x) > mFDir.x + extents.x) return false;
        if (fabsf(D.y) > mFDir.y + extents.y) return false;
        if (fabsf(D.z) > mFDir.z + extents.z) return false;
        if (fabsf(mData.y * D.z - mData.z * D.y) > mFDir.y * extents.z + extents.y * mFDir.z) return false;
        if (fabsf(mData.z * D.x - mData.x * D.z) > mFDir.x * extents.z + extents.x * mFDir.z) return false;
        if (fabsf(mData.x * D.y - mData.y * D.x) > mFDir.x * extents.y + extents.x * mFDir.y) return false;
        return true;
    }

    // The ray has no far end, so the box axes use the origin and the heading instead of a
    // midpoint. The count goes up before any early exit, so rejected boxes are counted too.
    bool RayBox(const Point &center, const Point &extents)
    {
        mNbRayBVTests++;
        const Point D = mOrigin - center;
        // With D.x 3 and extents.x 1, a direction of 0.5 leads away and is rejected, while -0.5
        // may still reach the box. A zero component is rejected as well, since the ray never
        // enters the slab.
        if (fabsf(D.x) > extents.x && D.x * mDir.x >= 0.0f) return false;
        if (fabsf(D.y) > extents.y && D.y * mDir.y >= 0.0f) return false;
        if (fabsf(D.z) > extents.z && D.z * mDir.z >= 0.0f) return false;
        if (fabsf(mDir.y * D.z - mDir.z * D.y) > mFDir.y * extents.z + extents.y * mFDir.z) return false;
        if (fabsf(mDir.z * D.x - mDir.x * D.z) > mFDir.x * extents.z + extents.x * mFDir.z) return false;
        if (fabsf(mDir.x * D.y - mDir.y * D.x) > mFDir.x * extents.y + extents.x * mFDir.y) return false;
        return true;
    }

    void Triangle(udword index, bool bounded)
    {
        VertexPointers vp;
        // Room for vertices the interface has to convert. It must live as long as vp, whose
        // pointers are read by TriOverlap below.
        ConversionArea vc;
        mIMesh->GetTriangle(vp, index, vc);
        mNbRayPrimTests++;
        if (TriOverlap(*vp.Vertex[0], *vp.Vertex[1], *vp.Vertex[2])) RecordHit(index, bounded, PZR_CONTACT);
    }

    // Each side of a node is either a triangle number or a further node, so a triangle is tested
    // without a box test of its own.
    template <bool kSegment, class Node>
    void NoLeaf(const Node *node)
    {
        Point c, e;
        DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
        if (kSegment ? !SegmentBox(c, e) : !RayBox(c, e)) return;
        // The positive side goes first. Swapping the sides would reorder the reported faces and
        // change where a first-contact query stops.
        if (node->HasPosLeaf()) Triangle(node->GetPosPrimitive(), kSegment);
        else NoLeaf<kSegment>(node->GetPos());
        // Once a contact ends the query, every level returns here on the way up and its negative
        // side stays unvisited.
        if (ContactFound()) return;
        if (node->HasNegLeaf()) Triangle(node->GetNegPrimitive(), kSegment);
        else NoLeaf<kSegment>(node->GetNeg());
    }

    // Here a triangle has its own leaf node, whose box is tested and counted first. Counters are
    // therefore comparable only within one layout.
    template <bool kSegment, class Node>
    void Leaf(const Node *node)
    {
        Point c, e;
        DecodeBox(node->mAABB, mCenterCoeff, mExtentsCoeff, c, e);
        if (kSegment ? !SegmentBox(c, e) : !RayBox(c, e)) return;
        if (node->IsLeaf()) {
            Triangle(node->GetPrimitive(), kSegment);
            return;
        }
        Leaf<kSegment>(node->GetPos());
        if (ContactFound()) return;
        Leaf<kSegment>(node->GetNeg());
    }
};

// Triangles whose centres grow geometrically along x: each split by the mean centre peels off
// the farthest one, so the tree is about as deep as the mesh is long, deeper than the walk's
// stack.
TestMesh geometricChain(int count)
{
    TestMesh m;
    float x = 1.0f;
    for (int i = 0; i < count; i++) {
        const uint32_t a = m.addVertex(x, -1.0f, -1.0f);
        const uint32_t b = m.addVertex(x, 1.0f, -1.0f);
        // The offset scales with x because a fixed 0.01 would be lost to float rounding at large
        // x. With 200 triangles x reaches about 9e25, still well inside the float range.
        const uint32_t c = m.addVertex(x + 0.01f * x, 0.0f, 1.0f);
        m.addTriangle(a, b, c);
        x *= 1.35f;
    }
    return m;
}

// world is filled only when withWorld is set, and firstContact and closestHit are never both set.
struct Query {
    QirMaths::Ray ray;
    float maxDist;
    bool firstContact, closestHit, culling;
    bool withWorld;
    Matrix4x4 world;
};

// A copy of one query's results, so that two colliders can be compared after both have run.
struct Outcome {
    std::vector<CollisionFace> faces;
    udword status, bvTests, primTests, intersections;
};

// Sets all four options every time, so nothing carries over from the previous query on the same
// collider.
template <class C>
void configure(C &collider, const Query &q)
{
    collider.SetFirstContact(q.firstContact);
    collider.SetClosestHit(q.closestHit);
    collider.SetCulling(q.culling);
    collider.SetMaxDist(q.maxDist);
}

template <class C>
Outcome outcomeOf(C &collider, const CollisionFaces &faces)
{
    Outcome o;
    o.faces.assign(faces.GetFaces(), faces.GetFaces() + faces.GetNbFaces());
    o.status = collider.GetContactStatus() ? 1u : 0u;
    o.bvTests = collider.GetNbRayBVTests();
    o.primTests = collider.GetNbRayPrimTests();
    o.intersections = collider.GetNbIntersections();
    return o;
}

// Rays from anywhere around the mesh's box towards a point inside it, or along the chain's axis.
Query randomQuery(std::mt19937 &rng, const Point &lo, const Point &hi, bool alongX)
{
    Query q;
    Point size = hi - lo;
    // A flat mesh has no extent along one axis. Widening it to at least 1 moves ray origins off
    // the plane, where they would otherwise all lie.
    size = Point(std::max(size.x, 1.0f), std::max(size.y, 1.0f), std::max(size.z, 1.0f));
    const Point from(lo.x + uniform(rng, -0.3f, 1.3f) * size.x, lo.y + uniform(rng, -0.3f, 1.3f) * size.y,
                     lo.z + uniform(rng, -0.3f, 1.3f) * size.z);
    const Point to(lo.x + uniform(rng, 0, 1) * size.x, lo.y + uniform(rng, 0, 1) * size.y,
                   lo.z + uniform(rng, 0, 1) * size.z);
    Point dir = to - from;
    // The slopes stay within 0.001, and the origin at x = 0 lies before the first triangle at x =
    // 1.
    if (alongX) dir = Point(1.0f, uniform(rng, -1e-3f, 1e-3f), uniform(rng, -1e-3f, 1e-3f));
    const float len = sqrtf(dir | dir);
    q.ray.mOrig = alongX ? Point(0.0f, uniform(rng, -0.5f, 0.5f), uniform(rng, -0.5f, 0.5f)) : from;
    q.ray.mDir = dir * (1.0f / len);
    // Modes 0 and 3 both leave the two flags off, so about half the queries collect all hits.
    const int mode = int(rng() % 4);
    q.firstContact = mode == 1;
    q.closestHit = mode == 2;
    q.culling = (rng() % 2) != 0;
    // A third are unbounded rays. The rest end at 0.1 to 2 times the distance to the target, so
    // with len 10 the bound lies between 1 and 20 and some stop short.
    q.maxDist = (rng() % 3) == 0 ? QIR_MAX_FLOAT : uniform(rng, 0.1f, 2.0f) * len;
    q.withWorld = (rng() % 3) == 0;
    // The ray is not moved along with the mesh, so a placed query may miss what it was aimed at.
    if (q.withWorld) q.world = randomRigid(rng, 0.5f);
    return q;
}

// The mesh's vertices as doubles in 24-byte records, for the interface's converting fetch.
void bindDoubles(MeshInterface &mi, const korvtest::PackedMesh &packed)
{
    // The cast only passes the address on. The stride and SetSingle(false) make the interface read
    // doubles, and packed must outlive that use.
    mi.SetPointers(static_cast<const QirMaths::IndexedTriangle *>(packed.indices()),
                   static_cast<const Point *>(packed.vertices()));
    mi.SetStrides(packed.triStride, packed.vertexStride);
    mi.SetSingle(false);
}

struct Tree {
    const char *name;
    TestMesh mesh;
    bool alongX;
};

} // namespace

TEST(PelzorRayWalk, SameFacesStatusAndCountersAsTheRecursiveDescent)
{
    const Tree trees[] = {
        {"soup", korvtest::makeSoup(1500, 11u, 5.0f), false},
        {"terrain", korvtest::makeTerrain(30, 24, 0.5f, [](float x, float y) { return 0.4f * sinf(x) * cosf(0.7f * y); }),
         false},
        {"grid", korvtest::makeGrid(16, 16, 0.25f), false},
        {"degenerate", korvtest::makeDegenerate(), false},
        {"chain", geometricChain(200), true},
    };
    // One generator feeds all the loops, so changing a count or the order of the trees changes
    // every later query.
    std::mt19937 rng(2024);
    for (const Tree &tree : trees) {
        for (const Layout &layout : kLayouts) {
            // Built afresh for each layout, because bindDoubles below leaves the interface
            // switched to doubles.
            std::unique_ptr<MeshModel> m = MeshModel::build(tree.mesh, layout);
            ASSERT_TRUE(m) << tree.name << " " << layout.name;
            Point lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            for (size_t i = 0; i < tree.mesh.vertexCount(); i++) {
                const Point p(&tree.mesh.vertices[3 * i]);
                lo = Point(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Point(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
            const korvtest::PackedMesh packed = korvtest::packMesh(tree.mesh, true, 24, 12);
            RayCollider walk;
            ReferenceRayCollider reference;
            CollisionFaces walkFaces, referenceFaces;
            walk.SetDestination(&walkFaces);
            reference.SetDestination(&referenceFaces);
            udword hits = 0, deepest = 0;
            for (int precision = 0; precision < 2; precision++) {
                // Floats must come first, as nothing switches the interface back. The tree itself
                // is not rebuilt, only the triangle fetch changes.
                if (precision == 1) bindDoubles(m->mi, packed);
                for (int i = 0; i < 1500; i++) {
                    const Query q = randomQuery(rng, lo, hi, tree.alongX && i % 2 == 0);
                    configure(walk, q);
                    configure(reference, q);
                    const Matrix4x4 *world = q.withWorld ? &q.world : nullptr;
                    ASSERT_TRUE(walk.Collide(q.ray, m->model, world));
                    ASSERT_TRUE(reference.CollideRecursively(q.ray, m->model, world));
                    const Outcome a = outcomeOf(walk, walkFaces), b = outcomeOf(reference, referenceFaces);
                    const std::string where = std::string(tree.name) + " " + layout.name + " precision " +
                                              std::to_string(precision) + " ray " + std::to_string(i);
                    ASSERT_EQ(a.status, b.status) << where;
                    // Equal faces could hide a different route through the tree; the test counters
                    // expose it.
                    ASSERT_EQ(a.bvTests, b.bvTests) << where;
                    ASSERT_EQ(a.primTests, b.primTests) << where;
                    ASSERT_EQ(a.intersections, b.intersections) << where;
                    ASSERT_EQ(a.faces.size(), b.faces.size()) << where;
                    // An empty vector may hand out a null pointer, which memcmp must not be given
                    // even for zero bytes.
                    if (!a.faces.empty()) {
                        ASSERT_EQ(memcmp(a.faces.data(), b.faces.data(), a.faces.size() * sizeof(CollisionFace)), 0)
                            << where;
                    }
                    hits += a.intersections > 0;
                    // Counts the boxes tested in one query, which is an upper bound on the depth
                    // reached rather than the depth itself.
                    deepest = std::max(deepest, a.bvTests);
                }
            }
            // the sample must hit, and on the chain walk deeper than the walk's own stack
            EXPECT_GT(hits, 100u) << tree.name << " " << layout.name;
            if (tree.alongX) {
                EXPECT_GT(deepest, 150u) << layout.name;
            }
        }
    }
}
