/*
 * Translates between the stored key numbers and SDL key codes. Letters, digits, keypad digits and
 * function keys are worked out from their ranges. Every other key goes through one shared table
 * searched in order, so where a number or a key appears twice, the first row wins in that
 * direction. KeyCodeOfVirtualKey first folds signed-byte forms back into 128..255.
 */
#include "platform/virtual_keys.h"

namespace varneth {

namespace {

// One table row. A number or a key may sit in more than one row, so each lookup takes the first
// match.
struct KeyPair {
    int32_t virtualKey;
    SDL_Keycode key;
};

// Keys whose code does not follow from one of the ranges below.
constexpr KeyPair kNamedKeys[] = {
    {8, SDLK_BACKSPACE},       {9, SDLK_TAB},           {13, SDLK_RETURN},        {16, SDLK_LSHIFT},
    {17, SDLK_LCTRL},          {18, SDLK_LALT},         {19, SDLK_PAUSE},         {20, SDLK_CAPSLOCK},
    {27, SDLK_ESCAPE},         {32, SDLK_SPACE},        {33, SDLK_PAGEUP},        {34, SDLK_PAGEDOWN},
    {35, SDLK_END},            {36, SDLK_HOME},         {37, SDLK_LEFT},          {38, SDLK_UP},
    {39, SDLK_RIGHT},          {40, SDLK_DOWN},         {44, SDLK_PRINTSCREEN},   {45, SDLK_INSERT},
    {46, SDLK_DELETE},         {91, SDLK_LGUI},         {92, SDLK_RGUI},          {93, SDLK_APPLICATION},
    {106, SDLK_KP_MULTIPLY},   {107, SDLK_KP_PLUS},     {109, SDLK_KP_MINUS},     {110, SDLK_KP_PERIOD},
    {111, SDLK_KP_DIVIDE},     {144, SDLK_NUMLOCKCLEAR}, {145, SDLK_SCROLLLOCK},  {160, SDLK_LSHIFT},
    {161, SDLK_RSHIFT},        {162, SDLK_LCTRL},       {163, SDLK_RCTRL},        {164, SDLK_LALT},
    {165, SDLK_RALT},          {186, SDLK_SEMICOLON},   {187, SDLK_EQUALS},       {188, SDLK_COMMA},
    {189, SDLK_MINUS},         {190, SDLK_PERIOD},      {191, SDLK_SLASH},        {192, SDLK_BACKQUOTE},
    {219, SDLK_LEFTBRACKET},   {220, SDLK_BACKSLASH},   {221, SDLK_RIGHTBRACKET}, {222, SDLK_QUOTE},
    {13, SDLK_KP_ENTER},
};

} // namespace

SDL_Keycode KeyCodeOfVirtualKey(int32_t virtualKey)
{
    // Only -128..-1 are folded: -68 + 256 = 188, found below as SDLK_COMMA. Any other negative
    // falls through to SDLK_UNKNOWN.
    if (virtualKey < 0 && virtualKey >= -128) virtualKey += 256;
    if (virtualKey >= 'A' && virtualKey <= 'Z') return SDLK_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9') return SDLK_0 + (virtualKey - '0');
    // 96..105 are keypad 0..9. Keypad 0 is taken apart, so only SDLK_KP_1..SDLK_KP_9 need to be
    // consecutive: 100 gives SDLK_KP_1 + 3, keypad 4.
    if (virtualKey >= 96 && virtualKey <= 96 + 9) return virtualKey == 96 ? SDLK_KP_0 : SDLK_KP_1 + (virtualKey - 97);
    if (virtualKey >= 112 && virtualKey <= 123) return SDLK_F1 + (virtualKey - 112);
    // 124..135 are F13..F24, a range of their own after F1..F12 (112..123), so 126 gives SDLK_F15.
    if (virtualKey >= 124 && virtualKey <= 135) return SDLK_F13 + (virtualKey - 124);
    for (const KeyPair& pair : kNamedKeys) {
        // 13 meets SDLK_RETURN before SDLK_KP_ENTER, so 13 always reads back as plain Return.
        if (pair.virtualKey == virtualKey) return pair.key;
    }
    return SDLK_UNKNOWN;
}

int32_t VirtualKeyOfKeyCode(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key == SDLK_KP_0) return 96;
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + (key - SDLK_KP_1);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
    if (key >= SDLK_F13 && key <= SDLK_F24) return 124 + (key - SDLK_F13);
    // SDLK_LSHIFT skips the 16 row and returns 160, and SDLK_KP_ENTER returns 13 like Return.
    for (const KeyPair& pair : kNamedKeys) {
        // The generic Shift, Ctrl and Alt codes map one way only.
        if (pair.key == key && (pair.virtualKey < 16 || pair.virtualKey > 18)) return pair.virtualKey;
    }
    // Keys outside the ranges and the table give 0.
    return 0;
}

} // namespace varneth
