#include "scene/scene_manager.h"

#include "anim/node_evaluation.h"
#include "config/engine_config.h"
#include "anim/object_evaluation.h"
#include "effects/particle_system.h"
#include "effects/flare_system.h"
#include "effects/glow_effect.h"
#include "render/hud.h"
#include "mesh/object_drawing.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "platform/music.h"
#include "render/render_state.h"
#include "render/screenshot.h"
#include "resources/services.h"
#include "scene/debug_console.h"
#include "terrain/terrain_set.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <sched.h>

namespace varneth {

namespace {

constexpr float kBarOverlap = 0.005f;  // bars reach this far into the picture
constexpr float kRatioWithBars = 2.3f;
constexpr float kRatioWithoutBars = 7.0f / 6.0f;
constexpr uint32_t kWhite = 0xffffffffu;
const CurveList kNoCurves;

uint32_t Opaque(int32_t rgb) { return 0xff000000u | (static_cast<uint32_t>(rgb) & 0xffffffu); }

} // namespace

SceneManager::SceneManager(GLDevice* device, KeyboardMouse* keyboard, int width,
                           int height, int stencilBits, bool withRenderer)
    : keyboard_(keyboard), device_(device)
{
    if (withRenderer) renderer_ = std::make_unique<RenderState>(width, height, stencilBits);
    flares_ = std::make_unique<FlareSystem>(renderer_.get(), kFlareQuads, width, height);
    hud_ = std::make_unique<Hud>(renderer_.get(), width, height, kHudSprites);
    console_ = std::make_unique<DebugConsole>(hud_.get(), keyboard_, kConsoleLines);
    lightsA_ = std::make_unique<Light*[]>(kMaxLights);
    lightsB_ = std::make_unique<Light*[]>(kMaxLights);
    spectator_ = std::make_unique<Camera>(gConfig.nearplane, gConfig.farplane, true);
    snprintf(spectator_->name, sizeof(spectator_->name), "%s", "spectatorcam");
    spectator_->channels[Camera::kFocalLength] = FocalLengthFromFov(gConfig.openangle);
    currentCamera_ = spectator_.get();
    nextCamera_ = spectator_.get();
    if (renderer_) glow_ = std::make_unique<GlowEffect>(renderer_.get(), width, height);
}

SceneManager::~SceneManager()
{
    // The glow effect, then the switch table (held inline), the music, the
    // terrain, the spectator camera, the light lists, the objects,
    // the console, the display, the offsets, the flares and finally the
    // renderer, which the others still use while they go.
    glow_.reset();
    music_.reset();
    terrain_.reset();
    currentCamera_ = nullptr;
    nextCamera_ = nullptr;
    spectator_.reset();
    lightsA_.reset();
    lightsB_.reset();
    for (int i = 0; i < kMaxObjects; ++i) {
        particles_[static_cast<size_t>(i)].clear();
        objects_[static_cast<size_t>(i)].reset();
    }
    objectCount_ = 0;
    console_.reset();
    hud_.reset();
    flares_.reset();
    renderer_.reset();
}

void SceneManager::SetObjectPath(const char* path)
{
    snprintf(objectPath_, sizeof(objectPath_), "%s", path ? path : "");
}

void SceneManager::SetTexturePath(const char* path)
{
    snprintf(texturePath_, sizeof(texturePath_), "%s", path ? path : "");
}

void SceneManager::SetHUD(const char* fontFile, const char* topBar, const char* bottomBar, const char* progressBar)
{
    hud_->SetFont(fontFile);
    topBar_ = hud_->LoadSprite(topBar);
    bottomBar_ = hud_->LoadSprite(bottomBar);
    progressBar_ = hud_->LoadSprite(progressBar);
    hud_->SetFrameRatio(kRatioWithBars);
}

Object* SceneManager::GetObject(int index) const
{
    if (index < 0 || index >= objectCount_) return nullptr;
    return objects_[static_cast<size_t>(index)].get();
}

bool SceneManager::AddObject(int scene, const char* name, float timeOffset, int loadingTotal)
{
    if (!name) name = "";
    DrawLoadingScreen(name, loadingCounter_, loadingTotal);
    ++loadingCounter_;
    if (!loadingEnabled_) return true;

    if (scene < 0 || scene >= kMaxScenes) {
        LogText(LogLevel::Error, "txt_SceneIndexError", scene, name);
        return false;
    }
    SceneSlot& slot = scenes_[static_cast<size_t>(scene)];
    if (slot.objectCount >= SceneSlot::kMaxSceneObjects) {
        LogText(LogLevel::Error, "txt_SceneFull", scene, SceneSlot::kMaxSceneObjects, name);
        return false;
    }
    // Shared by file name: the last loaded object of that name wins.
    int index = -1;
    for (int i = objectCount_ - 1; i >= 0; --i) {
        if (objects_[static_cast<size_t>(i)]->HasName(name)) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (objectCount_ >= kMaxObjects) {
            LogText(LogLevel::Error, "txt_TooManyObjects", kMaxObjects, name);
            return false;
        }
        index = objectCount_;
        objects_[static_cast<size_t>(index)] =
            LoadObject(objectPath_, texturePath_, name, renderer_.get(), &particles_[static_cast<size_t>(index)]);
        ++objectCount_;
    }
    slot.objects[slot.objectCount] = index;
    slot.offsets[slot.objectCount] = timeOffset;
    ++slot.objectCount;
    if (scene > highestScene_) highestScene_ = scene;
    return true;
}

bool SceneManager::AddSceneSwitch(int scene, float seconds, float fadeOutSeconds, float fadeInSeconds)
{
    if (switchCount_ >= kMaxSwitches) {
        LogText(LogLevel::Error, "txt_TooManySceneSwitches", kMaxSwitches);
        return false;
    }
    if (scene < 0 || scene >= kMaxScenes) {
        LogText(LogLevel::Error, "txt_SceneIndexError", scene, "AddSceneSwitch");
        return false;
    }
    switches_[static_cast<size_t>(switchCount_++)] = {scene, seconds * 1000.0f, fadeOutSeconds, fadeInSeconds};
    return true;
}

void SceneManager::AddTerrain(const char* first, const char* second, const char* third, const float* numbers)
{
    if (!loadingEnabled_) return;
    // The script names the height map, the colour and the detail texture,
    // then x0, x1, y0, y1, z0, z1 and the detail repeat; the terrain takes
    // the textures first. A later AddTerrain replaces the terrain.
    const float none[7] = {};
    const float* n = numbers ? numbers : none;
    terrain_.reset();
    terrain_.reset(new (std::nothrow) TerrainSet(renderer_.get(), kTerrains, kTerrainLayers, kTerrainVertices));
    if (terrain_) terrain_->Load(second, third, first, n[6], n[0], n[1], n[2], n[3], n[4], n[5]);
}

void SceneManager::AddMusic(const char* fileName, float startOffset, bool loop)
{
    music_.reset();
    music_.reset(new (std::nothrow) Music(fileName ? fileName : "", startOffset, loop));
}

void SceneManager::AddGlow(const char* textureFile)
{
    flares_->AddGlow(textureFile);
}

void SceneManager::AddFlare(const char* textureFile, const float* numbers)
{
    // Position, size, red, green, blue, intensity.
    const float none[6] = {};
    const float* n = numbers ? numbers : none;
    flares_->AddFlare(textureFile, n[0], n[1], n[2], n[3], n[4], n[5]);
}

void SceneManager::DrawLoadingScreen(const char* name, int loaded, int total)
{
    loadingFraction_ = total > 0 ? static_cast<float>(loaded) / static_cast<float>(total) : 0.0f;
    if (!renderer_) return;
    renderer_->ClearColour(Opaque(gConfig.backgroundColor));
    renderer_->ClearDepth();
    hud_->Begin();
    float h = hud_->BarHeight() + kBarOverlap;
    hud_->DrawElement(topBar_, 0.0f, 0.0f, 1.0f, h);
    hud_->DrawElement(bottomBar_, 0.0f, 1.0f - h, 1.0f, h);
    hud_->Print(0.01f, 0.69f, kWhite, "Loading Object: %s", name);
    hud_->DrawElement(progressBar_, 0.0f, 0.74f, loadingFraction_, 0.03f);
    hud_->End();
    if (device_) device_->SwapBuffers();
    sched_yield();
}

void SceneManager::Start()
{
    if (keyboard_) keyboard_->SetActive(true);
    demoTime_ = 0.0f;
    sceneTime_ = 0.0f;
    frameStep_ = 0.0f;
    if (music_) music_->Play();
}

bool SceneManager::Held(int key) const
{
    // Codes above 127 are compared as their signed 8-bit value. While the
    // console has taken this frame's keys, nothing counts as held.
    if (!keyboard_ || heldSuppressed_) return false;
    return keyboard_->IsHeld(static_cast<int8_t>(static_cast<uint8_t>(key)));
}

void SceneManager::Frame(float frameTime)
{
    // Keys typed into an open console steer nothing: the period that types
    // "." would otherwise also fast-forward, Backspace restart the demo.
    heldSuppressed_ = consoleOn_;
    // Frame ratio of the display; fresh statistics.
    hud_->SetFrameRatio(gConfig.border ? kRatioWithBars : kRatioWithoutBars);
    stats_ = {};

    // Step, with rewind and fast-forward; the music follows the demo time.
    frameStep_ = frameTime;
    if (Held(kKeyRewind)) {
        frameStep_ *= -kFastSpeed;
        if (music_) music_->Seek(demoTime_);
    } else if (Held(kKeyForward)) {
        frameStep_ *= kFastSpeed;
        if (music_) music_->Seek(demoTime_);
    }

    // Switches over the demo times before and after the step.
    float ratio = ApplySceneSwitches(switches_.data(), switchCount_, demoTime_, demoTime_ + frameStep_, frameStep_,
                                     gConfig.animspeed, &currentScene_, &sceneTime_);
    fade_ = FadeOfRatio(ratio);
    hud_->SetFade(fade_);

    // The scene after this one, for the next camera.
    nextScene_ = currentScene_ < highestScene_ ? currentScene_ + 1 : currentScene_;

    // Clocks, never below 0.
    sceneTime_ += frameStep_;
    if (sceneTime_ < 0.0f) sceneTime_ = 0.0f;
    demoTime_ += frameStep_;
    if (demoTime_ < 0.0f) demoTime_ = 0.0f;

    // Console on or off; the key that switches it is not typed into it.
    if (keyboard_ && keyboard_->WasPressed(static_cast<int8_t>(static_cast<uint8_t>(kKeyConsole)))) {
        consoleOn_ = consoleOn_ ? 0 : 1;
        keyboard_->ClearPressed();
    }
    if (consoleOn_) {
        console_->HandleKeys();
        heldSuppressed_ = 1;
    }

    // Restart.
    if (Held(kKeyRestart)) {
        frameStep_ = 0.0f;
        sceneTime_ = 0.0f;
        demoTime_ = 0.0f;
        currentScene_ = 0;
        nextScene_ = 0;
        if (music_) music_->Restart();
    }

    // Cameras.
    SteerSpectator();
    SelectCamera();

    if (!renderer_) return;
    // The scene.
    DrawScene(currentCamera_, currentScene_, sceneTime_);

    // Frame-feedback trail driven by the camera's channel 36.
    float trail = currentCamera_ ? currentCamera_->channels[Camera::kEffect0] : 0.0f;
    hud_->Begin();
    if (trail >= 0.05f) {
        renderer_->SetBlend(BlendMode::AlphaBlend);
        hud_->Trail(trail);
    }
    // Glow driven by the camera's channel 38.
    if (currentCamera_ && glow_ && currentCamera_->channels[Camera::kEffect2] >= kMinGlow) glow_->Render(*hud_);

    // Bars and veil, bar images, statistics, console.
    hud_->Begin();
    hud_->DrawBars();
    float h = hud_->BarHeight() + kBarOverlap;
    hud_->DrawElement(topBar_, 0.0f, 0.0f, 1.0f, h);
    hud_->DrawElement(bottomBar_, 0.0f, 1.0f - h, 1.0f, h);
    DrawOverlay(frameTime);
    if (consoleOn_) console_->Draw();
    hud_->End();
    // The one glFinish of the frame. The picture does not need it (the swap
    // and every read-back wait for the drawing by GL's own rules), the pace
    // does: an off-screen swap waits for nothing, and without a wait here
    // the frames run ahead of the software rasterizer without bound, each
    // holding its binned triangles in memory, and a measured frame time
    // would not be the time the frame took to draw.
    renderer_->Finish();
}

void SceneManager::DrawOverlay(float frameTime)
{
    if (!gConfig.stats) return;
    const FrameStats& s = stats_;
    hud_->Print(0.0f, 0.00f, kWhite, "rendertime: %.02f ms", static_cast<double>(frameTime));
    hud_->Print(0.0f, 0.08f, kWhite, "lights: %d", s.lights);
    hud_->Print(0.0f, 0.12f, kWhite, "objects: %d of %d", s.objects[0], s.objects[1]);
    hud_->Print(0.0f, 0.16f, kWhite, "shadows: %d of %d", s.shadows[0], s.shadows[1]);
    hud_->Print(0.0f, 0.20f, kWhite, "polys: %d of %d", s.polys[0], s.polys[1]);
    hud_->Print(0.0f, 0.24f, kWhite, "materials: %d of %d", s.materials[0], s.materials[1]);
    hud_->Print(0.0f, 0.28f, kWhite, "textures: %d of %d", s.textures[0], s.textures[1]);
    hud_->Print(0.0f, 0.32f, kWhite, "nodes: %d of %d", s.nodes[0], s.nodes[1]);
}

void SceneManager::SteerSpectator()
{
    float dx = 0.0f, dy = 0.0f;
    if (keyboard_) keyboard_->MouseDelta(&dx, &dy);
    const float forward = (Held(gConfig.keyForward) ? 1.0f : 0.0f) - (Held(gConfig.keyBackward) ? 1.0f : 0.0f);
    const float side = (Held(gConfig.keyRight) ? 1.0f : 0.0f) - (Held(gConfig.keyLeft) ? 1.0f : 0.0f);
    const float vertical =
        (Held(gConfig.keyVerticalPos) ? 1.0f : 0.0f) - (Held(gConfig.keyVerticalNeg) ? 1.0f : 0.0f);
    const float d = gConfig.movespeed * frameStep_;
    if (gConfig.invertmouse) dy = -dy;

    // Free-camera controls on the camera's own node: the turn is radians
    // per unit of mouse motion (kept in degrees on the node), the move runs
    // along the node's own axes (rows of its world matrix; +z looks ahead).
    TransformNode& node = *spectator_->ownNode;
    node.rotateOffset[0] += -gConfig.mousespeed * dy / kDegToRad;
    node.rotateOffset[1] += -gConfig.mousespeed * dx / kDegToRad;
    const float move[3] = {d * side, d * vertical, d * forward};
    for (int axis = 0; axis < 3; ++axis) {
        node.translateOffset[axis] += move[0] * node.worldMatrix.m[0][axis] + move[1] * node.worldMatrix.m[1][axis] +
                                      move[2] * node.worldMatrix.m[2][axis];
    }
    node.animated = 1;

    spectator_->channels[Camera::kNear] = gConfig.nearplane;
    spectator_->channels[Camera::kFar] = gConfig.farplane;
    spectator_->channels[Camera::kFocalLength] = FocalLengthFromFov(gConfig.openangle);
    EvaluateCamera(*spectator_, kNoCurves, nullptr, gConfig.animspeed * demoTime_ * 0.001f);
}

Camera* SceneManager::FirstCameraOfScene(int scene) const
{
    if (scene < 0 || scene >= kMaxScenes) return nullptr;
    const SceneSlot& slot = scenes_[static_cast<size_t>(scene)];
    if (slot.objectCount < 1) return nullptr;
    Object* object = GetObject(slot.objects[0]);
    return object ? object->GetCamera(0) : nullptr;
}

void SceneManager::SelectCamera()
{
    if (Held(kKeySpectator)) cameraMode_ = 0;
    if (Held(kKeySceneCamera)) cameraMode_ = 1;
    if (cameraMode_ == 1) {
        Camera* current = FirstCameraOfScene(currentScene_);
        Camera* next = FirstCameraOfScene(nextScene_);
        if (current && next) {
            currentCamera_ = current;
            nextCamera_ = next;
            return;
        }
    }
    currentCamera_ = spectator_.get();
    nextCamera_ = spectator_.get();
}

void SceneManager::DrawScene(Camera* camera, int scene, float sceneTime)
{
    RenderState& r = *renderer_;
    const CameraParams& lens = camera->params;
    // Fog over the camera's depth range, clears, camera. The stencil
    // starts at 128 so that shadow volumes can count both ways.
    if (gConfig.fogEnabled)
        r.SetFog(FogMode::Depth, lens.nearDistance, lens.farDistance, Opaque(gConfig.fogColor));
    else
        r.SetFog(FogMode::Off, 0.0f, 0.0f, 0);
    if (gConfig.clearScreen)
        r.ClearColour(Opaque(camera->hasBackground ? static_cast<int32_t>(camera->background) : gConfig.backgroundColor));
    r.ClearDepth();
    r.ClearStencil(128);
    // The picture region between the bars (the display's End) is the viewport.
    hud_->End();
    r.BeginFrame(&lens);

    const SceneSlot& slot = scenes_[static_cast<size_t>(scene)];
    const float frame = gConfig.animspeed * sceneTime * 0.001f;
    // The frame's lights, collected afresh into the two fixed lists.
    lightCountA_ = 0;
    lightCountB_ = 0;
    ambient_ = nullptr;
    for (int i = 0; i < slot.objectCount; ++i) {
        if (Object* object = GetObject(slot.objects[i]))
            CollectLights(*object, lightsA_.get(), lightsB_.get(), &ambient_, &lightCountA_, &lightCountB_, kMaxLights,
                          &stats_);
    }
    // Animation, each object at its own offset in this scene.
    for (int i = 0; i < slot.objectCount; ++i) {
        Object* object = GetObject(slot.objects[i]);
        if (!object) continue;
        const float time = frame + slot.offsets[i];
        UpdateObject(*object, camera, time);
        AdvanceParticles(slot.objects[i], time);
    }
    // A clean state for the passes.
    const LightParams* ambient = ambient_ ? &ambient_->params : nullptr;
    r.DisableAllLights();
    r.SetMaterial(nullptr, 1.0f);
    r.SetTexture(0, nullptr, nullptr);
    r.SetTexture(1, nullptr, nullptr);
    r.SetStencilTest(SwitchMode::Off);
    r.SetGlobalAmbient(ambient);
    // The terrain, lit by the scene's lights.
    if (terrain_) terrain_->Draw(camera, lightCountA_, lightsA_.get(), &stats_, frame);
    // The opaque pass with all lights.
    for (int i = 0; i < slot.objectCount; ++i) {
        if (Object* object = GetObject(slot.objects[i]))
            DrawObject(*object, camera, lightCountA_, lightsA_.get(), nullptr, &stats_, 0, false);
    }
    r.SetGlobalAmbient(nullptr);
    // One additive pass per light; a shadow-casting light first puts its
    // shadow volumes into the stencil buffer (cleared again for each light).
    for (int l = 0; l < lightCountA_; ++l) {
        Light* light = lightsA_[static_cast<size_t>(l)];
        bool stencil = false;
        if (gConfig.shadows && light->castShadows) {
            r.ClearStencil(128);
            r.SetLighting(SwitchMode::Off);
            r.SetTexture(0, nullptr, nullptr);
            r.SetTexture(1, nullptr, nullptr);
            r.SetMaterial(nullptr, 1.0f);
            r.SetStencilTest(SwitchMode::On);
            r.SetStencilFunc(StencilFunc::Always, 1, 1);
            r.SetRenderStates(DepthMode::LessEqual, SwitchMode::Off, SwitchMode::Off, CullMode::Front,
                              BlendMode::Opaque);
            for (int i = 0; i < slot.objectCount; ++i) {
                if (Object* object = GetObject(slot.objects[i]))
                    DrawObjectShadowVolumes(*object, camera, light, &stats_);
            }
            r.SetColourWrite(SwitchMode::On);
            stencil = true;
        }
        for (int i = 0; i < slot.objectCount; ++i) {
            if (Object* object = GetObject(slot.objects[i]))
                DrawObject(*object, camera, 0, lightsA_.get(), light, &stats_, 0, stencil);
        }
    }
    // The blended pass.
    r.SetStencilTest(SwitchMode::Off);
    r.SetGlobalAmbient(ambient);
    for (int i = 0; i < slot.objectCount; ++i) {
        if (Object* object = GetObject(slot.objects[i]))
            DrawObject(*object, camera, lightCountA_, lightsA_.get(), nullptr, &stats_, 1, false);
    }
    // Effects: particles and the flare hand-off of every object, then
    // the flares of the frame.
    flares_->EndFrame();
    for (int i = 0; i < slot.objectCount; ++i) {
        if (Object* object = GetObject(slot.objects[i])) DrawObjectEffects(slot.objects[i], *object, camera);
    }
    flares_->Draw();
}

void SceneManager::AdvanceParticles(int index, float time)
{
    // Particle time runs in seconds; early in a scene the systems start
    // afresh, so a scene shown again does not carry old sparks into it.
    const float speed = gConfig.animspeed > 0.0f ? gConfig.animspeed : 25.0f;
    const bool reset = time <= kParticleResetTime;
    Object& object = *objects_[static_cast<size_t>(index)];
    for (auto& system : particles_[static_cast<size_t>(index)]) {
        if (!system) continue;
        if (reset) system->Restart(object.nodes);
        system->Update(object.nodes, time / speed);
    }
}

void SceneManager::DrawObjectEffects(int index, Object& object, const Camera* camera)
{
    const Matrix43* view = camera ? &camera->viewMatrix : nullptr;
    for (auto& system : particles_[static_cast<size_t>(index)]) {
        if (system) system->Draw(view);
    }
    // The flare renderer reads the object's whole light table, a batch of
    // lights at a time.
    Light* batch[kFlareBatch];
    int count = 0;
    for (auto& light : object.lights) {
        if (count == kFlareBatch) {
            flares_->Collect(count, batch, object.textures);
            count = 0;
        }
        batch[count++] = light.get();
    }
    if (count > 0) flares_->Collect(count, batch, object.textures);
}

void SceneManager::Screenshot()
{
    // "screenshots/shot%d.bmp", numbered from 0 in every run; a number whose
    // file an earlier run left is skipped rather than overwritten.
    if (!renderer_) {
        ++screenshotCounter_;
        return;
    }
    SaveNumberedScreenshot("screenshots/shot%d.bmp", &screenshotCounter_, renderer_->Width(), renderer_->Height());
}

} // namespace varneth
