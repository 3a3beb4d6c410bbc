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
#include "render/texture.h"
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
    if (withRenderer) renderer_ = std::make_unique<RenderState>(width, height, stencilBits, RenderSettingsOf(gConfig));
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
    const char* files[4] = {fontFile, topBar, bottomBar, progressBar};
    bool same = true;
    for (int i = 0; i < 4; ++i) {
        const std::string file = files[i] ? files[i] : "";
        same = same && hudFiles_[i] == file;
        hudFiles_[i] = file;
    }
    if (reloadingScript_ && same) return;
    MakeHud();
}

void SceneManager::MakeHud()
{
    // The sprite table holds the three bars: a second SetHUD replaces them.
    hud_->ClearSprites();
    hud_->SetFont(hudFiles_[0].c_str());
    topBar_ = hud_->LoadSprite(hudFiles_[1].c_str());
    bottomBar_ = hud_->LoadSprite(hudFiles_[2].c_str());
    progressBar_ = hud_->LoadSprite(hudFiles_[3].c_str());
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
    if (PollLoading()) return false;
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
        objectFolders_[static_cast<size_t>(index)] = objectPath_;
        textureFolders_[static_cast<size_t>(index)] = texturePath_;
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
    if (PollLoading() || !loadingEnabled_) return;
    const float none[7] = {};
    const float* n = numbers ? numbers : none;
    const char* files[3] = {first, second, third};
    bool same = terrain_ != nullptr;
    for (int i = 0; i < 3; ++i) {
        const std::string file = files[i] ? files[i] : "";
        same = same && terrainFiles_[i] == file;
        terrainFiles_[i] = file;
    }
    for (int i = 0; i < 7; ++i) {
        same = same && terrainNumbers_[i] == n[i];
        terrainNumbers_[i] = n[i];
    }
    if (reloadingScript_ && same) return;
    MakeTerrain();
}

void SceneManager::MakeTerrain()
{
    // The script names the height map, the colour and the detail texture,
    // then x0, x1, y0, y1, z0, z1 and the detail repeat; the terrain takes
    // the textures first. A later AddTerrain replaces the terrain.
    const float* n = terrainNumbers_;
    terrain_.reset();
    terrain_.reset(new (std::nothrow) TerrainSet(renderer_.get(), kTerrains, kTerrainLayers, kTerrainVertices));
    if (terrain_)
        terrain_->Load(terrainFiles_[1].c_str(), terrainFiles_[2].c_str(), terrainFiles_[0].c_str(), n[6], n[0], n[1],
                       n[2], n[3], n[4], n[5]);
}

