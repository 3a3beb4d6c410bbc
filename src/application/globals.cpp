/*
 * Defines the display and input pointers as null and the three run flags as 0, until start-up sets
 * them.
 */
#include "application/globals.h"

namespace varneth {

AppWindow* gAppWindow = nullptr;
GLDevice* gGLDevice = nullptr;
Timer* gTimer = nullptr;
KeyboardMouse* gKeyboardMouse = nullptr;
GameController* gGameController = nullptr;
SceneSeams* gSceneSeams = nullptr;

int32_t startDemo = 0;
int32_t quitRequested = 0;
int32_t captureMode = 0;

} // namespace varneth
