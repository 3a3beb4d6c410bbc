#include "application/main_loop.h"

#include "application/globals.h"
#include "application/scene_seams.h"
#include "platform/app_window.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "platform/timer.h"

#include <sched.h>

namespace varneth {

int RunMainLoop(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input, SceneSeams* scene,
                int maxFrames)
{
    if (!window || !device || !timer || !input || !scene) return 0;
    scene->StartPlayback();
    float frameTime = 0.0f;
    int frames = 0;
    while (!quitRequested && !input->IsHeld(kKeyEscape)) {
        const float start = static_cast<float>(timer->Elapsed());
        scene->Frame(frameTime);
        input->SetActive(window->IsActive());
        // The frame is saved before the swap, from the back buffer: after a
        // swap the back buffer is undefined and the front buffer cannot be
        // read back on every system. The F1 press is consumed on every pass,
        // so F1 during capture mode adds no second picture.
        const bool shot = input->WasPressed(kKeyF1);
        if (shot || captureMode) scene->Screenshot();
        device->SwapBuffers();
        if (input->WasPressed(kKeyF2)) captureMode = captureMode ? 0 : 1;
        if (!quitRequested) quitRequested = window->PumpMessages() ? 1 : 0;
        sched_yield();
        frameTime = captureMode ? kCaptureStepMs : static_cast<float>(timer->Elapsed() - static_cast<double>(start));
        ++frames;
        if (maxFrames > 0 && frames >= maxFrames) break;
    }
    return frames;
}

} // namespace varneth
