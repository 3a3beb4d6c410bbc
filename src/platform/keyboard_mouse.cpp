#include "platform/keyboard_mouse.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace varneth {

namespace {

// Stored codes are bytes; every query reads them as signed 8-bit values, so
// callers name codes above 127 by their negative value (188 as -68).
bool SameCode(uint8_t stored, int key)
{
    return static_cast<int>(static_cast<int8_t>(stored)) == key;
}

} // namespace

KeyboardMouse::KeyboardMouse(int width, int height, const InputStateSource& source, bool startThreads)
    : source_(source), pinX_(width / 2), pinY_(height / 2), width_(width), height_(height)
{
    if (!startThreads) return;
    keyboardRunning_ = 1;
    keyboardThread_ = std::thread(&KeyboardMouse::KeyboardThread, this);
    mouseRunning_ = 1;
    mouseThread_ = std::thread(&KeyboardMouse::MouseThread, this);
}

KeyboardMouse::~KeyboardMouse()
{
    // Wait for both pollers instead of sleeping a fixed time: neither may touch
    // this object once it is freed.
    keyboardRunning_ = 0;
    mouseRunning_ = 0;
    if (keyboardThread_.joinable()) keyboardThread_.join();
    if (mouseThread_.joinable()) mouseThread_.join();
}

void KeyboardMouse::SetActive(bool active)
{
    active_ = active ? 1 : 0;
}

void KeyboardMouse::SetMouseOptions(float sensitivity, bool smoothing, bool keepScreenY, bool clamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    sensitivity_ = sensitivity;
    smoothing_ = smoothing ? 1 : 0;
    keepScreenY_ = keepScreenY ? 1 : 0;
    clamp_ = clamp ? 1 : 0;
}

void KeyboardMouse::SetRepeat(bool on, int rate, int delay)
{
    // The repeat period is 50 / rate polls: a rate below 1 would divide by zero.
    if (rate > kMaxRepeatRate) rate = kMaxRepeatRate;
    if (rate < 1) rate = 1;
    std::lock_guard<std::mutex> guard(lock_);
    repeatOn_ = on ? 1 : 0;
    repeatRate_ = rate;
    repeatDelay_ = delay;
}

bool KeyboardMouse::IsHeld(int key)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < heldCount_; ++i) {
        if (SameCode(held_[i], key)) return true;
    }
    return false;
}

bool KeyboardMouse::WasPressed(int key)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < pressedCount_; ++i) {
        if (!SameCode(pressed_[i], key)) continue;
        memmove(pressed_ + i, pressed_ + i + 1, static_cast<size_t>(pressedCount_ - i - 1));
        --pressedCount_;
        return true;
    }
    return false;
}

int KeyboardMouse::TakeTypedKeys(uint8_t* buffer)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int count = pressedCount_;
    if (buffer) memcpy(buffer, pressed_, static_cast<size_t>(count));
    pressedCount_ = 0;
    return count;
}

void KeyboardMouse::ClearPressed()
{
    std::lock_guard<std::mutex> guard(lock_);
    pressedCount_ = 0;
}

int KeyboardMouse::ButtonCode(int button)
{
    // Windows virtual-key codes of the buttons: left 1, right 2, middle 4.
    switch (button) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return 0;
    }
}

bool KeyboardMouse::MouseButtonHeld(int button)
{
    const int code = ButtonCode(button);
    return code != 0 && IsHeld(code);
}

bool KeyboardMouse::MouseButtonClicked(int button)
{
    const int code = ButtonCode(button);
    if (code == 0) return false;
    std::lock_guard<std::mutex> guard(lock_);
    bool found = false;
    int kept = 0;
    for (int i = 0; i < pressedCount_; ++i) {
        if (SameCode(pressed_[i], code)) {
            found = true;
        } else {
            pressed_[kept++] = pressed_[i];
        }
    }
    pressedCount_ = kept;
    return found;
}

void KeyboardMouse::MousePosition(float* x, float* y)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (x) *x = positionX_;
    if (y) *y = positionY_;
}

