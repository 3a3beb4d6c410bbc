#include "platform/app_window.h"

#include "platform/keyboard_mouse.h"
#include "platform/process_signals.h"
#include "resources/services.h"

#include <cstdio>

namespace varneth {

AppWindow::AppWindow(const char* name, int x, int y, int width, int height, bool fullscreen, bool relativeMouse)
    : width_(width), height_(height), x_(x), y_(y), fullscreen_(fullscreen ? 1 : 0), relativeMouse_(relativeMouse)
{
    snprintf(name_, sizeof name_, "%s", name ? name : "");
    // Reference-counted by SDL: start-up keeps its own reference, so the
    // setup window's deletion does not shut the video system down.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogText(LogLevel::Error, "txt_WindowFailed", SDL_GetError());
        return;
    }
    videoStarted_ = true;

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    int posX = x_;
    int posY = y_;
    if (fullscreen_) {
        flags |= SDL_WINDOW_BORDERLESS;
        posX = 0;
        posY = 0;
    }
    // A failure is left to the caller, who may try another pixel format
    // first: SDL_GetError() says why.
    window_ = SDL_CreateWindow(name_, posX, posY, width_, height_, flags);
    if (!window_) return;
    // The player hides the cursor and holds the pointer; the setup menu
    // shows the system's own pointer and leaves it free.
    SDL_ShowCursor(relativeMouse_ ? SDL_DISABLE : SDL_ENABLE);
    if (relativeMouse_) SDL_SetRelativeMouseMode(SDL_TRUE);
}

AppWindow::~AppWindow()
{
    if (window_) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
        SDL_DestroyWindow(window_);
    }
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void AppWindow::HandleEvent(const SDL_Event& event)
{
    const bool taken = hook_ && hook_(hookUser_, event);
    switch (event.type) {
    case SDL_QUIT:
        quit_ = 1;
        break;
    case SDL_WINDOWEVENT:
        if (window_ && event.window.windowID != SDL_GetWindowID(window_)) break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            quit_ = 1;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            active_ = 1;
            // The input follows the focus in event order, so that a key
            // pressed in the same batch as the focus arrives is not lost.
            if (input_) input_->SetActive(true);
            // The pointer is held only while the application has the focus.
            if (relativeMouse_) SDL_SetRelativeMouseMode(SDL_TRUE);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            active_ = 0;
            if (relativeMouse_) SDL_SetRelativeMouseMode(SDL_FALSE);
            if (input_) input_->SetActive(false);
            break;
        default:
            break;
        }
        break;
    default:
        if (input_ && !taken) input_->Record(event);
        break;
    }
}

bool AppWindow::PumpMessages()
{
    if (!videoStarted_) return quit_ != 0;
    // In the background the engine stops drawing: one frame per event. The
    // wait looks up now and then, so that a stop signal still ends it.
    if (!active_) {
        while (!SDL_WaitEventTimeout(nullptr, kStopCheckMs)) {
            if (ProcessSignals::StopRequested()) break;
        }
    }
    return PollMessages();
}

bool AppWindow::WaitMessages(int timeoutMs)
{
    if (!videoStarted_) return quit_ != 0;
    if (active_ && timeoutMs > 0) SDL_WaitEventTimeout(nullptr, timeoutMs);
    return PumpMessages();
}

bool AppWindow::PollMessages()
{
    if (!videoStarted_) return quit_ != 0;
    // Every waiting event in order, so that a press and its release in the
    // same frame both count; then the frame's mouse step.
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    if (input_) input_->EndOfEvents();
    return quit_ != 0;
}

} // namespace varneth
