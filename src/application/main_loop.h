#pragma once
// The demo's frame loop: no frame cap and no fixed step; each frame advances
// the demo by the measured duration of the previous one (milliseconds, single
// precision), or by exactly kCaptureStepMs in capture mode, where every frame
// is also saved. F1 saves one screenshot, F2 switches capture mode, Escape
// held or a window close ends the loop. While the window is inactive the
// event pump blocks, so a frame runs only when an event arrives.
// Given the display and input objects and the scene, owning none of them.

namespace varneth {

class AppWindow;
class GLDevice;
class KeyboardMouse;
class SceneSeams;
class Timer;

constexpr float kCaptureStepMs = 25.0f;  // 40 frames per second of demo time
constexpr int kKeyEscape = 27;
constexpr int kKeyF1 = 112;
constexpr int kKeyF2 = 113;

// Runs until quitRequested, Escape, or maxFrames frames (0: no limit).
// Returns the number of frames run.
int RunMainLoop(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input, SceneSeams* scene,
                int maxFrames);

} // namespace varneth
