#pragma once
// KeyboardMouse: three views of the keyboard and mouse for the engine thread:
// keys held now, key presses queued since they were last asked for (with
// optional auto-repeat), and a mouse position accumulated from the cursor's
// motion while the cursor is pinned to the centre of the screen.
//
// Two polling threads of its own (keyboard every 20 ms, mouse every 10 ms)
// read the key and cursor state through an InputStateSource, so presses are
// caught between frames however long a frame takes, and tests can drive it.
// Key codes are Windows virtual-key codes kept in one byte; queries compare
// the stored byte as a signed 8-bit value, so codes 128..255 are passed as
// their signed value (188 as -68). Mouse buttons 1, 2, 3 are codes 1, 2, 4.
// Capacities: kListSize held keys and kListSize queued presses.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace varneth {

// Where the pollers read the input from. Plain function pointers over a user
// pointer; the functions are called from the polling threads.
struct InputStateSource {
    // Sets down[code] to 1 for every virtual-key code (mouse buttons included)
    // that is down now, 0 for the others.
    void (*readKeys)(void* user, uint8_t down[256]) = nullptr;
    // The cursor position in screen coordinates.
    void (*readCursor)(void* user, int* x, int* y) = nullptr;
    // Moves the cursor to a screen position (the pin point).
    void (*moveCursor)(void* user, int x, int y) = nullptr;
    void* user = nullptr;
};

class KeyboardMouse {
public:
    static constexpr int kListSize = 16;
    static constexpr int kKeyPollMs = 20;
    static constexpr int kMousePollMs = 10;
    static constexpr int kMaxRepeatRate = 50;  // repeats per second
    static constexpr int kStepHistory = 4;
    static constexpr float kStillSpeed = 0.1f;

    // Starts the keyboard thread, then the mouse thread, unless startThreads
    // is false (tests then step the pollers with PollKeyboard/PollMouse).
    KeyboardMouse(int width, int height, const InputStateSource& source, bool startThreads = true);
    // Stops both threads and waits for them to end.
    ~KeyboardMouse();
    KeyboardMouse(const KeyboardMouse&) = delete;
    KeyboardMouse& operator=(const KeyboardMouse&) = delete;

    // Polling results are taken only while active; the main loop sets it from
    // the window's active state every frame.
    void SetActive(bool active);
    bool IsActive() const { return active_.load() != 0; }
    void SetMouseOptions(float sensitivity, bool smoothing, bool keepScreenY, bool clamp);
    // rate: repeats per second (1..50); delay: milliseconds before the first repeat.
    void SetRepeat(bool on, int rate, int delay);

    bool IsHeld(int key);
    // True when the key is queued; removes its oldest entry, so each press is
    // reported once.
    bool WasPressed(int key);
    // Copies the whole queue (up to kListSize codes) in order and empties it.
    int TakeTypedKeys(uint8_t* buffer);
    void ClearPressed();
    // button: 1 left, 2 right, 3 middle. A click removes every queued entry of it.
    bool MouseButtonHeld(int button);
    bool MouseButtonClicked(int button);
    void MousePosition(float* x, float* y);
    // Position minus the position at the previous delta query.
    void MouseDelta(float* dx, float* dy);
    bool MouseStill();

    // One poll of each thread's loop body (the threads call these).
    void PollKeyboard();
    void PollMouse();

private:
    static int ButtonCode(int button);
    void QueueLocked(uint8_t code);
    void UpdateMotion(int x, int y);
    void KeyboardThread();
    void MouseThread();

    InputStateSource source_;
    std::atomic<int> keyboardRunning_{0};
    std::atomic<int> mouseRunning_{0};
    std::atomic<int> active_{1};

    // Guards everything below that both a poller and the engine thread touch.
    // Held only while copying or editing, never while a poller reads the
    // source or sleeps.
    std::mutex lock_;
    int repeatOn_ = 0;
    int repeatRate_ = 1;
    int repeatDelay_ = 1;
    int pinX_ = 0;
    int pinY_ = 0;
    int width_ = 0;
    int height_ = 0;
    float sensitivity_ = 1.0f;
    int keepScreenY_ = 0;
    int clamp_ = 0;
    int smoothing_ = 0;
    float positionX_ = 0.0f;
    float positionY_ = 0.0f;
    float previousX_ = 0.0f;
    float previousY_ = 0.0f;
    float speed_ = 0.0f;
    float stepsX_[kStepHistory] = {};  // oldest first
    float stepsY_[kStepHistory] = {};
    int heldCount_ = 0;
    int pressedCount_ = 0;
    uint8_t held_[kListSize] = {};
    uint8_t pressed_[kListSize] = {};  // oldest first

    // Keyboard thread only.
    uint8_t wasDown_[256] = {};
    int tick_ = 0;  // polls since the last new press

    std::thread keyboardThread_;
    std::thread mouseThread_;
};

} // namespace varneth
