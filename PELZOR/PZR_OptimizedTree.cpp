// Flattening the build tree into the four node layouts, quantising their boxes, refitting the
// no-leaf float layout and walking each layout.

#include "PZR_OptimizedTree.h"

#include <new>

namespace Pelzor {

using QirMaths::Point;

namespace {

// Leaf codes are formed in 32 bits: triangle indices stay below 2³¹.
size_t leafCode(dTriIndex primitive)
{
    return size_t((udword(primitive) << 1) | 1u);
}

// A complete tree has one primitive per leaf: 2N − 1 nodes for N primitives.
bool isCompleteSource(const AABBTree *tree)
{
    return tree && 2 * tree->GetNbPrimitives() == tree->GetNbNodes() + 1;
}

void copyBox(CollisionAABB &dest, const AABBTreeNode *src)
{
    dest.mCenter = src->GetAABB()->GetCenter();
    dest.mExtents = src->GetAABB()->GetExtents();
}

// Both children of a node are placed side by side (positive first) before either subtree is laid
// out, so an inner record only needs the address of its positive child.
void flattenLeafLayout(AABBCollisionNode *nodes, udword &curID, udword i, const AABBTreeNode *src)
{
    copyBox(nodes[i].mAABB, src);
    if (src->IsLeaf()) {
        nodes[i].mData = leafCode(src->GetPrimitives()[0]);
        return;
    }
    const udword posID = curID;
    const udword negID = curID + 1;
    curID += 2;
    nodes[i].mData = reinterpret_cast<size_t>(&nodes[posID]);
    flattenLeafLayout(nodes, curID, posID, src->GetPos());
    flattenLeafLayout(nodes, curID, negID, src->GetNeg());
}

// Depth first: a node, its positive subtree, then its negative subtree. A leaf child is folded
// into its parent's link and its own box is dropped (the triangle stands for it).
void flattenNoLeafLayout(AABBNoLeafNode *nodes, udword &curID, udword i, const AABBTreeNode *src)
{
    copyBox(nodes[i].mAABB, src);
    const AABBTreeNode *pos = src->GetPos();
    if (pos->IsLeaf()) {
        nodes[i].mPosData = leafCode(pos->GetPrimitives()[0]);
    } else {
        const udword id = curID++;
        nodes[i].mPosData = reinterpret_cast<size_t>(&nodes[id]);
        flattenNoLeafLayout(nodes, curID, id, pos);
    }
    const AABBTreeNode *neg = src->GetNeg();
    if (neg->IsLeaf()) {
        nodes[i].mNegData = leafCode(neg->GetPrimitives()[0]);
    } else {
        const udword id = curID++;
        nodes[i].mNegData = reinterpret_cast<size_t>(&nodes[id]);
        flattenNoLeafLayout(nodes, curID, id, neg);
    }
}

// ---- Quantisation ----------------------------------------------------------------------------
//
// Per axis k, centres are stored as sword(CQ·c) and extents as uword(EQ·e) with CQ = 32767/max|c|
// and EQ = 32767/max|e| (15 bits each), decoded with the reciprocals. Truncating the centre moves
// the decoded box by up to one centre quantum, so each extent is then widened until the decoded
// interval [qc − qe, qc + qe] contains the float one [c − e, c + e].
//
// The widening can only reach 65535 extent quanta, i.e. about twice the largest extent. When a
// centre quantum exceeds that (tiny boxes far from the origin: maxE ≪ maxC/32767), or when the
// axis is flat (EQ = 0, every decoded extent 0) and a truncated centre misses, no extent fits.
// The axis is then quantised again with its extents scaled to the largest interval a decoded box
// actually has to reach from its decoded centre, need = max(c + e − qc, qc − (c − e)); every need
// then fits 15 bits and every decoded box contains its float box.

bool axisContains(float min, float max, float qc, udword u, float coeff)
{
    const float qe = float(u) * coeff;
    return !(max > qc + qe) && !(min < qc - qe);
}

// The smallest extent from u upwards whose decoded interval contains [min, max]; 0x10000 when
// none fits 16 bits. The search jumps close to need/coeff and then steps by one, which gives the
// same value as stepping from u all the way (containment is monotone in the extent).
udword widenExtent(float min, float max, float qc, udword u, float coeff)
{
    if (axisContains(min, max, qc, u, coeff)) {
        return u;
    }
    if (!(coeff > 0.0f)) {
        return 0x10000;
    }
    const double above = double(max) - double(qc);
    const double below = double(qc) - double(min);
    const double estimate = (above > below ? above : below) / double(coeff);
    if (estimate > 65540.0) {
        return 0x10000;
    }
    const udword start = estimate > 2.0 ? udword(estimate) - 2 : 0;
    if (start > u) {
        u = start;
    }
    for (; u <= 0xFFFF; u++) {
        if (axisContains(min, max, qc, u, coeff)) {
            return u;
        }
    }
    return 0x10000;
}

udword quantizeScalar(float scaled, udword limit)
{
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= float(limit) ? limit : udword(scaled);
}

sword quantizeCenter(float scaled)
{
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32767.0f) return -32767;
    if (!(scaled == scaled)) return 0;
    return sword(int(scaled)); // truncation toward zero
}

template <class FloatNode, class QNode>
bool quantizeAxisExtents(const FloatNode *src, QNode *dst, udword n, udword k, float centerCoeff, float scale,
                         float &extentsCoeff)
{
    const float eq = scale != 0.0f ? 32767.0f / scale : 0.0f;
    const float coeff = eq != 0.0f ? 1.0f / eq : 0.0f;
    bool contained = true;
    for (udword i = 0; i < n; i++) {
        const float c = src[i].mAABB.mCenter[k];
        const float e = src[i].mAABB.mExtents[k];
        const float min = c - e;
        const float max = c + e;
        const float qc = float(dst[i].mAABB.mCenter[k]) * centerCoeff;
        udword u = widenExtent(min, max, qc, quantizeScalar(eq * e, 0xFFFF), coeff);
        if (u > 0xFFFF) {
            contained = false;
            u = 0xFFFF;
        }
        // A zero extent is stored as the widest one.
        if (u == 0) {
            u = 0xFFFF;
        }
        if (!axisContains(min, max, qc, u, coeff)) {
            contained = false;
        }
        dst[i].mAABB.mExtents[k] = uword(u);
    }
    extentsCoeff = coeff;
    return contained;
}

template <class FloatNode, class QNode>
void quantizeBoxes(const FloatNode *src, QNode *dst, udword n, Point &centerCoeff, Point &extentsCoeff)
{
    for (udword k = 0; k < 3; k++) {
        float maxC = QIR_MIN_FLOAT;
        float maxE = QIR_MIN_FLOAT;
        for (udword i = 0; i < n; i++) {
            const float c = fabsf(src[i].mAABB.mCenter[k]);
            const float e = fabsf(src[i].mAABB.mExtents[k]);
            if (c > maxC) maxC = c;
            if (e > maxE) maxE = e;
        }
        const float cq = maxC != 0.0f ? 32767.0f / maxC : 0.0f;
        centerCoeff[k] = cq != 0.0f ? 1.0f / cq : 0.0f;
        for (udword i = 0; i < n; i++) {
            dst[i].mAABB.mCenter[k] = quantizeCenter(cq * src[i].mAABB.mCenter[k]);
        }

        if (quantizeAxisExtents(src, dst, n, k, centerCoeff[k], maxE, extentsCoeff[k])) {
            continue;
        }
        float maxNeed = 0.0f;
        for (udword i = 0; i < n; i++) {
            const float c = src[i].mAABB.mCenter[k];
            const float e = src[i].mAABB.mExtents[k];
            const float qc = float(dst[i].mAABB.mCenter[k]) * centerCoeff[k];
            const float above = (c + e) - qc;
            const float below = qc - (c - e);
            const float need = above > below ? above : below;
            if (need > maxNeed) maxNeed = need;
        }
        quantizeAxisExtents(src, dst, n, k, centerCoeff[k], maxNeed, extentsCoeff[k]);
    }
}

// A link into the temporary float array becomes the link to the same index of the quantised one;
// leaf codes are kept.
template <class FloatNode, class QNode>
size_t relink(size_t link, const FloatNode *floatBase, QNode *quantBase)
{
    if (link & 1) {
        return link;
    }
    const FloatNode *target = reinterpret_cast<const FloatNode *>(link);
    return reinterpret_cast<size_t>(quantBase + (target - floatBase));
}

// Minimum and maximum of one link's contents: a folded triangle's corners or a child's box.
void linkBounds(size_t link, const MeshInterface *mesh, Point &min, Point &max)
{
    if (link & 1) {
        VertexPointers vp;
        ConversionArea vc;
        mesh->GetTriangle(vp, udword(link >> 1), vc);
        ComputeMinMax(min, max, vp);
    } else {
        const AABBNoLeafNode *child = reinterpret_cast<const AABBNoLeafNode *>(link);
        child->mAABB.GetMin(min);
        child->mAABB.GetMax(max);
    }
}

template <class Node>
void walkLeafLayout(const Node *node, GenericWalkingCallback callback, void *user_data)
{
    if (!callback(node, user_data) || node->IsLeaf()) {
        return;
    }
    walkLeafLayout(node->GetPos(), callback, user_data);
    walkLeafLayout(node->GetNeg(), callback, user_data);
}

template <class Node>
void walkNoLeafLayout(const Node *node, GenericWalkingCallback callback, void *user_data)
{
    if (!callback(node, user_data)) {
        return;
    }
    if (!node->HasPosLeaf()) {
        walkNoLeafLayout(node->GetPos(), callback, user_data);
    }
    if (!node->HasNegLeaf()) {
        walkNoLeafLayout(node->GetNeg(), callback, user_data);
    }
}

// The float layouts reuse their array when the node count is unchanged; otherwise the new array
// is obtained before the old one is freed, so a refused allocation leaves the tree as it was.
template <class Node>
bool buildFloatLayout(Node *&nodes, udword &nbNodes, udword wanted, const AABBTree *tree,
                      void (*flatten)(Node *, udword &, udword, const AABBTreeNode *))
{
    if (wanted != nbNodes) {
        Node *fresh = new (std::nothrow) Node[wanted];
        if (!fresh) {
            return false;
        }
        delete[] nodes;
        nodes = fresh;
        nbNodes = wanted;
    }
    udword curID = 1;
    flatten(nodes, curID, 0, tree);
    return true;
}

void relinkNode(AABBQuantizedNode &q, const AABBCollisionNode &f, const AABBCollisionNode *floatBase,
                AABBQuantizedNode *quantBase)
{
    q.mData = relink(f.mData, floatBase, quantBase);
}

void relinkNode(AABBQuantizedNoLeafNode &q, const AABBNoLeafNode &f, const AABBNoLeafNode *floatBase,
                AABBQuantizedNoLeafNode *quantBase)
{
    q.mPosData = relink(f.mPosData, floatBase, quantBase);
    q.mNegData = relink(f.mNegData, floatBase, quantBase);
}

// The quantised layouts flatten into a temporary float array of the matching kind, quantise its
// boxes and carry the links over; they always take a new array.
template <class FloatNode, class QNode>
bool buildQuantizedLayout(QNode *&nodes, udword &nbNodes, udword wanted, const AABBTree *tree,
                          void (*flatten)(FloatNode *, udword &, udword, const AABBTreeNode *), Point &centerCoeff,
                          Point &extentsCoeff)
{
    FloatNode *floatNodes = new (std::nothrow) FloatNode[wanted];
    if (!floatNodes) {
        return false;
    }
    QNode *fresh = new (std::nothrow) QNode[wanted];
    if (!fresh) {
        delete[] floatNodes;
        return false;
    }
    udword curID = 1;
    flatten(floatNodes, curID, 0, tree);
    quantizeBoxes(floatNodes, fresh, wanted, centerCoeff, extentsCoeff);
    for (udword i = 0; i < wanted; i++) {
        relinkNode(fresh[i], floatNodes[i], floatNodes, fresh);
    }
    delete[] floatNodes;
    delete[] nodes;
    nodes = fresh;
    nbNodes = wanted;
    return true;
}

template <class Node>
bool walkTree(const Node *nodes, GenericWalkingCallback callback, void *user_data,
              void (*walk)(const Node *, GenericWalkingCallback, void *))
{
    if (!callback) {
        return false;
    }
    if (nodes) {
        walk(nodes, callback, user_data);
    }
    return true;
}

} // namespace

