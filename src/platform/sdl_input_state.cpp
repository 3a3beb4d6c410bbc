/*
 * Keeps a mirror of keyboard, mouse-button and cursor state that other threads can read. Record
 * runs on the thread that pumps SDL events and writes atomics indexed by SDL scancode and button
 * number. The three static callbacks handed out by Source read those atomics. ReadKeys turns held
 * scancodes into virtual-key codes through VirtualKey only when asked, so the stored state stays
 * in SDL's numbering. The cursor pair adds up relative motion; ReadCursor takes a snapshot of it
 * and MoveCursor shifts it by the offset from that snapshot, so a MoveCursor relies on an earlier
 * ReadCursor.
 */
#include "platform/sdl_input_state.h"

namespace varneth {

namespace {

// One row of kNamedKeys; two scancodes may share a code, as both Enter keys give 13.
struct ScancodeKey {
    SDL_Scancode scancode;
    uint8_t code;
};

// Keys whose virtual-key code does not follow from a range below.
constexpr ScancodeKey kNamedKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},     {SDL_SCANCODE_TAB, 9},            {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},     {SDL_SCANCODE_PAUSE, 19},         {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_SPACE, 32},         {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},     {SDL_SCANCODE_END, 35},           {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_UP, 38},            {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},         {SDL_SCANCODE_PRINTSCREEN, 44},   {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},       {SDL_SCANCODE_0, 48},             {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},         {SDL_SCANCODE_APPLICATION, 93},   {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107},      {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},   {SDL_SCANCODE_KP_DIVIDE, 111},    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},  {SDL_SCANCODE_LSHIFT, 160},       {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_LCTRL, 162},       {SDL_SCANCODE_RCTRL, 163},        {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RALT, 165},        {SDL_SCANCODE_SEMICOLON, 186},    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},       {SDL_SCANCODE_MINUS, 189},        {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},       {SDL_SCANCODE_GRAVE, 192},        {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},   {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

} // namespace

uint8_t SdlInputState::VirtualKey(SDL_Scancode scancode)
{
    // Unbroken SDL ranges map by offset: SDL_SCANCODE_C lies two past A, giving 'A' + 2 = 67.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<uint8_t>('A' + (scancode - SDL_SCANCODE_A));
    }
    // SDL orders the digit row 1..9, 0; the virtual keys are '1'..'9', '0'.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_1));
    }
    // Keypad 1..9 follow keypad 0 (96, in kNamedKeys): SDL_SCANCODE_KP_3 gives 97 + 2 = 99.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return static_cast<uint8_t>(97 + (scancode - SDL_SCANCODE_KP_1));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return static_cast<uint8_t>(112 + (scancode - SDL_SCANCODE_F1));
    }
    // F13 gives 124 and F24 gives 124 + 11 = 135, right after F12 at 123.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        return static_cast<uint8_t>(124 + (scancode - SDL_SCANCODE_F13));
    }
    // Only scancodes outside every range reach this linear search, among them SDL_SCANCODE_0 and
    // SDL_SCANCODE_KP_0, which sit apart from their rows in SDL's order.
    for (const ScancodeKey& key : kNamedKeys) {
        if (key.scancode == scancode) return key.code;
    }
    // Unmapped scancodes give 0, which ReadKeys skips.
    return 0;
}

void SdlInputState::Record(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int scancode = event.key.keysym.scancode;
        // Scancode 0 and anything at or past SDL_NUM_SCANCODES are dropped, which keeps the index
        // inside keyDown_; ReadKeys also starts at 1.
        if (scancode > 0 && scancode < SDL_NUM_SCANCODES) keyDown_[scancode] = event.type == SDL_KEYDOWN ? 1 : 0;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = event.button.button;
        // Button 0 and numbers from kButtonCount up are dropped, so entry 0 is never set.
        if (button > 0 && button < kButtonCount) buttonDown_[button] = event.type == SDL_MOUSEBUTTONDOWN ? 1 : 0;
        break;
    }
    case SDL_MOUSEMOTION:
        // Motion adds up through atomic adds, so a MoveCursor adjustment running at the same time
        // on the poller's thread and this motion both take effect.
        cursorX_ += event.motion.xrel;
        cursorY_ += event.motion.yrel;
        break;
    default:
        break;
    }
}

// Clears keys and buttons only; the cursor stays where it is.
void SdlInputState::ReleaseAll()
{
    for (auto& key : keyDown_) key = 0;
    for (auto& button : buttonDown_) button = 0;
}

void SdlInputState::PlaceCursor(int x, int y)
{
    cursorX_ = x;
    cursorY_ = y;
}

// The callbacks get this object as user, so it must outlive every holder of the returned source.
InputStateSource SdlInputState::Source()
{
    InputStateSource source;
    source.readKeys = &SdlInputState::ReadKeys;
    source.readCursor = &SdlInputState::ReadCursor;
    source.moveCursor = &SdlInputState::MoveCursor;
    source.user = this;
    return source;
}

// Only ever sets entries to 1. Entries for keys that are up keep whatever the caller's array held.
// Each flag is loaded separately with relaxed order, so keys that change during the scan can give
// a mix of older and newer states.
void SdlInputState::ReadKeys(void* user, uint8_t down[256])
{
    SdlInputState* self = static_cast<SdlInputState*>(user);
    for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (!self->keyDown_[scancode].load(std::memory_order_relaxed)) continue;
        const uint8_t code = VirtualKey(static_cast<SDL_Scancode>(scancode));
        if (code == 0) continue;
        down[code] = 1;
        if (code == 160 || code == 161) down[16] = 1;  // either Shift
        if (code == 162 || code == 163) down[17] = 1;  // either Ctrl
        if (code == 164 || code == 165) down[18] = 1;  // either Alt
    }
    // SDL buttons 1 left, 2 middle, 3 right, 4 and 5 the side buttons.
    static constexpr uint8_t kButtonCodes[kButtonCount] = {0, 1, 4, 2, 5, 6, 0, 0};
    // Index 0 and table entries of 0 produce nothing; button 2, whose table entry is 4, sets
    // down[4].
    for (int button = 1; button < kButtonCount; ++button) {
        if (kButtonCodes[button] && self->buttonDown_[button].load(std::memory_order_relaxed)) {
            down[kButtonCodes[button]] = 1;
        }
    }
}

// Keeps the values handed out in readX_ and readY_ for the next MoveCursor. These are plain ints,
// so ReadCursor and MoveCursor must not run at the same time.
void SdlInputState::ReadCursor(void* user, int* x, int* y)
{
    SdlInputState* self = static_cast<SdlInputState*>(user);
    self->readX_ = self->cursorX_.load();
    self->readY_ = self->cursorY_.load();
    *x = self->readX_;
    *y = self->readY_;
}

// Example: read gave 500, motion of +3 then arrived (503), and the poller moves to its pin point
// 400; the cursor becomes 503 + (400 - 500) = 403, keeping the +3.
void SdlInputState::MoveCursor(void* user, int x, int y)
{
    SdlInputState* self = static_cast<SdlInputState*>(user);
    self->cursorX_ += x - self->readX_;
    self->cursorY_ += y - self->readY_;
}

} // namespace varneth
