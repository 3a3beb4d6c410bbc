#pragma once
// SdlInputState: the key, button and cursor state that KeyboardMouse's
// pollers read, kept from the SDL events the window pumps on the engine
// thread. SDL's own state functions may only be used on that thread, so the
// pollers read this mirror (plain atomics) through its InputStateSource.
// Keys are mapped from SDL scancodes (physical positions, US layout names)
// to Windows virtual-key codes; the generic Shift, Ctrl and Alt codes (16,
// 17, 18) are down while either side is. The cursor is virtual: the window
// keeps SDL's relative mouse mode on while focused, and motion moves this
// cursor until the mouse poller moves it back to its pin point.

#include "platform/keyboard_mouse.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace varneth {

class SdlInputState {
public:
    static constexpr int kButtonCount = 8;

    // Takes the key, button and motion events; ignores the rest.
    void Record(const SDL_Event& event);
    // Everything up (focus lost).
    void ReleaseAll();
    // Puts the virtual cursor at a point (the window centre at creation, where
    // the pollers' pin point is).
    void PlaceCursor(int x, int y);
    InputStateSource Source();

    // The Windows virtual-key code of a scancode, 0 for none.
    static uint8_t VirtualKey(SDL_Scancode scancode);

private:
    static void ReadKeys(void* user, uint8_t down[256]);
    static void ReadCursor(void* user, int* x, int* y);
    static void MoveCursor(void* user, int x, int y);

    std::atomic<uint8_t> keyDown_[SDL_NUM_SCANCODES] = {};
    std::atomic<uint8_t> buttonDown_[kButtonCount] = {};
    std::atomic<int> cursorX_{0};
    std::atomic<int> cursorY_{0};
    // The mouse poller's last read; moving the cursor back subtracts the
    // motion that read saw, so motion arriving in between is not lost.
    int readX_ = 0;
    int readY_ = 0;
};

} // namespace varneth
