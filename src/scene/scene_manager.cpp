#include "scene/scene_manager.h"

#include "anim/node_evaluation.h"
#include "anim/object_evaluation.h"
#include "config/engine_config.h"
#include "effects/flare_system.h"
#include "effects/glow_effect.h"
#include "effects/particle_system.h"
#include "object/camera.h"
#include "object/object.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "platform/music.h"
#include "render/hud.h"
#include "render/render_state.h"
#include "render/screenshot.h"
#include "resources/services.h"
#include "scene/debug_console.h"
#include "terrain/terrain_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

SceneManager::SceneManager(GLDevice* device, KeyboardMouse* keyboard, int width, int height, int stencilBits,
                           bool withRenderer, const EngineConfig* config)
    : keyboard_(keyboard), config_(config), device_(device), input_(keyboard), reloader_(&content_, nullptr)
{
    if (withRenderer) renderer_ = std::make_unique<RenderState>(width, height, stencilBits, RenderSettingsOf(Config()));
    reloader_ = SceneReloader(&content_, renderer_.get());
    flares_ = std::make_unique<FlareSystem>(renderer_.get(), kFlareQuads, width, height);
    hud_ = std::make_unique<Hud>(renderer_.get(), width, height, kHudSprites);
    console_ = std::make_unique<DebugConsole>(hud_.get(), keyboard_, kConsoleLines);
    const EngineConfig& c = Config();
    spectator_ = std::make_unique<Camera>(c.nearplane, c.farplane, true);
    snprintf(spectator_->name, sizeof(spectator_->name), "%s", "spectatorcam");
    spectator_->channels[Camera::kFocalLength] = FocalLengthFromFov(c.openangle);
    currentCamera_ = spectator_.get();
    nextCamera_ = spectator_.get();
    timeline_.SetAnimSpeed(c.animspeed);
    input_.Bind(c);
    if (renderer_) {
        glow_ = std::make_unique<GlowEffect>(renderer_.get(), width, height);
        sceneRenderer_ = std::make_unique<SceneRenderer>(renderer_.get(), hud_.get(), flares_.get());
    }
}

SceneManager::~SceneManager()
{
    // The glow effect, the music, the terrain, the cameras, the objects, the
    // console, the display and the flares, and finally the renderer, which
    // the others still use while they go.
    glow_.reset();
    content_.music.reset();
    terrain_.reset();
    currentCamera_ = nullptr;
    nextCamera_ = nullptr;
    spectator_.reset();
    sceneRenderer_.reset();
    content_.ClearObjects();
    console_.reset();
    hud_.reset();
    flares_.reset();
    renderer_.reset();
}

const EngineConfig& SceneManager::Config() const
{
    return config_ ? *config_ : gConfig;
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
        same = same && content_.hudFiles[i] == file;
        content_.hudFiles[i] = file;
    }
    if (reloadingScript_ && same) return;
    MakeHud();
}

void SceneManager::MakeHud()
{
    // The sprite table holds the three bars: a second SetHUD replaces them.
    hud_->ClearSprites();
    hud_->SetFont(content_.hudFiles[0].c_str());
    topBar_ = hud_->LoadSprite(content_.hudFiles[1].c_str());
    bottomBar_ = hud_->LoadSprite(content_.hudFiles[2].c_str());
    progressBar_ = hud_->LoadSprite(content_.hudFiles[3].c_str());
    hud_->SetFrameRatio(kRatioWithBars);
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
    int index = content_.Find(name);
    if (index < 0) {
        if (content_.objectCount >= kMaxObjects) {
            LogText(LogLevel::Error, "txt_TooManyObjects", kMaxObjects, name);
            return false;
        }
        index = content_.objectCount;
        const size_t i = static_cast<size_t>(index);
        content_.objects[i] = LoadObject(objectPath_, texturePath_, name, renderer_.get(), &content_.particles[i]);
        content_.objectFolders[i] = objectPath_;
        content_.textureFolders[i] = texturePath_;
        ++content_.objectCount;
    }
    slot.objects[slot.objectCount] = index;
    slot.offsets[slot.objectCount] = timeOffset;
    ++slot.objectCount;
    if (scene > timeline_.HighestScene()) timeline_.SetHighestScene(scene);
    return true;
}

