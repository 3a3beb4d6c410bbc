/*
 * Builds zeroed SDL_Event values for keys, mouse buttons, motion and the wheel. Tap, Hold and
 * Click combine these builders into Record calls on a KeyboardMouse, in the order a real device
 * delivers them.
 */
#include "support/input_events.h"

namespace varneth::test {

SDL_Event KeyEvent(SDL_Keycode key, bool down, bool repeat)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    // Derived from the keycode so code reading either field sees the same key.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.windowID = 0;
    return event;
}

SDL_Event ButtonEvent(int button, bool down, int x, int y)
{
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    // Narrowed to Uint8, so a button number above 255 wraps.
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Always reported as a single click.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event MotionEvent(int x, int y, int dx, int dy)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

SDL_Event WheelEvent(int steps)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = steps;
    // Normal direction, so the sign of steps is taken as given.
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return event;
}

void Tap(KeyboardMouse& input, SDL_Keycode key)
{
    // Down and up are recorded back to back, with no frame between them.
    input.Record(KeyEvent(key, true));
    input.Record(KeyEvent(key, false));
}

void Hold(KeyboardMouse& input, SDL_Keycode key, bool down)
{
    input.Record(KeyEvent(key, down));
}

void Click(KeyboardMouse& input, int button, int x, int y)
{
    // Motion comes first so the pointer is already at (x, y) when the press arrives.
    input.Record(MotionEvent(x, y, 0, 0));
    input.Record(ButtonEvent(button, true, x, y));
    input.Record(ButtonEvent(button, false, x, y));
}

} // namespace varneth::test
