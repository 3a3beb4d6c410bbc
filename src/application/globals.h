#pragma once
// The player's global state besides the service pointers of
// resources/services.h (gErrorLog, gArchive, gTextTable) and gConfig:
// the three run flags, each a 32-bit integer used as a boolean.
// Start-up zeroes them before creating anything.

#include "resources/services.h"

#include <cstdint>

namespace varneth {

class AppWindow;
class GameController;
class GLDevice;
class KeyboardMouse;
class SceneSeams;
class Timer;

// The display and input objects, created by start-up (steps 11 and 12) and
// deleted by shutdown in reverse order; null outside that span.
extern AppWindow* gAppWindow;
extern GLDevice* gGLDevice;
extern Timer* gTimer;
extern KeyboardMouse* gKeyboardMouse;
extern GameController* gGameController;
// Stand-in for the scene manager (step 12.6) until it exists.
extern SceneSeams* gSceneSeams;

// 1 = go on from start-up into the demo; set by start-up when the setup menu
// is off, otherwise only by the setup menu.
extern int32_t startDemo;
// 1 = leave the loop that is running (setup-menu loop or main loop).
extern int32_t quitRequested;
// Fixed 25 ms steps with a screenshot every frame; toggled by F2.
extern int32_t captureMode;

} // namespace varneth
