/*
 * Skins vertices and normals by a linear blend of at most two joint skin matrices, and builds each
 * joint's inverse bind matrix. SetupBindPose needs parents before children in nodeOrder, because
 * each joint multiplies in its parent's bind matrix before a second pass inverts them all. Deform
 * blends vertices as points and normals as vectors, then sets done, so later calls do nothing
 * until done is cleared.
 */
#include "anim/skinning.h"

namespace varneth {

namespace {

void Blend(const SkinVertex& v, const NodeList& nodes, bool withTranslation, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    const int32_t joints[2] = {v.joint1, v.joint2};
    const float weights[2] = {v.weight, 1.0f - v.weight};
    for (int k = 0; k < 2; ++k) {
        // Bit 0 of mode enables joint1 and bit 1 enables joint2. With weight 0.25 and mode 3 the
        // result is 0.25*p1 + 0.75*p2, while mode 1 gives only 0.25*p1, which is not renormalized.
        if (!(v.mode & (1 << k))) continue;
        if (joints[k] < 0 || static_cast<size_t>(joints[k]) >= nodes.size()) continue;
        const Matrix43& skin = nodes[static_cast<size_t>(joints[k])]->skinMatrix;
        float p[3];
        if (withTranslation) {
            skin.TransformPoint(v.source, p);
        } else {
            skin.TransformVector(v.source, p);
        }
        for (int c = 0; c < 3; ++c) out[c] += weights[k] * p[c];
    }
}

} // namespace

void SetSkinNormals(Skincluster& skin, int slotCount, const int32_t* slotVertex, const float* slotNormals)
{
    skin.normals.clear();
    if (slotCount <= 0) return;
    skin.normals.reserve(static_cast<size_t>(slotCount));
    for (int s = 0; s < slotCount; ++s) {
        const int32_t vertex = slotVertex ? slotVertex[s] : s;
        SkinVertex n;
        // When slotVertex is null, slot s takes vertex s; a vertex index out of range leaves n
        // default-constructed.
        if (vertex >= 0 && static_cast<size_t>(vertex) < skin.vertices.size()) n = skin.vertices[static_cast<size_t>(vertex)];
        for (int k = 0; k < 3; ++k) {
            n.source[k] = slotNormals ? slotNormals[s * 3 + k] : 0.0f;
            n.result[k] = 0.0f;
        }
        skin.normals.push_back(n);
    }
}

void SetupBindPose(NodeList& nodes, const std::vector<int32_t>& nodeOrder)
{
    const uint32_t joint = static_cast<uint32_t>(NodeKind::Joint);
    for (int32_t i : nodeOrder) {
        TransformNode& node = *nodes[static_cast<size_t>(i)];
        if (node.kind != joint) continue;
        ComposeLocalMatrix(node, node.bindMatrix);
        if (node.parent < 0 || static_cast<size_t>(node.parent) >= nodes.size()) continue;
        // A parent that is not a joint keeps an identity bind matrix.
        const TransformNode& parent = *nodes[static_cast<size_t>(node.parent)];
        node.bindMatrix.Multiply(parent.bindMatrix);
    }
    // Inverting only after every product is formed means each child multiplies by its parent's
    // uninverted matrix.
    for (int32_t i : nodeOrder) {
        TransformNode& node = *nodes[static_cast<size_t>(i)];
        if (node.kind == joint) node.bindMatrix.Invert();
    }
}

bool Deform(Skincluster& skin, const NodeList& nodes)
{
    if (skin.done) return false;
    for (SkinVertex& v : skin.vertices) Blend(v, nodes, true, v.result);
    for (SkinVertex& n : skin.normals) Blend(n, nodes, false, n.result);
    skin.done = 1;
    ++skin.deformations;
    return true;
}

} // namespace varneth
