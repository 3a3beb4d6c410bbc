#pragma once
// The demo's frame loop and the setup menu's, both on the one pacing loop
// of frame_loop.h. The demo advances by the measured duration of the
// previous frame, or by exactly kCaptureStepMs in capture mode, where every
// frame is also saved. F1 saves one screenshot, F2 switches capture mode,
// Escape held or a window close ends the loop. Given the display and the
// scene manager, owning neither.

#include "application/frame_loop.h"

namespace varneth {

class FrameTimeLog;
class SceneManager;
struct EngineConfig;

constexpr float kCaptureStepMs = 25.0f;  // 40 frames per second of demo time
constexpr int kKeyEscape = 27;
constexpr int kKeyF1 = 112;
constexpr int kKeyF2 = 113;

class MainLoop {
public:
    MainLoop(const PlayerDisplay& display, SceneManager* scene) : display_(display), scene_(scene) {}

    // Starts the scene's playback and runs until a quit is asked for, Escape
    // is held, or maxFrames frames (0: no limit). Returns the frames run.
    int Run(int maxFrames);

    bool quitRequested = false;  // the window asked to close
    bool captureMode = false;    // fixed 25 ms steps and a screenshot every frame
    FrameTimeLog* frameTimes = nullptr;  // --stats: told when each frame starts (not owned)

private:
    PlayerDisplay display_;
    SceneManager* scene_;
};

// The setup menu in its own window until the user leaves it; the choices
// are written into config. True when the demo is to start.
bool RunSetupMenu(const PlayerDisplay& display, EngineConfig* config);

} // namespace varneth
