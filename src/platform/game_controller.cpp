#include "platform/game_controller.h"

namespace varneth {

namespace {

// The controller's axes in the classic joystick order: X, Y, Z, then the
// rotations Rx, Ry, Rz. The rotations share the slots of the first three,
// so a later axis overwrites an earlier one.
struct AxisSetup {
    SDL_GameControllerAxis axis;
    int slot;
    int code;
};

constexpr AxisSetup kAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, 0, 1},  {SDL_CONTROLLER_AXIS_LEFTY, 1, 2},  {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 2, 3},
    {SDL_CONTROLLER_AXIS_RIGHTX, 0, 4}, {SDL_CONTROLLER_AXIS_RIGHTY, 1, 5}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 2, 6},
};

} // namespace

GameController::GameController()
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    started_ = true;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && !controller_; ++i) {
        if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
    }
    if (!controller_) return;
    for (const AxisSetup& setup : kAxes) {
        if (!SDL_GameControllerHasAxis(controller_, setup.axis)) continue;
        axis_[setup.slot] = setup.axis;
        axisCode_[setup.slot] = setup.code;
    }
    ready_ = true;
}

GameController::~GameController()
{
    if (controller_) SDL_GameControllerClose(controller_);
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace varneth
