#pragma once
// Skinning: the bind pose of the joints and the two-joint linear blending of
// skinned vertices and normals. Joints' skinMatrix (inverse bind-pose world x
// current world) comes from ModelView each frame.

#include "anim/node_evaluation.h"
#include "object/skincluster.h"

#include <cstdint>

namespace varneth {

// The normal list: one entry per normal slot, influences copied from the
// slot's vertex (slotVertex may be null: one slot per vertex), sources from
// the slot normals (3 floats each).
void SetSkinNormals(Skincluster& skin, int slotCount, const int32_t* slotVertex, const float* slotNormals);
// Bind matrices of every joint from the load-time values, in node order.
void SetupBindPose(NodeList& nodes, const std::vector<int32_t>& nodeOrder);
// Computes every result once per frame: false when done was already set.
bool Deform(Skincluster& skin, const NodeList& nodes);

} // namespace varneth
