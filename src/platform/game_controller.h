#pragma once
// GameController: the first attached game controller, opened and its axes
// set up (three slots, each axis scaled to -kAxisRange..+kAxisRange). Nothing
// reads it yet; it lives and dies with the main objects.

#include <SDL.h>

namespace varneth {

class GameController {
public:
    static constexpr int kAxisSlots = 3;
    static constexpr float kAxisRange = 1000.0f;

    GameController();
    ~GameController();
    GameController(const GameController&) = delete;
    GameController& operator=(const GameController&) = delete;

    bool IsReady() const { return ready_; }
    // Axis code held by a slot: 1..3 for X, Y, Z, 4..6 for Rx, Ry, Rz; 0 none.
    int AxisCode(int slot) const { return slot >= 0 && slot < kAxisSlots ? axisCode_[slot] : 0; }

private:
    SDL_GameController* controller_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    int axisCode_[kAxisSlots] = {};
    SDL_GameControllerAxis axis_[kAxisSlots] = {SDL_CONTROLLER_AXIS_INVALID, SDL_CONTROLLER_AXIS_INVALID,
                                                SDL_CONTROLLER_AXIS_INVALID};
};

} // namespace varneth
