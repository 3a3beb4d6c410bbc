#pragma once
// Synthetic SDL input events for tests: built here and either handed to a
// KeyboardMouse directly (Record) or pushed into SDL's queue (SDL_PushEvent)
// for a real window's pump to read.

#include "platform/keyboard_mouse.h"

#include <SDL.h>

namespace varneth::test {

SDL_Event KeyEvent(SDL_Keycode key, bool down, bool repeat = false);
SDL_Event ButtonEvent(int button, bool down, int x, int y);
SDL_Event MotionEvent(int x, int y, int dx, int dy);
SDL_Event WheelEvent(int steps);

// A key pressed and released at once (both events recorded), or held down
// or let go.
void Tap(KeyboardMouse& input, SDL_Keycode key);
void Hold(KeyboardMouse& input, SDL_Keycode key, bool down);
// A click of the button at (x, y) in window pixels.
void Click(KeyboardMouse& input, int button, int x, int y);

} // namespace varneth::test
