#pragma once
// Object evaluation: brings every animated record of an Object (nodes and
// their constraints, cameras, model-view matrices, materials, texture
// placements, lights) to one time, in the order the records depend on each
// other. Times are in animation frames.

namespace varneth {

class Object;
struct Camera;

// Every record at time seen from activeCamera (may be null: the identity
// view). force evaluates channels that did not change as well, as the first
// evaluation after loading must.
void EvaluateObject(Object& object, Camera* activeCamera, float time, bool force);
// One frame of animation: EvaluateObject without force.
void UpdateObject(Object& object, Camera* activeCamera, float time);
// The box around all geometries at time 0, in object space, into the
// object's bounds. The nodes are left as they were.
void ComputeObjectBounds(Object& object);

} // namespace varneth
