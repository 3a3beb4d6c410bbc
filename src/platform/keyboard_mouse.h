#pragma once
// KeyboardMouse: the keyboard and mouse as the frame sees them, kept from the
// SDL events the window hands it on the main thread (no threads of its own).
// Three views: keys held now, presses queued until they are asked for (every
// press counts, however short: a key pressed and released between two frames
// is queued all the same), and the mouse: its pointer in window pixels, its
// clicks (each with the place it happened) and wheel steps, and the relative
// motion the spectator camera steers by, taken once per frame.
// Key codes are SDL key codes (SDLK_*); mouse buttons are SDL's button
// numbers (SDL_BUTTON_LEFT 1, SDL_BUTTON_MIDDLE 2, SDL_BUTTON_RIGHT 3).
// Capacities: kMaxHeld keys held at once, kQueueSize queued presses and
// kQueueSize queued clicks; a full queue drops its oldest entry.

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace varneth {

class KeyboardMouse {
public:
    static constexpr int kMaxHeld = 32;
    static constexpr int kQueueSize = 64;
    static constexpr int kStepHistory = 4;
    static constexpr float kStillSpeed = 0.1f;

    struct Click {
        int button = 0;
        float x = 0.0f;  // window pixels
        float y = 0.0f;
    };

    KeyboardMouse(int width, int height);
    KeyboardMouse(const KeyboardMouse&) = delete;
    KeyboardMouse& operator=(const KeyboardMouse&) = delete;

    // Takes the key, button, wheel and motion events; ignores the rest.
    // While inactive nothing is recorded.
    void Record(const SDL_Event& event);
    // Everything up (the window lost the focus).
    void ReleaseAll();
    // Once per frame, after the events: the motion since the last frame
    // becomes one step of the relative mouse (smoothed, scaled, clamped).
    void EndOfEvents();

    // Input counts only while active; the main loop sets it from the
    // window's active state every frame. Going inactive lets go of every key.
    void SetActive(bool active);
    bool IsActive() const { return active_.load(); }
    void SetMouseOptions(float sensitivity, bool smoothing, bool keepScreenY, bool clamp);
    // With repeat on, the system's key repeats are queued as presses too.
    void SetRepeat(bool on) { repeat_ = on; }

    bool IsHeld(int32_t key) const;
    bool ShiftHeld() const { return (modifiers_ & KMOD_SHIFT) != 0; }
    // True when the key is queued; removes its oldest entry, so each press
    // is reported once.
    bool WasPressed(int32_t key);
    // Copies the queue (up to capacity codes) in order and removes them.
    int TakeTypedKeys(int32_t* buffer, int capacity);
    void ClearPressed() { pressedCount_ = 0; }
    bool HasQueued() const { return pressedCount_ > 0 || clickCount_ > 0 || wheel_ != 0; }

    bool MouseButtonHeld(int button) const;
    // The oldest click of the button not yet taken (removed), with the
    // place it happened.
    bool TakeClick(int button, Click* click);
    // The pointer in window pixels.
    void MousePosition(float* x, float* y) const;
    // Wheel steps since the last call (up positive).
    int TakeWheel();
    // The relative mouse position minus its value at the previous call.
    void MouseDelta(float* dx, float* dy);
    bool MouseStill() const { return speed_ < kStillSpeed; }

private:
    void Queue(int32_t code);
    void Hold(int32_t code, bool down);

    // Read by watchers on other threads (tests); written on the main thread.
    std::atomic<bool> active_{true};
    bool repeat_ = false;
    int width_ = 0;
    int height_ = 0;
    float sensitivity_ = 1.0f;
    bool keepScreenY_ = false;
    bool clamp_ = false;
    bool smoothing_ = false;
    uint16_t modifiers_ = 0;

    // Relative motion: events add to the pending step, the frame takes it.
    int pendingX_ = 0;
    int pendingY_ = 0;
    float positionX_ = 0.0f;
    float positionY_ = 0.0f;
    float previousX_ = 0.0f;
    float previousY_ = 0.0f;
    float speed_ = 0.0f;
    float stepsX_[kStepHistory] = {};  // oldest first
    float stepsY_[kStepHistory] = {};

    float pointerX_ = 0.0f;
    float pointerY_ = 0.0f;
    uint32_t buttons_ = 0;  // bit b: button b is down
    int wheel_ = 0;

    int heldCount_ = 0;
    int32_t held_[kMaxHeld] = {};
    int pressedCount_ = 0;
    int32_t pressed_[kQueueSize] = {};  // oldest first
    int clickCount_ = 0;
    Click clicks_[kQueueSize] = {};  // oldest first
};

} // namespace varneth