bool SceneManager::AddSceneSwitch(int scene, float seconds, float fadeOutSeconds, float fadeInSeconds)
{
    return timeline_.AddSwitch(scene, seconds, fadeOutSeconds, fadeInSeconds);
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
        same = same && content_.terrainFiles[i] == file;
        content_.terrainFiles[i] = file;
    }
    for (int i = 0; i < 7; ++i) {
        same = same && content_.terrainNumbers[i] == n[i];
        content_.terrainNumbers[i] = n[i];
    }
    if (reloadingScript_ && same) return;
    MakeTerrain();
}

void SceneManager::MakeTerrain()
{
    // The script names the height map, the colour and the detail texture,
    // then x0, x1, y0, y1, z0, z1 and the detail repeat; the terrain takes
    // the textures first. A later AddTerrain replaces the terrain.
    const float* n = content_.terrainNumbers;
    const std::string* files = content_.terrainFiles;
    terrain_.reset();
    terrain_.reset(new (std::nothrow) TerrainSet(renderer_.get(), kTerrains, kTerrainLayers, kTerrainVertices));
    if (terrain_)
        terrain_->Load(files[1].c_str(), files[2].c_str(), files[0].c_str(), n[6], n[0], n[1], n[2], n[3], n[4],
                       n[5]);
}

void SceneManager::AddMusic(const char* fileName, float startOffset, bool loop)
{
    MusicRequest request;
    request.file = fileName ? fileName : "";
    request.offset = startOffset;
    request.loop = loop;
    const MusicRequest& old = content_.musicRequest;
    const bool same = content_.music && old.file == request.file && old.offset == startOffset && old.loop == loop;
    content_.musicRequest = request;
    if (reloadingScript_ && same) return;
    reloader_.MakeMusic(timeline_.DemoTime(), playing_);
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
    timeline_.SetEnd(seconds);
}

