#pragma once
// SceneSeams: the stand-in for the setup menu and the scene manager until
// they exist. Every member marks one call the real subsystem takes over:
//   RunSetupMenu   start-up step 11.4 (the setup menu loop)
//   constructor    start-up step 12.6 (SceneManager creation)
//   LoadScenes     start-up steps 13 and 14 (scene.ini / viewer object, specialfx.ini)
//   StartPlayback  main loop step 1
//   Frame          one frame of the scene manager: here, a clear to backgroundColor
//   Screenshot     the scene manager's numbered "screenshots/shot%d.bmp"
// Given the GL device and input objects, owning nothing.

#include <cstdint>

namespace varneth {

class AppWindow;
class GameController;
class GLDevice;
class KeyboardMouse;
class Timer;

class SceneSeams {
public:
    // Without a menu the demo starts: sets startDemo to 1.
    static void RunSetupMenu(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input);

    SceneSeams(GLDevice* device, KeyboardMouse* input, GameController* controller, int width, int height,
               int stencilBits);

    // objectName: the viewer-mode object, or "" for the scripted production.
    void LoadScenes(const char* objectName);
    void StartPlayback();
    void Frame(float frameTime);  // frameTime in milliseconds
    void Screenshot();

    int FramesDrawn() const { return framesDrawn_; }
    float DemoTime() const { return demoTime_; }  // milliseconds

private:
    GLDevice* device_ = nullptr;
    KeyboardMouse* input_ = nullptr;
    GameController* controller_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stencilBits_ = 0;
    int screenshotCounter_ = 0;
    int framesDrawn_ = 0;
    float demoTime_ = 0.0f;
};

} // namespace varneth
