#pragma once
// The player's one frame-pacing loop, shared by the setup menu and the demo.
// No frame cap: each frame is drawn, shown, the window's messages are pumped
// (the input events of the frame read on this thread, once) and the next
// frame runs with the measured duration of this one (or with the fixed step
// the frame asks for). While the window is inactive the pump blocks, so a
// frame runs only when an event arrives; a frame that asks for it (the setup
// menu) also waits for an event while active. The window, device, timer and
// input are the caller's.

#include "platform/app_window.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "platform/process_signals.h"
#include "platform/timer.h"

#include <sched.h>

namespace varneth {

struct PlayerDisplay {
    AppWindow* window = nullptr;
    GLDevice* device = nullptr;
    Timer* timer = nullptr;
    KeyboardMouse* input = nullptr;

    bool Complete() const { return window && device && timer && input; }
};

// What one frame tells the loop.
struct FrameResult {
    bool stopNow = false;   // nothing was drawn: leave at once, without a swap
    bool quit = false;      // leave after this frame has been shown
    bool skipPump = false;  // leave the window's messages for later (Escape is held)
    float fixedStep = 0.0f; // > 0: the next frame advances by this many milliseconds
    int waitMs = 0;         // > 0: wait up to this long for an event before the next frame
};

// Runs frame(frameTime) until it stops or quits, the window asks to close
// or a stop signal arrives (then onClose() is called once), or maxFrames
// frames have been shown (0: no limit). frame draws into the back buffer;
// whatever reads the picture back does it there, before the swap. Returns
// the frames shown.
template <typename Frame, typename OnClose>
int RunFrameLoop(const PlayerDisplay& display, int maxFrames, Frame&& frame, OnClose&& onClose)
{
    float frameTime = 0.0f;
    int frames = 0;
    for (;;) {
        const float start = static_cast<float>(display.timer->Elapsed());
        const FrameResult result = frame(frameTime);
        if (result.stopNow) break;
        display.input->SetActive(display.window->IsActive());
        display.device->SwapBuffers();
        bool quit = result.quit;
        // A stop signal (Ctrl-C, a polite kill) ends the loop like a close.
        // Input still queued (quick clicks) is the next frame's to take at once.
        const bool wait = result.waitMs > 0 && !display.input->HasQueued();
        const bool closed = !result.skipPump &&
                            (wait ? display.window->WaitMessages(result.waitMs) : display.window->PumpMessages());
        if (closed || ProcessSignals::StopRequested()) {
            onClose();
            quit = true;
        }
        sched_yield();
        frameTime = result.fixedStep > 0.0f ? result.fixedStep
                                            : static_cast<float>(display.timer->Elapsed() - static_cast<double>(start));
        ++frames;
        if (quit || (maxFrames > 0 && frames >= maxFrames)) break;
    }
    return frames;
}

} // namespace varneth
