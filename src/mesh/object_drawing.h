#pragma once
// The per-frame operations of an Object as the scene manager calls them:
// collect its lights, update (animate) it, draw it in the opaque, lit and
// blended passes, draw the shadow volumes of its casters for one light, and
// draw its effects. Everything goes through the object's RenderState; the
// object, camera, lights and statistics are the caller's (statistics may be
// null). Particles and flares are reached through two seams that the effects
// register, so this file does not depend on them.

#include <cstdint>

namespace varneth {

class Object;
class RenderState;
struct Camera;
struct FrameStats;
struct Geometrie;
struct Light;
struct TransformNode;

// Appends the object's lights: ambient lights become *ambient (the last
// wins); lights that light geometry go to list A, flares and directional
// lights to list B. capacity bounds both lists; a full list logs once and
// refuses further lights.
void CollectLights(Object& object, Light** listA, Light** listB, Light** ambient, int* countA, int* countB,
                   int capacity, FrameStats* stats);

// Animation of every record at time (animation frames), then the particle
// systems (through the particle seam).
void UpdateObject(Object& object, Camera* camera, float time);

// One draw pass: pass 0 opaque (with light = the single light of a lit
// pass), pass 1 blended. stencilFlag: the stencil holds this light's shadows.
void DrawObject(Object& object, const Camera* camera, int lightCount, Light* const* lights, Light* light,
                FrameStats* stats, int pass, bool stencilFlag);

// The shadow volumes of the object's casters for one light into the stencil.
void DrawObjectShadowVolumes(Object& object, const Camera* camera, Light* light, FrameStats* stats);

// Particle systems, then the flare hand-off.
void DrawObjectEffects(Object& object, const Camera* camera, FrameStats* stats);

// Seams for the effects: reset (time at most 5 frames) and advance an
// object's particle systems to a time in seconds, draw them, and hand the
// object's lights to the flare renderer. Null: nothing happens.
struct ObjectEffectSeams {
    void (*advanceParticles)(Object& object, float seconds, bool reset) = nullptr;
    void (*drawParticles)(Object& object, const Camera* camera, FrameStats* stats) = nullptr;
    void (*handOffFlares)(Object& object, const Camera* camera, int lightCount, Light* const* lights) = nullptr;
};
void SetObjectEffectSeams(const ObjectEffectSeams& seams);

// The camera position in world space (from the inverse of its view matrix).
void CameraPosition(const Camera* camera, float out[3]);

// Tangent-space light and half vectors of every normal slot for one light,
// written into the slots and the render vertices' colours A and B; the
// vertex buffer is updated.
void ComputeTangentSpaceLighting(Geometrie& geometry, const TransformNode& node, const Light& light,
                                 const float eye[3]);

} // namespace varneth
