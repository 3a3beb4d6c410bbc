#include "application/scene_seams.h"

#include "application/engine_config.h"
#include "application/globals.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "render/gl_api.h"
#include "render/screenshot.h"

namespace varneth {

void SceneSeams::RunSetupMenu(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input)
{
    (void)window;
    (void)device;
    (void)timer;
    (void)input;
    startDemo = 1;
}

SceneSeams::SceneSeams(GLDevice* device, KeyboardMouse* input, GameController* controller, int width, int height,
                       int stencilBits)
    : device_(device), input_(input), controller_(controller), width_(width), height_(height),
      stencilBits_(stencilBits)
{
}

void SceneSeams::LoadScenes(const char* objectName)
{
    (void)objectName;
}

void SceneSeams::StartPlayback()
{
    if (input_) input_->SetActive(true);
    demoTime_ = 0.0f;
}

void SceneSeams::Frame(float frameTime)
{
    demoTime_ += frameTime;
    ++framesDrawn_;
    if (!device_ || !device_->HasContext()) return;
    const int colour = gConfig.backgroundColor;
    qgl.ClearColor(static_cast<float>((colour >> 16) & 0xff) / 255.0f, static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                   static_cast<float>(colour & 0xff) / 255.0f, 0.0f);
    qgl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void SceneSeams::Screenshot()
{
    if (!device_ || !device_->HasContext()) return;
    SaveNumberedScreenshot("screenshots/shot%d.bmp", &screenshotCounter_, width_, height_);
}

} // namespace varneth
