#include "scene/scene_renderer.h"

#include "effects/flare_system.h"
#include "effects/particle_system.h"
#include "mesh/object_drawing.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "render/hud.h"
#include "render/render_state.h"
#include "terrain/terrain_set.h"

namespace varneth {

namespace {

uint32_t Opaque(int32_t rgb) { return 0xff000000u | (static_cast<uint32_t>(rgb) & 0xffffffu); }

} // namespace

SceneRenderer::SceneRenderer(RenderState* renderer, Hud* hud, FlareSystem* flares)
    : renderer_(renderer), hud_(hud), flares_(flares), lights_(std::make_unique<Light*[]>(kMaxLights))
{
}

void SceneRenderer::BeginView(const SceneView& view)
{
    RenderState& r = *renderer_;
    const Camera& camera = *view.camera;
    const CameraParams& lens = camera.params;
    // Fog over the camera's depth range, clears, camera. The stencil
    // starts at 128 so that shadow volumes can count both ways.
    const SceneRenderSettings& s = view.settings;
    if (s.fog && s.fogDensity > 0.0f)
        r.SetFog(FogMode::Depth, lens.nearDistance,
                 lens.nearDistance + (lens.farDistance - lens.nearDistance) / s.fogDensity, Opaque(s.fogColor));
    else
        r.SetFog(FogMode::Off, 0.0f, 0.0f, 0);
    if (s.clearScreen)
        r.ClearColour(Opaque(camera.hasBackground ? static_cast<int32_t>(camera.background) : s.backgroundColor));
    r.ClearDepth();
    r.ClearStencil(128);
    // The picture region between the bars is the 3D view's viewport.
    r.View().SetViewport(hud_->PictureRegion());
    r.BeginFrame(&lens);
}

void SceneRenderer::Draw(const SceneView& view, FrameStats* stats)
{
    RenderState& r = *renderer_;
    const Camera* camera = view.camera;
    // The frame's lights, collected afresh.
    lightCount_ = 0;
    ambient_ = nullptr;
    for (int i = 0; i < view.count; ++i) {
        Object* object = view.entries[i].object;
        if (!object) continue;
        BeginObjectFrame(*object);
        CollectLights(*object, lights_.get(), nullptr, &ambient_, &lightCount_, nullptr, kMaxLights, stats);
    }
    Light** lights = lights_.get();
    // A clean state for the passes.
    const LightParams* ambient = ambient_ ? &ambient_->params : nullptr;
    r.DisableAllLights();
    r.SetMaterial(nullptr, 1.0f);
    r.SetTexture(0, nullptr, nullptr);
    r.SetTexture(1, nullptr, nullptr);
    r.SetStencilTest(SwitchMode::Off);
    r.SetGlobalAmbient(ambient);
    // The terrain, lit by the scene's lights.
    if (view.terrain) view.terrain->Draw(camera, lightCount_, lights, stats, view.terrainTime);
    // The opaque pass with all lights.
    for (int i = 0; i < view.count; ++i) {
        if (Object* object = view.entries[i].object)
            DrawObject(*object, camera, lightCount_, lights, nullptr, stats, 0, false);
    }
    r.SetGlobalAmbient(nullptr);
    // One additive pass per light; a shadow-casting light first puts its
    // shadow volumes into the stencil buffer (cleared again for each light).
    for (int l = 0; l < lightCount_; ++l) {
        Light* light = lights[l];
        const bool stencil = view.settings.shadows && light->castShadows;
        if (stencil) DrawShadowVolumes(view, light, stats);
        for (int i = 0; i < view.count; ++i) {
            if (Object* object = view.entries[i].object)
                DrawObject(*object, camera, 0, lights, light, stats, 0, stencil);
        }
    }
    // The blended pass.
    r.SetStencilTest(SwitchMode::Off);
    r.SetGlobalAmbient(ambient);
    for (int i = 0; i < view.count; ++i) {
        if (Object* object = view.entries[i].object)
            DrawObject(*object, camera, lightCount_, lights, nullptr, stats, 1, false);
    }
    DrawEffects(view);
}

void SceneRenderer::DrawShadowVolumes(const SceneView& view, Light* light, FrameStats* stats)
{
    RenderState& r = *renderer_;
    r.ClearStencil(128);
    r.SetLighting(SwitchMode::Off);
    r.SetTexture(0, nullptr, nullptr);
    r.SetTexture(1, nullptr, nullptr);
    r.SetMaterial(nullptr, 1.0f);
    r.SetStencilTest(SwitchMode::On);
    r.SetStencilFunc(StencilFunc::Always, 1, 1);
    r.SetRenderStates(DepthMode::LessEqual, SwitchMode::Off, SwitchMode::Off, CullMode::Front, BlendMode::Opaque);
    for (int i = 0; i < view.count; ++i) {
        if (Object* object = view.entries[i].object) DrawObjectShadowVolumes(*object, view.camera, light, stats);
    }
    r.SetColourWrite(SwitchMode::On);
}

void SceneRenderer::DrawEffects(const SceneView& view)
{
    // Particles and the flare hand-off of every object, then the flares of
    // the frame.
    flares_->EndFrame();
    const Matrix43* viewMatrix = view.camera ? &view.camera->viewMatrix : nullptr;
    for (int i = 0; i < view.count; ++i) {
        const SceneEntry& entry = view.entries[i];
        if (!entry.object) continue;
        if (entry.particles) {
            for (auto& system : *entry.particles) {
                if (system) system->Draw(viewMatrix);
            }
        }
        // The flare renderer reads the object's whole light table, a batch
        // of lights at a time.
        Light* batch[kFlareBatch];
        int count = 0;
        for (auto& light : entry.object->lights) {
            if (count == kFlareBatch) {
                flares_->Collect(count, batch, entry.object->textures);
                count = 0;
            }
            batch[count++] = light.get();
        }
        if (count > 0) flares_->Collect(count, batch, entry.object->textures);
    }
    flares_->Draw();
}

} // namespace varneth
