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
#include "render/screenshot.h"
#include "scene/object_setup.h"
#include "scene/scene_switch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
class Texture;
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
    static constexpr float kMinTrail = 0.05f;  // camera trail amount that switches the trail on
    static constexpr float kNoEnd = -1.0f;
    static constexpr float kFastSpeed = 20.0f;  // rewind and fast-forward factor
    // Virtual-key codes of the playback keys.
    static constexpr int kKeyRewind = 188;    // comma, held
    static constexpr int kKeyForward = 190;   // period, held
    static constexpr int kKeyConsole = 220;   // backslash, pressed
    static constexpr int kKeyRestart = 8;     // Backspace, held
    static constexpr int kKeySpectator = 48;  // "0", held
    static constexpr int kKeySceneCamera = 49;  // "1", held
    static constexpr int kOverlayLines = 8;
    static constexpr float kOverlayGap = 0.04f;  // screen units between the open console and the overlay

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
    // The production's end in seconds of demo time; a negative time (kNoEnd)
    // means none, and the demo plays until it is stopped.
    void SetEnd(float seconds);

    // Live reload. A scene script runs again between BeginScriptReload and
    // EndScriptReload: the scenes and switches start empty, objects already
    // loaded under a name are used again, the display, terrain and music are
    // made again only when their lines changed, no loading screen shows, and
    // the scene is then the one the new switches give at the current demo
    // time (reached in steps of step milliseconds).
    void BeginScriptReload();
    void EndScriptReload(float step);
    // Empties the glow and flare lists (specialfx.ini runs again after it).
    void ClearFlares();
    // Reads a changed file again wherever the demo uses it: an object file
    // (the object is replaced when the new file reads to its end), the
    // music, the terrain's height map, the display's font and images, any
    // image made into textures. False when nothing used it or the new file
    // could not be read (the old data stays; logged).
    bool ReloadFile(const char* fileName);

    // Input active, clocks at 0, music started. With a start time
    // (milliseconds of demo time) the playback begins there instead: the
    // clocks and the scene are those that frames of the given step from 0
    // reach (a capture's 25 ms; 0: one step), the music plays from there.
    void Start(float startTime = 0.0f, float step = 0.0f);
    // Advances the demo by frameTime milliseconds and draws it.
    void Frame(float frameTime);
    // Advances the demo exactly as Frame does without drawing what no later
    // frame depends on: the scene's objects are animated (sparks keep their
    // history), and only a frame that runs the frame-feedback trail is drawn,
    // since its picture is blended into the next. Runs an export up to its
    // first frame quickly.
    void Advance(float frameTime);
    // Saves the frame drawn (not yet swapped) as "screenshots/shot%d.bmp",
    // the first one after the highest number already in the folder. False
    // (logged, errno telling why) when the picture could not be written whole.
    bool Screenshot();

    // The statistics overlay's line row (0 to kOverlayLines - 1) into out;
    // returns its length. Its top in screen units, given the console.
    static int OverlayLine(const FrameStats& stats, float frameTime, int row, char* out, int size);
    static float OverlayTop(bool consoleOn, int consoleLines);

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
    bool HasEnd() const { return endTime_ >= 0.0f; }
    float EndTime() const { return endTime_; }  // milliseconds, or kNoEnd
    // The demo clock has reached the production's end.
    bool ReachedEnd() const { return HasEnd() && demoTime_ >= endTime_; }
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
    // The file the last Screenshot wrote, or "".
    const char* LastScreenshot() const { return lastScreenshot_; }
    int TopBar() const { return topBar_; }
    int BottomBar() const { return bottomBar_; }
    int ProgressBar() const { return progressBar_; }

private:
    bool Held(int key) const;
    void StepClocks(float frameTime);
    void DrawFrame(float frameTime);
    void UpdateSceneObjects(Camera* camera, int scene, float sceneTime);
    float TrailAhead() const;
    // Scene switches over one step of the demo clock, then the clocks;
    // returns the switches' fade ratio.
    float AdvanceClocks(float step);
    // The clocks and the scene from 0 to time, as frames of step would run them.
    void RunClocksTo(float time, float step);
    bool ReloadObject(int index);
    bool ReloadMusic();
    void MakeTerrain();
    void MakeHud();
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
    float endTime_ = kNoEnd;  // milliseconds
    int32_t objectCount_ = 0;
    int32_t loadingCounter_ = 0;
    float loadingFraction_ = 0.0f;
    int32_t lightCountA_ = 0;
    int32_t lightCountB_ = 0;
    int32_t screenshotCounter_ = kScreenshotCounterUnset;
    char lastScreenshot_[kScreenshotPathSize] = {};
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

    // What the scripts asked for, so that a reload can tell a change and
    // read the same files again.
    std::array<std::string, kMaxObjects> objectFolders_;
    std::array<std::string, kMaxObjects> textureFolders_;
    std::string hudFiles_[4];
    std::string terrainFiles_[3];
    float terrainNumbers_[7] = {};
    std::string musicFile_;
    float musicOffset_ = 0.0f;
    bool musicLoop_ = false;
    bool playing_ = false;          // Start has run: new music plays at once
    bool reloadingScript_ = false;  // between BeginScriptReload and EndScriptReload
};

} // namespace varneth