bool AABBCollisionTree::Build(AABBTree *tree)
{
    return isCompleteSource(tree) && buildFloatLayout(mNodes, mNbNodes, tree->GetNbNodes(), tree, flattenLeafLayout);
}

bool AABBNoLeafTree::Build(AABBTree *tree)
{
    // A single primitive has no inner node to hold it.
    return isCompleteSource(tree) && tree->GetNbPrimitives() >= 2 &&
           buildFloatLayout(mNodes, mNbNodes, tree->GetNbPrimitives() - 1, tree, flattenNoLeafLayout);
}

bool AABBQuantizedTree::Build(AABBTree *tree)
{
    return isCompleteSource(tree) && buildQuantizedLayout(mNodes, mNbNodes, tree->GetNbNodes(), tree, flattenLeafLayout,
                                                          mCenterCoeff, mExtentsCoeff);
}

bool AABBQuantizedNoLeafTree::Build(AABBTree *tree)
{
    return isCompleteSource(tree) && tree->GetNbPrimitives() >= 2 &&
           buildQuantizedLayout(mNodes, mNbNodes, tree->GetNbPrimitives() - 1, tree, flattenNoLeafLayout,
                                mCenterCoeff, mExtentsCoeff);
}

// Children lie after their parents, so one backward pass sees every child's new box before its
// parent's: each node takes the union of its two sides.
bool AABBNoLeafTree::Refit(const MeshInterface *mesh_interface)
{
    if (!mesh_interface) {
        return false;
    }
    for (udword i = mNbNodes; i-- > 0;) {
        AABBNoLeafNode &node = mNodes[i];
        Point posMin, posMax, negMin, negMax;
        linkBounds(node.mPosData, mesh_interface, posMin, posMax);
        linkBounds(node.mNegData, mesh_interface, negMin, negMax);
        posMin.Min(negMin);
        posMax.Max(negMax);
        node.mAABB.SetMinMax(posMin, posMax);
    }
    return true;
}

// Only the no-leaf float layout keeps boxes that a refit can rebuild from its links.
bool AABBCollisionTree::Refit(const MeshInterface *)
{
    return false;
}

bool AABBQuantizedTree::Refit(const MeshInterface *)
{
    return false;
}

bool AABBQuantizedNoLeafTree::Refit(const MeshInterface *)
{
    return false;
}

bool AABBCollisionTree::Walk(GenericWalkingCallback callback, void *user_data) const
{
    return walkTree(mNodes, callback, user_data, walkLeafLayout<AABBCollisionNode>);
}

bool AABBNoLeafTree::Walk(GenericWalkingCallback callback, void *user_data) const
{
    return walkTree(mNodes, callback, user_data, walkNoLeafLayout<AABBNoLeafNode>);
}

bool AABBQuantizedTree::Walk(GenericWalkingCallback callback, void *user_data) const
{
    return walkTree(mNodes, callback, user_data, walkLeafLayout<AABBQuantizedNode>);
}

bool AABBQuantizedNoLeafTree::Walk(GenericWalkingCallback callback, void *user_data) const
{
    return walkTree(mNodes, callback, user_data, walkNoLeafLayout<AABBQuantizedNoLeafNode>);
}

} // namespace Pelzor
