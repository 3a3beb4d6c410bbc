#pragma once
// SceneManager: owns everything the demo shows (the renderer, the heads-up
// display, the debug console, every loaded Object, the scenes built from
// them, the timed switches between scenes, the spectator camera and the
// music) and runs one frame at a time. The scene scripts fill it; the main
// loop calls Start once, then Frame and Screenshot. Given the GL device (to
// swap while loading) and the input objects, none owned.
// Capacities: kMaxObjects objects shared by file name, kMaxScenes scenes of
// kMaxSceneObjects objects each, kMaxSwitches switches, kMaxLights lights in
// each of the two per-frame light lists. Over-full tables log and refuse.

#include "render/frame_stats.h"
#include "scene/object_setup.h"
#include "scene/scene_switch.h"

#include <array>
#include <cstdint>
#include <memory>

namespace varneth {

class DebugConsole;
class FlareSystem;
class GLDevice;
class GlowEffect;
class Hud;
class KeyboardMouse;
class Music;
class Object;
class RenderState;
class TerrainSet;
struct Camera;
struct Light;

struct SceneSlot {
    static constexpr int kMaxSceneObjects = 32;
    int32_t objectCount;
    int32_t objects[kMaxSceneObjects];  // indices into the object table
    float offsets[kMaxSceneObjects];    // animation frames
};

class SceneManager {
public:
    static constexpr int kMaxObjects = 64;
    static constexpr int kMaxScenes = 32;
    static constexpr int kMaxSwitches = 64;
    static constexpr int kMaxLights = 4096;
    static constexpr int kFlareBatch = 64;  // lights handed to the flares at once
    static constexpr float kParticleResetTime = 5.0f;  // animation frames
    static constexpr int kPathSize = 128;
    static constexpr int kHudSprites = 3;
    static constexpr int kConsoleLines = 16;
    // The terrain set: one terrain, two texture layers, vertices per batch.
    static constexpr int kTerrains = 1;
    static constexpr int kTerrainLayers = 2;
    static constexpr int kTerrainVertices = 10000;
    static constexpr int kFlareQuads = 4096;
    static constexpr float kMinGlow = 0.05f;  // camera glow amount that switches the glow on
    static constexpr float kFastSpeed = 20.0f;  // rewind and fast-forward factor
    // Virtual-key codes of the playback keys.
    static constexpr int kKeyRewind = 188;    // comma, held
    static constexpr int kKeyForward = 190;   // period, held
    static constexpr int kKeyConsole = 220;   // backslash, pressed
    static constexpr int kKeyRestart = 8;     // Backspace, held
    static constexpr int kKeySpectator = 48;  // "0", held
    static constexpr int kKeySceneCamera = 49;  // "1", held

