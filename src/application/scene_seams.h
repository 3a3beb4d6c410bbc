#pragma once
// SceneSeams: where start-up and the main loop meet the setup menu and the
// scene manager. Every member is one call of the subsystem behind it:
//   RunSetupMenu   start-up step 11.4 (the setup menu loop)
//   constructor    start-up step 12.6 (SceneManager creation)
//   LoadScenes     start-up steps 13 and 14 (scene.ini / viewer object, specialfx.ini)
//   StartPlayback  main loop step 1 (SceneManager Start)
//   Frame          one frame of the SceneManager
//   Screenshot     the SceneManager's numbered "screenshots/shot%d.bmp"
// Given the GL device and input objects (not owned); owns the SceneManager.

#include <cstdint>
#include <memory>

namespace varneth {

class AppWindow;
class GameController;
class GLDevice;
class KeyboardMouse;
class SceneManager;
class Timer;

class SceneSeams {
public:
    // The setup menu in the setup window: sets startDemo and quitRequested
    // and writes the chosen settings into gConfig.
    static void RunSetupMenu(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input);

    SceneSeams(GLDevice* device, KeyboardMouse* input, GameController* controller, int width, int height,
               int stencilBits);
    ~SceneSeams();

    // objectName: the viewer-mode object, or "" for the scripted production.
    void LoadScenes(const char* objectName);
    void StartPlayback();
    void Frame(float frameTime);  // frameTime in milliseconds
    void Screenshot();

    int FramesDrawn() const { return framesDrawn_; }
    float DemoTime() const;  // milliseconds
    SceneManager* Manager() const { return manager_.get(); }

private:
    GLDevice* device_ = nullptr;
    KeyboardMouse* input_ = nullptr;
    GameController* controller_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stencilBits_ = 0;
    int framesDrawn_ = 0;
    std::unique_ptr<SceneManager> manager_;
};

} // namespace varneth
