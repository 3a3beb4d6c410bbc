#pragma once
// PlaybackInput: the player's keys turned into what they do to the playback,
// once per frame: rewind and fast-forward (comma and period held), the debug
// console (backslash pressed), restart (Backspace held), the camera choice
// ("0" the spectator, "1" the scene's camera) and the spectator's movement
// (the six keys engine.ini binds with SetControls, mapped from their stored
// numbers to key codes once, by Bind) and mouse turn. While the console is
// open the keys type into it and steer nothing. Given the keyboard (not
// owned; null: no input).

#include <SDL.h>

#include <cstdint>

namespace varneth {

class KeyboardMouse;
struct EngineConfig;

struct PlaybackActions {
    float speed = 1.0f;          // factor of the frame time: -20 rewinds, 20 fast-forwards
    bool toggleConsole = false;  // the console opens or closes
    bool consoleOn = false;      // the console is open after this frame's toggle
    bool restart = false;
    int cameraMode = -1;         // 0 spectator, 1 the scene's camera, -1 unchanged
    float forward = 0.0f;        // -1, 0 or 1 along the spectator's own axes
    float side = 0.0f;
    float vertical = 0.0f;
    float turnX = 0.0f;          // mouse motion of the frame
    float turnY = 0.0f;
};

class PlaybackInput {
public:
    static constexpr float kFastSpeed = 20.0f;
    static constexpr int32_t kKeyRewind = SDLK_COMMA;
    static constexpr int32_t kKeyForward = SDLK_PERIOD;
    static constexpr int32_t kKeyConsole = SDLK_BACKSLASH;
    static constexpr int32_t kKeyRestart = SDLK_BACKSPACE;
    static constexpr int32_t kKeySpectator = SDLK_0;
    static constexpr int32_t kKeySceneCamera = SDLK_1;

    explicit PlaybackInput(KeyboardMouse* keyboard) : keyboard_(keyboard) {}

    // The movement keys of the configuration (virtual-key numbers as
    // engine.ini stores them), as key codes from now on.
    void Bind(const EngineConfig& config);

    // This frame's actions; consoleOn: the console was open as the frame began.
    PlaybackActions Read(bool consoleOn);

private:
    bool Held(int32_t key) const;

    KeyboardMouse* keyboard_;
    // Forward, backward, left, right, down, up.
    int32_t move_[6] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_UNKNOWN, SDLK_UNKNOWN};
};

} // namespace varneth
