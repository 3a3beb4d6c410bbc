#pragma once
// The key numbers engine.ini stores (SetControls) are Windows virtual-key
// codes; the engine reads SDL key codes. These map one to the other, once,
// when the bindings are read; and back for what still speaks the stored
// numbers. Letters are the letter keys ('A' is SDLK_a), the generic Shift,
// Ctrl and Alt codes (16, 17, 18) are the left-hand keys.

#include <SDL.h>

#include <cstdint>

namespace varneth {

// The SDL key code of a virtual-key code, SDLK_UNKNOWN for none. Codes above
// 127 may also come as their signed 8-bit value (-68 for 188), as older
// engine.ini files store them.
SDL_Keycode KeyCodeOfVirtualKey(int32_t virtualKey);
// The virtual-key code of an SDL key code, 0 for none.
int32_t VirtualKeyOfKeyCode(SDL_Keycode key);

} // namespace varneth
