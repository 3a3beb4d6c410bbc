#include "application/main_loop.h"

#include "application/frame_time_log.h"
#include "application/live_reload.h"
#include "config/engine_config.h"
#include "menu/menu.h"
#include "menu/setup_menu.h"
#include "scene/scene_manager.h"
#include "studio/studio.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

namespace varneth {

int MainLoop::Run(int maxFrames)
{
    if (!display_.Complete() || !scene_) return 0;
    KeyboardMouse& input = *display_.input;
    scene_->Start(startTime);
    bool named = false;
    auto frame = [&](float frameTime) {
        FrameResult result;
        if (frameTimes) frameTimes->FrameStarts();
        if (quitRequested || input.WasPressed(kKeyEscape) || input.IsHeld(kKeyEscape)) {
            result.stopNow = true;
            return result;
        }
        if (liveReload) liveReload->Poll();
        if (studio) studio->Frame(frameTime);
        else scene_->Frame(frameTime);
        // The frame is saved before the swap, from the back buffer: after a
        // swap the back buffer is undefined and the front buffer cannot be
        // read back on every system. The F1 press is consumed on every pass,
        // so F1 during capture mode adds no second picture.
        const bool shot = input.WasPressed(kKeyF1);
        if (shot || captureMode) {
            const bool saved = scene_->Screenshot();
            if (!saved && captureMode) {
                captureError = errno;
                captureFailed = true;
                result.quit = true;
            } else if (saved && captureMode) {
                ++capturedFrames;
            }
            // Where the series starts, since it goes on from earlier runs' numbers.
            if (saved && !named && scene_->LastScreenshot()[0]) {
                fprintf(stderr, "varneth: saving pictures from %s on\n", scene_->LastScreenshot());
                named = true;
            }
        }
        // The pictures saved are the production's own: the overlay comes after.
        if (studio) studio->DrawOverlay();
        if (input.WasPressed(kKeyF2)) captureMode = !captureMode;
        if (captureMode) result.fixedStep = kCaptureStepMs;
        // A production that declares its end stops there by itself, once
        // the frame that reached it has been shown (and saved); the studio
        // holds there instead.
        if (scene_->ReachedEnd() && !studio) result.quit = true;
        return result;
    };
    const int frames = RunFrameLoop(display_, maxFrames, frame, [this] { quitRequested = true; });
    if (frameTimes) frameTimes->Stop();
    return frames;
}

bool PollWhileLoading(void* user)
{
    const PlayerDisplay* display = static_cast<const PlayerDisplay*>(user);
    if (ProcessSignals::StopRequested()) return true;
    if (!display || !display->Complete()) return false;
    // The input is read only while active; the main loop takes it over later.
    display->input->SetActive(display->window->IsActive());
    return display->window->PollMessages() || display->input->WasPressed(kKeyEscape) ||
           display->input->IsHeld(kKeyEscape);
}

bool RunSetupMenu(const PlayerDisplay& display, EngineConfig* config, bool* scriptFound, bool interactive)
{
    if (scriptFound) *scriptFound = false;
    // Choices alone need only the GL context the menu's renderer is made on.
    if (!config || !display.device || (interactive && !display.Complete())) return false;
    // A run nobody sees (headless, an export) has no screen to fit: no
    // display rows, and the configured size stays.
    const ResolutionList noScreen;
    std::unique_ptr<SetupMenu> setup(new (std::nothrow) SetupMenu(config->menuWidth, config->menuHeight, 0, display.input,
                                                                  SetupMenu::kScriptFile,
                                                                  interactive ? nullptr : &noScreen));
    if (!setup) return false;
    // Without its script the menu has nothing to show or to choose.
    const bool found = setup->GetMenu() && setup->GetMenu()->ScriptFound();
    if (scriptFound) *scriptFound = found;
    if (!found) return false;
    setup->Preselect(*config);
    if (!interactive) {
        setup->WriteChoices(config);
        return true;
    }
    auto frame = [&](float frameTime) {
        FrameResult result;
        result.skipPump = setup->Pass(frameTime);
        result.quit = setup->QuitAsked();
        result.waitMs = kMenuWaitMs;
        return result;
    };
    RunFrameLoop(display, 0, frame, [&] { setup->AskQuit(); });
    setup->WriteChoices(config);
    return setup->StartAsked();
}

} // namespace varneth
