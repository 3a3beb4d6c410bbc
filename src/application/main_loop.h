#pragma once
// The demo's frame loop and the setup menu's, both on the one pacing loop
// of frame_loop.h. The demo advances by the measured duration of the
// previous frame, or by exactly kCaptureStepMs in capture mode, where every
// frame is also saved. Each F1 press saves one screenshot (quick presses
// queue up, one picture a frame), F2 switches capture mode, an Escape press,
// a window close or a stop signal ends the loop, and so does
// the demo clock reaching the production's end (SetEnd in scene.ini) when it
// has one. The first picture saved is named on stderr. A picture that cannot
// be written is logged; in capture mode it also ends the loop, since the
// image sequence would have a hole. Given the display and the scene manager,
// owning neither.

#include "application/frame_loop.h"

namespace varneth {

class FrameTimeLog;
class LiveReload;
class SceneManager;
class Studio;
struct EngineConfig;

constexpr float kCaptureStepMs = 25.0f;  // 40 frames per second of demo time
constexpr int32_t kKeyEscape = SDLK_ESCAPE;
constexpr int32_t kKeyF1 = SDLK_F1;
constexpr int32_t kKeyF2 = SDLK_F2;
// While the setup menu shows, it is drawn again at least this often (its
// buttons animate) and otherwise only when an event arrives.
constexpr int kMenuWaitMs = 50;

class MainLoop {
public:
    MainLoop(const PlayerDisplay& display, SceneManager* scene) : display_(display), scene_(scene) {}

    // Starts the scene's playback and runs until a quit is asked for, Escape
    // is held, the production's end, or maxFrames frames (0: no limit).
    // Returns the frames run.
    int Run(int maxFrames);

    bool quitRequested = false;  // the window asked to close
    bool captureMode = false;    // fixed 25 ms steps and a screenshot every frame
    float startTime = 0.0f;      // milliseconds of demo time the playback begins at
    LiveReload* liveReload = nullptr;  // --watch: reads changed files between frames
    bool captureFailed = false;  // a capture picture could not be written
    int captureError = 0;        // the system's reason (errno) for that
    int capturedFrames = 0;      // pictures written in capture mode
    FrameTimeLog* frameTimes = nullptr;  // --stats: told when each frame starts (not owned)
    // --studio: moves the clock and draws the scene in place of the plain
    // frame, and draws its overlay after the screenshot point (not owned).
    Studio* studio = nullptr;

private:
    PlayerDisplay display_;
    SceneManager* scene_;
};

// The scene manager's loading poll at start-up (user: the PlayerDisplay):
// handles the window's waiting events without blocking and answers true
// once the window was asked to close, Escape is held or a stop signal came.
bool PollWhileLoading(void* display);

// The setup menu in its own window until the user leaves it; the choices
// are written into config. True when the demo is to start. *scriptFound
// (when given) is false when the menu's script could not be read; the menu
// then does not run. Not interactive (a headless run, which nobody can
// click): the menu's current choices, those the configuration preselects,
// are written at once and the demo starts.
bool RunSetupMenu(const PlayerDisplay& display, EngineConfig* config, bool* scriptFound = nullptr,
                  bool interactive = true);

} // namespace varneth
