#pragma once
// SceneRenderer: draws one scene as a camera sees it: the clears and fog, the
// terrain, the opaque pass with every light, one additive pass per light
// (after that light's shadow volumes went into the stencil buffer), the
// blended pass, then each object's particles and flares. What it draws is a
// function of the SceneView handed in (the objects, the camera, the terrain,
// the settings of the frame); it keeps nothing from one frame to the next but
// its light list. Given the renderer, the display (whose picture region is
// the viewport) and the flare system, none owned.
// Capacity: kMaxLights lights per frame; more are logged and left out.

#include "render/frame_stats.h"
#include "scene/object_setup.h"

#include <cstdint>
#include <memory>

namespace varneth {

class FlareSystem;
class Hud;
class Object;
class RenderState;
class TerrainSet;
struct Camera;
struct Light;

// The settings of the frame the drawing reads.
struct SceneRenderSettings {
    bool fog = false;
    int32_t fogColor = 0;         // 0xRRGGBB
    float fogDensity = 1.0f;      // the fog is whole at near + depth range / density
    bool clearScreen = true;
    int32_t backgroundColor = 0;  // 0xRRGGBB, where the camera has none of its own
    bool shadows = true;
};

// One object of the scene with its particle systems (may be null).
struct SceneEntry {
    Object* object = nullptr;
    ParticleSystems* particles = nullptr;
};

struct SceneView {
    Camera* camera = nullptr;
    const SceneEntry* entries = nullptr;
    int count = 0;
    TerrainSet* terrain = nullptr;  // may be null
    float terrainTime = 0.0f;       // animation frames
    SceneRenderSettings settings;
};

class SceneRenderer {
public:
    static constexpr int kMaxLights = 4096;
    static constexpr int kFlareBatch = 64;  // lights handed to the flares at once

    SceneRenderer(RenderState* renderer, Hud* hud, FlareSystem* flares);
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Fog, clears and projection from the camera as the frame begins (before
    // the scene is animated for it).
    void BeginView(const SceneView& view);
    // Everything else: lights, terrain, passes, shadows, effects.
    void Draw(const SceneView& view, FrameStats* stats);

    int LightCount() const { return lightCount_; }

private:
    void DrawShadowVolumes(const SceneView& view, Light* light, FrameStats* stats);
    void DrawEffects(const SceneView& view);

    RenderState* renderer_;
    Hud* hud_;
    FlareSystem* flares_;
    std::unique_ptr<Light*[]> lights_;
    int32_t lightCount_ = 0;
    Light* ambient_ = nullptr;
};

} // namespace varneth
