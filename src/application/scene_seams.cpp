/*
 * Forwards start-up and main-loop calls to the setup menu and to a SceneManager this object owns.
 * The constructor makes the manager with a non-throwing new, so a failed allocation leaves it
 * empty. After that, StartPlayback, Frame and Screenshot do nothing, and DemoTime reports 0.
 */
#include "application/scene_seams.h"

#include "application/engine_config.h"
#include "application/globals.h"
#include "application/scene_script.h"
#include "menu/setup_menu.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "scene/scene_manager.h"

#include <new>

namespace varneth {

void SceneSeams::RunSetupMenu(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input)
{
    SetupMenu::Run(window, device, timer, input);
}

SceneSeams::SceneSeams(GLDevice* device, KeyboardMouse* input, GameController* controller, int width, int height,
                       int stencilBits)
    : device_(device), input_(input), controller_(controller), width_(width), height_(height),
      stencilBits_(stencilBits)
{
    // The renderer needs the device's context; without one the manager still
    // keeps the clocks and scenes, it only draws nothing.
    const bool withRenderer = device_ && device_->HasContext();
    // Without the renderer flag the manager is still built, so a context-less device yields a
    // manager rather than none.
    manager_.reset(new (std::nothrow)
                       SceneManager(device_, input_, controller_, width_, height_, stencilBits_, withRenderer));
}

SceneSeams::~SceneSeams() = default;

void SceneSeams::LoadScenes(const char* objectName)
{
    // The qualified name calls the free function of that name, not this member, which would
    // recurse.
    varneth::LoadScenes(manager_.get(), objectName);
}

void SceneSeams::StartPlayback()
{
    if (manager_) manager_->Start();
}

void SceneSeams::Frame(float frameTime)
{
    // Counted before the manager check, so FramesDrawn counts every call to Frame even when no
    // manager exists.
    ++framesDrawn_;
    if (manager_) manager_->Frame(frameTime);
}

void SceneSeams::Screenshot()
{
    if (manager_) manager_->Screenshot();
}

float SceneSeams::DemoTime() const { return manager_ ? manager_->DemoTime() : 0.0f; }

} // namespace varneth