void SceneManager::AddMusic(const char* fileName, float startOffset, bool loop)
{
    const std::string file = fileName ? fileName : "";
    const bool same = music_ && musicFile_ == file && musicOffset_ == startOffset && musicLoop_ == loop;
    musicFile_ = file;
    musicOffset_ = startOffset;
    musicLoop_ = loop;
    if (reloadingScript_ && same) return;
    music_.reset();
    music_.reset(new (std::nothrow) Music(musicFile_.c_str(), startOffset, loop));
    // Music that arrives while the demo plays joins it where it is.
    if (playing_ && music_) {
        music_->Play();
        if (demoTime_ > 0.0f) music_->Seek(demoTime_);
    }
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

void SceneManager::SetEnd(float seconds)
{
    endTime_ = seconds >= 0.0f ? seconds * 1000.0f : kNoEnd;
}

void SceneManager::DrawLoadingScreen(const char* name, int loaded, int total)
{
    loadingFraction_ = total > 0 ? static_cast<float>(loaded) / static_cast<float>(total) : 0.0f;
    // A reload happens between frames of the running demo, which it must not interrupt.
    if (!renderer_ || reloadingScript_) return;
    renderer_->ClearColour(Opaque(gConfig.backgroundColor));
    renderer_->ClearDepth();
    hud_->Begin();
    float h = hud_->BarHeight() + kBarOverlap;
    hud_->DrawElement(topBar_, 0.0f, 0.0f, 1.0f, h);
    hud_->DrawElement(bottomBar_, 0.0f, 1.0f - h, 1.0f, h);
    hud_->Print(0.01f, 0.69f, kWhite, "Loading Object: %s", name);
    hud_->DrawElement(progressBar_, 0.0f, 0.74f, loadingFraction_, 0.03f);
    if (device_) device_->SwapBuffers();
    sched_yield();
}

bool SceneManager::PollLoading()
{
    if (!loadingStopped_ && loadingPoll_ && loadingPoll_(loadingPollUser_)) {
        loadingStopped_ = 1;
        LogText(LogLevel::Yellow, "txt_LoadingStopped");
    }
    return loadingStopped_ != 0;
}

float SceneManager::AdvanceClocks(float step)
{
    // Switches over the demo times before and after the step.
    const float ratio = ApplySceneSwitches(switches_.data(), switchCount_, demoTime_, demoTime_ + step, step,
                                           gConfig.animspeed, &currentScene_, &sceneTime_);
    // The scene after this one, for the next camera.
    nextScene_ = currentScene_ < highestScene_ ? currentScene_ + 1 : currentScene_;
    // Clocks, never below 0.
    sceneTime_ += step;
    if (sceneTime_ < 0.0f) sceneTime_ = 0.0f;
    demoTime_ += step;
    if (demoTime_ < 0.0f) demoTime_ = 0.0f;
    return ratio;
}

void SceneManager::RunClocksTo(float time, float step)
{
    demoTime_ = 0.0f;
    sceneTime_ = 0.0f;
    frameStep_ = 0.0f;
    currentScene_ = 0;
    nextScene_ = 0;
    if (!(time > 0.0f)) return;
    // The clocks run as a capture from 0 would run them, a first frame of 0
    // and then whole steps (and the rest), so that the scene and its time at
    // time are the ones that playing up to there gives. Nothing is drawn or
    // animated on the way: objects are evaluated from the scene time alone
    // when the next frame draws.
    if (!(step > 0.0f)) step = time;
    AdvanceClocks(0.0f);
    const int64_t steps = static_cast<int64_t>(std::floor(static_cast<double>(time) / static_cast<double>(step)));
    for (int64_t k = 0; k < steps; ++k) AdvanceClocks(step);
    const float rest = time - demoTime_;
    if (rest > 0.0f) AdvanceClocks(rest);
    fade_ = 1.0f;
}

void SceneManager::Start(float startTime, float step)
{
    if (keyboard_) keyboard_->SetActive(true);
    RunClocksTo(startTime, step);
    playing_ = true;
    if (music_) {
        music_->Play();
        if (demoTime_ > 0.0f) music_->Seek(demoTime_);
    }
}

void SceneManager::BeginScriptReload()
{
    // Objects stay loaded under their names; what the script places, switches
    // and counts starts afresh.
    scenes_ = {};
    switchCount_ = 0;
    highestScene_ = 0;
    loadingCounter_ = 0;
    objectPath_[0] = 0;
    texturePath_[0] = 0;
    reloadingScript_ = true;
}

void SceneManager::EndScriptReload(float step)
{
    reloadingScript_ = false;
    RunClocksTo(demoTime_, step);
}

void SceneManager::ClearFlares()
{
    flares_->ClearTextures();
}

bool SceneManager::ReloadFile(const char* fileName)
{
    if (!fileName || !fileName[0]) return false;
    // What is made again is made with the settings of now.
    if (renderer_) renderer_->SetSettings(RenderSettingsOf(gConfig));
    const std::string name = fileName;
    bool used = false;
    bool ok = true;
    for (int i = 0; i < objectCount_; ++i) {
        Object* object = objects_[static_cast<size_t>(i)].get();
        if (!object || objectFolders_[static_cast<size_t>(i)] + object->name != name) continue;
        used = true;
        ok = ReloadObject(i) && ok;
    }
    if (music_ && name == musicFile_) {
        used = true;
        ok = ReloadMusic() && ok;
    }
    if (terrain_ && name == terrainFiles_[0]) {
        used = true;
        MakeTerrain();
    }
    for (const std::string& file : hudFiles_) {
        if (file != name) continue;
        used = true;
        MakeHud();
        break;
    }
    // Images made into textures anywhere: objects, terrain layers, flares.
    if (renderer_ && renderer_->Resources().ReloadTextureFile(fileName) > 0) used = true;
    return used && ok;
}

bool SceneManager::ReloadObject(int index)
{
    const size_t i = static_cast<size_t>(index);
    const char* folder = objectFolders_[i].c_str();
    const char* textureFolder = textureFolders_[i].c_str();
    const std::string name = objects_[i]->name;
    // Read once without GL first: a file that does not read to its end
    // leaves the object as it was.
    {
        std::unique_ptr<Object> trial = LoadObject(folder, textureFolder, name.c_str(), nullptr);
        if (!trial->Found() || !trial->ReadToEnd()) return false;
    }
    // The old object and its particle systems give back all they made on the
    // GPU side before the new one is made (a GL texture other objects still
    // use stays, counted).
    particles_[i].clear();
    objects_[i]->ReleaseGpuResources();
    currentCamera_ = spectator_.get();
    nextCamera_ = spectator_.get();
    objects_[i] = LoadObject(folder, textureFolder, name.c_str(), renderer_.get(), &particles_[i]);
    return true;
}

bool SceneManager::ReloadMusic()
{
    std::unique_ptr<Music> music(new (std::nothrow) Music(musicFile_.c_str(), musicOffset_, musicLoop_));
    if (!music || (!music->HasStream() && !music->HasModule())) return false;  // the old one plays on
    music_ = std::move(music);
    if (playing_) {
        music_->Play();
        if (demoTime_ > 0.0f) music_->Seek(demoTime_);
    }
    return true;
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
    StepClocks(frameTime);
    if (!renderer_) return;
    renderer_->SetSettings(RenderSettingsOf(gConfig));
    DrawFrame(frameTime);
}

void SceneManager::Advance(float frameTime)
{
    StepClocks(frameTime);
    if (!renderer_) return;
    renderer_->SetSettings(RenderSettingsOf(gConfig));
    // A frame whose camera runs the frame-feedback trail is drawn, shown or
    // not: the trail blends its picture into the next frame that runs it.
    if (TrailAhead() >= kMinTrail) {
        DrawFrame(frameTime);
    } else {
        UpdateSceneObjects(currentCamera_, currentScene_, sceneTime_);
    }
}

float SceneManager::TrailAhead() const
{
    // The scene's camera is camera 0 of the scene's first object, which
    // takes the time of the last place that object has in the scene; the
    // spectator camera has no curves and keeps its values.
    const Camera* camera = currentCamera_;
    if (!camera) return 0.0f;
    const SceneSlot& slot = scenes_[static_cast<size_t>(currentScene_)];
    const Object* owner = slot.objectCount > 0 ? GetObject(slot.objects[0]) : nullptr;
    if (camera == spectator_.get() || !owner) return camera->channels[Camera::kEffect0];
    float offset = slot.offsets[0];
    for (int i = 1; i < slot.objectCount; ++i)
        if (slot.objects[i] == slot.objects[0]) offset = slot.offsets[i];
    const float time = gConfig.animspeed * sceneTime_ * 0.001f + offset;
    return CameraChannelAt(*camera, owner->curveTable, Camera::kEffect0, time);
}

void SceneManager::StepClocks(float frameTime)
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

    fade_ = FadeOfRatio(AdvanceClocks(frameStep_));
    hud_->SetFade(fade_);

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
}

