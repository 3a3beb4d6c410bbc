#pragma once
// Helpers that turn motion written as sampled values into curves with
// smooth (Catmull-Rom) or linear tangents, and a look-at for cameras.

#include "object_file.h"

#include <functional>

namespace varneth::content {

// Keys at the given times with tangents that pass smoothly through them.
Curve SmoothCurve(int channel, const std::vector<std::pair<float, float>>& points, int pre = kConstant, int post = kConstant);
// Keys with tangents along the straight segments (the first and last key's).
Curve LinearCurve(int channel, const std::vector<std::pair<float, float>>& points, int pre = kConstant, int post = kConstant);
// A single key: sets the channel without animating it.
Curve StillCurve(int channel, float value);

// Samples f at frames 0, step, ... last into a smooth curve per component.
void SamplePath(std::vector<Curve>* curves, int channelX, float last, float step, const std::function<Vec3(float frame)>& f);

// Rotation (degrees, x then y) that turns a camera looking down -z towards dir.
Vec3 LookRotation(Vec3 from, Vec3 to);

// Camera path: position and target as functions of the frame; writes
// translate and rotate curves (rotation unwrapped so it never jumps 360).
void CameraPath(NodeDesc* node, float last, float step, const std::function<Vec3(float)>& position,
                const std::function<Vec3(float)>& target);

} // namespace varneth::content
