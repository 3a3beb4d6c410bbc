#pragma once
// AppWindow: the program's one window. Windowed: captioned, not resizable,
// client area exactly the requested size. Full-screen: a borderless window at
// (0, 0) covering the display (the GLDevice switches the display mode).
// Tracks whether the application is active (has the focus), turns a close
// request into a quit flag that never resets, hides the cursor over the
// player's window (the setup menu shows the system's pointer) and pumps the event queue once per frame on the main thread, handing
// the input events to the KeyboardMouse it is given; while inactive the pump
// blocks until an event arrives. With relative mouse on (the player) the
// pointer is held in the window and only its motion counts; without (the
// setup menu) the pointer moves freely in window coordinates.
// The window is created with OpenGL support: call GLDevice::RequestPixelFormat
// before creating it, because the visual is chosen with the window.


#include <SDL.h>

namespace varneth {

class KeyboardMouse;

class AppWindow {
public:
    static constexpr int kNameSize = 256;
    // While inactive, how often the pump's wait looks for a stop signal.
    static constexpr int kStopCheckMs = 100;

    AppWindow(const char* name, int x, int y, int width, int height, bool fullscreen, bool relativeMouse = true);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Null when the window could not be created (not logged here: the
    // caller may try another pixel format; SDL_GetError() says why).
    SDL_Window* Handle() const { return window_; }
    bool IsActive() const { return active_ != 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsFullscreen() const { return fullscreen_ != 0; }

    // Where the input events go (not owned; null: nowhere).
    void SetInput(KeyboardMouse* input) { input_ = input; }
    // Sees every event first (the studio's overlay). An input event the
    // hook answers true for is its own and does not reach the input; the
    // window's own events (close, focus) are handled either way.
    using EventHook = bool (*)(void* user, const SDL_Event& event);
    void SetEventHook(EventHook hook, void* user)
    {
        hook_ = hook;
        hookUser_ = user;
    }

    // Handles every waiting event (first blocking for one while inactive) and
    // returns the quit flag.
    bool PumpMessages();
    // As PumpMessages, but first waits up to timeoutMs for an event also
    // while active: a loop that only answers input (the setup menu) sleeps
    // instead of spinning.
    bool WaitMessages(int timeoutMs);
    // Handles the events waiting now and returns the quit flag; never blocks,
    // also while inactive (the loading screen).
    bool PollMessages();
    // Handles one event as the pump does (tests inject events through it).
    void HandleEvent(const SDL_Event& event);

private:
    SDL_Window* window_ = nullptr;
    bool videoStarted_ = false;
    char name_[kNameSize] = {};
    int width_ = 0;
    int height_ = 0;
    int x_ = 0;
    int y_ = 0;
    int fullscreen_ = 0;
    int active_ = 1;  // the last focus state, 1 at creation
    int quit_ = 0;    // set by a close request, never reset
    bool relativeMouse_ = true;
    KeyboardMouse* input_ = nullptr;
    EventHook hook_ = nullptr;
    void* hookUser_ = nullptr;
};

} // namespace varneth