void SceneManager::DrawFrame(float frameTime)
{
    // The scene.
    DrawScene(currentCamera_, currentScene_, sceneTime_);

    // Frame-feedback trail driven by the camera's channel 36.
    float trail = currentCamera_ ? currentCamera_->channels[Camera::kEffect0] : 0.0f;
    hud_->Begin();
    if (trail >= kMinTrail) {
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
    // The one glFinish of the frame. The picture does not need it (the swap
    // and every read-back wait for the drawing by GL's own rules), the pace
    // does: an off-screen swap waits for nothing, and without a wait here
    // the frames run ahead of the software rasterizer without bound, each
    // holding its binned triangles in memory, and a measured frame time
    // would not be the time the frame took to draw.
    renderer_->Finish();
}

int SceneManager::OverlayLine(const FrameStats& s, float frameTime, int row, char* out, int size)
{
    if (!out || size <= 0) return 0;
    // Each line says what it counts: changes and binds are made once per
    // pass and light, so they are no share of what the scene holds.
    switch (row) {
    case 0: return snprintf(out, static_cast<size_t>(size), "rendertime: %.02f ms", static_cast<double>(frameTime));
    case 1: return snprintf(out, static_cast<size_t>(size), "lights: %d", s.lights);
    case 2: return snprintf(out, static_cast<size_t>(size), "geometry draws: %d of %d in view", s.objects[0], s.objects[1]);
    case 3: return snprintf(out, static_cast<size_t>(size), "shadow volumes: %d of %d drawn", s.shadows[0], s.shadows[1]);
    case 4: return snprintf(out, static_cast<size_t>(size), "triangles: %d of %d drawn", s.polys[0], s.polys[1]);
    case 5:
        return snprintf(out, static_cast<size_t>(size), "material changes: %d (scene: %d materials)", s.materials[0],
                        s.materials[1]);
    case 6:
        return snprintf(out, static_cast<size_t>(size), "texture binds: %d (scene: %d textures)", s.textures[0],
                        s.textures[1]);
    case 7: return snprintf(out, static_cast<size_t>(size), "nodes: %d", s.nodes[0]);
    default: out[0] = 0; return 0;
    }
}

float SceneManager::OverlayTop(bool consoleOn, int consoleLines)
{
    // Below the console's lines (and a gap) while it is open, so that its
    // input line stays readable; at the top otherwise.
    return consoleOn ? DebugConsole::kLineSpacing * static_cast<float>(consoleLines) + kOverlayGap : 0.0f;
}

void SceneManager::DrawOverlay(float frameTime)
{
    if (!gConfig.stats) return;
    // Line 0 stands apart from the counters below it.
    static constexpr float kRowY[kOverlayLines] = {0.00f, 0.08f, 0.12f, 0.16f, 0.20f, 0.24f, 0.28f, 0.32f};
    const float top = OverlayTop(consoleOn_ != 0, console_->LineCount());
    char line[96];
    for (int row = 0; row < kOverlayLines; ++row) {
        OverlayLine(stats_, frameTime, row, line, sizeof line);
        hud_->Print(0.0f, top + kRowY[row], kWhite, "%s", line);
    }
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
    // The picture region between the bars is the 3D view's viewport.
    r.View().SetViewport(hud_->PictureRegion());
    r.BeginFrame(&lens);

    const SceneSlot& slot = scenes_[static_cast<size_t>(scene)];
    const float frame = gConfig.animspeed * sceneTime * 0.001f;
    // The frame's lights, collected afresh into the two fixed lists.
    lightCountA_ = 0;
    lightCountB_ = 0;
    ambient_ = nullptr;
    for (int i = 0; i < slot.objectCount; ++i) {
        if (Object* object = GetObject(slot.objects[i])) BeginObjectFrame(*object);
        if (Object* object = GetObject(slot.objects[i]))
            CollectLights(*object, lightsA_.get(), lightsB_.get(), &ambient_, &lightCountA_, &lightCountB_, kMaxLights,
                          &stats_);
    }
    // Animation, each object at its own offset in this scene.
    UpdateSceneObjects(camera, scene, sceneTime);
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

void SceneManager::UpdateSceneObjects(Camera* camera, int scene, float sceneTime)
{
    const SceneSlot& slot = scenes_[static_cast<size_t>(scene)];
    const float frame = gConfig.animspeed * sceneTime * 0.001f;
    for (int i = 0; i < slot.objectCount; ++i) {
        Object* object = GetObject(slot.objects[i]);
        if (!object) continue;
        const float time = frame + slot.offsets[i];
        UpdateObject(*object, camera, time);
        AdvanceParticles(slot.objects[i], time);
    }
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

bool SceneManager::Screenshot()
{
    // "screenshots/shot%d.bmp", numbered on from the highest number in the
    // folder, so a new series never mixes with an old one.
    if (!renderer_) {
        if (screenshotCounter_ < 0) screenshotCounter_ = 0;
        ++screenshotCounter_;
        return true;
    }
    return SaveNumberedScreenshot("screenshots/shot%d.bmp", &screenshotCounter_, renderer_->Width(),
                                  renderer_->Height(), lastScreenshot_, sizeof lastScreenshot_);
}

} // namespace varneth
