#include "application/main_loop.h"

#include "application/frame_time_log.h"

#include "config/engine_config.h"
#include "menu/setup_menu.h"
#include "scene/scene_manager.h"

#include <memory>
#include <new>

namespace varneth {

int MainLoop::Run(int maxFrames)
{
    if (!display_.Complete() || !scene_) return 0;
    KeyboardMouse& input = *display_.input;
    scene_->Start();
    auto frame = [&](float frameTime) {
        FrameResult result;
        if (frameTimes) frameTimes->FrameStarts();
        if (quitRequested || input.IsHeld(kKeyEscape)) {
            result.stopNow = true;
            return result;
        }
        scene_->Frame(frameTime);
        // The frame is saved before the swap, from the back buffer: after a
        // swap the back buffer is undefined and the front buffer cannot be
        // read back on every system. The F1 press is consumed on every pass,
        // so F1 during capture mode adds no second picture.
        const bool shot = input.WasPressed(kKeyF1);
        if (shot || captureMode) scene_->Screenshot();
        if (input.WasPressed(kKeyF2)) captureMode = !captureMode;
        if (captureMode) result.fixedStep = kCaptureStepMs;
        return result;
    };
    const int frames = RunFrameLoop(display_, maxFrames, frame, [this] { quitRequested = true; });
    if (frameTimes) frameTimes->Stop();
    return frames;
}

bool RunSetupMenu(const PlayerDisplay& display, EngineConfig* config)
{
    if (!display.Complete() || !config) return false;
    std::unique_ptr<SetupMenu> setup(new (std::nothrow) SetupMenu(
        config->menuWidth, config->menuHeight, 0, display.input, SetupMenu::kScriptFile));
    if (!setup) return false;
    setup->Preselect(*config);
    auto frame = [&](float frameTime) {
        FrameResult result;
        result.skipPump = setup->Pass(frameTime);
        result.quit = setup->QuitAsked();
        return result;
    };
    RunFrameLoop(display, 0, frame, [&] { setup->AskQuit(); });
    setup->WriteChoices(config);
    return setup->StartAsked();
}

} // namespace varneth
