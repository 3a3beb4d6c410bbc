#pragma once
// The per-frame drawing of an Object as the scene manager calls it: collect
// its lights, draw it in the opaque, lit and blended passes, and draw the
// shadow volumes of its casters for one light. Everything goes through the
// object's RenderState; the object, camera, lights and statistics are the
// caller's (statistics may be null). Animation is the object evaluation's,
// particles and flares are the effects': the scene manager calls them.

#include <cstdint>

namespace varneth {

class Object;
class RenderState;
struct Camera;
struct FrameStats;
struct Geometrie;
struct Light;
struct TransformNode;

// A new frame: each skinned mesh of the object is deformed and uploaded
// again, once, at the first pass that draws it. The scene calls this for
// every object it draws, before the frame's first pass.
void BeginObjectFrame(Object& object);

// Appends the object's lights: ambient lights become *ambient (the last
// wins); lights that light geometry go to list A, flares and directional
// lights to list B (when given; the scene keeps no such list). capacity
// bounds both lists; a full list logs once and refuses further lights.
void CollectLights(Object& object, Light** listA, Light** listB, Light** ambient, int* countA, int* countB,
                   int capacity, FrameStats* stats);

// One draw pass: pass 0 opaque (with light = the single light of a lit
// pass), pass 1 blended. stencilFlag: the stencil holds this light's shadows.
void DrawObject(Object& object, const Camera* camera, int lightCount, Light* const* lights, Light* light,
                FrameStats* stats, int pass, bool stencilFlag);

// The shadow volumes of the object's casters for one light into the stencil.
void DrawObjectShadowVolumes(Object& object, const Camera* camera, Light* light, FrameStats* stats);

// The camera position in world space (from the inverse of its view matrix).
void CameraPosition(const Camera* camera, float out[3]);

// Tangent-space light and half vectors of every normal slot for one light,
// written into the slots and the render vertices' colours A and B; the
// vertex buffer is updated.
void ComputeTangentSpaceLighting(Geometrie& geometry, const TransformNode& node, const Light& light,
                                 const float eye[3]);

} // namespace varneth
