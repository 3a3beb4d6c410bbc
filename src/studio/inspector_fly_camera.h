#pragma once
// The inspector's free camera: the scene manager's spectator camera (camera
// mode 0), flown by the panel without touching the production's cameras.
// It turns and moves its own node's offsets, as the player's movement keys
// do, and is evaluated at once so that its view matrix is current before
// the next frame. Positions here are in the scene files' frame (the engine
// frame with x and y negated: y up), as the inspector shows them; angles in
// degrees.

namespace varneth {

struct Camera;

// Puts the spectator where camera's eye is, looking the same way, upright
// (the roll is not taken).
void PlaceSpectatorAt(Camera& spectator, const Camera& camera);

// The spectator's eye and its yaw and pitch (0, 0: looking along +z; a
// positive yaw turns to the left, a positive pitch looks down).
void SpectatorPose(const Camera& spectator, float position[3], float* yaw, float* pitch);
// Sets them; the pitch is held within +-89 degrees, so that the view never
// turns over.
void SetSpectatorPose(Camera& spectator, const float position[3], float yaw, float pitch);

// Turns by yaw and pitch, then moves by ahead, right and up along the
// camera's own axes (world units).
void FlySpectator(Camera& spectator, float yaw, float pitch, float ahead, float right, float up);

} // namespace varneth
