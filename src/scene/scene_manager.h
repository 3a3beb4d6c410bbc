#pragma once
// SceneManager: the small owner that wires the demo's parts and runs one
// frame at a time. It owns the renderer, the heads-up display, the debug
// console, the scene content (objects, music, terrain and display files;
// SceneContent), the scenes built from them, the spectator camera, and the
// parts that do the work: the Timeline (demo clock, scene switches, fades,
// the end), PlaybackInput (keys to actions), SceneRenderer (the passes of
// one scene as a camera sees it) and SceneReloader (what --watch reads
// again). The scene scripts fill it; the main loop calls Start once, then
// Frame and Screenshot. Given the GL device (to swap while loading), the
// input (may be null) and the configuration (read every frame, so that the
// console's and a reload's changes count), none owned.
// Capacities: kMaxObjects objects shared by file name, kMaxScenes scenes of
// kMaxSceneObjects objects each, kMaxSwitches switches. Over-full tables
// log and refuse.

#include "render/frame_stats.h"
#include "render/screenshot.h"
#include "scene/object_setup.h"
#include "scene/playback_input.h"
#include "scene/scene_content.h"
#include "scene/scene_renderer.h"
#include "scene/scene_reloader.h"
#include "scene/scene_switch.h"
#include "scene/sync_tracks.h"
#include "scene/timeline.h"
#include "scene/track_targets.h"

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
struct EngineConfig;
struct Light;

struct SceneSlot {
    static constexpr int kMaxSceneObjects = 32;
    int32_t objectCount;
    int32_t objects[kMaxSceneObjects];  // indices into the object table
    float offsets[kMaxSceneObjects];    // animation frames
};

class SceneManager {
public:
    static constexpr int kMaxObjects = SceneContent::kMaxObjects;
    static constexpr int kMaxScenes = Timeline::kMaxScenes;
    static constexpr int kMaxSwitches = Timeline::kMaxSwitches;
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
    static constexpr int32_t kKeyConsole = PlaybackInput::kKeyConsole;
    static constexpr int32_t kKeyRestart = PlaybackInput::kKeyRestart;
    static constexpr int kOverlayLines = 8;
    static constexpr float kOverlayGap = 0.04f;  // screen units between the open console and the overlay

    // Without a GL context (withRenderer false) nothing is drawn: the clocks,
    // switches, cameras and tables still run, for tools and tests. config
    // null: the global configuration.
    SceneManager(GLDevice* device, KeyboardMouse* keyboard, int width, int height,
                 int stencilBits, bool withRenderer = true, const EngineConfig* config = nullptr);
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
    // time.
    void BeginScriptReload();
    void EndScriptReload();
    // Empties the glow and flare lists (specialfx.ini runs again after it).
    void ClearFlares();
    // Reads a changed file again wherever the demo uses it: an object file
    // (the object is replaced when the new file reads to its end), the
    // music, the terrain's height map, the display's font and images, any
    // image made into textures. False when nothing used it or the new file
    // could not be read (the old data stays; logged).
    bool ReloadFile(const char* fileName);

    // Input active, key bindings read, clocks at 0, music started. With a
    // start time (milliseconds of demo time) the playback begins there
    // instead: the scene and its time are the ones the switches give there,
    // the music plays from there.
    void Start(float startTime = 0.0f);
    // The key bindings of the configuration, mapped again (after engine.ini
    // was read again).
    void BindKeys();
    // Advances the demo by frameTime milliseconds (sped up or reversed by the
    // keys) and draws it.
    void Frame(float frameTime);
    // Moves the demo clock to a time (milliseconds) and draws that frame: an
    // export's frame k is FrameAt(Timeline::FrameTime(k, fps)), so that no
    // rounding piles up. No keys are read.
    void FrameAt(double demoTime);
    // Moves the clock as FrameAt does without drawing what no later frame
    // depends on: the scene's objects are animated (sparks keep their
    // history), and only a frame that runs the frame-feedback trail is drawn,
    // since its picture is blended into the next. Runs an export up to its
    // first frame quickly.
    void AdvanceTo(double demoTime);
    // Whether the pictures drawn from now on are kept for the frame-feedback
    // trail (the default). An export with motion blur keeps only the last
    // sub-frame of each frame, so that every sub-frame blends the same
    // picture of the frame before at the trail's own amount: the trail keeps
    // of a frame what it keeps without blur, and a still scene with a trail
    // is unchanged by the blur.
    void SetTrailKeeps(bool keep) { trailKeeps_ = keep; }
    // Saves the frame drawn (not yet swapped) as "screenshots/shot%d.bmp",
    // the first one after the highest number already in the folder. False
    // (logged, errno telling why) when the picture could not be written whole.
    bool Screenshot();

