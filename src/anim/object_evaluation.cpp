/*
 * Runs every evaluator over one Object in dependency order: transforms in nodeOrder, constraints
 * on the finished world matrices, cameras that read node matrices, model-view matrices from the
 * active camera's view, then materials, texture placements that read the camera, and lights that
 * read model-view matrices. ComputeObjectBounds reuses transform evaluation to pose the nodes at
 * time 0 with force and then restores them.
 */
#include "anim/object_evaluation.h"

#include "anim/constraint_evaluation.h"
#include "anim/node_evaluation.h"
#include "object/object.h"

#include <vector>

namespace varneth {

void EvaluateObject(Object& object, Camera* activeCamera, float time, bool force)
{
    auto& nodes = object.nodes;
    auto& curves = object.curveTable;
    // nodeOrder must list each parent before its children, as each child is multiplied by its
    // parent's current world.
    for (int32_t i : object.nodeOrder) EvaluateTransform(*nodes[static_cast<size_t>(i)], curves, &nodes, time, force);
    for (int32_t i : object.nodeOrder) ApplyConstraints(*nodes[static_cast<size_t>(i)], nodes);
    for (auto& camera : object.cameras) EvaluateCamera(*camera, curves, &nodes, time, force);
    const Matrix43 identity;
    // With no active camera the default matrix serves as the identity view.
    const Matrix43& view = activeCamera ? activeCamera->viewMatrix : identity;
    for (int32_t i : object.nodeOrder) ModelView(*nodes[static_cast<size_t>(i)], view);
    for (auto& material : object.materials) EvaluateMaterial(*material, curves, time, force);
    for (auto& texture : object.textures) {
        EvaluateTexturePlacement(*texture, curves, activeCamera, time, force);
        texture->SyncPlacement();
    }
    for (auto& light : object.lights) EvaluateLight(*light, curves, &nodes, time, force);
}

void UpdateObject(Object& object, Camera* activeCamera, float time)
{
    EvaluateObject(object, activeCamera, time, false);
}

void ComputeObjectBounds(Object& object)
{
    // Bounds are replaced on each call; a geometry without bounds adds nothing, and one without a
    // node keeps the default world matrix.
    object.bounds = std::make_unique<BoundingBox>();
    for (auto& g : object.geometries) {
        if (!g->bounds) continue;
        Matrix43 world;
        if (TransformNode* node = object.GetNode(g->node)) {
            // The node at time 0 with force: its ancestors first, root down.
            // The nodes are put back afterwards, so that the state the load
            // left (constraints applied) is what the first frame sees.
            std::vector<TransformNode*> chain;
            // The size limit ends the walk if parent links form a cycle.
            for (TransformNode* n = node; n && chain.size() <= object.nodes.size(); n = object.GetNode(n->parent)) {
                chain.push_back(n);
            }
            // Copies are needed because evaluation overwrites the nodes' values, matrices and
            // time.
            std::vector<TransformNode> saved;
            saved.reserve(chain.size());
            for (TransformNode* n : chain) saved.push_back(*n);
            // Root first, so each parent's world is ready before its child's.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                EvaluateTransform(**it, object.curveTable, &object.nodes, 0.0f, true);
            }
            world = node->worldMatrix;
            for (size_t i = 0; i < chain.size(); ++i) *chain[i] = std::move(saved[i]);
        }
        for (const auto& corner : g->bounds->corners) {
            float p[3];
            world.TransformPoint(corner, p);
            object.bounds->AddPoint(p);
        }
    }
    object.bounds->Finish();
}

} // namespace varneth
