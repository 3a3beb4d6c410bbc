#pragma once
// Node evaluation: brings an object's records to an animation time. Every
// evaluator takes the owning object's curve table (records hold indices into
// it) and, where a record hangs on a node, the node table. Times are
// animation frames. Force (used once when the object is created) evaluates
// a record even when nothing of it is animated.
//
// Frames: scene data is turned into the engine frame here by negating the x
// and y of positions; x rotation angles enter negated, y and z unchanged.

#include "math/anim_curve.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/material.h"
#include "object/texture_record.h"
#include "object/transform_node.h"

#include <memory>
#include <vector>

namespace varneth {

class BoundingBox;

using CurveList = std::vector<std::unique_ptr<AnimCurve>>;
using NodeList = std::vector<std::unique_ptr<TransformNode>>;

// The curve at index, or null for -1 and indices outside the table.
AnimCurve* CurveAt(const CurveList& curves, int32_t index);

// Composes localMatrix (Transform or Joint steps) from the node's values.
void ComposeLocalMatrix(const TransformNode& node, Matrix43& out);
// Curves into values, localMatrix, and worldMatrix = local x parent's world.
// nodes may be null (the node is then treated as a root).
void EvaluateTransform(TransformNode& node, const CurveList& curves, const NodeList* nodes, float t, bool force);
// modelViewMatrix = world x view (joints: skinMatrix = bind x world first).
void ModelView(TransformNode& node, const Matrix43& view);

// Curves are evaluated when the camera is animated, or with force (once at
// creation, so that single-key curves set their value too), unless a value
// was set directly this frame.
void EvaluateCamera(Camera& camera, const CurveList& curves, const NodeList* nodes, float t, bool force = false);
// The value channel slot of the camera takes when it is evaluated at t,
// without evaluating it (what a frame will ask of the camera, seen before).
float CameraChannelAt(const Camera& camera, const CurveList& curves, int slot, float t, bool force = false);
// Lens conversions: focal length in mm on a 36 mm film back, fov in degrees.
float FocalLengthFromFov(float fov);
float FovFromFocalLength(float focalLength);

void EvaluateMaterial(Material& material, const CurveList& curves, float t, bool force);
// camera may be null (environment placements then keep their matrix).
void EvaluateTexturePlacement(TextureRecord& placement, const CurveList& curves, const Camera* camera, float t, bool force);
void EvaluateLight(Light& light, const CurveList& curves, const NodeList* nodes, float t, bool force);

// Intensity reaching the box (under matrix, into world space), by decay.
float IntensityAt(const Light& light, const BoundingBox& box, const Matrix43& matrix);
// Raises the shadow reach to the farthest box corner within the range.
void ExtendShadowReach(Light& light, const BoundingBox& box, const Matrix43& matrix);

} // namespace varneth