    // The statistics overlay's line row (0 to kOverlayLines - 1) into out;
    // returns its length. Its top in screen units, given the console.
    static int OverlayLine(const FrameStats& stats, float frameTime, int row, char* out, int size);
    static float OverlayTop(bool consoleOn, int consoleLines);

    // State, for the main loop, tools and tests.
    Timeline& GetTimeline() { return timeline_; }
    const Timeline& GetTimeline() const { return timeline_; }
    RenderState* Renderer() const { return renderer_.get(); }
    Hud* GetHud() const { return hud_.get(); }
    DebugConsole* Console() const { return console_.get(); }
    Music* GetMusic() const { return content_.music.get(); }
    TerrainSet* GetTerrain() const { return terrain_.get(); }
    FlareSystem* Flares() const { return flares_.get(); }
    GlowEffect* Glow() const { return glow_.get(); }
    const SceneContent& Content() const { return content_; }
    bool ConsoleOn() const { return consoleOn_; }
    float DemoTime() const { return static_cast<float>(timeline_.DemoTime()); }
    bool HasEnd() const { return timeline_.HasEnd(); }
    float EndTime() const { return static_cast<float>(timeline_.EndTime()); }  // milliseconds, or kNoEnd
    // The demo clock has reached the production's end.
    bool ReachedEnd() const { return timeline_.ReachedEnd(); }
    float SceneTime() const { return static_cast<float>(timeline_.SceneTime()); }
    float FrameStep() const { return static_cast<float>(timeline_.FrameStep()); }
    int CurrentScene() const { return timeline_.CurrentScene(); }
    int NextScene() const { return timeline_.NextScene(); }
    int HighestScene() const { return timeline_.HighestScene(); }
    int ObjectCount() const { return content_.objectCount; }
    Object* GetObject(int index) const { return content_.Get(index); }
    // The particle systems of object index (one per emitter node).
    const ParticleSystems& Particles(int index) const { return content_.particles[static_cast<size_t>(index)]; }
    const SceneSlot& Scene(int index) const { return scenes_[static_cast<size_t>(index)]; }
    int SwitchCount() const { return timeline_.SwitchCount(); }
    int LoadingCounter() const { return loadingCounter_; }
    // The progress bar's width at the last loading screen (k / n).
    float LoadingFraction() const { return loadingFraction_; }
    int CameraMode() const { return cameraMode_; }
    // 0 the spectator camera, 1 the scene's camera (as keys 0 and 1 choose);
    // the picture's camera follows at once.
    void SetCameraMode(int mode);
    // Which camera of the scene's first object looks while the scene's camera
    // is on: -1 the default (its first), else an index among its cameras
    // (one it lacks falls back to the default). A camera track chooses
    // over it while it drives.
    void SetCameraChoice(int cameraIndex);
    int CameraChoice() const { return cameraChoice_; }
    Camera* CurrentCamera() const { return currentCamera_; }
    Camera* SpectatorCamera() const { return spectator_.get(); }
    const FrameStats& Stats() const { return stats_; }
    int ScreenshotCounter() const { return screenshotCounter_; }
    // The file the last Screenshot wrote, or "".
    const char* LastScreenshot() const { return lastScreenshot_; }
    const EngineConfig& Configuration() const { return Config(); }

