#pragma once
// Light: a light source or a lens-flare sprite, usually carried by a node.
// The file gives its colour, intensity and cone; evaluation derives the
// intensity-scaled colours, the world position and direction, the range and
// (raised by the shadow pass) the shadow reach.

#include "math/matrix43.h"
#include "render/light_params.h"

#include <cstdint>

namespace varneth {

struct Light {
    static constexpr int kNameSize = 256;
    static constexpr int kSlotCount = 6;
    // Slot order: 23 intensity, 20-22 colour r, g, b, 24 cone angle, 25 penumbra.
    enum Slot { kIntensity, kRed, kGreen, kBlue, kConeAngle, kPenumbra };
    enum Kind { kDirectional = 0, kAmbient = 1, kPoint = 2, kSpot = 3 };

    static int SlotOfChannel(uint32_t channel);
    static uint32_t ChannelOfSlot(int slot);

    char name[kNameSize] = {};
    uint32_t animated = 0;
    uint32_t overridden = 0;
    int32_t type = 0; // Kind
    float intensity = 1;
    int32_t decay = 0; // 0 none, 1 linear, 2 quadratic, 3 cubic
    float ambientShade = 0;
    float coneAngle = 0;   // half of the full cone angle, degrees
    float coneFalloff = 0; // penumbra, degrees
    float ambientColour[4] = {0, 0, 0, 1}; // the colour of ambient lights
    float colour[4] = {0, 0, 0, 1};        // the colour of all other kinds
    float thirdColour[4] = {0, 0, 0, 1};
    int32_t flareTexture = -1;
    int32_t lightsGeometry = 1; // no flare texture
    int32_t isFlare = 0;
    int32_t directional = 0;
    int32_t castShadows = 0;
    int32_t node = -1;
    int32_t curves[kSlotCount] = {-1, -1, -1, -1, -1, -1};

    // Light-local position and direction (lights shine down their node's -z).
    float localPosition[3] = {0, 0, 0};
    float localDirection[3] = {0, 0, -1};
    float lastTime = 0;
    float timeStep = 0;
    float range = 5000.0f;
    float shadowReach = 0;
    // Lens-flare visibility, 0 to 1: raised while the light can be seen,
    // lowered while it is hidden (the flare system keeps it from frame to frame).
    float fade = 0;
    // Derived by evaluation.
    float ambientOut[4] = {0, 0, 0, 1};
    float colourOut[4] = {0, 0, 0, 1};
    float thirdOut[4] = {0, 0, 0, 1};
    float viewPosition[3] = {};  // local position through the node's model-view matrix (eye space)
    float worldPosition[3] = {}; // the node's world origin (translation of its world matrix)
    float worldDirection[3] = {0, 0, -1};
    Matrix43 nodeMatrix;
    // What the GL layer sends (eye-space position and direction, the
    // intensity-scaled colours); kept current by evaluation.
    LightParams params;
};

} // namespace varneth
