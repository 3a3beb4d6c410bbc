/*
 * Turns SDL events into per-frame input state. Record updates the held-key list, the press and
 * click queues, the button bits, the pointer, the wheel count and the pending relative motion.
 * Once per frame, EndOfEvents turns the pending motion into one step of a virtual mouse position,
 * then resets it. The query methods read that state, and the Take and WasPressed calls consume it,
 * so each queued press, click or wheel step is handed out once.
 */
#include "platform/keyboard_mouse.h"

#include <cmath>
#include <cstring>

namespace varneth {

// The pointer starts at the window's centre, using integer halves: an 801-pixel width puts it at
// 400.
KeyboardMouse::KeyboardMouse(int width, int height)
    : width_(width), height_(height), pointerX_(static_cast<float>(width / 2)),
      pointerY_(static_cast<float>(height / 2))
{
}

void KeyboardMouse::SetActive(bool active)
{
    // Keys are let go only when going from active to inactive, so calling this every frame with
    // the same value changes nothing.
    if (active_ && !active) ReleaseAll();
    active_ = active;
}

void KeyboardMouse::SetMouseOptions(float sensitivity, bool smoothing, bool keepScreenY, bool clamp)
{
    sensitivity_ = sensitivity;
    smoothing_ = smoothing;
    keepScreenY_ = keepScreenY;
    clamp_ = clamp;
}

void KeyboardMouse::ReleaseAll()
{
    heldCount_ = 0;
    buttons_ = 0;
    modifiers_ = 0;
}

void KeyboardMouse::Queue(int32_t code)
{
    // When the queue is full the oldest code is shifted out first, so the newest press is never
    // the one lost.
    if (pressedCount_ >= kQueueSize) {
        memmove(pressed_, pressed_ + 1, sizeof(pressed_[0]) * static_cast<size_t>(kQueueSize - 1));
        --pressedCount_;
    }
    pressed_[pressedCount_++] = code;
}

void KeyboardMouse::Hold(int32_t code, bool down)
{
    for (int i = 0; i < heldCount_; ++i) {
        if (held_[i] != code) continue;
        // Removal moves the last entry into the gap, so held_ keeps no order. A second key-down
        // for a held key changes nothing.
        if (!down) held_[i] = held_[--heldCount_];
        return;
    }
    // With kMaxHeld keys already down, a further key is not tracked as held, though Record still
    // queues its press.
    if (down && heldCount_ < kMaxHeld) held_[heldCount_++] = code;
}

void KeyboardMouse::Record(const SDL_Event& event)
{
    if (!active_) return;
    switch (event.type) {
    case SDL_KEYDOWN:
        modifiers_ = event.key.keysym.mod;
        // A repeat never touches held_, since the key is already held from its first key-down.
        if (event.key.repeat) {
            if (repeat_) Queue(event.key.keysym.sym);
            break;
        }
        Hold(event.key.keysym.sym, true);
        Queue(event.key.keysym.sym);
        break;
    case SDL_KEYUP:
        modifiers_ = event.key.keysym.mod;
        Hold(event.key.keysym.sym, false);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // Buttons 32 and up cannot be stored in the 32-bit mask, but their clicks are still queued
        // below.
        if (event.button.button < 32) buttons_ |= 1u << event.button.button;
        pointerX_ = static_cast<float>(event.button.x);
        pointerY_ = static_cast<float>(event.button.y);
        if (clickCount_ >= kQueueSize) {
            memmove(clicks_, clicks_ + 1, sizeof(clicks_[0]) * static_cast<size_t>(kQueueSize - 1));
            --clickCount_;
        }
        clicks_[clickCount_++] = {event.button.button, pointerX_, pointerY_};
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button < 32) buttons_ &= ~(1u << event.button.button);
        break;
    case SDL_MOUSEMOTION:
        pointerX_ = static_cast<float>(event.motion.x);
        pointerY_ = static_cast<float>(event.motion.y);
        pendingX_ += event.motion.xrel;
        pendingY_ += event.motion.yrel;
        break;
    case SDL_MOUSEWHEEL:
        // A flipped-direction wheel event is negated, so up stays positive either way.
        wheel_ += event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        break;
    default:
        break;
    }
}

