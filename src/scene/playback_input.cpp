#include "scene/playback_input.h"

#include "config/engine_config.h"
#include "platform/keyboard_mouse.h"
#include "platform/virtual_keys.h"

namespace varneth {

void PlaybackInput::Bind(const EngineConfig& config)
{
    const int32_t stored[6] = {config.keyForward, config.keyBackward,    config.keyLeft,
                               config.keyRight,   config.keyVerticalNeg, config.keyVerticalPos};
    for (int i = 0; i < 6; ++i) move_[i] = KeyCodeOfVirtualKey(stored[i]);
}

bool PlaybackInput::Held(int32_t key) const
{
    return keyboard_ && key != SDLK_UNKNOWN && keyboard_->IsHeld(key);
}

PlaybackActions PlaybackInput::Read(bool consoleOn)
{
    PlaybackActions a;
    if (!keyboard_) return a;
    // Keys typed into an open console steer nothing: the period that types
    // "." would otherwise also fast-forward, Backspace restart the demo.
    if (!consoleOn) {
        if (Held(kKeyRewind))
            a.speed = -kFastSpeed;
        else if (Held(kKeyForward))
            a.speed = kFastSpeed;
    }
    // The key that opens or closes the console is not typed into it.
    if (keyboard_->WasPressed(kKeyConsole)) {
        a.toggleConsole = true;
        keyboard_->ClearPressed();
    }
    a.consoleOn = consoleOn != a.toggleConsole;
    // The mouse turns the spectator whatever else happens, so that its
    // motion does not pile up while the console is open.
    keyboard_->MouseDelta(&a.turnX, &a.turnY);
    if (consoleOn || a.consoleOn) return a;
    a.restart = Held(kKeyRestart);
    if (Held(kKeySpectator)) a.cameraMode = 0;
    if (Held(kKeySceneCamera)) a.cameraMode = 1;
    a.forward = (Held(move_[0]) ? 1.0f : 0.0f) - (Held(move_[1]) ? 1.0f : 0.0f);
    a.side = (Held(move_[3]) ? 1.0f : 0.0f) - (Held(move_[2]) ? 1.0f : 0.0f);
    a.vertical = (Held(move_[5]) ? 1.0f : 0.0f) - (Held(move_[4]) ? 1.0f : 0.0f);
    return a;
}

} // namespace varneth