    // The sync tracks (data/scripts/tracks.ini) and what they set this frame.
    // LoadTracks reads the file (missing: no tracks; damaged: an error, and
    // the tracks stay as they were) and warns of tracks whose targets the
    // production lacks. Edits to Tracks() show from the next frame.
    SyncTracks& Tracks() { return tracks_; }
    const SyncTracks& Tracks() const { return tracks_; }
    bool LoadTracks(const char* fileName);
    const TrackValues& TrackTargetValues() const { return trackTargets_.Values(); }
    // The index of the camera looking now among those cameras, or -1.
    int CameraChoiceShown() const;
    int TopBar() const { return topBar_; }
    int BottomBar() const { return bottomBar_; }
    int ProgressBar() const { return progressBar_; }

private:
    const EngineConfig& Config() const;
    // The parts of a frame, in the order the frame runs them.
    PlaybackActions ReadInput();
    void AdvanceTimeline(float frameTime, const PlaybackActions& actions);
    void ApplyActions(const PlaybackActions& actions);
    // An export's frame: the clock to a time, no keys; returns the step.
    float MoveClockTo(double demoTime);
    // The scene updated and drawn with the screen effects and overlay.
    void DrawFrame(float frameTime);
    // The current scene as the renderer draws it (fills entries_).
    SceneView CurrentView();
    void UpdateScene();
    // Trail, glow, bars and veil, the overlay and the console.
    void DrawScreenEffects(float frameTime);
    // The frame of the timeline's new moment: display ratio, fade, cameras.
    void EnterFrame();
    float TrailAhead() const;
    void MakeTerrain();
    void MakeHud();
    void DrawLoadingScreen(const char* name, int loaded, int total);
    // Asks the loading poll; true when loading has stopped.
    bool PollLoading();
    // The tracks at the clock's new time: settings, fade, bars.
    void ApplyTracks();
    void SteerSpectator(const PlaybackActions& actions);
    void SelectCamera();
    void DrawOverlay(float frameTime);
    // Camera index (0: the first) of the scene's first object.
    Camera* FirstCameraOfScene(int scene, int index = 0) const;
    // The animation frame of the slot's object i at the scene's frame.
    float ObjectFrame(const SceneSlot& slot, int i, float frame) const;
    void AdvanceParticles(int index, float time);
    float AnimationFrame(double sceneTime) const;

    KeyboardMouse* keyboard_;
    const EngineConfig* config_;
    std::unique_ptr<RenderState> renderer_;
    GLDevice* device_;
    std::unique_ptr<FlareSystem> flares_;
    std::unique_ptr<Hud> hud_;
    std::unique_ptr<DebugConsole> console_;
    bool consoleOn_ = false;
    bool trailKeeps_ = true;  // SetTrailKeeps
    int32_t loadingCounter_ = 0;
    float loadingFraction_ = 0.0f;
    int32_t screenshotCounter_ = kScreenshotCounterUnset;
    char lastScreenshot_[kScreenshotPathSize] = {};
    int32_t loadingEnabled_ = 1;
    int32_t loadingStopped_ = 0;
    LoadingPoll loadingPoll_ = nullptr;
    void* loadingPollUser_ = nullptr;
    char objectPath_[kPathSize] = {};
    char texturePath_[kPathSize] = {};
    SceneContent content_;
    std::array<SceneSlot, kMaxScenes> scenes_ = {};
    std::array<SceneEntry, SceneSlot::kMaxSceneObjects> entries_ = {};  // the current scene's, for the renderer
    int32_t cameraMode_ = 1;
    int32_t cameraChoice_ = -1;
    std::unique_ptr<Camera> spectator_;
    Camera* currentCamera_ = nullptr;
    Camera* nextCamera_ = nullptr;
    Timeline timeline_;
    PlaybackInput input_;
    std::unique_ptr<SceneRenderer> sceneRenderer_;  // none without GL
    SceneReloader reloader_;
    std::unique_ptr<TerrainSet> terrain_;  // none until AddTerrain
    std::unique_ptr<GlowEffect> glow_;
    SyncTracks tracks_;
    TrackTargets trackTargets_;
    FrameStats stats_ = {};
    int32_t topBar_ = -1;
    int32_t bottomBar_ = -1;
    int32_t progressBar_ = -1;
    bool playing_ = false;          // Start has run: new music plays at once
    bool reloadingScript_ = false;  // between BeginScriptReload and EndScriptReload
};

} // namespace varneth