void KeyboardMouse::EndOfEvents()
{
    // The step history shifts left, dropping the oldest step so that the newest can go in the last
    // slot.
    for (int i = 0; i + 1 < kStepHistory; ++i) {
        stepsX_[i] = stepsX_[i + 1];
        stepsY_[i] = stepsY_[i + 1];
    }
    const float stepX = static_cast<float>(pendingX_) * sensitivity_;
    float stepY = static_cast<float>(pendingY_) * sensitivity_;
    pendingX_ = 0;
    pendingY_ = 0;
    // Screen y grows downwards; by default moving the mouse up is positive.
    if (!keepScreenY_) stepY = -stepY;
    stepsX_[kStepHistory - 1] = stepX;
    stepsY_[kStepHistory - 1] = stepY;

    const float oldX = positionX_;
    const float oldY = positionY_;
    if (smoothing_) {
        // A step spreads over this frame and the next three.
        float sumX = 0.0f;
        float sumY = 0.0f;
        for (int i = 0; i < kStepHistory; ++i) {
            sumX += stepsX_[i];
            sumY += stepsY_[i];
        }
        // With smoothing, a single step of 8 followed by still frames adds 2 in each of four
        // frames, because each step counts once in each of four sums before it leaves the history.
        positionX_ += sumX * 0.25f;
        positionY_ += sumY * 0.25f;
    } else {
        positionX_ += stepX;
        positionY_ += stepY;
    }
    if (clamp_) {
        // Clamping keeps the position within 0 to width-1 and 0 to height-1.
        const float maxX = static_cast<float>(width_ - 1);
        const float maxY = static_cast<float>(height_ - 1);
        positionX_ = positionX_ > maxX ? maxX : (positionX_ < 0.0f ? 0.0f : positionX_);
        positionY_ = positionY_ > maxY ? maxY : (positionY_ < 0.0f ? 0.0f : positionY_);
    }
    const float moved = std::hypot(positionX_ - oldX, positionY_ - oldY);
    // Speed is a decaying sum: at a steady 1 pixel per frame it rises through 0.9 and 1.71 towards
    // 9. Once the mouse stops, it shrinks by 0.9 each frame until MouseStill drops below
    // kStillSpeed.
    speed_ = (moved + speed_) * 0.9f;
}

bool KeyboardMouse::IsHeld(int32_t key) const
{
    for (int i = 0; i < heldCount_; ++i) {
        if (held_[i] == key) return true;
    }
    return false;
}

bool KeyboardMouse::WasPressed(int32_t key)
{
    for (int i = 0; i < pressedCount_; ++i) {
        if (pressed_[i] != key) continue;
        memmove(pressed_ + i, pressed_ + i + 1, sizeof(pressed_[0]) * static_cast<size_t>(pressedCount_ - i - 1));
        --pressedCount_;
        return true;
    }
    return false;
}

int KeyboardMouse::TakeTypedKeys(int32_t* buffer, int capacity)
{
    // A negative capacity counts as 0, and a null buffer still removes the codes it would have
    // copied.
    int count = pressedCount_ < capacity ? pressedCount_ : capacity;
    if (count < 0) count = 0;
    if (buffer && count > 0) memcpy(buffer, pressed_, sizeof(pressed_[0]) * static_cast<size_t>(count));
    memmove(pressed_, pressed_ + count, sizeof(pressed_[0]) * static_cast<size_t>(pressedCount_ - count));
    pressedCount_ -= count;
    return count;
}

bool KeyboardMouse::MouseButtonHeld(int button) const
{
    return button > 0 && button < 32 && (buttons_ & (1u << button)) != 0;
}

bool KeyboardMouse::TakeClick(int button, Click* click)
{
    for (int i = 0; i < clickCount_; ++i) {
        if (clicks_[i].button != button) continue;
        if (click) *click = clicks_[i];
        memmove(clicks_ + i, clicks_ + i + 1, sizeof(clicks_[0]) * static_cast<size_t>(clickCount_ - i - 1));
        --clickCount_;
        return true;
    }
    return false;
}

void KeyboardMouse::MousePosition(float* x, float* y) const
{
    if (x) *x = pointerX_;
    if (y) *y = pointerY_;
}

int KeyboardMouse::TakeWheel()
{
    const int steps = wheel_;
    wheel_ = 0;
    return steps;
}

void KeyboardMouse::MouseDelta(float* dx, float* dy)
{
    // Each call consumes the motion since the previous call, so a second call in the same frame
    // gives 0.
    if (dx) *dx = positionX_ - previousX_;
    if (dy) *dy = positionY_ - previousY_;
    previousX_ = positionX_;
    previousY_ = positionY_;
}

} // namespace varneth