void SceneManager::DrawLoadingScreen(const char* name, int loaded, int total)
{
    loadingFraction_ = total > 0 ? static_cast<float>(loaded) / static_cast<float>(total) : 0.0f;
    // A reload happens between frames of the running demo, which it must not interrupt.
    if (!renderer_ || reloadingScript_) return;
    renderer_->ClearColour(Opaque(Config().backgroundColor));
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

void SceneManager::Start(float startTime)
{
    if (keyboard_) keyboard_->SetActive(true);
    BindKeys();
    timeline_.SetAnimSpeed(Config().animspeed);
    timeline_.Seek(startTime > 0.0f ? static_cast<double>(startTime) : 0.0);
    playing_ = true;
    if (Music* music = content_.music.get()) {
        music->Play();
        if (timeline_.DemoTime() > 0.0) music->Seek(DemoTime());
    }
}

void SceneManager::BindKeys()
{
    input_.Bind(Config());
}

void SceneManager::BeginScriptReload()
{
    // Objects stay loaded under their names; what the script places, switches
    // and counts starts afresh.
    scenes_ = {};
    timeline_.ClearSwitches();
    loadingCounter_ = 0;
    objectPath_[0] = 0;
    texturePath_[0] = 0;
    reloadingScript_ = true;
}

void SceneManager::EndScriptReload()
{
    reloadingScript_ = false;
    // The scene is the one the new switches give at the same demo time.
    timeline_.Seek(timeline_.DemoTime());
}

void SceneManager::ClearFlares()
{
    flares_->ClearTextures();
}

bool SceneManager::LoadTracks(const char* fileName)
{
    bool found = false;
    const bool ok = tracks_.Load(fileName, &found);
    if (ok && found) TrackTargets::Check(tracks_, content_, fileName);
    return ok;
}

void SceneManager::ApplyTracks()
{
    trackTargets_.Evaluate(tracks_, content_, timeline_.DemoTime() * 0.001);
    const TrackValues& v = trackTargets_.Values();
    if (TrackValues::Driven(v.fade)) hud_->SetFade(timeline_.Fade() * std::clamp(v.fade, 0.0f, 1.0f));
    if (TrackValues::Driven(v.letterbox)) {
        // The bar's height from the frame ratio: bar = (1 - (4/3) / ratio) / 2.
        const float bar = std::clamp(v.letterbox, 0.0f, TrackTargets::kMaxLetterbox);
        hud_->SetFrameRatio((4.0f / 3.0f) / (1.0f - 2.0f * bar));
    }
    if (!renderer_) return;
    RenderSettings settings = renderer_->Settings();
    if (TrackValues::Driven(v.glowSize)) settings.glowSize = v.glowSize;
    if (TrackValues::Driven(v.flareReach)) settings.lensBlendA = v.flareReach;
    if (TrackValues::Driven(v.flareBlend)) settings.lensBlendB = v.flareBlend;
    renderer_->SetSettings(settings);
}

bool SceneManager::ReloadFile(const char* fileName)
{
    // What is made again is made with the settings of now.
    if (renderer_) renderer_->SetSettings(RenderSettingsOf(Config()));
    const ReloadResult result = reloader_.ReloadFile(fileName, timeline_.DemoTime(), playing_);
    // A replaced object takes its cameras with it.
    if (result.objectReplaced) {
        currentCamera_ = spectator_.get();
        nextCamera_ = spectator_.get();
    }
    if (result.remakeTerrain && terrain_) MakeTerrain();
    if (result.remakeHud) MakeHud();
    return result.used && result.ok;
}

// ---------------------------------------------------------------- the frame

void SceneManager::Frame(float frameTime)
{
    const PlaybackActions actions = ReadInput();
    AdvanceTimeline(frameTime, actions);
    ApplyActions(actions);
    DrawFrame(frameTime);
}

void SceneManager::FrameAt(double demoTime)
{
    DrawFrame(MoveClockTo(demoTime));
}

void SceneManager::AdvanceTo(double demoTime)
{
    const float step = MoveClockTo(demoTime);
    if (!renderer_) return;
    // A frame whose camera runs the frame-feedback trail is drawn, shown or
    // not: the trail blends its picture into the next frame that runs it.
    if (TrailAhead() >= kMinTrail) {
        DrawFrame(step);
    } else {
        UpdateScene();
    }
}

float SceneManager::MoveClockTo(double demoTime)
{
    const float step = static_cast<float>(demoTime - timeline_.DemoTime());
    EnterFrame();
    timeline_.AdvanceTo(demoTime);
    hud_->SetFade(timeline_.Fade());
    ApplyActions(PlaybackActions());
    return step;
}

void SceneManager::DrawFrame(float frameTime)
{
    if (!renderer_) return;
    // The projection and fog are the camera's as the frame begins, before
    // the scene is animated for it.
    const SceneView view = CurrentView();
    sceneRenderer_->BeginView(view);
    UpdateScene();
    sceneRenderer_->Draw(view, &stats_);
    DrawScreenEffects(frameTime);
}

PlaybackActions SceneManager::ReadInput()
{
    return input_.Read(consoleOn_);
}

void SceneManager::EnterFrame()
{
    // Frame ratio of the display; fresh statistics; the clock's speed as the
    // configuration has it now.
    hud_->SetFrameRatio(Config().border ? kRatioWithBars : kRatioWithoutBars);
    stats_ = {};
    if (renderer_) renderer_->SetSettings(RenderSettingsOf(Config()));
    timeline_.SetAnimSpeed(Config().animspeed);
}

void SceneManager::AdvanceTimeline(float frameTime, const PlaybackActions& actions)
{
    EnterFrame();
    // Rewind and fast-forward take the music to the demo time first.
    if (actions.speed != 1.0f) {
        if (Music* music = content_.music.get()) music->Seek(DemoTime());
    }
    timeline_.Step(static_cast<double>(frameTime * actions.speed));
    hud_->SetFade(timeline_.Fade());
}

void SceneManager::ApplyActions(const PlaybackActions& actions)
{
    if (actions.toggleConsole) consoleOn_ = !consoleOn_;
    if (consoleOn_) console_->HandleKeys();
    if (actions.restart) {
        timeline_.Restart();
        if (Music* music = content_.music.get()) music->Restart();
    }
    if (actions.cameraMode >= 0) cameraMode_ = actions.cameraMode;
    // The clock has moved for this frame (a restart too): the tracks follow.
    ApplyTracks();
    SteerSpectator(actions);
    SelectCamera();
}

float SceneManager::AnimationFrame(double sceneTime) const
{
    return Config().animspeed * static_cast<float>(sceneTime) * 0.001f;
}

SceneView SceneManager::CurrentView()
{
    // The current scene's objects, with their particle systems.
    // An object a track hides is left out, lights and all.
    const SceneSlot& slot = scenes_[static_cast<size_t>(timeline_.CurrentScene())];
    const TrackValues& tracked = trackTargets_.Values();
    int count = 0;
    for (int i = 0; i < slot.objectCount; ++i) {
        const int index = slot.objects[i];
        const float visible = tracked.visible[static_cast<size_t>(index)];
        if (TrackValues::Driven(visible) && visible < 0.5f) continue;
        entries_[static_cast<size_t>(count++)] = {content_.Get(index), &content_.particles[static_cast<size_t>(index)]};
    }
    SceneView view;
    view.camera = currentCamera_;
    view.entries = entries_.data();
    view.count = count;
    view.terrain = terrain_.get();
    view.terrainTime = AnimationFrame(timeline_.SceneTime());
    const EngineConfig& c = Config();
    view.settings.fog = c.fogEnabled != 0;
    view.settings.fogColor = c.fogColor;
    for (int k = 0; k < 3; ++k) {
        const float level = tracked.fogColour[k];
        if (!TrackValues::Driven(level)) continue;
        const int shift = 16 - 8 * k;
        const int byte = static_cast<int>(std::lround(std::clamp(level, 0.0f, 1.0f) * 255.0f));
        view.settings.fogColor = (view.settings.fogColor & ~(0xff << shift)) | (byte << shift);
    }
    if (TrackValues::Driven(tracked.fogDensity)) {
        view.settings.fog = tracked.fogDensity > 0.0f;
        view.settings.fogDensity = tracked.fogDensity;
    }
    view.settings.clearScreen = c.clearScreen != 0;
    view.settings.backgroundColor = c.backgroundColor;
    view.settings.shadows = c.shadows != 0;
    return view;
}

void SceneManager::UpdateScene()
{
    // Animation, each object at its own offset in this scene.
    const SceneSlot& slot = scenes_[static_cast<size_t>(timeline_.CurrentScene())];
    const float frame = AnimationFrame(timeline_.SceneTime());
    for (int i = 0; i < slot.objectCount; ++i) {
        Object* object = GetObject(slot.objects[i]);
        if (!object) continue;
        const float time = ObjectFrame(slot, i, frame);
        UpdateObject(*object, currentCamera_, time);
        AdvanceParticles(slot.objects[i], time);
    }
    // The tracks' lights and glow over what the animation gave.
    trackTargets_.ApplyAfterAnimation(content_, currentCamera_);
}

float SceneManager::ObjectFrame(const SceneSlot& slot, int i, float frame) const
{
    // The scene's offset, and the tracks' speed and shift (seconds) of the object.
    const TrackValues& tracked = trackTargets_.Values();
    const size_t index = static_cast<size_t>(slot.objects[i]);
    const float speed = TrackValues::Driven(tracked.speed[index]) ? tracked.speed[index] : 1.0f;
    const float shift = TrackValues::Driven(tracked.timeOffset[index]) ? tracked.timeOffset[index] : 0.0f;
    return frame * speed + slot.offsets[i] + shift * Config().animspeed;
}

void SceneManager::DrawScreenEffects(float frameTime)
{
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

float SceneManager::TrailAhead() const
{
    // The scene's camera is camera 0 of the scene's first object, which
    // takes the time of the last place that object has in the scene; the
    // spectator camera has no curves and keeps its values.
    const Camera* camera = currentCamera_;
    if (!camera) return 0.0f;
    const SceneSlot& slot = scenes_[static_cast<size_t>(timeline_.CurrentScene())];
    const Object* owner = slot.objectCount > 0 ? GetObject(slot.objects[0]) : nullptr;
    if (camera == spectator_.get() || !owner) return camera->channels[Camera::kEffect0];
    int last = 0;
    for (int i = 1; i < slot.objectCount; ++i)
        if (slot.objects[i] == slot.objects[0]) last = i;
    const float time = ObjectFrame(slot, last, AnimationFrame(timeline_.SceneTime()));
    return CameraChannelAt(*camera, owner->curveTable, Camera::kEffect0, time);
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
    if (!Config().stats) return;
    // Line 0 stands apart from the counters below it.
    static constexpr float kRowY[kOverlayLines] = {0.00f, 0.08f, 0.12f, 0.16f, 0.20f, 0.24f, 0.28f, 0.32f};
    const float top = OverlayTop(consoleOn_, console_->LineCount());
    char line[96];
    for (int row = 0; row < kOverlayLines; ++row) {
        OverlayLine(stats_, frameTime, row, line, sizeof line);
        hud_->Print(0.0f, top + kRowY[row], kWhite, "%s", line);
    }
}

void SceneManager::SteerSpectator(const PlaybackActions& actions)
{
    const EngineConfig& c = Config();
    float dy = actions.turnY;
    const float d = c.movespeed * FrameStep();
    if (c.invertmouse) dy = -dy;

    // Free-camera controls on the camera's own node: the turn is radians
    // per unit of mouse motion (kept in degrees on the node), the move runs
    // along the node's own axes (rows of its world matrix; +z looks ahead).
    TransformNode& node = *spectator_->ownNode;
    node.rotateOffset[0] += -c.mousespeed * dy / kDegToRad;
    node.rotateOffset[1] += -c.mousespeed * actions.turnX / kDegToRad;
    const float move[3] = {d * actions.side, d * actions.vertical, d * actions.forward};
    for (int axis = 0; axis < 3; ++axis) {
        node.translateOffset[axis] += move[0] * node.worldMatrix.m[0][axis] + move[1] * node.worldMatrix.m[1][axis] +
                                      move[2] * node.worldMatrix.m[2][axis];
    }
    node.animated = 1;

    spectator_->channels[Camera::kNear] = c.nearplane;
    spectator_->channels[Camera::kFar] = c.farplane;
    spectator_->channels[Camera::kFocalLength] = FocalLengthFromFov(c.openangle);
    EvaluateCamera(*spectator_, kNoCurves, nullptr, c.animspeed * DemoTime() * 0.001f);
}

int SceneManager::CameraChoiceShown() const
{
    const SceneSlot& slot = scenes_[static_cast<size_t>(timeline_.CurrentScene())];
    const Object* object = slot.objectCount > 0 ? GetObject(slot.objects[0]) : nullptr;
    if (!object) return -1;
    for (size_t i = 0; i < object->cameras.size(); ++i)
        if (object->cameras[i].get() == currentCamera_) return static_cast<int>(i);
    return -1;
}

Camera* SceneManager::FirstCameraOfScene(int scene, int index) const
{
    if (scene < 0 || scene >= kMaxScenes) return nullptr;
    const SceneSlot& slot = scenes_[static_cast<size_t>(scene)];
    if (slot.objectCount < 1) return nullptr;
    Object* object = GetObject(slot.objects[0]);
    return object ? object->GetCamera(index) : nullptr;
}

void SceneManager::SetCameraMode(int mode)
{
    cameraMode_ = mode == 0 ? 0 : 1;
    SelectCamera();
}

void SceneManager::SetCameraChoice(int cameraIndex)
{
    cameraChoice_ = cameraIndex < 0 ? -1 : cameraIndex;
    SelectCamera();
}

void SceneManager::SelectCamera()
{
    if (cameraMode_ == 1) {
        Camera* current = FirstCameraOfScene(timeline_.CurrentScene());
        Camera* next = FirstCameraOfScene(timeline_.NextScene());
        if (current && next) {
            // The chosen camera of the scene, where it has one of that index.
            const float tracked = trackTargets_.Values().camera;
            const int choice = TrackValues::Driven(tracked) ? static_cast<int>(std::lround(tracked)) : cameraChoice_;
            if (Camera* chosen = choice > 0 ? FirstCameraOfScene(timeline_.CurrentScene(), choice) : nullptr)
                current = chosen;
            currentCamera_ = current;
            nextCamera_ = next;
            return;
        }
    }
    currentCamera_ = spectator_.get();
    nextCamera_ = spectator_.get();
}

void SceneManager::AdvanceParticles(int index, float time)
{
    // Particle time runs in seconds; early in a scene the systems start
    // afresh, so a scene shown again does not carry old sparks into it.
    const float animspeed = Config().animspeed;
    const float speed = animspeed > 0.0f ? animspeed : 25.0f;
    const bool reset = time <= kParticleResetTime;
    Object& object = *content_.objects[static_cast<size_t>(index)];
    for (auto& system : content_.particles[static_cast<size_t>(index)]) {
        if (!system) continue;
        if (reset) system->Restart(object.nodes);
        system->Update(object.nodes, time / speed);
    }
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
