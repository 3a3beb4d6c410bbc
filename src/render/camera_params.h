#pragma once
// CameraParams: the lens values the GL state layer builds the projection
// from. The object model's Camera record embeds one and fills it when the
// camera is evaluated; RenderState keeps a pointer to it while it is set.

namespace varneth {

struct CameraParams {
    float fieldOfView = 45.0f;  // degrees, whole vertical angle of the window (the projection widens it by the aspect)
    float nearDistance = 1.0f;  // world units in front of the camera
    float farDistance = 10000.0f;
};

} // namespace varneth