    // Without a GL context (withRenderer false) nothing is drawn: the clocks,
    // switches, cameras and tables still run, for tools and tests.
    SceneManager(GLDevice* device, KeyboardMouse* keyboard, int width, int height,
                 int stencilBits, bool withRenderer = true);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Asked after each loading screen (before an object or the terrain is
    // loaded): true stops the loading for good, so that a window closed or
    // Escape pressed while loading ends the start-up soon. Start-up passes
    // the window's events, Escape and the stop signals.
    using LoadingPoll = bool (*)(void* user);
    void SetLoadingPoll(LoadingPoll poll, void* user) { loadingPoll_ = poll; loadingPollUser_ = user; }
    bool LoadingStopped() const { return loadingStopped_ != 0; }

    // Scene-script entry points.
    void SetLoading(bool enabled) { loadingEnabled_ = enabled ? 1 : 0; }
    bool LoadingEnabled() const { return loadingEnabled_ != 0; }
    void SetObjectPath(const char* path);
    void SetTexturePath(const char* path);
    const char* ObjectPath() const { return objectPath_; }
    const char* TexturePath() const { return texturePath_; }
    void SetHUD(const char* fontFile, const char* topBar, const char* bottomBar, const char* progressBar);
    // Returns false (logged) when a table is full or the scene index is bad,
    // and (quietly) once the loading has been stopped.
    bool AddObject(int scene, const char* name, float timeOffset, int loadingTotal);
    bool AddSceneSwitch(int scene, float seconds, float fadeOutSeconds, float fadeInSeconds);
    void AddTerrain(const char* first, const char* second, const char* third, const float* numbers);
    void AddMusic(const char* fileName, float startOffset, bool loop);
    void AddGlow(const char* textureFile);
    void AddFlare(const char* textureFile, const float* numbers);

    // Input active, clocks at 0, music started.
    void Start();
    // Advances the demo by frameTime milliseconds and draws it.
    void Frame(float frameTime);
    // Saves the frame drawn (not yet swapped) as "screenshots/shot%d.bmp"
    // with the next number that names no existing file. False (logged,
    // errno telling why) when the picture could not be written whole.
    bool Screenshot();

    // State, for the main loop, tools and tests.
    RenderState* Renderer() const { return renderer_.get(); }
    Hud* GetHud() const { return hud_.get(); }
    DebugConsole* Console() const { return console_.get(); }
    Music* GetMusic() const { return music_.get(); }
    TerrainSet* GetTerrain() const { return terrain_.get(); }
    FlareSystem* Flares() const { return flares_.get(); }
    GlowEffect* Glow() const { return glow_.get(); }
    bool ConsoleOn() const { return consoleOn_ != 0; }
    float DemoTime() const { return demoTime_; }
    float SceneTime() const { return sceneTime_; }
    float FrameStep() const { return frameStep_; }
    int CurrentScene() const { return currentScene_; }
    int NextScene() const { return nextScene_; }
    int HighestScene() const { return highestScene_; }
    int ObjectCount() const { return objectCount_; }
    Object* GetObject(int index) const;
    // The particle systems of object index (one per emitter node).
    const ParticleSystems& Particles(int index) const { return particles_[static_cast<size_t>(index)]; }
    const SceneSlot& Scene(int index) const { return scenes_[static_cast<size_t>(index)]; }
    int SwitchCount() const { return switchCount_; }
    int LoadingCounter() const { return loadingCounter_; }
    // The progress bar's width at the last loading screen (k / n).
    float LoadingFraction() const { return loadingFraction_; }
    int CameraMode() const { return cameraMode_; }
    Camera* CurrentCamera() const { return currentCamera_; }
    Camera* SpectatorCamera() const { return spectator_.get(); }
    const FrameStats& Stats() const { return stats_; }
    int ScreenshotCounter() const { return screenshotCounter_; }
    int TopBar() const { return topBar_; }
    int BottomBar() const { return bottomBar_; }
    int ProgressBar() const { return progressBar_; }

private:
    bool Held(int key) const;
    void DrawLoadingScreen(const char* name, int loaded, int total);
    // Asks the loading poll; true when loading has stopped.
    bool PollLoading();
    void SteerSpectator();
    void SelectCamera();
    void DrawScene(Camera* camera, int scene, float sceneTime);
    void DrawOverlay(float frameTime);
    Camera* FirstCameraOfScene(int scene) const;
    void AdvanceParticles(int index, float time);
    void DrawObjectEffects(int index, Object& object, const Camera* camera);

    KeyboardMouse* keyboard_;
    std::unique_ptr<RenderState> renderer_;
    GLDevice* device_;
    std::unique_ptr<FlareSystem> flares_;
    std::unique_ptr<Hud> hud_;
    std::unique_ptr<DebugConsole> console_;
    int32_t consoleOn_ = 0;
    int32_t heldSuppressed_ = 0;  // the console is open: held keys act on nothing
    float demoTime_ = 0.0f;   // milliseconds
    float sceneTime_ = 0.0f;  // milliseconds
    float frameStep_ = 0.0f;  // signed milliseconds of this frame
    int32_t objectCount_ = 0;
    int32_t loadingCounter_ = 0;
    float loadingFraction_ = 0.0f;
    int32_t lightCountA_ = 0;
    int32_t lightCountB_ = 0;
    int32_t screenshotCounter_ = 0;
    int32_t loadingEnabled_ = 1;
    int32_t loadingStopped_ = 0;
    LoadingPoll loadingPoll_ = nullptr;
    void* loadingPollUser_ = nullptr;
    char objectPath_[kPathSize] = {};
    char texturePath_[kPathSize] = {};
    std::array<std::unique_ptr<Object>, kMaxObjects> objects_;
    std::array<ParticleSystems, kMaxObjects> particles_;  // per object, one system per emitter node
    std::unique_ptr<Light*[]> lightsA_;
    std::unique_ptr<Light*[]> lightsB_;
    Light* ambient_ = nullptr;
    int32_t highestScene_ = 0;
    std::array<SceneSlot, kMaxScenes> scenes_ = {};
    int32_t cameraMode_ = 1;
    int32_t currentScene_ = 0;
    int32_t nextScene_ = 0;
    std::unique_ptr<Camera> spectator_;
    Camera* currentCamera_ = nullptr;
    Camera* nextCamera_ = nullptr;
    int32_t switchCount_ = 0;
    std::array<SceneSwitch, kMaxSwitches> switches_ = {};
    std::unique_ptr<TerrainSet> terrain_;  // none until AddTerrain
    std::unique_ptr<GlowEffect> glow_;
    std::unique_ptr<Music> music_;
    FrameStats stats_ = {};
    float fade_ = 1.0f;
    int32_t topBar_ = -1;
    int32_t bottomBar_ = -1;
    int32_t progressBar_ = -1;
};

} // namespace varneth