void KeyboardMouse::MouseDelta(float* dx, float* dy)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (dx) *dx = positionX_ - previousX_;
    if (dy) *dy = positionY_ - previousY_;
    previousX_ = positionX_;
    previousY_ = positionY_;
}

bool KeyboardMouse::MouseStill()
{
    std::lock_guard<std::mutex> guard(lock_);
    return speed_ < kStillSpeed;
}

void KeyboardMouse::QueueLocked(uint8_t code)
{
    // A full queue is emptied first: a burst of more than kListSize presses
    // between two queries keeps only the newest.
    if (pressedCount_ >= kListSize) pressedCount_ = 0;
    pressed_[pressedCount_++] = code;
}

void KeyboardMouse::PollKeyboard()
{
    const bool active = active_.load() != 0;
    uint8_t down[256] = {};
    if (active && source_.readKeys) source_.readKeys(source_.user, down);

    std::lock_guard<std::mutex> guard(lock_);
    heldCount_ = 0;
    if (active) {
        const int repeatAfter = repeatDelay_ / kKeyPollMs;  // polls
        const int repeatEvery = kMaxRepeatRate / repeatRate_;  // polls
        for (int code = 0; code < 256; ++code) {
            if (down[code]) {
                if (heldCount_ < kListSize) held_[heldCount_++] = static_cast<uint8_t>(code);
                if (!wasDown_[code]) {
                    // A new press is queued once, even on a poll where the
                    // repeat rule would fire as well.
                    QueueLocked(static_cast<uint8_t>(code));
                    tick_ = 0;
                } else if (repeatOn_ && tick_ > repeatAfter && tick_ % repeatEvery == 0) {
                    QueueLocked(static_cast<uint8_t>(code));
                }
            }
            wasDown_[code] = down[code] ? 1 : 0;
        }
    }
    ++tick_;
}

void KeyboardMouse::UpdateMotion(int x, int y)
{
    for (int i = 0; i + 1 < kStepHistory; ++i) {
        stepsX_[i] = stepsX_[i + 1];
        stepsY_[i] = stepsY_[i + 1];
    }
    const float stepX = static_cast<float>(x - pinX_) * sensitivity_;
    float stepY = static_cast<float>(y - pinY_) * sensitivity_;
    // Screen y grows downwards; by default moving the mouse up is positive.
    if (!keepScreenY_) stepY = -stepY;
    stepsX_[kStepHistory - 1] = stepX;
    stepsY_[kStepHistory - 1] = stepY;

    const float oldX = positionX_;
    const float oldY = positionY_;
    if (smoothing_) {
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (int i = 0; i < kStepHistory; ++i) {
            sumX += stepsX_[i];
            sumY += stepsY_[i];
        }
        positionX_ += sumX * 0.25f;
        positionY_ += sumY * 0.25f;
    } else {
        positionX_ += stepX;
        positionY_ += stepY;
    }
    if (clamp_) {
        const float maxX = static_cast<float>(width_ - 1);
        const float maxY = static_cast<float>(height_ - 1);
        if (positionX_ > maxX) positionX_ = maxX;
        if (positionY_ > maxY) positionY_ = maxY;
        if (positionX_ < 0.0f) positionX_ = 0.0f;
        if (positionY_ < 0.0f) positionY_ = 0.0f;
    }
    const float moved = std::hypot(positionX_ - oldX, positionY_ - oldY);
    speed_ = (moved + speed_) * 0.9f;
}

void KeyboardMouse::PollMouse()
{
    if (active_.load() == 0 || !source_.readCursor) return;
    int x = 0;
    int y = 0;
    source_.readCursor(source_.user, &x, &y);
    int pinX = 0;
    int pinY = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        UpdateMotion(x, y);
        pinX = pinX_;
        pinY = pinY_;
    }
    if (source_.moveCursor) source_.moveCursor(source_.user, pinX, pinY);
}

void KeyboardMouse::KeyboardThread()
{
    while (keyboardRunning_.load()) {
        PollKeyboard();
        std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPollMs));
    }
}

void KeyboardMouse::MouseThread()
{
    while (mouseRunning_.load()) {
        PollMouse();
        std::this_thread::sleep_for(std::chrono::milliseconds(kMousePollMs));
    }
}

} // namespace varneth
