#include "studio/inspector_fly_camera.h"

#include "anim/node_evaluation.h"
#include "object/camera.h"

#include <cmath>

namespace varneth {

namespace {

constexpr float kMaxPitch = 89.0f;
const CurveList kNoCurves;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

// The node's evaluation turns its values into the engine frame: positions
// with x and y negated, the x angle negated. So the node's translation is
// the eye in the files' frame, its x angle the pitch and its y angle the yaw.
void SpectatorPose(const Camera& spectator, float position[3], float* yaw, float* pitch)
{
    const TransformNode* node = spectator.ownNode.get();
    for (int i = 0; i < 3; ++i) position[i] = node ? node->translate[i] + node->translateOffset[i] : 0.0f;
    if (yaw) *yaw = node ? node->rotate[1] + node->rotateOffset[1] : 0.0f;
    if (pitch) *pitch = node ? node->rotate[0] + node->rotateOffset[0] : 0.0f;
}

void SetSpectatorPose(Camera& spectator, const float position[3], float yaw, float pitch)
{
    TransformNode* node = spectator.ownNode.get();
    if (!node) return;
    for (int i = 0; i < 3; ++i) node->translateOffset[i] = position[i] - node->translate[i];
    node->rotateOffset[0] = Clamp(pitch, -kMaxPitch, kMaxPitch) - node->rotate[0];
    node->rotateOffset[1] = yaw - node->rotate[1];
    node->rotateOffset[2] = -node->rotate[2];
    node->animated = 1;
    EvaluateCamera(spectator, kNoCurves, nullptr, spectator.time);
}

void PlaceSpectatorAt(Camera& spectator, const Camera& camera)
{
    // The eye's world matrix is the inverse of the view: its translation is
    // the eye, its third row the direction it looks along (engine frame).
    Matrix43 eye = camera.viewMatrix;
    eye.Invert();
    const float position[3] = {-eye.m[3][0], -eye.m[3][1], eye.m[3][2]};
    const float* ahead = eye.m[2];
    const float length = std::sqrt(ahead[0] * ahead[0] + ahead[1] * ahead[1] + ahead[2] * ahead[2]);
    if (!(length > 0.0f)) {
        SetSpectatorPose(spectator, position, 0.0f, 0.0f);
        return;
    }
    // Turning +z by the evaluated x angle a, then the y angle b, gives
    // (-sin b cos a, -sin a, cos b cos a), where a = -pitch and b = yaw.
    const float pitch = std::asin(Clamp(ahead[1] / length, -1.0f, 1.0f)) / kDegToRad;
    const float yaw = std::atan2(-ahead[0], ahead[2]) / kDegToRad;
    SetSpectatorPose(spectator, position, yaw, pitch);
}

void FlySpectator(Camera& spectator, float yaw, float pitch, float ahead, float right, float up)
{
    if (!spectator.ownNode) return;
    float position[3];
    float yaw0 = 0.0f;
    float pitch0 = 0.0f;
    SpectatorPose(spectator, position, &yaw0, &pitch0);
    SetSpectatorPose(spectator, position, yaw0 + yaw, pitch0 + pitch);
    // The moves run along the turned camera's axes, the rows of its world
    // matrix (engine frame: x right, y down the screen, +z ahead), and are
    // turned into the files' frame.
    const Matrix43& world = spectator.ownNode->worldMatrix;
    const float move[3] = {right, -up, ahead};
    for (int axis = 0; axis < 3; ++axis) {
        const float step = move[0] * world.m[0][axis] + move[1] * world.m[1][axis] + move[2] * world.m[2][axis];
        position[axis] += axis < 2 ? -step : step;
    }
    float turned[3];
    SpectatorPose(spectator, turned, &yaw0, &pitch0);
    SetSpectatorPose(spectator, position, yaw0, pitch0);
}

} // namespace varneth
