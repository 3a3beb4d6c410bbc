#pragma once
// LightParams: the values of a scene light that the GL state layer sends.
// The object model's Light record embeds one and its evaluation fills it
// every frame; RenderState caches lights by the address of this record, so
// it must stay at a stable address while the light is enabled.

#include <cstdint>

namespace varneth {

struct LightParams {
    // 0 directional, 1 ambient (only read through SetGlobalAmbient), 2 point, 3 spot.
    int32_t type = 2;
    float intensity = 1.0f;
    // 0 none, 1 linear, 2 quadratic, 3 cubic (cubic is sent as quadratic).
    int32_t decay = 0;
    // Engine frame (y and z opposite to GL eye space are handled by the
    // model-view in place when the light is sent).
    float position[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 0.0f, 1.0f};
    // Output colours, already scaled by the intensity.
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Degrees: half the cone angle, and the penumbra (negative: exponent).
    float coneAngle = 45.0f;
    float penumbraAngle = 0.0f;
};

} // namespace varneth
