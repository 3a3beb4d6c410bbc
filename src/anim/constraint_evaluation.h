#pragma once
// Constraints: after every node of an object has its world matrix, a node's
// constraints replace parts of it with the position, rotation or scale of
// target nodes, or turn it towards one. Run in hierarchy order; each
// constraint sees the node's earlier constraint results.

#include "anim/node_evaluation.h"

namespace varneth {

// Rewrites node.worldMatrix from its constraint list. Targets outside the
// node table are skipped.
void ApplyConstraints(TransformNode& node, const NodeList& nodes);

} // namespace varneth
